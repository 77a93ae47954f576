// Reading and writing "migrator.cfg"; see ConfigFile.h.
#include "config/ConfigFile.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "config/ConnectionDialogLogic.h"
#include "platform/PasswordProtection.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "platform/Text.h"
#include "port/Controller.h"
#include "sqlserver/SqlServer.h"
#include "xls/Strings.h"

namespace transita {

namespace {

constexpr char kPublic[] = "Public";
constexpr char kSourceSection[] = "SourceDB";
constexpr char kTargetSection[] = "TargetDB";

struct KeyWrite {
  const char* section;
  const char* key;
  std::string value;
};

// Cuts `text` to at most `maxChars` UTF-8 characters, never inside a character (a byte that
// does not start a valid sequence counts as one character).
std::string CutToChars(const std::string& text, size_t maxChars) {
  size_t pos = 0;
  size_t chars = 0;
  while (pos < text.size() && chars < maxChars) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (pos + length > text.size()) length = 1;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    pos += length;
    ++chars;
  }
  return text.substr(0, pos);
}

// What was wrong with the values read, one line each, shown together once the file is read.
using Problems = std::vector<std::string>;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A value as read, checked: text that is not valid UTF-8 or holds a control character is read
// as empty, a value longer than kMaxConfigValueChars is cut; each is told in `problems`.
// `secret`: the value is never part of a message.
std::string Checked(const char* section, const char* key, const std::string& value, bool secret, Problems& problems) {
  const std::string where = std::string("[") + section + "] " + key;
  if (xls::Utf16Length(value) < 0) {
    problems.push_back(where + " is not valid UTF-8 text; it is read as empty.");
    return {};
  }
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      problems.push_back(where + " holds a control character; it is read as empty.");
      return {};
    }
  }
  std::string cut = CutToChars(value, kMaxConfigValueChars);
  if (cut.size() < value.size()) {
    problems.push_back(where + (secret ? std::string() : " = " + Quoted(cut) + "...") + " is longer than " +
                       std::to_string(kMaxConfigValueChars) + " characters; only its first " +
                       std::to_string(kMaxConfigValueChars) + " are read.");
  }
  return cut;
}

std::string ReadValue(const char* section, const char* key, const std::string& path, Problems& problems) {
  return Checked(section, key, GetPrivateProfileString(section, key, "", path), false, problems);
}

// A flag is set when its value contains "true"; a value that is neither "true" nor "false"
// (nor missing) is told, with how it is read.
bool ReadFlag(const char* key, const std::string& path, Problems& problems, bool missing = false) {
  const std::string value = ReadValue(kPublic, key, path, problems);
  if (value.empty()) return missing;
  const bool set = value.find("true") != std::string::npos;
  if (!value.empty() && value != "true" && value != "false") {
    problems.push_back(std::string("[") + kPublic + "] " + key + " = " + Quoted(value) +
                       " is neither \"true\" nor \"false\"; it is read as " + (set ? "true" : "false") + ".");
  }
  return set;
}

// The side's provider must be one of the dialog's entries for the side; any other is replaced
// by the first entry, as the dialog would.
void CheckProvider(const char* section, const char* dbmsType, std::string& provider, Problems& problems) {
  if (provider.empty()) return;
  const std::vector<std::string> entries = ProviderListForDbmsType(dbmsType);
  const int index = SelectProviderIndex(entries, provider);
  if (index < 0 || EqualNoCase(entries[static_cast<size_t>(index)], provider)) return;
  const std::string& replacement = entries[static_cast<size_t>(index)];
  problems.push_back(std::string("[") + section + "] Provider = " + Quoted(provider) + " is not a " +
                     (std::string(dbmsType) == kSourceDbmsType ? "source" : "target") + " provider; " +
                     Quoted(replacement) + " is used.");
  provider = replacement;
}

// "TCP/IP:Port" takes "server:port"; a port that is not a number from 1 to 65535 is dropped,
// so the default port is used.
void CheckPort(const char* section, const std::string& provider, std::string& sourceName, Problems& problems) {
  if (!EqualNoCase(provider, kTcpIpDisplayName)) return;
  const size_t colon = sourceName.find(':');
  if (colon == std::string::npos) return;
  const std::string port = sourceName.substr(colon + 1);
  bool valid = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (valid) {
    const unsigned long number = std::stoul(port);
    valid = number >= 1 && number <= 65535;
  }
  if (valid) return;
  problems.push_back(std::string("[") + section + "] SourceName = " + Quoted(sourceName) + " has the port " +
                     Quoted(port) + ", which is not a number from 1 to 65535; the default port " +
                     kDefaultSqlServerPort + " is used.");
  sourceName.resize(colon);
}

const char* FlagText(bool set) { return set ? "true" : "false"; }

// IfExists: missing or empty is "fail"; any other value than the three is told and read so.
IfSheetExists ReadIfExists(const std::string& path, Problems& problems) {
  const std::string value = ReadValue(kPublic, "IfExists", path, problems);
  if (value.empty()) return IfSheetExists::Fail;
  if (const std::optional<IfSheetExists> parsed = ParseIfSheetExists(value)) return *parsed;
  problems.push_back(std::string("[") + kPublic + "] IfExists = " + Quoted(value) +
                     " is not \"fail\", \"replace\" or \"append\"; it is read as \"fail\".");
  return IfSheetExists::Fail;
}

