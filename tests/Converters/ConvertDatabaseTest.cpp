// Whole-database migrations end to end: ConvertDatabase into the current workbook, CloneDatabase
// into a new one, and the view kinds a workbook cannot hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ConvertDatabaseTest = MigrationTest;

// Runs the whole migration of "sales" once, then checks it twice: first through the log, which
// shows the order of events, then through the saved workbook as xlrd reads it.
TEST_F(ConvertDatabaseTest, TablesBecomeSheetsAndTheHeadersAreFormattedOnceAfterTheLast) {
  ConnectSides();
  // A database task leaves the table name empty. The record is kept, rather than only the end
  // state that Run returns, so that progress can be read after the end.
  std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertDatabase, "sales", "", m_targetDatabase);
  EXPECT_EQ(WaitForEnd(task), TaskState::Success);
  EXPECT_EQ(task->progress.load(), 100);

  EXPECT_GE(IndexOf("Convert Tables of database [sales]"), 0);
  // Names with a blank are migrated like any other, under their own names.
  EXPECT_GE(IndexOf("[Order Details] 9000 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_GE(IndexOf("[Quarterly \"Targets\"] 8 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_TRUE(LinesWith("is written to sheet").empty());
  EXPECT_TRUE(LinesWith("VIEW:").empty()) << "ConvertDatabase converts no views";
  EXPECT_TRUE(LinesWith("Order Summary").empty());
  // The 10,000-character note of customer 12 is longer than a text slot: it is read in pieces
  // and arrives whole, so nothing is reported cut.
  EXPECT_TRUE(LinesWith("values cut").empty());

  // The header step covers the whole database, so it logs one line however many tables there are.
  const std::vector<std::string> heads = LinesWith("MSEXCEL_SetTableHead of [sales]");
  ASSERT_EQ(heads.size(), 1u);
  long lastTable = -1;
  // Each search starts one past the previous hit and a negative index ends it. With hits at 5, 9
  // and 14, lastTable ends as 14, and the header line must come after that.
  for (long at = IndexOf("convertion completed SUCCESSFULLY!"); at >= 0;
       at = IndexOf("convertion completed SUCCESSFULLY!", at + 1))
    lastTable = at;
  EXPECT_GT(IndexOf("MSEXCEL_SetTableHead of [sales]"), lastTable);

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  // Sheet rows are records plus the header row: the 9000 records logged for Order Details give
  // 9001, and the 8 of Quarterly "Targets" give 9.
  const std::map<std::string, int> expected = {{"Customers", 26},
                                               {"Employees", 7},
                                               {"Products", 13},
                                               {"Orders", 4501},
                                               {"Ship-Regions", 7},
                                               {"Order Details", 9001},
                                               {"Quarterly \"Targets\"", 9}};
  for (const auto& [name, rows] : expected) {
    const SheetRead* sheet = book.Sheet(name);
    ASSERT_NE(sheet, nullptr) << name;
    EXPECT_EQ(sheet->rows, rows) << name;
    EXPECT_TRUE(sheet->headerBold) << name;
  }
  // Order Summary is a view, so a sheet of that name would mean the table list had let views in.
  EXPECT_EQ(book.Sheet("Order Summary"), nullptr);
  EXPECT_EQ(book.Sheet("Quarterly \"Targets\"")->cells[0][2].second, "Target Amount");
  // Customer 12's note whole; customer 3 keeps its apostrophes.
  const SheetRead* customers = book.Sheet("Customers");
  // The columns are found by their header text, so the checks do not depend on column order. Zero
  // doubles as "not found" for Notes, which is why the index must be above 0.
  size_t notes = 0, company = 0;
  for (size_t c = 0; c < customers->cells[0].size(); ++c) {
    if (customers->cells[0][c].second == "Notes") notes = c;
    if (customers->cells[0][c].second == "CompanyName") company = c;
  }
  ASSERT_GT(notes, 0u);
  // Row 0 is the header, so customer 12 sits at row index 12.
  const std::string& note = customers->cells[12][notes].second;
  EXPECT_EQ(note.size(), 10000u);
  EXPECT_EQ(note.rfind("Long note: abcdefghij", 0), 0u);
  // "Long note: " takes 11 of the 10,000 characters. The other 9,989 are 998 full runs of the ten
  // letters and nine more, so the text ends in the j of the last full run and then abcdefghi. A
  // lost or repeated piece would shift this ending.
  EXPECT_EQ(note.substr(note.size() - 10), "jabcdefghi");
  EXPECT_EQ(customers->cells[3][company].second, "O'Brien & Sons");
  EXPECT_EQ(customers->cells[17][company].second, "The \"Big Cheese\"");
}

TEST_F(ConvertDatabaseTest, TheSecondSampleDatabaseArrivesWholeUnderItsOwnNames) {
  ConnectSides();
  EXPECT_EQ(Run(TaskKind::ConvertDatabase, "inventory", "", m_targetDatabase), TaskState::Success);
  EXPECT_TRUE(LinesWith("is written to sheet").empty()) << "every name is a sheet name";
  EXPECT_TRUE(LinesWith("values cut").empty());
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* warehouses = book.Sheet("Warehouses");
  const SheetRead* stock = book.Sheet("Stock");
  ASSERT_NE(warehouses, nullptr);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(warehouses->rows, 5);
  EXPECT_EQ(stock->rows, 49);
  EXPECT_TRUE(stock->headerBold);
  // Row 4 is the last of the four warehouses; its name checks that text outside ASCII survives the
  // copy.
  EXPECT_EQ(warehouses->cells[4][1].second, "東京倉庫");
  // A row may be read back with fewer than four cells, so the length is tested before indexing. A
  // missing cell and an empty one both count as empty.
  EXPECT_EQ(warehouses->cells[4].size() < 4 ? "" : warehouses->cells[4][3].second, "");
  EXPECT_EQ(stock->cells[0][1].second, "ProductCode");
}

TEST_F(ConvertDatabaseTest, CloneCreatesTheSourceDatabasesWorkbookBesideTheTarget) {
  ConnectSides();
  // The target here is a plain database name, not a workbook path; it becomes sales.xls in the
  // target folder.
  std::shared_ptr<TaskRecord> task = Queue(TaskKind::CloneDatabase, "sales", "", "sales");
  EXPECT_EQ(WaitForEnd(task), TaskState::Success);
  EXPECT_EQ(task->progress.load(), 100);

  const std::string clone = m_home + "target/sales.xls";
  ASSERT_TRUE(std::filesystem::exists(clone));
  const WorkbookRead book = ReadWithXlrd(clone, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
  EXPECT_TRUE(book.Sheet("Orders")->headerBold);
  // The views are walked: each leaves an empty script and a line that workbooks hold none.
  EXPECT_GE(IndexOf("Convert Views of database [sales]"), 0);
  EXPECT_GE(IndexOf("VIEW: [sales].[Order Summary] Converting..... "), 0);
  EXPECT_GE(IndexOf("NO SUPPORT! No Views Supported in Excel!"), 0);
  EXPECT_TRUE(std::filesystem::exists(m_home + "data_cache/Order Summary.vw"));
  EXPECT_EQ(std::filesystem::file_size(m_home + "data_cache/Order Summary.vw"), 0u);
  // The original target stays as it was.
  EXPECT_EQ(ReadWithXlrd(m_workbook, true).Sheet("Orders"), nullptr);
}

// Names that need quoting on both sides: a database with a blank and a double quote, a table
// with a double quote, columns with a backquote and a blank. Each reaches its side as one name.
TEST_F(ConvertDatabaseTest, NamesWithQuotesAndBlanksAreQuotedOnBothSides) {
  // Within backquotes a double quote is an ordinary character and a doubled backquote stands for
  // one, so the first column is named a`b. Likewise 'x''y' stores x'y. The leading DROP clears
  // what a run that ended early may have left on the server.
  ASSERT_TRUE(
      RunOnTestServer("DROP DATABASE IF EXISTS `odd \"db`; CREATE DATABASE `odd \"db`; "
                      "CREATE TABLE `odd \"db`.`Q\"T` (`a``b` VARCHAR(10), `c d` VARCHAR(10)); "
                      "INSERT INTO `odd \"db`.`Q\"T` VALUES ('x''y', NULL), ('2', 'two');"));
  ConnectSides();
  // The name is passed raw, without quoting; the migration has to quote it for each side.
  EXPECT_EQ(Run(TaskKind::ConvertDatabase, "odd \"db", "", m_targetDatabase), TaskState::Success);
  EXPECT_GE(IndexOf("[Q\"T] 2 records converted, convertion completed SUCCESSFULLY!"), 0);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* sheet = book.Sheet("Q\"T");
  ASSERT_NE(sheet, nullptr);
  // A fatal check, because the lines below index rows up to 2.
  ASSERT_EQ(sheet->rows, 3);
  EXPECT_EQ(sheet->cells[0][0].second, "a`b");
  EXPECT_EQ(sheet->cells[0][1].second, "c d");
  EXPECT_EQ(sheet->cells[1][0].second, "x'y");
  // The NULL may come back as no cell or as an empty text, but not as a word such as NULL.
  EXPECT_TRUE(sheet->cells[1].size() < 2 || sheet->cells[1][1].second.empty());
  EXPECT_EQ(sheet->cells[2][1].second, "two");
  // A failed ASSERT above returns before this line; the DROP at the start of the next run then
  // removes the database.
  RunOnTestServer("DROP DATABASE `odd \"db`;");
}

TEST_F(ConvertDatabaseTest, ViewTasksFailWithoutTouchingAnything) {
  ConnectSides();
  for (TaskKind kind : {TaskKind::ConvertViews, TaskKind::ConvertView}) {
    // Only the single-view kind names a view; the other covers the whole database and leaves the
    // name empty.
    std::shared_ptr<TaskRecord> task =
        Queue(kind, "sales", kind == TaskKind::ConvertView ? "Order Summary" : "", m_targetDatabase);
    EXPECT_EQ(WaitForEnd(task), TaskState::Failure);
    EXPECT_EQ(task->progress.load(), 0);
  }
  const std::vector<std::string> lines = LinesWith("Excel Datafiles have no Views to convert !!!");
  EXPECT_EQ(lines.size(), 2u);
  // IndexOf gives the first match, so this compares the first task's lines: its failure follows
  // the reason directly, with nothing logged between them.
  EXPECT_EQ(IndexOf("Operation FAILURE!"), IndexOf("Excel Datafiles have no Views to convert !!!") + 1);
  // CloneDatabase logs a VIEW: line for each view it walks; none here shows that these tasks end
  // before reaching any view.
  EXPECT_TRUE(LinesWith("VIEW:").empty());
}

}  // namespace
}  // namespace transita::test
