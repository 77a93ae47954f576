// The program's directory.
#include "platform/ProgramDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace transita {
namespace {

// Works out the program directory afresh on each call: the override text first, then
// TRANSITA_HOME, then the folder of the running executable. The override is kept between calls,
// and this mutex guards it.
std::mutex g_dirMutex;
std::string g_override;

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string ProgramDirectoryOverride() {
  {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    if (!g_override.empty()) return g_override;
  }
  if (const char* home = std::getenv("TRANSITA_HOME"); home && *home) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(home, ec);
    // The path is normalised by its text alone: /opt/a/../b becomes /opt/b/.
    return WithSlash(ec ? std::string(home) : abs.lexically_normal().string());
  }
  return {};
}

std::string ExecutableDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return WithSlash(std::filesystem::current_path().string());
  return WithSlash(exe.parent_path().string());
}

std::string ProgramDirectory() {
  std::string dir = ProgramDirectoryOverride();
  return dir.empty() ? ExecutableDirectory() : dir;
}

void SetProgramDirectoryForTesting(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  // An empty text must skip WithSlash, which would turn it into "/" and so set an override instead
  // of clearing it.
  g_override = directory.empty() ? std::string() : WithSlash(directory);
}

}  // namespace transita
