// Working directories: created when missing, a plain file in the way replaced, then entered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ProgramDirectory.h"
#include "support/TempDir.h"
#include "util/DirectoryHelpers.h"

namespace fs = std::filesystem;
using namespace transita;

namespace {

// Runs the directory helpers in a fresh temporary directory that also serves as the program
// directory, and checks both what is on disk and where the process ends up. The current directory
// belongs to the whole process and the helpers change it, so SetUp saves it and TearDown puts it
// back before the temporary directory object is destroyed. Tests that make several calls depend on
// where the previous call left the process.
class DirectoryHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = fs::current_path();
    // Symbolic links are resolved here because current_path reports a resolved path; otherwise the
    // comparisons with m_dir could fail.
    m_dir = fs::canonical(m_tmp.Path());
    SetProgramDirectoryForTesting(m_dir.string());
  }
  void TearDown() override {
    fs::current_path(m_saved);
    SetProgramDirectoryForTesting("");
  }
  // A relative path lands in the current directory. The temporary stream closes at the end of the
  // statement, so the file is complete when the next call runs.
  void WriteFile(const fs::path& path) { std::ofstream(path) << "not a directory"; }

  fs::path m_saved;
  test::TempDir m_tmp{"dirhelpers"};
  fs::path m_dir;
};

TEST_F(DirectoryHelpersTest, ProgramSubdirectoryIsCreatedAndEntered) {
  // The current directory is not set beforehand, yet the result is expected under m_dir: the path
  // is taken from the program directory.
  ASSERT_TRUE(EnterProgramSubdirectory("./data_cache"));
  EXPECT_TRUE(fs::is_directory(m_dir / "data_cache"));
  EXPECT_EQ(fs::current_path(), m_dir / "data_cache");
  // Entering it again keeps what is inside.
  WriteFile("cached.txt");
  ASSERT_TRUE(EnterProgramSubdirectory("./data_cache"));
  EXPECT_TRUE(fs::exists(m_dir / "data_cache" / "cached.txt"));
}

TEST_F(DirectoryHelpersTest, ProgramDirectoryItselfIsEntered) {
  ASSERT_TRUE(EnterProgramSubdirectory("./"));
  EXPECT_EQ(fs::current_path(), m_dir);
}

TEST_F(DirectoryHelpersTest, PlainFileNamedBackupIsReplacedByTheDirectory) {
  WriteFile(m_dir / "backup");
  ASSERT_TRUE(EnterProgramSubdirectory("./backup"));
  EXPECT_TRUE(fs::is_directory(m_dir / "backup"));
  EXPECT_EQ(fs::current_path(), m_dir / "backup");
}

TEST_F(DirectoryHelpersTest, EnterDirectoryCreatesOnlyTheLastLevel) {
  ASSERT_TRUE(EnterDirectory((m_dir / "chosen").string()));
  EXPECT_EQ(fs::current_path(), m_dir / "chosen");
  ASSERT_TRUE(EnterDirectory((m_dir / "chosen2/").string()));
  EXPECT_EQ(fs::current_path(), m_dir / "chosen2");

  // With its parent missing, the call fails, creates nothing and leaves the process in chosen2.
  EXPECT_FALSE(EnterDirectory((m_dir / "missing" / "deeper").string()));
  EXPECT_FALSE(fs::exists(m_dir / "missing"));
  EXPECT_EQ(fs::current_path(), m_dir / "chosen2");
}

TEST_F(DirectoryHelpersTest, EnterDirectoryReplacesAPlainFile) {
  WriteFile(m_dir / "Backup.Script");
  ASSERT_TRUE(EnterDirectory((m_dir / "Backup.Script").string()));
  EXPECT_TRUE(fs::is_directory(m_dir / "Backup.Script"));
}

TEST_F(DirectoryHelpersTest, SubdirectoryIsTheLastComponentAfterEitherSlash) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"pubs", "pubs"},  {"work/book.xls", "book.xls"}, {R"(C:\data\pubs)", "pubs"}, {R"(a\b/c)", "c"},
      {R"(a/b\c)", "c"},
  };
  for (const Case& c : cases) {
    // A successful call moves the process, so without this reset the cases would nest inside each
    // other.
    fs::current_path(m_dir);
    ASSERT_TRUE(EnterSubdirectory(c.path)) << c.path;
    EXPECT_EQ(fs::current_path(), m_dir / c.name) << c.path;
  }
  // Leading parts are dropped, not created: "work/book.xls" makes just "book.xls".
  EXPECT_FALSE(fs::exists(m_dir / "work"));
  EXPECT_FALSE(fs::exists(m_dir / "C:"));
}

TEST_F(DirectoryHelpersTest, SubdirectoriesNestAndReplaceAPlainFile) {
  fs::current_path(m_dir);
  WriteFile(m_dir / "TABLES");
  ASSERT_TRUE(EnterSubdirectory("pubs"));
  // Made inside pubs, so the plain file TABLES one level up is not in the way; the later call from
  // m_dir meets it and replaces it.
  ASSERT_TRUE(EnterSubdirectory("TABLES"));
  EXPECT_EQ(fs::current_path(), m_dir / "pubs" / "TABLES");
  fs::current_path(m_dir);
  ASSERT_TRUE(EnterSubdirectory("TABLES"));
  EXPECT_TRUE(fs::is_directory(m_dir / "TABLES"));
}

TEST_F(DirectoryHelpersTest, SubdirectoryNameCannotLeaveTheCurrentDirectory) {
  ASSERT_TRUE(EnterDirectory((m_dir / "inner").string()));
  // The part after the last slash decides: "a/.." comes down to ".." and "name/" to an empty name,
  // and both are refused like the bare forms.
  for (const char* path : {"..", "a/..", R"(a\..)", ".", "", "name/"}) {
    EXPECT_FALSE(EnterSubdirectory(path)) << '"' << path << '"';
    EXPECT_EQ(fs::current_path(), m_dir / "inner") << '"' << path << '"';
  }
}

}  // namespace
