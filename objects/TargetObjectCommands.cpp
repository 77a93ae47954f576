// The target object commands: selection checks, confirmations, the Excel module's operations
// and the tree afterwards.
#include "objects/TargetObjectCommands.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "excel/MsExcelAutomation.h"
#include "platform/SettingsLocation.h"
#include "platform/Text.h"
#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"

namespace transita {
namespace {

// Carries out the commands that create, delete, empty or rename things in the target's object
// tree. Commands given a side ignore any but kTargetSide. A typical one copies the selected item,
// asks its questions, stops running tasks, notes whether the target is connected, calls the
// MSEXCEL_ operation, and then brings connection and tree into line with the result. The
// connection has to be noted first, because the operation itself may release it. DeleteSelected
// acts by the level of the selected item and turns the user away while tasks run, instead of
// waiting for them.
constexpr const char* kAfterRemoveDatabase =
    "After remove, you can not restore [%s] again! Continue?\nPress YES to Continue Removing!";
constexpr const char* kAfterRemoveTable =
    "After remove, you can not restore the table [%s.%s]! Continue?\nPress YES to Continue Removing!";
constexpr const char* kAfterRemoveView =
    "After remove, you can not restore the view [%s.%s] again! Continue?\nPress YES to Continue Removing!";
constexpr const char* kAfterRemoveViews =
    "After remove, you can not restore the views of [%s] again! Continue?\nPress YES to Continue Removing!";

// Both texts are always passed; a format with a single %s ignores the second, which printf allows.
// Names belong in the arguments and not in `format`, where a '%' in a name would be read as a
// conversion.
std::string Format(const char* format, const std::string& first, const std::string& second = std::string()) {
  // The first call only measures. A negative size, snprintf's error result, leads to an empty
  // text.
  const int size = std::snprintf(nullptr, 0, format, first.c_str(), second.c_str());
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The size given includes the terminator, which lands on the string's own closing zero byte.
  std::snprintf(out.data(), out.size() + 1, format, first.c_str(), second.c_str());
  return out;
}

// The two questions of a destructive command: OK and Cancel, then Yes and No. True only for OK
// followed by Yes.
bool Confirm(MigrationController& controller, const std::string& first, const std::string& second,
             PromptIcon secondIcon) {
  Prompter& prompter = controller.GetPrompter();
  // Any answer but OK ends here, before the second question is shown.
  if (prompter.MessageBox(first, PromptButtons::OkCancel, PromptIcon::Question) != PromptAnswer::Ok) return false;
  return prompter.MessageBox(second, PromptButtons::YesNo, secondIcon) == PromptAnswer::Yes;
}

bool TargetConnected(MigrationController& controller) { return controller.Connection(kTargetSide).IsConnected(); }

// A failed drop or rename may have left the target released (the operation lets go of the
// workbook before Excel opens it): the target is connected again, so the tree shows the
// workbook as it still is and the next command finds a session.
void RestoreTargetAfterFailure(MigrationController& controller, bool wasConnected) {
  // `wasConnected` must be read before the operation. A target that was not connected then stays
  // so: a failed command opens no connection the user did not have.
  if (wasConnected && !TargetConnected(controller)) controller.ConnectTarget();
}

// The database selected in the target tree for the three database commands, or nothing after
// the message about the selection.
std::optional<SelectedTreeItem> SelectedDatabase(MigrationController& controller) {
  std::optional<SelectedTreeItem> item = controller.SelectedItem(kTargetSide);
  // A name of nothing but blanks counts as no selection, so no operation gets an empty database
  // name.
  if (item && item->level == kLevelDatabase && !TrimRight(item->text, kBlanks).empty()) return item;
  controller.GetPrompter().MessageBox(kNoTargetDatabaseSelected);
  return std::nullopt;
}

// A copy of what a drop needs, so a list of these outlives a rebuild of the tree it was read from.
struct ChildItem {
  int id = -1;
  std::string text;
};

// The children of an item of one level, in tree order, as the tree holds them now.
std::vector<ChildItem> ChildrenOfLevel(MigrationController& controller, int id, int level) {
  std::vector<ChildItem> children;
  // The shared pointer keeps this set of items alive while the loop reads it. An id it does not
  // hold gives an empty list.
  const std::shared_ptr<const TreeItems> items = controller.Tree(kTargetSide).Items();
  if (!items->Contains(id)) return children;
  for (int child : items->items[id].children)
    if (items->items[child].level == level) children.push_back({child, items->items[child].text});
  return children;
}

// The id of an item's first child, or -1.
int FirstChild(MigrationController& controller, int id) {
  const std::shared_ptr<const TreeItems> items = controller.Tree(kTargetSide).Items();
  if (!items->Contains(id) || items->items[id].children.empty()) return -1;
  return items->items[id].children.front();
}

// Deletes a workbook; when it was the connected one, the window is asked for the connection
// dialog. True when it is gone.
bool DropWorkbook(MigrationController& controller, const std::string& database) {
  // Settle receives the result of the drop together with its follow-up, so callers should come
  // through here and not call MSEXCEL_DropDatabase alone.
  return controller.Sides().Settle(kTargetSide, MSEXCEL_DropDatabase(controller, database));
}

bool IsExcelTarget(MigrationController& controller) {
  return controller.Connection(kTargetSide).dbmsType == kDbmsTypeExcel;
}

// Drops the tables, collected beforehand (every drop of the Excel target reconnects and
// rebuilds the tree); a target of another kind loses each dropped item. Returns the number
// of successful drops.
int DropTables(MigrationController& controller, const std::string& database, const std::vector<ChildItem>& tables,
               bool excel) {
  int dropped = 0;
  // A failed drop does not end the loop; the remaining tables are still tried. Callers compare the
  // count with the size of the list to see whether all went.
  for (const ChildItem& table : tables) {
    // Read anew for each table, since the drop before it may have changed the connection.
    const bool wasConnected = TargetConnected(controller);
    if (MSEXCEL_DropTable(controller, database, table.text)) {
      ++dropped;
      // Only here is the stored id used. For Excel the tree has been rebuilt by now, so the ids
      // collected earlier are left alone and the tables are addressed by name.
      if (!excel) controller.Tree(kTargetSide).RemoveItem(table.id);
    } else {
      RestoreTargetAfterFailure(controller, wasConnected);
    }
  }
  return dropped;
}

}  // namespace

// Asks a running batch to stop and waits up to the limit. True when no runner is active at the
// end, false when the time ran out first.
bool StopTasksBeforeChange(MigrationController& controller, int limitMilliseconds) {
  RunnerState expected = RunnerState::Processing;
  // The exchange changes the state only from Processing to StopRequested; any other state, such as
  // a stop already requested, stays as it is.
  controller.ControllerState.compare_exchange_strong(expected, RunnerState::StopRequested);
  if (!controller.RunnerActive()) return true;
  WaitCursor wait(controller);
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMilliseconds);
  while (controller.RunnerActive() && std::chrono::steady_clock::now() < deadline)
    controller.WaitAfterStopRequest(std::chrono::milliseconds(50));
  // Asked once more, because the runner may have ended during the last wait, just as the deadline
  // passed.
  return !controller.RunnerActive();
}

