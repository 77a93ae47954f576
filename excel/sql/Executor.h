// Executor of the workbook SQL engine: runs prepared statements against the workbook model.
// Responsible for: the engine's own statements (CREATE TABLE, DROP TABLE, ALTER TABLE ADD
// COLUMN, and INSERT ... VALUES of literals and markers, which never reach SQLite: the
// migration's and the restore's path); handing every other statement to SQLite over virtual
// tables of the workbook (SqliteTables) and turning its rows and errors into the engine's;
// resolving tables and columns; converting values to cells by column kind (text, number,
// currency, date, yes/no) with the range of the declared type (LONG, SHORT, BYTE, CURRENCY),
// refusing what does not fit with a clear error before anything is written (a failed
// statement leaves the workbook as it was); describing a statement's result columns and
// markers before any row is read; keeping the columns CREATE TABLE declared; giving rows as
// text with nulls (all at once or through a cursor).
// Not responsible for: tokens and grammar (Parser, Dialect), what a statement is
// (PreparedStatement), where tables live in the workbook (TableStore), saving, locking,
// transactions or the provider's rowsets.
// Not thread-safe: one thread at a time per executor and workbook. It assumes it is the only
// one changing its workbook while it lives; call InvalidateCache() after changing it otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "excel/sql/Ast.h"
#include "excel/sql/Parser.h"
#include "excel/sql/PreparedStatement.h"
#include "excel/sql/SqlError.h"
#include "excel/sql/TableStore.h"

struct sqlite3_stmt;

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
  std::string name;  // an expression without AS is named as Jet names it: Expr1000, Expr1001, ...
  ColumnKind kind = ColumnKind::Text;
  int32_t tableColumn = -1;  // index into the description's table's columns; -1 for an expression
  // The table the column comes from (a join's other tables too) and its index there; empty
  // and -1 for an expression.
  std::string sourceTable;
  int32_t sourceColumn = -1;
};

// What a SELECT gives, known before any row is read: its table as resolved (the first of its
// FROM; none for SELECT 1) and its columns.
struct ResultDescription {
  TableRef table;
  std::vector<ResultColumn> columns;
  bool count = false;  // SELECT COUNT(...) alone: one row, one integer
};

// How the executor reads the workbook's tables: as an Excel driver is told in its connection
// string.
struct ExecutorOptions {
  // IMEX=1: a column whose cells mix kinds of values (numbers and texts, ...) is text, and
  // every cell of a text column reads as its text. Without it a column takes the kind most of
  // its first rows hold, and a cell that does not fit its column's kind reads as a null.
  bool mixedAsText = false;
  // TypeGuessRows: how many data rows a column's kind is guessed from (0: 16,384).
  uint32_t guessRows = kGuessRows;
  // The program's own reads (a backup, the tree, the object commands): a cell that does not
  // fit its column's kind reads as its own value, never as a null, and each cell tells its own
  // kind (RowCursor::Kind).
  bool everyCell = false;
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
  uint64_t rowsAffected = 0;  // rows an INSERT wrote, UPDATE changed or DELETE removed; 0 for DDL and SELECT
};

class SqliteEngine;
struct Binding;
struct WorkbookModule;

// The rows of one SELECT, read from the workbook one at a time, so a rowset can show a large
// table without holding all of it. It shares its prepared statement and keeps a copy of the
// values bound when it was opened, so the statement may be bound again and run while the
// cursor reads. The executor must outlive the cursor; a table dropped (or a sheet moved) while
// the cursor reads it ends the read with an Interrupted error; rows inserted after the cursor
// was opened are not seen.
// Thread: as the executor's.
class RowCursor {
 public:
  ~RowCursor();
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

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
  friend class SqliteEngine;
  RowCursor() = default;
  void Close();                            // gives the SQLite statement back
  void Interrupt(const std::string& why);  // ends the read with an Interrupted error

  // How a number of a column is written: shortest exact form, plain digits (DECIMAL), or plain
  // digits with at most four decimals (CURRENCY).
  enum class NumberStyle : uint8_t { Shortest, Plain, Currency };

  std::shared_ptr<const PreparedStatement> m_keep;  // empty when the caller keeps the statement
  const PreparedStatement* m_statement = nullptr;
  ResultDescription m_description;
  std::vector<NumberStyle> m_styles;
  SqliteEngine* m_engine = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_done = false;
  bool m_ready = false;  // the current row was read ahead (at opening) and not given yet
  std::vector<std::string> m_columns;
  std::vector<ColumnKind> m_kinds;
  std::vector<std::string> m_cells;
  std::vector<CellKind> m_cellKinds;
  bool m_failed = false;
  SqlError m_error;
};

