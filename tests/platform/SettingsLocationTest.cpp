// Where the settings live: the folder rule as a table of cases, settings files in both the
// program directory and the user's folder, the first write copying the program's file, and the
// writability probe under an unprivileged user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Profile.h"
#include "platform/ProgramDirectory.h"
#include "platform/SettingsLocation.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace transita;

namespace {

using test::ScopedEnv;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SettingsLocationTest, FolderRule) {
  struct Case {
    const char* name;
    std::string home;
    bool writable;
    bool installed;
    std::string xdgConfig, xdgData;
    SettingsRule rule;
    std::string config, data;
  } cases[] = {
      {"writable program directory", "", true, false, "/x/cfg", "/x/data", SettingsRule::ProgramDirectory,
       "/opt/t/bin/", "/opt/t/bin/"},
      {"not writable: the XDG folders", "", false, false, "/x/cfg", "/x/data/", SettingsRule::UserFolders,
       "/x/cfg/transita/", "/x/data/transita/"},
      {"not writable, XDG unset", "", false, false, "", "", SettingsRule::UserFolders, "/home/u/.config/transita/",
       "/home/u/.local/share/transita/"},
      {"not writable, XDG relative", "", false, false, "cfg", "./data", SettingsRule::UserFolders,
       "/home/u/.config/transita/", "/home/u/.local/share/transita/"},
      {"installed, writable (root)", "", true, true, "/x/cfg", "", SettingsRule::UserFolders, "/x/cfg/transita/",
       "/home/u/.local/share/transita/"},
      {"TRANSITA_HOME over a read-only install", "/srv/t", false, true, "/x/cfg", "/x/data", SettingsRule::Home,
       "/srv/t/", "/srv/t/"},
      {"TRANSITA_HOME over a writable directory", "/srv/t/", true, false, "", "", SettingsRule::Home, "/srv/t/",
       "/srv/t/"},
  };
  for (const Case& c : cases) {
    SettingsEnvironment env;
    env.home = c.home;
    env.programDirectory = "/opt/t/bin";
    env.programDirectoryWritable = c.writable;
    env.installed = c.installed;
    env.xdgConfigHome = c.xdgConfig;
    env.xdgDataHome = c.xdgData;
    env.userHome = "/home/u";
    const SettingsLocation location = ResolveSettingsLocation(env);
    EXPECT_EQ(location.rule, c.rule) << c.name;
    EXPECT_EQ(location.configDirectory, c.config) << c.name;
    EXPECT_EQ(location.dataDirectory, c.data) << c.name;
  }
}

// An installed program: a read-only program directory (by the rule's input, as root may write
// anything) and the user's folders below a home that does not exist yet.
class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_program = m_tmp / "bin/";
    fs::create_directories(m_program);
    SettingsEnvironment env;
    env.programDirectory = m_program;
    env.programDirectoryWritable = false;
    env.userHome = m_tmp / "home";
    m_location = ResolveSettingsLocation(env);
    ASSERT_EQ(m_location.rule, SettingsRule::UserFolders);
  }

  TempDir m_tmp{"settings"};
  std::string m_program;
  SettingsLocation m_location;
};

TEST_F(SettingsFilesTest, ProgramFileIsReadUntilTheFirstWriteCopiesIt) {
  const std::string own = m_location.configDirectory + "migrator.cfg";
  // Nothing anywhere: the user's folder is named, and reading makes nothing.
  EXPECT_EQ(SettingsFileToRead(m_location, "migrator.cfg"), own);
  EXPECT_FALSE(fs::exists(m_tmp / "home"));

  const std::string shipped = m_tmp.Write("bin/migrator.cfg", "[Config]\nConfig=true\n[Links]\nWebsite=https://a/\n");
  EXPECT_EQ(SettingsFileToRead(m_location, "migrator.cfg"), shipped);

  // A write changes a copy of the program's file: its other keys are kept.
  const std::string written = SettingsFileToWrite(m_location, "migrator.cfg");
  EXPECT_EQ(written, own);
  ASSERT_TRUE(WritePrivateProfileString("Config", "Tips", "false", written));
  EXPECT_EQ(GetPrivateProfileString("Links", "Website", "", own), "https://a/");
  EXPECT_EQ(GetPrivateProfileString("Config", "Tips", "", own), "false");
  EXPECT_EQ(ReadAll(shipped), "[Config]\nConfig=true\n[Links]\nWebsite=https://a/\n");
  // The copy may hold the protected password; the folders made are private too.
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& dir : {m_tmp / "home/.config", m_location.configDirectory})
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;

  // From now on the user's copy is read, and a later write leaves it as it is before changing it.
  EXPECT_EQ(SettingsFileToRead(m_location, "migrator.cfg"), own);
  m_tmp.Write("bin/migrator.cfg", "[Config]\nConfig=false\n");
  EXPECT_EQ(SettingsFileToWrite(m_location, "migrator.cfg"), own);
  EXPECT_EQ(GetPrivateProfileString("Config", "Config", "", own), "true");
  EXPECT_EQ(GetPrivateProfileString("Config", "Tips", "", own), "false");
}

