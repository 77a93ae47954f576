// The driver and provider check against test-local odbcinst.ini files and provider files.
#include "drivercheck/ProviderProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dataaccess/Provider.h"
#include "platform/odbc/TestFiles.h"

namespace transita {
namespace {

using ::testing::HasSubstr;

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// A machine: provider files and driver libraries in a temporary folder, the ProgIDs the
// registry knows with the file each needs, and the environment pointed at its odbcinst.ini.
class ProbeMachine {
 public:
  // Writes small placeholder files, enough for checks that look only for a file, and points the
  // ODBC settings into the temporary folder so that the host's own drivers stay out of the
  // results. No odbcinst.ini is written here: a case that never calls Drivers runs without one.
  ProbeMachine() {
    for (const char* f : {"providers/sqloledb.so", "providers/msdasql.so", "providers/jet.so", "odbc/libtds.so",
                          "excel/libxls.so", "excel/libxlssetup.so"})
      m_dir.Write(f, "library");
    m_env.Set("ODBCSYSINI", m_dir / "etc");
    m_env.Set("ODBCINSTINI", std::nullopt);
    m_env.Set("ODBCINI", m_dir / "etc/user-odbc.ini");
    m_env.Set("HOME", m_dir.Path());
    // Both library search paths are cleared, so a bare library name is not found through the
    // caller's settings; the case that needs such a path sets it itself.
    m_env.Set("LTDL_LIBRARY_PATH", std::nullopt);
    m_env.Set("LD_LIBRARY_PATH", std::nullopt);
    // Gives the cases a variable to use in %VAR% paths.
    m_env.Set("TRANSITA_PROBE_DIR", m_dir.Path());
    std::filesystem::create_directories(m_dir / "etc");
  }

  // Replaces odbcinst.ini; "{dir}" in the text stands for the machine's folder.
  void Drivers(std::string text) {
    // Each pass replaces one mark of five characters and searches again from the start, so a text
    // may hold several. %VAR% parts are left as they are for the probe to expand.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, m_dir.Path());
    m_dir.Write("etc/odbcinst.ini", text);
  }
  // A second call for the same ProgID replaces the file, which lets a case call RegisterAll and
  // then spoil one provider. The file need not exist.
  void Register(const std::string& progId, const std::string& file) { m_registered[progId] = file; }
  void RegisterAll() {
    Register(kSqloledbProgId, m_dir / "providers/sqloledb.so");
    Register(kMsdasqlProgId, m_dir / "providers/msdasql.so");
    Register(kJetProgId, m_dir / "providers/jet.so");
    // Both workbook engines share one file.
    Register(kAceProgId, m_dir / "providers/jet.so");
  }
  ScopedEnv& Env() { return m_env; }
  const TempDir& Dir() const { return m_dir; }

  // Call this after the machine is set up: the registrations are copied and the ODBC files looked
  // up at this moment, so a later Register does not reach the returned sources.
  ProbeSources Sources() const {
    ProbeSources s;
    // The lambda holds its own copy of the map and so does not depend on this object's lifetime.
    auto registered = m_registered;
    s.providerFile = [registered](const std::string& progId) -> std::optional<std::string> {
      auto it = registered.find(progId);
      // No value means "not registered", which the probe shows as "Not Installed"; a registered
      // path without a file shows as "Installed" but "Unusable".
      if (it == registered.end()) return std::nullopt;
      return it->second;
    };
    s.odbc = FindOdbcInstallFiles();
    return s;
  }

