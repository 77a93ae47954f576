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
  localtime_r(&secs, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d:%03d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  return buf;
}

LogLine ColorByPrefix(const std::string& message) {
  struct Prefix {
    const char* text;
    Rgb color;
  };
  static constexpr Prefix kPrefixes[] = {
      {"E::", 0xFF0000},  // red
      {"S::", 0x00FF00},  // green
      {"T::", 0xFF8000},  // orange
  };
  for (const auto& p : kPrefixes) {
    if (message.compare(0, 3, p.text) == 0) return LogLine{message.substr(3), LogColor{p.color, 0xFFFFFF}};
  }
  return LogLine{message, std::nullopt};
}

void Controller::OutputMessage(const char* format, ...) {
  char buf[kMaxLogMessage + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  LogLine line = ColorByPrefix(buf);
  line.text = FormatLogTimestamp(std::chrono::system_clock::now()) + line.text;
  AppendLine(std::move(line));
}

void Controller::AppendPlainLine(const std::string& text) {
  AppendLine(LogLine{FormatLogTimestamp(std::chrono::system_clock::now()) + text, std::nullopt});
}

}  // namespace transita