// Reads one side's five keys. The password is read whole, unprotected, and then cut like any
// other value; when it cannot be unprotected the side's password stays empty and the user is
// told why.
ConnectionSettings ReadSide(Controller& controller, const char* section, const char* sideName, const char* dbmsType,
                            const std::string& path, Problems& problems) {
  ConnectionSettings side;
  side.DbmsType = dbmsType;
  side.Provider = ReadValue(section, "Provider", path, problems);
  CheckProvider(section, dbmsType, side.Provider, problems);
  side.SourceName = ReadValue(section, "SourceName", path, problems);
  CheckPort(section, side.Provider, side.SourceName, problems);
  side.UserID = ReadValue(section, "UserID", path, problems);
  std::string error;
  if (auto password = UnprotectSecret(GetPrivateProfileString(section, "PassWord", "", path), &error)) {
    side.PassWord = Checked(section, "PassWord", *password, true, problems);
  } else {
    controller.GetPrompter().MessageBox(std::string("The stored password of the ") + sideName +
                                            " connection cannot be read (" + error +
                                            "). Please enter the password again.",
                                        PromptButtons::Ok, PromptIcon::Warning);
  }
  side.CatalogName = ReadValue(section, "CatalogName", path, problems);
  return side;
}

// Appends the five keys of one side, the password protected. Returns false (with the reason)
// when the password cannot be protected.
bool AddSideWrites(const char* section, const ConnectionSettings& side, std::vector<KeyWrite>& writes,
                   std::string* error) {
  auto password = ProtectSecret(side.PassWord, error);
  if (!password) return false;
  writes.push_back({section, "Provider", side.Provider});
  writes.push_back({section, "SourceName", side.SourceName});
  writes.push_back({section, "UserID", side.UserID});
  writes.push_back({section, "PassWord", std::move(*password)});
  writes.push_back({section, "CatalogName", side.CatalogName});
  return true;
}

// Builds both sides' writes, or gives the reason why the passwords cannot be protected.
bool AddBothSides(const ConfigFileState& current, std::vector<KeyWrite>& writes, std::string* error) {
  return AddSideWrites(kSourceSection, current.Source, writes, error) &&
         AddSideWrites(kTargetSection, current.Target, writes, error);
}

// Writes the keys in order and stops at the first one that cannot be written.
bool WriteAll(const std::vector<KeyWrite>& writes, const std::string& path) {
  for (const auto& write : writes) {
    if (!WritePrivateProfileString(write.section, write.key, write.value, path)) return false;
  }
  return true;
}

std::string NotProtectedText(const std::string& error) {
  return "The password could not be protected (" + error + "); the Config Infomation was not saved!";
}

std::string NotSavedText(const std::string& path) {
  return "The Config Infomation could not be saved to " + path + "!";
}

// The names are kept as typed: a server whose names keep their case (MariaDB on Linux, SQL
// Server with a case-sensitive collation) knows "SalesEU" and not "saleseu".
ConnectionSettings Accepted(const ConnectionSettings& side, const char* dbmsType) {
  ConnectionSettings accepted;
  accepted.PassWord = side.PassWord;
  accepted.UserID = side.UserID;
  accepted.SourceName = side.SourceName;
  accepted.CatalogName = side.CatalogName;
  accepted.Provider = side.Provider;
  accepted.ProviderProgID = ResolveProviderProgID(side.Provider);
  accepted.DbmsType = dbmsType;
  return accepted;
}

// As the settings file is named in the program's directory: "./migrator.cfg".
constexpr const char* kConfigFileName = "./migrator.cfg";

}  // namespace

const char* IfSheetExistsText(IfSheetExists value) {
  switch (value) {
    case IfSheetExists::Replace:
      return "replace";
    case IfSheetExists::Append:
      return "append";
    case IfSheetExists::Fail:
      break;
  }
  return "fail";
}

std::optional<IfSheetExists> ParseIfSheetExists(std::string_view text) {
  for (IfSheetExists value : {IfSheetExists::Fail, IfSheetExists::Replace, IfSheetExists::Append})
    if (EqualNoCase(text, IfSheetExistsText(value))) return value;
  return std::nullopt;
}

std::string ConfigFilePath() { return SettingsFileToRead(kConfigFileName); }

std::string ConfigFilePathForSaving() { return SettingsFileToWrite(kConfigFileName); }

