// "migrator.cfg": the flag rule, the 79-character cut, the write orders of Save Config and
// Connect, missing-file defaults, and the password stored protected (an old plain password
// still read), never in clear in the file, the log or a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "platform/PasswordProtection.h"
#include "platform/Profile.h"
#include "platform/ProgramDirectory.h"
#include "support/TempDir.h"
#include "support/TestController.h"

namespace fs = std::filesystem;
using namespace transita;
using transita::test::TestController;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Keys = std::vector<std::string>;

// Compared as a whole with the message box text, so it has to match the program's wording letter
// for letter.
const char kSaved[] = "The Config Infomation saved successfully!";

// Gives each test a fresh directory with its own config path and key path, so that no test reads a
// file or a key left by another. The tests write a file or a state, call the load, save or connect
// function, and then check the file, the returned state and what the controller recorded.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.Path();
    m_path = (m_dir / "migrator.cfg").string();
    // The folder "key" is not made here, so saving a password has to work without it. The variable
    // set from this path belongs to the whole process; setting it for each test also undoes the
    // change made by the test that switches to another key.
    m_keyFile = (m_dir / "key" / "secret.key").string();
    ::setenv("TRANSITA_KEY_FILE", m_keyFile.c_str(), 1);
  }

  // Opening the file truncates it, so each call replaces the former content. The stream is a
  // temporary that closes at the end of the statement, so the text is on disk before the next
  // load. Binary mode keeps bytes such as \xFF as they are.
  void WriteFile(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
  std::string Contents() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Reads the stored text itself, without the cut, the defaults or the decryption of
  // LoadConfigFile. The fallback "<missing>" tells an absent key from one that is present but
  // empty.
  std::string Value(const char* section, const char* key) const {
    return GetPrivateProfileString(section, key, "<missing>", m_path);
  }

  // A filled working copy with passwords that must never appear in clear.
  static ConfigFileState Sample() {
    // TypedCells and DataCache are not set here and keep the defaults of the type. WriteOrders
    // relies on this when it expects "false" and "true" for them in the file.
    ConfigFileState s;
    // The values are assigned by position, so this list depends on the order in which
    // ConnectionSettings declares its fields. The round trip tests compare whole states, so each
    // field here must be one that survives saving and loading.
    s.Source = {
        "Microsoft OLE DB Provider for SQL Server", "DB1:1433", "Sa", "S0urce-Secret!", "Sales", "", kSourceDbmsType};
    s.Target = {"Microsoft Jet 4.0 OLE DB Provider",
                "/Data/Book Keeping.xls",
                "Admin",
                "T4rget-Secret?",
                "/Data/Book Keeping",
                "",
                kTargetDbmsType};
    s.UseConfigFile = true;
    s.DisplayTips = true;
    s.AutoBackup = false;
    s.IfExists = IfSheetExists::Append;
    return s;
  }

  // True when no log line, tip or message box holds `secret`.
  bool NowhereShown(const std::string& secret) {
    // The three outputs are recorded in separate lists, and a secret could appear in one without
    // the others. Texts dropped by Scripted().Clear() are no longer searched, so a test that
    // clears is covered only from that point on.
    for (const auto& line : m_controller.Messages())
      if (line.find(secret) != std::string::npos) return false;
    for (const auto& text : m_controller.Tips())
      if (text.find(secret) != std::string::npos) return false;
    for (const auto& text : m_controller.Scripted().MessageTexts())
      if (text.find(secret) != std::string::npos) return false;
    return true;
  }

  // The list grows through the whole test. A caller that wants only the latest boxes has to
  // remember the size before its call or clear the script first.
  std::vector<std::string> MessageBoxes() { return m_controller.Scripted().MessageTexts(); }

  // Declared first and therefore destroyed last: the directory outlives the controller that may
  // still refer to files in it.
  test::TempDir m_tmp{"cfgfile"};
  fs::path m_dir;
  std::string m_path;
  std::string m_keyFile;
  TestController m_controller;
};

