// The Backup command: checks, the selection table, the folder browser and the new task.
#include "backup/BackupCommand.h"

#include <filesystem>
#include <system_error>

#include "backup/BackupDirectory.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"

namespace transita {

std::optional<BackupRequest> BackupRequestFor(const SelectedTreeItem& item) {
  BackupRequest request;
  switch (item.level) {
    case kLevelDatabase:
      request = {TaskKind::BackupDatabase, ObjectMarker::kAll, item.text, {}};
      return request;
    case kLevelTablesFolder:
      request = {TaskKind::BackupDatabase, ObjectMarker::kTables, item.parentText, {}};
      return request;
    case kLevelViewsFolder:
      request = {TaskKind::BackupDatabase, ObjectMarker::kViews, item.parentText, {}};
      return request;
    case kLevelTable:
      request = {TaskKind::BackupObject, ObjectMarker::kTables, item.grandparentText, item.text};
      return request;
    case kLevelView:
      request = {TaskKind::BackupObject, ObjectMarker::kViews, item.grandparentText, item.text};
      return request;
    default:
      return std::nullopt;
  }
}

BackupResult BackupCommand(MigrationController& controller, BackupDirectoryState& directory) {
  if (!controller.Connection(kTargetSide).IsConnected()) {
    controller.ShowTip(kBackupHintNoTarget);
    controller.GetPrompter().MessageBox(kBackupBoxNoTarget);
    return {BackupOutcome::NoTargetConnection, nullptr};
  }
  std::error_code ec;
  std::filesystem::create_directory(DataDirectory() + "backup", ec);
  const uint32_t id = TaskClockSeconds();

  const std::optional<SelectedTreeItem> item = controller.SelectedItem(kTargetSide);
  if (!item) {
    controller.ShowTip(kBackupHintNoSelection);
    controller.GetPrompter().MessageBox(kBackupBoxNoSelection);
    controller.StartTasks();
    return {BackupOutcome::NoSelection, nullptr};
  }
  const std::optional<BackupRequest> request = BackupRequestFor(*item);
  if (!request) {
    controller.ShowTip(kBackupHintNotBackupable);
    controller.GetPrompter().MessageBox(kBackupBoxNotBackupable);
    return {BackupOutcome::NotBackupable, nullptr};
  }

  const std::optional<std::string> chosen = controller.GetPrompter().BrowseFolder(kBackupFolderTitle);
  if (!chosen || chosen->empty()) return {BackupOutcome::Cancelled, nullptr};
  // A relative choice (a scripted answer) is taken from the work folder, never from the current
  // directory of the moment.
  std::string path = *chosen;
  if (path.front() != '/') path = CurrentSettingsLocation().dataDirectory + path;
  const std::string backupDirectory = directory.Choose(path);
  // Made to exist now; a folder that cannot be made is reported by the task that writes into it.
  std::filesystem::create_directories(backupDirectory, ec);

  std::shared_ptr<TaskRecord> task =
      MakeTask(request->kind, std::string(), controller.TargetDbmsName, std::string(), std::string(),
               request->targetDatabase, request->targetObject, request->marker);
  task->id = id;
  controller.Tasks().Append(task);
  controller.StartTasks();
  return {BackupOutcome::Queued, task};
}

}  // namespace transita
