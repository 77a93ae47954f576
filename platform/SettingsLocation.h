// Where the program keeps its settings files (migrator.cfg, Condition.cfg) and its working
// folders (data_cache/, backup/, the default workbook).
//
// Responsible for the rule, first match wins:
//  1. TRANSITA_HOME (or SetProgramDirectoryForTesting) names a folder: everything lives there.
//  2. The program directory (the executable's folder) is one this user may write and not the
//     bin/ folder of an install (a build folder, a portable copy): everything lives there.
//  3. Otherwise (an installed program, e.g. /usr/bin/transita): the settings files live in
//     $XDG_CONFIG_HOME/transita/ and the working folders in $XDG_DATA_HOME/transita/. A variable
//     counts only when it holds an absolute path; unset, empty or relative it stands for
//     ~/.config and ~/.local/share, as the XDG base directory rules say.
// Under rule 3 a settings file that the program directory holds is still read while the user's
// folder has no copy of its own. The first write (saving the connection settings, a migration
// condition, the program creating Condition.cfg at start) copies it into the user's folder and
// changes the copy; from then on the user's copy is the one read, and the program directory's
// file is never written.
// Not responsible for the manual's place (beside the program, see the main window) nor for the
// key of the stored password (PasswordProtection.h; it uses UserConfigHome()).
// Thread: any; the rule is worked out afresh on every call from the environment of the moment.
#pragma once

#include <string>

namespace transita {

enum class SettingsRule {
  Home,              // rule 1
  ProgramDirectory,  // rule 2
  UserFolders,       // rule 3
};

// What the rule is worked out from.
struct SettingsEnvironment {
  std::string home;              // TRANSITA_HOME (or the test override), absolute; empty: none
  std::string programDirectory;  // the executable's folder, absolute
  bool programDirectoryWritable = true;
  bool installed = false;     // the program directory is the bin/ folder of an install
  std::string xdgConfigHome;  // the variables as set (empty when unset)
  std::string xdgDataHome;
  std::string userHome;  // $HOME, else the password database's home folder
};

// Folders are absolute and end in '/'.
struct SettingsLocation {
  SettingsRule rule = SettingsRule::ProgramDirectory;
  std::string programDirectory;  // where settings files are also read from (rule 3)
  std::string configDirectory;   // migrator.cfg and Condition.cfg are written here
  std::string dataDirectory;     // data_cache/, backup/ and the default workbook are made here
};

// The rule above applied to `env`. Makes nothing on disk.
SettingsLocation ResolveSettingsLocation(const SettingsEnvironment& env);

// This process's environment: TRANSITA_HOME, the executable's folder and whether this user may
// write it (access(2) with the effective ids), whether an install's share/doc/transita lies
// beside it, the XDG variables and the home folder.
SettingsEnvironment CurrentSettingsEnvironment();
// Whether this process may create files in `dir` (faccessat W_OK with the effective ids; for
// root that is every folder of a writable file system).
bool IsWritableDirectory(const std::string& dir);
SettingsLocation CurrentSettingsLocation();

// The user's home folder and configuration folder ($XDG_CONFIG_HOME when absolute, else
// ~/.config), without a trailing '/'.
std::string UserHomeDirectory();
std::string UserConfigHome();

// The folders of CurrentSettingsLocation(); under rule 3 made to exist first (missing levels
// with mode 0700), so a caller can make its subfolder in one step.
std::string ConfigDirectory();
std::string DataDirectory();

// The settings file `name` to read: the configuration folder's copy, or under rule 3 the
// program directory's copy while the configuration folder has none. A file that is in neither
// place is named in the configuration folder (where it would be written).
std::string SettingsFileToRead(const SettingsLocation& location, const std::string& name);
std::string SettingsFileToRead(const std::string& name);

// The settings file `name` to write, always in the configuration folder. Under rule 3 the
// folder is made to exist and, when it has no copy yet, the program directory's copy is copied
// in first so that the write changes the settings the user had. Failures are left for the write
// itself to report.
std::string SettingsFileToWrite(const SettingsLocation& location, const std::string& name);
std::string SettingsFileToWrite(const std::string& name);

// One line per folder for the About box and transita-cli --help, e.g.
// "Settings (migrator.cfg, Condition.cfg): /home/u/.config/transita/" and
// "Work folders (data_cache, backup): /home/u/.local/share/transita/", plus under rule 3 the
// program directory whose settings files are read while the user has no copy, and under rule 1
// the variable that chose the folder.
std::string SettingsLocationText(const SettingsLocation& location);

}  // namespace transita