 private:
  TempDir m_dir;
  ScopedEnv m_env;
  std::map<std::string, std::string> m_registered;
};

// Has to go through Drivers, which fills in "{dir}".
constexpr const char* kWorkingSqlServer = "[SQL Server]\nDescription = FreeTDS\nDriver = {dir}/odbc/libtds.so\n";

TEST(ProbeSqlServerProvidersTest, Cases) {
  struct Case {
    const char* what;
    std::function<void(ProbeMachine&)> setUp;
    std::string text;  // the source group, TCP/IP entry included
  };
  // Each entry is written as name, installed state and usable state, each followed by a bar. The
  // TCP/IP entry comes last and has "N/A" for its installed state.
  const std::string bothUsable =
      "Microsoft OLE DB Provider for SQL Server|Installed|Usable|"
      "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|";
  const std::string bothUnusable =
      "Microsoft OLE DB Provider for SQL Server|Installed|Unusable|"
      "Microsoft OLE DB Provider for ODBC Drivers|Installed|Unusable|TCP/IP:Port|N/A|Unusable|";
  const Case cases[] = {
      {"no SQL Server provider, a working SQL Server ODBC driver",
       [](ProbeMachine& m) {
         // One usable provider is enough for TCP/IP: SQLOLEDB is not registered here, yet the
         // connection counts as usable through MSDASQL.
         m.Register(kMsdasqlProgId, m.Dir() / "providers/msdasql.so");
         m.Drivers(kWorkingSqlServer);
       },
       "Microsoft OLE DB Provider for SQL Server|Not Installed|Unusable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"both providers, a working driver",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Drivers(kWorkingSqlServer);
       },
       bothUsable},
      {"a \"SQL Server\" driver without a \"Driver\" value counts as usable",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // The missing setup library does not count against the driver here; among the Excel
         // drivers below, both a missing setup file and a missing "Driver" value do.
         m.Drivers("[SQL Server]\nDescription = no library named\nSetup = {dir}/odbc/missing-setup.so\n");
       },
       bothUsable},
      {"the driver's file is missing",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // Both provider files exist, but both entries turn unusable: each depends on the "SQL
         // Server" driver as well as on its own file.
         m.Drivers("[SQL Server]\nDriver = {dir}/odbc/libmissing.so\n");
       },
       bothUnusable},
      {"a %VAR% driver path is expanded",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Drivers("[SQL Server]\nDriver = %TRANSITA_PROBE_DIR%/odbc/libtds.so\n");
       },
       bothUsable},
      {"a %VAR% driver path whose variable is not set",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Drivers("[SQL Server]\nDriver = %TRANSITA_PROBE_DIR%/odbc/libtds.so\n");
         // The variable is removed after the file is written and before the check runs, so the
         // path can no longer be expanded.
         m.Env().Set("TRANSITA_PROBE_DIR", std::nullopt);
       },
       bothUnusable},
      {"a bare library name found on the loader's path",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Drivers("[SQL Server]\nDriver = libtds.so\n");
         m.Env().Set("LD_LIBRARY_PATH", m.Dir() / "odbc");
       },
       bothUsable},
      {"the driver's section in another case, its value key too",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // The line after ";" names a missing library. Were it not skipped as a comment, the
         // result could turn to "Unusable".
         m.Drivers("# drivers\n[sql server]\n; Driver = {dir}/odbc/libmissing.so\nDRIVER = {dir}/odbc/libtds.so\n");
       },
       bothUsable},
      {"no \"SQL Server\" driver registered",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // The section name has to match as a whole; one that merely begins with "SQL Server" does
         // not count, even with a working library.
         m.Drivers("[SQL Server Native]\nDriver = {dir}/odbc/libtds.so\n");
       },
       bothUnusable},
      {"no odbcinst.ini", [](ProbeMachine& m) { m.RegisterAll(); }, bothUnusable},
      {"a provider file is missing",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // Replaces the file set by RegisterAll. Only this provider suffers; MSDASQL and so TCP/IP
         // stay usable.
         m.Register(kSqloledbProgId, m.Dir() / "providers/gone.so");
         m.Drivers(kWorkingSqlServer);
       },
       "Microsoft OLE DB Provider for SQL Server|Installed|Unusable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|TCP/IP:Port|N/A|Usable|"},
      {"a provider file registered with a %VAR% path",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Register(kSqloledbProgId, "%TRANSITA_PROBE_DIR%/providers/sqloledb.so");
         m.Drivers(kWorkingSqlServer);
       },
       bothUsable},
      {"nothing registered", [](ProbeMachine& m) { m.Drivers(kWorkingSqlServer); },
       "Microsoft OLE DB Provider for SQL Server|Not Installed|Unusable|"
       "Microsoft OLE DB Provider for ODBC Drivers|Not Installed|Unusable|TCP/IP:Port|N/A|Unusable|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine for each case, so no file, registration or variable carries over to the
    // next. Sources may be taken only after setUp has run.
    ProbeMachine m;
    c.setUp(m);
    DriverCheckResult r = RunDriverCheck(m.Sources());
    EXPECT_EQ(FormatProbeEntries(r.source), c.text);
  }
}

