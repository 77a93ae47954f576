// The settings file "migrator.cfg" in the program's directory: reading it into the connection
// dialog's working copy, writing it for Save Config and for Connect, and forming the accepted
// copy the main window keeps. The dialog calls these; they touch no widget, and report through
// the controller's prompter (message boxes) and log.
//
// Layout, written key by key with the private-profile functions (other keys are kept):
//   [Public]   Config, Tips, AutoBackup, TypedCells   "true" / "false"
//              DataCache                              "true" / "false"; true when missing
//              IfExists                               "fail" / "replace" / "append"
//   [SourceDB] Provider, SourceName, UserID, PassWord, CatalogName
//   [TargetDB] the same five keys
// A flag is set when its value contains "true" (case-sensitive). Values are read cut to 79
// characters. PassWord is stored protected (platform/PasswordProtection.h); a value without the
// protection mark is read as a plain password and is protected at the next save.
// Thread: the UI thread (the functions may show message boxes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/ConnectionSettings.h"

namespace transita {

class Controller;

// The most characters a value read from the file keeps (an 80-byte buffer's worth).
inline constexpr size_t kMaxConfigValueChars = 79;

// What a migration does with a table whose sheet exists in the target workbook: the task fails
// ("already exists", the default), the sheet is dropped and made again in its place, or the
// rows are added below the sheet's rows when its header names the same columns.
enum class IfSheetExists : uint8_t { Fail, Replace, Append };

// "fail", "replace" or "append": the value of IfExists in the file and of --if-exists.
const char* IfSheetExistsText(IfSheetExists value);
// The value that `text` names (without regard to case); nothing for any other text.
std::optional<IfSheetExists> ParseIfSheetExists(std::string_view text);

// The connection dialog's working copy: both sides' texts and the stored options.
struct ConfigFileState {
  ConnectionSettings Source;   // DbmsType kSourceDbmsType
  ConnectionSettings Target;   // DbmsType kTargetDbmsType
  bool UseConfigFile = false;  // "Properties from and to config file" (key Config)
  bool DisplayTips = false;    // "Display Tips" (key Tips)
  bool AutoBackup = false;     // "Auto Backup (need more time and disk space)" (key AutoBackup)
  bool TypedCells = false;     // "Keep number and date types" (key TypedCells)
  // "If the sheet exists" (key IfExists)
  IfSheetExists IfExists = IfSheetExists::Fail;
  // "Keep a copy of the rows in data_cache" (key DataCache): a migration writes each table's
  // rows as insert statements into data_cache/<table>.data as well.
  bool DataCache = true;

  bool operator==(const ConfigFileState&) const = default;
};

// What the main window keeps when the dialog is accepted: per side Provider (display name),
// ProviderProgID, SourceName, CatalogName, UserID, PassWord; the auto-backup flag, whether
// a migration writes numbers, dates and yes/no values as typed cells (off: every value is text),
// and what it does with a table whose sheet exists.
struct AcceptedSettings {
  ConnectionSettings Source;
  ConnectionSettings Target;
  bool AutoBackup = false;
  bool TypedCells = false;
  IfSheetExists IfExists = IfSheetExists::Fail;
  bool DataCache = true;

  bool operator==(const AcceptedSettings&) const = default;
};

struct LoadConfigResult {
  ConfigFileState State;
  // False when the file could not be opened: the options stay unchecked, the settings empty,
  // and the main window's "Tips" tab is left as it is. When true, the caller shows the "Tips"
  // tab if State.DisplayTips is set and removes it otherwise.
  bool FileFound = false;
};

// The settings file's path to read: the settings folder (SettingsLocation.h; the program's
// directory unless it is an installed one) followed by "./migrator.cfg", or an installed
// program directory's own file while the user's folder has none.
std::string ConfigFilePath();
// The path to save the settings to: the settings folder's file. For an installed program the
// folder is made and the program directory's file copied in first (SettingsFileToWrite).
std::string ConfigFilePathForSaving();

// Reads the file at `path` into a fresh working copy. The sides are read only when Config is
// set. A protected password that cannot be decrypted leaves that side's PassWord empty and
// shows a message box saying why (the password is never part of a message). Values that cannot
// be used as they stand are read as a default and told together in one message box: a flag
// neither "true" nor "false" (read by the flag rule), text that is not valid UTF-8 or holds a
// control character (empty), a value past 79 characters (cut), a provider that is not one of
// the side's (the side's first provider, as the dialog shows it), a "TCP/IP:Port" port that is
// not a number from 1 to 65535 (dropped: the default port), an IfExists that is none of
// "fail", "replace", "append" (read as "fail").
LoadConfigResult LoadConfigFile(Controller& controller, const std::string& path);

// Save Config: with UseConfigFile writes Config = "true", Tips, AutoBackup, TypedCells, IfExists,
// DataCache and both sides' five keys, in that order; without it writes only Config = "false". Shows "The
// Config Infomation saved successfully!" and returns true when every key was written; otherwise writes nothing
// more, shows a message box naming the failure and returns false. When the password cannot be
// protected, nothing at all is written.
bool SaveConfigFile(Controller& controller, const ConfigFileState& current, const std::string& path);

// Connect: without UseConfigFile writes Config = "false"; then Tips, AutoBackup, TypedCells,
// IfExists and DataCache; with it then Config = "true" and both sides' five keys. Shows no message box; a failure to
// write (or to protect the password, in which case nothing is written) is logged as an "E::" line and does not stop the
// connect. Returns the accepted copy: both sides' SourceName and CatalogName as typed (the source's name a server's
// database, whose case may count; the target's a workbook file on a case-sensitive file system); ProviderProgID from
// ResolveProviderProgID.
AcceptedSettings AcceptSettings(Controller& controller, const ConfigFileState& current, const std::string& path);

// The accepted copy AcceptSettings returns, without writing the file: what a batch run that
// reads the settings (and must leave the file as it is) connects with.
AcceptedSettings AcceptedCopy(const ConfigFileState& current);

// The connection dialog's starting values: the file's, with each side the program uses now
// shown as it is in use (its accepted settings, as Connect, New Database, Restore or a switch
// of database left them), so that Connect keeps to the workbook in use. A side with no
// provider in use keeps the file's values. A workbook's catalog derived from its path is not
// shown (the dialog leaves it empty for such a provider).
void ShowSettingsInUse(ConfigFileState& state, const AcceptedSettings& inUse);

}  // namespace transita
