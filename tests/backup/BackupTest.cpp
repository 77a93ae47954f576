// Backups end to end: "sales" migrated into a workbook, backed up through the Backup command
// (the folder browser answered) by the real runner, the script files read back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "BackupSupport.h"

namespace transita::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<std::string> kSalesTables = {
    "Customers", "Employees", "Order Details", "Orders", "Products", "Quarterly \"Targets\"", "Ship-Regions"};

std::vector<std::string> WithExtension(const std::vector<std::string>& names, const std::string& extension) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.push_back(name + extension);
  return out;
}

TEST_F(BackupTest, WholeWorkbookBackupWritesEveryTableBelowTheChosenFolder) {
  MigrateSales();
  ASSERT_TRUE(SelectTarget(kLevelDatabase));
  // The current directory belongs to the other thread as much as to the backup: it is neither
  // used nor changed.
  std::filesystem::current_path(m_home + "target");
  const BackupResult result = BackupInto(m_home + "bk");
  ASSERT_EQ(result.outcome, BackupOutcome::Queued);
  const std::shared_ptr<TaskRecord>& task = result.task;
  EXPECT_EQ(static_cast<TaskState>(task->state.load()), TaskState::Success);
  EXPECT_EQ(task->category, TaskCategory::Backup);
  EXPECT_EQ(task->kind, TaskKind::BackupDatabase);
  EXPECT_EQ(task->objectMarker, "A");
  EXPECT_EQ(task->targetDatabase, m_targetDatabase);
  EXPECT_EQ(task->targetDbms, m_controller->TargetDbmsName);
  EXPECT_TRUE(task->sourceDbms.empty() && task->sourceDatabase.empty() && task->sourceObject.empty());
  EXPECT_EQ(task->progress.load(), 100);
  const std::vector<PromptRecord> prompts = m_controller->Scripted().Records();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].kind, PromptRecord::Kind::Folder);
  EXPECT_EQ(prompts[0].text, "Please choise your backup directory:");
  // The browser opens in the work folder, whatever the process's current directory is.
  EXPECT_EQ(prompts[0].file.directory, m_home);
  EXPECT_EQ(m_directory.Directory(), m_home + "bk");

  const std::string db = m_home + "bk/sales";
  EXPECT_EQ(FilesIn(db), (std::vector<std::string>{"DATA", "MANIFEST", "TABLES"}));  // no view scripts
  EXPECT_EQ(FilesIn(db + "/TABLES"), WithExtension(kSalesTables, ".tbl"));
  EXPECT_EQ(FilesIn(db + "/DATA"), WithExtension(kSalesTables, ".data"));
  EXPECT_THAT(Contents(db + "/TABLES/Orders.tbl"), StartsWith("CREATE TABLE Orders(\nOrderID VARCHAR(255) "));
  EXPECT_THAT(Contents(db + "/TABLES/Ship-Regions.tbl"), StartsWith("CREATE TABLE `Ship-Regions`("));
  const std::vector<std::string> orders = Lines(db + "/DATA/Orders.data");
  ASSERT_EQ(orders.size(), 4500u);
  EXPECT_THAT(orders[0], StartsWith("insert into Orders values ('10001',"));
  EXPECT_EQ(Lines(db + "/DATA/Customers.data").size(), 25u);

  EXPECT_GE(IndexOf("Backup Tables of database [" + m_targetDatabase + "]"), 0);
  EXPECT_GE(IndexOf("[Orders]    4500 records backuped!"), 0);
  EXPECT_GE(IndexOf("Backup Views of database [" + m_targetDatabase + "]"), 0);
  EXPECT_GE(IndexOf("holds no views: no view scripts written"), 0);
  EXPECT_TRUE(LinesWith("ERROR").empty());
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_home + "target"));
  std::vector<std::string> beside = FilesIn(m_home + "target");
  std::erase_if(beside, [](const std::string& name) { return name[0] == '.'; });  // the writer's lock
  EXPECT_EQ(beside, (std::vector<std::string>{"sales.xls"}));
}

// Records the progress of the task that logs the start of the views' backup: the one task
// still pending (a task runs on the runner's thread as soon as it is queued, so it is found
// by its state, not by which task the test queued last).
class ProgressAtViews : public TestMigrationController {
 public:
  std::atomic<int32_t> atViews{-1};

 protected:
  void AppendLine(LogLine line) override {
    if (line.text.find("Backup Views of database") != std::string::npos) {
      for (const auto& task : Tasks().Snapshot())
        if (task->state.load() == static_cast<int32_t>(TaskState::Waiting)) atViews = task->progress.load();
    }
    TestMigrationController::AppendLine(std::move(line));
  }
};

