// transita_migrate: the migration engine without a window.
//
//   transita_migrate setup WORKBOOK        writes migrator.cfg into the program directory
//                                          (TRANSITA_HOME) with the source from the environment
//                                          and WORKBOOK as the target (created when missing),
//                                          then connects both sides once to prove them
//   transita_migrate table WORKBOOK TABLE  converts TABLE of the source database into WORKBOOK
//                                          with the ConvertTable task on the real runner
//   transita_migrate backup WORKBOOK DIR   backs the whole WORKBOOK up below DIR (BACKUP task)
//   transita_migrate restore FOLDER WORKBOOK  restores a backup's database FOLDER into WORKBOOK
//                                          (RESTORE task)
//
// The source comes from TRANSITA_SOURCE_PROVIDER (a provider's display name), _NAME (server or
// data source), _USER, _PASSWORD and _DATABASE. The password is taken from the environment so
// it never shows in a process list, and is stored protected. Log lines go to stderr.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Converters/Conditions.h"
#include "Converters/MigrationController.h"
#include "Converters/TaskProcedures.h"
#include "backup/Backup.h"
#include "backup/BackupDirectory.h"
#include "config/ConfigFile.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/ProgramDirectory.h"
#include "util/DirectoryHelpers.h"
#include "util/ScriptedPrompter.h"

namespace transita {
namespace {

// Runs connecting, converting, backing up and restoring from the command line, on a controller
// whose window hooks print to stderr or do nothing. main picks a mode; each mode builds its own
// BatchController and connects the sides it needs. Setup then saves the settings, while the other
// modes register their procedures before connecting, append one task, start the runner and poll
// the task's state until it ends. Results go to stdout and log lines to stderr. The exit code is 0
// for success, 1 for a failed step and 2 for wrong arguments.
class BatchController : public MigrationController {
 public:
  BatchController() {
    // Cuts the runner's waits to between 1 and 20 milliseconds, set here so that they are in place
    // before a mode starts a task.
    Timings() = RunnerTimings{std::chrono::milliseconds(20), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                              std::chrono::milliseconds(5), std::chrono::milliseconds(5)};
  }
  // Stops the runner while this object is still whole: after this body m_prompter is destroyed and
  // virtual calls no longer reach the overrides above. After a finished task this is a second
  // call, as the task paths shut the runner down themselves.
  ~BatchController() override { ShutdownRunner(); }
  void ShowTip(const std::string& text) override { std::fprintf(stderr, "tip: %s\n", text.c_str()); }
  void SetStatusText(const std::string&) override {}
  Prompter& GetPrompter() override { return m_prompter; }
  // Silences AppendLine only; tips, the tool's own error messages and the result line are still
  // printed.
  bool quiet = false;

 protected:
  void AppendLine(LogLine line) override {
    if (!quiet) std::fprintf(stderr, "%s\n", line.text.c_str());
  }
  void ShowStartStopPicture(StartStopPicture) override {}
  void SetStartStopTooltip(const std::string&) override {}

