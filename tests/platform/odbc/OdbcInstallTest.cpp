// unixODBC's installation files: where they are, what they hold, and how driver files are found.
// Where unixODBC's own odbcinst tool can answer the same question, its answer is the reference.
#include "platform/OdbcInstall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/odbc/TestFiles.h"

namespace transita {
namespace {

using ::testing::HasSubstr;

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// Runs a command and returns its standard output.
std::string RunCommand(const std::string& command) {
  // A failed popen gives the same empty string as a command that prints nothing, and the exit
  // status is dropped. The child inherits this process's environment, so variables set through
  // ScopedEnv before the call reach the tool too.
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The value after "LABEL....: " in the output of `odbcinst -j`.
std::string OdbcinstJ(const std::string& output, const std::string& label) {
  // The label has to begin the line; the dots after it are skipped by looking for the first colon
  // followed by a space. A line "DRIVERS............: /etc/odbcinst.ini" gives
  // "/etc/odbcinst.ini", and output without the label gives an empty string.
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(label, 0) == 0) {
      size_t colon = line.find(": ");
      return colon == std::string::npos ? std::string() : line.substr(colon + 2);
    }
  return {};
}

// The "[name]" lines of `odbcinst -q -d` or `-q -s`.
std::vector<std::string> OdbcinstQuery(const std::string& flag) {
  // Names come back in the order the tool prints them, which the callers compare as well. Error
  // output is discarded, so a failing query looks like an empty list. The length check keeps
  // size() - 2 from wrapping around on a line of one character.
  std::vector<std::string> names;
  std::istringstream in(RunCommand("odbcinst -q " + flag + " 2>/dev/null"));
  std::string line;
  while (std::getline(in, line))
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') names.push_back(line.substr(1, line.size() - 2));
  return names;
}

// The shell prints the tool's path when it finds it and nothing otherwise, so the output is
// searched rather than an exit status.
bool HaveOdbcinst() { return RunCommand("command -v odbcinst").find("odbcinst") != std::string::npos; }

// Reads the home folder of the real user id from the password database and not from HOME, because
// the expected paths must stay the same when a test changes HOME. Without an entry it falls back
// to "/home".
std::string PasswdHome() {
  struct passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/home";
}

TEST(OdbcInstallFilesTest, ResolvedAsTheDriverManagerResolvesThem) {
  ASSERT_TRUE(HaveOdbcinst()) << "unixODBC's odbcinst tool (package unixodbc) is needed";
  TempDir dir;
  struct Case {
    const char* what;
    // An empty optional means the variable is unset for the case, which is not the same as set to
    // an empty string.
    std::optional<std::string> sysIni, instIni, userIni;
    std::string drivers, system, user;
  };
  const std::string home = PasswdHome();
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, "/etc/odbcinst.ini", "/etc/odbc.ini", home + "/.odbc.ini"},
      {"ODBCSYSINI moves both system files", dir.Path(), std::nullopt, std::nullopt, dir / "odbcinst.ini",
       dir / "odbc.ini", home + "/.odbc.ini"},
      {"ODBCINI names the user file", dir.Path(), std::nullopt, dir / "mine.ini", dir / "odbcinst.ini",
       dir / "odbc.ini", dir / "mine.ini"},
      {"ODBCINSTINI renames the drivers file", dir.Path(), std::string("drivers.ini"), std::nullopt,
       dir / "drivers.ini", dir / "odbc.ini", home + "/.odbc.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that its destructor puts the old values back before the next
    // case starts.
    ScopedEnv env;
    env.Set("ODBCSYSINI", c.sysIni);
    env.Set("ODBCINSTINI", c.instIni);
    env.Set("ODBCINI", c.userIni);
    env.Set("HOME", dir.Path());  // not what either library reads for the user's files
    // In the cases that use the temporary folder the expected files have not been written yet, so
    // the paths must come from the variables alone and not from a check that the files exist.
    OdbcInstallFiles f = FindOdbcInstallFiles();
    EXPECT_EQ(f.driversFile, c.drivers);
    EXPECT_EQ(f.systemDataSourcesFile, c.system);
    EXPECT_EQ(f.userDataSourcesFile, c.user);
    std::string j = RunCommand("odbcinst -j 2>/dev/null");
    if (c.instIni) {
      // odbcinst -j prints only the folder here; the drivers it lists show which file it reads.
      dir.Write(*c.instIni, "[Renamed Driver]\nDriver = /opt/renamed.so\n");
      EXPECT_EQ(OdbcinstQuery("-d"), std::vector<std::string>{"Renamed Driver"});
      // ListOdbcDrivers is called without files and so has to find the renamed file through the
      // environment. The assertion on the size guards the index in the next line.
      ASSERT_EQ(ListOdbcDrivers().size(), 1u);
      EXPECT_EQ(ListOdbcDrivers()[0].name, "Renamed Driver");
    } else {
      EXPECT_EQ(f.driversFile, OdbcinstJ(j, "DRIVERS"));
    }
    EXPECT_EQ(f.systemDataSourcesFile, OdbcinstJ(j, "SYSTEM DATA SOURCES"));
    EXPECT_EQ(f.userDataSourcesFile, OdbcinstJ(j, "USER DATA SOURCES"));
  }
}

// Shared by the driver test and the data source test, so a changed section name or Driver value
// affects both. It mixes full-line comments with and without indentation, a key given twice in
// different case, an indented key, an empty value and, in the last section, CRLF line ends.
constexpr const char* kDrivers =
    "# drivers of this test\n"
    "[ODBC]\n"
    "Trace = No\n"
    "\n"
    "[SQL Server]\n"
    "Description = FreeTDS for SQL Server\n"
    "Driver      = /opt/tds/libtdsodbc.so\n"
    "driver      = /second/value/is/ignored.so\n"
    "; a commented key\n"
    "; Setup = /nowhere.so\n"
    "   # an indented comment\n"
    "  UsageCount=1\n"
    "[Microsoft Excel Driver (*.xls)]\n"
    "Driver=%TRANSITA_TEST_LIBDIR%/libxlsodbc.so\n"
    "Setup=\n"
    "[MariaDB Unicode]\r\n"
    "Driver=libmaodbc.so\r\n";

TEST(OdbcDriversTest, SectionsKeysAndComments) {
  TempDir dir;
  dir.Write("odbcinst.ini", kDrivers);
  ScopedEnv env;
  env.Set("ODBCSYSINI", dir.Path());
  env.Set("ODBCINSTINI", std::nullopt);
  env.Set("HOME", dir.Path());  // the user's own ~/.odbcinst.ini is merged after the system's
  OdbcInstallFiles files = FindOdbcInstallFiles();

  // The result is tested before it is used, because a file that cannot be read gives no list at
  // all rather than an empty one.
  auto drivers = ReadOdbcDrivers(files);
  ASSERT_TRUE(drivers);
  std::vector<std::string> names;
  for (const auto& d : *drivers) names.push_back(d.name);
  // The sections come in file order, without [ODBC], although it stands first in the file.
  EXPECT_EQ(names, (std::vector<std::string>{"SQL Server", "Microsoft Excel Driver (*.xls)", "MariaDB Unicode"}));
  if (HaveOdbcinst()) {
    EXPECT_EQ(names, OdbcinstQuery("-d"));
  }

  const OdbcKeys& tds = (*drivers)[0].keys;
  EXPECT_EQ(tds.Value("driver"), "/opt/tds/libtdsodbc.so");  // the first of two, any case
  EXPECT_EQ(tds.Value("Description"), "FreeTDS for SQL Server");
  EXPECT_EQ(tds.Value("UsageCount"), "1");
  EXPECT_FALSE(tds.Value("Setup")) << "a commented-out key is not a key";
  // The three are Description, Driver and UsageCount. The second driver line is not stored as an
  // entry of its own, and the commented lines leave nothing behind.
  EXPECT_EQ(tds.entries.size(), 3u);
  EXPECT_EQ((*drivers)[1].keys.Value("Driver"), "%TRANSITA_TEST_LIBDIR%/libxlsodbc.so") << "values are kept as written";
  // A key with nothing after the equals sign is present with an empty value, unlike the
  // commented-out Setup above, which has no value at all.
  EXPECT_EQ((*drivers)[1].keys.Value("Setup"), "");
  EXPECT_EQ((*drivers)[2].keys.Value("Driver"), "libmaodbc.so") << "CR of CRLF lines dropped";

  // The search ignores case, but the entry found keeps the spelling of the file.
  auto found = FindOdbcDriver("sql server", files);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "SQL Server");
  EXPECT_FALSE(FindOdbcDriver("ODBC", files)) << "[ODBC] holds the driver manager's options";
}

