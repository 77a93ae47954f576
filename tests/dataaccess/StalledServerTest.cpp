// A source server that stops answering (as a stopped process or a stalled network does) ends a
// statement within the request timeout with the driver's reason, instead of holding the task
// for ever: the test server is reached through a relay that stops passing bytes on.
#include <gmock/gmock.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "support/StallingRelay.h"
#include "support/TempDir.h"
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

// A MariaDB server of the test's own (the shared one serves the other tests meanwhile), stopped
// with SIGSTOP once connected: the statement fails within the request timeout.
class PrivateServer {
 public:
  PrivateServer() {
    m_ok = std::system(("'" + std::string(TESTDB_SCRIPT) + "' start '" + m_dir.Path() + "' >/dev/null").c_str()) == 0;
    std::ifstream env(m_dir.Path() + "/testdb.env");
    for (std::string line; std::getline(env, line);)
      if (const size_t eq = line.find('='); eq != std::string::npos) m_env[line.substr(0, eq)] = line.substr(eq + 1);
    std::ifstream pid(m_dir.Path() + "/mariadbd.pid");
    pid >> m_pid;
  }
  ~PrivateServer() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
    (void)std::system(("'" + std::string(TESTDB_SCRIPT) + "' stop '" + m_dir.Path() + "' >/dev/null").c_str());
  }
  bool Ok() const { return m_ok && m_pid > 0 && !Env("TRANSITA_TEST_PORT").empty(); }
  std::string Env(const std::string& key) const {
    const auto it = m_env.find(key);
    return it == m_env.end() ? std::string() : it->second;
  }
  pid_t Pid() const { return m_pid; }

 private:
  TempDir m_dir{"stopped-server"};
  bool m_ok = false;
  std::map<std::string, std::string> m_env;
  pid_t m_pid = 0;
};

// Whether the process `pid` is in the stopped state ("T" in /proc/PID/stat) within `limit`.
bool StoppedWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(StalledServerTest, AStatementToAStoppedServerFailsWithinTheRequestTimeout) {
  PrivateServer server;
  ASSERT_TRUE(server.Ok()) << "the private server did not start";
  PropertySet init;
  AddBstrProperty(init, DBPROP_AUTH_USERID, server.Env("TRANSITA_TEST_USER"));
  AddBstrProperty(init, DBPROP_AUTH_PASSWORD, server.Env("TRANSITA_TEST_PASSWORD"));
  AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING,
                  "DRIVER={SQL Server};SERVER=127.0.0.1;PORT=" + server.Env("TRANSITA_TEST_PORT") + ";DATABASE=sales");
  init.properties.push_back({DBPROP_INIT_GENERALTIMEOUT, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::I4(2)});
  const OpenDataSourceResult opened = OpenDataSource("MSDASQL", init);
  ASSERT_TRUE(opened) << opened.errorText;
  std::shared_ptr<Session> session;
  ASSERT_EQ(opened.dataSource->CreateSession(session), S_OK);
  ASSERT_TRUE(RunStatement(*session, "select count(*) from Orders").ran);
  ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);
  // A stop signal takes effect some time after kill() returns: on a loaded machine the server
  // could answer the next statement first. Wait until the system shows it stopped.
  ASSERT_TRUE(StoppedWithin(server.Pid(), std::chrono::seconds(10))) << "the server did not stop";
  const auto start = std::chrono::steady_clock::now();
  const StatementRun stalled = RunStatement(*session, "select * from Orders");
  const auto took = std::chrono::steady_clock::now() - start;
  ::kill(server.Pid(), SIGCONT);
  EXPECT_FALSE(stalled.ran);
  EXPECT_LT(took, std::chrono::seconds(20)) << "a 2-second request timeout";
  EXPECT_THAT(stalled.errorText, AnyOf(HasSubstr("Lost connection"), HasSubstr("timeout"), HasSubstr("Timeout")));
}

}  // namespace
}  // namespace transita::test