// Looks behind the formatted text at the reasons and file lists of the entries.
TEST(ProbeSqlServerProvidersTest, RowsSayWhatIsMissing) {
  ProbeMachine m;
  m.Register(kMsdasqlProgId, m.Dir() / "providers/msdasql.so");
  m.Drivers("[SQL Server]\nDriver = %TRANSITA_PROBE_DIR%/odbc/libmissing.so\n");
  auto entries = ProbeSqlServerProviderEntries(m.Sources());
  ASSERT_EQ(entries.size(), 2u);

  EXPECT_EQ(entries[0].kind, ProbeEntryKind::OleDbProvider);
  EXPECT_EQ(entries[0].progId, "SQLOLEDB");
  // A single reason is given although the driver's library is missing too: for an unregistered
  // provider only the registration is named.
  ASSERT_EQ(entries[0].missing.size(), 1u);
  EXPECT_THAT(entries[0].missing[0], HasSubstr("\"SQLOLEDB\" is not registered"));

  EXPECT_EQ(entries[1].progId, "MSDASQL");
  const std::string driverFile = m.Dir() / "odbc/libmissing.so";
  // The provider's file comes first, then the driver's, with its variable expanded. The driver's
  // path is listed even though no such file exists.
  EXPECT_EQ(entries[1].files, (std::vector<std::string>{m.Dir() / "providers/msdasql.so", driverFile}));
  ASSERT_EQ(entries[1].missing.size(), 1u);
  EXPECT_THAT(entries[1].missing[0], HasSubstr(driverFile));
  EXPECT_FALSE(entries[1].IsUsable());

  // The TCP/IP entry is derived from the entries already in the list, so it has to be appended
  // last; neither provider is usable here, and so neither is the connection.
  std::vector<ProbeEntry> source = entries;
  AppendTcpIpEntry(source);
  EXPECT_EQ(source.back().kind, ProbeEntryKind::Connection);
  EXPECT_EQ(source.back().usable, "Unusable");
}

