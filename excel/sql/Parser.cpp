// Parser of the workbook SQL engine: recursive descent with one token of lookahead.
#include "excel/sql/Parser.h"

#include <charconv>

#include "platform/Text.h"

namespace transita::sql {
namespace {

// A token as the error message shows it: the first 40 bytes of what was written.
std::string Shown(const Token& t) {
  // The cut is counted in bytes and the dots come on top, so a token of 41 bytes is shown as its
  // first 40 followed by "...", while one of exactly 40 is shown whole.
  constexpr size_t kMax = 40;
  if (t.text.size() <= kMax) return std::string(t.text);
  return std::string(t.text.substr(0, kMax)) + "...";
}

// One object serves one statement. The Parse methods share a contract: on entry m_current is the
// first token not yet consumed, on success it is the token after the construct, and on failure the
// error is already in m_context, so callers only have to return.
class Parser {
 public:
  Parser(std::string_view text, Statement& out, ParseContext& context)
      : m_tokens(text), m_out(out), m_context(context) {
    // Loads the lookahead before Run looks at it. Each method tests m_current without reading from
    // the tokenizer, so the first token has to be there already.
    Advance();
  }

  bool Run() {
    ParseOne();
    // ParseOne returns nothing, so the context is the only sign that it failed. Without this test
    // the leftover token would be examined after an error, and the statement could be taken as
    // complete.
    if (m_context.Failed()) return false;
    // Takes a single semicolon. In "DROP TABLE t;;" the second one is still the current token at
    // the next test and is refused, as is a second statement after the first.
    if (m_current.kind == TokenKind::Semicolon) Advance();
    if (m_current.kind != TokenKind::End) return Fail("the end of the statement");
    return true;
  }

 private:
  void Advance() { m_current = m_tokens.Next(); }

  // Builds the message for the current token and always returns false, so a bool method can end
  // with "return Fail(...)". The current token must therefore still be the offending one: call
  // this before advancing past it.
  bool Fail(const char* expected) {
    // An error recorded deeper in the descent is the more exact one. Leaving here keeps it and
    // saves building a message that the context would drop anyway.
    if (m_context.Failed()) return false;
    const Token& t = m_current;
    std::string message;
    switch (t.kind) {
      case TokenKind::End:
        message = "near end of text: syntax error";
        break;
      case TokenKind::UnterminatedString:
        message = "unterminated text literal";
        break;
      case TokenKind::UnterminatedIdentifier:
        message = "unterminated quoted name";
        break;
      default:
        message = "near \"" + Shown(t) + "\": syntax error";
        break;
    }
    uint32_t line = 0, column = 0;
    LineColumn(m_tokens.Text(), t.offset, line, column);
    message += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    // For an unterminated text or name the message already says what is wrong, so the expected
    // construct is left out.
    if (t.kind != TokenKind::UnterminatedString && t.kind != TokenKind::UnterminatedIdentifier)
      message += std::string(" (expected ") + expected + ")";
    m_context.Fail(m_tokens.Text(), t.offset, SqlErrorCode::Syntax, std::move(message));
    return false;
  }

  bool IsKeyword(Keyword k) const { return m_current.kind == TokenKind::Identifier && m_current.keyword == k; }
  // A bare word the grammar knows only here (ALTER, PRIMARY, KEY, ...): not a keyword
  // elsewhere, so a column may still be called Key.
  bool IsWord(std::string_view lower) const {
    // Only a bare word matches. A quoted one such as [primary] has another token kind, which is
    // how a column of that name can be written where the bare word would start a constraint.
    return m_current.kind == TokenKind::Identifier && EqualNoCase(m_current.text, lower);
  }
  bool ExpectWord(std::string_view lower, const char* expected) {
    if (!IsWord(lower)) return Fail(expected);
    Advance();
    return true;
  }

  bool ExpectKeyword(Keyword k, const char* expected) {
    if (!IsKeyword(k)) return Fail(expected);
    Advance();
    return true;
  }

  bool Expect(TokenKind kind, const char* expected) {
    if (m_current.kind != kind) return Fail(expected);
    Advance();
    return true;
  }

