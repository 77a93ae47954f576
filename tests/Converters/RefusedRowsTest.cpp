// Rows the target refuses in the middle of a copy: the sheet is dropped under the copy when its
// progress line for 2,000 rows is logged (before the 2,000th row goes in), so that row and each
// later one is refused.
// The log names the first refused rows by their number and first column's value with the
// target's reason, then the log file alone names the rest; the task's table outcome keeps the counts and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "dataaccess/DataAccess.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

// Drops the sheet through the target's own session when the copy logs its 2,000th row.
class DropsTheSheet : public TestMigrationController {
 protected:
  void AppendLine(LogLine line) override {
    const bool now = line.text.find("[Orders] 2000 records converted!") != std::string::npos;
    TestMigrationController::AppendLine(std::move(line));
    if (now && !dropped.exchange(true)) {
      if (std::shared_ptr<Session> target = SideSession(kTargetSide)) {
        StatementRun run = RunStatement(*target, "Drop Table [Orders]");
        CloseRowset(run.rowset, run.command);
        dropOk = run.ran;
      }
    }
  }

 public:
  std::atomic<bool> dropped{false};
  std::atomic<bool> dropOk{false};
};

class RefusedRowsTest : public MigrationTest {};

TEST_F(RefusedRowsTest, TheFirstRefusedRowsAreNamedAndTheRestCounted) {
  auto owned = std::make_unique<DropsTheSheet>();
  DropsTheSheet& controller = *owned;
  UseController(std::move(owned));
  ConnectSides("refused");
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  EXPECT_EQ(WaitForEnd(task), TaskState::Failure);
  ASSERT_TRUE(controller.dropOk.load()) << "the sheet could not be dropped under the copy";

  // Orders holds 4,500 rows: 1,999 written, 2,501 refused; rows 2,000 to 2,004 named by OrderID.
  EXPECT_EQ(task->rowsWritten.load(), 1999u);
  EXPECT_EQ(task->rowsRefused.load(), 2501u);
  const std::vector<std::string> named = LinesWith("refused: ");
  ASSERT_EQ(named.size(), 5u);
  for (size_t i = 0; i < named.size(); ++i) {
    EXPECT_THAT(named[i], HasSubstr("[Orders] row " + std::to_string(2000 + i) + " (OrderID = ")) << named[i];
  }
  EXPECT_EQ(LinesWith("[Orders]: further refused rows are named in the log file only").size(), 1u);
  // The log file keeps the rest, each by its number and OrderID.
  const std::vector<std::string> detail = controller.DetailMessages();
  ASSERT_EQ(detail.size(), 2501u - 5u);
  EXPECT_THAT(detail.front(), HasSubstr("[Orders] row 2005 (OrderID = "));
  EXPECT_THAT(detail.back(), HasSubstr("[Orders] row 4500 (OrderID = "));
  EXPECT_EQ(LinesWith("[Orders] 2501 records refused by the target").size(), 1u);

  const std::vector<TableOutcome> tables = task->TableOutcomes();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].table, "Orders");
  EXPECT_EQ(tables[0].rowsWritten, 1999u);
  EXPECT_EQ(tables[0].rowsRefused, 2501u);
  EXPECT_FALSE(tables[0].stopped);
  EXPECT_FALSE(tables[0].firstReason.empty());
  // The named lines give the same reason as the table's first.
  EXPECT_THAT(named[0], HasSubstr(tables[0].firstReason));
}

}  // namespace
}  // namespace transita::test