TEST_F(SettingsFilesTest, FilesInBothPlacesAndInOneFolderRules) {
  // Both places: the user's copy wins, and the two files are chosen one by one.
  m_tmp.Write("bin/migrator.cfg", "[Config]\nConfig=false\n");
  m_tmp.Write("bin/Condition.cfg", "[sales]\nOrders=OrderID < 3\n");
  const std::string own = m_tmp.Write("home/.config/transita/migrator.cfg", "[Config]\nConfig=true\n");
  EXPECT_EQ(SettingsFileToRead(m_location, "migrator.cfg"), own);
  EXPECT_EQ(SettingsFileToRead(m_location, "Condition.cfg"), m_program + "Condition.cfg");
  EXPECT_EQ(ReadAll(SettingsFileToWrite(m_location, "Condition.cfg")), "[sales]\nOrders=OrderID < 3\n");

  // TRANSITA_HOME and a writable program directory: one folder for reading and writing, nothing
  // made or copied.
  for (const bool home : {true, false}) {
    SettingsEnvironment env;
    (home ? env.home : env.programDirectory) = m_tmp / "portable";
    env.userHome = m_tmp / "home2";
    const SettingsLocation one = ResolveSettingsLocation(env);
    EXPECT_EQ(SettingsFileToRead(one, "migrator.cfg"), m_tmp / "portable/migrator.cfg");
    EXPECT_EQ(SettingsFileToWrite(one, "migrator.cfg"), m_tmp / "portable/migrator.cfg");
    EXPECT_FALSE(fs::exists(m_tmp / "portable"));
    EXPECT_FALSE(fs::exists(m_tmp / "home2"));
  }
}

TEST(SettingsLocationTest, ThisProcessFollowsTransitaHomeAndTheTestOverride) {
  TempDir dir{"settings-home"};
  {
    ScopedEnv home("TRANSITA_HOME", dir.Path());
    const SettingsLocation location = CurrentSettingsLocation();
    EXPECT_EQ(location.rule, SettingsRule::Home);
    EXPECT_EQ(location.configDirectory, dir.Path() + "/");
    EXPECT_EQ(DataDirectory(), dir.Path() + "/");
    EXPECT_THAT(SettingsLocationText(location), HasSubstr(dir.Path() + "/ (TRANSITA_HOME)"));
  }
  ScopedEnv noHome("TRANSITA_HOME", std::nullopt);
  SetProgramDirectoryForTesting(dir.Path());
  EXPECT_EQ(ConfigDirectory(), dir.Path() + "/");
  SetProgramDirectoryForTesting("");
  // The test program's own folder (a build folder) is writable and no install.
  const SettingsLocation build = CurrentSettingsLocation();
  EXPECT_EQ(build.rule, SettingsRule::ProgramDirectory);
  EXPECT_EQ(build.configDirectory, ExecutableDirectory());
}

TEST(SettingsLocationTest, TextNamesEveryFolder) {
  SettingsLocation location{SettingsRule::UserFolders, "/usr/bin/", "/home/u/.config/transita/",
                            "/home/u/.local/share/transita/"};
  const std::string text = SettingsLocationText(location);
  EXPECT_THAT(text, HasSubstr("Settings (migrator.cfg, Condition.cfg): /home/u/.config/transita/\n"));
  EXPECT_THAT(text, HasSubstr("Work folders (data_cache, backup): /home/u/.local/share/transita/\n"));
  EXPECT_THAT(text, HasSubstr("Settings files in /usr/bin/ are read until you have your own."));
  location = {SettingsRule::ProgramDirectory, "/opt/t/", "/opt/t/", "/opt/t/"};
  EXPECT_THAT(SettingsLocationText(location), HasSubstr(": /opt/t/ (the program directory)"));
}

// The probe with the rights of a user who does not own the folders: as root (the tests' usual
// user) a child process drops to "nobody" first, since root may write any folder.
TEST(SettingsLocationTest, WritabilityProbeUsesTheUsersRights) {
  TempDir tmp{"settings-probe"};
  fs::permissions(tmp.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string shared = tmp / "shared", locked = tmp / "locked";
  fs::create_directory(shared);
  fs::create_directory(locked);
  fs::permissions(shared, fs::perms::all);
  fs::permissions(locked,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (!IsWritableDirectory(shared)) ::_exit(4);
    if (IsWritableDirectory(locked)) ::_exit(5);
    if (IsWritableDirectory(tmp / "missing")) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: cannot become nobody, 4: shared not writable, 5: locked writable, "
                                       "6: a missing folder writable";
}

}  // namespace
