// Recording controller for tests.
#include "support/TestController.h"

namespace transita::test {

namespace {
// Keeps log lines, tips and status texts in separate vectors behind one mutex and hands out
// copies, so a test can read them while other threads still add. Log lines are stored whole;
// Messages() cuts the timestamp on reading, and Logged() searches what it returns.
constexpr size_t kTimestampLength = 24;  // "2011/03/07 14:05:09:042 "
}

void TestController::AppendLine(LogLine line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(std::move(line));
}

void TestController::ShowTip(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tips.push_back(text);
}

void TestController::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status.push_back(text);
}

std::vector<std::string> TestController::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  // A line of exactly 24 characters becomes an empty string; a shorter one is kept whole, because
  // substr would throw past its end.
  for (const auto& l : m_lines)
    out.push_back(l.text.size() >= kTimestampLength ? l.text.substr(kTimestampLength) : l.text);
  return out;
}

std::vector<LogLine> TestController::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

std::vector<std::string> TestController::Tips() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tips;
}

std::vector<std::string> TestController::StatusTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

// Must not hold m_mutex here: Messages() locks it, and std::mutex is not recursive.
bool TestController::Logged(const std::string& text) const {
  for (const auto& m : Messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

void TestController::ClearLog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

}  // namespace transita::test
