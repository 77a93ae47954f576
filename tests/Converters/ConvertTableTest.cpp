// ConvertTable tasks end to end: the Orders table of "sales" into a workbook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include "excel/sql/PreparedStatement.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "support/XlrdDump.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace transita::test {
namespace {

using ConvertTableTest = MigrationTest;

TEST_F(ConvertTableTest, OrdersArriveWholeAsTextWithAFormattedHeader) {
  ConnectSides();
  // Another directory made current after the Migrate command (a second thread may do so): the
  // script files still land in data_cache.
  std::filesystem::current_path(m_home + "target");
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(task), TaskState::Success);
  // The task record carries the copy's counts.
  EXPECT_EQ(task->rowsWritten.load(), 4500u);
  EXPECT_EQ(task->rowsRefused.load(), 0u);
  EXPECT_EQ(task->valuesCut.load(), 0u);
  // The task list was asked to redraw when the task was queued and again when it began.
  EXPECT_EQ(m_controller->RedrawRequests(), 2);

  EXPECT_GE(IndexOf("TABLE: [sales].[Orders] Migrating..... "), 0);
  const long created = IndexOf("Create table [Orders] SUCCESSFULLY!!!");
  const long at2000 = IndexOf("[Orders] 2000 records converted!");
  const long at4000 = IndexOf("[Orders] 4000 records converted!");
  const long final = IndexOf("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_GE(created, 0);
  EXPECT_GT(at2000, created);
  EXPECT_GT(at4000, at2000);
  EXPECT_GT(final, at4000);
  EXPECT_EQ(LinesWith("records converted!").size(), 2u);
  EXPECT_TRUE(LinesWith("ERROR").empty());
  EXPECT_TRUE(LinesWith("refused").empty());
  EXPECT_GT(IndexOf("Operation completed SUCCESSFULLY!"), final);

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* orders = book.Sheet("Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->rows, 4501);
  EXPECT_TRUE(orders->headerBold);
  EXPECT_TRUE(orders->headerFramed);
  const auto& header = orders->cells[0];
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header[0].second, "OrderID");
  size_t shipped = header.size();
  for (size_t c = 0; c < header.size(); ++c)
    if (header[c].second == "ShippedDate") shipped = c;
  ASSERT_LT(shipped, header.size());
  // Every value is text (xlrd type 1); the first order is 10001, and order 10050 (n = 50) has
  // no shipping date: an empty text.
  for (size_t r = 1; r < orders->cells.size(); ++r)
    for (const auto& cell : orders->cells[r]) ASSERT_TRUE(cell.first == 1 || cell.first == 0) << r;
  EXPECT_EQ(orders->cells[1][0].second, "10001");
  EXPECT_EQ(orders->cells[50][0].second, "10050");
  EXPECT_TRUE(orders->cells[50].size() <= shipped || orders->cells[50][shipped].second.empty());
  EXPECT_FALSE(orders->cells[49][shipped].second.empty());
  // Order 10011 ships to customer 3, "O'Brien & Sons"; order 10015 to customer 6 (CJK).
  size_t shipName = header.size();
  for (size_t c = 0; c < header.size(); ++c)
    if (header[c].second == "ShipName") shipName = c;
  ASSERT_LT(shipName, header.size());
  EXPECT_EQ(orders->cells[11][shipName].second, "O'Brien & Sons");
  EXPECT_EQ(orders->cells[15][shipName].second, "北京贸易有限公司");

  // Gnumeric reads the same rows.
  const std::vector<std::string> csv = ReadWithSsconvert(m_workbook);
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.size(), 4501u);
  EXPECT_EQ(csv[1].substr(0, 6), "10001,");

