// The product's names and the web addresses the window opens. The addresses are settings:
// keys of the [Links] section of migrator.cfg in the program's directory, with defaults.
// Thread: any.
#pragma once

#include <string>

namespace transita {

inline constexpr const char* kProductTitle = "Quillon Transita";
inline constexpr const char* kProductVersionSuffix = " Version: 1.0";

// "Quillon Transita Version: 1.0": the window title and status pane 0.
std::string ProductTitleAndVersion();

// The path of migrator.cfg in the program's directory.
std::string SettingsFilePath();

// [Links] Website: the product's web page ("Quillon website").
std::string ProductWebsite();
// [Links] MakerWebsite: the maker's web page (the About box's link).
std::string MakerWebsite();

}  // namespace transita
