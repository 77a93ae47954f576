// Translation of the workbook dialect into SQLite's SQL, token by token over the tokenizer's
// tokens, with parentheses and escape braces matched first so that every rewrite sees whole
// operands.
#include "excel/sql/Dialect.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "excel/sql/Tokenizer.h"
#include "platform/Text.h"

namespace transita::sql {
namespace {

// Folds ASCII capitals only and leaves other bytes as they are, whatever the locale. The word
// tables in this file are written in lower case, so a word has to pass through here before it is
// looked up in one of them.
std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The Jet and ODBC scalar functions the engine registers under its own names, so that none
// collides with a function or keyword of SQLite's (LEFT, RIGHT, DATE, ...).
constexpr std::string_view kEngineFunctions[] = {
    // text
    "ucase",
    "lcase",
    "len",
    "mid",
    "left",
    "right",
    "instr",
    "instrrev",
    "space",
    "string",
    "strreverse",
    "strcomp",
    "asc",
    "chr",
    "cstr",
    "str",
    "format",
    "concat",
    "locate",
    "substring",
    "char",
    "ascii",
    "repeat",
    // conversions and tests
    "cdbl",
    "csng",
    "clng",
    "cint",
    "ccur",
    "cdec",
    "cbool",
    "cdate",
    "cbyte",
    "cvar",
    "val",
    "convert",
    "nz",
    "isnull",
    "isnumeric",
    "isdate",
    // dates
    "now",
    "date",
    "time",
    "year",
    "month",
    "day",
    "hour",
    "minute",
    "second",
    "weekday",
    "weekdayname",
    "monthname",
    "dateadd",
    "datediff",
    "datepart",
    "dateserial",
    "datevalue",
    "timeserial",
    "timevalue",
    "curdate",
    "curtime",
    "dayofmonth",
    "dayofweek",
    "dayofyear",
    "quarter",
    "week",
    "dayname",
    // numbers
    "int",
    "fix",
    "sgn",
    "sqr",
    "ceiling",
    "floor",
    "mod",
    "power",
    "sqrt",
    "exp",
    "log",
    "log10",
    "pi",
    "rand",
    "rnd",
    "truncate",
    "sign",
    // the session
    "user",
    "database",
};

// Words that never name a table, so a name like them is not looked up in the workbook.
constexpr std::string_view kSqlWords[] = {
    "select", "from",    "where",    "group",       "by",    "having",   "order",   "as",      "on",    "join",
    "inner",  "left",    "right",    "outer",       "cross", "full",     "natural", "using",   "union", "intersect",
    "except", "all",     "distinct", "distinctrow", "then",  "else",     "when",    "end",     "case",  "set",
    "values", "into",    "limit",    "offset",      "asc",   "desc",     "top",     "collate", "with",  "recursive",
    "update", "delete",  "insert",   "exists",      "and",   "or",       "not",     "like",    "glob",  "is",
    "in",     "between", "escape",   "null",        "true",  "false",    "percent", "mod",     "cast",  "default",
    "or",     "replace", "ignore",   "abort",       "fail",  "rollback",
};

// Words SQLite reserves that the workbook dialect does not: written bare, they are names, and
// SQLite is given them quoted. WHEN too, outside a CASE.
constexpr std::string_view kNameWords[] = {
    "to",      "check",      "nothing",       "transaction", "commit",  "references", "foreign", "index",  "isnull",
    "notnull", "deferrable", "autoincrement", "constraint",  "primary", "unique",     "table",   "window", "returning",
};

// Expects the word already lowered; a word with capitals is not found. The same goes for
// IsSqlWord.
bool IsNameWord(std::string_view lower) {
  return std::find(std::begin(kNameWords), std::end(kNameWords), lower) != std::end(kNameWords);
}

bool IsSqlWord(std::string_view lower) {
  return std::find(std::begin(kSqlWords), std::end(kSqlWords), lower) != std::end(kSqlWords);
}

// Words at which an operand of & ends: they bind less tightly than & (comparisons, logic) or
// begin another part of the statement.
constexpr std::string_view kBoundaryWords[] = {
    "and",         "or",    "not",   "like",    "glob",    "is",    "in",        "between", "escape", "select",
    "from",        "where", "group", "by",      "having",  "order", "as",        "on",      "join",   "inner",
    "outer",       "cross", "full",  "natural", "using",   "union", "intersect", "except",  "all",    "distinct",
    "distinctrow", "then",  "else",  "when",    "end",     "case",  "set",       "values",  "into",   "limit",
    "offset",      "asc",   "desc",  "top",     "collate", "with",  "update",    "delete",  "insert", "exists",
};

// Keeps error messages short: a token of 50 bytes is quoted as its first 40 followed by three
// dots.
std::string Shown(const Token& t) {
  constexpr size_t kMax = 40;
  if (t.text.size() <= kMax) return std::string(t.text);
  return std::string(t.text.substr(0, kMax)) + "...";
}

// Fields of a date and time as a literal writes them.
struct DateParts {
  // The zeros matter: a date literal without a time keeps hour, minute and second at 0 and so is
  // written out as midnight.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasDate = false, hasTime = false;
};

// Reads at most maxDigits digits and leaves the rest in place, so an overlong number fails at the
// caller's next check: in 12345-01-01 the year stops at 1234 and the 5 is not the dash that must
// follow. The largest limit used is 9 digits, which still fits an int. With no digit at all, value
// is 0 and the result is false.
bool ReadInt(std::string_view s, size_t& at, int maxDigits, int& value) {
  size_t n = 0;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && n < static_cast<size_t>(maxDigits)) {
    value = value * 10 + (s[at] - '0');
    ++at;
    ++n;
  }
  return n > 0;
}

void SkipBlanks(std::string_view s, size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

// Reads h:mm, with optional seconds, fraction and am or pm, and moves at past what it took. Text
// it does not recognise after the time stays unread, and ReadDateParts rejects the literal because
// it has not reached the end.
bool ReadTime(std::string_view s, size_t& at, DateParts& p) {
  if (!ReadInt(s, at, 2, p.hour) || at >= s.size() || s[at] != ':') return false;
  ++at;
  if (!ReadInt(s, at, 2, p.minute)) return false;
  if (at < s.size() && s[at] == ':') {
    ++at;
    if (!ReadInt(s, at, 2, p.second)) return false;
    if (at < s.size() && s[at] == '.') {  // a fraction of the second is not kept
      ++at;
      int ignored = 0;
      // The digits are still consumed, since leaving them unread would make the whole literal
      // fail. 13:45:10.250 reads as 13:45:10.
      if (!ReadInt(s, at, 9, ignored)) return false;
    }
  }
  SkipBlanks(s, at);
  if (at + 1 < s.size() + 1 && at < s.size()) {
    const std::string suffix = Lowered(s.substr(at));
    if (suffix == "am" || suffix == "pm") {
      // On the 12-hour clock the hour runs from 1 to 12, so 13:00 pm and 0:30 am are refused.
      // 12:30 am becomes 0:30, 12:30 pm stays 12:30 and 1:45 pm becomes 13:45.
      if (p.hour < 1 || p.hour > 12) return false;
      if (suffix == "am" && p.hour == 12) p.hour = 0;
      if (suffix == "pm" && p.hour != 12) p.hour += 12;
      at = s.size();
    }
  }
  p.hasTime = true;
  return p.hour < 24 && p.minute < 60 && p.second < 60;
}

// Reads yyyy-mm-dd, m/d/yyyy (Jet's order) or a time alone, each with an optional time.
bool ReadDateParts(std::string_view s, DateParts& p) {
  // The first number is read before its meaning is known; the character after it decides: a colon
  // makes it an hour, a dash a year, a slash a month. For #2/29/2024 1:45 pm# that gives month 2,
  // day 29, year 2024, then 13:45, and CanonicalDate writes 2024-02-29 13:45:00.
  size_t at = 0;
  SkipBlanks(s, at);
  const size_t start = at;
  int first = 0;
  if (!ReadInt(s, at, 4, first)) return false;
  if (at < s.size() && s[at] == ':') {  // a time alone
    // Goes back to the start because ReadTime reads the hour itself.
    at = start;
    if (!ReadTime(s, at, p)) return false;
    SkipBlanks(s, at);
    return at == s.size();
  }
  if (at < s.size() && s[at] == '-') {
    p.year = first;
    ++at;
    if (!ReadInt(s, at, 2, p.month) || at >= s.size() || s[at] != '-') return false;
    ++at;
    if (!ReadInt(s, at, 2, p.day)) return false;
  } else if (at < s.size() && s[at] == '/') {
    p.month = first;
    ++at;
    if (!ReadInt(s, at, 2, p.day) || at >= s.size() || s[at] != '/') return false;
    ++at;
    if (!ReadInt(s, at, 4, p.year)) return false;
  } else {
    return false;
  }
  p.hasDate = true;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 29 in the table, so the leap test is what refuses the 29th in other years: 2000
  // divides by 400 and passes, 1900 divides by 100 but not by 400 and fails. The month range is
  // tested before the table is indexed, which keeps the index within 0 to 11.
  const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > kDays[p.month - 1] || (p.month == 2 && p.day == 29 && !leap))
    return false;
  if (at < s.size() && (s[at] == ' ' || s[at] == 'T')) {
    ++at;
    SkipBlanks(s, at);
    // A separator with nothing after it is accepted as a date without a time, and hasTime stays
    // false.
    if (at < s.size() && !ReadTime(s, at, p)) return false;
  }
  SkipBlanks(s, at);
  return at == s.size();
}

// The text of a date literal as the engine's dates read: yyyy-mm-dd hh:mm:ss, or hh:mm:ss for
// a time alone.
std::string CanonicalDate(const DateParts& p) {
  // The fields are expected to come from a successful ReadDateParts. The longer form then takes 19
  // characters and the terminator, well within the buffer.
  char buf[32];
  if (!p.hasDate)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

// Translates one statement in passes over a token array that is filled once and not changed
// afterwards. Tokenize and Match build the tokens and their nesting; Classify, MarkBareNames,
// FindCandidates, DescribeMarkers and DescribeSelectList work out what the statement is and record
// it in the Translation; PlanTop notes tokens to drop and text to insert; EmitLevel then writes
// the SQL, recursing into each group. The passes refer to tokens by index, and m_failed stops the
// work at the first error.
class Translator {
 public:
  Translator(std::string_view text, Translation& out, SqlError& error) : m_text(text), m_out(out), m_error(error) {}

  bool Run() {
    if (!Tokenize() || !Match()) return false;
    if (!Classify()) return false;
    // The order of the passes matters. IsName consults the marks made here, so the three
    // describing passes must come after it, and PlanTop has to fill m_skip and m_before before
    // anything is emitted.
    MarkBareNames();
    FindCandidates();
    DescribeMarkers();
    DescribeSelectList();
    PlanTop();
    // PlanTop returns nothing, so its errors are seen only through the flag.
    if (m_failed) return false;
    EmitLevel(0, static_cast<int32_t>(m_end));
    return !m_failed;
  }

 private:
  // ---- errors ----------------------------------------------------------------------------
  bool FailAt(const Token& t, const std::string& what, SqlErrorCode code = SqlErrorCode::Syntax) {
    // The first error wins: later ones leave the code, position and message alone. The result is
    // false in both cases, so that a caller can return the call directly.
    if (m_failed) return false;
    m_failed = true;
    uint32_t line = 0, column = 0;
    LineColumn(m_text, t.offset, line, column);
    m_error.code = code;
    m_error.line = line;
    m_error.column = column;
    m_error.message = what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    return false;
  }
  bool SyntaxAt(const Token& t, const char* expected) {
    // Checked here as well as in FailAt, because otherwise the expected part below would be
    // appended to the message of an earlier error.
    if (m_failed) return false;
    FailAt(t, t.kind == TokenKind::End ? "near end of text: syntax error" : "near \"" + Shown(t) + "\": syntax error");
    if (expected) m_error.message += std::string(" (expected ") + expected + ")";
    return false;
  }

  // ---- tokens ----------------------------------------------------------------------------
  bool Tokenize() {
    Tokenizer tokens(m_text);
    for (;;) {
      const Token t = tokens.Next();
      switch (t.kind) {
        case TokenKind::Illegal:
          return SyntaxAt(t, nullptr);
        case TokenKind::UnterminatedString:
          return FailAt(t, "unterminated text literal");
        case TokenKind::UnterminatedIdentifier:
          return FailAt(t, "unterminated quoted name");
        default:
          break;
      }
      // The End token is stored too. At falls back on it for an index past the end, and errors at
      // the end of the text take their position from it.
      m_tokens.push_back(t);
      if (t.kind == TokenKind::End) break;
    }
    // One statement: a ';' ends it, and only the end of the text may follow.
    m_end = m_tokens.size() - 1;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
      if (m_tokens[i].kind != TokenKind::Semicolon) continue;
      // Reading the token after a semicolon is within bounds because the last token is End, not a
      // semicolon.
      if (m_tokens[i + 1].kind != TokenKind::End) return SyntaxAt(m_tokens[i + 1], "the end of the statement");
      m_end = i;
      break;
    }
    // Sized for the whole array, so the tokens from m_end on have entries as well, with -1 for no
    // partner and no enclosing group.
    m_match.assign(m_tokens.size(), -1);
    m_parent.assign(m_tokens.size(), -1);
    return true;
  }

  // Pairs each ( with its ) and each { with its }; records each token's innermost open group.
  bool Match() {
    // A stack of the open groups. In f(a, {d '...'}) the brace has to close before the parenthesis
    // does; a closer that does not fit the top of the stack is a syntax error.
    std::vector<int32_t> open;
    for (size_t i = 0; i < m_end; ++i) {
      m_parent[i] = open.empty() ? -1 : open.back();
      const TokenKind k = m_tokens[i].kind;
      if (k == TokenKind::LeftParen || k == TokenKind::LeftBrace) {
        open.push_back(static_cast<int32_t>(i));
      } else if (k == TokenKind::RightParen || k == TokenKind::RightBrace) {
        const TokenKind want = k == TokenKind::RightParen ? TokenKind::LeftParen : TokenKind::LeftBrace;
        if (open.empty() || m_tokens[static_cast<size_t>(open.back())].kind != want)
          return SyntaxAt(m_tokens[i], nullptr);
        m_match[static_cast<size_t>(open.back())] = static_cast<int32_t>(i);
        m_match[i] = open.back();
        open.pop_back();
        // A closer belongs to the level outside its group, just as its opener does. Scans that
        // compare m_parent with their own level rely on this to stop at the parenthesis that ends
        // a subquery.
        m_parent[i] = open.empty() ? -1 : open.back();
      }
    }
    if (!open.empty())
      return SyntaxAt(m_tokens[m_end],
                      m_tokens[static_cast<size_t>(open.back())].kind == TokenKind::LeftBrace ? "\"}\"" : "\")\"");
    return true;
  }

  // Indexes past the end give the End token, so callers may look ahead, as with i + 1 or i + 2,
  // without a bounds check. Before the first token, i - 1 wraps to a huge index and lands on End
  // as well.
  const Token& At(size_t i) const { return m_tokens[std::min(i, m_tokens.size() - 1)]; }
  bool IsWordAt(size_t i, std::string_view lower) const {
    const Token& t = At(i);
    // The test against m_end makes a wrapped or overlong index a plain no, and keeps the semicolon
    // and what follows it out of the statement.
    return i < m_end && t.kind == TokenKind::Identifier && EqualNoCase(t.text, lower);
  }
  bool IsName(size_t i) const {
    if (i >= m_end) return false;
    const Token& t = m_tokens[i];
    // The size counts both quotes, so an empty quoted name does not pass.
    if (t.kind == TokenKind::QuotedIdentifier) return t.text.size() > 2;
    // Classify calls this before MarkBareNames has sized m_bareName, hence the size check. Until
    // then a word such as WHEN counts as SQL; later it passes where it was marked as a name.
    return t.kind == TokenKind::Identifier && (!IsSqlWord(Lowered(t.text)) || (i < m_bareName.size() && m_bareName[i]));
  }
  std::string NameValue(size_t i) const {
    std::string scratch;
    const Token& t = m_tokens[i];
    if (t.kind == TokenKind::QuotedIdentifier) return std::string(TokenValue(t, scratch));
    return std::string(t.text);
  }
  bool IsCompare(size_t i) const {
    switch (At(i).kind) {
      case TokenKind::Equal:
      case TokenKind::NotEqual:
      case TokenKind::Less:
      case TokenKind::LessEqual:
      case TokenKind::Greater:
      case TokenKind::GreaterEqual:
        return i < m_end;
      default:
        // LIKE arrives as an identifier and not as a token kind of its own, so it is recognised by
        // its text.
        return IsWordAt(i, "like");
    }
  }
  bool IsGroupOpen(size_t i) const {
    return i < m_end && (m_tokens[i].kind == TokenKind::LeftParen || m_tokens[i].kind == TokenKind::LeftBrace);
  }
  // Steps to the next token of the same level, hopping over a whole group when i opens one. For f
  // ( a , b ) + c, with f at 0, the step from the parenthesis at 1 leads to the plus at 6. It
  // needs the pairs that Match recorded.
  size_t Skip(size_t i) const { return IsGroupOpen(i) ? static_cast<size_t>(m_match[i]) + 1 : i + 1; }

  // ---- what the statement is ---------------------------------------------------------------
  bool Classify() {
    const Token& first = m_tokens[0];
    if (m_end == 0) return SyntaxAt(first, "a statement");
    size_t main = 0;
    if (IsWordAt(0, "with")) {
      // The statement after the common table expressions decides.
      for (size_t i = 1; i < m_end; i = Skip(i)) {
        // Skip hops over the parenthesised bodies of the common table expressions, so a SELECT
        // inside one of them is not taken for the main statement. The scan starts at 1, which
        // leaves 0 free to mean that none was found.
        if (IsWordAt(i, "select") || IsWordAt(i, "values") || IsWordAt(i, "insert") || IsWordAt(i, "update") ||
            IsWordAt(i, "delete")) {
          main = i;
          break;
        }
      }
      if (main == 0) return SyntaxAt(m_tokens[m_end], "SELECT, INSERT, UPDATE or DELETE after WITH");
    }
    if (IsWordAt(main, "select") || IsWordAt(main, "values") || m_tokens[main].kind == TokenKind::LeftParen) {
      m_out.kind = StatementKind::Select;
    } else if (IsWordAt(main, "insert")) {
      m_out.kind = StatementKind::Insert;
    } else if (IsWordAt(main, "update")) {
      m_out.kind = StatementKind::Update;
    } else if (IsWordAt(main, "delete")) {
      m_out.kind = StatementKind::Delete;
    } else {
      return SyntaxAt(first, "SELECT, INSERT, UPDATE, DELETE, CREATE TABLE, ALTER TABLE or DROP TABLE");
    }
    m_main = main;
    // The target (or the first table read).
    size_t at = main + 1;
    if (m_out.kind == StatementKind::Insert || m_out.kind == StatementKind::Update) {
      if (IsWordAt(at, "or")) at += 2;  // INSERT OR IGNORE, UPDATE OR FAIL
      if (m_out.kind == StatementKind::Insert) {
        if (!IsWordAt(at, "into")) return SyntaxAt(At(at), "INTO");
        ++at;
      }
      if (!IsName(at) && At(at).kind != TokenKind::QuotedIdentifier) return SyntaxAt(At(at), "a table name");
      m_target = at;
      m_out.table = NameValue(at);
    } else if (m_out.kind == StatementKind::Delete) {
      // The walk goes token by token up to the first FROM; the tokens passed on the way go into
      // m_skip, and EmitUnit then leaves them out.
      size_t from = at;
      while (from < m_end && !IsWordAt(from, "from")) ++from;
      if (from >= m_end) return SyntaxAt(At(at), "FROM");
      // Jet's DELETE * FROM t (or t.*): what stands before FROM says nothing; rows go.
      for (size_t i = at; i < from; ++i) m_skip.push_back(i);
      if (!IsName(from + 1)) return SyntaxAt(At(from + 1), "a table name");
      m_target = from + 1;
      m_out.table = NameValue(from + 1);
    } else {
      // The first SELECT of the statement ((SELECT ...) UNION ... included) names its columns.
      size_t select = main;
      while (select < m_end && m_tokens[select].kind == TokenKind::LeftParen) ++select;
      // A statement that starts with VALUES has no select list; m_end records that, and
      // DescribeSelectList returns at once.
      m_select = IsWordAt(select, "select") ? select : m_end;
      if (m_select < m_end) {
        const int32_t depth = m_parent[m_select];
        // Stays on the level of this SELECT, so a FROM inside a subquery of the select list does
        // not supply the table. When FROM is followed by a parenthesis, IsName fails and no name
        // is taken there.
        for (size_t i = m_select; i < m_end; i = Skip(i)) {
          if (m_parent[i] != depth) break;
          if (IsWordAt(i, "from") && IsName(i + 1)) {
            m_out.table = NameValue(i + 1);
            break;
          }
        }
      }
    }
    return true;
  }

  // Bare words SQLite would read as its keywords where the dialect has names.
  void MarkBareNames() {
    m_bareName.assign(m_tokens.size(), false);
    std::vector<int> openCase(m_tokens.size() + 1, 0);  // CASE ... END open, per level
    auto level = [&](size_t i) { return static_cast<size_t>(m_parent[i] + 1); };
    // Goes left to right because the WHEN rule asks EndsOperand about the token before, whose mark
    // must already be set. In CASE WHEN when = 1 THEN 2 END, the first WHEN follows CASE and is
    // the keyword; the second follows a keyword, not an operand, and is a name.
    for (size_t i = 0; i < m_end; ++i) {
      const Token& t = m_tokens[i];
      if (t.kind != TokenKind::Identifier) continue;
      const std::string w = Lowered(t.text);
      // Counting per level keeps a CASE inside parentheses apart from the one around it. An END
      // with no CASE open at its level does not take the count below zero.
      if (w == "case") ++openCase[level(i)];
      if (w == "end" && openCase[level(i)] > 0) --openCase[level(i)];
      // A word before a parenthesis is left unmarked, so that ISNULL(x) is still emitted as a
      // function call and not as a quoted name.
      if (At(i + 1).kind == TokenKind::LeftParen) continue;
      if (IsNameWord(w)) m_bareName[i] = true;
      // WHEN outside a CASE is a name; inside one it is the keyword after CASE or after an
      // operand (CASE WHEN a = 1 WHEN ...), and a name after WHEN, THEN, ELSE or an operator.
      if (w == "when") m_bareName[i] = openCase[level(i)] == 0 || (!IsWordAt(i - 1, "case") && !EndsOperand(i - 1));
    }
  }

  // Whether the token at i can end an operand (a name, a value, a closing parenthesis).
  bool EndsOperand(size_t i) const {
    if (i >= m_end) return false;
    const Token& t = m_tokens[i];
    switch (t.kind) {
      case TokenKind::QuotedIdentifier:
      case TokenKind::String:
      case TokenKind::Number:
      case TokenKind::RightParen:
      case TokenKind::Date:
      case TokenKind::Parameter:
        return true;
      case TokenKind::Identifier: {
        const std::string w = Lowered(t.text);
        // NULL, TRUE and FALSE are in the SQL word list but are values, so they are named here.
        // Other SQL words, such as THEN or AND, leave an operand still to come.
        return m_bareName[i] || w == "null" || w == "true" || w == "false" || !IsSqlWord(w);
      }
      default:
        return false;
    }
  }

  // Collects the names that could be tables, in order of first appearance and in the spelling
  // found there. Unqualified columns and aliases land in the list too, because the tokens alone do
  // not tell them from tables.
  void FindCandidates() {
    std::vector<std::string> seen;
    for (size_t i = 0; i < m_end; ++i) {
      const Token& t = m_tokens[i];
      if (t.kind != TokenKind::Identifier && t.kind != TokenKind::QuotedIdentifier) continue;
      // A word before "(" calls a function, unless it is the table INSERT INTO t (a, b) names.
      if (t.kind == TokenKind::Identifier && !m_bareName[i] &&
          (IsSqlWord(Lowered(t.text)) || (At(i + 1).kind == TokenKind::LeftParen && i != m_target)))
        continue;
      if (i > 0 && m_tokens[i - 1].kind == TokenKind::Dot) continue;  // a column after its table
      if (!IsName(i)) continue;
      std::string value = NameValue(i);
      const std::string key = Lowered(value);
      // Duplicates are found without regard to ASCII case: Sales and SALES give one entry, the one
      // written first.
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      m_out.candidates.push_back(std::move(value));
    }
  }

  // The column name at i (a name, or table.name ending at i), or empty.
  std::string ColumnEndingAt(size_t i) const {
    // For t.price the token at i is already price, so a qualified column needs no extra step in
    // this direction.
    if (!IsName(i)) return {};
    return NameValue(i);
  }
  // Reading forward, the qualifier comes first: for t.price the column is two tokens on. A name
  // before a parenthesis is a function, and gives an empty result.
  std::string ColumnStartingAt(size_t i) const {
    if (!IsName(i) || At(i + 1).kind == TokenKind::LeftParen) return {};
    if (At(i + 1).kind == TokenKind::Dot) return IsName(i + 2) ? NameValue(i + 2) : std::string();
    return NameValue(i);
  }

  // Works out for each ? marker which column its value is compared with or stored in, from the few
  // tokens around it. Where no pattern fits, the entry stays as it was created.
  void DescribeMarkers() {
    // INSERT INTO t (a, b) VALUES (?, ?): the named columns by place.
    std::vector<std::string> insertColumns;
    int32_t valuesGroup = -1;
    // The target is token 0 only while none has been set, as an INSERT's table comes after at
    // least INSERT INTO.
    if (m_out.kind == StatementKind::Insert && m_target > 0) {
      size_t at = m_target + 1;
      if (At(at).kind == TokenKind::LeftParen) {
        for (size_t i = at + 1; i < static_cast<size_t>(m_match[at]); ++i)
          if (IsName(i)) insertColumns.push_back(NameValue(i));
        at = static_cast<size_t>(m_match[at]) + 1;
      }
      if (IsWordAt(at, "values") && At(at + 1).kind == TokenKind::LeftParen) valuesGroup = static_cast<int32_t>(at + 1);
    }
    for (size_t k = 0; k < m_end; ++k) {
      if (m_tokens[k].kind != TokenKind::Parameter) continue;
      MarkerUse use;
      // Only a marker directly inside the VALUES parentheses takes its column from its place; one
      // inside a function call there has a different parent and goes on to the other patterns.
      if (valuesGroup >= 0 && m_parent[k] == valuesGroup) {
        int32_t place = 0;
        // Counts the commas before the marker on its own level. In VALUES (1, f(2, 3), ?) the call
        // is hopped over with its inner comma, so the place is 2, the third column.
        for (size_t i = static_cast<size_t>(valuesGroup) + 1; i < k; i = Skip(i))
          if (m_tokens[i].kind == TokenKind::Comma) ++place;
        if (insertColumns.empty())
          use.insertPosition = place;
        else if (static_cast<size_t>(place) < insertColumns.size())
          use.column = insertColumns[static_cast<size_t>(place)];
      } else if (k >= 2 && IsCompare(k - 1)) {
        // In price >= ? the operator is at k - 1 and the column at k - 2. In name NOT LIKE ? the
        // word at k - 2 is NOT, which is no name, so the column is looked for one token further
        // back.
        use.column = ColumnEndingAt(k - 2);
        if (use.column.empty() && k >= 3 && IsWordAt(k - 1, "like") && IsWordAt(k - 2, "not"))
          use.column = ColumnEndingAt(k - 3);
      } else if (k >= 2 && IsWordAt(k - 1, "between")) {
        use.column = ColumnEndingAt(k - 2);
      } else if (k >= 4 && IsWordAt(k - 1, "and") && IsWordAt(k - 3, "between")) {
        // The upper bound of qty BETWEEN 1 AND ?: AND is one back, the lower bound two, BETWEEN
        // three and the column four. This fits a lower bound of a single token.
        use.column = ColumnEndingAt(k - 4);
      } else if (IsCompare(k + 1) && !IsWordAt(k + 1, "like")) {
        use.column = ColumnStartingAt(k + 2);
      } else if (m_parent[k] >= 1 && IsWordAt(static_cast<size_t>(m_parent[k]) - 1, "in") &&
                 m_tokens[static_cast<size_t>(m_parent[k])].kind == TokenKind::LeftParen) {
        // For region NOT IN (?, ?) the parenthesis follows IN, so two before it stands NOT, and
        // one more step back reaches the column. Without NOT the first step already lands on the
        // column.
        size_t before = static_cast<size_t>(m_parent[k]) - 2;
        if (IsWordAt(before, "not") && before > 0) --before;
        use.column = ColumnEndingAt(before);
      }
      // An entry is added even when nothing was learned about the marker, so that the position in
      // the list stays the marker's number in the statement.
      m_out.markers.push_back(std::move(use));
    }
  }

  static bool IsIn(std::string_view lower, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), lower) != names.end();
  }

  void DescribeSelectList() {
    const size_t select = m_select;
    // Holds for INSERT, UPDATE and DELETE, where m_select keeps its initial huge value, and for a
    // VALUES statement.
    if (select >= m_end) return;
    const int32_t level = m_parent[select];
    size_t at = select + 1;
    while (IsWordAt(at, "distinct") || IsWordAt(at, "all") || IsWordAt(at, "distinctrow")) ++at;
    if (IsWordAt(at, "top")) {
      // Passes TOP and its count, which would otherwise be read as the start of the first item.
      // Whether the count is a number is left to PlanTop.
      at += 2;
      if (IsWordAt(at, "percent")) ++at;
    }
    size_t end = at;
    while (end < m_end && m_parent[end] == level && !IsWordAt(end, "from") && !IsWordAt(end, "union") &&
           !IsWordAt(end, "intersect") && !IsWordAt(end, "except") && !IsWordAt(end, "order") &&
           !IsWordAt(end, "where") && !IsWordAt(end, "group") && !IsWordAt(end, "limit") &&
           m_tokens[end].kind != TokenKind::RightParen)
      end = Skip(end);
    size_t itemStart = at;
    // Runs one step past the last token of the list so that end itself closes the final item,
    // which no comma follows. Commas inside a call are not seen, as Skip passes the group: a,
    // LEFT(b, 2) gives two items.
    for (size_t i = at; i <= end; i = (i == end ? end + 1 : Skip(i))) {
      if (i < end && m_tokens[i].kind != TokenKind::Comma) continue;
      AddItem(itemStart, i);
      itemStart = i + 1;
    }
  }

  // Describes the item in the tokens [b, e). The alias is cut off first, by lowering e, so that
  // the tests after it see the bare expression; then its shape is judged from the number and kinds
  // of the tokens left.
  void AddItem(size_t b, size_t e) {
    if (b >= e) return;
    SelectItem item;
    // An alias: AS name, or a name right after the expression.
    if (e - b >= 3 && IsWordAt(e - 2, "as")) {
      item.aliased = true;
      e -= 2;
    } else if (e - b >= 2 && IsName(e - 1) && m_tokens[e - 2].kind != TokenKind::Dot && !IsOperator(e - 2) &&
               !IsWordAt(e - 2, "distinct")) {
      item.aliased = true;
      e -= 1;
    }
    const size_t n = e - b;
    const Token& first = m_tokens[b];
    // Covers * and t.*. These set a flag and add no entry, so items holds fewer entries than the
    // list has when a star is among them.
    if (first.kind == TokenKind::Star || (n == 3 && m_tokens[e - 1].kind == TokenKind::Star)) {
      m_out.selectStar = true;
      return;
    }
    if (n == 1 && IsName(b)) {
      item.shape = SelectItem::Shape::Column;
      item.column = NameValue(b);
    } else if (n == 3 && IsName(b) && m_tokens[b + 1].kind == TokenKind::Dot && IsName(b + 2)) {
      item.shape = SelectItem::Shape::Column;
      item.column = NameValue(b + 2);
    } else if (n == 1 && first.kind == TokenKind::Parameter) {
      item.shape = SelectItem::Shape::Marker;
      // Adds one for each marker written before this item, the same order in which DescribeMarkers
      // lists them.
      for (size_t i = 0; i < b; ++i) item.marker += m_tokens[i].kind == TokenKind::Parameter;
    } else if (n == 1 && first.kind == TokenKind::Number) {
      item.shape = SelectItem::Shape::Number;
    } else if (n == 2 && (first.kind == TokenKind::Minus || first.kind == TokenKind::Plus) &&
               m_tokens[b + 1].kind == TokenKind::Number) {
      item.shape = SelectItem::Shape::Number;
    } else if (n == 1 && (first.kind == TokenKind::String || first.kind == TokenKind::Date)) {
      item.shape = first.kind == TokenKind::String ? SelectItem::Shape::Text : SelectItem::Shape::Other;
    } else if (first.kind == TokenKind::Identifier && At(b + 1).kind == TokenKind::LeftParen &&
               static_cast<size_t>(m_match[b + 1]) == e - 1) {
      // The call's closing parenthesis is the last token here, so the item is one whole call.
      // LEN(a) + 1 does not qualify and is judged by its operators further down.
      const std::string f = Lowered(first.text);
      const size_t argB = b + 2, argE = e - 1;
      std::string argColumn;
      // Filled only when the argument is a lone column, with or without its table: SUM(qty) and
      // SUM(t.qty) give qty, while SUM(qty * 2) leaves it empty.
      if (argE - argB == 1 && IsName(argB)) argColumn = NameValue(argB);
      if (argE - argB == 3 && IsName(argB) && m_tokens[argB + 1].kind == TokenKind::Dot && IsName(argB + 2))
        argColumn = NameValue(argB + 2);
      if (f == "count") {
        item.shape = SelectItem::Shape::Count;
      } else if (IsIn(f, {"sum", "min", "max", "avg", "first", "last"})) {
        item.shape = SelectItem::Shape::Aggregate;
        item.function = f;
        item.column = argColumn;
      } else if (IsIn(f,
                      {"len",     "length",   "year",     "month",      "day",       "hour",      "minute",  "second",
                       "weekday", "instr",    "instrrev", "abs",        "round",     "int",       "fix",     "sgn",
                       "sqr",     "val",      "clng",     "cint",       "cdbl",      "csng",      "cbyte",   "ccur",
                       "cdec",    "datediff", "datepart", "dayofmonth", "dayofweek", "dayofyear", "quarter", "week",
                       "ceiling", "floor",    "mod",      "power",      "sqrt",      "exp",       "log",     "log10",
                       "sign",    "truncate", "asc",      "ascii",      "locate",    "total"})) {
        item.shape = SelectItem::Shape::NumberFunction;
      } else if (IsIn(f, {"ucase",      "lcase",     "upper",       "lower",   "mid",   "left",    "right",
                          "trim",       "ltrim",     "rtrim",       "format",  "cstr",  "replace", "substr",
                          "substring",  "space",     "string",      "chr",     "char",  "str",     "concat",
                          "strreverse", "monthname", "weekdayname", "dayname", "repeat"})) {
        item.shape = SelectItem::Shape::TextFunction;
      } else if (IsIn(f, {"now", "date", "time", "dateadd", "cdate", "dateserial", "datevalue", "timeserial",
                          "timevalue", "curdate", "curtime"})) {
        item.shape = SelectItem::Shape::DateFunction;
      }
    } else {
      // Looks only at operators and literals on the item's own level. a & '-' & b is text and
      // price * 2 is arithmetic; when both signs or neither turn up, the shape keeps its default.
      bool text = false, arithmetic = false;
      for (size_t i = b; i < e; i = Skip(i)) {
        const TokenKind k = m_tokens[i].kind;
        if (k == TokenKind::Ampersand || k == TokenKind::Concat || k == TokenKind::String) text = true;
        if (k == TokenKind::Plus || k == TokenKind::Minus || k == TokenKind::Star || k == TokenKind::Slash ||
            k == TokenKind::Percent || IsWordAt(i, "mod"))
          arithmetic = true;
        if (IsWordAt(i, "case") || IsWordAt(i, "select")) text = arithmetic = true;  // could be anything
      }
      if (text && !arithmetic) item.shape = SelectItem::Shape::Text;
      if (arithmetic && !text) item.shape = SelectItem::Shape::Arithmetic;
    }
    m_out.items.push_back(std::move(item));
  }

  // Tells whether the token at i still waits for an operand on its right. AddItem uses it so that
  // b in a + b is not taken for an alias, and EmitUnit to see whether MOD has a left operand.
  bool IsOperator(size_t i) const {
    switch (At(i).kind) {
      case TokenKind::Plus:
      case TokenKind::Minus:
      case TokenKind::Star:
      case TokenKind::Slash:
      case TokenKind::Percent:
      case TokenKind::Ampersand:
      case TokenKind::Concat:
      case TokenKind::Comma:
      case TokenKind::LeftParen:
        return true;
      default:
        return IsCompare(i) || (At(i).kind == TokenKind::Identifier && IsSqlWord(Lowered(At(i).text)));
    }
  }

  // ---- TOP n -----------------------------------------------------------------------------
  // SELECT [DISTINCT] TOP n ... becomes SELECT [DISTINCT] ... LIMIT n at the end of that
  // SELECT; a SELECT followed by UNION (or INTERSECT, EXCEPT) is wrapped so the limit is its own.
  void PlanTop() {
    // Visits each SELECT in the statement, subqueries included. Nothing is written yet: the
    // changes are noted by token index for EmitLevel to apply.
    for (size_t s = 0; s < m_end; ++s) {
      if (!IsWordAt(s, "select")) continue;
      size_t at = s + 1;
      while (IsWordAt(at, "distinct") || IsWordAt(at, "all") || IsWordAt(at, "distinctrow")) ++at;
      if (!IsWordAt(at, "top")) continue;
      const Token& count = At(at + 1);
      // The count is copied into LIMIT as written, so only plain digits pass; 2.5 and 1e3 are
      // refused.
      if (count.kind != TokenKind::Number || count.text.find_first_not_of("0123456789") != std::string_view::npos) {
        SyntaxAt(count, "a whole number after TOP");
        return;
      }
      if (IsWordAt(at + 2, "percent")) {
        FailAt(m_tokens[at + 2], "TOP n PERCENT is not supported (write TOP n)");
        return;
      }
      m_skip.push_back(at);
      m_skip.push_back(at + 1);
      // A SELECT of a compound (UNION, INTERSECT, EXCEPT) has the limit to itself: it is read
      // from as a subquery that ends before the next compound word, or before the compound's
      // ORDER BY when it is the last one.
      const int32_t level = m_parent[s];
      // The word just before the SELECT, on the same level, shows whether it continues a compound;
      // ALL is in the list because UNION ALL puts it there.
      const bool afterCompound = s > 0 && m_parent[s - 1] == level &&
                                 (IsWordAt(s - 1, "union") || IsWordAt(s - 1, "all") || IsWordAt(s - 1, "intersect") ||
                                  IsWordAt(s - 1, "except"));
      size_t end = at + 2;
      bool compound = afterCompound;
      // Finds where this SELECT ends. In a lone SELECT the scan passes ORDER BY, since SQLite
      // wants LIMIT after it. In a subquery it stops at the closing parenthesis, whose parent is
      // the outer level.
      while (end < m_end && m_parent[end] == level && m_tokens[end].kind != TokenKind::RightParen) {
        if (IsWordAt(end, "union") || IsWordAt(end, "intersect") || IsWordAt(end, "except")) {
          compound = true;
          break;
        }
        if (afterCompound && (IsWordAt(end, "order") || IsWordAt(end, "limit"))) break;
        end = Skip(end);
      }
      // SELECT TOP 5 a FROM t UNION SELECT b FROM u comes out as SELECT * FROM (SELECT a FROM t
      // LIMIT 5) UNION SELECT b FROM u. When the last member has the TOP, the closing text goes
      // before ORDER BY, so the order still applies to the whole compound.
      if (compound) m_before[s] += "SELECT * FROM (";
      m_before[end] += std::string(" LIMIT ") + std::string(count.text) + (compound ? ")" : "");
    }
  }

  // ---- emitting --------------------------------------------------------------------------
  void Put(std::string_view text, uint32_t origin) {
    // Sets a space between pieces, so two words cannot run together, but none at the start, after
    // a space or after an opening parenthesis.
    if (!m_out.sql.empty() && m_out.sql.back() != ' ' && m_out.sql.back() != '(') m_out.sql += ' ';
    // Recorded after the space, so the offset is that of the piece's first character. The entries
    // grow in SQL offset because the text is only appended to, and OriginOf's binary search
    // depends on that.
    m_out.origins.emplace_back(static_cast<uint32_t>(m_out.sql.size()), origin);
    m_out.sql += text;
  }
  void PutBefore(size_t i) {
    auto it = m_before.find(i);
    if (it == m_before.end()) return;
    // Inserted text has no source of its own, so it is charged to the token it stands before.
    Put(it->second, At(i).offset);
  }

  // Tells whether a run of operands joined by & ends at i. Operators such as + are not boundaries,
  // so they stay inside an operand: a + b & c becomes jet_concat of a + b and c.
  bool IsBoundary(size_t i) const {
    const Token& t = m_tokens[i];
    switch (t.kind) {
      case TokenKind::Comma:
      case TokenKind::Semicolon:
      case TokenKind::Equal:
      case TokenKind::NotEqual:
      case TokenKind::Less:
      case TokenKind::LessEqual:
      case TokenKind::Greater:
      case TokenKind::GreaterEqual:
        return true;
      case TokenKind::Identifier: {
        const std::string w = Lowered(t.text);
        if (m_bareName[i]) return false;
        // LEFT and RIGHT are functions before a parenthesis and otherwise part of a join. As
        // functions they belong to the operand, as in LEFT(a, 2) & b.
        if ((w == "left" || w == "right") && At(i + 1).kind == TokenKind::LeftParen) return false;
        return std::find(std::begin(kBoundaryWords), std::end(kBoundaryWords), w) != std::end(kBoundaryWords) ||
               w == "left" || w == "right";
      }
      default:
        return false;
    }
  }

  // Emits the tokens of [b, e), one level of nesting: runs joined by & become jet_concat(...).
  void EmitLevel(size_t b, size_t e) {
    // Each round takes the run up to the next boundary, emits it, then emits the boundary token.
    // In x = a & b AND c the runs are x, then a & b, which becomes jet_concat(a, b), then c, with
    // = and AND copied between them.
    size_t i = b;
    while (i < e && !m_failed) {
      size_t j = i;
      std::vector<size_t> amps;
      while (j < e && !IsBoundary(j)) {
        if (m_tokens[j].kind == TokenKind::Ampersand) amps.push_back(j);
        // Groups are hopped over, so only the & signs of this level are collected; those inside
        // parentheses are handled when EmitUnit calls EmitLevel for the group.
        j = Skip(j);
      }
      if (amps.empty()) {
        EmitUnits(i, j);
      } else {
        Put("jet_concat(", m_tokens[i].offset);
        size_t from = i;
        for (size_t amp : amps) {
          if (from == amp) {
            SyntaxAt(m_tokens[amp], "a value before \"&\"");
            return;
          }
          EmitUnits(from, amp);
          // Appended directly and not through Put, which would set a space before it and record an
          // origin for it.
          m_out.sql += ",";
          from = amp + 1;
        }
        if (from == j) {
          SyntaxAt(At(j), "a value after \"&\"");
          return;
        }
        EmitUnits(from, j);
        m_out.sql += ")";
      }
      // The boundary is a single token and not the start of a group, so going on at j + 1 is
      // enough.
      if (j < e) EmitUnit(j);
      i = j < e ? j + 1 : j;
    }
    // Text planned for the end of a level hangs on a token that this level does not emit: the
    // closing parenthesis or the end of the statement. Without this call the LIMIT of a SELECT
    // that runs to its end would be lost.
    PutBefore(e);
  }

  void EmitUnits(size_t b, size_t e) {
    // Steps with Skip because EmitUnit writes a whole group when given its opener; going token by
    // token would write the contents twice.
    for (size_t i = b; i < e && !m_failed; i = Skip(i)) EmitUnit(i);
  }

  void EmitUnit(size_t i) {
    // Comes before the skip test, so text attached to a token that is left out is still written.
    PutBefore(i);
    if (std::find(m_skip.begin(), m_skip.end(), i) != m_skip.end()) return;
    const Token& t = m_tokens[i];
    switch (t.kind) {
      case TokenKind::LeftParen: {
        const size_t close = static_cast<size_t>(m_match[i]);
        // (SELECT ...) UNION (SELECT ...): SQLite takes a compound's SELECTs bare, so each
        // parenthesized one is read from as a subquery.
        const bool member =
            IsWordAt(i + 1, "select") &&
            (i == 0 || IsWordAt(i - 1, "union") || IsWordAt(i - 1, "all") || IsWordAt(i - 1, "intersect") ||
             IsWordAt(i - 1, "except") || IsWordAt(close + 1, "union") || IsWordAt(close + 1, "intersect") ||
             IsWordAt(close + 1, "except"));
        if (member && (m_parent[i] < 0 || m_tokens[static_cast<size_t>(m_parent[i])].kind == TokenKind::LeftParen))
          Put("SELECT * FROM", t.offset);
        // The parentheses are written here and the inside goes through EmitLevel, so & runs, TOP
        // limits and escapes are rewritten at any depth.
        Put("(", t.offset);
        EmitLevel(i + 1, close);
        Put(")", m_tokens[close].offset);
        return;
      }
      case TokenKind::LeftBrace:
        EmitEscape(i, static_cast<size_t>(m_match[i]));
        return;
      case TokenKind::QuotedIdentifier: {
        // `name` and [name] are names; "name" is a name when there is one of that name and a
        // text otherwise, as Jet reads a double-quoted text (SQLite does so for its quotes).
        std::string scratch;
        // The value comes back with its quotes removed and doubled quotes undone, so a quote
        // character inside the name has to be doubled again on the way out. [Unit Price] becomes
        // the same name between backquotes.
        const std::string_view value = TokenValue(t, scratch);
        const char quote = t.text.front() == '"' ? '"' : '`';
        std::string quoted(1, quote);
        for (char c : value) {
          quoted += c;
          if (c == quote) quoted += quote;
        }
        quoted += quote;
        Put(quoted, t.offset);
        return;
      }
      case TokenKind::Date: {
        DateParts p;
        // The # signs are cut off first. The literal then goes out as a quoted text in the
        // canonical form, so #2/29/2024# is written as '2024-02-29 00:00:00'.
        if (!ReadDateParts(t.text.substr(1, t.text.size() - 2), p)) {
          FailAt(t, "not a date: " + std::string(t.text) + " (write #yyyy-mm-dd#, #m/d/yyyy# or #hh:mm:ss#)");
          return;
        }
        Put("'" + CanonicalDate(p) + "'", t.offset);
        return;
      }
      case TokenKind::Identifier: {
        const std::string w = Lowered(t.text);
        if (m_bareName[i]) return Put("\"" + std::string(t.text) + "\"", t.offset);
        // A word before a parenthesis is a call, except for the target: in INSERT INTO date (a, b)
        // the word date is the table and must keep its name. Functions unknown to the engine go on
        // and are copied as written.
        if (At(i + 1).kind == TokenKind::LeftParen && i != m_target) {
          const std::string_view engine = EngineFunctionName(w);
          if (!engine.empty()) {
            Put(engine, t.offset);
            return;
          }
        }
        if (w == "distinctrow") return Put("DISTINCT", t.offset);
        // Needs an operand on the left to count as the operator: 7 MOD 2 becomes 7 % 2.
        if (w == "mod" && i > 0 && !IsBoundary(i - 1) && !IsOperator(i - 1)) return Put("%", t.offset);
        // {fn CONVERT(x, SQL_INTEGER)}: the type is a word, handed on as a text.
        if (i > 0 && m_tokens[i - 1].kind == TokenKind::Comma && w.rfind("sql_", 0) == 0 &&
            At(i + 1).kind == TokenKind::RightParen)
          return Put("'" + w + "'", t.offset);
        Put(t.text, t.offset);
        return;
      }
      // EmitLevel has already split its runs at &, so this is reached only where EmitUnits is
      // called directly, as for the contents of {escape ...}.
      case TokenKind::Ampersand:
        Put("||", t.offset);
        return;
      default:
        Put(t.text, t.offset);
        return;
    }
  }

  // {fn f(...)}, {d '...'}, {t '...'}, {ts '...'}, {oj ...}, {escape '...'}.
  void EmitEscape(size_t open, size_t close) {
    // For an empty pair of braces this is the closing brace, which leaves w empty and ends in the
    // syntax error at the bottom.
    const Token& kind = At(open + 1);
    const std::string w = kind.kind == TokenKind::Identifier ? Lowered(kind.text) : std::string();
    if (w == "fn" || w == "oj") {
      if (w == "fn") Put("(", kind.offset);
      // The contents go through EmitLevel like any other group, so {fn LCASE(a)} comes out in
      // parentheses as a call of jet_lcase.
      EmitLevel(open + 2, close);
      if (w == "fn") Put(")", m_tokens[close].offset);
      return;
    }
    if (w == "d" || w == "t" || w == "ts") {
      const Token& value = At(open + 2);
      std::string scratch;
      DateParts p;
      // The braces must hold exactly the keyword and one text. The parts read must also suit the
      // keyword: d takes a date without a time, t a time without a date, and ts a date whose time
      // may be left out.
      const bool ok = value.kind == TokenKind::String && open + 3 == close &&
                      ReadDateParts(TokenValue(value, scratch), p) &&
                      (w == "d"   ? p.hasDate && !p.hasTime
                       : w == "t" ? !p.hasDate
                                  : p.hasDate);
      if (!ok) {
        FailAt(value, std::string("not a ") +
                          (w == "d"   ? "date"
                           : w == "t" ? "time"
                                      : "timestamp") +
                          " literal: {" + w + " " + std::string(value.text) +
                          "} (write {d 'yyyy-mm-dd'}, {t 'hh:mm:ss'} or {ts 'yyyy-mm-dd hh:mm:ss'})");
        return;
      }
      Put("'" + CanonicalDate(p) + "'", value.offset);
      return;
    }
    if (w == "escape") {
      Put("ESCAPE", kind.offset);
      // EmitUnits is enough here, as the contents are an escape text and not an expression to be
      // split at &.
      EmitUnits(open + 2, close);
      return;
    }
    // The marker covers the form with a return value, {? = call ...}, which begins with ? instead
    // of the word.
    if (w == "call" || kind.kind == TokenKind::Parameter) {
      FailAt(kind, "procedure calls ({call ...}) are not supported: a workbook has no procedures");
      return;
    }
    SyntaxAt(kind, "fn, d, t, ts, oj or escape after \"{\"");
  }

  // Only a view, as the tokens' texts are, so the statement text must stay alive while the
  // translator runs. What goes into the Translation as names is copied into strings.
  std::string_view m_text;
  Translation& m_out;
  SqlError& m_error;
  bool m_failed = false;
  std::vector<Token> m_tokens;
  size_t m_end = 0;                        // the index of the End token or of the statement's ';'
  std::vector<int32_t> m_match;            // the matching ( ) or { }; -1 for other tokens
  std::vector<int32_t> m_parent;           // the innermost open ( or { around each token; -1 at the top
  size_t m_main = 0;                       // the statement's first word (after WITH ...)
  size_t m_target = 0;                     // INSERT, UPDATE, DELETE: the target table's token
  size_t m_select = ~size_t{0};            // a SELECT statement's first SELECT
  // Also holds what stands between DELETE and FROM.
  std::vector<size_t> m_skip;              // tokens left out (TOP n)
  std::vector<bool> m_bareName;            // bare words that are names here though SQLite reserves them
  // Keyed by token index; a key may be m_end or a closing parenthesis, for text that ends a level.
  std::map<size_t, std::string> m_before;  // text put before a token (or before the end of a level)
};

}  // namespace

