// Every log line also goes to a file, so that the first lines of a long run are kept after the
// window's list has dropped them: "transita.log" in $XDG_STATE_HOME/transita/ (by default
// ~/.local/state/transita/) for an installed program, or in the work folder of a portable one
// (TRANSITA_HOME, a writable program folder). A file past kLogFileLimit bytes becomes
// "transita.log.1" (the one before is dropped) and a new one begins.
// Thread: any (Append is locked).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace transita {

inline constexpr uint64_t kLogFileLimit = 4 * 1024 * 1024;

// Where the program's log file is (its folder is made on first use).
std::string DefaultLogFilePath();

class LogFile {
 public:
  explicit LogFile(std::string path, uint64_t limitBytes = kLogFileLimit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Adds one line (a newline is added). A file that cannot be written is given up quietly:
  // the window's log still shows every line.
  void Append(const std::string& line);
  const std::string& Path() const { return m_path; }

 private:
  bool OpenLocked();

  std::mutex m_mutex;
  std::string m_path;
  uint64_t m_limit;
  std::FILE* m_file = nullptr;  // guarded by m_mutex
  uint64_t m_size = 0;
  bool m_failed = false;
};

}  // namespace transita
