// Executor of the workbook SQL engine: runs prepared statements against the workbook model.
// Responsible for: resolving the statement's table and columns, converting literals and bound
// values to cells by column kind (text, number, date, yes/no), refusing what does not fit with
// a clear error before anything is written (so a failed INSERT leaves the table as it was),
// evaluating WHERE with SQL's three-valued logic, describing a SELECT's result columns before
// any row is read, and giving SELECT rows as text with nulls (all at once or through a cursor).
// Not responsible for: tokens and grammar (Parser), what a statement is (PreparedStatement),
// where tables live in the workbook (TableStore), saving, locking or the provider's rowsets.
// Not thread-safe: one thread at a time per executor and workbook. It assumes it is the only
// one changing its workbook while it lives; call InvalidateCache() after changing it otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Ast.h"
#include "excel/sql/Parser.h"
#include "excel/sql/PreparedStatement.h"
#include "excel/sql/SqlError.h"
#include "excel/sql/TableStore.h"

namespace transita::sql {

// The rows of a SELECT: column names and kinds, and the cells row by row as text with a null
// flag, ready to be shown by a rowset.
struct ResultSet {
  std::vector<std::string> columns;
  std::vector<ColumnKind> kinds;
  std::vector<std::string> cells;  // row-major: row r, column c at r * columns.size() + c
  std::vector<uint8_t> nulls;      // 1 where the cell is null (empty); same layout as cells

  size_t RowCount() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  bool IsNull(size_t row, size_t col) const { return nulls[row * columns.size() + col] != 0; }
  const std::string& Text(size_t row, size_t col) const { return cells[row * columns.size() + col]; }
  void Clear() {
    columns.clear();
    kinds.clear();
    cells.clear();
    nulls.clear();
  }
};

// What one cell of a row holds, as a SELECT reads it: nothing (a null), a text, a number, a
// date (a number with a date format), a yes/no value or an error value (given as its text,
// "#N/A").
enum class CellKind : uint8_t { Null, Text, Number, Date, Boolean, Error };

// A result column of a SELECT: its name, its kind and the table column it shows.
struct ResultColumn {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
  int32_t tableColumn = -1;  // index into the table's columns; -1 for COUNT(*)
};

// What a SELECT gives, known before any row is read: its table as resolved and its columns.
struct ResultDescription {
  TableRef table;
  std::vector<ResultColumn> columns;
  bool count = false;  // SELECT COUNT(*): one row, one number
};

// What a ? marker stands for: the table column its value goes into (INSERT) or is compared
// with (WHERE column = ?, LIKE ?), so a caller can tell what a bound value must be.
struct ParameterDescription {
  int32_t tableColumn = -1;            // index into the table's columns; -1 when no column is known
  std::string column;                  // that column's name; empty when none
  ColumnKind kind = ColumnKind::Text;  // that column's kind; Text when none
};

struct ExecuteResult {
  bool ok = false;
  SqlError error;        // when !ok
  bool hasRows = false;  // a SELECT: `rows` holds its result
  ResultSet rows;
  uint64_t rowsAffected = 0;  // rows an INSERT wrote; 0 for CREATE, DROP and SELECT
};

// The rows of one SELECT, read from the workbook one at a time, so a rowset can show a large
// table without holding all of it. It shares its prepared statement and keeps a copy of the
// values bound when it was opened, so the statement may be bound again and run while the
// cursor reads. The workbook must outlive the cursor; a table dropped (or a sheet moved) while
// the cursor reads it ends the read with an Interrupted error; rows inserted after the cursor
// was opened are not seen.
// Thread: as the executor's.
class RowCursor {
 public:
  const std::vector<std::string>& Columns() const { return m_columns; }
  const std::vector<ColumnKind>& Kinds() const { return m_kinds; }
  const ResultDescription& Description() const { return m_description; }

  // Moves to the next row: true when there is one; false at the end, or when the read was
  // cancelled (then Failed() and Error() say so).
  bool Next();
  bool Failed() const { return m_failed; }
  const SqlError& Error() const { return m_error; }

  // The current row's cells, one per column: the text (empty for a null), the null flag, and
  // the kind of the cell itself, whatever its column's kind.
  const std::string& Text(size_t column) const { return m_cells[column]; }
  bool IsNull(size_t column) const { return m_cellKinds[column] == CellKind::Null; }
  CellKind Kind(size_t column) const { return m_cellKinds[column]; }

 private:
  friend class Executor;
  RowCursor() = default;

