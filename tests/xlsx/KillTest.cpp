// kill -9 during saves: a process saving a growing workbook (xlsx_saver) is killed at several
// moments; each time the file left is a whole workbook (the library and Python's zipfile read
// it, every CRC checked) with a multiple of the save point's rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"
#include "xlsx/Error.h"
#include "xlsx/Reader.h"
#include "xlsx/XlsxTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(XlsxKill, AKilledSaveLeavesAWholeWorkbook) {
  transita::test::TempDir dir("xlsx-kill");
  const std::string path = dir / "growing.xlsx";
  int whole = 0;
  for (int delayMs : {150, 400, 700, 1000, 1500, 2500}) {
    SCOPED_TRACE(delayMs);
    fs::remove(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::freopen("/dev/null", "w", stdout);
      ::execl(XLSX_SAVER, XLSX_SAVER, path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!fs::exists(path)) continue;  // killed before its first save
    ++whole;
    try {
      xlsx::Workbook book = xlsx::LoadWorkbook(path);
      const size_t rows = xlsx::LoadSheetRows(book, 0).size();
      EXPECT_GT(rows, 0u);
      EXPECT_EQ(rows % 50000, 0u) << rows;
    } catch (const xlsx::Error& e) {
      ADD_FAILURE() << e.what();
    }
    const xlsx::test::CommandResult zip =
        xlsx::test::Run("/usr/bin/python3 -c 'import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())' " +
                        xlsx::test::Quote(path));
    EXPECT_EQ(zip.output, "None\n");
  }
  EXPECT_GT(whole, 0) << "no kill came after a save; the saver is too slow for the delays";
}

}  // namespace
