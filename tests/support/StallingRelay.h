// A relay to a TCP server that stops passing bytes on when told, as a server that was stopped
// (SIGSTOP) or a stalled network does for its clients: connections stay open, nothing arrives.
// Header only. Thread: its own thread relays; Stall and Port from any.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace transita::test {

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
  // Stalls when a client sends bytes that hold `text` (a statement naming a table), before they
  // reach the server. Call before the client connects.
  void StallOnClientText(std::string text) { m_trigger = std::move(text); }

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
        if (n <= 0) continue;
        if (!m_trigger.empty() && polls[i].fd == pair.first &&
            std::string_view(buffer, static_cast<size_t>(n)).find(m_trigger) != std::string_view::npos) {
          m_stalled = true;
          break;
        }
        (void)!::write(to, buffer, static_cast<size_t>(n));
      }
    }
  }

  int m_serverPort;
  int m_listen = -1;
  int m_port = 0;
  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stalled{false};
  std::string m_trigger;
  std::thread m_thread;
};

}  // namespace transita::test
