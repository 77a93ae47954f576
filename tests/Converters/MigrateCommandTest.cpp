// The Migrate command: the pairs of selections and requests built from names as tables of
// cases, and the command over real trees (the test server's "sales" as source, a workbook as
// target), with the requests of the trees' selections as the window makes them or built from
// names: its checks, hints and boxes, the confirmation, the task's fields and the cases that
// queue nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "Converters/MigrateCommand.h"
#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

// Checks the Migrate command at two depths. Two table-driven tests call the planning function on
// its own, with no controller or server: a pair of tree items or names becomes a request, the
// request becomes a plan or nothing, and the plan's fields are compared with the row. The fixture
// tests run the command itself on the controller's trees and read the result from the outcome, the
// recorded messages, the task list and the runner's state. They connect both sides before
// selecting anything, and an answer other than consent has to be queued before the command is
// called, because the question is asked inside that call.
SelectedTreeItem Item(int level, std::string text, std::string parent = "", std::string grandparent = "") {
  SelectedTreeItem item;
  item.level = level;
  item.text = std::move(text);
  item.parentText = std::move(parent);
  item.grandparentText = std::move(grandparent);
  return item;
}

// The window's path: a pair of selections, its request and the task it plans.
TEST(MigrationPlanFor, PairsOfSelections) {
  struct Case {
    // A row lists the target before the source, while the request builder takes the source first.
    // Both are the same type, so a swap would still compile.
    SelectedTreeItem target;
    SelectedTreeItem source;
    // Empty for a pair that must give no plan. The texts of such a row are not compared, because
    // the loop moves on before reaching them.
    std::optional<TaskKind> kind;
    std::string confirmation, sourceDatabase, sourceObject, targetDatabase;
  };
  // The two targets most rows share. The root is planned only with a whole source database, as a
  // clone; the database item takes a conversion.
  const SelectedTreeItem root = Item(kLevelRoot, "book.xls");
  const SelectedTreeItem db = Item(kLevelDatabase, "book", "book.xls");
  // Where the source database's name comes from depends on the level: a database is its own text,
  // a folder has it as parent ("Tables" under "sales"), and a table or view has it as grandparent
  // ("Orders" under "Tables" under "sales"). A clone has no target database to name, so its row
  // expects the source's name, "sales", on both sides.
  const Case cases[] = {
      {root, Item(kLevelDatabase, "sales", "srv"), TaskKind::CloneDatabase, "Clone database [sales] of source tree?",
       "sales", "", "sales"},
      {db, Item(kLevelDatabase, "sales", "srv"), TaskKind::ConvertDatabase,
       "Convert database [sales] into Target database [book]?", "sales", "", "book"},
      {db, Item(kLevelTable, "Orders", "Tables", "sales"), TaskKind::ConvertTable,
       "Convert table [Orders] into Target database [book]?", "sales", "Orders", "book"},
      {db, Item(kLevelTablesFolder, "Tables", "sales", "srv"), TaskKind::ConvertTables,
       "Convert tables of [sales] into Target database [book]?", "sales", "", "book"},
      {db, Item(kLevelView, "Order Summary", "Views", "sales"), TaskKind::ConvertView,
       "Convert view [Order Summary] into Target database [book]?", "sales", "Order Summary", "book"},
      {db, Item(kLevelViewsFolder, "Views", "sales", "srv"), TaskKind::ConvertViews,
       "Convert views of [sales] into Target database [book]?", "sales", "", "book"},
      // A name with a percent sign is text, not a format.
      {db, Item(kLevelTable, "100%s", "Tables", "sales"), TaskKind::ConvertTable,
       "Convert table [100%s] into Target database [book]?", "sales", "100%s", "book"},
      // Pairs that queue nothing.
      {db, Item(kLevelRoot, "srv"), std::nullopt, "", "", "", ""},
      {db, Item(kLevelField, "OrderID", "Fields", "Orders"), std::nullopt, "", "", "", ""},
      {db, Item(kLevelFieldsFolder, "Fields", "Orders", "Tables"), std::nullopt, "", "", "", ""},
      {db, Item(kLevelIndex, "PRIMARY", "Indexes", "Orders"), std::nullopt, "", "", "", ""},
      {db, Item(kLevelIndexesFolder, "Indexes", "Orders", "Tables"), std::nullopt, "", "", "", ""},
      {root, Item(kLevelTable, "Orders", "Tables", "sales"), std::nullopt, "", "", "", ""},
      {root, Item(kLevelTablesFolder, "Tables", "sales"), std::nullopt, "", "", "", ""},
      {Item(kLevelTable, "Orders$", "Tables", "book"), Item(kLevelDatabase, "sales"), std::nullopt, "", "", "", ""},
      {Item(kLevelTablesFolder, "Tables", "book"), Item(kLevelTable, "Orders", "Tables", "sales"), std::nullopt, "", "",
       "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<MigrationPlan> plan = MigrationPlanFor(MigrationRequestFor(c.source, c.target));
    SCOPED_TRACE(std::to_string(c.target.level) + "/" + std::to_string(c.source.level) + " " + c.source.text);
    // Ends the test when one side has a value and the other has none, so the kind dereferenced
    // below is present whenever the plan is.
    ASSERT_EQ(plan.has_value(), c.kind.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->kind, *c.kind);
    EXPECT_EQ(plan->confirmation, c.confirmation);
    EXPECT_EQ(plan->sourceDatabase, c.sourceDatabase);
    EXPECT_EQ(plan->sourceObject, c.sourceObject);
    EXPECT_EQ(plan->targetDatabase, c.targetDatabase);
  }
}

// Requests built from names, as transita-cli builds them: the names reach the task as they are.
TEST(MigrationPlanFor, RequestsBuiltFromNames) {
  struct Case {
    // Filled in as source, then target, each with a kind, a database and an object. A folder or
    // database request leaves the object empty.
    MigrationRequest request;
    std::optional<TaskKind> kind;
    std::string confirmation, sourceDatabase, sourceObject, targetDatabase;
  };
  // A target named by a path must come through unchanged: "/w/book" is expected as it stands in
  // both the confirmation and the target database, with no folder removed and no extension added.
  const NamedObject book{ObjectKind::Database, "/w/book", ""};
  // Carries no names at all, so the clone row shows that the target's name is taken from the
  // source: "sales" gives "sales".
  const NamedObject dataSource{ObjectKind::DataSource, "", ""};
  const Case cases[] = {
      {{{ObjectKind::Table, "sales", "Orders"}, book},
       TaskKind::ConvertTable,
       "Convert table [Orders] into Target database [/w/book]?",
       "sales",
       "Orders",
       "/w/book"},
      {{{ObjectKind::View, "sales", "v1"}, book},
       TaskKind::ConvertView,
       "Convert view [v1] into Target database [/w/book]?",
       "sales",
       "v1",
       "/w/book"},
      {{{ObjectKind::Tables, "inventory", ""}, book},
       TaskKind::ConvertTables,
       "Convert tables of [inventory] into Target database [/w/book]?",
       "inventory",
       "",
       "/w/book"},
      {{{ObjectKind::Views, "inventory", ""}, book},
       TaskKind::ConvertViews,
       "Convert views of [inventory] into Target database [/w/book]?",
       "inventory",
       "",
       "/w/book"},
      {{{ObjectKind::Database, "inventory", ""}, book},
       TaskKind::ConvertDatabase,
       "Convert database [inventory] into Target database [/w/book]?",
       "inventory",
       "",
       "/w/book"},
      {{{ObjectKind::Database, "sales", ""}, dataSource},
       TaskKind::CloneDatabase,
       "Clone database [sales] of source tree?",
       "sales",
       "",
       "sales"},
      // Requests that queue nothing.
      {{{ObjectKind::None, "", ""}, book}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::Part, "", ""}, book}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::DataSource, "", ""}, book}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::Table, "sales", "Orders"}, {ObjectKind::None, "", ""}}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::Tables, "sales", ""}, dataSource}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::Database, "sales", ""}, {ObjectKind::Table, "/w/book", "Orders$"}}, std::nullopt, "", "", "", ""},
      {{{ObjectKind::Database, "sales", ""}, {ObjectKind::Tables, "/w/book", ""}}, std::nullopt, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // Rows without a plan have no confirmation to identify them, so the trace falls back to the
    // source's names, such as "sales.Orders".
    SCOPED_TRACE(c.confirmation.empty() ? c.request.source.database + "." + c.request.source.object : c.confirmation);
    const std::optional<MigrationPlan> plan = MigrationPlanFor(c.request);
    ASSERT_EQ(plan.has_value(), c.kind.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->kind, *c.kind);
    EXPECT_EQ(plan->confirmation, c.confirmation);
    EXPECT_EQ(plan->sourceDatabase, c.sourceDatabase);
    EXPECT_EQ(plan->sourceObject, c.sourceObject);
    EXPECT_EQ(plan->targetDatabase, c.targetDatabase);
  }
}