TEST(ProbeExcelProvidersTest, Cases) {
  // The three providers open the target group in this order; the Excel drivers follow them.
  const std::string providersUsable =
      "Microsoft Jet 4.0 OLE DB Provider|Installed|Usable|"
      "Microsoft Office 12.0 Access Database Engine OLE DB Provider|Installed|Usable|Microsoft OLE DB Provider for "
      "ODBC Drivers|Installed|Usable|";
  struct Case {
    const char* what;
    std::function<void(ProbeMachine&)> setUp;
    std::string text;
  };
  const Case cases[] = {
      {"two Excel drivers both listed by their registered names, in file order",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // Five sections, of which two are listed. "MariaDB Unicode" is no Excel driver, and
         // "excel lower case" is left out because the search for "Excel" heeds case.
         m.Drivers(
             std::string(kWorkingSqlServer) +
             "[Microsoft Excel Driver (*.xls)]\nDriver = {dir}/excel/libxls.so\nSetup = {dir}/excel/libxlssetup.so\n"
             "[MariaDB Unicode]\nDriver = libmaodbc.so\n"
             "[Driver do Microsoft Excel(*.xls)]\nDRIVER = %TRANSITA_PROBE_DIR%/excel/libxls.so\n"
             "[excel lower case]\nDriver = {dir}/excel/libxls.so\n");
       },
       providersUsable +
           "Microsoft Excel Driver (*.xls)|Installed|Usable|Driver do Microsoft Excel(*.xls)|Installed|Usable|"},
      {"an Excel driver whose files are missing",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // Four ways to be installed but unusable: the setup file is gone, the driver file is
         // gone, no driver is named, or the path is a folder and not a file.
         m.Drivers(
             "[Excel no setup file]\nDriver = {dir}/excel/libxls.so\nSetup = {dir}/excel/libgone.so\n"
             "[Excel no driver file]\nDriver = {dir}/excel/libgone.so\n"
             "[Excel no driver value]\nSetup = {dir}/excel/libxlssetup.so\n"
             "[Excel driver is a folder]\nDriver = {dir}/excel\n");
       },
       providersUsable + "Excel no setup file|Installed|Unusable|Excel no driver file|Installed|Unusable|"
                         "Excel no driver value|Installed|Unusable|Excel driver is a folder|Installed|Unusable|"},
      {"no Excel driver: the placeholder",
       [](ProbeMachine& m) {
         m.RegisterAll();
         // With an odbcinst.ini but no Excel section, a placeholder entry is added. Its "Not
         // installed" has a small "i", unlike the "Not Installed" of the providers.
         m.Drivers(kWorkingSqlServer);
       },
       providersUsable + "Microsoft Excel Driver|Not installed|Unusable|"},
      {"no odbcinst.ini ends the probe", [](ProbeMachine& m) { m.RegisterAll(); }, providersUsable},
      {"an unusable ODBC provider ends the probe",
       [](ProbeMachine& m) {
         m.RegisterAll();
         m.Register(kMsdasqlProgId, m.Dir() / "providers/gone.so");
         // This driver's library exists, yet it is not listed, nor is the placeholder: the drivers
         // are looked at only when the ODBC provider is usable.
         m.Drivers("[Microsoft Excel Driver (*.xls)]\nDriver = {dir}/excel/libxls.so\n");
       },
       "Microsoft Jet 4.0 OLE DB Provider|Installed|Usable|Microsoft Office 12.0 Access Database Engine OLE DB "
       "Provider|Installed|Usable|Microsoft OLE DB Provider for ODBC "
       "Drivers|Installed|Unusable|"},
      {"the workbook engine not registered",
       [](ProbeMachine& m) {
         // Only the ODBC provider decides whether the drivers are looked at; with Jet and ACE
         // unregistered the Excel driver is still listed.
         m.Register(kMsdasqlProgId, m.Dir() / "providers/msdasql.so");
         m.Drivers("[Microsoft Excel Driver (*.xls)]\nDriver = {dir}/excel/libxls.so\n");
       },
       "Microsoft Jet 4.0 OLE DB Provider|Not Installed|Unusable|Microsoft Office 12.0 Access Database Engine OLE DB "
       "Provider|Not Installed|Unusable|Microsoft OLE DB Provider for ODBC "
       "Drivers|Installed|Usable|"
       "Microsoft Excel Driver (*.xls)|Installed|Usable|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeMachine m;
    c.setUp(m);
    DriverCheckResult r = RunDriverCheck(m.Sources());
    EXPECT_EQ(FormatProbeEntries(r.target), c.text);
    // Entries 0 to 2 are the providers. When the probe ended early there are just three entries
    // and the loop does nothing.
    for (size_t i = 3; i < r.target.size(); ++i) EXPECT_EQ(r.target[i].kind, ProbeEntryKind::OdbcDriver);
  }
}

