// Connecting to the test server through the three source forms, and the texts of failed
// connections: a wrong password, a closed port, an unregistered driver, an unknown DSN.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "dataaccess/odbc/OdbcProvider.h"
#include "sqlserver/SqlServer.h"
#include "support/TestDbSession.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A loopback port nobody listens on: bound once by us, then closed.
int ClosedPort() {
  // The zeroed address leaves the port at 0, so the kernel picks a free one at bind. getsockname
  // reads it back and must run before close; listen is never called.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class ConnectTest : public TestDbTest {
 protected:
  // When the data source can't be opened, session stays null and opened carries the error text.
  struct Connected {
    OpenDataSourceResult opened;
    std::shared_ptr<Session> session;
  };

  // Takes the same path for all source forms: the settings become initialization properties, the
  // ProgID picks the provider, and a session is opened only on a data source that exists. A failed
  // open is returned, not asserted, so the caller must check opened before using the data source.
  static Connected Connect(const ConnectionSettings& settings) {
    Connected c;
    PropertySet init;
    MSSQL_BuildInitProperties(settings, init);
    c.opened = OpenDataSource(settings.ProviderProgID, init);
    if (c.opened) {
      EXPECT_EQ(OpenSession(c.opened.dataSource, c.session), S_OK);
    }
    return c;
  }

  // A property that can't be read becomes "<failed>", so a comparison reports a plain mismatch and
  // the empty optional is never dereferenced.
  static std::string Text(DataSource& ds, PropertySetId set, PropertyId id) {
    return GetDataSourceInfoText(ds, set, id).value_or("<failed>");
  }
};