TEST_F(ConfigFileTest, MissingFileGivesEmptySettingsAndUncheckedOptions) {
  const LoadConfigResult result = LoadConfigFile(m_controller, m_path);
  EXPECT_FALSE(result.FileFound);
  // The expected state is a default one except for the two DBMS types, which loading sets even
  // when there is no file to read.
  ConfigFileState empty;
  empty.Source.DbmsType = kSourceDbmsType;
  empty.Target.DbmsType = kTargetDbmsType;
  EXPECT_EQ(result.State, empty);
  EXPECT_TRUE(MessageBoxes().empty());
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(ConfigFileTest, AFlagIsSetWhenItsValueContainsTrue) {
  // The rule is a search for the lower-case text "true" anywhere in the value. So "untrue" and
  // "nottrueatall" set the flag, while "TRUE", "1" and "tru e" do not.
  const struct {
    const char* value;  // nullptr: the key is missing
    bool set;
  } cases[] = {
      {"true", true}, {"TRUE", false}, {"True", false},    {"untrue", true},       {"false", false}, {"", false},
      {"1", false},   {"yes", false},  {"  true  ", true}, {"nottrueatall", true}, {"tru e", false}, {nullptr, false},
  };
  // DataCache has no place in this list: it reads as on when its key is missing or empty, so the
  // last rows of the table would not hold for it.
  for (const char* key : {"Config", "Tips", "AutoBackup", "TypedCells"}) {
    for (const auto& c : cases) {
      std::string text = "[Public]\n";
      // A null value leaves the line out altogether, while an empty one writes "Tips=" with
      // nothing behind it. Both must read as not set.
      if (c.value != nullptr) text += std::string(key) + "=" + c.value + "\n";
      WriteFile(text);
      const ConfigFileState s = LoadConfigFile(m_controller, m_path).State;
      // The key is turned into a std::string because comparing two char pointers would compare
      // addresses. The last branch takes whatever is left, so a key added to the loop needs a
      // branch of its own or it would be checked against TypedCells.
      const bool got = std::string(key) == "Config"       ? s.UseConfigFile
                       : std::string(key) == "Tips"       ? s.DisplayTips
                       : std::string(key) == "AutoBackup" ? s.AutoBackup
                                                          : s.TypedCells;
      EXPECT_EQ(got, c.set) << key << "=" << (c.value ? c.value : "(missing)");
    }
  }
}

TEST_F(ConfigFileTest, SidesAreReadOnlyWhenConfigIsSet) {
  const std::string sides =
      "[SourceDB]\nProvider=TCP/IP:Port\nSourceName=Srv:1500\nUserID=sa\nPassWord=plain\nCatalogName=Sales\n"
      "[TargetDB]\nProvider=Microsoft Jet 4.0 OLE DB Provider\nSourceName=/x/Book.xls\nUserID=\n"
      "PassWord=\nCatalogName=/x/Book\n";
  // Both loads get the same two side sections. With Config=false they are present in the file and
  // still ignored, while the options in [Public] are read all the same.
  WriteFile("[Public]\nConfig=false\nTips=true\nAutoBackup=true\n" + sides);
  LoadConfigResult off = LoadConfigFile(m_controller, m_path);
  EXPECT_TRUE(off.FileFound);
  EXPECT_FALSE(off.State.UseConfigFile);
  EXPECT_TRUE(off.State.DisplayTips);
  EXPECT_TRUE(off.State.AutoBackup);
  EXPECT_EQ(off.State.Source.SourceName, "");
  EXPECT_EQ(off.State.Target.Provider, "");

  // Tips and AutoBackup are left out this time. Tips must then read as false, which also shows
  // that nothing is carried over from the load before.
  WriteFile("[Public]\nConfig=true\n" + sides);
  LoadConfigResult on = LoadConfigFile(m_controller, m_path);
  EXPECT_TRUE(on.State.UseConfigFile);
  EXPECT_FALSE(on.State.DisplayTips);
  EXPECT_EQ(on.State.Source.Provider, "TCP/IP:Port");
  EXPECT_EQ(on.State.Source.SourceName, "Srv:1500");
  EXPECT_EQ(on.State.Source.UserID, "sa");
  // A password without the protected form is taken as it stands, and the check for no message
  // boxes below shows that this is not reported.
  EXPECT_EQ(on.State.Source.PassWord, "plain");
  EXPECT_EQ(on.State.Source.CatalogName, "Sales");
  // The DBMS type has no key in the file; loading sets it according to the side.
  EXPECT_EQ(on.State.Source.DbmsType, kSourceDbmsType);
  EXPECT_EQ(on.State.Target.SourceName, "/x/Book.xls");
  EXPECT_EQ(on.State.Target.CatalogName, "/x/Book");
  EXPECT_EQ(on.State.Target.DbmsType, kTargetDbmsType);
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(ConfigFileTest, ValuesAreCutTo79Characters) {
  const std::string e = "\xC3\xA9";        // é, two bytes
  const std::string cjk = "\xE6\x95\xB0";  // 数, three bytes
  // The accented row shows why bytes will not do: 78 letters and two é are 80 characters in 82
  // bytes. Cutting to 79 characters keeps one é and 80 bytes, while a cut at 79 bytes would split
  // that é in the middle.
  const struct {
    std::string stored;
    std::string read;
  } cases[] = {
      {std::string(100, 's'), std::string(79, 's')},
      {std::string(80, 's'), std::string(79, 's')},
      {std::string(79, 's'), std::string(79, 's')},
      {std::string(78, 's'), std::string(78, 's')},
      // Characters, not bytes, and never half a character.
      {std::string(78, 's') + e + e, std::string(78, 's') + e},
      {[&] {
         std::string t;
         // 100 characters of three bytes each are 300 bytes; the expected 79 characters are 237
         // bytes, well above 79.
         for (int i = 0; i < 100; ++i) t += cjk;
         return t;
       }(),
       [&] {
         std::string t;
         for (int i = 0; i < 79; ++i) t += cjk;
         return t;
       }()},
  };
  for (const auto& c : cases) {
    // (A long Provider is no provider of the side: see MalformedValuesAreToldAndReadAsADefault.)
    for (const char* key : {"SourceName", "UserID", "PassWord", "CatalogName"}) {
      // Config=true is needed here, since otherwise the side would not be read and each value
      // would come back empty.
      WriteFile("[Public]\nConfig=true\n[SourceDB]\n" + std::string(key) + "=" + c.stored + "\n");
      const ConnectionSettings s = LoadConfigFile(m_controller, m_path).State.Source;
      const std::string got = std::string(key) == "Provider"     ? s.Provider
                              : std::string(key) == "SourceName" ? s.SourceName
                              : std::string(key) == "UserID"     ? s.UserID
                              : std::string(key) == "PassWord"   ? s.PassWord
                                                                 : s.CatalogName;
      EXPECT_EQ(got, c.read) << key << " stored with " << c.stored.size() << " bytes";
    }
  }
}

TEST_F(ConfigFileTest, MalformedValuesAreToldAndReadAsADefault) {
  const std::string longName = std::string(100, 'n');
  // The port rule belongs to the provider "TCP/IP:Port" alone: there "db:65536" loses its port and
  // reads as "db", while "db:65535" stays whole. Under another provider "db:abc" is kept as typed
  // and not reported. A row therefore gives the provider together with the source name when the
  // port matters.
  const struct {
    std::string lines;    // below [SourceDB] (or [Public] when they start with "@")
    std::string field;    // what is read: Provider, SourceName, UserID, PassWord, CatalogName, Tips, IfExists
    std::string read;     // its value then
    std::string message;  // a part of the one message box; empty: no message box
  } cases[] = {
      // Ports of "TCP/IP:Port": a number from 1 to 65535, else the default port.
      {"Provider=TCP/IP:Port\nSourceName=db:abc", "SourceName", "db", "the port \"abc\", which is not a number"},
      {"Provider=TCP/IP:Port\nSourceName=db:", "SourceName", "db", "default port 1433 is used"},
      {"Provider=TCP/IP:Port\nSourceName=db:0", "SourceName", "db", "not a number from 1 to 65535"},
      {"Provider=TCP/IP:Port\nSourceName=db:65536", "SourceName", "db", "not a number from 1 to 65535"},
      {"Provider=TCP/IP:Port\nSourceName=db:-1", "SourceName", "db", "not a number from 1 to 65535"},
      {"Provider=TCP/IP:Port\nSourceName=db:99999999999999999999", "SourceName", "db", "not a number"},
      {"Provider=TCP/IP:Port\nSourceName=db:65535", "SourceName", "db:65535", ""},
      {"Provider=TCP/IP:Port\nSourceName=db", "SourceName", "db", ""},
      {"Provider=Microsoft OLE DB Provider for SQL Server\nSourceName=db:abc", "SourceName", "db:abc", ""},
      // Flags: the flag rule holds, and a value that is neither "true" nor "false" is told.
      {"@Tips=yes", "Tips", "false", "[Public] Tips = \"yes\" is neither \"true\" nor \"false\"; it is read as false"},
      {"@Tips=TRUE", "Tips", "false", "read as false"},
      {"@Tips=untrue", "Tips", "true", "read as true"},
      {"@Tips=1", "Tips", "false", "neither \"true\" nor \"false\""},
      {"@Tips=false", "Tips", "false", ""},
      {"@Tips=", "Tips", "false", ""},
      // DataCache: on when the key is missing (a file of an older version) or empty.
      {"@DataCache=false", "DataCache", "false", ""},
      {"@DataCache=true", "DataCache", "true", ""},
      {"@DataCache=", "DataCache", "true", ""},
      {"@Tips=false", "DataCache", "true", ""},
      {"@DataCache=off", "DataCache", "false", "[Public] DataCache = \"off\" is neither"},
      // IfExists: one of the three, without case; anything else is told and read as "fail".
      {"@IfExists=replace", "IfExists", "replace", ""},
      {"@IfExists=Append", "IfExists", "append", ""},
      {"@IfExists=FAIL", "IfExists", "fail", ""},
      {"@IfExists=", "IfExists", "fail", ""},
      {"@IfExists=overwrite", "IfExists", "fail",
       "[Public] IfExists = \"overwrite\" is not \"fail\", \"replace\" or \"append\"; it is read as \"fail\""},
      {"@IfExists=append rows", "IfExists", "fail", "is not \"fail\", \"replace\" or \"append\""},
      {"@IfExists=true", "IfExists", "fail", "it is read as \"fail\""},
      // Providers: one of the side's entries (without case), else the side's first entry.
      {"Provider=Oracle Provider for OLE DB", "Provider", "Microsoft OLE DB Provider for ODBC Divers",
       "Provider = \"Oracle Provider for OLE DB\" is not a source provider; \"Microsoft OLE DB Provider for ODBC "
       "Divers\" is used"},
      {"Provider=MSDASQL", "Provider", "Microsoft OLE DB Provider for ODBC Divers", "is not a source provider"},
      {"Provider=" + longName, "Provider", "Microsoft OLE DB Provider for ODBC Divers", "only its first 79 are read"},
      {"Provider=tcp/ip:port", "Provider", "tcp/ip:port", ""},
      // Overlong values are cut and told.
      {"CatalogName=" + longName, "CatalogName", std::string(79, 'n'), "[SourceDB] CatalogName = \"nnn"},
      {"UserID=" + longName, "UserID", std::string(79, 'n'), "longer than 79 characters"},
      // Bad encodings and control characters: read as empty.
      {"UserID=caf\xE9", "UserID", "", "[SourceDB] UserID is not valid UTF-8 text; it is read as empty"},
      {"CatalogName=\xC3(", "CatalogName", "", "not valid UTF-8"},
      {"SourceName=a\x01"
       "b",
       "SourceName", "", "[SourceDB] SourceName holds a control character"},
      {"PassWord=p\xFFw", "PassWord", "", "[SourceDB] PassWord is not valid UTF-8 text"},
      {"SourceName=caf\xC3\xA9", "SourceName", "caf\xC3\xA9", ""},
  };
  for (const auto& c : cases) {
    std::string text = "[Public]\nConfig=true\n";
    // The "@" only selects the section and is stripped, so it never reaches the file. Config=true
    // stands above both kinds of row, as the values of [SourceDB] are read only with it.
    if (c.lines[0] == '@')
      text += c.lines.substr(1) + "\n";
    else
      text += "[SourceDB]\n" + c.lines + "\n";
    WriteFile(text);
    // The boxes of earlier rows are still in the list; this count marks where those of the current
    // row begin.
    const size_t before = MessageBoxes().size();
    const ConfigFileState s = LoadConfigFile(m_controller, m_path).State;
    // Flags and IfExists are turned back into text so that one column of strings can hold every
    // expected value. A field name without a branch falls through to CatalogName.
    const std::string got = c.field == "Provider"     ? s.Source.Provider
                            : c.field == "SourceName" ? s.Source.SourceName
                            : c.field == "UserID"     ? s.Source.UserID
                            : c.field == "PassWord"   ? s.Source.PassWord
                            : c.field == "Tips"       ? (s.DisplayTips ? "true" : "false")
                            : c.field == "IfExists"   ? IfSheetExistsText(s.IfExists)
                            : c.field == "DataCache"  ? (s.DataCache ? "true" : "false")
                                                      : s.Source.CatalogName;
    EXPECT_EQ(got, c.read) << c.lines;
    const std::vector<std::string> all = MessageBoxes();
    const std::vector<std::string> shown(all.begin() + static_cast<long>(before), all.end());
    // An empty message needs its own branch, because HasSubstr of an empty text matches any box
    // and would not notice an unwanted one.
    if (c.message.empty()) {
      EXPECT_TRUE(shown.empty()) << c.lines << ": " << (shown.empty() ? "" : shown[0]);
    } else {
      // Exactly one box, even for a value with two faults: the overlong provider is both too long
      // and unknown. The assertion also protects the access to shown[0] and ends the test at the
      // first row that fails it.
      ASSERT_EQ(shown.size(), 1u) << c.lines;
      EXPECT_THAT(shown[0], HasSubstr(m_path)) << c.lines;
      EXPECT_THAT(shown[0], HasSubstr(c.message)) << c.lines;
    }
  }
}

TEST_F(ConfigFileTest, AllMalformedValuesOfOneFileAreToldInOneMessageAndNoPasswordInIt) {
  // Six values are malformed, four in [Public] and [SourceDB] and two in [TargetDB]. They have to
  // be collected over the whole load and shown together at its end.
  WriteFile(
      "[Public]\nConfig=true\nTips=on\nAutoBackup=off\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=db:x\n"
      "PassWord=S3cret-" +
      std::string(90, 'p') + "\n[TargetDB]\nProvider=Nope\nSourceName=\xFF.xls\n");
  const ConfigFileState s = LoadConfigFile(m_controller, m_path).State;
  ASSERT_EQ(MessageBoxes().size(), 1u);
  const std::string text = MessageBoxes()[0];
  for (const char* part : {"[Public] Tips = \"on\"", "[Public] AutoBackup = \"off\"",
                           "[SourceDB] SourceName = \"db:x\"", "[SourceDB] PassWord is longer than 79",
                           "[TargetDB] Provider = \"Nope\"", "[TargetDB] SourceName is not valid UTF-8"})
    EXPECT_THAT(text, HasSubstr(part));
  // The other values are quoted in the message, but for a password only the key and the reason are
  // given.
  EXPECT_THAT(text, Not(HasSubstr("S3cret")));
  // The stored password has 7 + 90 = 97 characters. The cut leaves 79, which are the 7 of
  // "S3cret-" and 72 of the letters behind it.
  EXPECT_EQ(s.Source.PassWord, "S3cret-" + std::string(72, 'p'));
  // An unknown provider is replaced by the first entry of its own side, so the target gets a
  // different one from the source.
  EXPECT_EQ(s.Target.Provider, "Driver do Microsoft Excel");
  EXPECT_EQ(s.Target.SourceName, "");
}

TEST_F(ConfigFileTest, ProtectedPasswordLongerThanTheCutIsReadWhole) {
  // The protected text is longer than the password; the cut applies to the password itself.
  ConfigFileState s = Sample();
  // One password below the limit and one above it: the 60 characters come back whole, and of the
  // 100 only 79 are left after the round trip.
  s.Source.PassWord = std::string(60, 'p');
  s.Target.PassWord = std::string(100, 'q');
  ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path));
  // Makes sure the case is really met: the stored text is itself longer than 79 characters.
  // Cutting it before decryption would damage it and lose the password.
  EXPECT_GT(Value("SourceDB", "PassWord").size(), 79u);
  const ConfigFileState back = LoadConfigFile(m_controller, m_path).State;
  EXPECT_EQ(back.Source.PassWord, std::string(60, 'p'));
  EXPECT_EQ(back.Target.PassWord, std::string(79, 'q'));
}

