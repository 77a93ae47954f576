// The atomic file write every layer uses: what is replaced, what is kept, links and modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace transita {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

size_t Entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomically, ReplacesKeepingTheModeAndWritesThroughALink) {
  test::TempDir dir("files");
  const std::string target = dir.File("real.cfg");
  ASSERT_FALSE(WriteFileAtomically(target, "old"));
  ::chmod(target.c_str(), 0604);
  fs::create_symlink(target, dir.File("link.cfg"));
  EXPECT_FALSE(WriteFileAtomically(dir.File("link.cfg"), "new"));
  EXPECT_EQ(Contents(target), "new");
  EXPECT_TRUE(fs::is_symlink(dir.File("link.cfg")));
  EXPECT_EQ(Mode(target), 0604);
  EXPECT_EQ(Entries(dir.Path()), 2u);  // no temporary file left
}

TEST(WriteFileAtomically, KeepRefusesAnExistingFileAndUsesTheModeGiven) {
  test::TempDir dir("files");
  const std::string key = dir.File("secret.key");
  const AtomicWriteOptions keep{.ifExists = IfFileExists::Keep, .mode = 0600};
  EXPECT_FALSE(WriteFileAtomically(key, "first", keep));
  EXPECT_EQ(Mode(key), 0600);
  const FileWriteError second = WriteFileAtomically(key, "second", keep);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.code, EEXIST);
  EXPECT_EQ(second.path, key);
  EXPECT_EQ(Contents(key), "first");
  EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(WriteFileAtomically, AMissingFolderIsAnErrorThatNamesIt) {
  test::TempDir dir("files");
  const FileWriteError failed = WriteFileAtomically(dir.File("missing/x.cfg"), "x");
  ASSERT_TRUE(failed);
  EXPECT_THAT(failed.Message(), HasSubstr("cannot create a temporary file in '" + dir.File("missing") + "'"));
}

TEST(UniqueFile, CloseReportsAndEmptiesTheHandle) {
  test::TempDir dir("files");
  UniqueFile file = UniqueFile::Open(dir.File("a.txt"), "wb");
  ASSERT_TRUE(file);
  std::fputs("text", file.Get());
  UniqueFile moved = std::move(file);
  EXPECT_FALSE(file);
  EXPECT_TRUE(moved.Close());
  EXPECT_FALSE(moved.Close());
  EXPECT_EQ(Contents(dir.File("a.txt")), "text");
  EXPECT_FALSE(UniqueFile::Open(dir.File("missing/a.txt"), "wb"));
}

TEST(UniqueFile, CreatePrivateIsForTheUserOnlyEvenOverAnOpenFile) {
  test::TempDir dir("files");
  const std::string fresh = dir.File("new.data"), wide = dir.File("wide.data");
  std::ofstream(wide) << "old rows, longer than the new ones";
  ::chmod(wide.c_str(), 0644);
  for (const std::string& path : {fresh, wide}) {
    UniqueFile file = UniqueFile::CreatePrivate(path);
    ASSERT_TRUE(file) << path;
    std::fputs("rows", file.Get());
    EXPECT_TRUE(file.Close());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(Contents(path), "rows");
  }
  EXPECT_FALSE(UniqueFile::CreatePrivate(dir.File("missing/a.data")));
}

}  // namespace
}  // namespace transita