 private:
  ScriptedPrompter m_prompter;
};

// An unset variable reads as an empty string, because building a std::string from the null that
// getenv returns would be undefined.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reads the environment anew on each call. Variables that are not set leave their fields empty
// rather than failing here, so a missing one shows up only when the source is connected.
ConnectionSettings SourceFromEnvironment() {
  ConnectionSettings source;
  source.Provider = Env("TRANSITA_SOURCE_PROVIDER");
  source.ProviderProgID = ResolveProviderProgID(source.Provider);
  source.SourceName = Env("TRANSITA_SOURCE_NAME");
  source.UserID = Env("TRANSITA_SOURCE_USER");
  source.PassWord = Env("TRANSITA_SOURCE_PASSWORD");
  source.CatalogName = Env("TRANSITA_SOURCE_DATABASE");
  source.DbmsType = kSourceDbmsType;
  return source;
}

// Sets no user, password or catalog; the workbook path alone names the target.
ConnectionSettings TargetWorkbook(const std::string& workbook) {
  ConnectionSettings target;
  target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
  target.ProviderProgID = ResolveProviderProgID(target.Provider);
  target.SourceName = workbook;
  target.DbmsType = kTargetDbmsType;
  return target;
}

// Leaves both sides connected in the controller, or returns false at the first step that fails.
// The workbook must exist before the target is opened, so it is created first, and it stays on
// disk if a later step fails.
bool Connect(BatchController& controller, const std::string& workbook) {
  if (!std::filesystem::exists(workbook) && !MSEXCEL_CreateDatabase(controller, workbook, 1)) return false;
  const ConnectionSettings source = SourceFromEnvironment();
  const ConnectionSettings target = TargetWorkbook(workbook);
  controller.UpdateSettings([&](AcceptedSettings& settings) {
    settings.Source = source;
    settings.Target = target;
  });
  controller.ConnectSource();
  // The outcome of ConnectSource is read from whether the source side now has a session; without
  // one the target is not tried.
  if (!controller.SideSession(kSourceSide)) return false;
  return controller.ConnectTarget();
}

// Connects before saving, so that settings which failed to connect are never written to the config
// file.
int Setup(const std::string& workbook) {
  BatchController controller;
  if (!Connect(controller, workbook)) {
    std::fprintf(stderr, "transita_migrate: the sides could not be connected\n");
    return 1;
  }
  ConfigFileState state;
  // Built from the same environment and path that Connect has just used, so the file holds the
  // settings that were proved.
  state.Source = SourceFromEnvironment();
  state.Target = TargetWorkbook(workbook);
  state.UseConfigFile = true;
  state.DisplayTips = true;
  if (!SaveConfigFile(controller, state, ConfigFilePath())) return 1;
  EnsureConditionFile(ProgramDirectory());
  std::printf("%s\n", ConfigFilePath().c_str());
  return 0;
}

int Table(const std::string& workbook, const std::string& table) {
  BatchController controller;
  controller.quiet = Env("TRANSITA_MIGRATE_QUIET") == "1";
  RegisterMigrationProcedures(controller);
  controller.ConditionFilePath = EnsureConditionFile(ProgramDirectory());
  // The clock starts before Connect, so the printed seconds include connecting and, if needed,
  // creating the workbook.
  const auto start = std::chrono::steady_clock::now();
  if (!Connect(controller, workbook)) {
    std::fprintf(stderr, "transita_migrate: the sides could not be connected\n");
    return 1;
  }
  EnterProgramSubdirectory("./data_cache");
  std::string database = workbook;
  // The task names the database by the workbook path without its extension: "/data/Sales.xls" has
  // 15 characters and is cut to the 11 of "/data/Sales". The match is case-sensitive, so
  // "/data/Sales.XLS" stays as it is. The size test keeps size() - 4 from wrapping round on short
  // names.
  if (database.size() > 4 && database.compare(database.size() - 4, 4, ".xls") == 0)
    database.resize(database.size() - 4);
  std::shared_ptr<TaskRecord> task =
      MakeTask(TaskKind::ConvertTable, controller.SourceDbmsName, controller.TargetDbmsName,
               Env("TRANSITA_SOURCE_DATABASE"), table, database);
  controller.Tasks().Append(task);
  controller.StartTasks();
  // Waiting must be tested before Working. In the reverse order, a task that moved from Waiting to
  // Working between the two loads would match neither test and the loop would end early.
  while (task->state.load() == static_cast<int32_t>(TaskState::Waiting) ||
         task->state.load() == static_cast<int32_t>(TaskState::Working))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Taken before ShutdownRunner so that stopping the runner is not counted; the polling adds a
  // delay of about 2 milliseconds at most under normal scheduling.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  controller.ShutdownRunner();
  const bool success = task->state.load() == static_cast<int32_t>(TaskState::Success);
  std::printf("%s %.3f\n", success ? "SUCCESS" : "FAILURE", seconds);
  return success ? 0 : 1;
}

// Runs one task on the runner until it ends; prints its state and the seconds from `start`.
int RunTask(BatchController& controller, const std::shared_ptr<TaskRecord>& task,
            std::chrono::steady_clock::time_point start) {
  controller.Tasks().Append(task);
  controller.StartTasks();
  while (task->state.load() == static_cast<int32_t>(TaskState::Waiting) ||
         task->state.load() == static_cast<int32_t>(TaskState::Working))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The runner is stopped before the result is printed, so its log lines do not follow the result.
  controller.ShutdownRunner();
  const bool success = task->state.load() == static_cast<int32_t>(TaskState::Success);
  std::printf("%s %.3f\n", success ? "SUCCESS" : "FAILURE", seconds);
  return success ? 0 : 1;
}

// Connects the target alone to `workbook` (created when missing).
bool ConnectTargetOnly(BatchController& controller, const std::string& workbook) {
  if (!std::filesystem::exists(workbook) && !MSEXCEL_CreateDatabase(controller, workbook, 1)) return false;
  const ConnectionSettings target = TargetWorkbook(workbook);
  // Only the target is replaced; the source settings keep whatever the controller holds.
  controller.UpdateSettings([&](AcceptedSettings& settings) { settings.Target = target; });
  return controller.ConnectTarget();
}

// Takes its argument by value and trims that copy, so the caller's full path stays usable for
// connecting.
std::string DatabaseOf(std::string workbook) {
  if (workbook.size() > 4 && workbook.compare(workbook.size() - 4, 4, ".xls") == 0)
    workbook.resize(workbook.size() - 4);
  return workbook;
}

// The directory state is declared before the controller so that it is destroyed after it: the
// procedures are registered with that state, and the controller's destructor stops the runner
// first.
int Backup(const std::string& workbook, const std::string& directory) {
  BackupDirectoryState backupDirectory;
  BatchController controller;
  controller.quiet = Env("TRANSITA_MIGRATE_QUIET") == "1";
  RegisterBackupProcedures(controller, backupDirectory);
  const auto start = std::chrono::steady_clock::now();
  if (!ConnectTargetOnly(controller, workbook)) {
    std::fprintf(stderr, "transita_migrate: the workbook could not be connected\n");
    return 1;
  }
  // Must come before the task is queued, as the task itself carries no destination folder.
  backupDirectory.Choose(directory);
  return RunTask(controller,
                 MakeTask(TaskKind::BackupDatabase, "", controller.TargetDbmsName, "", "", DatabaseOf(workbook), "",
                          ObjectMarker::kAll),
                 start);
}

// The backup folder travels in the argument where Table passes the source database, and the
// workbook keeps its ".xls", unlike in Backup. Since a missing workbook is created, a backup can
// be restored into a new file.
int Restore(const std::string& folder, const std::string& workbook) {
  BackupDirectoryState backupDirectory;
  BatchController controller;
  controller.quiet = Env("TRANSITA_MIGRATE_QUIET") == "1";
  RegisterBackupProcedures(controller, backupDirectory);
  const auto start = std::chrono::steady_clock::now();
  if (!ConnectTargetOnly(controller, workbook)) {
    std::fprintf(stderr, "transita_migrate: the workbook could not be connected\n");
    return 1;
  }
  return RunTask(controller, MakeTask(TaskKind::RestoreBackup, "", controller.TargetDbmsName, folder, "", workbook),
                 start);
}

}  // namespace
}  // namespace transita

// Providers are registered before any mode resolves or opens one. A mode runs only with its exact
// argument count; otherwise control falls through to the usage text. Paths are made absolute
// against the starting directory, so later steps do not depend on the current one.
int main(int argc, char** argv) {
  transita::RegisterAllProviders();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "setup" && argc == 3) return transita::Setup(std::filesystem::absolute(argv[2]).string());
  if (mode == "table" && argc == 4) return transita::Table(std::filesystem::absolute(argv[2]).string(), argv[3]);
  if (mode == "backup" && argc == 4)
    return transita::Backup(std::filesystem::absolute(argv[2]).string(), std::filesystem::absolute(argv[3]).string());
  if (mode == "restore" && argc == 4)
    return transita::Restore(std::filesystem::absolute(argv[2]).string(), std::filesystem::absolute(argv[3]).string());
  std::fprintf(stderr,
               "usage: transita_migrate setup WORKBOOK | table WORKBOOK TABLE | backup WORKBOOK DIR | restore FOLDER "
               "WORKBOOK\n");
  return 2;
}