TEST_F(ConfigFileTest, WriteOrders) {
  // The place of Config is what tells the orders apart. Save writes it first, and Connect with the
  // file writes it after the other public keys. Without the file, Save writes Config alone, while
  // Connect writes it first and the options after it.
  const struct {
    const char* name;
    bool connect;  // AcceptSettings, else SaveConfigFile
    bool useConfigFile;
    Keys sections;
    Keys publicKeys;
  } cases[] = {
      {"Save with the file",
       false,
       true,
       {"Public", "SourceDB", "TargetDB"},
       {"Config", "Tips", "AutoBackup", "TypedCells", "IfExists", "DataCache"}},
      {"Save without the file", false, false, {"Public"}, {"Config"}},
      {"Connect with the file",
       true,
       true,
       {"Public", "SourceDB", "TargetDB"},
       {"Tips", "AutoBackup", "TypedCells", "IfExists", "DataCache", "Config"}},
      {"Connect without the file",
       true,
       false,
       {"Public"},
       {"Config", "Tips", "AutoBackup", "TypedCells", "IfExists", "DataCache"}},
  };
  const Keys sideKeys = {"Provider", "SourceName", "UserID", "PassWord", "CatalogName"};
  for (const auto& c : cases) {
    // A key that already exists keeps its place when it is written again, so the order can be seen
    // only in a file that starts out missing.
    fs::remove(m_path);
    ConfigFileState s = Sample();
    s.UseConfigFile = c.useConfigFile;
    if (c.connect)
      AcceptSettings(m_controller, s, m_path);
    else
      ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path)) << c.name;
    // Keys new to a file are appended in the order they are written.
    EXPECT_EQ(GetPrivateProfileSectionNames(m_path), c.sections) << c.name;
    EXPECT_EQ(GetPrivateProfileKeys("Public", m_path), c.publicKeys) << c.name;
    if (c.useConfigFile) {
      EXPECT_EQ(GetPrivateProfileKeys("SourceDB", m_path), sideKeys) << c.name;
      EXPECT_EQ(GetPrivateProfileKeys("TargetDB", m_path), sideKeys) << c.name;
    }
    EXPECT_EQ(Value("Public", "Config"), c.useConfigFile ? "true" : "false") << c.name;
    // Save without the file writes none of the options, so there is nothing to compare in that
    // row.
    if (c.useConfigFile || c.connect) {
      EXPECT_EQ(Value("Public", "Tips"), "true") << c.name;
      EXPECT_EQ(Value("Public", "AutoBackup"), "false") << c.name;
      EXPECT_EQ(Value("Public", "TypedCells"), "false") << c.name;
      EXPECT_EQ(Value("Public", "IfExists"), "append") << c.name;
      EXPECT_EQ(Value("Public", "DataCache"), "true") << c.name;
    }
  }
}

