// A second migration of a table into a workbook that holds its sheet, by the rule "If the sheet
// exists" (fail, replace, append): each run a task of its own on a workbook read from its file
// again (as a nightly run finds it), the sheets read back with xlrd.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

// xlrd's cell types.
constexpr int kEmpty = 0, kText = 1, kNumber = 2, kDate = 3;

// Keeps the error lines ("E::") apart as well.
class ErrorsController : public TestMigrationController {
 public:
  std::vector<std::string> Errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
  }

 protected:
  void AppendLine(LogLine line) override {
    if (line.severity == Severity::Error) {
      std::lock_guard lock(m_mutex);
      m_errors.push_back(line.text);
    }
    TestMigrationController::AppendLine(std::move(line));
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_errors;
};

class SheetExistsTest : public MigrationTest {
 protected:
  void SetUp() override {
    MigrationTest::SetUp();
    auto controller = std::make_unique<ErrorsController>();
    m_errors = controller.get();
    UseController(std::move(controller));
  }

  // Where the log is now: its lines and error lines so far.
  struct Mark {
    size_t lines = 0, errors = 0;
  };
  Mark Here() const { return {m_controller->Messages().size(), m_errors->Errors().size()}; }

  void SetRule(IfSheetExists rule, bool typed = false) {
    m_controller->UpdateSettings([rule, typed](AcceptedSettings& s) {
      s.IfExists = rule;
      s.TypedCells = typed;
    });
  }

  // The workbook saved and read from its file again, as the next run of the program finds it.
  void Reopen() {
    m_controller->ReleaseSideConnection(kTargetSide);
    ASSERT_TRUE(m_controller->ConnectTarget());
  }

  TaskState Migrate(const std::string& database, const std::string& table) {
    return Run(TaskKind::ConvertTable, database, table, m_targetDatabase);
  }

  std::vector<std::string> SheetNames(const WorkbookRead& book) const {
    std::vector<std::string> names;
    for (const SheetRead& sheet : book.sheets) names.push_back(sheet.name);
    return names;
  }

  // The log lines and the error lines since `mark`.
  std::vector<std::string> LogFrom(const Mark& mark) const {
    const std::vector<std::string> all = m_controller->Messages();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark.lines, all.size())), all.end());
  }
  std::vector<std::string> ErrorsFrom(const Mark& mark) const {
    const std::vector<std::string> all = m_errors->Errors();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark.errors, all.size())), all.end());
  }

  ErrorsController* m_errors = nullptr;
};

// Orders (4,500 rows) and Customers after it, then Orders again by each rule: fail refuses
// the table and keeps the sheet; replace gives the source's rows in the sheet's place; append
// gives both runs' rows under one header. The sheets stay in their order.
TEST_F(SheetExistsTest, EachRuleOnTheSecondMigrationOfATable) {
  struct Case {
    IfSheetExists rule;
    TaskState second;
    int rows;          // of the sheet Orders, header included
    const char* line;  // the line that says what became of the sheet; empty: none
  } cases[] = {
      {IfSheetExists::Fail, TaskState::Failure, 4501, ""},
      {IfSheetExists::Replace, TaskState::Success, 4501,
       "Sheet [Orders] exists: dropped with its 4500 rows and created again in its place"},
      {IfSheetExists::Append, TaskState::Success, 9001,
       "Sheet [Orders] exists with the same columns: the rows of [Orders] are added below its 4500 rows"},
  };
  for (const Case& c : cases) {
    const std::string name = IfSheetExistsText(c.rule);
    SCOPED_TRACE(name);
    ConnectSides(name);
    SetRule(c.rule);
    ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
    ASSERT_EQ(Migrate("sales", "Customers"), TaskState::Success);
    const WorkbookRead first = ReadWithXlrd(m_workbook);
    ASSERT_TRUE(first.error.empty()) << first.error;
    Reopen();

    const Mark mark = Here();
    const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
    EXPECT_EQ(WaitForEnd(task), c.second);
    const std::vector<std::string> log = LogFrom(mark);
    const std::vector<std::string> errors = ErrorsFrom(mark);
    if (c.rule == IfSheetExists::Fail) {
      EXPECT_EQ(task->rowsWritten.load(), 0u);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_THAT(errors[0], HasSubstr("TABLE: Create [sales].[Orders] ERROR !"));
      EXPECT_THAT(log, testing::Contains(HasSubstr("table \"Orders\" already exists")));
    } else {
      EXPECT_EQ(task->rowsWritten.load(), 4500u);
      EXPECT_TRUE(errors.empty()) << errors[0];
      EXPECT_THAT(log, testing::Contains(std::string(c.line)));
      EXPECT_THAT(log,
                  testing::Contains(HasSubstr("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!")));
    }

    const WorkbookRead book = ReadWithXlrd(m_workbook);
    ASSERT_TRUE(book.error.empty()) << book.error;
    EXPECT_EQ(SheetNames(book), SheetNames(first));
    const SheetRead* orders = book.Sheet("Orders");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->rows, c.rows);
    EXPECT_TRUE(orders->headerBold);
    EXPECT_TRUE(orders->frozen);
    EXPECT_EQ(orders->cells[0], first.Sheet("Orders")->cells[0]) << "one header row";
    EXPECT_EQ(orders->cells[1][0].second, "10001");
    EXPECT_EQ(orders->cells[4500][0].second, "14500");
    if (c.rows > 4501) {
      // The second run's rows below the first's, cell for cell the same.
      for (int r = 1; r <= 4500; ++r) ASSERT_EQ(orders->cells[4500 + r], orders->cells[r]) << r;
    }
    EXPECT_EQ(book.Sheet("Customers")->cells, first.Sheet("Customers")->cells);
    // The defined name covers every row (a backup reads the table through it).
    EXPECT_THAT(book.names, testing::Contains("Orders"));
  }
}