TEST(OdbcDriversTest, MissingFileIsNoList) {
  TempDir dir;
  ScopedEnv env;
  env.Set("ODBCSYSINI", dir.Path());
  env.Set("ODBCINSTINI", std::nullopt);
  env.Set("HOME", dir.Path());
  // Reading directly reports the missing file as no result, while the listing in the next line
  // turns the same state into an empty list.
  EXPECT_FALSE(ReadOdbcDrivers(FindOdbcInstallFiles()));
  EXPECT_TRUE(ListOdbcDrivers().empty());
  EXPECT_FALSE(FindOdbcDriver("SQL Server"));
  ::mkdir((dir / "odbcinst.ini").c_str(), 0700);
  // The path exists by now, but as a folder, so a mere test for existence would not be enough.
  EXPECT_FALSE(ReadOdbcDrivers(FindOdbcInstallFiles())) << "a folder is not a file";
}

TEST(OdbcDataSourcesTest, UserFirstShadowingSystemOfTheSameName) {
  TempDir dir;
  dir.Write("odbcinst.ini", kDrivers);
  dir.Write("odbc.ini",
            "[ODBC Data Sources]\n"
            "Sales = SQL Server\n"
            "[ODBC]\n"
            "Trace=No\n"
            "[Sales]\n"
            "Driver = SQL Server\n"
            "Server = system-host\n"
            "[Inventory]\n"
            "Driver = sql server\n"
            "[Sheets]\n"
            "Driver = %TRANSITA_TEST_LIBDIR%/libxlsodbc.so\n"
            "[Loose]\n"
            "Driver = /usr/lib/other.so\n"
            "[Described]\n"
            "Description = SQL Server by description\n");
  // Here [sales] differs from the system's [Sales] in case only, which is enough to hide the
  // system's section.
  dir.Write("user.ini",
            "; the user's own\n"
            "[sales]\n"
            "Driver = MariaDB Unicode\n"
            "Server = user-host\n"
            "[Mine]\n"
            "Driver = Microsoft Excel Driver (*.xls)\n");
  ScopedEnv env;
  env.Set("ODBCSYSINI", dir.Path());
  env.Set("ODBCINSTINI", std::nullopt);
  env.Set("ODBCINI", dir / "user.ini");

  // The user's sources come first in file order, followed by the system's that are not hidden.
  // [ODBC Data Sources] and [ODBC] are sections of odbc.ini too, but not sources.
  auto sources = ListOdbcDataSources();
  struct Want {
    std::string name, driverName;
    DataSourceScope scope;
  };
  // driverName is the registered driver's name when the Driver value matches one without regard to
  // case, or when it gives the library of a registered driver, as in Sheets, whose value is the
  // same text as in the Excel section. Otherwise the value stays as written (Loose), and a source
  // without a Driver key shows its Description.
  const Want want[] = {
      {"sales", "MariaDB Unicode", DataSourceScope::User},
      {"Mine", "Microsoft Excel Driver (*.xls)", DataSourceScope::User},
      {"Inventory", "SQL Server", DataSourceScope::System},                   // spelled as registered
      {"Sheets", "Microsoft Excel Driver (*.xls)", DataSourceScope::System},  // by its library
      {"Loose", "/usr/lib/other.so", DataSourceScope::System},
      {"Described", "SQL Server by description", DataSourceScope::System},
  };
  // Stops the test on a different count, since the loop uses one index for both lists.
  ASSERT_EQ(sources.size(), std::size(want));
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(sources[i].name, want[i].name);
    EXPECT_EQ(sources[i].driverName, want[i].driverName);
    EXPECT_EQ(sources[i].scope, want[i].scope);
  }
  EXPECT_EQ(sources[0].keys.Value("Server"), "user-host") << "the user's section replaces the system's whole";
  EXPECT_EQ(sources[0].file, dir / "user.ini");
  if (HaveOdbcinst()) {
    std::vector<std::string> names;
    for (const auto& s : sources) names.push_back(s.name);
    // unixODBC 2.3.11 also lists the [ODBC] options section, which later versions and this
    // reader leave out: it is no data source.
    std::vector<std::string> reference = OdbcinstQuery("-s");
    reference.erase(std::remove(reference.begin(), reference.end(), "ODBC"), reference.end());
    EXPECT_EQ(names, reference);
  }

  // The beginning of driverName decides, so "SQL Server by description" counts as well. The name
  // Sales is absent because the user's section, which names MariaDB, has replaced the system's SQL
  // Server one.
  EXPECT_EQ(ListOdbcDataSourceNames(DataSourceDriverPrefixes("mssql")),
            (std::vector<std::string>{"Inventory", "Described"}));
  EXPECT_EQ(ListOdbcDataSourceNames(DataSourceDriverPrefixes("Excel")), (std::vector<std::string>{"Mine", "Sheets"}));
  EXPECT_TRUE(ListOdbcDataSourceNames(DataSourceDriverPrefixes("Oracle")).empty());
  EXPECT_TRUE(ListOdbcDataSourceNames({"sql server"}).empty()) << "the beginning is compared with case";
}

