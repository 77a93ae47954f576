// The window's controller without a window: log lines on standard error, batch answers to
// message boxes, and the progress line of a terminal.
#include "tools/cli/CliController.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace transita::cli {
namespace {

// The timestamp FormatLogTimestamp puts before each message: "2011/03/07 14:05:09:042 ".
constexpr size_t kTimestampChars = 24;

// The terminal colour of a severity: red, green, orange (the 256-colour palette's 208).
const char* TerminalColour(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "\033[31m";
    case Severity::Success:
      return "\033[32m";
    case Severity::Warning:
      return "\033[38;5;208m";
    case Severity::Plain:
      break;
  }
  return nullptr;
}

}  // namespace

PromptAnswer CliPrompter::MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                                     const std::string&) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_said.push_back(text);
  }
  PromptAnswer answer = PromptAnswer::Ok;
  switch (buttons) {
    case PromptButtons::Ok:
      answer = PromptAnswer::Ok;
      break;
    case PromptButtons::OkCancel:
    case PromptButtons::RetryCancel:
    case PromptButtons::YesNoCancel:
      answer = PromptAnswer::Cancel;
      break;
    case PromptButtons::YesNo:
      answer = PromptAnswer::No;
      break;
  }
  if (!quiet && (!errorsOnly || icon == PromptIcon::Error || icon == PromptIcon::Warning)) {
    std::fprintf(stderr, "transita-cli: %s%s\n", text.c_str(),
                 buttons == PromptButtons::Ok ? "" : " (answered no: nobody to ask)");
  }
  return answer;
}

std::optional<std::string> CliPrompter::SaveFileName(const FileDialogRequest&) { return std::nullopt; }
std::optional<std::string> CliPrompter::OpenFileName(const FileDialogRequest&) { return std::nullopt; }
std::optional<std::string> CliPrompter::BrowseFolder(const std::string&, const std::string&) { return std::nullopt; }

std::vector<std::string> CliPrompter::Said() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_said;
}

CliController::CliController() {
  // The window's waits are for a person watching; a batch run needs none of them, and the
  // runner still runs every pass, procedure and end-of-task step as in the window.
  Timings() = RunnerTimings{std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                            std::chrono::milliseconds(5), std::chrono::milliseconds(5)};
  m_terminal = isatty(STDERR_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  m_colour = m_terminal && !(noColour && *noColour);
}

CliController::~CliController() { ShutdownRunner(); }

void CliController::ShowTip(const std::string& text) { PrintLine("tip: " + text); }

void CliController::SetProgressLine(const std::string& line) {
  if (!m_terminal || m_verbosity == Verbosity::Quiet) return;
  std::lock_guard<std::mutex> lock(m_outputMutex);
  m_progress = line;
  std::fprintf(stderr, "\r\033[K%s", m_progress.c_str());
  std::fflush(stderr);
}

void CliController::PrintLine(const std::string& line) {
  if (m_verbosity == Verbosity::Quiet) return;
  std::lock_guard<std::mutex> lock(m_outputMutex);
  WriteLocked(line, nullptr);
}

std::string CliController::FirstError(const TaskRecord& task) const {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const auto found = m_firstError.find(&task);
  return found == m_firstError.end() ? std::string() : found->second;
}

std::string CliController::LastError() const {
  std::lock_guard<std::mutex> lock(m_outputMutex);
  return m_lastError;
}

void CliController::AppendLine(LogLine line) {
  std::shared_ptr<TaskRecord> inHand;
  if (line.severity == Severity::Error || line.severity == Severity::Warning) inHand = Runner().TaskInHand();
  std::lock_guard<std::mutex> lock(m_outputMutex);
  const std::string message = line.text.substr(std::min(kTimestampChars, line.text.size()));
  if (line.severity == Severity::Error) {
    m_lastError = message;
    if (inHand && !m_firstError.count(inHand.get())) {
      const auto warning = m_lastWarning.find(inHand.get());
      m_firstError.emplace(inHand.get(),
                           warning == m_lastWarning.end() ? message : warning->second + " (" + message + ")");
    }
  } else if (line.severity == Severity::Warning && inHand) {
    m_lastWarning[inHand.get()] = message;
  }
  if (m_verbosity == Verbosity::Quiet && line.severity != Severity::Error) return;
  // Nobody watches a pipe or a file: the copies' progress lines only go to a terminal (or -v).
  if (line.progress && !m_terminal && m_verbosity != Verbosity::Verbose) return;
  // The lines of detail (each refused row past the first named ones) only with -v.
  if (line.detail && m_verbosity != Verbosity::Verbose) return;
  // A line on a file or a pipe still says what it is: the severity's mark after the timestamp.
  std::string text = line.text;
  text.insert(std::min(kTimestampChars, text.size()), SeverityPrefix(line.severity));
  WriteLocked(text, m_colour ? TerminalColour(line.severity) : nullptr);
}

void CliController::WriteLocked(const std::string& line, const char* colour) {
  if (m_terminal && !m_progress.empty()) std::fputs("\r\033[K", stderr);
  if (colour) {
    std::fprintf(stderr, "%s%s\033[0m\n", colour, line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (m_terminal && !m_progress.empty()) std::fputs(m_progress.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace transita::cli
