// A statement of the workbook SQL engine prepared once: its own copy of the text, the parse
// tree over it, what the statement is (read-only or a change, the table it names, the columns
// CREATE TABLE declares) and the values bound to its ? markers. The one answer to "what is this
// statement" for every caller: the executor runs it, a cursor reads its rows, the provider asks
// it whether it changes the workbook.
// Responsible for: parsing (through the Parser) exactly once per text, the facts above, and
// keeping bound values until they are bound again or cleared.
// Not responsible for: whether the table and columns exist or whether a value fits its column
// (the Executor checks those against the workbook when the statement runs).
// Thread: preparing touches no workbook and may run on any thread. A prepared statement is
// not changed by running it; binding values while another thread runs it is not allowed.
// A cursor takes a copy of the bound values when it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Ast.h"
#include "excel/sql/Dialect.h"
#include "excel/sql/SqlError.h"

namespace transita::sql {

// A value bound to a ? marker: the kinds and text of a literal written in its place (a text,
// a number as text, a yes/no value or NULL).
struct BoundValue {
  bool bound = false;  // false: nothing bound yet, running fails with a Parameter error
  Literal::Kind kind = Literal::Kind::Null;
  std::string text;  // Text: the text; Number: the number as written ("-12.5")
  bool boolean = false;
};

// A column as CREATE TABLE declares it.
struct DeclaredColumn {
  std::string name;      // quotes removed
  std::string typeName;  // as written, without its length ("VARCHAR")
  ColumnKind kind = ColumnKind::Text;
  uint32_t length = 0;      // VARCHAR(255): 255; 0 when none was given
  bool notNull = false;     // declared NOT NULL (or PRIMARY KEY); kept, not enforced
  bool primaryKey = false;  // part of the declared PRIMARY KEY
};

class PreparedStatement {
 public:
  PreparedStatement() = default;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Parses `text` (one statement, an optional ';' at its end) into this object, replacing what
  // it held and clearing every binding; its buffers keep their capacity, so preparing one
  // statement after another allocates little. The engine's own statements (CREATE TABLE,
  // DROP TABLE, ALTER TABLE, INSERT ... VALUES of literals and markers) are parsed by its
  // grammar; any other SELECT, INSERT, UPDATE or DELETE is translated from the workbook
  // dialect for SQLite, which checks its syntax. Returns false with `error` (the first error,
  // with its line and column) when the text is neither; the object is then empty (Kind() None).
  bool Prepare(std::string_view text, SqlError& error);

  const std::string& Text() const { return m_text; }
  const Statement& Tree() const { return m_tree; }
  StatementKind Kind() const { return m_tree.kind; }

  // True when running the statement cannot change the workbook (a SELECT). Every other
  // statement the engine knows changes it, or is refused when the workbook is read-only.
  bool IsReadOnly() const { return m_tree.kind == StatementKind::Select; }
  // True when the statement gives rows (a SELECT): run it as a cursor.
  bool ReturnsRows() const { return m_tree.kind == StatementKind::Select; }
  // True when SQLite runs the statement (Translated() holds what it reads).
  bool RunsInSqlite() const { return m_sqlite; }
  const Translation& Translated() const { return m_translation; }

  // The table the statement creates, drops, alters, inserts into, updates, deletes from or
  // (first) reads, quotes removed, as written ("Orders", "Orders$"); empty for SELECT 1.
  const std::string& TableName() const { return m_table; }
  // CREATE TABLE: its columns in order; ALTER TABLE: the column added; empty for any other
  // statement.
  const std::vector<DeclaredColumn>& DeclaredColumns() const { return m_declared; }

  // The ? markers, numbered 1, 2, ... in the order they are written.
  size_t ParameterCount() const { return m_bindings.size(); }
  // Binds a value to marker `number` (1-based). Returns false when there is no such marker, or
  // for a number that is not finite or a text that is no number; the binding is then unchanged.
  // A value stays bound until it is bound again, ClearBindings() or Prepare().
  bool BindNull(size_t number);
  bool BindText(size_t number, std::string_view text);
  bool BindNumber(size_t number, double value);  // written as the engine writes numbers
  // A number given as text ("12.50", "-3e2"): kept as written, like a number literal.
  bool BindNumberText(size_t number, std::string_view text);
  bool BindBoolean(size_t number, bool value);
  void ClearBindings();
  const std::vector<BoundValue>& Bindings() const { return m_bindings; }

 private:
  BoundValue* Slot(size_t number);

  std::string m_text;  // the tree refers into it
  Statement m_tree;
  std::string m_table;
  std::vector<DeclaredColumn> m_declared;
  std::vector<BoundValue> m_bindings;
  bool m_sqlite = false;
  Translation m_translation;
};

// The statements every PreparedStatement of the process has parsed (Prepare calls) so far.
// Thread: any.
uint64_t StatementsPrepared();

// Prepares `text` into a new statement that callers can share (a cursor keeps it alive).
// Returns nullptr with `error` set when the text does not parse.
std::shared_ptr<PreparedStatement> PrepareStatement(std::string_view text, SqlError& error);

}  // namespace transita::sql
