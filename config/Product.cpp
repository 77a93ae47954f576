// Product names and web addresses.
#include "config/Product.h"

#include "platform/Profile.h"
#include "platform/SettingsLocation.h"

namespace transita {

// Joins the title from two constants and reads both web addresses from the settings file on every
// call, passing a built-in default with each and holding nothing between calls.
std::string ProductTitleAndVersion() { return std::string(kProductTitle) + kProductVersionSuffix; }

std::string SettingsFilePath() { return SettingsFileToRead("migrator.cfg"); }

std::string ProductWebsite() {
  return GetPrivateProfileString("Links", "Website", "https://quillon.example/transita/", SettingsFilePath());
}

std::string MakerWebsite() {
  return GetPrivateProfileString("Links", "MakerWebsite", "https://quillon.example/", SettingsFilePath());
}

}  // namespace transita
