// The Excel target's data access operations: the initialisation properties of a workbook side
// and the catalog (database) name derived from the workbook path, switching a side to another
// workbook, the version query, and what a backup asks of a workbook table: its definition text
// with the Excel type names, its rows as insert statements in a ".data" file, and the (empty)
// definition of a view. They work through the data access layer on any provider: the workbook
// provider "Microsoft.Jet.OLEDB.4.0" or an ODBC Excel driver.
// Thread: the calling thread (the UI thread when connecting, the task runner for tasks and
// backups); each operation uses the session it is given and the host's settings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/DataAccess.h"
#include "dataaccess/OleDbTypes.h"
#include "dataaccess/Provider.h"
#include "dataaccess/Sides.h"

namespace transita {

class Controller;

inline constexpr const char* kJetProviderString = "Excel 8.0;HDR=Yes;";
inline constexpr const char* kOdbcExcelProviderString =
    "Driver={Microsoft Excel Driver (*.xls)};DriverId=790;ReadOnly=0;";
inline constexpr const char* kOdbcExcelTestProviderString = "Driver={Microsoft Excel Driver (*.xls)};DriverId=790;";
inline constexpr const char* kUserDefinedName = "User Defined Name!";
inline constexpr const char* kDataBackupTerminated = "Data Backup Terminaled!";

// Whether a ProgID is one of the workbook providers that open a file by its path (Jet, and the
// Office 12.0 one of .xlsx, .xlsm and .xls), compared without regard to case.
bool MSEXCEL_IsJetProvider(const std::string& progId);
// The ending a workbook named without one gets: ".xlsx" beside a current target workbook of
// Excel 2007+ (.xlsx, .xlsm), ".xls" otherwise.
std::string MSEXCEL_NewWorkbookEnding(const std::string& currentDatabase);

// Appends the target's initialisation properties (encrypt and mask false, password, user, the
// workbook path when set, the catalog when set and not the path's own, mode 16, prompt 4, the
// provider string) to a DBPROPSET_DBINIT set; then, for the Jet provider, derives the target's
// CatalogName from its SourceName (the path without a last ".xls" matched with case). True.
// For the Jet provider a relative SourceName or CatalogName is first made a path in the work
// folder (DataDirectory()) in the target's settings, whatever the current directory is.
bool MSEXCEL_BuildInitProperties(SideHost& sides, PropertySet& properties);
// The same for the connection dialog's Test Connections button, on the dialog's own copy of
// the target values: the catalog is sent whenever it is set, the ODBC provider string has no
// "ReadOnly=0;", and for the Jet provider the paths made absolute and the derived catalog go
// into `dialogTarget`. True.
bool MSEXCEL_BuildTestInitProperties(ConnectionSettings& dialogTarget, PropertySet& properties);
// The catalog name of a workbook path as the Jet provider's side derives it.
std::string MSEXCEL_CatalogOfPath(const std::string& sourceName);

// Switches side 0 or 1 to the workbook (or catalog) `name`: a bare name gets the folder of the
// target tree's current database in front; the side is released, gets the name (with ".xls"
// for the Jet provider, as SourceName; otherwise as CatalogName) and its tree's current
// database, and is connected again. True whatever the connect gave; any other side: true.
bool MSEXCEL_UseDatabase(SideHost& sides, const std::string& name, Side side);

// The text of "select @@Version" (the last row's first column, empty without rows); the
// provider's error text when the command fails (as the workbook provider refuses it).
// Without a session logs the "No Connection!" error text and returns "No Connection!".
std::string MSEXCEL_GetVersion(SideHost& sides, const std::shared_ptr<Session>& session);

// The types a backup's definition gives some of its columns in place of their own (by column
// name): kBackupVariantType for a column whose cells are of several kinds, kBackupDoubleType
// for a number column holding numbers of more than 15 significant digits, so that every cell
// comes back as it was (see MSEXCEL_BackupTableData).
using BackupColumnTypes = std::map<std::string, std::string>;
inline constexpr const char* kBackupVariantType = "VARIANT";
inline constexpr const char* kBackupDoubleType = "DOUBLE";

// "CREATE TABLE name(\n" and one "column type " entry per column of the COLUMNS schema rowset
// (joined by ",\n"; "default '...' " after a column with a default), then ")". Type names by
// MSEXCEL_JetTypeName for the Jet target, MSEXCEL_TypeName otherwise. A worksheet listed as
// "Name$" gives "User Defined Name!"; an unreadable COLUMNS rowset an empty text. A name that
// is not a plain word is quoted for the engine, so the script reads back as the same names.
// The pattern is not used.
std::string MSEXCEL_GetTableDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                       const std::string& tableName, const std::string& pattern);
// The same with the columns named in `types` declared with the type given there.
std::string MSEXCEL_GetTableDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                       const std::string& tableName, const std::string& pattern,
                                       const BackupColumnTypes& types);

