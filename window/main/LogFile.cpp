// The log file beside the window's log, and its rotation.
#include "window/main/LogFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/SettingsLocation.h"

namespace transita {

// Appends log lines to one file and starts a new one when the size limit would be passed. Append
// takes the mutex and calls OpenLocked, which opens the file lazily on the first line and again
// after a rotation. The file handle, the byte count and the failed flag are shared by both, so
// OpenLocked must run with the lock held.
std::string DefaultLogFilePath() {
  const SettingsLocation location = CurrentSettingsLocation();
  if (location.rule != SettingsRule::UserFolders) return location.dataDirectory + "transita.log";
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state && state[0] == '/' ? std::string(state) : UserHomeDirectory() + "/.local/state";
  return base + "/transita/transita.log";
}

LogFile::LogFile(std::string path, uint64_t limitBytes) : m_path(std::move(path)), m_limit(limitBytes) {}

LogFile::~LogFile() {
  if (m_file) std::fclose(m_file);
}

bool LogFile::OpenLocked() {
  if (m_file) return true;
  // One failed open is remembered for the object's life, so later lines return at once without
  // trying the folder again.
  if (m_failed) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);  // the log names databases and files: the user's only
  }
  m_file = std::fopen(m_path.c_str(), "a");
  if (!m_file) {
    m_failed = true;
    return false;
  }
  ::chmod(m_path.c_str(), 0600);
  // Opening appends to what an earlier run left, so the count starts from the size on disk.
  const auto size = std::filesystem::file_size(m_path, ec);
  m_size = ec ? 0 : size;
  return true;
}

void LogFile::Append(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!OpenLocked()) return;
  // The first test lets an oversized line go into an empty file instead of rotating it. The added
  // 1 is the newline: with a limit of 100 and 95 bytes written, a 4-byte line still fits, while a
  // 5-byte line makes 101 and rotates first.
  if (m_size > 0 && m_size + line.size() + 1 > m_limit) {
    std::fclose(m_file);
    m_file = nullptr;
    std::error_code ec;
    std::filesystem::rename(m_path, m_path + ".1", ec);
    if (!OpenLocked()) return;
  }
  std::fwrite(line.data(), 1, line.size(), m_file);
  std::fputc('\n', m_file);
  std::fflush(m_file);
  m_size += line.size() + 1;
}

}  // namespace transita
