// Parser of the workbook SQL engine: turns one statement text of the engine's own grammar into
// a Statement (every other statement goes to SQLite through the Dialect translation).
// Responsible for: the grammar below, mapping column type names to column kinds, and the first
// error with its position ("near \"@@Version\": syntax error at line 1, column 8 (...)").
// Not responsible for: whether tables and columns exist, value counts, limits of the format
// (the executor checks those against the workbook).
//
//   statement  := (create | insert | select | drop | alter) [";"]
//   create     := CREATE [OR REPLACE] TABLE [IF NOT EXISTS] name "(" coldef ("," (coldef | key))* ")"
//   coldef     := name type ["(" number ["," number] ")"] constraint*
//   constraint := [CONSTRAINT name] (NOT NULL | NULL | PRIMARY KEY | UNIQUE | AUTOINCREMENT)
//   key        := [CONSTRAINT name] (PRIMARY KEY | UNIQUE) "(" name ("," name)* ")"
//   alter      := ALTER TABLE name ADD [COLUMN] coldef
//   insert     := INSERT INTO name ["(" name ("," name)* ")"] VALUES "(" literal ("," literal)* ")"
//   select     := SELECT ("*" | COUNT "(" "*" ")" | name ("," name)*) FROM name [WHERE expr]
//   drop       := DROP TABLE name
//   expr       := term (OR term)*      term := factor (AND factor)*
//   factor     := NOT factor | "(" expr ")" | operand (cmp operand | IS [NOT] NULL | [NOT] LIKE operand)
//   operand    := name | literal       literal := 'text' | ["-"|"+"] number | #date# | NULL | TRUE | FALSE | "?"
//   name       := word | `word` | [word]
#pragma once

#include <string_view>

#include "excel/sql/Ast.h"
#include "excel/sql/SqlError.h"

namespace transita::sql {

// Keeps the first error of a parse. Thread: one parse at a time.
class ParseContext {
 public:
  bool Failed() const { return m_failed; }
  const SqlError& Error() const { return m_error; }
  // Records an error at `offset` of `text` unless one is recorded already.
  void Fail(std::string_view text, size_t offset, SqlErrorCode code, std::string message);
  void Reset() {
    m_failed = false;
    m_error = SqlError{};
  }

 private:
  bool m_failed = false;
  SqlError m_error;
};

// Parses one statement of `text` into `out` (cleared first). Returns false with the error in
// `context` when the text is not one statement of the grammar. `out` refers into `text`.
bool ParseStatement(std::string_view text, Statement& out, ParseContext& context);

// The column kind of a Jet/Access type name (without case), or false when the workbook cannot
// hold such a column (binary types) or the name is unknown.
bool ColumnKindOf(std::string_view typeName, ColumnKind& kind);

}  // namespace transita::sql