  std::shared_ptr<const PreparedStatement> m_keep;  // empty when the caller keeps the statement
  const Statement* m_statement = nullptr;
  std::vector<BoundValue> m_bindings;
  ResultDescription m_description;
  const xls::Workbook* m_book = nullptr;
  const xls::Sheet* m_sheetSeen = nullptr;  // the sheet when the cursor was opened
  std::vector<uint32_t> m_sourceColumns;    // sheet columns of the result columns
  std::vector<int32_t> m_left, m_right;     // sheet columns of each WHERE node's operands
  uint32_t m_row = 0, m_end = 0;
  bool m_count = false;
  bool m_done = false;
  std::vector<std::string> m_columns;
  std::vector<ColumnKind> m_kinds;
  std::vector<std::string> m_cells;
  std::vector<CellKind> m_cellKinds;
  const std::atomic<bool>* m_cancel = nullptr;
  bool m_failed = false;
  SqlError m_error;
};

class Executor {
 public:
  explicit Executor(xls::Workbook& workbook) : m_store(workbook) {}

  // Runs a prepared statement with the values bound to it. Returns result.ok; on failure
  // result.error says why and the workbook is as it was. A SELECT gives all its rows in
  // result.rows (a caller that wants them one at a time opens a cursor). `result` is reused
  // (its buffers keep their capacity). Throws nothing but std::bad_alloc.
  bool Execute(const PreparedStatement& statement, ExecuteResult& result);
  // Prepares `sql` (into a statement the executor keeps for the next call) and runs it.
  bool Execute(std::string_view sql, ExecuteResult& result);

  // Opens a cursor over the rows of a prepared SELECT, which the cursor keeps alive. Returns
  // false with `error` set when the statement is not a SELECT, a marker has no value, or it
  // names a table or column that does not exist.
  bool OpenCursor(std::shared_ptr<const PreparedStatement> statement, std::unique_ptr<RowCursor>& cursor,
                  SqlError& error);
  // Prepares `sql` and opens a cursor over its rows.
  bool OpenCursor(std::string_view sql, std::unique_ptr<RowCursor>& cursor, SqlError& error);

  // The table and result columns a prepared SELECT gives, without reading a row (no values
  // need to be bound). False with `error` set as OpenCursor's.
  bool Describe(const PreparedStatement& statement, ResultDescription& description, SqlError& error);
  // One description per ? marker of the statement, in order. False with `error` set when its
  // table or a column it names does not exist.
  bool DescribeParameters(const PreparedStatement& statement, std::vector<ParameterDescription>& parameters,
                          SqlError& error);

  // A flag that, once true, makes a running SELECT stop with an "interrupted" error.
  void SetCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

  // Rows written by INSERT since the executor was made (the provider saves at regular counts).
  uint64_t RowsWritten() const { return m_rowsWritten; }

  // The columns CREATE TABLE declared for `table` (one per column: type name, length, kind),
  // or nullptr when the table was not made by this executor's CREATE TABLE or its sheet's
  // header has changed since. The one record of declared types: the kinds the executor
  // converts values by and the types a provider reports come from it.
  const std::vector<DeclaredColumn>* DeclaredColumnsOf(const TableRef& table) const;

  void InvalidateCache() { m_cache.clear(); }
  TableStore& Store() { return m_store; }

 private:
  // The columns a CREATE TABLE declared, for the sheet it made, as long as the sheet has that
  // header; the kinds of other tables are guessed from their rows.
  struct DeclaredTable {
    std::string sheet;
    std::vector<std::string> header;
    std::vector<DeclaredColumn> columns;  // one per header cell
  };

  struct CachedTable {
    std::string key;  // the name as the statement wrote it
    TableRef table;
  };

  TableRef& Resolve(const Name& name);
  void Run(const PreparedStatement& statement, ExecuteResult& result);
  void RunCreate(const PreparedStatement& statement);
  void RunInsert(const PreparedStatement& statement, ExecuteResult& result);
  void RunSelect(const PreparedStatement& statement, ExecuteResult& result);
  void RunDrop(const PreparedStatement& statement);
  void DescribeResult(const Statement& statement, ResultDescription& description);
  void OpenOver(const Statement& statement, RowCursor& cursor);
  size_t ColumnIndex(const TableRef& table, const Name& column);
  // Converts a value (a literal, or the value bound to a marker in its place) for a column.
  void ConvertValue(const TableRef& table, size_t column, const Literal& literal,
                    const std::vector<BoundValue>& bindings, xls::CellInput& out, std::string& scratch);

  TableStore m_store;
  PreparedStatement m_adhoc;  // the statement of Execute(sql)
  std::vector<CachedTable> m_cache;
  std::vector<DeclaredTable> m_declared;
  std::vector<xls::CellInput> m_row;
  std::vector<std::string> m_scratch;  // one per value of the row being converted
  std::string m_nameScratch;
  const std::atomic<bool>* m_cancel = nullptr;
  uint64_t m_rowsWritten = 0;
};

}  // namespace transita::sql
