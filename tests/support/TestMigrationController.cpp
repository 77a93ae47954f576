// Recording migration controller for tests.
#include "support/TestMigrationController.h"

#include <thread>

namespace transita::test {

// Keeps what the controller would show a user in lists and a counter behind one mutex, so that the
// runner can add to them while a test reads. The getters return copies made under that lock, which
// later calls cannot change. A test typically passes WaitFor a condition built on these getters.
TestMigrationController::TestMigrationController() {
  using std::chrono::milliseconds;
  Timings() = RunnerTimings{milliseconds(30), milliseconds(1), milliseconds(1), milliseconds(5), milliseconds(5)};
}

// Stops the runner here, while the mutex and the lists still exist; the overrides it calls use
// them, and they are destroyed once this body ends.
TestMigrationController::~TestMigrationController() { ShutdownRunner(); }

void TestMigrationController::AppendLine(LogLine line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A line of 30 characters keeps its last 6; one shorter than 24 is kept whole, since substr
  // would throw for a start beyond the end.
  constexpr size_t kTimestampLength = 24;
  (line.detail ? m_detailLines : m_lines)
      .push_back(line.text.size() >= kTimestampLength ? line.text.substr(kTimestampLength) : line.text);
}

void TestMigrationController::ShowTip(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tips.push_back(text);
}

std::vector<std::string> TestMigrationController::Tips() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tips;
}

void TestMigrationController::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status.push_back(text);
}

void TestMigrationController::ShowStartStopPicture(StartStopPicture picture) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pictures.push_back(picture);
}

void TestMigrationController::SetStartStopTooltip(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tooltips.push_back(text);
}

void TestMigrationController::RequestTaskListRedraw() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_redraws;
}

std::vector<std::string> TestMigrationController::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

std::vector<std::string> TestMigrationController::DetailMessages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_detailLines;
}

std::vector<std::string> TestMigrationController::StatusTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

std::vector<std::string> TestMigrationController::Tooltips() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tooltips;
}

std::vector<StartStopPicture> TestMigrationController::Pictures() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pictures;
}

int TestMigrationController::RedrawRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_redraws;
}

// Holds no lock while it calls `condition`, so the condition may use the getters, which lock the
// mutex themselves. The condition is tried before the deadline is looked at, so one that already
// holds succeeds even with a zero timeout.
bool TestMigrationController::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace transita::test
