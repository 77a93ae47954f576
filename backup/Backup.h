// The backup of workbook contents to script files, and its two task procedures. A table leaves
// its definition in "TABLES/<table>.tbl" (MSEXCEL_GetTableDefinition) and its rows as insert
// statements in "DATA/<table>.data" (MSEXCEL_BackupTableData); a view would leave
// "VIEWS/<view>.vw", but a workbook holds none. A whole database goes into a folder named after
// it below the backup directory; one table or view straight below the backup directory.
// Every path is built absolute from the backup directory: nothing here changes the process's
// current directory. Object names become file names as the migration's scripts do
// (ConversionFileName), so no name leaves its folder and no two objects share a file.
// A file that cannot be created or written is logged with the reason, and the task ends
// "FAILURE": a backup is never reported done with a file missing or short.
// Thread: the task runner, inside a task (the loops read ControllerState for stop requests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/Provider.h"
#include "tasks/TaskContext.h"

namespace transita {

class MigrationController;
class BackupDirectoryState;
struct ManifestEntry;

inline constexpr const char* kBackupTablesFolder = "TABLES";
inline constexpr const char* kBackupDataFolder = "DATA";
inline constexpr const char* kBackupViewsFolder = "VIEWS";
inline constexpr const char* kTableScriptExtension = ".tbl";
inline constexpr const char* kDataScriptExtension = ".data";
inline constexpr const char* kViewScriptExtension = ".vw";
inline constexpr const char* kBackupCharacterSetHint =
    "Perhaps CHARACTER SET not correct!\nPlease change and try again.";

// How backing up the tables or the views of a database went (BackupDatabaseTables,
// BackupDatabaseViews). Only Done lets the task succeed.
//   Done           the list was read and every object in it backed up (or had nothing to write).
//   ListFailed     the TABLES schema rowset could not be opened; logged and shown in a box.
//   ObjectsFailed  the folder could not be made or an object's files are missing or short
//                  (logged), or a stop request left the objects after the one in hand out.
enum class DatabaseBackupOutcome : uint8_t { Done, ListFailed, ObjectsFailed };

// How backing up one table or view went (BackupTable, BackupView).
//   BackedUp        its script files are written whole.
//   NothingToWrite  it has nothing to back up (a worksheet without a header row, a view without
//                   a definition, as every view of a workbook); said with a "T::" line. A
//                   database backup goes on as done; the backup of this one object fails.
//   FileFailed      a folder or file could not be made or written, or its columns or rows
//                   could not be read; logged with the reason.
enum class ObjectBackupOutcome : uint8_t { BackedUp, NothingToWrite, FileFailed };

// The folder a database's backup goes into: the last component of its name (a drive prefix
// removed), escaped so it stays one folder ("/data/sales.xls" -> "sales.xls").
std::string DatabaseFolderName(const std::string& database);

// Backs up every table of the session's workbook into `folder`/TABLES and `folder`/DATA (the
// folder is created): names with a blank are left out, and so is a worksheet entry "Name$"
// whose table is listed under its table name as well (the same rows); a worksheet without a
// table name over it is backed up as the worksheet. Logs "Backup Tables of database [%s]" and
// after a stop request "Tables Backup Terminaled!".
DatabaseBackupOutcome BackupDatabaseTables(MigrationController& controller, const std::shared_ptr<Session>& session,
                                           const std::string& database, const std::string& folder,
                                           std::vector<ManifestEntry>& manifest);
// The views of the database into `folder`/VIEWS ("Backup Views of database [%s]", "Views
// Backup Terminaled!"); those of "sys" and "INFORMATION_SCHEMA" are left out.
DatabaseBackupOutcome BackupDatabaseViews(MigrationController& controller, const std::shared_ptr<Session>& session,
                                          const std::string& database, const std::string& folder,
                                          std::vector<ManifestEntry>& manifest);
// One table: `folder`/TABLES/<table>.tbl and `folder`/DATA/<table>.data, each put in place
// whole, and both added to `manifest` (paths relative to `folder`).
ObjectBackupOutcome BackupTable(MigrationController& controller, const std::shared_ptr<Session>& session,
                                const std::string& table, const std::string& database, const std::string& folder,
                                std::vector<ManifestEntry>& manifest);
// One view: `folder`/VIEWS/<view>.vw with "create" and the definition from its " view " on.
// A definition without " view " (a workbook has no views) writes no file and says so.
ObjectBackupOutcome BackupView(MigrationController& controller, const std::shared_ptr<Session>& session,
                               const std::string& view, const std::string& database, const std::string& folder,
                               std::vector<ManifestEntry>& manifest);

// The task procedures. BackupDatabase (0x201): select the target workbook, its tables
// (marker "A" or "T"), progress 50, its views ("A" or "V"), progress 100; BackupObject (0x202):
// select the workbook, the table ("T") or view ("V"), progress 80, reload the target tree,
// progress 100. Both end "FAILURE" unless everything asked for was written. A database's backup
// is made in a staging folder and put in place whole with its manifest (a failed one leaves the
// earlier backup as it was); one object's scripts replace its earlier ones one file at a time,
// and the backup directory's manifest is updated after them.
void BackupDatabase(TaskContext& context, const BackupDirectoryState& directory);
void BackupObject(TaskContext& context, const BackupDirectoryState& directory);

// Registers BackupDatabase, BackupObject and RestoreBackup for their kinds. `directory` must
// outlive the controller's runner.
void RegisterBackupProcedures(MigrationController& controller, const BackupDirectoryState& directory);

}  // namespace transita
