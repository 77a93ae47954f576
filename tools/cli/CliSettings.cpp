// Settings of a transita-cli run: migrator.cfg checked and read, the overrides, the password.
#include "tools/cli/CliSettings.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ProgramDirectory.h"
#include "platform/Text.h"
#include "tools/cli/CliController.h"

namespace transita::cli {
namespace {

// Gathers the settings of one run and refuses a bad set before anything is connected.
// LoadRunSettings checks the file line by line, loads it, lays the command line's values over it,
// tests that provider and source name of each side are filled, and only then asks SourcePassword,
// so nobody types a password for settings that are refused anyway. Faults leave as UsageError with
// a text that names the file or the missing option.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Reads a line from the terminal with echo off; nothing when there is no terminal.
std::optional<std::string> PromptWithoutEcho(const std::string& prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return std::nullopt;
  const int fd = fileno(tty);
  termios saved{};
  const bool canHide = tcgetattr(fd, &saved) == 0;
  if (canHide) {
    termios quiet = saved;
    // Only echo is turned off; the terminal still delivers whole lines, so backspace works while
    // typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed before the prompt, which would otherwise be read as the
    // start of the password.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs(prompt.c_str(), tty);
  std::fflush(tty);
  std::string line;
  int c = 0;
  while ((c = std::fgetc(tty)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  // The saved mode must go back before the terminal is closed, or the user's shell would stay
  // without echo.
  if (canHide) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> FirstBadSettingsLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = Trimmed(line);
    // A first line that starts with the UTF-8 byte order mark is passed over whole, whatever
    // follows the mark.
    if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) continue;
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    // More than two characters are needed, so "[]" is refused as a section without a name.
    if (text.front() == '[' && text.back() == ']' && text.size() > 2) continue;
    const size_t equals = text.find('=');
    // The key may not be empty: "=5" is refused, "Name=" passes. An unclosed "[Source=1" is
    // refused although it holds an equals sign.
    if (equals != std::string::npos && equals > 0 && text[0] != '[') continue;
    std::string shown = text.size() > 60 ? text.substr(0, 60) + "..." : text;
    // Control characters of a damaged file would disturb the terminal that shows the message.
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    return path + ":" + std::to_string(number) + ": not a setting: " + shown;
  }
  return std::nullopt;
}

std::string WorkbookPath(const std::string& path) {
  // Made absolute against the current directory: "book" in /home/data becomes /home/data/book.xls,
  // and "book.xlsx" stays /home/data/book.xlsx.
  std::string out = std::filesystem::absolute(path).lexically_normal().string();
  const bool hasXls =
      out.size() > 4 && (out.compare(out.size() - 4, 4, ".xls") == 0 || out.compare(out.size() - 4, 4, ".XLS") == 0);
  // An Excel 2007+ name keeps its ending too (an .xlsb is refused when it is opened).
  bool openXml = false;
  for (const char* ending : {".xlsx", ".xlsm", ".xlsb"})
    openXml = openXml || (out.size() > 5 && EqualNoCase(std::string_view(out).substr(out.size() - 5), ending));
  if (!hasXls && !openXml) out += ".xls";
  return out;
}

std::string SourcePassword(const std::string& stored, const ConnectionSettings& source) {
  // A variable that is set but empty counts too: it gives an empty password and no prompt.
  if (const char* env = std::getenv("TRANSITA_SOURCE_PASSWORD")) return env;
  if (!stored.empty()) return stored;
  // A scheduled run without a terminal gets the empty stored password instead of waiting for an
  // answer.
  if (isatty(STDIN_FILENO) != 1) return stored;
  const std::string who = source.UserID.empty() ? source.SourceName : source.UserID + " at " + source.SourceName;
  return PromptWithoutEcho("Password for " + who + ": ").value_or(std::string());
}

ConfigFileState LoadRunSettings(CliController& controller, const SettingOverrides& overrides) {
  const std::string path = ConfigFilePath();
  ConfigFileState state;
  const bool fromFile = std::filesystem::is_regular_file(path);
  if (fromFile) {
    if (std::optional<std::string> bad = FirstBadSettingsLine(path)) throw UsageError{*bad};
    LoadConfigResult loaded = LoadConfigFile(controller, path);
    if (!loaded.FileFound) throw UsageError{path + ": the settings file cannot be read"};
    if (!loaded.State.UseConfigFile)
      throw UsageError{path + ": Config is not \"true\", so the file holds no connection settings"};
    state = loaded.State;
  } else {
    // No settings file: the options give every value (a scheduled run needs no file at all).
    if (!overrides.provider && !overrides.sourceName && !overrides.target)
      throw UsageError{path +
                       ": no settings file (write one with \"transita-cli setup\" or the program's "
                       "connection dialog, or give --provider, --source-name, --user, --database and --target; "
                       "--home or TRANSITA_HOME names the folder; \"transita-cli --help\" says where settings are)"};
    state.UseConfigFile = true;
    state.Source.DbmsType = kSourceDbmsType;
    state.Target.DbmsType = kTargetDbmsType;
  }
  // Where a missing value would have come from.
  const std::string from = fromFile ? path + ": " : "no settings file and ";
  if (overrides.provider) state.Source.Provider = *overrides.provider;
  if (overrides.sourceName) state.Source.SourceName = *overrides.sourceName;
  if (overrides.database) state.Source.CatalogName = *overrides.database;
  if (overrides.user) state.Source.UserID = *overrides.user;
  if (overrides.target) {
    state.Target.SourceName = *overrides.target;
    // The provider has to follow the new workbook name, as the one in the file was chosen for
    // another workbook.
    state.Target.Provider = WorkbookProviderFor(state.Target.SourceName, state.Target.Provider);
  }
  // The two flags work one way: the option turns typed cells on or the data cache off, and its
  // absence leaves the file's value.
  if (overrides.typed) state.TypedCells = true;
  if (overrides.ifExists) state.IfExists = *overrides.ifExists;
  if (overrides.noDataCache) state.DataCache = false;
  if (state.Source.Provider.empty())
    throw UsageError{from + (fromFile ? "[SourceDB] names no Provider" : "no --provider")};
  if (state.Source.SourceName.empty())
    throw UsageError{from + (fromFile ? "[SourceDB] names no SourceName (or give --source-name)" : "no --source-name")};
  if (state.Target.Provider.empty()) throw UsageError{from + "[TargetDB] names no Provider"};
  if (state.Target.SourceName.empty())
    throw UsageError{from + (fromFile ? "[TargetDB] names no workbook (SourceName, or give --target)" : "no --target")};
  state.Source.PassWord = SourcePassword(state.Source.PassWord, state.Source);
  return state;
}

}  // namespace transita::cli
