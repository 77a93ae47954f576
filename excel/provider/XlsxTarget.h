// One Excel 2007+ workbook (.xlsx, .xlsm) as the workbook provider "Microsoft.ACE.OLEDB.12.0"
// holds it open: the package read by the xlsx library (every part it does not change kept byte
// for byte), the writer lock of the file, the sheets CREATE TABLE added (each an
// xlsx::SheetWriter that streams its rows into the package as the INSERTs arrive, so a sheet
// of a million rows takes no more memory than one of ten), and the save points.
//
// Statements (the engine's own grammar, sql/Parser.h): CREATE [OR REPLACE] TABLE [IF NOT
// EXISTS] writes the header row formatted as the program formats header rows (bold, centred,
// thin borders, the light blue fill, the first row frozen, widths from the names) and gives the
// table a defined name over its rows; INSERT ... VALUES converts each value by its column's
// declared type with the rules of the .xls engine (Executor.cpp) and appends the row; DROP
// TABLE removes the sheet (with its parts) and its name; SELECT COUNT(*) and SELECT of columns
// or * without WHERE stream a sheet the workbook had when it was opened (a sheet of any size);
// every other SELECT (WHERE, ORDER BY, GROUP BY, joins, ranges, ...) runs in the .xls engine's
// SQLite over the sheets it names, read into that engine's model for the statement (a sheet
// there holds at most 256 columns; a wider one is refused saying so). Any
// other statement is refused with a message that says so.
// Not responsible for: OLE DB objects (AceProvider.cpp), the value rules' wording (the same
// texts as the .xls engine's).
// Thread: any; every call but Open holds Mutex().
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "excel/sql/Ast.h"
#include "excel/sql/Executor.h"
#include "excel/sql/PreparedStatement.h"
#include "excel/sql/SqlError.h"
#include "excel/sql/TableStore.h"
#include "xls/FileIo.h"
#include "xls/Workbook.h"
#include "xlsx/Workbook.h"

namespace transita::jet {

// Whether a workbook path names an Office Open XML workbook (".xlsx" or ".xlsm", without case).
bool IsOpenXmlWorkbookPath(const std::string& path);
// Whether it names an Excel binary workbook (".xlsb"), which no provider of the program opens.
bool IsBinaryWorkbookPath(const std::string& path);
// Why a .xlsb workbook is refused (the path named).
std::string BinaryWorkbookRefusal(const std::string& path);

// The sheet a defined name's formula covers when it is one area of one sheet
// ("'My Sheet'!$A$1:$C$9"); nullopt for any other formula.
std::optional<std::string> SheetOfArea(std::string_view formula);

// A new workbook file with one empty sheet "Sheet3" (what a new .xls workbook of the program
// holds). Throws xlsx::Error.
void CreateEmptyOpenXmlWorkbook(const std::string& path);

// The worksheets `tabs` of a workbook (Sheets() indexes) in the .xls engine's model, in that
// order, each cell of its own kind (a date a number with a date format, a formula its last
// value), with the workbook-wide names over one area of them; rows past the .xls format's
// 65,536 too (the model holds them, only its file could not). Throws sql::SqlException Limit
// for a sheet with cells past the model's 256 columns: "sheet "X" has cells past column 256
// (IV), more than " + `reader`.
xls::Workbook XlsModelOf(const xlsx::Workbook& book, const std::vector<size_t>& tabs, std::string_view reader);

// A statement's outcome: the rows a SELECT gave (texts, nulls as nullopt) with their column
// names and kinds, or the error.
struct XlsxResult {
  bool ok = true;
  sql::SqlError error;
  std::vector<std::string> columns;
  std::vector<sql::ColumnKind> kinds;
  std::vector<std::vector<std::optional<std::string>>> rows;
  // Each cell's own kind (a sheet read from the file), by row and column; empty when the
  // columns' kinds hold for every value.
  std::vector<std::vector<sql::CellKind>> cellKinds;
  bool returnsRows = false;
  bool count = false;  // SELECT COUNT(*) of the streamed form: one integer
};

// A column of a table as the schema rowsets report it.
struct XlsxColumn {
  std::string name;
  std::string typeName;  // as declared; "" for a sheet read from the file (texts)
  sql::ColumnKind kind = sql::ColumnKind::Text;
  uint32_t length = 0;
};

class XlsxTarget {
 public:
  // Opens the file (a missing file is a new workbook, created at the first save); throws
  // xlsx::Error with the library's message, xls::Error(Locked) when another writer holds it.
  // A workbook the library cannot keep whole (a digital signature, an encrypted entry), one
  // with macros under a .xlsx name, or a file the user may not replace is opened for reading
  // only: ReadOnlyReason() says why, and no statement that changes it runs.
  static std::shared_ptr<XlsxTarget> Open(const std::string& path);
  // Saves what is not saved yet; a failure goes to the final save failure handler
  // (OpenWorkbook.h).
  ~XlsxTarget();
  XlsxTarget(const XlsxTarget&) = delete;
  XlsxTarget& operator=(const XlsxTarget&) = delete;