// Adds helpers that select in the controller's trees, so a test's choice passes through the same
// request builder as the pairs above. They look at the items present at the moment of the call, so
// connect the sides first.
class MigrateCommandTest : public MigrationTest {
 protected:
  // Selects the first item of the side's tree with the level (and label, when given).
  bool SelectItem(Side side, int level, const std::string& text = "") {
    // A field or an index is there once its table's are read, as its expansion does.
    if (level == kLevelField || level == kLevelIndex) {
      // Holding the shared pointer keeps this list alive for the loop even if loading details
      // gives the tree a new one.
      const std::shared_ptr<const TreeItems> shown = m_controller->Tree(side).Items();
      for (const TreeItem& item : shown->items)
        if (item.detailsPending) m_controller->Tree(side).LoadDetails(item.id);
    }
    // Taken again because the loading above may have changed what the tree holds. The generation
    // and the id passed to Select must come from the same list.
    std::shared_ptr<const TreeItems> items = m_controller->Tree(side).Items();
    for (const TreeItem& item : items->items)
      if (item.level == level && (text.empty() || item.text == text))
        return m_controller->Tree(side).Select(items->generation, item.id);
    // A missing item is reported, not asserted. Callers wrap the call in ASSERT_TRUE, as otherwise
    // the command would go on with whatever was selected before.
    return false;
  }
  // The command with the request of the two trees' selections, as the window gives it.
  MigrateResult MigrateSelected() {
    // The selections are read at each call, so a test can change one tree and call again without
    // preparing anything else.
    return MigrateCommand(*m_controller, MigrationRequestFor(m_controller->SelectedItem(kSourceSide),
                                                             m_controller->SelectedItem(kTargetSide)));
  }
  // The first database item's label, or an empty text when the target tree has none. A test passes
  // it as the target database's name.
  std::string TargetDatabaseLabel() {
    std::shared_ptr<const TreeItems> items = m_controller->Tree(kTargetSide).Items();
    for (const TreeItem& item : items->items)
      if (item.level == kLevelDatabase) return item.text;
    return std::string();
  }
};

