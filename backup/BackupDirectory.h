// Where backups go: the directory the user chose with the Backup command (held for the run,
// replaced whole by each new choice), or "backup" below the program's directory before any
// choice. The Backup command writes it on the UI thread; the backup procedures read it on the
// runner, so it is kept behind a lock and handed out as a copy. Thread: any.
#pragma once

#include <mutex>
#include <string>

namespace transita {

inline constexpr const char* kBackupScriptFolder = "Backup.Script";

// The backup directory of a chosen path: a path of fewer than four characters (a file-system
// root such as "/") gets the folder "Backup.Script" below it; any other path is taken as it is,
// without a trailing '/'.
std::string BackupDirectoryFor(const std::string& chosenPath);

class BackupDirectoryState {
 public:
  // Stores the directory of a new choice (BackupDirectoryFor) and marks a choice made; returns
  // the directory.
  std::string Choose(const std::string& chosenPath);
  bool Chosen() const;
  // The chosen directory, or the program directory's "backup" before any choice; absolute.
  std::string Directory() const;

 private:
  mutable std::mutex m_mutex;
  bool m_chosen = false;
  std::string m_directory;
};

}  // namespace transita
