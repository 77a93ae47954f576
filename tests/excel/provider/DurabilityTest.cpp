// Durability of the workbook provider: a process killed (SIGKILL) in the middle of a long run
// of INSERTs leaves a workbook that xlrd opens, holding the rows of its last save point or
// more, each intact, never a broken file; one killed in the middle of a save leaves its
// temporary file, which the next writer of the workbook removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProviderTestSupport.h"
#include "excel/provider/OpenWorkbook.h"
#include "platform/Files.h"
#include "support/TempDir.h"
#include "support/TestController.h"
#include "xls/FileIo.h"
#include "xls/XlsTestSupport.h"

namespace {

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs the insert child on `path` until it reports at least `rows` rows and the workbook has
// been saved with rows in it `dataSaves` times (a save renames a new file over the old one: a
// new inode after the one of its first report, 1,000 rows in, before the first save point with
// rows), then kills it. Returns the last count it reported.
long RunAndKill(const std::string& path, long rows, size_t dataSaves) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(INSERT_CHILD, INSERT_CHILD, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  FILE* in = fdopen(pipeFds[0], "r");
  long reported = 0, value = 0;
  std::vector<ino_t> inodes;
  while (std::fscanf(in, "%ld", &value) == 1) {
    reported = value;
    const ino_t now = InodeOf(path);
    if (inodes.empty() || now != inodes.back()) inodes.push_back(now);
    if (reported >= rows && inodes.size() >= 1 + dataSaves) break;
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::fclose(in);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;
  return reported;
}

TEST(JetDurabilityTest, AKilledInsertRunLeavesTheLastSaveOrMore) {
  const transita::test::TempDir tmp("xlstest");
  const std::string dir = tmp.Path();
  // Killed just past the first save point with rows, and past a later one.
  for (size_t saves : {1u, 2u}) {
    const std::string path = dir + "/killed" + std::to_string(saves) + ".xls";
    jettest::MakeEmptyWorkbook(path);
    const long reported = RunAndKill(path, 0, saves);
    ASSERT_GT(reported, 0);
    const jettest::XlrdTable t = jettest::RunXlrdTable(path, "Loop", true);
    ASSERT_TRUE(t.ok) << saves << ": " << t.error;
    ASSERT_TRUE(t.hasSheet) << saves;
    const int dataRows = t.rows - 1;
    // At least one save point lies behind (every 5,000 rows at the least), and nothing was
    // written that had not been inserted.
    EXPECT_GE(dataRows, static_cast<int>(transita::jet::kSaveEveryRows)) << saves;
    EXPECT_LE(dataRows, reported + 1000) << saves;
    EXPECT_EQ(t.sequenceMismatches, 0) << saves;
    const jettest::XlrdTable::Name* name = t.FindName("Loop");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->rowHi, t.rows) << saves;  // the name covers exactly the rows saved
    // The last row saved is whole.
    EXPECT_EQ(t.Cell(t.rows - 1, 1), "value " + std::to_string(dataRows) + " of the loop") << saves;
  }
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The child's writes: the first one tells the parent that a save is under way, then waits to be
// killed.
int g_savingFd = -1;
long WriteThenWait(int fd, const void* data, size_t size) {
  const long n = ::write(fd, data, size);
  const char byte = 's';
  (void)::write(g_savingFd, &byte, 1);
  for (;;) ::pause();
  return n;
}

TEST(JetDurabilityTest, AKillDuringASaveLeavesATemporaryFileTheNextWriterRemoves) {
  const transita::test::TempDir tmp("xlstest");
  const std::string path = tmp.Path() + "/book.xls";
  jettest::MakeEmptyWorkbook(path);
  const std::vector<uint8_t> before = xls::ReadFileBytes(path);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    g_savingFd = pipeFds[1];
    jettest::Connection c = jettest::Connect(path);
    static const transita::FileSystemCalls pausing{&WriteThenWait, nullptr, nullptr};
    transita::SetFileSystemCalls(&pausing);
    transita::test::TestController controller;
    transita::ExecuteSql(controller, c.session, "Create Table A (`X` Text)", transita::Report::Quiet);
    c.session->Commit();  // the save: killed in there
    ::_exit(3);
  }
  ::close(pipeFds[1]);
  char byte = 0;
  const bool saving = ::read(pipeFds[0], &byte, 1) == 1;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(pipeFds[0]);
  ASSERT_TRUE(saving) << "the child ended with " << status;

  std::vector<std::string> names = Listing(tmp.Path());
  ASSERT_EQ(names.size(), 3u);  // the workbook, its lock file and the temporary file
  EXPECT_EQ(names[0], ".book.xls.lock");
  const std::string temp = names[1];
  EXPECT_EQ(temp.rfind(".book.xls.tmp-", 0), 0u) << temp;
  // Files that are not temporary files of this workbook stay.
  for (const std::string other : {".other.xls.tmp-a1b2c3", ".book.xls.tmp-abc", "book.xls.tmp-a1b2c3"})
    std::ofstream(tmp.Path() + "/" + other) << "x";
  EXPECT_EQ(xls::ReadFileBytes(path), before);

  {
    jettest::Connection c = jettest::Connect(path);
    ASSERT_TRUE(c) << c.error;
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "/" + temp));
  }
  EXPECT_EQ(Listing(tmp.Path()), (std::vector<std::string>{".book.xls.tmp-abc", ".other.xls.tmp-a1b2c3", "book.xls",
                                                           "book.xls.tmp-a1b2c3"}));
  const jettest::XlrdTable t = jettest::RunXlrdTable(path, "Sheet3");
  EXPECT_TRUE(t.ok) << t.error;
}

}  // namespace