TEST_F(ConfigFileTest, SaveWithoutTheFileTouchesOnlyConfigConnectAlsoTheOptions) {
  // Holds things the program does not write itself: a comment line, an unknown key in [Public] and
  // a foreign section. Its options are the opposite of those set below, so any option that is
  // written becomes visible.
  const std::string before =
      "; kept\n[Public]\nConfig=true\nTips=false\nAutoBackup=true\nOther=1\n"
      "[SourceDB]\nProvider=P\nSourceName=S\nUserID=U\nPassWord=old\nCatalogName=C\n[Mine]\nk=v\n";
  ConfigFileState s = Sample();
  s.UseConfigFile = false;
  s.DisplayTips = true;
  s.AutoBackup = false;

  WriteFile(before);
  ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path));
  std::string expected = before;
  // "Config=true" is 11 characters long and occurs once. The rest of the text stays as it was, so
  // the comparison that follows covers every byte of the file, including comment, order and line
  // ends.
  expected.replace(expected.find("Config=true"), 11, "Config=false");
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(MessageBoxes(), Keys{kSaved});

  // Save has changed the file, so Connect starts again from the same text.
  WriteFile(before);
  AcceptSettings(m_controller, s, m_path);
  EXPECT_EQ(Value("Public", "Config"), "false");
  EXPECT_EQ(Value("Public", "Tips"), "true");
  EXPECT_EQ(Value("Public", "AutoBackup"), "false");
  // With Config off neither side is written, so the old entries stay as they were, although the
  // state passed in holds other values.
  EXPECT_EQ(Value("SourceDB", "SourceName"), "S");
  EXPECT_EQ(Value("SourceDB", "PassWord"), "old");
  EXPECT_EQ(Value("Mine", "k"), "v");
  EXPECT_EQ(Value("Public", "Other"), "1");
  EXPECT_EQ(MessageBoxes(), Keys{kSaved}) << "Connect shows no message box";
}

