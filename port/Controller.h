// The face of the main window that every layer below the window talks to: the output log,
// the tips pane, the status text, the prompts, the wait cursor and the controller state.
// The window layer implements the sinks with widgets; tests, benchmarks and batch runs
// implement them without a window. The migration controller of the logic layer derives from
// this and adds the settings, connections and task list.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "port/Prompter.h"

namespace transita {

// What the task runner is doing, as the controller holds it. The numbers are those the state
// byte always had.
//   Idle           no task runs; a new run may start.
//   Processing     the runner is working through the task list.
//   StopRequested  a stop was asked for; the running task ends at its next check and the
//                  runner starts no further task.
enum class RunnerState : uint8_t { Idle = 0, Processing = 2, StopRequested = 99 };

// A 24-bit colour, 0xRRGGBB.
using Rgb = uint32_t;

// What a log line says: a plain line, an error (red), a success (green) or a warning (orange).
enum class Severity : uint8_t { Plain, Error, Success, Warning };

// The colours of a coloured log line.
struct LogColor {
  Rgb text = 0;
  Rgb background = 0xFFFFFF;
  bool operator==(const LogColor&) const = default;
};

// The colours a line of a severity is shown in; none for a plain line.
std::optional<LogColor> SeverityColor(Severity severity);

// The mark a line of a severity carries where it is written as text (a file, a pipe): "E::",
// "S::", "T::"; empty for a plain line.
const char* SeverityPrefix(Severity severity);

// One line of the output log: the timestamp followed by the message, and what it says.
struct LogLine {
  std::string text;
  Severity severity = Severity::Plain;
  // A plain line that reports a copy's progress ("[t] N records converted!"): a log that nobody
  // watches (a batch run on a pipe) may leave it out.
  bool progress = false;
  // A line of detail that the log file keeps whole while the window shows only the first few
  // (each refused row of a copy past the first named ones): the window's log leaves it out, a
  // terminal shows it with -v.
  bool detail = false;

  std::optional<LogColor> Color() const { return SeverityColor(severity); }
};

// The most characters a formatted log message holds.
inline constexpr size_t kMaxLogMessage = 1024;

// "2011/03/07 14:05:09:042 ": the local time with milliseconds and a trailing blank.
std::string FormatLogTimestamp(std::chrono::system_clock::time_point when);

class Controller {
 public:
  virtual ~Controller() = default;

  // Formats the message once with printf rules (a "%" inside an argument stays as it is),
  // cuts it to 1024 characters and appends it with the current time and its severity; without
  // one the line is plain, whatever its text begins with. Thread: any.
  void OutputMessage(Severity severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void OutputMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // As the plain OutputMessage, for a line that reports progress (LogLine::progress). Thread: any.
  void OutputProgress(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As OutputMessage with a severity, for a line of detail (LogLine::detail). Thread: any.
  void OutputDetail(Severity severity, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Appends a plain line as it is, with the current time. Thread: any.
  void AppendPlainLine(const std::string& text);

  // The error lines of one task: from BeginErrorCount on, every Severity::Error line logged
  // on the calling thread (the runner's, with a task in hand) is counted, until
  // EndErrorCount; lines of other threads (a command on the UI thread meanwhile) are not.
  // The end-of-task step reads ErrorCount: a task that logged an error line did not succeed.
  // Thread: the counted thread; ErrorCount is 0 on any other thread and when no count runs.
  void BeginErrorCount();
  void EndErrorCount();
  uint64_t ErrorCount() const;

  // A hint in the tips pane, which comes to the front. Thread: any.
  virtual void ShowTip(const std::string& text) = 0;

  // The controller text of the status bar. Thread: any.
  virtual void SetStatusText(const std::string& text) = 0;

  // Questions, message boxes and pickers. Thread: any (see Prompter).
  virtual Prompter& GetPrompter() = 0;

  // Shows or hides the wait cursor; calls nest. Thread: any. The default does nothing.
  virtual void SetBusy(bool busy) {}

  // Written by both threads.
  std::atomic<RunnerState> ControllerState{RunnerState::Idle};

 protected:
  // Receives a finished line (timestamp included). Thread: any; an implementation that owns
  // widgets carries the line over to the UI thread.
  virtual void AppendLine(LogLine line) = 0;

 private:
  void FormatAndAppend(Severity severity, const char* format, va_list args, bool progress = false, bool detail = false);

  std::atomic<std::thread::id> m_countedThread{};  // none: no count running
  std::atomic<uint64_t> m_errorLines{0};
};

// Shows the wait cursor for as long as it lives.
class WaitCursor {
 public:
  explicit WaitCursor(Controller& controller) : m_controller(controller) { m_controller.SetBusy(true); }
  ~WaitCursor() { m_controller.SetBusy(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Controller& m_controller;
};

}  // namespace transita