  // A name: a bare word that is not a keyword, or a quoted one (which may be empty only if
  // it holds something: `` is refused).
  bool ParseName(Name& name, const char* expected) {
    // The size includes the two quote characters, so more than 2 means at least one character
    // between them. An empty quoted name falls through both tests to the error at the end.
    if (m_current.kind == TokenKind::QuotedIdentifier && m_current.text.size() > 2) {
      name.token = m_current;
      Advance();
      return true;
    }
    // A bare keyword is refused as a name, so a column called Select or Values has to be quoted.
    // The token is stored as written; the quotes come off later, in Value().
    if (m_current.kind == TokenKind::Identifier && m_current.keyword == Keyword::None) {
      name.token = m_current;
      Advance();
      return true;
    }
    return Fail(expected);
  }

  void ParseOne() {
    if (m_current.kind == TokenKind::Identifier) {
      switch (m_current.keyword) {
        case Keyword::Create:
          return ParseCreate();
        case Keyword::Insert:
          return ParseInsert();
        case Keyword::Select:
          return ParseSelect();
        case Keyword::Drop:
          return ParseDrop();
        default:
          // ALTER is no keyword of the tokenizer, so it cannot have a case of its own and is
          // compared by its text here. Other words leave the switch and reach the error below.
          if (IsWord("alter")) return ParseAlter();
          break;
      }
    }
    Fail("CREATE TABLE, INSERT INTO, SELECT or DROP TABLE");
  }

  // ALTER TABLE t ADD [COLUMN] c type ...
  void ParseAlter() {
    Advance();
    m_out.kind = StatementKind::AlterTable;
    if (!ExpectKeyword(Keyword::Table, "TABLE")) return;
    if (!ParseName(m_out.table, "a table name")) return;
    if (!ExpectWord("add", "ADD COLUMN")) return;
    if (IsWord("column")) Advance();
    // The new column goes through the same ParseColumnDef as those of CREATE TABLE, so type,
    // length and constraints follow the same rules. The list then holds exactly this one column.
    ParseColumnDef(m_out.columns.emplace_back());
  }

  // The constraints after a column's type: kept as its declaration, never enforced.
  bool ParseColumnConstraints(ColumnDef& def) {
    // Takes constraints in whatever order they come and stops, with success, at the first token
    // that starts none. That token, usually a comma or a closing parenthesis, is left for the
    // caller to judge.
    for (;;) {
      if (IsWord("constraint")) {
        Advance();
        Name ignored;
        if (!ParseName(ignored, "a constraint name")) return false;
        // Only looks ahead and consumes nothing: the branches below parse the constraint itself.
        // Without this test "a INT CONSTRAINT c" would pass with a name that belongs to no
        // constraint.
        if (!IsKeyword(Keyword::Not) && !IsWord("primary") && !IsWord("unique") && !IsKeyword(Keyword::Null))
          return Fail("NOT NULL, PRIMARY KEY or UNIQUE");
      }
      if (IsKeyword(Keyword::Not)) {
        Advance();
        if (!ExpectKeyword(Keyword::Null, "NULL")) return false;
        def.notNull = true;
      } else if (IsKeyword(Keyword::Null)) {
        Advance();
      } else if (IsWord("primary")) {
        Advance();
        if (!ExpectWord("key", "KEY")) return false;
        def.primaryKey = true;
        // A primary key column counts as NOT NULL even when that is not written, so "id LONG
        // PRIMARY KEY" sets both flags. ParseTableConstraint does the same for the columns a key
        // names.
        def.notNull = true;
      } else if (IsWord("unique") || IsWord("autoincrement")) {
        Advance();
      } else {
        return true;
      }
    }
  }