ObjectOutcome NewDatabase(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::string current = controller.Connection(kTargetSide).currentDatabase;
  // The folder keeps its slash: "C:/data/a.xls" gives "C:/data/". Without a '/' in the current
  // database, as when it is empty, the data directory is used.
  const size_t slash = current.rfind('/');
  // The save dialog starts in the current database's folder, else in the work folder.
  const std::string folder = slash == std::string::npos ? DataDirectory() : current.substr(0, slash + 1);
  if (!MSEXCEL_CreateDatabase(controller, folder, CreateDatabaseMode::AskUser)) return ObjectOutcome::Failed;
  controller.Tree(kTargetSide).ReloadTree();
  return ObjectOutcome::Done;
}

ObjectOutcome DeleteDatabase(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::optional<SelectedTreeItem> database = SelectedDatabase(controller);
  if (!database) return ObjectOutcome::WrongSelection;
  if (!Confirm(controller, Format("Remove database [%s]?", database->text),
               Format(kAfterRemoveDatabase, database->text), PromptIcon::Warning))
    return ObjectOutcome::Cancelled;
  // Tasks are stopped only after both questions are answered, so a cancelled command leaves a run
  // undisturbed.
  StopTasksBeforeChange(controller);
  const bool wasConnected = TargetConnected(controller);
  const bool dropped = DropWorkbook(controller, database->text);
  if (!dropped) RestoreTargetAfterFailure(controller, wasConnected);
  // Reloaded after a failure too, since reconnecting may have changed what the tree should show.
  controller.Tree(kTargetSide).ReloadTree();
  return dropped ? ObjectOutcome::Done : ObjectOutcome::Failed;
}

