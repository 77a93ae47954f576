// The rows of one .xlsx sheet at its limit: a table of 1,048,575 rows fills one sheet under its
// header row (1,048,576 rows, the most a sheet holds), one of 1,048,576 rows goes on in
// "<table> (2)" with its last row. Slow (the label "slow"): it runs when TRANSITA_SLOW_TESTS is
// set, e.g. TRANSITA_SLOW_TESTS=1 ctest -L slow.
#include <gtest/gtest.h>

#include <cstdlib>

#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "xlsx/Reader.h"

namespace transita::test {
namespace {

class XlsxMillionRowsTest : public MigrationTest {
 protected:
  void TearDown() override {
    RunOnTestServer("DROP DATABASE IF EXISTS xlsxmillion;");
    MigrationTest::TearDown();
  }
};

// Rows of the sheet, counted without holding them.
uint64_t RowsOf(const xlsx::Workbook& book, const std::string& sheet, std::string* last) {
  uint64_t rows = 0;
  xlsx::ReadSheetRows(book, *book.FindSheet(sheet), [&](const xlsx::RowValues& row) {
    ++rows;
    if (last && !row.cells.empty()) *last = row.cells.back().text;
    return true;
  });
  return rows;
}

TEST_F(XlsxMillionRowsTest, AFullSheetAndOneRowPastIt) {
  if (!std::getenv("TRANSITA_SLOW_TESTS")) GTEST_SKIP() << "slow: set TRANSITA_SLOW_TESTS=1 to run it";
  ASSERT_TRUE(RunOnTestServer(
      "SET SESSION max_recursive_iterations = 1100000; DROP DATABASE IF EXISTS xlsxmillion; CREATE DATABASE "
      "xlsxmillion; CREATE TABLE xlsxmillion.Full (Id INT NOT NULL, Label VARCHAR(16) NOT NULL); INSERT INTO "
      "xlsxmillion.Full WITH RECURSIVE s (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1048575) SELECT "
      "n, CONCAT('row ', n) FROM s; CREATE TABLE xlsxmillion.Past AS SELECT * FROM xlsxmillion.Full; INSERT INTO "
      "xlsxmillion.Past VALUES (1048576, 'row 1048576');"));
  ConnectSides("million", ".xlsx");
  ASSERT_EQ(Run(TaskKind::ConvertTable, "xlsxmillion", "Full", m_targetDatabase), TaskState::Success);
  EXPECT_TRUE(LinesWith("[Full] is continued on sheet").empty());
  ASSERT_EQ(Run(TaskKind::ConvertTable, "xlsxmillion", "Past", m_targetDatabase), TaskState::Success);
  EXPECT_EQ(LinesWith("[Past] is continued on sheet [Past (2)]").size(), 1u);
  EXPECT_EQ(LinesWith("[Past] 1048576 records converted, convertion completed SUCCESSFULLY!").size(), 1u);
  m_controller->ReleaseSideConnection(kTargetSide);

  const xlsx::Workbook book = xlsx::LoadWorkbook(m_workbook);
  std::string last;
  EXPECT_EQ(RowsOf(book, "Full", &last), 1048576u);
  EXPECT_EQ(last, "row 1048575");
  EXPECT_EQ(RowsOf(book, "Past", nullptr), 1048576u);
  ASSERT_TRUE(book.FindSheet("Past (2)"));
  EXPECT_EQ(RowsOf(book, "Past (2)", &last), 2u);  // the header row and the last row
  EXPECT_EQ(last, "row 1048576");
}

}  // namespace
}  // namespace transita::test