  // A table constraint: [CONSTRAINT name] PRIMARY KEY (a, b) | UNIQUE (a).
  bool IsTableConstraint() const { return IsWord("constraint") || IsWord("primary") || IsWord("unique"); }
  // Applies a PRIMARY KEY list to the columns already in m_out.columns by setting their flags. For
  // UNIQUE the names are only parsed: they are neither looked up nor kept.
  bool ParseTableConstraint() {
    if (IsWord("constraint")) {
      Advance();
      Name ignored;
      if (!ParseName(ignored, "a constraint name")) return false;
    }
    bool primary = false;
    if (IsWord("primary")) {
      Advance();
      if (!ExpectWord("key", "KEY")) return false;
      primary = true;
    } else if (!ExpectWord("unique", "PRIMARY KEY or UNIQUE")) {
      return false;
    }
    if (!Expect(TokenKind::LeftParen, "\"(\" and the key's columns")) return false;
    for (;;) {
      Name column;
      // Copied before ParseName advances, so that the error below points at the column's name and
      // not at the comma or parenthesis after it.
      const Token at = m_current;
      if (!ParseName(column, "a column name")) return false;
      if (primary) {
        // Two buffers, because both names are compared in one expression and each Value() may
        // return a view into the buffer it is given. With a shared one, the second call could
        // overwrite the first name.
        std::string a, b;
        ColumnDef* found = nullptr;
        for (ColumnDef& def : m_out.columns)
          if (EqualNoCase(def.name.Value(a), column.Value(b))) found = &def;
        if (!found) {
          uint32_t line = 0, col = 0;
          LineColumn(m_tokens.Text(), at.offset, line, col);
          // Goes to the context directly, since Fail would report a syntax error at the current
          // token. This error has its own code and belongs to the name already consumed.
          m_context.Fail(m_tokens.Text(), at.offset, SqlErrorCode::NoSuchColumn,
                         "the key names the column \"" + std::string(column.Value(a)) +
                             "\", which the table does not declare, at line " + std::to_string(line) + ", column " +
                             std::to_string(col));
          return false;
        }
        found->primaryKey = found->notNull = true;
      }
      if (m_current.kind == TokenKind::Comma) {
        Advance();
        continue;
      }
      return Expect(TokenKind::RightParen, "\",\" or \")\"");
    }
  }