LoadConfigResult LoadConfigFile(Controller& controller, const std::string& path) {
  LoadConfigResult result;
  result.State.Source.DbmsType = kSourceDbmsType;
  result.State.Target.DbmsType = kTargetDbmsType;
  if (!std::ifstream(path)) return result;
  result.FileFound = true;

  ConfigFileState& state = result.State;
  Problems problems;
  if (ReadFlag("Config", path, problems)) {
    state.UseConfigFile = true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      // The message as it always read, and the same in English for a machine without a CJK font.
      controller.GetPrompter().MessageBox("找不到有效配置文件(" + path +
                                          "),检查配置文件路径!\nNo valid settings file (" + path +
                                          "): check the settings file's path!");
    } else {
      state.Source = ReadSide(controller, kSourceSection, "source", kSourceDbmsType, path, problems);
      state.Target = ReadSide(controller, kTargetSection, "target", kTargetDbmsType, path, problems);
    }
  }
  state.AutoBackup = ReadFlag("AutoBackup", path, problems);
  state.TypedCells = ReadFlag("TypedCells", path, problems);
  state.IfExists = ReadIfExists(path, problems);
  // A file written before the key existed keeps the copy, as every migration made it then.
  state.DataCache = ReadFlag("DataCache", path, problems, true);
  state.DisplayTips = ReadFlag("Tips", path, problems);
  if (!problems.empty()) {
    std::string text = "Some settings in " + path + " cannot be used as they are:";
    for (const auto& problem : problems) text += "\n" + problem;
    controller.GetPrompter().MessageBox(text, PromptButtons::Ok, PromptIcon::Warning);
  }
  return result;
}

bool SaveConfigFile(Controller& controller, const ConfigFileState& current, const std::string& path) {
  std::vector<KeyWrite> writes;
  if (current.UseConfigFile) {
    writes.push_back({kPublic, "Config", "true"});
    writes.push_back({kPublic, "Tips", FlagText(current.DisplayTips)});
    writes.push_back({kPublic, "AutoBackup", FlagText(current.AutoBackup)});
    writes.push_back({kPublic, "TypedCells", FlagText(current.TypedCells)});
    writes.push_back({kPublic, "IfExists", IfSheetExistsText(current.IfExists)});
    writes.push_back({kPublic, "DataCache", FlagText(current.DataCache)});
    std::string error;
    if (!AddBothSides(current, writes, &error)) {
      controller.GetPrompter().MessageBox(NotProtectedText(error), PromptButtons::Ok, PromptIcon::Error);
      return false;
    }
  } else {
    writes.push_back({kPublic, "Config", "false"});
  }
  if (!WriteAll(writes, path)) {
    controller.GetPrompter().MessageBox(NotSavedText(path), PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  controller.GetPrompter().MessageBox("The Config Infomation saved successfully!");
  return true;
}

AcceptedSettings AcceptSettings(Controller& controller, const ConfigFileState& current, const std::string& path) {
  AcceptedSettings accepted;
  accepted.AutoBackup = current.AutoBackup;
  accepted.TypedCells = current.TypedCells;
  accepted.IfExists = current.IfExists;
  accepted.DataCache = current.DataCache;

  std::vector<KeyWrite> writes;
  if (!current.UseConfigFile) writes.push_back({kPublic, "Config", "false"});
  writes.push_back({kPublic, "Tips", FlagText(current.DisplayTips)});
  writes.push_back({kPublic, "AutoBackup", FlagText(current.AutoBackup)});
  writes.push_back({kPublic, "TypedCells", FlagText(current.TypedCells)});
  writes.push_back({kPublic, "IfExists", IfSheetExistsText(current.IfExists)});
  writes.push_back({kPublic, "DataCache", FlagText(current.DataCache)});
  std::string error;
  bool protectedOk = true;
  if (current.UseConfigFile) {
    writes.push_back({kPublic, "Config", "true"});
    protectedOk = AddBothSides(current, writes, &error);
  }
  if (!protectedOk) {
    controller.OutputMessage(Severity::Error, "%s", NotProtectedText(error).c_str());
  } else if (!WriteAll(writes, path)) {
    controller.OutputMessage(Severity::Error, "%s", NotSavedText(path).c_str());
  }

  AcceptedSettings copy = AcceptedCopy(current);
  accepted.Source = copy.Source;
  accepted.Target = copy.Target;
  return accepted;
}

AcceptedSettings AcceptedCopy(const ConfigFileState& current) {
  AcceptedSettings accepted;
  accepted.AutoBackup = current.AutoBackup;
  accepted.TypedCells = current.TypedCells;
  accepted.IfExists = current.IfExists;
  accepted.DataCache = current.DataCache;
  accepted.Source = Accepted(current.Source, kSourceDbmsType);
  accepted.Target = Accepted(current.Target, kTargetDbmsType);
  return accepted;
}

void ShowSettingsInUse(ConfigFileState& state, const AcceptedSettings& inUse) {
  const auto take = [](ConnectionSettings& shown, const ConnectionSettings& used) {
    if (used.Provider.empty()) return;
    shown.Provider = used.Provider;
    shown.SourceName = used.SourceName;
    shown.UserID = used.UserID;
    shown.PassWord = used.PassWord;
    const bool derived = !used.CatalogName.empty() && EqualNoCase(used.SourceName, used.CatalogName + ".xls");
    shown.CatalogName = derived ? std::string() : used.CatalogName;
  };
  take(state.Source, inUse.Source);
  take(state.Target, inUse.Target);
}

}  // namespace transita
