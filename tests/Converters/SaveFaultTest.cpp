// A migration whose saves fail: the file layer's write, flush or rename fails (as a full disk or
// a failing device makes them fail) from the save of the CREATE, of a save point or of the end
// on. Whatever fails, the workbook on disk stays one xlrd opens, and the task's state, its
// "E::" line, its final line and its counts tell what is on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/FileFaults.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

constexpr int kRows = 8000;
const char* const kDoneLine = "[Big] %d records converted, convertion completed SUCCESSFULLY!";

enum class When { Create, SavePoint, Final };

// Arms the faults at a log line (nothing: before the task) and slows the copy down at each
// progress line, so a save point falls at 5,000 rows (a second has passed by then).
class FaultAtLine : public TestMigrationController {
 public:
  FaultAtLine(FileFaults*& faults, std::string armAt, bool slow)
      : m_faults(faults), m_armAt(std::move(armAt)), m_slow(slow) {}

 protected:
  void AppendLine(LogLine line) override {
    const bool arm = !m_armAt.empty() && line.text.find(m_armAt) != std::string::npos;
    const bool progress = line.text.find("records converted!") != std::string::npos;
    if (line.severity == Severity::Error) {
      std::lock_guard lock(m_mutex);
      m_errors.push_back(line.text);
    }
    TestMigrationController::AppendLine(std::move(line));
    if (arm && m_faults) m_faults->Arm(1);
    if (progress && m_slow) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }

 public:
  // The "E::" lines (red, with their timestamps).
  std::vector<std::string> Errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_errors;
  FileFaults*& m_faults;
  std::string m_armAt;
  bool m_slow;
};

class SaveFaultTest : public MigrationTest, public ::testing::WithParamInterface<When> {
 protected:
  void SetUp() override {
    MigrationTest::SetUp();
    m_database = "faults_" + std::to_string(::getpid());
    // Rows 1 to kRows from a hundred numbers squared (a server recurses 1,000 times at most).
    const std::string numbers =
        "(WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 99) SELECT a.n * 100 + b.n + 1 "
        "AS n FROM d AS a, d AS b) AS s";
    ASSERT_TRUE(RunOnTestServer("DROP DATABASE IF EXISTS " + m_database + "; CREATE DATABASE " + m_database +
                                "; CREATE TABLE " + m_database + ".Big (n INT PRIMARY KEY, txt VARCHAR(40)); " +
                                "INSERT INTO " + m_database + ".Big SELECT n, CONCAT('row ', n) FROM " + numbers +
                                " WHERE n <= " + std::to_string(kRows) + ";"));
  }
  void TearDown() override {
    RunOnTestServer("DROP DATABASE IF EXISTS " + m_database + ";");
    MigrationTest::TearDown();
  }

  // The rows the final line says were converted; 0 when there is none (no rows copied).
  long ConvertedRows() const {
    for (const std::string& line : LinesWith("convertion completed SUCCESSFULLY!")) {
      long rows = 0;
      if (std::sscanf(line.c_str(), "[Big] %ld records", &rows) == 1) return rows;
    }
    return 0;
  }

  std::string m_database;
  FileFaults* m_faults = nullptr;
};

// Each call that can fail, failing from the moment the parameter names on (and staying so,
// as a full disk does); a short write is no failure at all.
TEST_P(SaveFaultTest, TheTaskTellsWhatIsOnDisk) {
  struct Case {
    FaultCall call;
    int error;
  };
  const Case cases[] = {
      {FaultCall::Write, ENOSPC}, {FaultCall::Write, EIO},    {FaultCall::Fsync, EIO},
      {FaultCall::Rename, EIO},   {FaultCall::ShortWrite, 0},
  };
  const When when = GetParam();
  const std::string armAt = when == When::Create      ? std::string()
                            : when == When::SavePoint ? "[Big] 4000 records converted!"
                                                      : "[Big] 8000 records converted!";
  for (const Case& c : cases) {
    SCOPED_TRACE(FaultCallName(c.call) + std::string(c.error ? std::string(" ") + std::strerror(c.error) : ""));
    auto owned = std::make_unique<FaultAtLine>(m_faults, armAt, when != When::Create);
    const FaultAtLine& controller = *owned;
    UseController(std::move(owned));
    ConnectSides("book" + std::to_string(static_cast<int>(c.call)) + "_" + std::to_string(c.error));
    FileFaults faults(c.call, c.error);
    m_faults = &faults;
    if (when == When::Create) faults.Arm(1);
    std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, m_database, "Big", m_targetDatabase);
    const TaskState state = WaitForEnd(task);
    m_faults = nullptr;
    faults.Disarm();
    EXPECT_GE(faults.Failures(), 1);

    const WorkbookRead book = ReadWithXlrd(m_workbook, true);
    ASSERT_TRUE(book.error.empty()) << book.error;
    const SheetRead* sheet = book.Sheet("Big");
    const long onDisk = sheet ? sheet->rows - 1 : 0;
    EXPECT_EQ(ConvertedRows(), onDisk);
    EXPECT_EQ(task->rowsWritten.load(), static_cast<uint64_t>(onDisk));
    EXPECT_EQ(task->rowsRefused.load(), 0u);
    if (c.call == FaultCall::ShortWrite) {
      EXPECT_EQ(state, TaskState::Success);
      EXPECT_EQ(onDisk, kRows);
      EXPECT_TRUE(controller.Errors().empty());
    } else {
      EXPECT_EQ(state, TaskState::Failure);
      // The failed save's line names the workbook and the system's reason.
      EXPECT_THAT(controller.Errors(),
                  ::testing::Contains(::testing::AllOf(HasSubstr("could not be saved"), HasSubstr(m_workbook),
                                                       HasSubstr(std::strerror(c.error)))));
      EXPECT_TRUE(LinesWith("Operation completed SUCCESSFULLY!").empty());
      // A save point before the fault kept its rows; one at or after it did not.
      EXPECT_EQ(onDisk, when == When::Final ? 5000 : 0);
    }
    // No temporary file of a failed save stays beside the workbook.
    for (const auto& e : std::filesystem::directory_iterator(m_home + "target"))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaultTest, ::testing::Values(When::Create, When::SavePoint, When::Final),
                         [](const ::testing::TestParamInfo<When>& param) {
                           return param.param == When::Create      ? std::string("AtCreate")
                                  : param.param == When::SavePoint ? std::string("AtASavePoint")
                                                                   : std::string("AtTheFinalSave");
                         });

}  // namespace
}  // namespace transita::test