// The definition of a worksheet listed as "Name$" (a sheet without a table name over it), in
// the same form, named "Name$" (quoted), so the script makes the worksheet alone again. Empty
// text when the COLUMNS rowset cannot be read or the sheet has no header row.
std::string MSEXCEL_GetWorksheetDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                           const std::string& sheetName, const BackupColumnTypes& types = {});

// ---------------------------------------------------------------------------------------------
// The row loop that a migration's row copy (MSEXCEL_CopyRows) and a table's backup
// (MSEXCEL_BackupTableData) share: WriteInsertRows runs a select, reads its rows as text, makes
// each row one insert statement, writes it to a script file and hands it to the caller. What
// differs between the two comes in an InsertRowsRequest (the texts, the script's role) and an
// InsertRowsClient (the statement's head and values, what becomes of a statement).

// Why a row loop ended before the end of the rows.
enum class RowsFailure : uint8_t {
  None,
  NoSession,    // a side without a session; `text` names it ("No Connection!")
  Condition,    // the stored condition of the table is refused; `text` says why
  Query,        // the source refused the select; `text` is the provider's
  NoRowset,     // the select gave no rowset; `text` is the server's text, or kOperationSucceeded
  Columns,      // the column information could not be read; `text` is the provider's
  Bind,         // the columns could not be bound as text; `code` is the result code
  ScriptFile,   // the script file could not be created; `code` is the errno
  ScriptWrite,  // the script file could not be written whole or closed; `code` is the errno
  Target,       // the target refused a statement that is no row (a continuation sheet); `text`
  Read,         // the source failed before the end of its rows; `code`, and the provider's `text`
};

struct RowsError {
  RowsFailure failure = RowsFailure::None;
  std::string text;
  int32_t code = 0;
  explicit operator bool() const { return failure != RowsFailure::None; }
};

// What a row loop did. The texts are written by the callers.
struct RowsResult {
  uint64_t rows = 0;     // rows read and made statements (the count of the progress lines)
  uint64_t written = 0;  // rows written: into the script, and accepted where they are run
  uint64_t refused = 0;  // rows the target refused
  uint64_t cut = 0;      // values that did not arrive whole (set by the caller, who judges that)
  bool stopped = false;  // a stop request ended the loop after a row
  RowsError error;
  // Every row the source gave was written, and the reading ended at the end or on a stop.
  bool Complete() const { return !error && refused == 0; }
};

// How a long value was read: whole, only the part in its slot (the provider keeps nothing
// more), or up to kLongValueBytes of a value that went on.
enum class LongRead : uint8_t { Whole, SlotOnly, Cut };

// The parts of the row loop that differ between its users. Thread: the loop's.
class InsertRowsClient {
 public:
  virtual ~InsertRowsClient() = default;
  // The data columns of the rowset (a bookmark column left out), before the first row: returns
  // how many values each statement holds. Columns past that are not read; values past the
  // columns are null.
  virtual size_t Begin(const std::vector<ColumnInfo>& columns) { return columns.size(); }
  // The script file could not be created and the rows go on without it (a request whose script
  // is not required): say so.
  virtual void ScriptLeftOut(int /*error*/) {}
  // Puts the head of the next row's statement ("insert into name values (") into `statement`.
  // False ends the loop as RowsFailure::Target with the reason in `error` (logged already).
  virtual bool StartRow(std::string& statement, std::string& /*error*/) = 0;
  virtual void AppendNull(std::string& statement, size_t column) = 0;
  // A value read as text; `valueType` is the type of the value itself where the provider tells
  // it (Rowset::GetValueType), DBTYPE_EMPTY where it does not.
  virtual void AppendValue(std::string& statement, size_t column, std::string_view value, LongRead read,
                           DBType valueType) = 0;
  // The finished statement, after it went to the script: true when it was written (run, where
  // the caller runs it), false when the target refused it.
  virtual bool Row(const std::string& /*statement*/) { return true; }
};