  // Fills one column in the order name, type, length, constraints. The caller passes an entry it
  // has just added to m_out.columns, and nothing in here adds another, so the reference stays
  // valid throughout.
  bool ParseColumnDef(ColumnDef& def) {
    if (!ParseName(def.name, "a column name")) return false;
    // Tests the token kind alone and not the keyword, so a type name is judged only by the table
    // of types below. A quoted type is refused.
    if (m_current.kind != TokenKind::Identifier) return Fail("a column type");
    // A view into the statement text, not a copy, so the text must outlive the Statement.
    // PreparedStatement copies it into a string for its declared columns.
    def.typeName = m_current.text;
    if (!ColumnKindOf(def.typeName, def.kind)) {
      const Token t = m_current;
      uint32_t line = 0, column = 0;
      LineColumn(m_tokens.Text(), t.offset, line, column);
      m_context.Fail(m_tokens.Text(), t.offset, SqlErrorCode::TypeMismatch,
                     "unsupported column type \"" + Shown(t) + "\" at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + " (a workbook column holds text, numbers, dates or yes/no values)");
      return false;
    }
    Advance();
    if (m_current.kind == TokenKind::LeftParen) {
      Advance();
      if (m_current.kind != TokenKind::Number) return Fail("a length");
      uint32_t length = 0;
      // The whole token has to be digits that fit 32 bits. "255" gives 255; "2.5" stops at the
      // point, so ptr is short of the end, and 4294967296 sets ec. Both end in the error below.
      auto [ptr, ec] = std::from_chars(m_current.text.data(), m_current.text.data() + m_current.text.size(), length);
      if (ec != std::errc() || ptr != m_current.text.data() + m_current.text.size())
        return Fail("a whole number as the length");
      def.length = length;
      Advance();
      if (m_current.kind == TokenKind::Comma) {  // NUMERIC(18, 2): the scale is not kept
        Advance();
        if (!Expect(TokenKind::Number, "the scale")) return false;
      }
      if (!Expect(TokenKind::RightParen, "\")\"")) return false;
    }
    return ParseColumnConstraints(def);
  }

  void ParseCreate() {
    Advance();
    m_out.kind = StatementKind::CreateTable;
    if (IsKeyword(Keyword::Or)) {
      Advance();
      if (!IsWord("replace")) {
        Fail("REPLACE");
        return;
      }
      Advance();
      m_out.createMode = CreateMode::OrReplace;
    }
    if (!ExpectKeyword(Keyword::Table, "TABLE")) return;
    // "IF NOT EXISTS", or a table named "if".
    if (m_out.createMode == CreateMode::Create && IsWord("if")) {
      const Token word = m_current;
      Advance();
      if (IsKeyword(Keyword::Not)) {
        Advance();
        if (!IsWord("exists")) {
          Fail("EXISTS");
          return;
        }
        Advance();
        m_out.createMode = CreateMode::IfNotExists;
        if (!ParseName(m_out.table, "a table name")) return;
      } else {
        m_out.table.token = word;
      }
    } else if (!ParseName(m_out.table, "a table name")) {
      return;
    }
    if (!Expect(TokenKind::LeftParen, "\"(\" and the column definitions")) return;
    for (;;) {
      // The first entry is always read as a column, even when it begins with a word like "unique",
      // so a table has at least one column before a key can refer to it. From the second entry on,
      // such a bare word starts a constraint.
      if (!m_out.columns.empty() && IsTableConstraint()) {
        if (!ParseTableConstraint()) return;
      } else if (!ParseColumnDef(m_out.columns.emplace_back())) {
        return;
      }
      if (m_current.kind == TokenKind::Comma) {
        Advance();
        continue;
      }
      Expect(TokenKind::RightParen, "\",\" or \")\"");
      return;
    }
  }

  // Reads one value and stores its token with a kind; the text is only worked out later, in
  // Literal::Value. The sign is kept as a flag because it is a token of its own and not part of
  // the number's text.
  bool ParseLiteral(Literal& lit, const char* expected) {
    // Starts from a fresh value, so no sign, marker number or yes/no value of an earlier use is
    // left behind.
    lit = Literal{};
    if (m_current.kind == TokenKind::Minus || m_current.kind == TokenKind::Plus) {
      lit.negative = m_current.kind == TokenKind::Minus;
      Advance();
      // A sign is allowed before a number only: "-5" passes, while "-NULL", "-?" and "--5" do not.
      if (m_current.kind != TokenKind::Number) return Fail("a number after the sign");
    }
    switch (m_current.kind) {
      case TokenKind::String:
        lit.kind = Literal::Kind::Text;
        break;
      case TokenKind::Number:
        lit.kind = Literal::Kind::Number;
        break;
      case TokenKind::Date:
        lit.kind = Literal::Kind::Date;
        break;
      case TokenKind::Parameter:
        // The count before this marker is also its index, from 0. With 65,535 already counted the
        // next one is refused, so the highest index is 65534.
        if (m_out.parameterCount >= kMaxParameters) return Fail("at most 65,535 parameter markers");
        lit.kind = Literal::Kind::Parameter;
        // Values are parsed from left to right, so the indexes follow the order of writing. In
        // "VALUES (?, 'x', ?)" the markers get 0 and 1, which callers of PreparedStatement bind as
        // 1 and 2.
        lit.parameter = m_out.parameterCount++;
        break;
      case TokenKind::Identifier:
        if (m_current.keyword == Keyword::Null) {
          lit.kind = Literal::Kind::Null;
          break;
        }
        if (m_current.keyword == Keyword::True || m_current.keyword == Keyword::False) {
          lit.kind = Literal::Kind::Boolean;
          lit.boolean = m_current.keyword == Keyword::True;
          break;
        }
        return Fail(expected);
      default:
        return Fail(expected);
    }
    lit.token = m_current;
    Advance();
    return true;
  }

  // Takes one row of plain values. Whether there are as many values as named columns is not
  // compared here. An expression such as "1 + 2" fails at the "+", after which
  // PreparedStatement::Prepare tries the statement as one for SQLite.
  void ParseInsert() {
    Advance();
    m_out.kind = StatementKind::Insert;
    if (!ExpectKeyword(Keyword::Into, "INTO")) return;
    if (!ParseName(m_out.table, "a table name")) return;
    if (m_current.kind == TokenKind::LeftParen) {
      Advance();
      for (;;) {
        if (!ParseName(m_out.insertColumns.emplace_back(), "a column name")) return;
        if (m_current.kind == TokenKind::Comma) {
          Advance();
          continue;
        }
        if (!Expect(TokenKind::RightParen, "\",\" or \")\"")) return;
        break;
      }
    }
    if (!ExpectKeyword(Keyword::Values, "VALUES")) return;
    if (!Expect(TokenKind::LeftParen, "\"(\" and the values")) return;
    for (;;) {
      if (!ParseLiteral(m_out.values.emplace_back(), "a value: 'text', a number, NULL or ?")) return;
      if (m_current.kind == TokenKind::Comma) {
        Advance();
        continue;
      }
      Expect(TokenKind::RightParen, "\",\" or \")\"");
      return;
    }
  }

  void ParseSelect() {
    Advance();
    m_out.kind = StatementKind::Select;
    if (m_current.kind == TokenKind::Star) {
      m_out.selectStar = true;
      Advance();
    } else if (IsKeyword(Keyword::Count)) {
      Advance();
      if (!Expect(TokenKind::LeftParen, "\"(\"")) return;
      if (!Expect(TokenKind::Star, "\"*\"")) return;
      if (!Expect(TokenKind::RightParen, "\")\"")) return;
      m_out.selectCount = true;
    } else {
      for (;;) {
        if (!ParseName(m_out.selectColumns.emplace_back(), "a column name, \"*\" or COUNT(*)")) return;
        if (m_current.kind != TokenKind::Comma) break;
        Advance();
      }
    }
    if (!ExpectKeyword(Keyword::From, "FROM")) return;
    if (!ParseName(m_out.table, "a table name")) return;
    if (IsKeyword(Keyword::Where)) {
      Advance();
      // A failed condition gives -1, but the error is in the context by then, so Run reports it
      // without looking at the root.
      m_out.whereRoot = ParseOr();
    }
  }

  void ParseDrop() {
    Advance();
    m_out.kind = StatementKind::DropTable;
    if (!ExpectKeyword(Keyword::Table, "TABLE")) return;
    ParseName(m_out.table, "a table name");
  }

  // Appends a node and returns its index. Nodes refer to each other by index because the vector
  // may move them as it grows. Children are added before their parent, so the root of a condition
  // is its last node.
  int32_t AddNode(ExprKind kind, int32_t a, int32_t b) {
    ExprNode& node = m_out.where.emplace_back();
    node.kind = kind;
    node.a = a;
    node.b = b;
    return static_cast<int32_t>(m_out.where.size() - 1);
  }

  static constexpr uint32_t kMaxParameters = 65535;

  // Nesting is bounded so a hostile text cannot exhaust the stack.
  static constexpr int kMaxDepth = 200;

  // OR binds weakest, so its operands are whole AND chains. "a = 1 OR b = 2 AND c = 3" stores the
  // comparisons as nodes 0, 1 and 2, the AND of 1 and 2 as node 3 and the OR of 0 and 3 as node 4,
  // the root. A negative result means failure and is passed up unchanged.
  int32_t ParseOr() {
    int32_t left = ParseAnd();
    while (left >= 0 && IsKeyword(Keyword::Or)) {
      Advance();
      const int32_t right = ParseAnd();
      if (right < 0) return -1;
      left = AddNode(ExprKind::Or, left, right);
    }
    return left;
  }

  int32_t ParseAnd() {
    int32_t left = ParseFactor();
    while (left >= 0 && IsKeyword(Keyword::And)) {
      Advance();
      const int32_t right = ParseFactor();
      if (right < 0) return -1;
      // The result becomes the left side of the next round, so "x AND y AND z" is grouped as (x
      // AND y) AND z. The loop needs no recursion, so a long flat chain does not use up the
      // nesting limit.
      left = AddNode(ExprKind::And, left, right);
    }
    return left;
  }

  bool ParseOperand(Operand& op, const char* expected) {
    // The same test as in ParseName, which decides between column and value. NULL, TRUE and FALSE
    // are keywords and therefore go on to ParseLiteral; quoted as [true] they name a column.
    if (m_current.kind == TokenKind::QuotedIdentifier ||
        (m_current.kind == TokenKind::Identifier && m_current.keyword == Keyword::None)) {
      op.isColumn = true;
      return ParseName(op.column, expected);
    }
    op.isColumn = false;
    return ParseLiteral(op.literal, expected);
  }

  // Counts the nesting around ParseFactorInner, which comes back here for each NOT and each
  // parenthesis. The count drops again on return, so conditions side by side do not add up.
  int32_t ParseFactor() {
    if (++m_depth > kMaxDepth) {
      Fail("a shallower condition (too many nested parentheses or NOTs)");
      return -1;
    }
    const int32_t result = ParseFactorInner();
    --m_depth;
    return result;
  }

  int32_t ParseFactorInner() {
    if (IsKeyword(Keyword::Not)) {
      Advance();
      // Takes a single factor, so NOT binds tighter than AND: "NOT a = 1 AND b = 2" negates only
      // the first comparison.
      const int32_t child = ParseFactor();
      if (child < 0) return -1;
      return AddNode(ExprKind::Not, child, -1);
    }
    if (m_current.kind == TokenKind::LeftParen) {
      Advance();
      // A parenthesis costs two levels, one here and one in ParseFactor. With the limit of 200, a
      // comparison inside 99 parentheses reaches level 199 and passes, while inside 100 it would
      // need level 201 and is refused.
      if (++m_depth > kMaxDepth) {
        Fail("a shallower condition (too many nested parentheses or NOTs)");
        return -1;
      }
      const int32_t inner = ParseOr();
      --m_depth;
      if (inner < 0) return -1;
      if (!Expect(TokenKind::RightParen, "\")\"")) return -1;
      // Parentheses leave no node of their own; they only decide which index the caller takes as
      // its operand.
      return inner;
    }
    Operand left;
    if (!ParseOperand(left, "a column name, a value, NOT or \"(\"")) return -1;
    // Built as a local and added at the end, so a comparison that fails halfway leaves no node in
    // the tree.
    ExprNode node;
    node.left = left;
    if (IsKeyword(Keyword::Is)) {
      Advance();
      node.kind = ExprKind::IsNull;
      if (IsKeyword(Keyword::Not)) {
        node.negated = true;
        Advance();
      }
      if (!ExpectKeyword(Keyword::Null, "NULL")) return -1;
    } else if (IsKeyword(Keyword::Like) || IsKeyword(Keyword::Not)) {
      node.kind = ExprKind::Like;
      if (IsKeyword(Keyword::Not)) {
        node.negated = true;
        Advance();
        if (!ExpectKeyword(Keyword::Like, "LIKE")) return -1;
      } else {
        Advance();
      }
      if (!ParseOperand(node.right, "a pattern")) return -1;
    } else {
      node.kind = ExprKind::Compare;
      switch (m_current.kind) {
        case TokenKind::Equal:
          node.op = CompareOp::Equal;
          break;
        case TokenKind::NotEqual:
          node.op = CompareOp::NotEqual;
          break;
        case TokenKind::Less:
          node.op = CompareOp::Less;
          break;
        case TokenKind::LessEqual:
          node.op = CompareOp::LessEqual;
          break;
        case TokenKind::Greater:
          node.op = CompareOp::Greater;
          break;
        case TokenKind::GreaterEqual:
          node.op = CompareOp::GreaterEqual;
          break;
        default:
          Fail("a comparison (=, <>, !=, <, <=, >, >=), IS or LIKE");
          return -1;
      }
      // Only one operator is taken. In "a = b = c" the second "=" is left over, and Run refuses it
      // as not being the end of the statement.
      Advance();
      if (!ParseOperand(node.right, "a column name or a value")) return -1;
    }
    m_out.where.push_back(node);
    return static_cast<int32_t>(m_out.where.size() - 1);
  }

  Tokenizer m_tokens;
  Token m_current;
  Statement& m_out;
  ParseContext& m_context;
  int m_depth = 0;
};

struct TypeEntry {
  std::string_view name;  // lower case
  ColumnKind kind;
};

// The type names a migration or a backup script sends (Jet SQL, Access, ANSI synonyms); VARIANT
// is a text column whose cells keep the kind each value is written with (KeepsValueKinds).
constexpr TypeEntry kTypes[] = {
    {"text", ColumnKind::Text},          {"varchar", ColumnKind::Text},
    {"char", ColumnKind::Text},          {"character", ColumnKind::Text},
    {"nvarchar", ColumnKind::Text},      {"nchar", ColumnKind::Text},
    {"string", ColumnKind::Text},        {"memo", ColumnKind::Text},
    {"longtext", ColumnKind::Text},      {"longchar", ColumnKind::Text},
    {"note", ColumnKind::Text},          {"ntext", ColumnKind::Text},
    {"guid", ColumnKind::Text},          {"uniqueidentifier", ColumnKind::Text},
    {"long", ColumnKind::Number},        {"integer", ColumnKind::Number},
    {"int", ColumnKind::Number},         {"integer4", ColumnKind::Number},
    {"short", ColumnKind::Number},       {"smallint", ColumnKind::Number},
    {"integer2", ColumnKind::Number},    {"byte", ColumnKind::Number},
    {"tinyint", ColumnKind::Number},     {"integer1", ColumnKind::Number},
    {"counter", ColumnKind::Number},     {"autoincrement", ColumnKind::Number},
    {"single", ColumnKind::Number},      {"real", ColumnKind::Number},
    {"float4", ColumnKind::Number},      {"ieeesingle", ColumnKind::Number},
    {"double", ColumnKind::Number},      {"float", ColumnKind::Number},
    {"float8", ColumnKind::Number},      {"ieeedouble", ColumnKind::Number},
    {"number", ColumnKind::Number},      {"numeric", ColumnKind::Number},
    {"decimal", ColumnKind::Number},     {"dec", ColumnKind::Number},
    {"bigint", ColumnKind::Number},      {"currency", ColumnKind::Currency},
    {"money", ColumnKind::Currency},     {"datetime", ColumnKind::DateTime},
    {"date", ColumnKind::DateTime},      {"time", ColumnKind::DateTime},
    {"timestamp", ColumnKind::DateTime}, {"bit", ColumnKind::Boolean},
    {"yesno", ColumnKind::Boolean},      {"logical", ColumnKind::Boolean},
    {"logical1", ColumnKind::Boolean},   {"boolean", ColumnKind::Boolean},
    {"variant", ColumnKind::Text},
};

}  // namespace

// Returns the value as text without copying where it can. The view points into the statement text,
// a constant or `scratch`, so it holds only while the statement text lives and until `scratch` is
// used again.
std::string_view Literal::Value(std::string& scratch) const {
  switch (kind) {
    case Kind::Null:
    case Kind::Parameter:
      // NULL and a marker both give an empty view, as an empty text can too, so callers must look
      // at the kind to tell them apart.
      return {};
    case Kind::Boolean:
      return boolean ? "1" : "0";
    case Kind::Text:
      return TokenValue(token, scratch);
    case Kind::Date:
      // Drops the first and last characters, the # signs: "#2024-01-31#" gives "2024-01-31".
      return token.text.substr(1, token.text.size() - 2);
    case Kind::Number:
      // A plus sign was not recorded by ParseLiteral, so "+5" comes out as "5". Only a negative
      // number has to be put together in `scratch`, as "-" and the digits.
      if (!negative) return token.text;
      scratch.assign(1, '-');
      scratch += token.text;
      return scratch;
  }
  return {};
}

// The first error wins and later calls change nothing, so the parser may unwind through several
// methods without losing the original place.
void ParseContext::Fail(std::string_view text, size_t offset, SqlErrorCode code, std::string message) {
  if (m_failed) return;
  m_failed = true;
  m_error.code = code;
  m_error.message = std::move(message);
  LineColumn(text, offset, m_error.line, m_error.column);
}

// Clears both outputs before parsing, so they can be reused from one statement to the next. After
// a failure `out` may hold the part parsed so far, and the caller has to clear it, as
// PreparedStatement::Prepare does.
bool ParseStatement(std::string_view text, Statement& out, ParseContext& context) {
  out.Clear();
  context.Reset();
  Parser parser(text, out, context);
  return parser.Run();
}

// Compares the whole name without case, so "VarChar" is found and "var" is not. When the name is
// not in the table, `kind` keeps its old value and may not be used.
bool ColumnKindOf(std::string_view typeName, ColumnKind& kind) {
  for (const TypeEntry& t : kTypes) {
    if (EqualNoCase(typeName, t.name)) {
      kind = t.kind;
      return true;
    }
  }
  return false;
}

}  // namespace transita::sql
