// A MigrationController without a window for tests: records log lines, tips, status texts,
// the Start/Stop button's pictures and tooltips and the redraw requests; answers prompts from
// a ScriptedPrompter; runs with short runner waits. Thread: any (internally locked).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "port/ScriptedPrompter.h"
#include "session/MigrationController.h"

namespace transita::test {

class TestMigrationController : public MigrationController {
 public:
  // Runner waits shortened: passes 30 ms apart, the other waits a few milliseconds.
  TestMigrationController();
  ~TestMigrationController() override;

  void ShowTip(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  Prompter& GetPrompter() override { return m_prompter; }
  ScriptedPrompter& Scripted() { return m_prompter; }

  // Log lines with their timestamps cut off (the lines of detail, which only a log file keeps,
  // apart).
  std::vector<std::string> Messages() const;
  std::vector<std::string> DetailMessages() const;
  std::vector<std::string> StatusTexts() const;
  // The hints shown in the tips pane, in order.
  std::vector<std::string> Tips() const;
  std::vector<std::string> Tooltips() const;
  std::vector<StartStopPicture> Pictures() const;
  int RedrawRequests() const;

  // Polls `condition` every millisecond until it holds or `timeout` passes; returns it.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

 protected:
  void AppendLine(LogLine line) override;
  void ShowStartStopPicture(StartStopPicture picture) override;
  void SetStartStopTooltip(const std::string& text) override;
  void RequestTaskListRedraw() override;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_detailLines;
  std::vector<std::string> m_tips;
  std::vector<std::string> m_status;
  std::vector<std::string> m_tooltips;
  std::vector<StartStopPicture> m_pictures;
  int m_redraws = 0;
  ScriptedPrompter m_prompter;
};

// A controller that moves a folder away (to "<folder>-away") as soon as a log line holding
// `line` is appended (on the runner), so that the workbook in it cannot be saved from then on.
class MoveFolderAtLine : public TestMigrationController {
 public:
  MoveFolderAtLine(std::string line, std::string folder) : m_line(std::move(line)), m_folder(std::move(folder)) {}

 protected:
  void AppendLine(LogLine line) override {
    const bool move = line.text.find(m_line) != std::string::npos;
    TestMigrationController::AppendLine(std::move(line));
    if (move) std::filesystem::rename(m_folder, m_folder + "-away");
  }

 private:
  std::string m_line;
  std::string m_folder;
};

}  // namespace transita::test
