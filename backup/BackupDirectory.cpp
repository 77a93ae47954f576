// The backup directory rules.
#include "backup/BackupDirectory.h"

#include "platform/SettingsLocation.h"

namespace transita {

// Derives the backup directory from a chosen path and keeps it under a mutex shared by writer and
// readers. Length is tested before slashes are trimmed: "/ab" gives "/ab/Backup.Script", while
// "/abc/" gives "/abc".
std::string BackupDirectoryFor(const std::string& chosenPath) {
  if (chosenPath.size() < 4) {
    std::string directory = chosenPath;
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory + kBackupScriptFolder;
  }
  std::string directory = chosenPath;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

std::string BackupDirectoryState::Choose(const std::string& chosenPath) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_chosen = true;
  m_directory = BackupDirectoryFor(chosenPath);
  return m_directory;
}

bool BackupDirectoryState::Chosen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chosen;
}

std::string BackupDirectoryState::Directory() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The returned copy is made while the lock is held, so a concurrent Choose cannot alter
  // m_directory halfway through.
  return m_chosen ? m_directory : CurrentSettingsLocation().dataDirectory + "backup";
}

}  // namespace transita
