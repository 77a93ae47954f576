// The Backup command without a window: a backup request (the target object by name:
// session/ObjectRequests.h) becomes one BACKUP task (a whole database, its tables or views, one
// table or one view), after the checks, the hints and the folder browser; the task is appended
// to the task list and the runner started. CConverterDlg calls it with the request of the
// target tree's selection from the Backup button (1034) and the "&Backup" menu item (32782).
// Thread: the UI thread (it asks through the controller's prompter).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "session/ObjectRequests.h"
#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;
class BackupDirectoryState;

inline constexpr const char* kBackupHintNoTarget = "Please confirm your target Database connected SUCCESSFULLY!";
inline constexpr const char* kBackupBoxNoTarget = "No Target DataSource Connection!";
inline constexpr const char* kBackupHintNoSelection = "Please select a Object in Target Databases Tree to backup!";
inline constexpr const char* kBackupBoxNoSelection = "No selected Objects to backup!";
inline constexpr const char* kBackupHintNotBackupable =
    "Please select a database, its Tables or Views folder, a table or a view in Target Databases Tree to backup!";
inline constexpr const char* kBackupBoxNotBackupable = "The selected object cannot be backed up!";
inline constexpr const char* kBackupFolderTitle = "Please choise your backup directory:";

// The task a request asks for: kind, marker, target database and object.
struct BackupPlan {
  TaskKind kind = TaskKind::BackupDatabase;
  std::string marker;
  std::string targetDatabase;
  std::string targetObject;
};

// The plan of a request, or nullopt for an object that holds nothing to back up (nothing, the
// data source, a field, an index or their folders).
std::optional<BackupPlan> BackupPlanFor(const BackupRequest& request);

enum class BackupOutcome {
  NoTargetConnection,
  NoSelection,    // the request names nothing: the runner is started (or the list redrawn) all the same
  NotBackupable,  // nothing queued
  Cancelled,      // the folder browser was cancelled
  Queued,
};

struct BackupResult {
  BackupOutcome outcome = BackupOutcome::NoTargetConnection;
  std::shared_ptr<TaskRecord> task;  // Queued only
};

// The command. Makes "backup" below the program's directory exist; a chosen directory is
// stored in `directory` and made to exist. No current directory is changed.
BackupResult BackupCommand(MigrationController& controller, BackupDirectoryState& directory,
                           const BackupRequest& request);

}  // namespace transita