// Empties a workbook by deleting it and creating a new one under the same name, not by dropping
// its tables one at a time.
ObjectOutcome ClearAllTables(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::optional<SelectedTreeItem> database = SelectedDatabase(controller);
  if (!database) return ObjectOutcome::WrongSelection;
  if (!Confirm(controller, Format("Remove all the tables of [%s]?", database->text),
               Format(kAfterRemoveDatabase, database->text), PromptIcon::Warning))
    return ObjectOutcome::Cancelled;
  StopTasksBeforeChange(controller);
  const bool wasConnected = TargetConnected(controller);
  // Must be worked out before the drop, which may end the connection the name is compared with. It
  // decides below whether the target is reconnected or only the tree reloaded.
  const bool current = wasConnected && EqualNoCase(database->text, controller.ConnectedDatabase(kTargetSide));
  // A workbook that could not be deleted is kept as it is: creating the empty one would
  // replace it after all.
  if (!controller.Sides().Settle(kTargetSide, MSEXCEL_DropDatabase(controller, database->text, true))) {
    RestoreTargetAfterFailure(controller, wasConnected);
    return ObjectOutcome::Failed;
  }
  // ByName takes the path of the deleted workbook as it is, so the new one lands in the same
  // place.
  if (!MSEXCEL_CreateDatabase(controller, database->text, CreateDatabaseMode::ByName)) {
    // The workbook is gone and none took its place: another one is to be connected.
    if (current) controller.Sides().Settle(kTargetSide, {false, SideFollowUp::OpenConnectionDialog});
    return ObjectOutcome::Failed;
  }
  // The workbook in use is the new, empty one: the target and its tree show it.
  if (current)
    controller.ConnectTarget();
  else
    controller.Tree(kTargetSide).ReloadTree();
  return ObjectOutcome::Done;
}

// Drops the tables themselves, one by one, and keeps the workbook; compare ClearAllTables, which
// replaces the file.
ObjectOutcome ClearAllData(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::optional<SelectedTreeItem> database = SelectedDatabase(controller);
  if (!database) return ObjectOutcome::WrongSelection;
  if (!Confirm(controller, Format("Delete all the data of [%s]?", database->text),
               Format(kAfterRemoveDatabase, database->text), PromptIcon::Warning))
    return ObjectOutcome::Cancelled;
  // The tables of the database's first folder ("Tables"), all taken before the first drop.
  std::vector<ChildItem> tables;
  // The level is checked as well as the position: if the first child is no tables folder, the list
  // stays empty and nothing is dropped.
  const int folder = FirstChild(controller, database->id);
  if (const std::optional<SelectedTreeItem> first = controller.Tree(kTargetSide).ItemInfo(folder);
      first && first->level == kLevelTablesFolder)
    tables = ChildrenOfLevel(controller, folder, kLevelTable);
  StopTasksBeforeChange(controller);
  const int dropped = DropTables(controller, database->text, tables, IsExcelTarget(controller));
  // Done means every table went. An empty list also counts as Done, as 0 equals 0.
  return dropped == static_cast<int>(tables.size()) ? ObjectOutcome::Done : ObjectOutcome::Failed;
}

