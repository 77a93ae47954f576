// The Migrate command without a window: the two trees' selections become one migration task
// (clone a database, convert a database, its tables, one table, its views, one view), after
// the checks, hints and the confirmation that names both sides; the task is appended to the
// task list and the runner started. CConverterDlg calls it from the Migrate button, the menu
// item and a drop of a source item onto a target item.
// Thread: the UI thread (it asks questions through the controller's prompter).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;
struct SelectedTreeItem;

inline constexpr const char* kMigrateHintNoTarget = "Please confirm your Target Database Connection is valid!";
inline constexpr const char* kMigrateBoxNoTarget = "No Target DataSource Connection!";
inline constexpr const char* kMigrateHintNoSource = "Please Select a Object to Convert in Source Databases Tree!";
inline constexpr const char* kMigrateBoxNoSource = "No Selected Source Database Object!";
inline constexpr const char* kMigrateHintNoTargetItem = "Please Select a object in Target Tree!";
inline constexpr const char* kMigrateBoxNoTargetItem = "No Selected Target Objects!";
inline constexpr const char* kMigrateHintNotDatabase = "Please select a database in Target Database Tree!";
inline constexpr const char* kMigrateBoxNotDatabase = "Please select a target Database!";

// What a pair of selections asks for: the task's kind, the confirmation, and the task's
// source database, source object and target database. Nothing for a pair that queues no task.
struct MigrationRequest {
  TaskKind kind = TaskKind::ConvertTable;
  std::string confirmation;
  std::string sourceDatabase;
  std::string sourceObject;
  std::string targetDatabase;
};

// The request of a target and a source selection (levels of session/SchemaTreeModel.h), or
// nullopt when the pair queues nothing.
std::optional<MigrationRequest> MigrationRequestFor(const SelectedTreeItem& target, const SelectedTreeItem& source);

enum class MigrateOutcome {
  NoTargetConnection,
  NoSourceSelection,
  NoTargetSelection,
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
MigrateResult MigrateCommand(MigrationController& controller);

}  // namespace transita
