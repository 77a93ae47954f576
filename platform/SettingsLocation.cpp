// Where the settings files and work folders live; see SettingsLocation.h.
#include "platform/SettingsLocation.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "platform/ProgramDirectory.h"

#ifndef TRANSITA_INSTALLED_DOC_DIR
// Decides where settings files and work folders live, and carries a user's first settings over
// from the program directory. CurrentSettingsEnvironment gathers the facts from the process and
// the disk, and ResolveSettingsLocation turns them into folders without touching either, so the
// rule can be tried with made-up facts. The other functions build on that result: folders are
// created only under the UserFolders rule, when a folder or a file to write is asked for. Nothing
// is cached, so a changed environment variable takes effect on the next call.
#define TRANSITA_INSTALLED_DOC_DIR "../share/doc/transita"
#endif

namespace transita {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "transita/";

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An XDG variable counts only when it holds an absolute path.
std::string BaseDirectory(const std::string& variable, const std::string& userHome, const char* fallback) {
  // With the home /home/u and the fallback ".config/", "/cfg" gives "/cfg/", while "cfg" or an
  // empty variable gives "/home/u/.config/". The fallback must bring its own final slash.
  if (!variable.empty() && variable.front() == '/') return WithSlash(variable);
  return WithSlash(userHome) + fallback;
}

// Makes `dir` and its missing parents, each new level with mode 0700.
void MakePrivateFolders(const std::string& dir) {
  std::string path;
  std::stringstream levels(dir);
  std::string level;
  while (std::getline(levels, level, '/')) {
    // The leading slash and doubled slashes give empty levels. The path is rebuilt from the root,
    // so `dir` must be absolute.
    if (level.empty()) continue;
    path += "/" + level;
    // A level that already exists is accepted and keeps its mode. Any other failure ends the walk
    // without a report, and the caller's later use of the folder meets the error.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

bool IsFile(const std::string& path) {
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

SettingsLocation ResolveSettingsLocation(const SettingsEnvironment& env) {
  SettingsLocation location;
  // An explicit folder wins before anything else is looked at, even when it is not writable.
  if (!env.home.empty()) {
    location.rule = SettingsRule::Home;
    location.programDirectory = location.configDirectory = location.dataDirectory = WithSlash(env.home);
    return location;
  }
  location.programDirectory = WithSlash(env.programDirectory);
  // Both tests are needed: root may write to /usr/bin, yet an installed program run by root must
  // still use the user folders.
  if (env.programDirectoryWritable && !env.installed) {
    location.rule = SettingsRule::ProgramDirectory;
    location.configDirectory = location.dataDirectory = location.programDirectory;
    return location;
  }
  location.rule = SettingsRule::UserFolders;
  location.configDirectory = BaseDirectory(env.xdgConfigHome, env.userHome, ".config/") + kFolderName;
  location.dataDirectory = BaseDirectory(env.xdgDataHome, env.userHome, ".local/share/") + kFolderName;
  return location;
}

std::string UserHomeDirectory() {
  // An empty HOME is treated like an unset one and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return ".";
}

std::string UserConfigHome() {
  std::string config = BaseDirectory(Environment("XDG_CONFIG_HOME"), UserHomeDirectory(), ".config/");
  // BaseDirectory always ends its result in "/", so there is a character to remove.
  config.pop_back();
  return config;
}

bool IsWritableDirectory(const std::string& dir) { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0; }

SettingsEnvironment CurrentSettingsEnvironment() {
  SettingsEnvironment env;
  env.home = ProgramDirectoryOverride();
  env.programDirectory = ExecutableDirectory();
  env.programDirectoryWritable = IsWritableDirectory(env.programDirectory);
  std::error_code ec;
  // The default is relative to the executable's folder: /usr/bin/ leads to
  // /usr/bin/../share/doc/transita. A failed check counts as not installed.
  env.installed = fs::is_directory(env.programDirectory + TRANSITA_INSTALLED_DOC_DIR, ec);
  env.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  env.xdgDataHome = Environment("XDG_DATA_HOME");
  env.userHome = UserHomeDirectory();
  return env;
}

SettingsLocation CurrentSettingsLocation() { return ResolveSettingsLocation(CurrentSettingsEnvironment()); }

std::string ConfigDirectory() {
  const SettingsLocation location = CurrentSettingsLocation();
  // Under the other two rules the folder is returned as it is, whether or not it exists.
  if (location.rule == SettingsRule::UserFolders) MakePrivateFolders(location.configDirectory);
  return location.configDirectory;
}

std::string DataDirectory() {
  const SettingsLocation location = CurrentSettingsLocation();
  if (location.rule == SettingsRule::UserFolders) MakePrivateFolders(location.dataDirectory);
  return location.dataDirectory;
}

std::string SettingsFileToRead(const SettingsLocation& location, const std::string& name) {
  const std::string own = location.configDirectory + name;
  // The user's own copy hides the program directory's file completely; the two are never merged.
  if (location.rule != SettingsRule::UserFolders || IsFile(own)) return own;
  const std::string program = location.programDirectory + name;
  return IsFile(program) ? program : own;
}

std::string SettingsFileToRead(const std::string& name) { return SettingsFileToRead(CurrentSettingsLocation(), name); }

std::string SettingsFileToWrite(const SettingsLocation& location, const std::string& name) {
  const std::string own = location.configDirectory + name;
  if (location.rule != SettingsRule::UserFolders) return own;
  // The folder has to exist before the copy below, and also for the caller's own write.
  MakePrivateFolders(location.configDirectory);
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as a copy and is left
  // alone. An error other than "not found" also returns here, without copying.
  if (fs::symlink_status(own, ec).type() != fs::file_type::not_found) return own;
  const std::string program = location.programDirectory + name;
  if (!IsFile(program)) return own;
  std::ifstream in(program, std::ios::binary);
  std::ostringstream contents;
  // An empty source sets the fail bit of `contents`, not of `in`, so it is still copied as an
  // empty file; a source that could not be opened fails the test on `in` and nothing is written.
  contents << in.rdbuf();
  // The copy may hold the protected password: for this user only. A copy another process made
  // meanwhile is kept.
  if (in) WriteFileAtomically(own, contents.str(), {IfFileExists::Keep, 0600});
  return own;
}

std::string SettingsFileToWrite(const std::string& name) {
  return SettingsFileToWrite(CurrentSettingsLocation(), name);
}

std::string SettingsLocationText(const SettingsLocation& location) {
  switch (location.rule) {
    case SettingsRule::Home:
      return "Settings (migrator.cfg, Condition.cfg) and work folders (data_cache, backup): " +
             location.configDirectory + " (TRANSITA_HOME)";
    case SettingsRule::ProgramDirectory:
      return "Settings (migrator.cfg, Condition.cfg) and work folders (data_cache, backup): " +
             location.configDirectory + " (the program directory)";
    // This case leaves the switch for the longer text below, since only here do settings and work
    // folders differ.
    case SettingsRule::UserFolders:
      break;
  }
  return "Settings (migrator.cfg, Condition.cfg): " + location.configDirectory +
         "\nWork folders (data_cache, backup): " + location.dataDirectory + "\nSettings files in " +
         location.programDirectory + " are read until you have your own.";
}

}  // namespace transita
