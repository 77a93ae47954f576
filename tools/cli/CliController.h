// The migration controller of transita-cli: the window's controller without a window. Log
// lines go to standard error (coloured by their prefix on a terminal unless NO_COLOR is set),
// message boxes are printed and answered as a batch run must (an OK box is acknowledged, a
// question is declined), and a progress bar of the task in hand is redrawn in place below the
// log on a terminal.
// Thread: the sinks are called from the driving thread and the runner; output is serialised.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "session/MigrationController.h"

namespace transita::cli {

// Prints message boxes and answers them without a person: Ok for a lone OK box, Cancel or No
// for a question (a batch run never confirms what it was not told to do). Pickers return
// nothing. Each text is kept, so a subcommand can show what was said.
class CliPrompter : public Prompter {
 public:
  PromptAnswer MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                          const std::string& caption) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& startFolder) override;

  // When set, message boxes are only kept, not printed (the subcommand prints them itself).
  bool quiet = false;
  // When set (-q), only the boxes with an error or a warning icon are printed.
  bool errorsOnly = false;
  std::vector<std::string> Said() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_said;
};

// How much a run says on standard error: only errors (-q), the log without the copies'
// progress lines unless a terminal shows them (the default), or every line (-v).
enum class Verbosity { Quiet, Normal, Verbose };

class CliController : public MigrationController {
 public:
  CliController();
  ~CliController() override;

  void ShowTip(const std::string& text) override;
  void SetStatusText(const std::string&) override {}
  Prompter& GetPrompter() override { return m_prompter; }
  CliPrompter& Messages() { return m_prompter; }

  // Whether standard error is a terminal (progress redrawn in place) and colours are on.
  bool Terminal() const { return m_terminal; }

  // The progress line shown below the log on a terminal (empty: none). Thread: any.
  void SetProgressLine(const std::string& line);
  // Prints a line on standard error above the progress line (not with -q). Thread: any.
  void PrintLine(const std::string& line);

  void SetVerbosity(Verbosity verbosity) { m_verbosity = verbosity; }
  Verbosity GetVerbosity() const { return m_verbosity; }

  // Why `task` failed, as its log said it: the first error line ("E::", without its timestamp)
  // logged while it was in hand, after the warning ("T::") logged just before it, which often
  // names the cause ("table ... already exists"); empty when no error line was logged.
  // Thread: any.
  std::string FirstError(const TaskRecord& task) const;
  // The last error line logged (without its timestamp); empty when none was. Thread: any.
  std::string LastError() const;

 protected:
  void AppendLine(LogLine line) override;
  void ShowStartStopPicture(StartStopPicture) override {}
  void SetStartStopTooltip(const std::string&) override {}

 private:
  void WriteLocked(const std::string& line, const char* colour);

  CliPrompter m_prompter;
  bool m_terminal = false;
  bool m_colour = false;
  Verbosity m_verbosity = Verbosity::Normal;
  mutable std::mutex m_outputMutex;
  std::string m_progress;                                  // guarded by m_outputMutex
  std::map<const TaskRecord*, std::string> m_firstError;   // guarded by m_outputMutex
  std::map<const TaskRecord*, std::string> m_lastWarning;  // guarded by m_outputMutex
  std::string m_lastError;                                 // guarded by m_outputMutex
};

}  // namespace transita::cli
