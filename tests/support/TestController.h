// A Controller without a window for tests: keeps every log line, tip and status text, and
// answers prompts from a ScriptedPrompter. Thread: any (internally locked).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "port/Controller.h"
#include "port/ScriptedPrompter.h"

namespace transita::test {

class TestController : public Controller {
 public:
  void ShowTip(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  Prompter& GetPrompter() override { return m_prompter; }
  ScriptedPrompter& Scripted() { return m_prompter; }

  // The lines logged so far, with their timestamps cut off (the first 24 characters).
  std::vector<std::string> Messages() const;
  // The lines with their colours, timestamps kept.
  std::vector<LogLine> Lines() const;
  std::vector<std::string> Tips() const;
  std::vector<std::string> StatusTexts() const;
  // True when some logged message (timestamp cut off) contains `text`.
  bool Logged(const std::string& text) const;
  void ClearLog();

 protected:
  void AppendLine(LogLine line) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<LogLine> m_lines;
  std::vector<std::string> m_tips;
  std::vector<std::string> m_status;
  ScriptedPrompter m_prompter;
};

}  // namespace transita::test