// Typed cells on appended rows follow the rule of the run that writes them, whatever the rows
// above hold: the declared types, not a guess from the sheet's first rows.
TEST_F(SheetExistsTest, AppendedRowsAreTypedAsTheirRunSays) {
  struct Case {
    bool firstTyped, secondTyped;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.firstTyped ? "typed" : "text") + "_" + (c.secondTyped ? "typed" : "text");
    SCOPED_TRACE(name);
    ConnectSides(name);
    SetRule(IfSheetExists::Append, c.firstTyped);
    ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
    Reopen();
    SetRule(IfSheetExists::Append, c.secondTyped);
    ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
    const WorkbookRead book = ReadWithXlrd(m_workbook);
    ASSERT_TRUE(book.error.empty()) << book.error;
    const SheetRead* orders = book.Sheet("Orders");
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(orders->rows, 9001);
    // OrderID, OrderDate, ShipName; order 10050 has no shipping date (ShippedDate, column 5).
    for (const auto& [row, typed] : {std::pair{1, c.firstTyped}, std::pair{4501, c.secondTyped}}) {
      EXPECT_EQ(orders->cells[row][0].first, typed ? kNumber : kText) << row;
      EXPECT_EQ(orders->cells[row][3].first, typed ? kDate : kText) << row;
      EXPECT_EQ(orders->cells[row][7].first, kText) << row;
      const auto& noShipping = orders->cells[row + 49];
      EXPECT_TRUE(noShipping.size() <= 5 || noShipping[5].first == (typed ? kEmpty : kText)) << row;
    }
    if (c.firstTyped == c.secondTyped) {
      EXPECT_EQ(orders->cells[4501], orders->cells[1]);
    }
  }
}

// A sheet of the table's name with other columns is not appended to: the task fails naming
// the columns that differ, and the sheet keeps its rows.
TEST_F(SheetExistsTest, AppendToASheetOfOtherColumnsFailsNamingThem) {
  ConnectSides();
  SetRule(IfSheetExists::Append);
  ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
  m_controller->ReleaseSideConnection(kTargetSide);
  {
    xls::Workbook book = xls::LoadWorkbook(m_workbook);
    xls::Sheet& orders = *book.FindSheet("Orders");
    orders.SetText(0, 1, "Customer");  // was CustomerID
    orders.SetText(0, 10, "Notes");    // one column more
    xls::SaveWorkbook(book, m_workbook);
  }
  ASSERT_TRUE(m_controller->ConnectTarget());
  const Mark mark = Here();
  EXPECT_EQ(Migrate("sales", "Orders"), TaskState::Failure);
  const std::vector<std::string> log = LogFrom(mark);
  EXPECT_THAT(log, testing::Contains(HasSubstr(
                       "table \"Orders\" exists with other columns (column 2 is \"Customer\" in the sheet, "
                       "\"CustomerID\" in the table; column 11 of the sheet, \"Notes\", is not in the table)")));
  EXPECT_THAT(ErrorsFrom(mark), testing::Contains(HasSubstr("TABLE: Create [sales].[Orders] ERROR !")));
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
}