class Executor {
 public:
  explicit Executor(xls::Workbook& workbook, ExecutorOptions options = {});
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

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

  // How tables are read (IMEX, TypeGuessRows); changing them makes every table be looked at again.
  void SetOptions(const ExecutorOptions& options);
  const ExecutorOptions& Options() const { return m_options; }

  // Rows written by INSERT since the executor was made (the provider saves at regular counts).
  uint64_t RowsWritten() const { return m_rowsWritten; }

  // The columns CREATE TABLE declared for `table` (one per column: type name, length, kind,
  // NOT NULL and PRIMARY KEY), or nullptr when the table was not made by this executor's
  // CREATE TABLE or its sheet's header has changed since. The one record of declared types:
  // the kinds the executor converts values by and the types a provider reports come from it.
  const std::vector<DeclaredColumn>* DeclaredColumnsOf(const TableRef& table) const;

  // Forgets what the executor knew of the tables (call after changing the workbook elsewhere).
  void InvalidateCache();
  TableStore& Store() { return m_store; }

 private:
  friend class SqliteEngine;
  friend struct WorkbookModule;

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

  // A value to write: a literal, a bound value, or one SQLite computed.
  struct Scalar {
    Literal::Kind kind = Literal::Kind::Null;
    std::string_view text;
    bool boolean = false;
    bool hasNumber = false;  // a number SQLite computed: written as it is
    double number = 0;
  };

  // A row as it was before a writing statement touched it, to put back if the statement fails.
  struct SavedRow {
    size_t sheet = 0;
    uint32_t row = 0;
    xls::Row cells;
  };

  TableRef& Resolve(const Name& name);
  // The table of a name with the kinds and traits CREATE TABLE declared for it; nullopt for none.
  std::optional<TableRef> LookUp(std::string_view name);
  void Run(const PreparedStatement& statement, ExecuteResult& result);
  void RunCreate(const PreparedStatement& statement);
  void RunInsert(const PreparedStatement& statement, ExecuteResult& result);
  void RunDrop(const PreparedStatement& statement);
  void RunAlter(const PreparedStatement& statement);
  void RunSqlite(const PreparedStatement& statement, ExecuteResult& result);
  void OpenSqlite(const PreparedStatement& statement, const std::vector<BoundValue>& values, RowCursor& cursor);
  void DescribeSqlite(const PreparedStatement& statement, sqlite3_stmt* stmt, ResultDescription& description,
                      std::vector<RowCursor::NumberStyle>* styles);
  void DescribeResult(const PreparedStatement& statement, ResultDescription& description);
  size_t ColumnIndex(const TableRef& table, const Name& column);
  // Converts a value (a literal, or the value bound to a marker in its place) for a column.
  void ConvertValue(const TableRef& table, size_t column, const Literal& literal,
                    const std::vector<BoundValue>& bindings, xls::CellInput& out, std::string& scratch);
  void ConvertScalar(const TableRef& table, size_t column, const Scalar& value, xls::CellInput& out,
                     std::string& scratch);
  SqliteEngine& Engine();
  void Changed(bool structure);

  // Writes through the virtual tables (SQLite's INSERT, UPDATE).
  void EngineInsert(Binding& binding, const std::vector<Scalar>& values);
  void EngineUpdate(Binding& binding, uint32_t row, const std::vector<std::pair<size_t, Scalar>>& values);
  void SaveRow(size_t sheet, uint32_t row);
  void RollBack();
  // "no such table: ..." with a hint at the name the user may have meant.
  std::string NoSuchTableMessage(std::string_view name) const;

  TableStore m_store;
  ExecutorOptions m_options;
  PreparedStatement m_adhoc;  // the statement of Execute(sql)
  std::vector<CachedTable> m_cache;
  // By the sheet's FoldedKey: a lookup per table, not a scan of every table created.
  std::unordered_map<std::string, DeclaredTable> m_declared;
  std::vector<xls::CellInput> m_row;
  std::vector<std::string> m_scratch;  // one per value of the row being converted
  std::string m_nameScratch;
  const std::atomic<bool>* m_cancel = nullptr;
  uint64_t m_rowsWritten = 0;
  uint64_t m_changes = 0;    // every change of the workbook
  uint64_t m_structure = 0;  // every change other than rows appended
  std::unique_ptr<SqliteEngine> m_engine;
  // The undo of the writing statement SQLite runs.
  bool m_saving = false;
  std::vector<SavedRow> m_saved;
  std::unordered_set<uint64_t> m_savedKeys;               // sheet << 32 | row of the rows in m_saved
  std::vector<std::pair<size_t, uint32_t>> m_savedNames;  // name index, its last row before
};

}  // namespace transita::sql