TEST_F(ConnectTest, ThreeSourceFormsReachTheServer) {
  struct Case {
    const char* provider;
    std::string sourceName;
    const char* expectedProgId;
  };
  const Case cases[] = {
      {"Microsoft OLE DB Provider for ODBC Divers", TestDb().dsn, "MSDASQL"},
      {"Microsoft OLE DB Provider for SQL Server", TestDb().host, "SQLOLEDB"},
      {"TCP/IP:Port", TestDb().host + ":" + TestDb().port, "MSDASQL"},
      {"tcp/ip:port", TestDb().host, "MSDASQL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    ConnectionSettings settings = Settings(c.provider, c.sourceName, "inventory");
    EXPECT_EQ(settings.ProviderProgID, c.expectedProgId);
    Connected connected = Connect(settings);
    ASSERT_TRUE(connected.opened) << connected.opened.errorText;
    ASSERT_TRUE(connected.session);
    DataSource& ds = *connected.opened.dataSource;
    EXPECT_EQ(Text(ds, PropertySetId::DataSourceInfo, DBPROP_DBMSNAME), "MariaDB");
    EXPECT_THAT(Text(ds, PropertySetId::DataSourceInfo, DBPROP_DBMSVER), HasSubstr("10."));
    EXPECT_EQ(Text(ds, PropertySetId::DataSource, DBPROP_CURRENTCATALOG), "inventory");
    EXPECT_FALSE(Text(ds, PropertySetId::DataSourceInfo, DBPROP_DATASOURCENAME).empty());
    TestController controller;
    EXPECT_EQ(QueryFirstValue(controller, connected.session, "select count(*) from Warehouses", Report::Quiet), "4");
  }
}

// A process that holds a password is not dumpable: no core image of it holds the password,
// and no other process of the user may read its memory.
TEST_F(ConnectTest, AProcessHoldingAPasswordIsNotDumpable) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "run in a process of its own, as CTest runs it";
  const Connected c = Connect(Settings("Microsoft OLE DB Provider for SQL Server", TestDb().host, "sales"));
  ASSERT_TRUE(c.opened) << c.opened.errorText;
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

TEST_F(ConnectTest, DsnDataSourceNameIsTheDsn) {
  Connected connected = Connect(Settings("Microsoft OLE DB Provider for ODBC Divers", TestDb().dsn, ""));
  ASSERT_TRUE(connected.opened) << connected.opened.errorText;
  EXPECT_EQ(Text(*connected.opened.dataSource, PropertySetId::DataSourceInfo, DBPROP_DATASOURCENAME), TestDb().dsn);
  // Without a catalog the DSN's database is current.
  EXPECT_EQ(Text(*connected.opened.dataSource, PropertySetId::DataSource, DBPROP_CURRENTCATALOG), "sales");
}

TEST_F(ConnectTest, FailedConnectionsGiveTheDriversTextAndNoPassword) {
  // The semicolon and keyword make this a double test: pasted in raw, the text would be cut at
  // "Wr0ng" and would also set the database.
  const std::string wrongPassword = "Wr0ng;DATABASE=inventory";
  struct Case {
    const char* name;
    std::string progId;
    std::string dataSource;
    std::string providerString;
    std::string password;
    std::string expected;  // part of the error text
  };
  // Each case fills either the data source or the provider string, and the loop leaves the empty
  // one out of the property set. The port of the second case is fixed when the table is built,
  // before any connection is tried.
  const Case cases[] = {
      {"wrong password", "SQLOLEDB", TestDb().host, "", wrongPassword, "Access denied"},
      {"closed port", "MSDASQL", "", "DRIVER={SQL Server};SERVER=127.0.0.1;PORT=" + std::to_string(ClosedPort()),
       TestDb().password, "Can't connect"},
      {"unregistered driver", "MSDASQL", "", "DRIVER={No Such Driver};SERVER=127.0.0.1", TestDb().password,
       "Can't open lib"},
      {"unknown DSN", "MSDASQL", "NoSuchDsn", "", TestDb().password, "Data source name not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertySet init;
    AddBstrProperty(init, DBPROP_AUTH_PASSWORD, c.password);
    AddBstrProperty(init, DBPROP_AUTH_USERID, TestDb().user);
    if (!c.dataSource.empty()) AddBstrProperty(init, DBPROP_INIT_DATASOURCE, c.dataSource);
    if (!c.providerString.empty()) AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING, c.providerString);
    OpenDataSourceResult opened = OpenDataSource(c.progId, init);
    EXPECT_FALSE(opened);
    // Failure codes are negative HRESULTs; checking the sign avoids tying the test to one
    // particular code.
    EXPECT_LT(opened.result, 0);
    EXPECT_THAT(opened.errorText, HasSubstr(c.expected));
    EXPECT_THAT(opened.errorText, Not(HasSubstr(c.password)));
  }
}

TEST_F(ConnectTest, APasswordCannotAddKeywordsToTheConnectionString) {
  // These are pure string checks and open no connection. For the SQLOLEDB kind the data source
  // becomes SERVER behind a fixed driver name, while the MSDASQL kind below writes it as DSN.
  odbc::OdbcInitSettings settings;
  settings.dataSource = "srv";
  settings.userId = "u";
  settings.password = "x;DATABASE=other";
  settings.catalog = "sales";
  EXPECT_EQ(odbc::BuildConnectionString(odbc::OdbcProviderKind::Sqloledb, settings),
            "DRIVER={SQL Server};SERVER=srv;DATABASE=sales;UID=u;PWD={x;DATABASE=other}");
  // Inside braces a closing brace is doubled, so a}b is written as {a}}b}. A single one would end
  // the value early.
  settings.password = "a}b";
  // An empty catalog drops the DATABASE keyword altogether instead of writing it with no value.
  settings.catalog.clear();
  settings.dataSource = "TransitaTest";
  EXPECT_EQ(odbc::BuildConnectionString(odbc::OdbcProviderKind::Msdasql, settings),
            "DSN=TransitaTest;UID=u;PWD={a}}b}");
  // A provider string that names the driver of the data source: the data source goes in front.
  settings.providerString = ";Driver={SQL Server};Server=s;Address=s,1433;Network=DBMSSOCN;Database=sales";
  // The provider string is kept as given, including its leading semicolon, hence the two in a row.
  // It has no UID or PWD, so both are appended.
  EXPECT_EQ(odbc::BuildConnectionString(odbc::OdbcProviderKind::Msdasql, settings),
            "DSN=TransitaTest;;Driver={SQL Server};Server=s;Address=s,1433;Network=DBMSSOCN;Database=sales;UID=u;"
            "PWD={a}}b}");
  // A value in braces that looks like a keyword is a value: the login is still added.
  settings.dataSource = "DRIVER={x};PWD={y";
  settings.providerString.clear();
  // The data source holds a semicolon, so it is braced, and the brace after x is doubled: "{x}"
  // turns into "{x}}". The PWD inside it is then part of the DSN's value, and the real one is
  // still written at the end.
  EXPECT_EQ(odbc::BuildConnectionString(odbc::OdbcProviderKind::Msdasql, settings),
            "DSN={DRIVER={x}};PWD={y};UID=u;PWD={a}}b}");
}

TEST_F(ConnectTest, ASessionOutlivesTheReleasedDataSource) {
  std::shared_ptr<Session> session = OpenDsnSession();
  ASSERT_TRUE(session);
  // The side has dropped its data source; the session still works and keeps it alive.
  EXPECT_TRUE(session->GetDataSource());
  TestController controller;
  EXPECT_EQ(QueryFirstValue(controller, session, "select count(*) from Employees", Report::Quiet), "6");
}

}  // namespace
}  // namespace transita::test
