// The Migrate command without a window: a migration request (the source object and the target,
// by name: session/ObjectRequests.h) becomes one migration task (clone a database, convert a
// database, its tables, one table, its views, one view), after the checks, hints and the
// confirmation that names both sides; the task is appended to the task list and the runner
// started. CConverterDlg calls it with the request of its two trees' selections from the
// Migrate button, the menu item and a drop of a source item onto a target item.
// Thread: the UI thread (it asks questions through the controller's prompter).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "session/ObjectRequests.h"
#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;

inline constexpr const char* kMigrateHintNoTarget = "Please confirm your Target Database Connection is valid!";
inline constexpr const char* kMigrateBoxNoTarget = "No Target DataSource Connection!";
inline constexpr const char* kMigrateHintNoSource = "Please Select a Object to Convert in Source Databases Tree!";
inline constexpr const char* kMigrateBoxNoSource = "No Selected Source Database Object!";
inline constexpr const char* kMigrateHintNoTargetItem = "Please Select a object in Target Tree!";
inline constexpr const char* kMigrateBoxNoTargetItem = "No Selected Target Objects!";
inline constexpr const char* kMigrateHintNotDatabase = "Please select a database in Target Database Tree!";
inline constexpr const char* kMigrateBoxNotDatabase = "Please select a target Database!";

// The task a request asks for: its kind, the confirmation, and the task's source database,
// source object and target database.
struct MigrationPlan {
  TaskKind kind = TaskKind::ConvertTable;
  std::string confirmation;
  std::string sourceDatabase;
  std::string sourceObject;
  std::string targetDatabase;
};

// The plan of a request, or nullopt when it queues nothing: a target that is neither a
// database nor the data source, the data source with anything but a source database, or a
// source that is no database, tables, views, table or view.
std::optional<MigrationPlan> MigrationPlanFor(const MigrationRequest& request);

enum class MigrateOutcome {
  NoTargetConnection,
  NoSourceSelection,  // the request names no source
  NoTargetSelection,  // the request names no target
  NotADatabase,
  NothingToQueue,  // a target database with a field, index or their folders: runner started
  Cancelled,
  CancelledClone,  // the caller removes the target tree's drop highlight
  Queued,
};

struct MigrateResult {
  MigrateOutcome outcome = MigrateOutcome::NoTargetConnection;
  std::shared_ptr<TaskRecord> task;  // the queued task (Queued only)
};

// The command. No current directory is changed: the tasks write their script files into
// "data_cache" below the work folder by absolute path (DataCachePath).
MigrateResult MigrateCommand(MigrationController& controller, const MigrationRequest& request);

}  // namespace transita
