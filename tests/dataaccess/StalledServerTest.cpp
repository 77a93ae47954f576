// A source server that stops answering (as a stopped process or a stalled network does) ends a
// statement within the request timeout with the driver's reason, instead of holding the task
// for ever: the test server is reached through a relay that stops passing bytes on.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "support/TestDbSession.h"

namespace transita::test {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

// Passes bytes between its clients and the test server until Stall(); then it keeps every
// connection open and passes nothing more, as a server that stopped would.
class StallingRelay {
 public:
  explicit StallingRelay(int serverPort) : m_serverPort(serverPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 8);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Loop(); });
  }
  ~StallingRelay() {
    m_stop = true;
    m_thread.join();
    for (int fd : m_fds) ::close(fd);
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  void Stall() { m_stalled = true; }

 private:
  void Loop() {
    std::vector<std::pair<int, int>> pairs;  // client, server
    while (!m_stop) {
      std::vector<pollfd> polls{{m_listen, POLLIN, 0}};
      if (!m_stalled)
        for (const auto& [client, server] : pairs) {
          polls.push_back({client, POLLIN, 0});
          polls.push_back({server, POLLIN, 0});
        }
      if (::poll(polls.data(), polls.size(), 20) <= 0) continue;
      if (polls[0].revents & POLLIN) {
        const int client = ::accept(m_listen, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_serverPort));
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pairs.push_back({client, server});
        m_fds.push_back(client);
        m_fds.push_back(server);
      }
      for (size_t i = 1; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        const auto& pair = pairs[(i - 1) / 2];
        const int to = polls[i].fd == pair.first ? pair.second : pair.first;
        char buffer[65536];
        const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
        if (n > 0) (void)!::write(to, buffer, static_cast<size_t>(n));
      }
    }
  }

  int m_serverPort;
  int m_listen = -1;
  int m_port = 0;
  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stalled{false};
  std::thread m_thread;
};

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