TEST_F(ConfigFileTest, SavedSettingsReadBackWithThePasswordProtected) {
  const ConfigFileState s = Sample();
  ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path));
  EXPECT_EQ(MessageBoxes(), Keys{kSaved});

  const std::string file = Contents();
  // The search runs over the whole file and not just the two PassWord values, so a password
  // written under any other key or section would be found too.
  EXPECT_THAT(file, Not(HasSubstr(s.Source.PassWord)));
  EXPECT_THAT(file, Not(HasSubstr(s.Target.PassWord)));
  EXPECT_TRUE(IsProtectedSecret(Value("SourceDB", "PassWord")));
  EXPECT_TRUE(IsProtectedSecret(Value("TargetDB", "PassWord")));
  // Everything else as typed.
  EXPECT_EQ(Value("SourceDB", "Provider"), "Microsoft OLE DB Provider for SQL Server");
  EXPECT_EQ(Value("SourceDB", "SourceName"), "DB1:1433");
  EXPECT_EQ(Value("SourceDB", "CatalogName"), "Sales");
  EXPECT_EQ(Value("TargetDB", "SourceName"), "/Data/Book Keeping.xls");

  const LoadConfigResult back = LoadConfigFile(m_controller, m_path);
  EXPECT_TRUE(back.FileFound);
  // Compares the complete state, so the passwords must come back in clear and the options
  // unchanged.
  EXPECT_EQ(back.State, s);

  // Connect stores them protected too.
  fs::remove(m_path);
  AcceptSettings(m_controller, s, m_path);
  EXPECT_THAT(Contents(), Not(HasSubstr(s.Source.PassWord)));
  EXPECT_EQ(LoadConfigFile(m_controller, m_path).State, s);
  EXPECT_TRUE(NowhereShown(s.Source.PassWord));
  EXPECT_TRUE(NowhereShown(s.Target.PassWord));
}

