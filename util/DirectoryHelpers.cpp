// Working directories made to exist and entered.
#include "util/DirectoryHelpers.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/SettingsLocation.h"

namespace transita {
namespace fs = std::filesystem;
namespace {

// Makes `dir` a directory: a non-directory in its place (file, dangling link) is removed first,
// then the one last level is created. Failures are left for the change of directory to show.
void EnsureDirectory(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status target = fs::status(dir, ec);
  if (fs::is_directory(target)) return;
  if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found) fs::remove(dir, ec);
  fs::create_directory(dir, ec);
}

bool Enter(const fs::path& dir) {
  std::error_code ec;
  fs::current_path(dir, ec);
  return !ec;
}

}  // namespace

bool EnterProgramSubdirectory(const std::string& name) {
  try {
    const fs::path full = fs::path(DataDirectory()) / name;
    EnsureDirectory(full.lexically_normal());
    return Enter(full);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool EnterDirectory(const std::string& path) {
  try {
    fs::path dir(path);
    // "/data/backup/" names the same directory as "/data/backup".
    while (dir.has_relative_path() && !dir.has_filename()) dir = dir.parent_path();
    EnsureDirectory(dir);
    return Enter(dir);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool EnterSubdirectory(const std::string& path) {
  try {
    std::string name = path.substr(path.find_last_of('\\') + 1);
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") return false;
    EnsureDirectory(name);
    return Enter(name);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace transita
