// A source server that stops answering (as a stopped process or a stalled network does) ends a
// statement within the request timeout with the driver's reason, instead of holding the task
// for ever: the test server is reached through a relay that stops passing bytes on.
#include <gmock/gmock.h>

#include <chrono>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "support/StallingRelay.h"
#include "support/TestDbSession.h"

namespace transita::test {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

class StalledServerTest : public TestDbTest {};

TEST_F(StalledServerTest, AStatementToAServerThatStoppedAnsweringFailsWithinTheRequestTimeout) {
  StallingRelay relay(std::stoi(TestDb().port));
  PropertySet init;
  AddBstrProperty(init, DBPROP_AUTH_USERID, TestDb().user);
  AddBstrProperty(init, DBPROP_AUTH_PASSWORD, TestDb().password);
  AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING,
                  "DRIVER={SQL Server};SERVER=127.0.0.1;PORT=" + std::to_string(relay.Port()) + ";DATABASE=sales");
  init.properties.push_back({DBPROP_INIT_GENERALTIMEOUT, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::I4(2)});
  const OpenDataSourceResult opened = OpenDataSource("MSDASQL", init);
  ASSERT_TRUE(opened) << opened.errorText;
  std::shared_ptr<Session> session;
  ASSERT_EQ(opened.dataSource->CreateSession(session), S_OK);
  {
    StatementRun before = RunStatement(*session, "select count(*) from Orders");
    ASSERT_TRUE(before.ran) << before.errorText;
  }
  relay.Stall();
  const auto start = std::chrono::steady_clock::now();
  StatementRun stalled = RunStatement(*session, "select * from Orders");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(stalled.ran);
  EXPECT_LT(took, std::chrono::seconds(20)) << "a 2-second request timeout";
  EXPECT_THAT(stalled.errorText, AnyOf(HasSubstr("Lost connection"), HasSubstr("timeout"), HasSubstr("Timeout")));
}

}  // namespace
}  // namespace transita::test