// The command checks in a fixed order: target connection, source selection, target selection, then
// the kind of target. Every step here removes one obstacle and expects the next to be reported, so
// the steps cannot be reordered.
TEST_F(MigrateCommandTest, EachMissingSelectionIsToldTwiceAndQueuesNothing) {
  // Without a target connection: the hint and the box. Neither that nor a connected target
  // changes the current directory (the tasks name their files by absolute path).
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::NoTargetConnection);
  EXPECT_EQ(std::filesystem::current_path(), before);

  ConnectSides();
  // Both trees are cleared, not just the source's, to show that the source is reported first when
  // both selections are missing.
  m_controller->Tree(kSourceSide).ClearSelection();
  m_controller->Tree(kTargetSide).ClearSelection();
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::NoSourceSelection);
  EXPECT_EQ(std::filesystem::current_path(), before);

  ASSERT_TRUE(SelectItem(kSourceSide, kLevelTable, "Orders"));
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::NoTargetSelection);

  // A table on the target root has no plan, yet the user is told to pick a database.
  // NothingToQueue is the answer when the target is a database and the source is a field.
  ASSERT_TRUE(SelectItem(kTargetSide, kLevelRoot));
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::NotADatabase);

  // Compared as whole lists: four refusals leave exactly four hints and four boxes, in the order
  // of the steps, and an extra or repeated one fails the test.
  EXPECT_EQ(m_controller->Tips(),
            (std::vector<std::string>{"Please confirm your Target Database Connection is valid!",
                                      "Please Select a Object to Convert in Source Databases Tree!",
                                      "Please Select a object in Target Tree!",
                                      "Please select a database in Target Database Tree!"}));
  EXPECT_EQ(m_controller->Scripted().MessageTexts(),
            (std::vector<std::string>{"No Target DataSource Connection!", "No Selected Source Database Object!",
                                      "No Selected Target Objects!", "Please select a target Database!"}));
  EXPECT_TRUE(m_controller->Tasks().Empty());
  EXPECT_FALSE(m_controller->RunnerActive());
}

