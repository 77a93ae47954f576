// The settings of a transita-cli run: the program directory's migrator.cfg (checked line by
// line, so a damaged file is refused with its line instead of being half read), the options
// that override single values, and the source password (never from the command line).
// Thread: the driving thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"

namespace transita::cli {

class CliController;

// A fault of the command line or the settings: exit status 2 with this text.
struct UsageError {
  std::string text;
};

// The options that override one value of the settings file.
struct SettingOverrides {
  std::optional<std::string> provider;
  std::optional<std::string> sourceName;
  std::optional<std::string> database;
  std::optional<std::string> user;
  std::optional<std::string> target;  // a workbook path, made absolute
  bool typed = false;                 // --typed: numbers, dates and yes/no values as typed cells
  // --if-exists: what a migration does with a table whose sheet exists.
  std::optional<IfSheetExists> ifExists;
  bool noDataCache = false;  // --no-data-cache: no copy of the rows in data_cache
};

// The first line of an INI file that is neither blank, a comment, a [section] nor a
// key=value pair, as "PATH:LINE: not a setting: TEXT"; nothing when every line is sound or the
// file cannot be read.
std::optional<std::string> FirstBadSettingsLine(const std::string& path);

// A workbook path as the target takes it: absolute, ending in ".xls" (one ending in ".xlsx",
// ".xlsm" or ".xlsb" keeps its ending).
std::string WorkbookPath(const std::string& path);

// Reads migrator.cfg (throws UsageError when it is missing, damaged or holds no connection
// settings), applies the overrides and the password, and checks that both sides are named.
ConfigFileState LoadRunSettings(CliController& controller, const SettingOverrides& overrides);

// The source password: TRANSITA_SOURCE_PASSWORD when set, else the stored one, else (when a
// terminal is attached and the stored one is empty) a prompt that does not echo.
std::string SourcePassword(const std::string& stored, const ConnectionSettings& source);

}  // namespace transita::cli
