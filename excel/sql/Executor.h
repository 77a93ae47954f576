// Executor of the workbook SQL engine: runs one parsed statement against the workbook model.
// Responsible for: resolving the statement's table and columns, converting literals to cells by
// column kind (text, number, date, yes/no), refusing what does not fit with a clear error
// before anything is written (so a failed INSERT leaves the table as it was), evaluating WHERE
// with SQL's three-valued logic, and returning SELECT rows as text with nulls.
// Not responsible for: tokens and grammar (Parser), where tables live in the workbook
// (TableStore), saving, locking or the provider's rowsets.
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

struct ExecuteResult {
  bool ok = false;
  SqlError error;        // when !ok
  bool hasRows = false;  // a SELECT: `rows` holds its result
  ResultSet rows;
  uint64_t rowsAffected = 0;  // rows an INSERT wrote
};

// The rows of one SELECT, read from the workbook one at a time, so a rowset can show a large
// table without holding all of it. It owns a copy of its statement. The workbook must outlive
// the cursor; a table dropped (or a sheet moved) while the cursor reads it ends the read with
// an Interrupted error; rows inserted after the cursor was opened are not seen.
// Thread: as the executor's.
class RowCursor {
 public:
  const std::vector<std::string>& Columns() const { return m_columns; }
  const std::vector<ColumnKind>& Kinds() const { return m_kinds; }

  // Moves to the next row: true when there is one; false at the end, or when the read was
  // cancelled (then Failed() and Error() say so).
  bool Next();
  bool Failed() const { return m_failed; }
  const SqlError& Error() const { return m_error; }

  // The current row's cells, one per column: the text (empty for a null) and the null flag.
  const std::string& Text(size_t column) const { return m_cells[column]; }
  bool IsNull(size_t column) const { return m_nulls[column] != 0; }

 private:
  friend class Executor;
  RowCursor() = default;

  std::string m_sql;  // the statement's text, which m_statement refers into
  Statement m_statement;
  const xls::Workbook* m_book = nullptr;
  size_t m_sheet = 0;
  const xls::Sheet* m_sheetSeen = nullptr;  // the sheet when the cursor was opened
  std::vector<uint32_t> m_sourceColumns;    // sheet columns of the result columns
  std::vector<int32_t> m_left, m_right;     // sheet columns of each WHERE node's operands
  uint32_t m_row = 0, m_end = 0;
  bool m_count = false;
  bool m_done = false;
  std::vector<std::string> m_columns;
  std::vector<ColumnKind> m_kinds;
  std::vector<std::string> m_cells;
  std::vector<uint8_t> m_nulls;
  const std::atomic<bool>* m_cancel = nullptr;
  bool m_failed = false;
  SqlError m_error;
};

class Executor {
 public:
  explicit Executor(xls::Workbook& workbook) : m_store(workbook) {}

  // Parses and runs one statement (an optional ';' at its end). Returns result.ok; on failure
  // result.error says why and the workbook is as it was. `result` is reused (its buffers keep
  // their capacity). Throws nothing but std::bad_alloc.
  bool Execute(std::string_view sql, ExecuteResult& result);

  // Parses a SELECT and opens a cursor over its rows. Returns false with `error` set when the
  // text is not a SELECT or names a table or column that does not exist.
  bool OpenCursor(std::string_view sql, std::unique_ptr<RowCursor>& cursor, SqlError& error);

  // A flag that, once true, makes a running SELECT stop with an "interrupted" error.
  void SetCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

  // Rows written by INSERT since the executor was made (the provider saves at regular counts).
  uint64_t RowsWritten() const { return m_rowsWritten; }

  void InvalidateCache() { m_cache.clear(); }
  TableStore& Store() { return m_store; }

 private:
  // Column kinds as CREATE TABLE declared them; tables made before are guessed from their rows.
  struct DeclaredKinds {
    std::string table;  // the listed name
    std::vector<ColumnKind> kinds;
  };

  struct CachedTable {
    std::string key;  // the name as the statement wrote it
    TableRef table;
  };

  TableRef& Resolve(const Name& name);
  void RunCreate(ExecuteResult& result);
  void RunInsert(ExecuteResult& result);
  void RunSelect(std::string_view sql, ExecuteResult& result);
  void PrepareCursor(RowCursor& cursor);
  void RunDrop(ExecuteResult& result);
  size_t ColumnIndex(const TableRef& table, const Name& column);
  void ConvertValue(const TableRef& table, size_t column, const Literal& literal, xls::CellInput& out,
                    std::string& scratch);

  TableStore m_store;
  Statement m_statement;
  ParseContext m_context;
  std::vector<CachedTable> m_cache;
  std::vector<DeclaredKinds> m_declared;
  std::vector<xls::CellInput> m_row;
  std::vector<std::string> m_scratch;  // one per value of the row being converted
  std::string m_nameScratch;
  const std::atomic<bool>* m_cancel = nullptr;
  uint64_t m_rowsWritten = 0;
};

}  // namespace transita::sql