// Asks no question, unlike the table case of DeleteSelected, so a caller that wants a confirmation
// has to ask first. A selection that is no table is ignored without a message.
ObjectOutcome DropTable(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::optional<SelectedTreeItem> table = controller.SelectedItem(kTargetSide);
  if (!table || table->level != kLevelTable) return ObjectOutcome::Ignored;
  StopTasksBeforeChange(controller);
  const int dropped =
      DropTables(controller, table->grandparentText, {{table->id, table->text}}, IsExcelTarget(controller));
  return dropped == 1 ? ObjectOutcome::Done : ObjectOutcome::Failed;
}

ObjectOutcome DropView(MigrationController& controller, Side side) {
  if (side != kTargetSide) return ObjectOutcome::Ignored;
  const std::optional<SelectedTreeItem> view = controller.SelectedItem(kTargetSide);
  if (!view || view->level != kLevelView) return ObjectOutcome::Ignored;
  if (!MSEXCEL_DropView(controller, view->text)) return ObjectOutcome::Failed;
  // The item is removed only after the view is gone, so a failed drop leaves it in the tree.
  controller.Tree(kTargetSide).RemoveItem(view->id);
  return ObjectOutcome::Done;
}

bool RenameSelectedTable(MigrationController& controller, const std::string& newName) {
  const std::optional<SelectedTreeItem> table = controller.SelectedItem(kTargetSide);
  // An unchanged name returns false before any task is stopped. The comparison is exact, so a
  // change of case alone goes on to the rename.
  if (!table || table->level != kLevelTable || newName == table->text) return false;
  StopTasksBeforeChange(controller);
  const bool wasConnected = TargetConnected(controller);
  const bool renamed = MSEXCEL_RenameTable(controller, table->text, newName);
  if (!renamed) RestoreTargetAfterFailure(controller, wasConnected);
  return renamed;
}

