// The file a task opened is the file it saves: a link planted at the workbook's path, or the
// workbook replaced or changed by another program while a migration runs, makes the task's save
// refuse with the reason (FAILURE), and what now stands at the path is left as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs an action once, after the log line that holds `line`.
class ActAtLine : public TestMigrationController {
 public:
  ActAtLine(std::string line, std::function<void()> act) : m_line(std::move(line)), m_act(std::move(act)) {}

 protected:
  void AppendLine(LogLine line) override {
    const bool act = !m_done && line.text.find(m_line) != std::string::npos;
    TestMigrationController::AppendLine(std::move(line));
    if (act) {
      m_done = true;
      m_act();
    }
  }

 private:
  std::string m_line;
  std::function<void()> m_act;
  bool m_done = false;
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class WorkbookIdentityTest : public MigrationTest {};

TEST_F(WorkbookIdentityTest, ASaveRefusesAPathThatNowNamesAnotherFile) {
  struct Case {
    const char* what;
    // Changes what stands at the workbook's path; returns the file whose bytes must stay.
    std::function<std::string(const std::string& workbook, const std::string& home)> change;
    const char* reason;
  } cases[] = {
      {"a link planted at the workbook's path",
       [](const std::string& workbook, const std::string& home) {
         const std::string victim = home + "victim.xls";
         std::ofstream(victim) << "not yours";
         fs::rename(workbook, workbook + ".kept");
         fs::create_symlink(victim, workbook);
         return victim;
       },
       "its path now leads to"},
      {"the workbook replaced by another program",
       [](const std::string& workbook, const std::string&) {
         fs::copy_file(workbook, workbook + ".other");
         fs::rename(workbook + ".other", workbook);
         return workbook;
       },
       "was replaced by another since it was opened"},
      {"the workbook changed in place by another program",
       [](const std::string& workbook, const std::string&) {
         std::ofstream(workbook, std::ios::binary | std::ios::app) << "x";
         return workbook;
       },
       "another program changed the file"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kept;
    std::string keptBytes;
    UseController(std::make_unique<ActAtLine>("[Orders] 2000 records converted!", [&] {
      kept = c.change(m_workbook, m_home);
      keptBytes = Bytes(kept);
    }));
    ConnectSides("identity" + std::to_string(++n));
    EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(Bytes(kept), keptBytes);
    EXPECT_FALSE(LinesWith(c.reason).empty());
    // No row counts as written: none reached the file.
    EXPECT_EQ(LinesWith("[Orders] 0 records converted").size(), 1u);
    EXPECT_TRUE(LinesWith("[Orders] 4500 records converted").empty());
    m_controller->ReleaseSideConnection(kTargetSide);
    EXPECT_EQ(Bytes(kept), keptBytes);
    fs::remove(m_home + "victim.xls");
  }
}

}  // namespace
}  // namespace transita::test
