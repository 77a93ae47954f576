// The backup procedures and the two backup task procedures.
#include "backup/Backup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Converters/MigrationProcedures.h"
#include "Converters/MsExcelConversion.h"
#include "backup/BackupDirectory.h"
#include "backup/Manifest.h"
#include "backup/Restore.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelData.h"
#include "excel/sql/TableStore.h"
#include "platform/Files.h"
#include "session/MigrationController.h"
#include "util/RegExpHelper.h"

namespace transita {
namespace {

namespace fs = std::filesystem;

bool StopRequested(MigrationController& controller) {
  return controller.ControllerState.load() == RunnerState::StopRequested;
}

std::string ErrorReason(int error) { return std::system_category().message(error); }

// A temporary script older than this belongs to no backup under way (one writes its script
// without pause).
constexpr std::chrono::minutes kStaleTemporaryAge{10};

// Makes `directory` exist (with its parents); false with the reason logged when it cannot.
bool MakeFolder(MigrationController& controller, const std::string& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (fs::is_directory(directory)) return true;
  controller.OutputMessage(Severity::Error, "Create backup folder \"%s\" ERROR: %s", directory.c_str(),
                           (ec ? ec.message() : std::string("not a folder")).c_str());
  return false;
}

// Writes `contents` as the whole file `path`, put in place in one step (never through a link
// planted there); false with the reason logged when it cannot be created or written whole.
bool WriteScript(MigrationController& controller, const std::string& path, const std::string& contents) {
  AtomicFileStream file = AtomicFileStream::Create(path);
  if (!file) {
    const int error = errno;
    controller.OutputMessage("%s", kBackupCharacterSetHint);
    controller.OutputMessage(Severity::Error, "Create backup file \"%s\" ERROR: %s", path.c_str(),
                             ErrorReason(error).c_str());
    return false;
  }
  if (std::fwrite(contents.data(), 1, contents.size(), file.Get()) != contents.size() || !file.Commit()) {
    controller.OutputMessage(Severity::Error, "Write backup file \"%s\" ERROR: %s", path.c_str(),
                             ErrorReason(errno).c_str());
    return false;
  }
  return true;
}

// Adds a script just written to the backup's manifest; false with the reason logged.
bool ListScript(MigrationController& controller, std::vector<ManifestEntry>& manifest, const std::string& folder,
                const std::string& relative, uint64_t statements) {
  std::string error;
  if (AddToManifest(manifest, folder, relative, statements, error)) return true;
  controller.OutputMessage(Severity::Error, "Backup file ERROR: %s", error.c_str());
  return false;
}

// The staging folders of `name`'s backups below `directory`: "." name ".backup-" pid "-" six
// letters. Those of processes that are gone (killed midway) are removed.
constexpr const char* kStagingInfix = ".backup-";

void RemoveStaleStagingFolders(MigrationController& controller, const std::string& directory, const std::string& name) {
  const std::string prefix = "." + name + kStagingInfix;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(entry.c_str() + prefix.size(), nullptr, 10);
    std::error_code inner;
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) ||
        it->symlink_status(inner).type() != fs::file_type::directory)
      continue;
    fs::remove_all(it->path(), inner);
    controller.OutputMessage(Severity::Warning, "Removed [%s]: left by a backup that did not end",
                             it->path().string().c_str());
  }
}

// A table to back up: the name the engine finds it by.
struct BackupEntry {
  std::string name;
};

