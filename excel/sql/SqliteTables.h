// The SQLite side of the workbook SQL engine: one in-memory SQLite connection per executor,
// on which every table of the workbook a statement names is a virtual table ("workbook"
// module) over the cells of its sheet. Reading gives each cell as its column's kind has it
// (numbers, texts compared without case, dates as yyyy-mm-dd hh:mm:ss compared as dates,
// yes/no as 1 or 0; a cell that does not fit its column's kind is a null, unless IMEX=1 makes
// a mixed column text); an equality on a column is answered from a hash index of that column,
// built once per state of the table. Writing goes back through the executor: INSERT appends a
// row (TableStore::Append, with the executor's conversions and range checks), UPDATE changes
// the cells SQLite says changed, DELETE collects the rows and the executor removes them when
// the statement has run (TableStore::DeleteRows). Also: the statements prepared, kept for
// the next run of the same text; the authorizer that lets a statement read and write the
// workbook's tables and nothing else; SQLite's errors turned back into the engine's.
// Not responsible for: the dialect (Dialect), conversions and limits (Executor, TableStore).
// Thread: as the executor's. Internal to excel/sql.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "excel/sql/Dialect.h"
#include "excel/sql/PreparedStatement.h"
#include "excel/sql/SqlError.h"
#include "excel/sql/TableStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace transita::sql {

// Subtypes of the values the workbook's virtual tables give: what SQLite's own types do not
// tell of a cell (a date is a text, a yes/no value an integer, an error value its text), and
// the kind of the others (a number cell may read as an integer of a yes/no column).
constexpr unsigned kSubtypeDate = 'D';
constexpr unsigned kSubtypeNumber = 'N';
constexpr unsigned kSubtypeText = 'T';
constexpr unsigned kSubtypeBoolean = 'B';
constexpr unsigned kSubtypeError = 'E';

class Executor;
class RowCursor;

// A name a statement wrote, as SQLite knows it, and the workbook table it is (if any).
struct Binding {
  std::string sqlName;              // as written, unquoted: the virtual table's name in SQLite
  size_t id = 0;                    // its place in the engine's list (the module's argument)
  bool exists = false;              // the name is a table of the workbook (when last looked)
  bool created = false;             // SQLite has a virtual table of this name
  uint64_t checked = ~uint64_t{0};  // the executor's change count when last looked
  TableRef table;                   // as last looked
  std::string signature;            // what the virtual table declares (columns, kinds, place)
  // A hash index per column (built on first use): the value's key -> the sheet rows holding it.
  struct Index {
    bool built = false;
    const void* sheet = nullptr;
    uint64_t structure = 0;
    uint32_t endRow = 0;
    std::unordered_map<std::string, std::vector<uint32_t>> rows;
  };
  std::vector<Index> indexes;
  std::vector<uint32_t> pendingDeletes;  // rows DELETE named, removed when the statement ends
};

class SqliteEngine {
 public:
  explicit SqliteEngine(Executor& executor);
  ~SqliteEngine();
  SqliteEngine(const SqliteEngine&) = delete;
  SqliteEngine& operator=(const SqliteEngine&) = delete;

  // A statement ready to run the translation (from the kept ones, or prepared), with the
  // virtual tables of the names it writes made current. Throws SqlException.
  sqlite3_stmt* Acquire(const PreparedStatement& statement);
  // Gives a statement back: reset, its values cleared, kept for the next run of its text.
  void Release(sqlite3_stmt* stmt);
  // Binds the values of the markers. Throws SqlException Parameter for a missing one.
  void Bind(sqlite3_stmt* stmt, const std::vector<BoundValue>& values);

  // Steps `stmt`: SQLITE_ROW, SQLITE_DONE, or throws the statement's error as SqlException.
  int Step(sqlite3_stmt* stmt, const PreparedStatement& statement);

  // The bindings of the names a statement wrote that are tables, in the order written.
  std::vector<Binding*> TablesOf(const PreparedStatement& statement);
  Binding* FindBinding(std::string_view sqlName);

  // Every binding is looked at again before the next statement (the workbook changed).
  void Invalidate();
  // A writing statement begins / ends; pending deletes are collected per binding meanwhile.
  void BeginWrite();
  std::vector<Binding*> TakePendingDeletes();

  // The error a virtual table method hit, taken once by the step that failed.
  void SetPending(const SqlError& error);

  void Register(RowCursor* cursor);
  void Unregister(RowCursor* cursor);
  // Ends every open cursor's read with `error` (a table under them is about to change shape).
  void InterruptCursors(const std::string& why);

  int Changes() const;
  bool Internal() const { return m_internal; }
  Executor& Owner() { return m_executor; }

  sqlite3* Db() const { return m_db; }

 private:
  Binding& BindingFor(std::string_view name);
  void Sync(Binding& b);
  void Exec(const std::string& sql);
  [[noreturn]] void Throw(int rc, const PreparedStatement& statement);

  Executor& m_executor;
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Binding>> m_bindings;  // by name without ASCII case
  std::vector<Binding*> m_byId;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> m_idle;  // kept statements by their text
  size_t m_idleCount = 0;
  std::vector<RowCursor*> m_cursors;
  bool m_internal = false;  // the engine's own statements (creating its virtual tables) run
  bool m_hasPending = false;
  SqlError m_pending;

  friend struct WorkbookModule;
};

// Checks that SQLite reads the translation as one statement (its tables and functions
// unknown): false with a Syntax error pointing into `text` otherwise. Any thread.
bool CheckSqliteSyntax(const Translation& translation, std::string_view text, SqlError& error);

// The Syntax error of a SQLite message with an offset into the translation, pointed at the
// original text.
SqlError SyntaxErrorOf(std::string_view message, int offset, const Translation& translation, std::string_view text);

}  // namespace transita::sql
