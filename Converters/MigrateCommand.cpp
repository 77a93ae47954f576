// The Migrate command: checks, the plan of a request, the confirmation and the new task.
#include "Converters/MigrateCommand.h"

#include <cstdio>

#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"

namespace transita {
namespace {

// Fills a format that takes one or two strings. With a single %s the second argument is simply
// ignored, and a percent sign inside a name is printed as it stands because names are never part
// of the format.
std::string Format(const char* format, const std::string& first, const std::string& second = std::string()) {
  // The first call only measures; a negative result, an encoding error, leaves the text empty.
  const int size = std::snprintf(nullptr, 0, format, first.c_str(), second.c_str());
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The size includes the terminating NUL, which lands on the string's own terminator.
  std::snprintf(out.data(), out.size() + 1, format, first.c_str(), second.c_str());
  return out;
}

// Common exit of the failed checks: shows the hint, then the box, and hands back the outcome
// without a task.
MigrateResult Refuse(MigrationController& controller, MigrateOutcome outcome, const char* hint, const char* box) {
  controller.ShowTip(hint);
  controller.GetPrompter().MessageBox(box);
  return {outcome, nullptr};
}

}  // namespace

// Only works out the plan, without asking or queuing anything. The target's kind is looked at
// first, since it decides between cloning and converting.
std::optional<MigrationPlan> MigrationPlanFor(const MigrationRequest& request) {
  const NamedObject& source = request.source;
  const NamedObject& target = request.target;
  MigrationPlan plan;
  if (target.kind == ObjectKind::DataSource) {
    if (source.kind != ObjectKind::Database) return std::nullopt;
    plan.kind = TaskKind::CloneDatabase;
    plan.sourceDatabase = source.database;
    // A clone keeps its name: the data source names no database, so the source's name serves for
    // both sides.
    plan.targetDatabase = source.database;
    plan.confirmation = Format("Clone database [%s] of source tree?", source.database);
    return plan;
  }
  if (target.kind != ObjectKind::Database) return std::nullopt;
  plan.targetDatabase = target.database;
  plan.sourceDatabase = source.database;
  switch (source.kind) {
    case ObjectKind::Database:
      plan.kind = TaskKind::ConvertDatabase;
      plan.confirmation = Format("Convert database [%s] into Target database [%s]?", source.database, target.database);
      return plan;
    case ObjectKind::Table:
      plan.kind = TaskKind::ConvertTable;
      // Set for a single table or view only; in the plans for a whole database or folder it stays
      // empty.
      plan.sourceObject = source.object;
      plan.confirmation = Format("Convert table [%s] into Target database [%s]?", source.object, target.database);
      return plan;
    case ObjectKind::Tables:
      plan.kind = TaskKind::ConvertTables;
      plan.confirmation = Format("Convert tables of [%s] into Target database [%s]?", source.database, target.database);
      return plan;
    case ObjectKind::View:
      plan.kind = TaskKind::ConvertView;
      plan.sourceObject = source.object;
      plan.confirmation = Format("Convert view [%s] into Target database [%s]?", source.object, target.database);
      return plan;
    case ObjectKind::Views:
      plan.kind = TaskKind::ConvertViews;
      plan.confirmation = Format("Convert views of [%s] into Target database [%s]?", source.database, target.database);
      return plan;
    default:
      return std::nullopt;
  }
}

// The checks run from the connection to the source to the target, and the first that fails is the
// only one reported. No task exists until the user has confirmed.
MigrateResult MigrateCommand(MigrationController& controller, const MigrationRequest& request) {
  if (!controller.Connection(kTargetSide).IsConnected())
    return Refuse(controller, MigrateOutcome::NoTargetConnection, kMigrateHintNoTarget, kMigrateBoxNoTarget);
  if (request.source.kind == ObjectKind::None)
    return Refuse(controller, MigrateOutcome::NoSourceSelection, kMigrateHintNoSource, kMigrateBoxNoSource);
  if (request.target.kind == ObjectKind::None)
    return Refuse(controller, MigrateOutcome::NoTargetSelection, kMigrateHintNoTargetItem, kMigrateBoxNoTargetItem);
  // Taken before the question, so the time the box stands open does not count. RunPass replaces it
  // with the start time once the task's turn comes.
  const uint32_t id = TaskClockSeconds();

  const std::optional<MigrationPlan> plan = MigrationPlanFor(request);
  if (!plan) {
    // The missing plan has two causes, told apart by the target. With a database as target the
    // source kind was unsuitable, and the command ends without a message; otherwise the target is
    // what the user must change.
    if (request.target.kind == ObjectKind::Database) return {MigrateOutcome::NothingToQueue, nullptr};
    return Refuse(controller, MigrateOutcome::NotADatabase, kMigrateHintNotDatabase, kMigrateBoxNotDatabase);
  }

  // Every answer but Ok cancels, and nothing has to be undone at this point.
  if (controller.GetPrompter().MessageBox(plan->confirmation, PromptButtons::OkCancel, PromptIcon::Question) !=
      PromptAnswer::Ok)
    return {plan->kind == TaskKind::CloneDatabase ? MigrateOutcome::CancelledClone : MigrateOutcome::Cancelled,
            nullptr};

  std::shared_ptr<TaskRecord> task = MakeTask(plan->kind, controller.SourceDbmsName, controller.TargetDbmsName,
                                              plan->sourceDatabase, plan->sourceObject, plan->targetDatabase);
  task->id = id;
  // Appended before the start, so a new runner's first pass finds it. While a runner is
  // processing, StartTasks launches no second one, and a pass of the running one reaches the task.
  controller.Tasks().Append(task);
  controller.StartTasks();
  // The result of StartTasks is not looked at: Queued says the task is in the list, not that a
  // runner has begun it.
  return {MigrateOutcome::Queued, task};
}

}  // namespace transita