TEST_F(BackupTest, TablesAndViewsFoldersBackUpTheirPartWithTheirSteps) {
  auto controller = std::make_unique<ProgressAtViews>();
  ProgressAtViews* observer = controller.get();
  UseBackupController(std::move(controller));
  MigrateSales();

  ASSERT_TRUE(SelectTarget(kLevelTablesFolder));
  m_controller->Scripted().QueuePath(m_home + "t");
  BackupResult tables = BackupCommand(*m_controller, m_directory, SelectedRequest());
  ASSERT_TRUE(tables.task);
  EXPECT_EQ(tables.task->objectMarker, "T");
  EXPECT_EQ(tables.task->targetDatabase, m_targetDatabase);
  EXPECT_EQ(WaitForEnd(tables.task), TaskState::Success);
  EXPECT_EQ(tables.task->progress.load(), 100);
  EXPECT_EQ(observer->atViews.load(), -1);  // no views asked for
  EXPECT_EQ(FilesIn(m_home + "t/sales/TABLES"), WithExtension(kSalesTables, ".tbl"));

  ASSERT_TRUE(SelectTarget(kLevelViewsFolder));
  m_controller->Scripted().QueuePath(m_home + "v");
  BackupResult views = BackupCommand(*m_controller, m_directory, SelectedRequest());
  ASSERT_TRUE(views.task);
  EXPECT_EQ(views.task->objectMarker, "V");
  EXPECT_EQ(WaitForEnd(views.task), TaskState::Success);
  EXPECT_EQ(observer->atViews.load(), 50);
  EXPECT_EQ(views.task->progress.load(), 100);
  EXPECT_FALSE(std::filesystem::exists(m_home + "v/sales/TABLES"));
  EXPECT_FALSE(std::filesystem::exists(m_home + "v/sales/VIEWS"));
}

// The request built from names: nothing needs to be selected.
TEST_F(BackupTest, OneTableGoesStraightBelowTheChosenFolder) {
  MigrateSales();
  m_controller->Tree(kTargetSide).ClearSelection();
  const BackupResult result = BackupInto(m_home + "one", {{ObjectKind::Table, m_targetDatabase, "Employees"}});
  ASSERT_TRUE(result.task);
  EXPECT_EQ(result.task->kind, TaskKind::BackupObject);
  EXPECT_EQ(result.task->objectMarker, "T");
  EXPECT_EQ(result.task->targetObject, "Employees");
  EXPECT_EQ(result.task->targetDatabase, m_targetDatabase);
  EXPECT_EQ(static_cast<TaskState>(result.task->state.load()), TaskState::Success);
  EXPECT_EQ(result.task->progress.load(), 100);
  EXPECT_EQ(FilesIn(m_home + "one"), (std::vector<std::string>{"DATA", "MANIFEST", "TABLES"}));
  EXPECT_EQ(FilesIn(m_home + "one/TABLES"), (std::vector<std::string>{"Employees.tbl"}));
  EXPECT_EQ(Lines(m_home + "one/DATA/Employees.data").size(), 6u);
}

// Requests the stop when a given log line is appended (on the runner, inside the backup).
class StopAtLine : public TestMigrationController {
 public:
  explicit StopAtLine(std::string line) : m_line(std::move(line)) {}

 protected:
  void AppendLine(LogLine line) override {
    const bool stop = line.text.find(m_line) != std::string::npos;
    TestMigrationController::AppendLine(std::move(line));
    if (stop) ControllerState = RunnerState::StopRequested;
  }

 private:
  std::string m_line;
};

TEST_F(BackupTest, AStopEndsAManyTableBackupAfterTheCurrentTable) {
  UseBackupController(std::make_unique<StopAtLine>("[Customers]      25 records backuped!"));
  MigrateSales();
  ASSERT_TRUE(SelectTarget(kLevelDatabase));
  const BackupResult result = BackupInto(m_home + "bk");
  ASSERT_TRUE(result.task);
  EXPECT_EQ(static_cast<TaskState>(result.task->state.load()), TaskState::Failure);
  EXPECT_GT(IndexOf("Tables Backup Terminaled!"), IndexOf("[Customers]      25 records backuped!"));
  EXPECT_GT(IndexOf("Operation FAILURE!"), IndexOf("Tables Backup Terminaled!"));
  // The table in hand was finished whole and no other was started, but a stopped backup is
  // incomplete: none is put in place, and its staging folder is gone.
  EXPECT_GT(IndexOf("[Customers]      25 records backuped!"), 0);
  for (const std::string& line : LinesWith("records backuped!")) EXPECT_THAT(line, ::testing::HasSubstr("[Customers]"));
  EXPECT_EQ(FilesIn(m_home + "bk"), std::vector<std::string>{});
}

