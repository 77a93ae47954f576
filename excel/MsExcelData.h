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
#include <memory>
#include <string>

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

// Whether a ProgID is the workbook (Jet) provider, compared without regard to case.
bool MSEXCEL_IsJetProvider(const std::string& progId);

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

// "CREATE TABLE name(\n" and one "column type " entry per column of the COLUMNS schema rowset
// (joined by ",\n"; "default '...' " after a column with a default), then ")". Type names by
// MSEXCEL_JetTypeName for the Jet target, MSEXCEL_TypeName otherwise. A worksheet listed as
// "Name$" gives "User Defined Name!"; an unreadable COLUMNS rowset an empty text. A name that
// is not a plain word is quoted for the engine, so the script reads back as the same names.
// The pattern is not used.
std::string MSEXCEL_GetTableDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                       const std::string& tableName, const std::string& pattern);

// The definition of a worksheet listed as "Name$" (a sheet without a table name over it), in
// the same form, named "Name$" (quoted), so the script makes the worksheet alone again. Empty
// text when the COLUMNS rowset cannot be read or the sheet has no header row.
std::string MSEXCEL_GetWorksheetDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                           const std::string& sheetName);

// Writes every row of the table as "insert into name values (...)\n" into the file named by
// the table followed by ".data" in the current directory (see MSEXCEL_DataFileName), logging
// "[table] N records backuped!" every 1000 rows and "[table]%8d records backuped!" at the
// end; a stop request ends it after the current row with "Data Backup Terminaled!". Text-like
// columns are quoted (quotes doubled, null as ''); numbers are written bare (null as NULL, so it restores as an empty
// cell), and a value of another column that is not a number is quoted too, so the line stays one statement. Returns
// "true" when done, otherwise the failure's text (a file that cannot be written is also logged).
std::string MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                    const std::string& databaseName, const std::string& tableName);

// The same into the file `dataFile` (an absolute path, so no current directory is relied on).
std::string MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                    const std::string& databaseName, const std::string& tableName,
                                    const std::string& dataFile);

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