// The tables of a workbook's TABLES listing as the backup takes them. A worksheet "S$" with a
// table name N over it (N is S, or the defined name CREATE TABLE gave S) is one table, backed
// up under S so its restore makes the same sheet and name again; a worksheet without a table
// name over it is backed up as "S$" (the worksheet alone); a name on no such sheet as itself.
// Every name is taken, blanks and "$" included.
std::vector<BackupEntry> TablesToBackUp(const std::vector<TableRecord>& listing) {
  std::vector<std::string> sheets;  // sheet names without the '$'
  std::vector<std::string> names;
  for (const TableRecord& r : listing) {
    if (r.tableType == "VIEW") continue;
    if (!r.tableName.empty() && r.tableName.back() == '$')
      sheets.push_back(r.tableName.substr(0, r.tableName.size() - 1));
    else
      names.push_back(r.tableName);
  }
  std::vector<bool> covered(sheets.size(), false);
  std::vector<std::string> nameBackup(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    nameBackup[i] = names[i];
    for (size_t s = 0; s < sheets.size(); ++s) {
      if (covered[s]) continue;
      if (sql::SameName(names[i], sheets[s]) || sql::SameName(names[i], sql::DefinedNameFor(sheets[s]))) {
        covered[s] = true;
        nameBackup[i] = sheets[s];
        break;
      }
    }
  }
  std::vector<BackupEntry> out;
  // In the listing's order: the sheets first (covered ones under their sheet name), then the
  // other names.
  for (size_t s = 0; s < sheets.size(); ++s) {
    if (covered[s]) {
      for (size_t i = 0; i < names.size(); ++i)
        if (nameBackup[i] == sheets[s]) out.push_back({sheets[s]});
    } else {
      out.push_back({sheets[s] + "$"});
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    bool onSheet = false;
    for (const std::string& sheet : sheets) onSheet = onSheet || nameBackup[i] == sheet;
    if (!onSheet) out.push_back({names[i]});
  }
  return out;
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string DatabaseFolderName(const std::string& database) {
  std::string name = RegExpReplace(database, "[a-zA-Z]:[\\\\|/]", "").value_or(database);
  name = name.substr(name.find_last_of('\\') + 1);
  name = name.substr(name.find_last_of('/') + 1);
  return MSEXCEL_ObjectFileName(name);
}

ObjectBackupOutcome BackupTable(MigrationController& controller, const std::shared_ptr<Session>& session,
                                const std::string& table, const std::string& database, const std::string& folder,
                                std::vector<ManifestEntry>& manifest) {
  const std::string fileName = ConversionFileName(table);
  const std::string tables = folder + "/" + kBackupTablesFolder;
  const std::string data = folder + "/" + kBackupDataFolder;
  if (!MakeFolder(controller, tables)) return ObjectBackupOutcome::FileFailed;
  const bool worksheet = !table.empty() && table.back() == '$';
  auto definitionWith = [&](const BackupColumnTypes& types) {
    return worksheet ? MSEXCEL_GetWorksheetDefinition(controller, session, table, types)
                     : MSEXCEL_GetTableDefinition(controller, session, table, "show create table %s;", types);
  };
  std::string definition = definitionWith({});
  if (worksheet && definition.empty()) {
    // An empty worksheet (no header row) holds no table.
    controller.OutputMessage(Severity::Warning, "Worksheet [%s] holds no header row: nothing to back up",
                             table.c_str());
    return ObjectBackupOutcome::NothingToWrite;
  }
  if (definition.empty() || definition == kNoConnection) {
    controller.OutputMessage(Severity::Error, "Backup table [%s].[%s] ERROR: its columns could not be read",
                             database.c_str(), table.c_str());
    return ObjectBackupOutcome::FileFailed;
  }
  if (!MakeFolder(controller, data)) return ObjectBackupOutcome::FileFailed;
  // The temporary scripts a backup killed midway left (untouched for a while, so none of a
  // backup under way now) go before new ones are written.
  const int64_t stale =
      (std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()) -
       kStaleTemporaryAge)
          .count();
  RemoveStaleTemporaryFiles(data + "/" + fileName + kDataScriptExtension, stale);
  RemoveStaleTemporaryFiles(tables + "/" + fileName + kTableScriptExtension, stale);
  const BackupRowsResult rows =
      MSEXCEL_BackupTableData(controller, session, database, table, data + "/" + fileName + kDataScriptExtension);
  // The task in hand counts the rows written into the scripts, and lists the table.
  if (const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand()) {
    inHand->rowsWritten += rows.written;
    inHand->AddTableOutcome(
        {table, rows.written, rows.refused, rows.cut, rows.stopped, static_cast<bool>(rows.error), rows.error.text});
  }
  // The rows first: a column whose cells are of several kinds (or hold numbers of more digits
  // than its type keeps) is declared so that they all come back as they are.
  if (!rows.columnTypes.empty()) {
    std::string typed = definitionWith(rows.columnTypes);
    if (!typed.empty() && typed != kNoConnection) definition = std::move(typed);
  }
  if (!WriteScript(controller, tables + "/" + fileName + kTableScriptExtension, definition))
    return ObjectBackupOutcome::FileFailed;
  if (rows.error) {
    // The data operation logged a file that could not be written; a refused query it did not.
    if (!BackupFailureLogged(rows.error.failure))
      controller.OutputMessage(Severity::Error, "Backup data of [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                               rows.error.text.c_str());
    return ObjectBackupOutcome::FileFailed;
  }
  if (!ListScript(controller, manifest, folder, std::string(kBackupDataFolder) + "/" + fileName + kDataScriptExtension,
                  rows.rows) ||
      !ListScript(controller, manifest, folder,
                  std::string(kBackupTablesFolder) + "/" + fileName + kTableScriptExtension, 1))
    return ObjectBackupOutcome::FileFailed;
  return ObjectBackupOutcome::BackedUp;
}

ObjectBackupOutcome BackupView(MigrationController& controller, const std::shared_ptr<Session>& session,
                               const std::string& view, const std::string& database, const std::string& folder,
                               std::vector<ManifestEntry>& manifest) {
  controller.OutputMessage("Bakcup View [%s].[%s]", database.c_str(), view.c_str());
  const std::string definition = Lower(MSEXCEL_GetViewDefinition(controller, session, "show create view %s;", view));
  if (definition.find("create view") != std::string::npos) controller.OutputMessage("%s", kOperationSucceeded);
  const size_t at = definition.find(" view ");
  if (at == std::string::npos) {
    controller.OutputMessage(Severity::Warning,
                             "View [%s].[%s] has no definition (a workbook holds no views): no view script written",
                             database.c_str(), view.c_str());
    return ObjectBackupOutcome::NothingToWrite;
  }
  const std::string views = folder + "/" + kBackupViewsFolder;
  if (!MakeFolder(controller, views)) return ObjectBackupOutcome::FileFailed;
  const std::string file = ConversionFileName(view) + kViewScriptExtension;
  if (!WriteScript(controller, views + "/" + file, "create" + definition.substr(at) + "\n") ||
      !ListScript(controller, manifest, folder, std::string(kBackupViewsFolder) + "/" + file, 1))
    return ObjectBackupOutcome::FileFailed;
  return ObjectBackupOutcome::BackedUp;
}

DatabaseBackupOutcome BackupDatabaseTables(MigrationController& controller, const std::shared_ptr<Session>& session,
                                           const std::string& database, const std::string& folder,
                                           std::vector<ManifestEntry>& manifest) {
  controller.OutputMessage("Backup Tables of database [%s]", database.c_str());
  SchemaRowset rowset;
  const HResult hr =
      session ? OpenSchemaRowset(*session, SchemaId::Tables, TableTypeRestriction("TABLE"), rowset) : E_FAIL;
  if (hr != S_OK) {
    const std::string text = OleDbErrorText(hr, "Open tables Error: ");
    controller.OutputMessage(Severity::Error, "%s", text.c_str());
    controller.GetPrompter().MessageBox(text, PromptButtons::Ok, PromptIcon::Error);
    return DatabaseBackupOutcome::ListFailed;
  }
  std::vector<TableRecord> listing;
  TableRecord record;
  while (FetchNext(rowset, record)) listing.push_back(record);
  CloseRowset(rowset);

  DatabaseBackupOutcome result = DatabaseBackupOutcome::Done;
  if (!MakeFolder(controller, folder)) return DatabaseBackupOutcome::ObjectsFailed;
  for (const BackupEntry& entry : TablesToBackUp(listing)) {
    if (BackupTable(controller, session, entry.name, database, folder, manifest) == ObjectBackupOutcome::FileFailed)
      result = DatabaseBackupOutcome::ObjectsFailed;
    if (StopRequested(controller)) {
      controller.OutputMessage("Tables Backup Terminaled!");
      // The tables after this one are not backed up.
      result = DatabaseBackupOutcome::ObjectsFailed;
      break;
    }
  }
  return result;
}

DatabaseBackupOutcome BackupDatabaseViews(MigrationController& controller, const std::shared_ptr<Session>& session,
                                          const std::string& database, const std::string& folder,
                                          std::vector<ManifestEntry>& manifest) {
  controller.OutputMessage("Backup Views of database [%s]", database.c_str());
  SchemaRowset rowset;
  const HResult hr =
      session ? OpenSchemaRowset(*session, SchemaId::Tables, TableTypeRestriction("VIEW"), rowset) : E_FAIL;
  if (hr != S_OK) {
    const std::string text = OleDbErrorText(hr, "Open views Error: ");
    controller.OutputMessage(Severity::Error, "%s", text.c_str());
    controller.GetPrompter().MessageBox(text, PromptButtons::Ok, PromptIcon::Error);
    return DatabaseBackupOutcome::ListFailed;
  }
  DatabaseBackupOutcome result = DatabaseBackupOutcome::Done;
  TableRecord record;
  bool any = false;
  while (FetchNext(rowset, record)) {
    if (record.tableType == "VIEW" && record.tableSchema != "sys" && record.tableSchema != "INFORMATION_SCHEMA") {
      any = true;
      if (BackupView(controller, session, record.tableName, database, folder, manifest) ==
          ObjectBackupOutcome::FileFailed)
        result = DatabaseBackupOutcome::ObjectsFailed;
    }
    if (StopRequested(controller)) {
      controller.OutputMessage("Views Backup Terminaled!");
      result = DatabaseBackupOutcome::ObjectsFailed;
      break;
    }
  }
  CloseRowset(rowset);
  if (!any)
    controller.OutputMessage(Severity::Warning, "Database [%s] holds no views: no view scripts written",
                             database.c_str());
  return result;
}

void BackupDatabase(TaskContext& context, const BackupDirectoryState& directory) {
  MigrationController& controller = *context.controller;
  controller.ShowTaskStarted();
  if (!SelectTargetDatabase(controller, context.targetDatabase)) {
    controller.EndOfTask(context, false);
    return;
  }
  // The backup is made in a staging folder beside its place and put there whole with its
  // manifest, so a kill or a failure at any moment leaves the earlier backup as it was.
  const std::string below = directory.Directory();
  const std::string name = DatabaseFolderName(context.targetDatabase);
  const std::string folder = below + "/" + name;
  if (!MakeFolder(controller, below)) {
    controller.EndOfTask(context, false);
    return;
  }
  RemoveStaleStagingFolders(controller, below, name);
  std::string staged = below + "/." + name + kStagingInfix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(staged.data())) {
    controller.OutputMessage(Severity::Error, "Create backup folder \"%s\" ERROR: %s", staged.c_str(),
                             ErrorReason(errno).c_str());
    controller.EndOfTask(context, false);
    return;
  }
  const std::shared_ptr<Session> session = controller.SideSession(kTargetSide);
  const bool all = context.objectMarker == ObjectMarker::kAll;
  std::vector<ManifestEntry> manifest;
  bool success = true;
  if (all || context.objectMarker == ObjectMarker::kTables)
    success = BackupDatabaseTables(controller, session, context.targetDatabase, staged, manifest) ==
              DatabaseBackupOutcome::Done;
  context.SetProgress(50);
  if (all || context.objectMarker == ObjectMarker::kViews)
    success = BackupDatabaseViews(controller, session, context.targetDatabase, staged, manifest) ==
                  DatabaseBackupOutcome::Done &&
              success;
  if (success) {
    std::string error;
    if (!WriteManifest(staged, manifest, error)) {
      controller.OutputMessage(Severity::Error, "%s", error.c_str());
      success = false;
    } else if (!ReplaceFolder(staged, folder)) {
      controller.OutputMessage(Severity::Error, "Put backup folder \"%s\" in place ERROR: %s", folder.c_str(),
                               ErrorReason(errno).c_str());
      success = false;
    }
  } else if (fs::exists(folder)) {
    controller.OutputMessage(Severity::Warning, "The earlier backup in [%s] is kept as it was", folder.c_str());
  }
  // The staging folder: the failed backup, or the earlier one it replaced.
  std::error_code ec;
  fs::remove_all(staged, ec);
  context.SetProgress(100);
  controller.EndOfTask(context, success);
}

void BackupObject(TaskContext& context, const BackupDirectoryState& directory) {
  MigrationController& controller = *context.controller;
  controller.ShowTaskStarted();
  if (!SelectTargetDatabase(controller, context.targetDatabase)) {
    controller.OutputMessage("Select Target Database[%s] Error!", context.targetDatabase.c_str());
    controller.EndOfTask(context, false);
    return;
  }
  const std::string folder = directory.Directory();
  const std::shared_ptr<Session> session = controller.SideSession(kTargetSide);
  ObjectBackupOutcome result = ObjectBackupOutcome::FileFailed;
  if (!MakeFolder(controller, folder)) {
    // Logged; the result stays a failure.
  } else {
    // The folder's manifest gains this object's scripts. A folder of scripts written before
    // manifests were has none, and gets none: a manifest would call its other scripts alien.
    std::string error;
    std::optional<std::vector<ManifestEntry>> manifest = ReadManifest(folder, error);
    const bool hadManifest = manifest.has_value();
    if (!manifest) manifest.emplace();
    if (context.objectMarker == ObjectMarker::kTables)
      result = BackupTable(controller, session, context.targetObject, context.targetDatabase, folder, *manifest);
    else if (context.objectMarker == ObjectMarker::kViews)
      result = BackupView(controller, session, context.targetObject, context.targetDatabase, folder, *manifest);
    // Without a manifest before, one is made when the folder holds this object's scripts only.
    std::string refused;
    bool onlyThis = error.empty() && !hadManifest;
    for (const std::string& script : BackupScriptsIn(folder, refused)) {
      bool listed = false;
      for (const ManifestEntry& entry : *manifest) listed = listed || entry.path == script;
      onlyThis = onlyThis && listed;
    }
    if (result == ObjectBackupOutcome::BackedUp && (hadManifest || (onlyThis && refused.empty())) &&
        !WriteManifest(folder, *manifest, error)) {
      controller.OutputMessage(Severity::Error, "%s", error.c_str());
      result = ObjectBackupOutcome::FileFailed;
    }
  }
  context.SetProgress(80);
  controller.ReloadSideTree(kTargetSide);
  context.SetProgress(100);
  controller.EndOfTask(context, result == ObjectBackupOutcome::BackedUp);
}

// The lambdas hold `directory` by reference, so it must outlive the registered procedures. In
// return, a directory chosen after registration is seen when the task runs.
void RegisterBackupProcedures(MigrationController& controller, const BackupDirectoryState& directory) {
  TaskProcedureRegistry& registry = controller.Procedures();
  registry.Register(TaskKind::BackupDatabase,
                    [&directory](TaskContext& context) { BackupDatabase(context, directory); });
  registry.Register(TaskKind::BackupObject, [&directory](TaskContext& context) { BackupObject(context, directory); });
  registry.Register(TaskKind::RestoreBackup, RestoreBackup);
}

}  // namespace transita