TEST(OdbcDataSourcesTest, MissingFilesGiveWhatIsThere) {
  TempDir dir;
  dir.Write("odbc.ini", "[Only]\nDriver=SQL Server\n");
  ScopedEnv env;
  env.Set("ODBCSYSINI", dir.Path());
  env.Set("ODBCINI", dir / "absent.ini");
  // The user's file named by ODBCINI does not exist, and that must not keep the system's sources
  // from being listed.
  auto sources = ListOdbcDataSources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].driverName, "SQL Server") << "no odbcinst.ini: the raw value";
  // With the system folder missing as well there is no file left to read, and the answer is an
  // empty list, not an error.
  env.Set("ODBCSYSINI", dir / "absent");
  EXPECT_TRUE(ListOdbcDataSources().empty());
}

TEST(ExpandEnvironmentReferencesTest, WindowsStyleReferences) {
  ScopedEnv env;
  env.Set("TRANSITA_A", std::string("/opt/a"));
  env.Set("TRANSITA_B", std::string("b"));
  env.Set("TRANSITA_EMPTY", std::string(""));
  // Unset explicitly, so that a value from the surrounding environment cannot change the cases
  // that rely on it being missing.
  env.Set("TRANSITA_UNSET", std::nullopt);
  // A reference to a variable that is set, even to an empty string, is replaced; one to an unset
  // variable stays as written, and its closing percent sign may open the next reference. In
  // "%TRANSITA_UNSET%TRANSITA_B%" the first name is therefore kept with its opening sign, and
  // "%TRANSITA_B%" then becomes "b". Names are compared with case.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/usr/lib/plain.so", "/usr/lib/plain.so"},
      {"", ""},
      {"%TRANSITA_A%/lib.so", "/opt/a/lib.so"},
      {"%TRANSITA_A%%TRANSITA_B%", "/opt/ab"},
      {"x%TRANSITA_EMPTY%y", "xy"},
      {"%TRANSITA_UNSET%/lib.so", "%TRANSITA_UNSET%/lib.so"},
      {"%TRANSITA_UNSET%TRANSITA_B%", "%TRANSITA_UNSETb"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"100% %TRANSITA_B%", "100% b"},  // "% " is no variable; its closing % opens the next
      {"%transita_a%", "%transita_a%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentReferences(c.in), c.out) << c.in;
}

TEST(FindDriverFileTest, PathsAndLibraryNames) {
  TempDir dir;
  std::string lib = dir.Write("lib/libfound.so", "x");
  ::mkdir((dir / "lib/libfolder.so").c_str(), 0700);
  ScopedEnv env;
  env.Set("TRANSITA_TEST_LIBDIR", dir / "lib");
  // Cleared so that a search folder from outside cannot supply one of the names; the folder under
  // test comes in through LD_LIBRARY_PATH alone.
  env.Set("LTDL_LIBRARY_PATH", std::nullopt);
  // The first folder does not exist, so the search has to pass over it and go on to the second.
  env.Set("LD_LIBRARY_PATH", std::string("/nonexistent:") + (dir / "lib"));
  // A value is stripped of outer spaces and its references are expanded before the lookup. With a
  // slash it is a path and must name an existing file; without one it is searched for in the
  // library folders. A folder with a library's name is refused both ways. The unset reference
  // stays in the path, which then leads nowhere.
  struct Case {
    std::string value;
    std::optional<std::string> found;
  } cases[] = {
      {lib, lib},
      {"%TRANSITA_TEST_LIBDIR%/libfound.so", lib},
      {"  " + lib + "  ", lib},
      {dir / "lib/libmissing.so", std::nullopt},
      {dir / "lib/libfolder.so", std::nullopt},
      {"libfound.so", lib},
      {"libfolder.so", std::nullopt},
      {"libtransita-none-such.so", std::nullopt},
      {"%TRANSITA_UNSET_DIR%/libfound.so", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindDriverFile(c.value), c.found) << c.value;

  // The C library is found by name in the system's library folders, as the loader finds it.
  env.Set("LD_LIBRARY_PATH", std::nullopt);
  auto libc = FindDriverFile("libc.so.6");
  ASSERT_TRUE(libc);
  // The end of the path is checked and not the folder, because the library folder differs between
  // systems.
  EXPECT_THAT(*libc, HasSubstr("/libc.so.6"));
}

}  // namespace
}  // namespace transita