  // The script files in data_cache: the create statement and every insert.
  std::ifstream create(m_home + "data_cache/Orders");
  std::string statement((std::istreambuf_iterator<char>(create)), {});
  EXPECT_EQ(statement.rfind("Create Table `Orders` (`OrderID` Text ,", 0), 0u) << statement;
  std::ifstream data(m_home + "data_cache/Orders.data");
  size_t inserts = 0;
  for (std::string line; std::getline(data, line);) inserts += line.rfind("insert into `Orders` values (", 0) == 0;
  EXPECT_EQ(inserts, 4500u);
  // The copies of the rows are for the user only.
  for (const char* name : {"data_cache/Orders", "data_cache/Orders.data"})
    EXPECT_EQ(std::filesystem::status(m_home + name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
  EXPECT_FALSE(std::filesystem::exists(m_home + "target/Orders.data"));
}

// The rows reach the workbook through one prepared insert with each row's values bound: the
// engine parses a few statements for the table (its create statement, the header's), not one
// a row; the ".data" script holds the rows' statements all the same.
TEST_F(ConvertTableTest, TheRowsAreBoundToOneInsertNotParsedOneByOne) {
  ConnectSides();
  const uint64_t before = sql::StatementsPrepared();
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(task), TaskState::Success);
  EXPECT_EQ(task->rowsWritten.load(), 4500u);
  EXPECT_LT(sql::StatementsPrepared() - before, 50u);
  std::ifstream data(m_home + "data_cache/Orders.data");
  size_t inserts = 0;
  for (std::string line; std::getline(data, line);) inserts += line.rfind("insert into `Orders` values (", 0) == 0;
  EXPECT_EQ(inserts, 4500u);
}

// With DataCache off the rows reach the sheet as before and no copy of them reaches the disk;
// a copy an earlier migration of the table left is removed, so none disagrees with the sheet.
TEST_F(ConvertTableTest, WithoutTheDataCacheNoCopyOfTheRowsIsKept) {
  ConnectSides();
  m_controller->UpdateSettings([](AcceptedSettings& settings) { settings.DataCache = false; });
  std::filesystem::create_directories(m_home + "data_cache");
  std::ofstream(m_home + "data_cache/Orders.data") << "insert into `Orders` values ('stale');\n";
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(task), TaskState::Success);
  EXPECT_EQ(task->rowsWritten.load(), 4500u);
  EXPECT_GE(IndexOf("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_TRUE(LinesWith("CHARACTER SET").empty());
  EXPECT_FALSE(std::filesystem::exists(m_home + "data_cache/Orders.data"));
  // The create statement holds no rows: it is written as ever.
  EXPECT_TRUE(std::filesystem::exists(m_home + "data_cache/Orders"));
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
}

// A workbook the user keeps a sheet of their own in: the migrated table gets its header row,
// the user's sheet (its first row data, with widths and a frozen pane of its own) stays as it
// was, and so does the workbook's default sheet.
TEST_F(ConvertTableTest, AUsersOwnSheetKeepsItsFirstRowWidthsAndPanes) {
  ConnectSides();
  m_controller->ReleaseSideConnection(kTargetSide);
  {
    xls::Workbook book = xls::LoadWorkbook(m_workbook);
    xls::Sheet& notes = book.AddSheet("Notes");
    notes.SetText(0, 0, "2024-01-05");
    notes.SetText(0, 1, "paid in full");
    notes.SetText(1, 0, "2024-02-11");
    notes.SetColumnWidth(0, 0, 20 * 256);
    notes.SetColumnWidth(1, 1, 9 * 256);
    notes.FreezePanes(2, 1);
    xls::SaveWorkbook(book, m_workbook);
  }
  ASSERT_TRUE(m_controller->ConnectTarget());
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);

  std::map<std::string, std::vector<XlrdLine>> facts;  // by kind, for the sheets Notes (1) and Sheet3 (0)
  for (XlrdLine& line : RunXlrdDump(m_workbook))
    if (line.size() > 1 && (line[1] == "0" || line[1] == "1")) facts[line[0]].push_back(line);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_TRUE(book.Sheet("Orders")->headerBold);
  EXPECT_TRUE(book.Sheet("Orders")->frozen);
  // Sheet3 is sheet 0, Notes sheet 1: their panes, widths and first rows as they were.
  EXPECT_EQ(facts["pane"], (std::vector<XlrdLine>{{"pane", "0", "0", "0", "0"}, {"pane", "1", "1", "2", "1"}}));
  EXPECT_EQ(facts["colwidth"], (std::vector<XlrdLine>{{"colwidth", "1", "0", "5120"}, {"colwidth", "1", "1", "2304"}}));
  EXPECT_TRUE(facts["rowformat"].empty());
  ASSERT_EQ(facts["format"].size(), 3u);
  for (const XlrdLine& format : facts["format"]) {
    ASSERT_GE(format.size(), 11u);
    EXPECT_EQ(format[4], "0") << format[2] << "," << format[3];   // not bold
    EXPECT_EQ(format[10], "0") << format[2] << "," << format[3];  // no fill
  }
  EXPECT_EQ(book.Sheet("Notes")->cells[0][1].second, "paid in full");
}

// A controller that requests the stop as soon as a given log line is appended (on the runner,
// inside the row copy), so the stop lands at a known row.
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

TEST_F(ConvertTableTest, AStopDuringTheCopyKeepsTheRowsSoFarAndStillFormatsTheHeader) {
  UseController(std::make_unique<StopAtLine>("[Orders] 2000 records converted!"));
  ConnectSides();
  // The rows after the stop and the tables after Orders were not converted.
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTables, "sales", "", m_targetDatabase);
  EXPECT_EQ(WaitForEnd(task), TaskState::Failure);
  EXPECT_LT(task->progress.load(), 90) << "a stopped task shows where it stopped, not a full bar";