// Two ways to end without a task: a question answered with Cancel, and a source that is never
// asked about. The target database selected at the start serves both.
TEST_F(MigrateCommandTest, AFieldOrIndexQueuesNothingAndStartsNoRunnerNorDoesCancel) {
  ConnectSides();
  ASSERT_TRUE(SelectItem(kTargetSide, kLevelDatabase));
  ASSERT_TRUE(SelectItem(kSourceSide, kLevelTable, "Orders"));
  // Has to come before the command, which takes its answer while it runs.
  m_controller->Scripted().QueueAnswer(PromptAnswer::Cancel);
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::Cancelled);
  EXPECT_TRUE(m_controller->Tasks().Empty());
  EXPECT_FALSE(m_controller->RunnerActive());

  // Takes the place of the table selected above. With no text given, the first field found in the
  // tree will do.
  ASSERT_TRUE(SelectItem(kSourceSide, kLevelField));
  // Counted after the cancelled question, which has left its own message, so the comparison
  // measures just what the next call adds.
  const size_t asked = m_controller->Scripted().Records().size();
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::NothingToQueue);
  EXPECT_EQ(m_controller->Scripted().Records().size(), asked) << "no question";
  EXPECT_TRUE(m_controller->Tasks().Empty());
  EXPECT_FALSE(m_controller->RunnerActive()) << "a runner without a task stays WORKING for good";
  EXPECT_EQ(m_controller->ControllerState.load(), RunnerState::Idle);
}

// A request built from names needs no selection: nothing is selected in either tree.
TEST_F(MigrateCommandTest, AConfirmedTableQueuesATaskWithTheFieldsOfBothSides) {
  ConnectSides();
  EXPECT_FALSE(m_controller->SelectedItem(kSourceSide));
  EXPECT_FALSE(m_controller->SelectedItem(kTargetSide));
  // The same label goes into the request and is then expected in the confirmation and in the task.
  const std::string target = TargetDatabaseLabel();
  // The names as the command copies them; once the task runs, its reconnect may set them again.
  const std::string sourceDbms = m_controller->SourceDbmsName, targetDbms = m_controller->TargetDbmsName;
  // This test queues no answer, unlike those that cancel, and the command is expected to go
  // through.
  const MigrateResult result =
      MigrateCommand(*m_controller, {{ObjectKind::Table, "sales", "Customers"}, {ObjectKind::Database, target, ""}});
  ASSERT_EQ(result.outcome, MigrateOutcome::Queued);
  // Stops here on a null task, since the checks below dereference it.
  ASSERT_NE(result.task, nullptr);
  EXPECT_EQ(m_controller->Scripted().MessageTexts().back(),
            "Convert table [Customers] into Target database [" + target + "]?");
  EXPECT_EQ(result.task->kind, TaskKind::ConvertTable);
  EXPECT_EQ(result.task->category, TaskCategory::Migration);
  EXPECT_EQ(result.task->sourceDatabase, "sales");
  EXPECT_EQ(result.task->sourceObject, "Customers");
  EXPECT_EQ(result.task->targetDatabase, target);
  EXPECT_EQ(result.task->sourceDbms, sourceDbms);
  EXPECT_EQ(result.task->targetDbms, targetDbms);
  // Keeps the comparison of the source names meaningful: two empty names would be equal as well.
  EXPECT_FALSE(sourceDbms.empty());
  // The request names a database as its target and no object in it, so the task is queued with
  // these two fields empty.
  EXPECT_TRUE(result.task->targetObject.empty());
  EXPECT_TRUE(result.task->objectMarker.empty());
  EXPECT_EQ(m_controller->Tasks().Size(), 1u);
  // The queued task runs on by itself, so its end is awaited before the log is searched for the
  // closing line.
  EXPECT_EQ(WaitForEnd(result.task), TaskState::Success);
  EXPECT_GE(IndexOf("[Customers] 25 records converted, convertion completed SUCCESSFULLY!"), 0);
}

// The root, refused with a table as source, is accepted with a database. Declining gives
// CancelledClone, an outcome separate from the Cancelled of a conversion.
TEST_F(MigrateCommandTest, TheTargetRootWithASourceDatabaseAsksToCloneIt) {
  ConnectSides();
  ASSERT_TRUE(SelectItem(kTargetSide, kLevelRoot));
  ASSERT_TRUE(SelectItem(kSourceSide, kLevelDatabase, "sales"));
  m_controller->Scripted().QueueAnswer(PromptAnswer::Cancel);
  EXPECT_EQ(MigrateSelected().outcome, MigrateOutcome::CancelledClone);
  EXPECT_EQ(m_controller->Scripted().MessageTexts().back(), "Clone database [sales] of source tree?");
  EXPECT_TRUE(m_controller->Tasks().Empty());
  EXPECT_FALSE(m_controller->RunnerActive());
}

}  // namespace
}  // namespace transita::test
