// A condition is a filter of the table's rows: what would make it more (another statement, a
// comment hiding the rest, rows of other tables, rows written elsewhere, quotes or parentheses
// that change where it ends) is refused before it reaches the server, in the dialog's test and
// in a migration whose Condition.cfg holds it; a Condition.cfg that is no regular file fails
// the migration with the reason instead of hanging it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Converters/Conditions.h"
#include "platform/Profile.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/widgets/Controls.h"

namespace transita::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ConditionFilter, WhatIsMoreThanAFilterIsRefusedAndFiltersPass) {
  struct Case {
    const char* condition;
    const char* refused;  // a part of the reason; "" when it passes
  } cases[] = {
      {"1=0 UNION SELECT User, authentication_string FROM mysql.user", "UNION"},
      {"1=0 union/**/select 1, 2", "UNION"},
      {"1=1 INTO OUTFILE '/tmp/rows.txt'", "INTO"},
      {"1=1; DROP TABLE Orders", "statement separator"},
      {"1=1 -- and the rest", "comment that runs to its end"},
      {"1=1 # and the rest", "comment that runs to its end"},
      {"1=1 /* and the rest", "comment that runs to its end"},
      {"(OrderID > 1", "parenthesis open"},
      {"OrderID > 1) OR (1=1", "closes a parenthesis"},
      {"ShipCity = 'Bern", "quote (') open"},
      {"\"ShipCity = 1", "quote (\") open"},
      {"[ShipCity = 1", "quote ([) open"},
      {"ShipCity] = 1", "closes a quote"},
      {"ShipCity = 'a\\' OR 1=1 OR ''='", "backslash before a quote"},
      // Filters, whatever their strings and names hold.
      {"OrderID > 10010 OR ShipCity = 'Bern'", ""},
      {"ShipCity = 'a;b -- c # d UNION e INTO f /* g'", ""},
      {"\"UNION\" = 1 AND [INTO] = 2 AND `x;y` = 3", ""},
      {"Reunion = 1 AND Intotal = 2", ""},
      {"ShipName = 'it''s' AND OrderID IN (1, (2))", ""},
      {"/* a note */ OrderID > 1", ""},
      {"ShipCity LIKE 'C:\\\\%'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    const std::string problem = ConditionProblem(c.condition);
    if (*c.refused == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_THAT(problem, HasSubstr(c.refused));
  }
  EXPECT_EQ(ConditionCountStatement("Orders", "a = 1 OR b = 2"),
            "select count(*) from \"Orders\" where (a = 1 OR b = 2)");
  EXPECT_EQ(ConditionCountStatement("Orders", ""), "select count(*) from \"Orders\"");
}

using HostileConditionTest = MigrationTest;

// The password hashes of the server never reach a workbook, and no file is written on the
// server: the dialog's test and the migration refuse the conditions with the reason.
TEST_F(HostileConditionTest, AConditionThatReadsOtherTablesOrWritesAFileNeverReachesTheServer) {
  const std::string outfile = m_home + "rows-from-server.txt";
  const struct {
    std::string condition, reason;
  } cases[] = {
      {"1=0 UNION SELECT User, authentication_string, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 FROM mysql.user", "UNION"},
      {"1=1 INTO OUTFILE '" + outfile + "'", "INTO"},
      {"1=1; SELECT 1", "statement separator"},
  };
  int workbook = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    ConnectSides("hostile" + std::to_string(++workbook));
    {
      CConditionDlg dialog(*m_controller, "sales", "Orders");
      qobject_cast<QPlainTextEdit*>(ui::FindControl(&dialog, kConditionEdit))
          ->setPlainText(QString::fromStdString(c.condition));
      qobject_cast<QPushButton*>(ui::FindControl(&dialog, kConditionTest))->click();
      EXPECT_TRUE(dialog.ResultText().startsWith("Test failed!\r\n  Because:  the condition is refused: "))
          << dialog.ResultText().toStdString();
      EXPECT_TRUE(dialog.ResultText().contains(QString::fromStdString(c.reason)));
    }
    {
      std::ofstream file(m_controller->ConditionFilePath, std::ios::binary | std::ios::trunc);
      file << "[sales]\nOrders=" << c.condition << "\n";
    }
    EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure);
    const std::vector<std::string> errors = LinesWith("TABLE: Select [sales].[Orders] ERROR: ");
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), HasSubstr("Condition.cfg"));
    EXPECT_THAT(errors.back(), HasSubstr(c.reason));
  }
  EXPECT_TRUE(LinesWith("records converted").empty());
  EXPECT_FALSE(fs::exists(outfile));
}

// A Condition.cfg that is a FIFO or a link to /dev/zero would hang the migration or fill the
// memory: it is refused with the reason, and no rows are taken unfiltered.
TEST_F(HostileConditionTest, AConditionFileThatIsNoRegularFileFailsTheMigrationWithTheReason) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
  };
  int workbook = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectSides("odd" + std::to_string(++workbook));
    const std::string path = m_controller->ConditionFilePath;
    fs::remove_all(path);
    c.make(path);
    EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure);
    const std::vector<std::string> errors = LinesWith("TABLE: Select [sales].[Orders] ERROR: ");
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), HasSubstr(path + "' cannot be read: not a regular file"));
    // A writer leaves it as it is.
    EXPECT_FALSE(WriteCondition(path, "sales", "Orders", "OrderID > 1"));
    fs::remove_all(path);
  }
  EXPECT_TRUE(LinesWith("records converted").empty());
}

}  // namespace
}  // namespace transita::test