TEST_F(BackupTest, AFolderThatCannotBeWrittenFailsTheTaskWithTheReason) {
  MigrateSales();
  // A file where the table scripts' folder belongs (root writes into read-only folders, so
  // that is the failure every user can meet).
  std::filesystem::create_directories(m_home + "blocked");
  std::ofstream(m_home + "blocked/TABLES") << "in the way";
  ASSERT_TRUE(SelectTarget(kLevelTable, "Orders"));
  BackupResult result = BackupInto(m_home + "blocked");
  ASSERT_TRUE(result.task);
  EXPECT_EQ(static_cast<TaskState>(result.task->state.load()), TaskState::Failure);
  const std::vector<std::string> errors = LinesWith("Create backup folder \"" + m_home + "blocked/TABLES\" ERROR: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Not a directory"));
  EXPECT_FALSE(std::filesystem::exists(m_home + "blocked/DATA"));

  if (::geteuid() != 0) {
    std::filesystem::create_directories(m_home + "ro");
    ::chmod((m_home + "ro").c_str(), 0555);
    ASSERT_TRUE(SelectTarget(kLevelDatabase));
    result = BackupInto(m_home + "ro");
    ASSERT_TRUE(result.task);
    EXPECT_EQ(static_cast<TaskState>(result.task->state.load()), TaskState::Failure);
    EXPECT_THAT(LinesWith("Create backup folder").back(), HasSubstr("Permission denied"));
    ::chmod((m_home + "ro").c_str(), 0755);
  }
}

TEST_F(BackupTest, SelectionsWithoutABackupQueueNothing) {
  // No target connection: the hint and the box, no question.
  BackupResult result = BackupCommand(*m_controller, m_directory, SelectedRequest());
  EXPECT_EQ(result.outcome, BackupOutcome::NoTargetConnection);
  EXPECT_THAT(m_controller->Tips(), ElementsAre("Please confirm your target Database connected SUCCESSFULLY!"));
  EXPECT_THAT(m_controller->Scripted().MessageTexts(), ElementsAre("No Target DataSource Connection!"));

  ConnectSides("sales");
  // Nothing selected: the request names nothing; the hint and the box, and no runner (one
  // started without a task stayed "WORKING" for good).
  m_controller->Tree(kTargetSide).ClearSelection();
  result = BackupCommand(*m_controller, m_directory, SelectedRequest());
  EXPECT_EQ(result.outcome, BackupOutcome::NoSelection);
  EXPECT_EQ(m_controller->Tips().back(), "Please select a Object in Target Databases Tree to backup!");
  EXPECT_EQ(m_controller->Scripted().MessageTexts().back(), "No selected Objects to backup!");
  EXPECT_TRUE(m_controller->Tasks().Empty());
  EXPECT_FALSE(m_controller->RunnerActive());
  EXPECT_EQ(m_controller->ControllerState.load(), RunnerState::Idle);

  m_controller->Scripted().Clear();
  struct Case {
    int level;
    const char* text;
  } cases[] = {{kLevelRoot, ""}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SelectTarget(c.level, c.text));
    result = BackupCommand(*m_controller, m_directory, SelectedRequest());
    EXPECT_EQ(result.outcome, BackupOutcome::NotBackupable);
  }
  // The root has no backup; nothing was asked but the box.
  for (const PromptRecord& r : m_controller->Scripted().Records()) EXPECT_EQ(r.kind, PromptRecord::Kind::MessageBox);
  EXPECT_THAT(m_controller->Scripted().MessageTexts(), ElementsAre("The selected object cannot be backed up!"));

  // A cancelled folder choice queues nothing either.
  ASSERT_TRUE(SelectTarget(kLevelDatabase));
  m_controller->Scripted().QueuePath(std::nullopt);
  result = BackupCommand(*m_controller, m_directory, SelectedRequest());
  EXPECT_EQ(result.outcome, BackupOutcome::Cancelled);
  EXPECT_FALSE(m_directory.Chosen());
  EXPECT_TRUE(m_controller->Tasks().Empty());

  // After all of these the next backup runs.
  result = BackupInto(m_home + "after");
  ASSERT_TRUE(result.task);
  EXPECT_EQ(static_cast<TaskState>(result.task->state.load()), TaskState::Success);
}

}  // namespace
}  // namespace transita::test
