// Log line formatting shared by every Controller.
#include "port/Controller.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace transita {

std::string FormatLogTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  std::time_t secs = system_clock::to_time_t(when);
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm local{};
  // The _r form fills the caller's own struct; localtime shares one between threads, and lines are
  // logged from several.
  localtime_r(&secs, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d:%03d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return buf;
}

std::optional<LogColor> SeverityColor(Severity severity) {
  // Without a default label, a compiler that warns about switches can point out a severity added
  // later and not handled here.
  switch (severity) {
    case Severity::Error:
      return LogColor{0xFF0000, 0xFFFFFF};  // red
    case Severity::Success:
      return LogColor{0x00FF00, 0xFFFFFF};  // green
    case Severity::Warning:
      return LogColor{0xFF8000, 0xFFFFFF};  // orange
    case Severity::Plain:
      break;
  }
  return std::nullopt;
}

const char* SeverityPrefix(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "E::";
    case Severity::Success:
      return "S::";
    case Severity::Warning:
      return "T::";
    case Severity::Plain:
      break;
  }
  return "";
}

void Controller::OutputMessage(Severity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndAppend(severity, format, args);
  va_end(args);
}

void Controller::OutputMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndAppend(Severity::Plain, format, args);
  va_end(args);
}

void Controller::OutputProgress(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndAppend(Severity::Plain, format, args, true);
  va_end(args);
}

// Detail lines take the same path as the others, so one with Severity::Error also raises the
// task's error count.
void Controller::OutputDetail(Severity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndAppend(severity, format, args, false, true);
  va_end(args);
}

// Every printf-style method ends here. It uses up `args`, so the callers only call va_end
// afterwards. The buffer is on the stack, so threads format at the same time without a lock; the
// timestamp is added outside it and takes nothing from the message's 1024 characters.
void Controller::FormatAndAppend(Severity severity, const char* format, va_list args, bool progress, bool detail) {
  char buf[kMaxLogMessage + 1];
  std::vsnprintf(buf, sizeof buf, format, args);
  // Counted before the line is handed over, so the count already includes it when AppendLine runs.
  if (severity == Severity::Error && m_countedThread.load() == std::this_thread::get_id()) ++m_errorLines;
  AppendLine(LogLine{FormatLogTimestamp(std::chrono::system_clock::now()) + buf, severity, progress, detail});
}

// One count exists per controller: a second call starts again at zero and moves the counting to
// its own thread.
void Controller::BeginErrorCount() {
  m_errorLines = 0;
  m_countedThread = std::this_thread::get_id();
}

// A default id matches no running thread, so ErrorCount gives 0 from here on although m_errorLines
// keeps its number. Read the count before ending it.
void Controller::EndErrorCount() { m_countedThread = std::thread::id(); }

uint64_t Controller::ErrorCount() const {
  return m_countedThread.load() == std::this_thread::get_id() ? m_errorLines.load() : 0;
}

// The text bypasses vsnprintf, so a '%' in it is harmless and the length limit does not apply.
void Controller::AppendPlainLine(const std::string& text) {
  AppendLine(LogLine{FormatLogTimestamp(std::chrono::system_clock::now()) + text, Severity::Plain});
}

}  // namespace transita