TEST_F(ConfigFileTest, PlainPasswordIsReadAndProtectedAtTheNextSave) {
  WriteFile(
      "[Public]\nConfig=true\n[SourceDB]\nProvider=TCP/IP:Port\nSourceName=srv\nUserID=sa\n"
      "PassWord=Handwritten-Pw\nCatalogName=sales\n[TargetDB]\nPassWord=Other-Plain\n");
  // The loaded state holds the passwords in clear and is passed on to the save unchanged, just as
  // a user would load and save without typing anything.
  ConfigFileState s = LoadConfigFile(m_controller, m_path).State;
  EXPECT_EQ(s.Source.PassWord, "Handwritten-Pw");
  EXPECT_EQ(s.Target.PassWord, "Other-Plain");
  EXPECT_TRUE(MessageBoxes().empty());

  ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path));
  // Saving replaces the plain text of both sides; the load at the end shows that the source
  // password can still be recovered from the protected form.
  EXPECT_THAT(Contents(), Not(HasSubstr("Handwritten-Pw")));
  EXPECT_THAT(Contents(), Not(HasSubstr("Other-Plain")));
  EXPECT_EQ(LoadConfigFile(m_controller, m_path).State.Source.PassWord, "Handwritten-Pw");
}

TEST_F(ConfigFileTest, UndecryptablePasswordGivesAClearErrorAndAnEmptyPassword) {
  ConfigFileState s = Sample();
  ASSERT_TRUE(SaveConfigFile(m_controller, s, m_path));
  // Drops the box that reports the successful save, so that the counts below include only boxes
  // from loading.
  m_controller.Scripted().Clear();

  // Another key: both sides fail, everything else is read.
  ::setenv("TRANSITA_KEY_FILE", (m_dir / "other.key").string().c_str(), 1);
  // Protecting any text under the new path creates a usable key there. The stored passwords then
  // meet a valid but different key, and not just a missing file.
  ASSERT_TRUE(ProtectSecret("makes the other key"));
  ConfigFileState back = LoadConfigFile(m_controller, m_path).State;
  EXPECT_EQ(back.Source.PassWord, "");
  EXPECT_EQ(back.Target.PassWord, "");
  EXPECT_EQ(back.Source.UserID, "Sa");
  EXPECT_EQ(back.Target.CatalogName, "/Data/Book Keeping");
  // Each side that fails gets a box of its own, the source first. Malformed values, in contrast,
  // share a single box.
  ASSERT_EQ(MessageBoxes().size(), 2u);
  EXPECT_THAT(MessageBoxes()[0], HasSubstr("password of the source connection cannot be read")) << MessageBoxes()[0];
  EXPECT_THAT(MessageBoxes()[1], HasSubstr("target connection"));

  // A damaged value.
  m_controller.Scripted().Clear();
  // The value looks like a protected one, so it is decrypted and not taken as a plain password.
  // Its %s and %n would do harm if a message used the value as a format string.
  WritePrivateProfileString("SourceDB", "PassWord", std::string("enc1:%s%n-damaged"), m_path);
  back = LoadConfigFile(m_controller, m_path).State;
  EXPECT_EQ(back.Source.PassWord, "");
  // No exact count here: the target password still belongs to the first key and fails as well. The
  // source is handled first, so its box is at index 0.
  ASSERT_FALSE(MessageBoxes().empty());
  EXPECT_THAT(MessageBoxes()[0], HasSubstr("damaged"));
  EXPECT_TRUE(NowhereShown(s.Source.PassWord));
}