// Maps a position in the SQL back to the statement. SELECT LCASE(a) becomes SELECT jet_lcase (a ),
// with pieces at 0, 7, 17, 18 and 20. Offset 10 lies in the piece at 7, so the answer is 7, where
// LCASE stands. The largest second value in the key makes an offset that begins a piece find that
// piece and not the one before.
uint32_t Translation::OriginOf(uint32_t sqlOffset) const {
  auto it = std::upper_bound(origins.begin(), origins.end(), std::make_pair(sqlOffset, UINT32_MAX));
  if (it == origins.begin()) return 0;
  return std::prev(it)->second;
}

std::string_view EngineFunctionName(std::string_view name) {
  // Built on the first call and kept until the program ends, so the returned view stays valid
  // after the call.
  static const std::map<std::string, std::string, std::less<>> kNames = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (std::string_view f : kEngineFunctions) m.emplace(std::string(f), "jet_" + std::string(f));
    return m;
  }();
  const std::string lower = Lowered(name);
  auto it = kNames.find(lower);
  // An empty view means that the engine has no function of this name; EmitUnit then leaves the
  // word as it is.
  return it == kNames.end() ? std::string_view() : std::string_view(it->second);
}

// Returns true with out filled, or false with error set. The result is cleared at the start, so
// nothing from an earlier statement remains in it, and again on failure, so the caller does not
// see a half-written translation.
bool TranslateDialect(std::string_view text, Translation& out, SqlError& error) {
  out = Translation{};
  Translator t(text, out, error);
  if (t.Run()) return true;
  out = Translation{};
  return false;
}

}  // namespace transita::sql
