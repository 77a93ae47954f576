// The Migrate command: checks, the pair table, the confirmation and the new task.
#include "Converters/MigrateCommand.h"

#include <cstdio>

#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"

namespace transita {
namespace {

std::string Format(const char* format, const std::string& first, const std::string& second = std::string()) {
  const int size = std::snprintf(nullptr, 0, format, first.c_str(), second.c_str());
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  std::snprintf(out.data(), out.size() + 1, format, first.c_str(), second.c_str());
  return out;
}

MigrateResult Refuse(MigrationController& controller, MigrateOutcome outcome, const char* hint, const char* box) {
  controller.ShowTip(hint);
  controller.GetPrompter().MessageBox(box);
  return {outcome, nullptr};
}

}  // namespace

std::optional<MigrationRequest> MigrationRequestFor(const SelectedTreeItem& target, const SelectedTreeItem& source) {
  MigrationRequest request;
  if (target.level == kLevelRoot) {
    if (source.level != kLevelDatabase) return std::nullopt;
    request.kind = TaskKind::CloneDatabase;
    request.sourceDatabase = source.text;
    request.targetDatabase = source.text;
    request.confirmation = Format("Clone database [%s] of source tree?", source.text);
    return request;
  }
  if (target.level != kLevelDatabase) return std::nullopt;
  request.targetDatabase = target.text;
  switch (source.level) {
    case kLevelDatabase:
      request.kind = TaskKind::ConvertDatabase;
      request.sourceDatabase = source.text;
      request.confirmation = Format("Convert database [%s] into Target database [%s]?", source.text, target.text);
      return request;
    case kLevelTable:
      request.kind = TaskKind::ConvertTable;
      request.sourceDatabase = source.grandparentText;
      request.sourceObject = source.text;
      request.confirmation = Format("Convert table [%s] into Target database [%s]?", source.text, target.text);
      return request;
    case kLevelTablesFolder:
      request.kind = TaskKind::ConvertTables;
      request.sourceDatabase = source.parentText;
      request.confirmation =
          Format("Convert tables of [%s] into Target database [%s]?", source.parentText, target.text);
      return request;
    case kLevelView:
      request.kind = TaskKind::ConvertView;
      request.sourceDatabase = source.grandparentText;
      request.sourceObject = source.text;
      request.confirmation = Format("Convert view [%s] into Target database [%s]?", source.text, target.text);
      return request;
    case kLevelViewsFolder:
      request.kind = TaskKind::ConvertViews;
      request.sourceDatabase = source.parentText;
      request.confirmation = Format("Convert views of [%s] into Target database [%s]?", source.parentText, target.text);
      return request;
    default:
      return std::nullopt;
  }
}

MigrateResult MigrateCommand(MigrationController& controller) {
  if (!controller.Connection(kTargetSide).IsConnected())
    return Refuse(controller, MigrateOutcome::NoTargetConnection, kMigrateHintNoTarget, kMigrateBoxNoTarget);
  const std::optional<SelectedTreeItem> source = controller.SelectedItem(kSourceSide);
  if (!source) return Refuse(controller, MigrateOutcome::NoSourceSelection, kMigrateHintNoSource, kMigrateBoxNoSource);
  const std::optional<SelectedTreeItem> target = controller.SelectedItem(kTargetSide);
  if (!target)
    return Refuse(controller, MigrateOutcome::NoTargetSelection, kMigrateHintNoTargetItem, kMigrateBoxNoTargetItem);
  const uint32_t id = TaskClockSeconds();

  const std::optional<MigrationRequest> request = MigrationRequestFor(*target, *source);
  if (!request) {
    if (target->level == kLevelDatabase) {
      controller.StartTasks();
      return {MigrateOutcome::NothingToQueue, nullptr};
    }
    return Refuse(controller, MigrateOutcome::NotADatabase, kMigrateHintNotDatabase, kMigrateBoxNotDatabase);
  }

  if (controller.GetPrompter().MessageBox(request->confirmation, PromptButtons::OkCancel, PromptIcon::Question) !=
      PromptAnswer::Ok)
    return {request->kind == TaskKind::CloneDatabase ? MigrateOutcome::CancelledClone : MigrateOutcome::Cancelled,
            nullptr};

  std::shared_ptr<TaskRecord> task = MakeTask(request->kind, controller.SourceDbmsName, controller.TargetDbmsName,
                                              request->sourceDatabase, request->sourceObject, request->targetDatabase);
  task->id = id;
  controller.Tasks().Append(task);
  controller.StartTasks();
  return {MigrateOutcome::Queued, task};
}

}  // namespace transita