  const long progress = IndexOf("[Orders] 2000 records converted!");
  ASSERT_GE(progress, 0);
  EXPECT_EQ(IndexOf("Data Converting Terminaled!"), progress + 1);
  // The cut table says so, never that it completed.
  EXPECT_EQ(IndexOf("[Orders] stopped at 2000 records"), progress + 2);
  EXPECT_TRUE(LinesWith("[Orders] 2000 records converted, convertion completed").empty());
  const long tables = IndexOf("Tables Converting Terminaled!");
  EXPECT_EQ(tables, progress + 3);
  EXPECT_GT(IndexOf("MSEXCEL_SetTableHead of [sales]"), tables);
  EXPECT_TRUE(LinesWith("TABLE: [sales].[Products]").empty()) << "no table after the stop";

  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* orders = book.Sheet("Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->rows, 2001);
  EXPECT_TRUE(orders->headerBold);
}

TEST_F(ConvertTableTest, AfterStopAllTheTasksLeftInThePassEndAsFailuresNotSuccesses) {
  UseController(std::make_unique<StopAtLine>("[Orders] 2000 records converted!"));
  ConnectSides();
  std::shared_ptr<TaskRecord> first = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  std::shared_ptr<TaskRecord> second = Queue(TaskKind::ConvertTable, "sales", "Customers", m_targetDatabase);
  // The pass in progress still starts the second task; its copy ends after one row.
  EXPECT_EQ(WaitForEnd(first), TaskState::Failure);
  EXPECT_EQ(WaitForEnd(second), TaskState::Failure);
  EXPECT_GE(IndexOf("[Orders] stopped at 2000 records"), 0);
  EXPECT_GE(IndexOf("[Customers] stopped at 1 records"), 0);
  EXPECT_TRUE(LinesWith("convertion completed SUCCESSFULLY!").empty());
  EXPECT_LT(first->progress.load(), 100);
  EXPECT_LT(second->progress.load(), 100);
}

// Records the progress of the task in hand as each table of a database task begins.
class ProgressAtTables : public TestMigrationController {
 public:
  std::vector<int32_t> Seen() {
    std::lock_guard<std::mutex> lock(m_seenMutex);
    return m_seen;
  }

