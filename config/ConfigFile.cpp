// Reading and writing "migrator.cfg"; see ConfigFile.h.
#include "config/ConfigFile.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/PasswordProtection.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "util/Controller.h"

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

std::string ReadValue(const char* section, const char* key, const std::string& path) {
  return CutToChars(GetPrivateProfileString(section, key, "", path), kMaxConfigValueChars);
}

bool ReadFlag(const char* key, const std::string& path) {
  return ReadValue(kPublic, key, path).find("true") != std::string::npos;
}

const char* FlagText(bool set) { return set ? "true" : "false"; }

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads one side's five keys. The password is read whole, unprotected, and then cut like any
// other value; when it cannot be unprotected the side's password stays empty and the user is
// told why.
ConnectionSettings ReadSide(Controller& controller, const char* section, const char* sideName, const char* dbmsType,
                            const std::string& path) {
  ConnectionSettings side;
  side.DbmsType = dbmsType;
  side.Provider = ReadValue(section, "Provider", path);
  side.SourceName = ReadValue(section, "SourceName", path);
  side.UserID = ReadValue(section, "UserID", path);
  std::string error;
  if (auto password = UnprotectSecret(GetPrivateProfileString(section, "PassWord", "", path), &error)) {
    side.PassWord = CutToChars(*password, kMaxConfigValueChars);
  } else {
    controller.GetPrompter().MessageBox(std::string("The stored password of the ") + sideName +
                                            " connection cannot be read (" + error +
                                            "). Please enter the password again.",
                                        PromptButtons::Ok, PromptIcon::Warning);
  }
  side.CatalogName = ReadValue(section, "CatalogName", path);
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

ConnectionSettings Accepted(const ConnectionSettings& side, const char* dbmsType, bool lowerCaseNames) {
  ConnectionSettings accepted;
  accepted.PassWord = side.PassWord;
  accepted.UserID = side.UserID;
  accepted.SourceName = lowerCaseNames ? AsciiLower(side.SourceName) : side.SourceName;
  accepted.CatalogName = lowerCaseNames ? AsciiLower(side.CatalogName) : side.CatalogName;
  accepted.Provider = side.Provider;
  accepted.ProviderProgID = ResolveProviderProgID(side.Provider);
  accepted.DbmsType = dbmsType;
  return accepted;
}

// As the settings file is named in the program's directory: "./migrator.cfg".
constexpr const char* kConfigFileName = "./migrator.cfg";

}  // namespace

std::string ConfigFilePath() { return SettingsFileToRead(kConfigFileName); }

std::string ConfigFilePathForSaving() { return SettingsFileToWrite(kConfigFileName); }

LoadConfigResult LoadConfigFile(Controller& controller, const std::string& path) {
  LoadConfigResult result;
  result.State.Source.DbmsType = kSourceDbmsType;
  result.State.Target.DbmsType = kTargetDbmsType;
  if (!std::ifstream(path)) return result;
  result.FileFound = true;

  ConfigFileState& state = result.State;
  if (ReadFlag("Config", path)) {
    state.UseConfigFile = true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      controller.GetPrompter().MessageBox("找不到有效配置文件(" + path + "),检查配置文件路径!");
    } else {
      state.Source = ReadSide(controller, kSourceSection, "source", kSourceDbmsType, path);
      state.Target = ReadSide(controller, kTargetSection, "target", kTargetDbmsType, path);
    }
  }
  state.AutoBackup = ReadFlag("AutoBackup", path);
  state.DisplayTips = ReadFlag("Tips", path);
  return result;
}

bool SaveConfigFile(Controller& controller, const ConfigFileState& current, const std::string& path) {
  std::vector<KeyWrite> writes;
  if (current.UseConfigFile) {
    writes.push_back({kPublic, "Config", "true"});
    writes.push_back({kPublic, "Tips", FlagText(current.DisplayTips)});
    writes.push_back({kPublic, "AutoBackup", FlagText(current.AutoBackup)});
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

  std::vector<KeyWrite> writes;
  if (!current.UseConfigFile) writes.push_back({kPublic, "Config", "false"});
  writes.push_back({kPublic, "Tips", FlagText(current.DisplayTips)});
  writes.push_back({kPublic, "AutoBackup", FlagText(current.AutoBackup)});
  std::string error;
  bool protectedOk = true;
  if (current.UseConfigFile) {
    writes.push_back({kPublic, "Config", "true"});
    protectedOk = AddBothSides(current, writes, &error);
  }
  if (!protectedOk) {
    controller.OutputMessage("E::%s", NotProtectedText(error).c_str());
  } else if (!WriteAll(writes, path)) {
    controller.OutputMessage("E::%s", NotSavedText(path).c_str());
  }

  AcceptedSettings copy = AcceptedCopy(current);
  accepted.Source = copy.Source;
  accepted.Target = copy.Target;
  return accepted;
}

AcceptedSettings AcceptedCopy(const ConfigFileState& current) {
  AcceptedSettings accepted;
  accepted.AutoBackup = current.AutoBackup;
  accepted.Source = Accepted(current.Source, kSourceDbmsType, true);
  accepted.Target = Accepted(current.Target, kTargetDbmsType, false);
  return accepted;
}

}  // namespace transita