TEST_F(ConfigFileTest, AcceptedCopyKeepsTheNamesAsTypedAndResolvesTheProgID) {
  ConfigFileState s = Sample();
  s.AutoBackup = true;
  // A provider name outside the known list. Connect accepts it and uses the name itself as the
  // ProgID, while a known name such as that of the source is translated, here to "SQLOLEDB".
  s.Target.Provider = "MyOwn.Provider.1";
  const AcceptedSettings a = AcceptSettings(m_controller, s, m_path);

  EXPECT_TRUE(a.AutoBackup);
  EXPECT_EQ(a.Source.Provider, "Microsoft OLE DB Provider for SQL Server");
  EXPECT_EQ(a.Source.ProviderProgID, "SQLOLEDB");
  // A server whose names keep their case knows "Sales" and not "sales": the names are sent as
  // typed.
  EXPECT_EQ(a.Source.SourceName, "DB1:1433");
  EXPECT_EQ(a.Source.CatalogName, "Sales");
  EXPECT_EQ(a.Source.UserID, "Sa");
  // The accepted copy carries the password in clear for the connection; only the file gets the
  // protected form.
  EXPECT_EQ(a.Source.PassWord, "S0urce-Secret!");
  EXPECT_EQ(a.Source.DbmsType, kSourceDbmsType);
  // The target's names are workbook paths: their case is kept.
  EXPECT_EQ(a.Target.SourceName, "/Data/Book Keeping.xls");
  EXPECT_EQ(a.Target.CatalogName, "/Data/Book Keeping");
  EXPECT_EQ(a.Target.ProviderProgID, "MyOwn.Provider.1");
  EXPECT_EQ(a.Target.DbmsType, kTargetDbmsType);
  // The file keeps what the user typed.
  EXPECT_EQ(Value("SourceDB", "SourceName"), "DB1:1433");
  EXPECT_EQ(Value("SourceDB", "CatalogName"), "Sales");
  EXPECT_EQ(Value("TargetDB", "Provider"), "MyOwn.Provider.1");
  EXPECT_TRUE(MessageBoxes().empty());
  // A successful Connect is silent: it neither shows a box nor logs a line.
  EXPECT_TRUE(m_controller.Messages().empty());
}

