// The Backup command: checks, the plan of a request, the folder browser and the new task.
#include "backup/BackupCommand.h"

#include <filesystem>
#include <system_error>

#include "backup/BackupDirectory.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"

namespace transita {

std::optional<BackupPlan> BackupPlanFor(const BackupRequest& request) {
  const NamedObject& object = request.target;
  switch (object.kind) {
    case ObjectKind::Database:
      return BackupPlan{TaskKind::BackupDatabase, ObjectMarker::kAll, object.database, {}};
    case ObjectKind::Tables:
      return BackupPlan{TaskKind::BackupDatabase, ObjectMarker::kTables, object.database, {}};
    case ObjectKind::Views:
      return BackupPlan{TaskKind::BackupDatabase, ObjectMarker::kViews, object.database, {}};
    case ObjectKind::Table:
      return BackupPlan{TaskKind::BackupObject, ObjectMarker::kTables, object.database, object.object};
    case ObjectKind::View:
      return BackupPlan{TaskKind::BackupObject, ObjectMarker::kViews, object.database, object.object};
    default:
      return std::nullopt;
  }
}

BackupResult BackupCommand(MigrationController& controller, BackupDirectoryState& directory,
                           const BackupRequest& request) {
  if (!controller.Connection(kTargetSide).IsConnected()) {
    controller.ShowTip(kBackupHintNoTarget);
    controller.GetPrompter().MessageBox(kBackupBoxNoTarget);
    return {BackupOutcome::NoTargetConnection, nullptr};
  }
  std::error_code ec;
  std::filesystem::create_directory(DataDirectory() + "backup", ec);
  const uint32_t id = TaskClockSeconds();

  if (request.target.kind == ObjectKind::None) {
    controller.ShowTip(kBackupHintNoSelection);
    controller.GetPrompter().MessageBox(kBackupBoxNoSelection);
    return {BackupOutcome::NoSelection, nullptr};
  }
  const std::optional<BackupPlan> plan = BackupPlanFor(request);
  if (!plan) {
    controller.ShowTip(kBackupHintNotBackupable);
    controller.GetPrompter().MessageBox(kBackupBoxNotBackupable);
    return {BackupOutcome::NotBackupable, nullptr};
  }

  const std::optional<std::string> chosen = controller.GetPrompter().BrowseFolder(kBackupFolderTitle, DataDirectory());
  if (!chosen || chosen->empty()) return {BackupOutcome::Cancelled, nullptr};
  // A relative choice (a scripted answer) is taken from the work folder, never from the current
  // directory of the moment.
  std::string path = *chosen;
  if (path.front() != '/') path = CurrentSettingsLocation().dataDirectory + path;
  const std::string backupDirectory = directory.Choose(path);
  // Made to exist now; a folder that cannot be made is reported by the task that writes into it.
  std::filesystem::create_directories(backupDirectory, ec);

  std::shared_ptr<TaskRecord> task = MakeTask(plan->kind, std::string(), controller.TargetDbmsName, std::string(),
                                              std::string(), plan->targetDatabase, plan->targetObject, plan->marker);
  task->id = id;
  controller.Tasks().Append(task);
  controller.StartTasks();
  return {BackupOutcome::Queued, task};
}

}  // namespace transita
