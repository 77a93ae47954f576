// Tasks that change nothing in the target workbook leave its file alone: a migration refused
// because its sheets exist, a backup, a restore whose tables exist. The file keeps its bytes,
// its inode (a save replaces the file) and its modification time.
#include <sys/stat.h>

#include <functional>

#include "BackupSupport.h"
#include "backup/Restore.h"

namespace transita::test {
namespace {

// A snapshot taken before and after each task. The defaulted comparison covers all three members,
// so a task that writes the same bytes back still shows, through a new inode or a later
// modification time.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state;
  std::ifstream in(path, std::ios::binary);
  state.bytes.assign(std::istreambuf_iterator<char>(in), {});
  struct stat st {};
  // When stat fails, inode and time keep their zeros, and a file that cannot be opened gives empty
  // bytes. Two such snapshots would compare equal, which is why the test first asserts that the
  // bytes are not empty.
  if (::stat(path.c_str(), &st) == 0) {
    state.inode = st.st_ino;
    // The seconds are widened before the multiplication so that it runs in 64 bits: 2 s and 5 ns
    // become 2000000005.
    state.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return state;
}

class UntouchedWorkbookTest : public BackupTest {
 protected:
  // The Restore command with `folder` chosen and `workbook` as the file; the task's state.
  TaskState RestoreInto(const std::string& folder, const std::string& workbook) {
    // The scripted answers are queued in the order the command asks for them: the folder first,
    // then the workbook.
    m_controller->Scripted().QueuePath(folder);
    m_controller->Scripted().QueuePath(workbook);
    const RestoreResult result = RestoreCommand(*m_controller);
    EXPECT_EQ(result.tasks.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty list must not reach tasks[0]. Waiting is a
    // state no row expects, so the row fails as well.
    return result.tasks.empty() ? TaskState::Waiting : WaitForEnd(result.tasks[0]);
  }
  TaskState Backup(int level, const std::string& item, const std::string& folder) {
    EXPECT_TRUE(SelectTarget(level, item));
    const BackupResult backup = BackupInto(folder);
    return backup.task ? static_cast<TaskState>(backup.task->state.load()) : TaskState::Waiting;
  }
};

TEST_F(UntouchedWorkbookTest, TasksThatChangeNothingLeaveTheFileAsItWas) {
  MigrateSales();
  // The rows run in order, and the last one needs the third: it restores from the folder "whole"
  // which that backup fills.
  const struct {
    const char* label;
    std::function<TaskState()> run;
    TaskState state;
    const char* line;  // a line the task logs
  } cases[] = {
      {"a table migrated again", [&] { return Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase); },
       TaskState::Failure, "table \"Orders\" already exists"},
      {"the database migrated again", [&] { return Run(TaskKind::ConvertDatabase, "sales", "", m_targetDatabase); },
       TaskState::Failure, "TABLE: Create [sales].[Customers] ERROR !"},
      {"a backup of the workbook", [&] { return Backup(kLevelDatabase, "", m_home + "whole"); }, TaskState::Success,
       "[Orders]    4500 records backuped!"},
      {"a backup of one table", [&] { return Backup(kLevelTable, "Orders", m_home + "one"); }, TaskState::Success,
       "[Orders]    4500 records backuped!"},
      {"a restore of the workbook's backup into it", [&] { return RestoreInto(m_home + "whole", m_workbook); },
       TaskState::Failure, "Create table [Orders] ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log grows over all rows, and both backup rows wait for the same text. Only lines from
    // this index on count, so a line of an earlier row cannot satisfy a later one.
    const size_t linesBefore = m_controller->Messages().size();
    const FileState before = StateOf(m_workbook);
    ASSERT_FALSE(before.bytes.empty());
    EXPECT_EQ(c.run(), c.state);
    EXPECT_TRUE(StateOf(m_workbook) == before) << "the workbook was written";
    const std::vector<std::string> lines = m_controller->Messages();
    bool logged = false;
    for (size_t i = linesBefore; i < lines.size(); ++i) logged = logged || lines[i].find(c.line) != std::string::npos;
    EXPECT_TRUE(logged) << c.line;
  }
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  // One row more than the 4500 records the backups report. Rows added by a repeated migration or
  // by the restore would raise the number.
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
}

}  // namespace
}  // namespace transita::test