 protected:
  void AppendLine(LogLine line) override {
    const bool table = line.text.find("Migrating..... ") != std::string::npos;
    TestMigrationController::AppendLine(std::move(line));
    if (!table) return;
    if (const std::shared_ptr<TaskRecord> task = Runner().TaskInHand()) {
      std::lock_guard<std::mutex> lock(m_seenMutex);
      m_seen.push_back(task->progress.load());
    }
  }

 private:
  std::mutex m_seenMutex;
  std::vector<int32_t> m_seen;
};

TEST_F(ConvertTableTest, ADatabaseTasksBarMovesTableByTable) {
  auto owned = std::make_unique<ProgressAtTables>();
  ProgressAtTables* c = owned.get();
  UseController(std::move(owned));
  ConnectSides();
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTables, "sales", "", m_targetDatabase);
  EXPECT_EQ(WaitForEnd(task), TaskState::Success);
  const std::vector<int32_t> seen = c->Seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << "table " << i;
  EXPECT_LT(seen.back(), 90);
  EXPECT_EQ(task->progress.load(), 100);
}

TEST_F(ConvertTableTest, TwoTasksQueuedBackToBackBothConvertAllTheirRows) {
  ConnectSides();
  std::shared_ptr<TaskRecord> first = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  std::shared_ptr<TaskRecord> second = Queue(TaskKind::ConvertTable, "sales", "Customers", m_targetDatabase);
  EXPECT_EQ(WaitForEnd(first), TaskState::Success);
  EXPECT_EQ(WaitForEnd(second), TaskState::Success);
  EXPECT_GE(IndexOf("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_GE(IndexOf("[Customers] 25 records converted, convertion completed SUCCESSFULLY!"), 0);

  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  ASSERT_NE(book.Sheet("Customers"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
  EXPECT_EQ(book.Sheet("Customers")->rows, 26);
  EXPECT_TRUE(book.Sheet("Orders")->headerBold);
  EXPECT_TRUE(book.Sheet("Customers")->headerBold);
}

TEST_F(ConvertTableTest, ATargetNamedByARelativePathIsTheWorkFoldersWorkbookWhateverTheCurrentDirectory) {
  ConnectSides();
  // migrator.cfg written by hand names the workbook relative to the work folder, and the
  // program runs in another directory: opening, switching to and saving the workbook must not
  // go through that one.
  std::filesystem::create_directories(m_home + "elsewhere");
  std::filesystem::current_path(m_home + "elsewhere");
  m_controller->UpdateSettings([](AcceptedSettings& settings) {
    settings.Target.SourceName = "target/target.xls";
    settings.Target.CatalogName.clear();
  });
  ASSERT_TRUE(m_controller->ConnectTarget());
  const std::string database = m_controller->Connection(kTargetSide).currentDatabase;
  EXPECT_EQ(database, m_targetDatabase);
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Customers", database), TaskState::Success);

  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Customers"), nullptr);
  EXPECT_EQ(book.Sheet("Customers")->rows, 26);
  EXPECT_TRUE(std::filesystem::is_empty(m_home + "elsewhere"));
}

TEST_F(ConvertTableTest, AFinalSaveThatFailsEndsTheTaskInFailureWithTheReason) {
  const std::string folder = m_home + "target";
  UseController(std::make_unique<MoveFolderAtLine>("[Orders] 4000 records converted!", folder));
  ConnectSides();
  const TaskState state = Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  std::filesystem::rename(folder + "-away", folder);
  EXPECT_EQ(state, TaskState::Failure);
  const std::vector<std::string> errors = LinesWith("rows that ran are not on disk");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::HasSubstr("could not be saved"));
  EXPECT_THAT(errors[0], ::testing::HasSubstr("(4500 rows that ran are not on disk)"));
  EXPECT_GT(IndexOf("Operation FAILURE!"), IndexOf("rows that ran are not on disk"));
  EXPECT_TRUE(LinesWith("Operation completed SUCCESSFULLY!").empty());
  // The file keeps its last save: the workbook as the task found it (the CREATE TABLE waited
  // for a save point, and the rows were too few for one).
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  EXPECT_NE(book.Sheet("Sheet3"), nullptr);
  EXPECT_EQ(book.Sheet("Orders"), nullptr);
}

// A whole database whose final save fails: every table the log called converted but whose rows
// the file does not hold has a line saying how many are not on disk, and the task's count of
// rows written is what the file holds.
TEST_F(ConvertTableTest, AFailedFinalSaveOfADatabaseSaysWhichTablesRowsAreNotOnDisk) {
  const std::string folder = m_home + "target";
  UseController(std::make_unique<MoveFolderAtLine>("[Orders] 4000 records converted!", folder));
  ConnectSides();
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertDatabase, "sales", "", m_targetDatabase);
  const TaskState state = WaitForEnd(task);
  std::filesystem::rename(folder + "-away", folder);
  EXPECT_EQ(state, TaskState::Failure);

  const std::regex doneLine(R"(\[(.+)\] (\d+) records converted, convertion completed SUCCESSFULLY!)");
  const std::regex lostLine(R"(\[(.+)\] (\d+) of its (\d+) records converted are not on disk: .*final save failed)");
  std::map<std::string, uint64_t> done, lost;
  for (const std::string& line : m_controller->Messages()) {
    std::smatch m;
    if (std::regex_search(line, m, doneLine)) done[m[1]] = std::stoull(m[2]);
    if (std::regex_search(line, m, lostLine)) {
      lost[m[1]] = std::stoull(m[2]);
      EXPECT_EQ(std::stoull(m[3]), done[m[1]]) << line;
    }
  }
  ASSERT_FALSE(done.empty());
  EXPECT_TRUE(lost.contains("Orders"));
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  uint64_t onDisk = 0;
  for (const auto& [table, rows] : done) {
    // Names a sheet name keeps as they are (the others are written to sheets named otherwise).
    if (!std::regex_match(table, std::regex("[A-Za-z ]+"))) continue;
    const SheetRead* sheet = book.Sheet(table);
    const uint64_t held = sheet ? static_cast<uint64_t>(sheet->rows) - 1 : 0;
    onDisk += held;
    EXPECT_EQ(held, rows - (lost.contains(table) ? lost[table] : 0)) << table;
  }
  EXPECT_EQ(task->rowsWritten, onDisk);
}

TEST_F(ConvertTableTest, ASourceDatabaseThatIsGoneEndsTheTaskInFailure) {
  ConnectSides();
  // The table task switches with MSSQL_UseDatabase, the database tasks run the use statement
  // themselves: each logs the same line, as it stands, before the task's end.
  for (TaskKind kind : {TaskKind::ConvertTable, TaskKind::ConvertTables, TaskKind::ConvertDatabase}) {
    SCOPED_TRACE(static_cast<uint32_t>(kind));
    const long before = static_cast<long>(m_controller->Messages().size());
    std::shared_ptr<TaskRecord> task =
        Queue(kind, "gone_db", kind == TaskKind::ConvertTable ? "Orders" : "", m_targetDatabase);
    EXPECT_EQ(WaitForEnd(task), TaskState::Failure);
    const long error = IndexOf("Select Source Database[gone_db] Error!", before);
    ASSERT_GE(error, 0);
    EXPECT_EQ(m_controller->Messages()[error], "Select Source Database[gone_db] Error!");
    EXPECT_EQ(IndexOf("Operation FAILURE!", before), error + 1);
    EXPECT_EQ(task->progress.load(), 0);
  }
  EXPECT_TRUE(LinesWith("Migrating").empty());
}

}  // namespace
}  // namespace transita::test