struct InsertRowsRequest {
  std::string query;               // the select
  bool rowsetChange = false;       // the rowset properties: CommandRowsetProperties(rowsetChange)
  std::string scriptFile;          // the statements' file (mode 0600, put in place whole at the end); empty: none
  bool scriptRequired = true;      // a script that cannot be created or written ends the loop
  const char* terminator = ")\n";  // closes each statement
  std::string name;                // the table, for the progress line
  uint64_t progressRows = 1000;    // a progress line after every this many rows
  const char* progressText = "";   // "[%s] %llu records ...!": the name and the rows so far
  const char* stoppedText = "";    // logged when a stop request ends the loop
};

// The row loop. Logs the progress lines and the stop line and nothing else: the failures come
// back in the result's error, with the rowset already released. Thread: the session's (the
// task runner's); the client is called on it.
RowsResult WriteInsertRows(Controller& controller, Session& session, const InsertRowsRequest& request,
                           InsertRowsClient& client);

// What a table's backup wrote: the rows, and the types its definition must give the columns
// whose cells their own types would not bring back as they are (BackupColumnTypes).
struct BackupRowsResult : RowsResult {
  BackupColumnTypes columnTypes;
};

// Writes every row of the table as "insert into name values (...)\n" into the file named by
// the table followed by ".data" in the current directory (see MSEXCEL_DataFileName), logging
// "[table] N records backuped!" every 1000 rows and "[table]%8d records backuped!" at the
// end; a stop request ends it after the current row with "Data Backup Terminaled!". A null is
// NULL (it restores as an empty cell). Where the provider tells each value's own kind (the
// workbook provider does: a column's cells may be of every kind), each value is written as its
// kind: a text quoted (quotes doubled), a number bare in its shortest exact form, a date as
// #yyyy-mm-dd hh:mm:ss# (with .fff when it holds a part of a second), a yes/no value as TRUE
// or FALSE; the columns whose definition must then name another type are in the result's
// columnTypes. From other providers text-like columns are quoted, numbers written bare, and a
// value of another column that is not a number quoted too, so the line stays one statement.
// The result's error says what failed, with its text: a script file that cannot be created or
// written and a read that failed midway are logged here (BackupFailureLogged), the other
// failures are the caller's to report (a missing session is also logged as a system error).
// A backup written before values carried their kinds (null texts as '', dates and mixed
// columns quoted) restores as it always did.
BackupRowsResult MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                         const std::string& databaseName, const std::string& tableName);

// The same into the file `dataFile` (an absolute path, so no current directory is relied on).
BackupRowsResult MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                         const std::string& databaseName, const std::string& tableName,
                                         const std::string& dataFile);

// Whether the backup logged its failure itself (see MSEXCEL_BackupTableData).
bool BackupFailureLogged(RowsFailure failure);

// A workbook holds no views: an empty text.
std::string MSEXCEL_GetViewDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                      const std::string& first, const std::string& second);

// The Excel type name of a column by its COLUMN_FLAGS, OLE DB type and maximum length: the
// Jet provider's table and the ODBC Excel driver's table.
std::string MSEXCEL_JetTypeName(uint32_t flags, DBType type, uint32_t maxLength);
std::string MSEXCEL_TypeName(uint32_t flags, DBType type, uint32_t maxLength);

// The file name an object's name becomes in a folder: the name with "%", "/", "\" and control
// characters written as %XX, and "." and ".." as "%2E" and "%2E%2E", so it cannot leave the
// folder and two names never share a file.
std::string MSEXCEL_ObjectFileName(const std::string& name);

}  // namespace transita
