// SQL Server through FreeTDS's ODBC driver registered as "SQL Server" (in the test's own
// odbcinst.ini): the protocol version the connection string pins, a closed port failing at once
// with FreeTDS's reason in the log, and a server that accepts the connection but never answers
// failing within the login timeout instead of hanging.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glob.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "platform/odbc/TestFiles.h"
#include "sqlserver/SqlServer.h"
#include "support/MissingTool.h"
#include "support/SilentServer.h"
#include "support/TestMigrationController.h"

namespace transita::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// Gives the path of the installed driver, or an empty string when the pattern matches nothing,
// which SetUp takes as the tool being absent. The wildcard stands for the architecture's directory
// name, so the lookup is not tied to one machine type.
std::string FreeTdsLibrary() {
  glob_t found{};
  std::string path;
  // The match is copied into a std::string because globfree releases the memory that gl_pathv
  // points to.
  if (::glob("/usr/lib/*/odbc/libtdsodbc.so", 0, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
  ::globfree(&found);
  return path;
}

// A loopback port nobody listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the initialiser, so bind lets the kernel pick a free one. getsockname
  // then writes the chosen number back into this same structure, and closing the socket leaves
  // that port without a listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname reads this as the buffer's size and overwrites it, so it has to hold the full size
  // before the call.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class FreeTdsTest : public ::testing::Test {
 protected:
  // Points the ODBC driver manager and FreeTDS at files in the test's own directory, so the
  // machine's drivers, data sources and server aliases do not affect the results. The tool check
  // comes first because RegisterSqlServer needs a real library path.
  void SetUp() override {
    TRANSITA_REQUIRE_TOOL(!FreeTdsLibrary().empty(), "FreeTDS's ODBC driver (package tdsodbc)");
    RegisterBuiltInProviders();
    m_env.Set("ODBCSYSINI", m_dir / "etc");
    // When set, this variable names another driver list than the odbcinst.ini under ODBCSYSINI, so
    // it is cleared.
    m_env.Set("ODBCINSTINI", std::nullopt);
    m_env.Set("ODBCINI", m_dir.Write("odbc.ini", ""));
    // Per-user configuration files are looked up under HOME, so the home directory is moved as
    // well.
    m_env.Set("HOME", m_dir.Path());
    // TDSVER overrides the protocol version of the configuration file; a value left over from the
    // shell would change what the tests below see.
    m_env.Set("TDSVER", std::nullopt);
    m_env.Set("FREETDS", std::nullopt);
    m_dir.Write("etc/odbc.ini", "");
    RegisterSqlServer(FreeTdsLibrary());
    Aliases("[global]\n  tds version = auto\n");
  }
  void RegisterSqlServer(const std::string& library) {
    m_dir.Write("etc/odbcinst.ini", "[SQL Server]\nDriver = " + library + "\n");
  }
  // Write returns the new file's path, which becomes FREETDSCONF. A test calls this again to
  // replace the aliases that SetUp wrote.
  void Aliases(const std::string& text) { m_env.Set("FREETDSCONF", m_dir.Write("freetds.conf", text)); }

  // Static, so that a lambda without a capture can call it. The password is a distinctive text
  // that the closed-port test searches for in the log.
  static ConnectionSettings SqlServer(const std::string& server) {
    ConnectionSettings settings;
    settings.Provider = "Microsoft OLE DB Provider for SQL Server";
    settings.ProviderProgID = "SQLOLEDB";
    settings.SourceName = server;
    settings.CatalogName = "master";
    settings.UserID = "sa";
    settings.PassWord = "Secret-pw1";
    return settings;
  }

  // Members are destroyed in reverse order, so m_env goes before the directory its variables point
  // into. Keep this declaration order.
  TempDir m_dir;
  ScopedEnv m_env;
};

// An alias from the configuration file is passed as SERVERNAME, a plain host as SERVER.
// TDS_Version=7.4 is added when neither the alias, the provider string nor TDSVER settles the
// version, and "auto" does not count as settling it.
TEST_F(FreeTdsTest, TheConnectionNamesAliasesAndPinsTheProtocolUnlessTheUserChoseOne) {
  struct Case {
    const char* name;
    // A std::string and not a pointer, because FreeTdsLibrary returns a temporary that would be
    // gone before the loop reads it.
    std::string driver;  // registered as "SQL Server"
    const char* aliases;
    const char* server;
    const char* providerString;
    // Null means that the variable is unset, which differs from setting it to an empty text.
    const char* tdsver;
    const char* expected;
  };
  // With this path registered under the same driver name, neither SERVERNAME nor TDS_Version may
  // appear, even though the alias "sales" exists.
  const char* kMaria = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
  const Case cases[] = {
      {"a host under [global] auto", FreeTdsLibrary(), "[global]\n tds version = auto\n", "db1", "", nullptr,
       "DRIVER={SQL Server};SERVER=db1;TDS_Version=7.4;"},
      {"no configuration at all", FreeTdsLibrary(), "", "db1,1500", "", nullptr,
       "DRIVER={SQL Server};SERVER=db1,1500;TDS_Version=7.4;"},
      {"an alias of its own version", FreeTdsLibrary(), "[Sales]\n host = h\n tds version = 7.3\n", "sales", "",
       nullptr, "DRIVER={SQL Server};SERVERNAME=sales;"},
      {"an alias under its file's [global] version", FreeTdsLibrary(),
       "[global]\n tds version = 7.2\n[sales]\n host = h\n", "SALES", "", nullptr,
       "DRIVER={SQL Server};SERVERNAME=SALES;"},
      {"an alias of version auto", FreeTdsLibrary(), "[sales]\n host = h\n tds version = auto\n", "sales", "", nullptr,
       "DRIVER={SQL Server};SERVERNAME=sales;TDS_Version=7.4;"},
      {"the provider string names one", FreeTdsLibrary(), "", "db1", "tds_version=7.1", nullptr,
       "DRIVER={SQL Server};SERVER=db1;tds_version=7.1;"},
      {"TDSVER is set", FreeTdsLibrary(), "", "db1", "", "7.3", "DRIVER={SQL Server};SERVER=db1;"},
      {"another driver is \"SQL Server\"", kMaria, "[sales]\n host = h\n", "sales", "", nullptr,
       "DRIVER={SQL Server};SERVER=sales;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The driver list, the aliases and TDSVER are all set again in each round, since they would
    // otherwise keep the previous case's values: the last case must not inherit 7.3 from the one
    // before it.
    RegisterSqlServer(c.driver);
    Aliases(c.aliases);
    m_env.Set("TDSVER", c.tdsver ? std::optional<std::string>(c.tdsver) : std::nullopt);
    odbc::OdbcInitSettings settings;
    settings.dataSource = c.server;
    settings.providerString = c.providerString;
    // The built string has no closing separator; adding one here lets the expected texts end every
    // pair alike.
    EXPECT_EQ(odbc::BuildConnectionString(odbc::OdbcProviderKind::Sqloledb, settings) + ";", c.expected);
  }
}

TEST_F(FreeTdsTest, AClosedPortIsASourceConnectionErrorWithFreeTdsReasonLogged) {
  Aliases("[global]\n  tds version = auto\n[closed]\n  host = 127.0.0.1\n  port = " + std::to_string(ClosedPort()) +
          "\n");
  TestMigrationController c;
  c.UpdateSideSettings(kSourceSide, [](ConnectionSettings& settings) { settings = SqlServer("closed"); });
  const auto start = std::chrono::steady_clock::now();
  c.ConnectSource();
  // Refusal on loopback is immediate, so the generous limit fails the test when the attempt waits
  // for a timeout instead.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_THAT(c.Scripted().MessageTexts(), Contains("Source Connection error!"));
  EXPECT_THAT(c.Tips(), Contains("Source Connection error! Please comfirm source database connection properties !"));
  // Both fragments must stand in one log line, so a line that merely names the driver is not
  // enough. The same loop checks that no line holds the password.
  bool reasonLogged = false;
  for (const std::string& line : c.Messages()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("Secret-pw1")));
    if (line.find("FreeTDS") != std::string::npos && line.find("Adaptive Server is unavailable") != std::string::npos)
      reasonLogged = true;
  }
  EXPECT_TRUE(reasonLogged) << ::testing::PrintToString(c.Messages());
}

TEST_F(FreeTdsTest, AServerThatNeverAnswersFailsWithinTheLoginTimeout) {
  SilentServer silent;
  // Under the configuration's [global] "auto", which alone would wait for ever.
  Aliases("[global]\n  tds version = auto\n[silent]\n  host = 127.0.0.1\n  port = " + std::to_string(silent.Port()) +
          "\n");
  PropertySet init;
  MSSQL_BuildInitProperties(SqlServer("silent"), init);
  // A login timeout of two seconds, added to the properties that the settings produced.
  init.properties.push_back({DBPROP_INIT_TIMEOUT, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::I4(2)});
  const auto start = std::chrono::steady_clock::now();
  const OpenDataSourceResult opened = OpenDataSource("SQLOLEDB", init);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(opened);
  // The limit leaves ten seconds above the timeout for a slow machine, yet still tells a late
  // failure from a hang.
  EXPECT_LT(took, std::chrono::seconds(12)) << "a 2-second login timeout";
  EXPECT_THAT(opened.errorText, AnyOf(HasSubstr("Timeout expired"), HasSubstr("Unable to connect")));
  EXPECT_THAT(opened.errorText, HasSubstr("FreeTDS"));
}

}  // namespace
}  // namespace transita::test
