// The main window's migration controller: the sinks of MigrationController and Controller
// carried to the window's widgets. A call from the runner thread is queued to the UI thread
// with a copy of its data and never waits; a call on the UI thread acts at once. The waits of
// the start, restart and close paths run an event loop, so the UI thread keeps serving the
// runner's hand-offs while it waits. Thread: any (see MigrationController).
#pragma once

#include <thread>
#include <vector>

#include "session/MigrationController.h"
#include "window/main/LogFile.h"

namespace transita {

class CConverterDlg;

class WindowController : public MigrationController {
 public:
  WindowController(CConverterDlg& window, Prompter& prompter);
  ~WindowController() override;

  void ShowTip(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  Prompter& GetPrompter() override { return m_prompter; }
  void SetBusy(bool busy) override;
  // Runs `job` on a thread of its own while the window answers; a busy box with Cancel shows
  // after a moment. A cancelled job is left to end by itself and joined when the window goes.
  bool RunAwayFromUi(const std::string& busyText, const std::function<void(const CancelToken&)>& job) override;

 protected:
  void AppendLine(LogLine line) override;
  void ShowStartStopPicture(StartStopPicture picture) override;
  void SetStartStopTooltip(const std::string& text) override;
  void RequestTaskListRedraw() override;
  void WaitOnUiThread(std::chrono::milliseconds duration) override;
  void SetFolderTitle(Side side, const std::string& title) override;
  void OpenConnectionDialog() override;
  void PublishDbmsName(Side side, const std::string& name) override;

 private:
  CConverterDlg& m_window;
  Prompter& m_prompter;
  std::vector<std::thread> m_abandoned;  // cancelled jobs still ending (UI thread only)
  LogFile m_logFile{DefaultLogFilePath()};
};

}  // namespace transita
