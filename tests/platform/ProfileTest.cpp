// INI files: key-by-key reads and writes keep the rest of the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Profile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace transita;

namespace {

using ::testing::HasSubstr;

// Gives each test a path in a temporary folder but does not create the file, so a test starts from
// a missing file unless it writes one itself.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.Path();
    m_path = (m_dir / "test.cfg").string();
  }
  std::string Contents() const {
    std::ifstream in(m_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  test::TempDir m_tmp{"profile"};
  fs::path m_dir;
  std::string m_path;
};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesDefault) {
  // No file exists yet; the write that follows creates the file, the section and the key together.
  EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", m_path), "dflt");
  ASSERT_TRUE(WritePrivateProfileString("S", "k", std::string("v"), m_path));
  EXPECT_EQ(GetPrivateProfileString("T", "k", "dflt", m_path), "dflt");
  EXPECT_EQ(GetPrivateProfileString("S", "other", "dflt", m_path), "dflt");
}

TEST_F(ProfileTest, NamesCompareWithoutCaseAndOtherLinesAreKept) {
  {
    std::ofstream out(m_path);
    out << "; a comment\n[Source]\nServer = alpha\nUser=sa\n\n[Target]\nServer=beta\n";
  }
  EXPECT_EQ(GetPrivateProfileString("source", "SERVER", "", m_path), "alpha");
  ASSERT_TRUE(WritePrivateProfileString("SOURCE", "server", std::string("gamma"), m_path));
  // The key is new, so it goes at the end of [Source], before [Target]. Its value holds "=", which
  // works because a line is split at the first one only.
  ASSERT_TRUE(WritePrivateProfileString("Source", "Password", std::string("x=y"), m_path));
  EXPECT_EQ(GetPrivateProfileString("Source", "Server", "", m_path), "gamma");
  EXPECT_EQ(GetPrivateProfileString("Source", "Password", "", m_path), "x=y");
  EXPECT_EQ(GetPrivateProfileString("Target", "Server", "", m_path), "beta");
  EXPECT_THAT(Contents(), HasSubstr("; a comment"));
  // Keys come back in file order. The rewritten line took the caller's spelling, so "Server" is
  // now "server", while the untouched "User" kept its own.
  EXPECT_EQ(GetPrivateProfileKeys("Source", m_path), (std::vector<std::string>{"server", "User", "Password"}));
}

TEST_F(ProfileTest, DeleteKeyAndSectionAndCutValues) {
  ASSERT_TRUE(WritePrivateProfileString("A", "k1", std::string("0123456789"), m_path));
  ASSERT_TRUE(WritePrivateProfileString("A", "k2", std::string("two"), m_path));
  ASSERT_TRUE(WritePrivateProfileString("B", "k", std::string("b"), m_path));
  // The last argument limits the value's length: with 4, "0123456789" is read as "0123". The file
  // still holds all of it.
  EXPECT_EQ(GetPrivateProfileString("A", "k1", "", m_path, 4), "0123");
  // nullopt in place of a value deletes the key; the others in the section stay.
  ASSERT_TRUE(WritePrivateProfileString("A", "k1", std::nullopt, m_path));
  EXPECT_EQ(GetPrivateProfileString("A", "k1", "gone", m_path), "gone");
  EXPECT_EQ(GetPrivateProfileString("A", "k2", "", m_path), "two");
  ASSERT_TRUE(DeletePrivateProfileSection("A", m_path));
  EXPECT_EQ(GetPrivateProfileSectionNames(m_path), (std::vector<std::string>{"B"}));
}

// An entry that cannot be one line reading back as itself would add lines or keys of its own
// (a value "x\nPassWord=y" a key PassWord): it is refused and the file stays as it was.
TEST_F(ProfileTest, AnEntryThatCannotBeOneLineIsRefusedAndTheFileKept) {
  // Each entry would read back as something else: a line break starts a new line, "]" ends the
  // section name early, "=" splits the key, a leading "[" looks like a section, and a leading ";"
  // or "#" looks like a comment, even after a blank.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "k", "x\nPassWord=y"}, {"S", "k", "x\r[Other]"}, {"S", "k", "\n"},  {"S\n[T]", "k", "v"}, {"S]x", "k", "v"},
      {"S", "k\nj", "v"},          {"S", "k=j", "v"},        {"S", "[T]", "v"}, {"S", " ;k", "v"},    {"S", "#k", "v"},
  };
  const std::string before = "[S]\nk=old\n";
  for (const auto& c : cases) {
    // The file is written afresh for each case, so one wrongly accepted entry cannot affect the
    // next.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << before;
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, std::string(c.value), m_path))
        << c.section << "/" << c.key << "=" << c.value;
    EXPECT_EQ(Contents(), before) << c.section << "/" << c.key << "=" << c.value;
  }
  // What can be one line still can: "=" and "]" in a value, "[" inside a key.
  ASSERT_TRUE(WritePrivateProfileString("S", "k", std::string("a=b]c"), m_path));
  // A bracket matters only at the start of a line, so "a[1]" is not taken for a section header.
  ASSERT_TRUE(WritePrivateProfileString("S", "a[1]", std::string("v"), m_path));
  EXPECT_EQ(GetPrivateProfileString("S", "k", "", m_path), "a=b]c");
  EXPECT_EQ(GetPrivateProfileString("S", "a[1]", "", m_path), "v");
}

// A file an editor saved with a UTF-8 byte order mark: its first section is still found.
TEST_F(ProfileTest, AByteOrderMarkDoesNotHideTheFirstSection) {
  // The mark is three bytes in front of "[", so unless it is skipped the line does not begin with
  // a bracket and the section goes unseen.
  std::ofstream(m_path, std::ios::binary) << "\xEF\xBB\xBF[Public]\r\nConfig=true\r\n";
  EXPECT_EQ(GetPrivateProfileString("Public", "Config", "", m_path), "true");
  EXPECT_EQ(GetPrivateProfileSectionNames(m_path), std::vector<std::string>{"Public"});
  ASSERT_TRUE(WritePrivateProfileString("Public", "Tips", std::string("false"), m_path));
  // Writing normalises the file: the mark is gone and the CRLF line ends have become plain LF.
  EXPECT_EQ(Contents(), "[Public]\nConfig=true\nTips=false\n");
}

TEST_F(ProfileTest, UnwritableFolderFails) {
  // Missing folders are not created for the file; the write returns false.
  EXPECT_FALSE(WritePrivateProfileString("A", "k", std::string("v"), "/nonexistent-dir/x.cfg"));
}

// A settings file that is not a regular file of a sane size is never waited on or read without
// end: its keys count as missing, and a writer leaves it as it is (false) rather than replace
// what it could not read.
TEST_F(ProfileTest, AFileThatIsNoRegularFileOfSaneSizeIsNeitherReadNorRewritten) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* error;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
      {"a file past the limit",
       [](const std::string& p) {
         std::ofstream out(p);
         out << "[S]\nK=v\n" << std::string(kMaxProfileBytes, ';');
       },
       "longer than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_path);
    c.make(m_path);
    std::string error;
    EXPECT_FALSE(ReadProfileFile(m_path, error));
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_EQ(GetPrivateProfileString("S", "K", "default", m_path), "default");
    EXPECT_FALSE(WritePrivateProfileString("S", "K", std::string("new"), m_path));
    EXPECT_FALSE(DeletePrivateProfileSection("S", m_path));
  }
  fs::remove_all(m_path);
  std::string error;
  EXPECT_EQ(ReadProfileFile(m_path, error), std::string());  // no file: nothing in it
  EXPECT_EQ(error, "");
}

}  // namespace
