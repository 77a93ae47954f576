// A prepared statement of the workbook SQL engine: the parse, the facts callers ask for, and
// the values bound to its markers.
#include "excel/sql/PreparedStatement.h"

#include <atomic>
#include <charconv>
#include <cmath>

#include "excel/sql/Parser.h"
#include "excel/sql/SqliteTables.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Text.h"

namespace transita::sql {

namespace {

// The first word of a statement, past blanks and comments.
Token FirstToken(std::string_view text) {
  // Reads just one token, so Prepare can choose between the engine's grammar and SQLite before
  // anything is parsed.
  Tokenizer tokens(text);
  return tokens.Next();
}

bool IsWord(const Token& t, std::string_view lower) {
  return t.kind == TokenKind::Identifier && EqualNoCase(t.text, lower);
}

}  // namespace

namespace {
// Relaxed order is enough because the number stands alone: no other data is published through it.
// Failed preparations are counted too.
std::atomic<uint64_t> g_prepared{0};
}  // namespace

uint64_t StatementsPrepared() { return g_prepared.load(std::memory_order_relaxed); }

bool PreparedStatement::Prepare(std::string_view text, SqlError& error) {
  g_prepared.fetch_add(1, std::memory_order_relaxed);
  // Copied before anything is parsed, because the tokens in m_tree point into m_text. Parsing the
  // caller's `text` instead would leave the tree dangling once that buffer is gone.
  m_text.assign(text);
  m_table.clear();
  m_declared.clear();
  m_bindings.clear();
  m_sqlite = false;
  m_translation = Translation{};
  // The engine's own statements; an INSERT the grammar does not take (of expressions, of a
  // SELECT) goes on to SQLite.
  const Token first = FirstToken(m_text);
  // For these three words the engine's grammar has the last word, and its error is the one
  // returned. An INSERT gets a second chance with SQLite, so its parse error is dropped.
  const bool ours = IsWord(first, "create") || IsWord(first, "drop") || IsWord(first, "alter");
  ParseContext context;
  if (ours || IsWord(first, "insert")) {
    if (ParseStatement(m_text, m_tree, context)) {
      std::string scratch;
      m_table.assign(m_tree.table.Value(scratch));
      if (m_tree.kind == StatementKind::CreateTable || m_tree.kind == StatementKind::AlterTable) {
        m_declared.reserve(m_tree.columns.size());
        for (const ColumnDef& def : m_tree.columns)
          m_declared.push_back(DeclaredColumn{std::string(def.name.Value(scratch)), std::string(def.typeName), def.kind,
                                              def.length, def.notNull, def.primaryKey});
      }
      m_bindings.resize(m_tree.parameterCount);
      return true;
    }
    if (ours) {
      m_tree.Clear();
      error = context.Error();
      return false;
    }
  }
  // A refused INSERT may have left columns, values and markers in the tree. They must go before
  // the tree is given the kind of the translated statement.
  m_tree.Clear();
  // The syntax check reads the translation, so it runs only when translating succeeded. Either
  // step may set the error.
  if (!TranslateDialect(m_text, m_translation, error) || !CheckSqliteSyntax(m_translation, m_text, error)) {
    m_translation = Translation{};
    return false;
  }
  m_sqlite = true;
  // For a statement run by SQLite the tree carries nothing but its kind, which is what lets
  // Kind(), IsReadOnly() and ReturnsRows() answer alike for both routes.
  m_tree.kind = m_translation.kind;
  m_table = m_translation.table;
  m_bindings.resize(m_translation.markers.size());
  return true;
}

// Maps marker numbers from 1 to indexes from 0. Zero is tested first, since number - 1 would wrap
// around to a huge index.
BoundValue* PreparedStatement::Slot(size_t number) {
  if (number == 0 || number > m_bindings.size()) return nullptr;
  return &m_bindings[number - 1];
}

bool PreparedStatement::BindNull(size_t number) {
  BoundValue* slot = Slot(number);
  if (!slot) return false;
  slot->bound = true;
  slot->kind = Literal::Kind::Null;
  slot->text.clear();
  return true;
}

bool PreparedStatement::BindText(size_t number, std::string_view text) {
  BoundValue* slot = Slot(number);
  if (!slot) return false;
  slot->bound = true;
  slot->kind = Literal::Kind::Text;
  slot->text.assign(text);
  return true;
}

bool PreparedStatement::BindNumber(size_t number, double value) {
  BoundValue* slot = Slot(number);
  // Both tests come before the slot is written, so a NaN or an infinity leaves the earlier binding
  // as it was.
  if (!slot || !std::isfinite(value)) return false;
  slot->bound = true;
  slot->kind = Literal::Kind::Number;
  slot->text = FormatNumber(value);
  return true;
}

bool PreparedStatement::BindNumberText(size_t number, std::string_view text) {
  BoundValue* slot = Slot(number);
  if (!slot) return false;
  std::string_view digits = text;
  // from_chars takes no leading "+", so the sign is removed before the digits are checked.
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  // Needed because from_chars also reads words such as "inf" and "nan". It also refuses a second
  // sign, as in "+-5".
  if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.')) return false;
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
  // The parsed value serves only as a check and is then dropped. "12x" leaves characters over and
  // "1e999" is out of range; both are refused with the slot untouched.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value)) return false;
  slot->bound = true;
  slot->kind = Literal::Kind::Number;
  slot->text.assign(text.front() == '+' ? text.substr(1) : text);  // as a literal keeps it: "+5" is "5"
  return true;
}

bool PreparedStatement::BindBoolean(size_t number, bool value) {
  BoundValue* slot = Slot(number);
  if (!slot) return false;
  slot->bound = true;
  slot->kind = Literal::Kind::Boolean;
  slot->boolean = value;
  slot->text = value ? "1" : "0";
  return true;
}

void PreparedStatement::ClearBindings() {
  // Resets each slot to unbound but keeps their number, so ParameterCount() stays the same.
  for (BoundValue& b : m_bindings) b = BoundValue{};
}

std::shared_ptr<PreparedStatement> PrepareStatement(std::string_view text, SqlError& error) {
  auto statement = std::make_shared<PreparedStatement>();
  if (!statement->Prepare(text, error)) return nullptr;
  return statement;
}

}  // namespace transita::sql