  std::mutex& Mutex() { return m_mutex; }
  const std::string& Path() const { return m_path; }
  const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

  // The following need Mutex() held.
  // Runs one statement text; never throws but for std::bad_alloc.
  XlsxResult Execute(const std::string& text);
  // Runs a prepared statement (its bound values taking their markers' places).
  XlsxResult Execute(const sql::PreparedStatement& statement);
  // Saves now when anything changed since the last save; throws xlsx::Error naming the rows
  // not on disk, or the failure of a save point since the last Commit.
  void Commit();
  // Renames a table (by its sheet or its defined name): its sheet and, when it has one, the
  // defined name over it; the names and formulas that refer to the sheet follow. Throws
  // sql::SqlException (no such table, a name Excel would not take, a read-only workbook).
  void Rename(const std::string& table, const std::string& newName);
  // Save points on (the default) or off: off, nothing is saved before Commit, so a caller's
  // transaction (the ODBC driver's manual commit) reaches the file whole or not at all.
  void SetSavePoints(bool on) { m_savePoints = on; }
  // Forgets what is not saved: the destructor then saves nothing (the file keeps its last
  // save). The object is to be dropped after it; open the file again to go on.
  void Discard() { m_dirty = false; }
  // Whether anything changed since the last save.
  bool Dirty() const { return m_dirty; }
  uint64_t UnsavedRows() const { return m_rows - m_rowsAtSave; }
  uint64_t SaveCount() const { return m_saves; }

  // The tables: every worksheet as "Name$", and the names CREATE TABLE gave.
  std::vector<std::string> TableNames() const;
  // The columns of a table (its header row); nullopt for no such table.
  std::optional<std::vector<XlsxColumn>> Columns(const std::string& table) const;
  const xlsx::Workbook& Book() const { return m_book; }

 private:
  struct Column {
    std::string name;
    std::string typeName;
    sql::ColumnKind kind = sql::ColumnKind::Text;
    uint32_t length = 0;
    sql::ColumnTraits traits;
  };
  // A sheet CREATE TABLE added in this session.
  struct Added {
    std::string table;  // as CREATE TABLE named it
    std::string definedName;
    xlsx::SheetWriter writer;
    std::vector<Column> columns;
  };

  explicit XlsxTarget(std::string path) : m_path(std::move(path)) {}

  void Run(const sql::Statement& tree, const std::vector<sql::BoundValue>* bindings, XlsxResult& result);
  void Create(const sql::Statement& tree);
  void Insert(const sql::Statement& tree, const std::vector<sql::BoundValue>* bindings);
  void Drop(const sql::Statement& tree);
  void Select(const sql::Statement& tree, XlsxResult& result);
  // A SELECT the engine's own grammar does not read (or with WHERE): run by the .xls engine
  // over the sheets it names, read for the statement. Throws SqlException.
  XlsxResult RunInEngine(const sql::PreparedStatement& statement);
  void SelectInEngine(const sql::PreparedStatement& statement, XlsxResult& result);
  void CheckWritable() const;
  // The added table or the worksheet a name (as a statement writes it) refers to.
  Added* FindAdded(std::string_view name);
  std::optional<size_t> FindTab(std::string_view name) const;
  // The sheet of a table known by its defined name.
  std::optional<std::string> SheetOfTableName(std::string_view name) const;
  uint32_t HeaderFormat();
  uint32_t DateFormat(sql::DateStyle style, bool milliseconds);
  void SetNames();
  void Save();
  // A save point after a change: spaced in time as OpenWorkbook's are.
  void AfterChange(bool structural);

  std::mutex m_mutex;
  const std::string m_path;
  xls::WriterLock m_lock;
  xlsx::Workbook m_book;
  std::vector<std::unique_ptr<Added>> m_added;
  std::string m_readOnlyReason;
  std::optional<uint32_t> m_headerXf;
  std::optional<uint32_t> m_dateXfs[6];
  std::vector<xlsx::CellInput> m_row;
  std::vector<std::string> m_scratch;
  bool m_dirty = false;
  bool m_savePoints = true;
  std::string m_fileVersion;  // the file as opened or saved last ("" none): a save over another is refused
  uint64_t m_rows = 0;        // data rows INSERTs wrote
  uint64_t m_rowsAtSave = 0;  // ... at the last save
  uint64_t m_saves = 0;
  std::string m_savePointError;
  std::chrono::steady_clock::time_point m_lastSaveEnd{};
  std::chrono::steady_clock::duration m_lastSaveTook{};
};

}  // namespace transita::jet