// The program's own sources: the provider registry of the data access layer and the driver
// registered as the test rig registers it, MariaDB's ODBC driver under "SQL Server".
TEST(ProbeSystemTest, RegistryAndInstalledDriver) {
  // Serves here for its environment and its odbcinst.ini; the provider files come from the real
  // registry, not from Sources().
  ProbeMachine m;
  m.Drivers("[SQL Server]\nDriver = libmaodbc.so\n[Microsoft Excel Driver (*.xls)]\nDriver = {dir}/excel/libxls.so\n");
  auto& registry = ProviderRegistry::Instance();
  std::vector<std::string> added;
  for (const char* progId : {kSqloledbProgId, kMsdasqlProgId, kJetProgId, kAceProgId})
    if (!registry.IsRegistered(progId)) {
      // The factory gives an empty pointer, as the test needs the ProgID to be registered and not
      // a working data source.
      registry.Register(progId, [] { return std::shared_ptr<DataSource>(); });
      // Only the ProgIDs added here are noted, so that registrations made elsewhere survive the
      // test.
      added.push_back(progId);
    }
  // Takes the added ProgIDs out again even when an ASSERT below leaves the test early. It refers
  // to the list and is declared after it, so it is destroyed while the list still exists.
  struct Unregister {
    std::vector<std::string>& ids;
    ~Unregister() {
      for (const auto& id : ids) ProviderRegistry::Instance().Unregister(id);
    }
  } unregister{added};

  ProbeSources sources = ProbeSources::System();
  // Written in small letters on purpose: the lookup of a ProgID ignores case.
  auto odbcFile = sources.providerFile("msdasql");
  ASSERT_TRUE(odbcFile);
  EXPECT_THAT(*odbcFile, HasSubstr("libodbc"));
  EXPECT_TRUE(std::filesystem::is_regular_file(*odbcFile));
  auto jetFile = sources.providerFile(kJetProgId);
  ASSERT_TRUE(jetFile);
  // The Jet provider is built into the program, so its file is the running executable; canonical()
  // follows the /proc link to the real path.
  EXPECT_EQ(std::filesystem::path(*jetFile), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_FALSE(sources.providerFile("Not.A.Provider"));

  // This call gives the two providers alone, without the TCP/IP entry that RunDriverCheck adds to
  // its source group.
  EXPECT_EQ(ProbeSqlServerProviders(),
            "Microsoft OLE DB Provider for SQL Server|Installed|Usable|"
            "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|");
  EXPECT_EQ(
      ProbeExcelProviders(),
      "Microsoft Jet 4.0 OLE DB Provider|Installed|Usable|Microsoft Office 12.0 Access Database Engine OLE DB "
      "Provider|Installed|Usable|"
      "Microsoft OLE DB Provider for ODBC Drivers|Installed|Usable|Microsoft Excel Driver (*.xls)|Installed|Usable|");

  for (const auto& id : added) registry.Unregister(id);
  // Emptied so that the guard has nothing left to unregister at the end.
  added.clear();
  // Asked first, because a ProgID registered before this test is still there and would show as
  // "Installed".
  if (!registry.IsRegistered(kSqloledbProgId)) {
    EXPECT_EQ(ParseProbeEntries(ProbeSqlServerProviders()).at(0).installed, "Not Installed");
  }
}

TEST(ProbeTextTest, ParsesWhatItFormats) {
  std::vector<ProbeEntry> entries(2);
  entries[0].name = "Microsoft Excel Driver (*.xls)";
  entries[0].installed = "Installed";
  entries[0].usable = "Usable";
  entries[1].name = "TCP/IP:Port";
  entries[1].installed = "N/A";
  entries[1].usable = "Unusable";
  std::string text = FormatProbeEntries(entries);
  EXPECT_EQ(text, "Microsoft Excel Driver (*.xls)|Installed|Usable|TCP/IP:Port|N/A|Unusable|");
  // The text ends with an entry of two fields instead of three. It is dropped, so two entries come
  // back and not three.
  auto back = ParseProbeEntries(text + "Partial|Installed|");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name, "TCP/IP:Port");
  EXPECT_EQ(back[1].usable, "Unusable");
  EXPECT_TRUE(ParseProbeEntries("").empty());
}

// Pins the note word for word, line break included, as well as the colours of the state labels.
TEST(DriverCheckTextsTest, NoteAndColours) {
  EXPECT_EQ(DriverCheckNote(),
            "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. "
            "So, your must install/repair at least one of them. ('Installed' but 'Unusable' need repair.)\r\n"
            "If have not a Setup Software, you can link to the authoritative site to download.");
  // Only the exact words "Usable" and "Unusable" are coloured. "usable" in small letters stays
  // normal, and so does "Not Installed", although it is bad news too.
  struct Case {
    const char* text;
    StateColour colour;
  } cases[] = {{"Usable", StateColour::Green},     {"Unusable", StateColour::Red},
               {"Installed", StateColour::Normal}, {"Not Installed", StateColour::Normal},
               {"usable", StateColour::Normal},    {"N/A", StateColour::Normal}};
  for (const auto& c : cases) EXPECT_EQ(StateLabelColour(c.text), c.colour) << c.text;
}

}  // namespace
}  // namespace transita