TEST_F(ConfigFileTest, WriteFailuresAreReportedNotHidden) {
  // The parent folder does not exist, so the write fails whatever rights the user running the test
  // has. The last check shows that the folder is not created on the way.
  const std::string unwritable = (m_dir / "no such folder" / "migrator.cfg").string();
  const ConfigFileState s = Sample();

  EXPECT_FALSE(SaveConfigFile(m_controller, s, unwritable));
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_THAT(MessageBoxes()[0], HasSubstr("could not be saved"));

  // The same failure takes another route here: Save returns false and shows a box, while Connect
  // logs a line and still returns settings that can be used. The single box from Save stays the
  // only one expected before this call.
  const AcceptedSettings a = AcceptSettings(m_controller, s, unwritable);
  EXPECT_EQ(a.Source.ProviderProgID, "SQLOLEDB") << "the connect goes on";
  ASSERT_EQ(m_controller.Messages().size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with this text.
  EXPECT_EQ(m_controller.Messages()[0].rfind("The Config Infomation could not be saved", 0), 0u)
      << m_controller.Messages()[0];
  EXPECT_FALSE(fs::exists(unwritable));
}

TEST_F(ConfigFileTest, PasswordThatCannotBeProtectedIsNeverWritten) {
  // The file has to exist with unusable content, so its folder is made first. The inner block
  // closes the stream, which puts the text on disk before the key is read.
  fs::create_directories(fs::path(m_keyFile).parent_path());
  { std::ofstream(m_keyFile) << "not a key"; }
  // Config is false here but true in the sample. Had the save written that flag before finding
  // that the password cannot be protected, the file would differ, so protection has to come before
  // the first write.
  const std::string before = "[Public]\nConfig=false\n";
  WriteFile(before);
  const ConfigFileState s = Sample();

  EXPECT_FALSE(SaveConfigFile(m_controller, s, m_path));
  EXPECT_EQ(Contents(), before);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_THAT(MessageBoxes()[0], HasSubstr("could not be protected"));

  // Connect must leave the file alone as well, and reports the failure in the log where Save uses
  // a box.
  AcceptSettings(m_controller, s, m_path);
  EXPECT_EQ(Contents(), before);
  ASSERT_EQ(m_controller.Messages().size(), 1u);
  EXPECT_THAT(m_controller.Messages()[0], HasSubstr("could not be protected"));
  EXPECT_TRUE(NowhereShown(s.Source.PassWord));
}

TEST_F(ConfigFileTest, PathIsInTheProgramDirectory) {
  SetProgramDirectoryForTesting(m_dir.string() + "/");
  // The path is the directory with its closing slash followed by "./migrator.cfg", which gives
  // "/./" in the middle. It names the same file as the plain path, as the existence check below
  // confirms.
  EXPECT_EQ(ConfigFilePath(), m_dir.string() + "/./migrator.cfg");
  const ConfigFileState s = Sample();
  ASSERT_TRUE(SaveConfigFile(m_controller, s, ConfigFilePath()));
  EXPECT_TRUE(fs::exists(m_dir / "migrator.cfg"));
  EXPECT_EQ(LoadConfigFile(m_controller, ConfigFilePath()).State, s);
  // The directory is set for the whole process and not for this fixture, so the override is taken
  // back for the tests that follow.
  SetProgramDirectoryForTesting("");
}

}  // namespace