// The checks run in a fixed order: running tasks, connection, selection, and only then the level.
// Each one that fails returns its own outcome and deletes nothing.
ObjectOutcome DeleteSelected(MigrationController& controller) {
  Prompter& prompter = controller.GetPrompter();
  const RunnerState state = controller.ControllerState.load();
  if (state == RunnerState::Processing) {
    if (prompter.MessageBox(kTasksProcessingStopAll, PromptButtons::OkCancel, PromptIcon::Question) ==
        PromptAnswer::Ok) {
      RunnerState expected = RunnerState::Processing;
      // The run may have ended while the box was open; the exchange then changes nothing, so a
      // finished run is not marked as stopping.
      controller.ControllerState.compare_exchange_strong(expected, RunnerState::StopRequested);
    }
    // Returned whether or not the user agreed to stop. Nothing is deleted in this call; the
    // command has to be given again once the tasks have ended.
    return ObjectOutcome::StopAsked;
  }
  if (state == RunnerState::StopRequested) {
    prompter.MessageBox(kTasksStoppingTryLater);
    return ObjectOutcome::Stopping;
  }
  if (!TargetConnected(controller)) {
    controller.ShowTip(kDeleteHintNoConnection);
    prompter.MessageBox(kDeleteBoxNoConnection, PromptButtons::Ok, PromptIcon::None, kDeleteBoxCaption);
    return ObjectOutcome::NoConnection;
  }
  const std::optional<SelectedTreeItem> item = controller.SelectedItem(kTargetSide);
  if (!item) {
    controller.ShowTip(kDeleteHintNoSelection);
    prompter.MessageBox(kDeleteBoxNoSelection);
    return ObjectOutcome::NothingSelected;
  }

  SchemaTreeModel& tree = controller.Tree(kTargetSide);
  // Read once before any drop, as a drop may change the connection it is taken from.
  const bool excel = IsExcelTarget(controller);
  switch (item->level) {
    case kLevelDatabase: {
      if (!Confirm(controller, Format("Delete database [%s]?", item->text), Format(kAfterRemoveDatabase, item->text),
                   PromptIcon::Warning))
        return ObjectOutcome::Cancelled;
      controller.OutputMessage("Remove Database [%s]!", item->text.c_str());
      if (!DropWorkbook(controller, item->text)) {
        // The connection check above has passed, so the target counts as connected before the
        // drop.
        RestoreTargetAfterFailure(controller, true);
        return ObjectOutcome::Failed;
      }
      tree.RemoveItem(item->id);
      // The deleted workbook must not remain the tree's current database.
      tree.SetCurrentDatabase("");
      return ObjectOutcome::Done;
    }
    case kLevelTable: {
      const std::string question = Format("Delete the table [%s.%s]?", item->grandparentText, item->text);
      if (!Confirm(controller, question, Format(kAfterRemoveTable, item->grandparentText, item->text),
                   PromptIcon::None))
        return ObjectOutcome::Cancelled;
      // The question holds names from the workbook, so it is passed as an argument; used as the
      // format, a '%' in a name would be read as a conversion.
      controller.OutputMessage("%s", question.c_str());
      return DropTables(controller, item->grandparentText, {{item->id, item->text}}, excel) == 1
                 ? ObjectOutcome::Done
                 : ObjectOutcome::Failed;
    }
    // The folder lies directly under the database, so its name is the parent's text here, where a
    // table or view uses the grandparent's.
    case kLevelTablesFolder: {
      const std::string question = Format("Delete all the tables of [%s]?", item->parentText);
      if (!Confirm(controller, question, Format(kAfterRemoveDatabase, item->parentText), PromptIcon::None))
        return ObjectOutcome::Cancelled;
      controller.OutputMessage("%s", question.c_str());
      // Collected in full before the first drop, because dropping changes the tree the children
      // are read from.
      const std::vector<ChildItem> tables = ChildrenOfLevel(controller, item->id, kLevelTable);
      const int dropped = DropTables(controller, item->parentText, tables, excel);
      controller.OutputMessage("[%d] tables removed!", dropped);
      return dropped == static_cast<int>(tables.size()) ? ObjectOutcome::Done : ObjectOutcome::Failed;
    }
    case kLevelView: {
      const std::string question = Format("Delete the view [%s.%s]?", item->grandparentText, item->text);
      if (!Confirm(controller, question, Format(kAfterRemoveView, item->grandparentText, item->text), PromptIcon::None))
        return ObjectOutcome::Cancelled;
      controller.OutputMessage("%s", question.c_str());
      if (!MSEXCEL_DropView(controller, item->text)) return ObjectOutcome::Failed;
      tree.RemoveItem(item->id);
      return ObjectOutcome::Done;
    }
    case kLevelViewsFolder: {
      const std::string question = Format("Delete all the views of [%s]?", item->parentText);
      if (!Confirm(controller, question, Format(kAfterRemoveViews, item->parentText), PromptIcon::Warning))
        return ObjectOutcome::Cancelled;
      controller.OutputMessage("%s", question.c_str());
      // Each view is taken from the list made before the first drop.
      int dropped = 0;
      const std::vector<ChildItem> views = ChildrenOfLevel(controller, item->id, kLevelView);
      for (const ChildItem& view : views) {
        // A view that cannot be dropped keeps its item and the rest are still tried; the
        // comparison below then gives Failed.
        if (!MSEXCEL_DropView(controller, view.text)) continue;
        tree.RemoveItem(view.id);
        ++dropped;
      }
      controller.OutputMessage("[%d] views removed!", dropped);
      return dropped == static_cast<int>(views.size()) ? ObjectOutcome::Done : ObjectOutcome::Failed;
    }
    // Items of other levels cannot be deleted by this command and are passed over without a
    // message.
    default:
      return ObjectOutcome::Ignored;
  }
}

}  // namespace transita