// 70,000 rows: the first sheet and "Tall (2)". Appended: the full first sheet sends every row
// on to "Tall (2)", which takes rows below its own until it is full, then "Tall (3)". Replaced:
// the sheets are made again in their places and "Tall (3)", which this run does not fill, goes.
TEST_F(SheetExistsTest, ContinuationSheetsAreAppendedToAndReplacedInTurn) {
  ConnectSides();
  SetRule(IfSheetExists::Append);
  ASSERT_EQ(Migrate("oddities", "Tall"), TaskState::Success);
  Reopen();
  Mark mark = Here();
  ASSERT_EQ(Migrate("oddities", "Tall"), TaskState::Success);
  std::vector<std::string> log = LogFrom(mark);
  const auto at = [&log](const std::string& text) {
    return std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) == 0; }) - log.begin();
  };
  const long full = at("Sheet [Tall] exists with the same columns: the rows of [Tall] are added below its 65535 rows");
  const long second = at("[Tall] is continued on sheet [Tall (2)]");
  const long below =
      at("Sheet [Tall (2)] exists with the same columns: the rows of [Tall] are added below its 4465 rows");
  const long third = at("[Tall] is continued on sheet [Tall (3)]");
  const long done = at("[Tall] 70000 records converted, convertion completed SUCCESSFULLY!");
  ASSERT_LT(done, static_cast<long>(log.size()));
  EXPECT_LT(full, second);
  EXPECT_LT(second, below);
  EXPECT_LT(below, third);
  EXPECT_LT(third, done);
  EXPECT_TRUE(ErrorsFrom(mark).empty());
  WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"Sheet3", "Tall", "Tall (2)", "Tall (3)"}));
  EXPECT_EQ(book.Sheet("Tall")->rows, 65536);
  EXPECT_EQ(book.Sheet("Tall (2)")->rows, 65536);
  EXPECT_EQ(book.Sheet("Tall (3)")->rows, 1 + 140000 - 2 * 65535);
  EXPECT_TRUE(book.Sheet("Tall (3)")->headerBold);

  Reopen();
  SetRule(IfSheetExists::Replace);
  mark = Here();
  ASSERT_EQ(Migrate("oddities", "Tall"), TaskState::Success);
  log = LogFrom(mark);
  EXPECT_LT(at("Sheet [Tall] exists: dropped with its 65535 rows and created again in its place"),
            at("Sheet [Tall (2)] exists: dropped with its 65535 rows and created again in its place"));
  EXPECT_LT(at("Sheet [Tall (3)] of an earlier migration of [Tall] is dropped: the rows fit on fewer sheets now"),
            static_cast<long>(log.size()));
  book = ReadWithXlrd(m_workbook, true);
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"Sheet3", "Tall", "Tall (2)"}));
  EXPECT_EQ(book.Sheet("Tall")->rows + book.Sheet("Tall (2)")->rows, 70002);
}

// After a replace, a continuation sheet the run did not fill goes only when it holds the
// table's header; a sheet of that name with other columns is the user's and stays.
TEST_F(SheetExistsTest, AReplaceDropsOnlyTheContinuationSheetsOfTheTable) {
  struct Case {
    const char* name;
    bool sameHeader;
  } cases[] = {{"ours", true}, {"users", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectSides(c.name);
    SetRule(IfSheetExists::Replace);
    ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
    m_controller->ReleaseSideConnection(kTargetSide);
    {
      xls::Workbook book = xls::LoadWorkbook(m_workbook);
      const xls::Sheet& orders = *book.FindSheet("Orders");
      xls::Sheet& part = book.AddSheet("Orders (2)");
      for (uint32_t col = 0; col < 10; ++col) part.SetText(0, col, std::string(orders.GetCell(0, col).text));
      if (!c.sameHeader) part.SetText(0, 0, "Mine");
      part.SetText(1, 0, "an earlier row");
      xls::SaveWorkbook(book, m_workbook);
    }
    ASSERT_TRUE(m_controller->ConnectTarget());
    const Mark mark = Here();
    ASSERT_EQ(Migrate("sales", "Orders"), TaskState::Success);
    const WorkbookRead book = ReadWithXlrd(m_workbook, true);
    EXPECT_EQ(book.Sheet("Orders (2)") != nullptr, !c.sameHeader);
    const std::vector<std::string> log = LogFrom(mark);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Sheet [Orders (2)] of an earlier migration of [Orders] is dropped: the rows fit on fewer "
                         "sheets now"),
              c.sameHeader ? 1 : 0);
  }
}

}  // namespace
}  // namespace transita::test
