// The program's directory and atomic file writes.
#include "platform/ProgramDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace transita {
namespace {

std::mutex g_dirMutex;
std::string g_override;

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string ProgramDirectory() {
  {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    if (!g_override.empty()) return g_override;
  }
  if (const char* home = std::getenv("TRANSITA_HOME"); home && *home) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(home, ec);
    return WithSlash(ec ? std::string(home) : abs.lexically_normal().string());
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return WithSlash(std::filesystem::current_path().string());
  return WithSlash(exe.parent_path().string());
}

void SetProgramDirectoryForTesting(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_override = directory.empty() ? std::string() : WithSlash(directory);
}

bool WriteFileAtomically(const std::string& path, const std::string& contents) {
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Keep the mode of the file being replaced; a new file gets the usual 0644 less the umask.
  struct stat st {};
  if (ok && ::stat(path.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else if (ok) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

}  // namespace transita
