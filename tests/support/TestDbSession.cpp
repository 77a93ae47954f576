// Sessions on the test database.
#include "support/TestDbSession.h"

#include "sqlserver/SqlServer.h"

namespace transita::test {

// Turns the DSN and login into init properties, opens the data source, then a session on it; a
// data source that fails to open is recorded as a test failure and gives null.
std::shared_ptr<Session> TestDbTest::OpenDsnSession(const std::string& catalog) {
  PropertySet init;
  MSSQL_BuildInitProperties(Settings("Microsoft OLE DB Provider for ODBC Divers", TestDb().dsn, catalog), init);
  OpenDataSourceResult opened = OpenDataSource("MSDASQL", init);
  EXPECT_TRUE(opened) << opened.errorText;
  if (!opened) return nullptr;
  std::shared_ptr<Session> session;
  EXPECT_EQ(OpenSession(opened.dataSource, session), S_OK);
  return session;
}

}  // namespace transita::test
