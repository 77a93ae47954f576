// The program's directory: the directory of the executable, unless the environment variable
// TRANSITA_HOME names another one (tests, the demo and portable installs use it). Where the
// settings files and work folders live follows from it: SettingsLocation.h. Thread: any.
#pragma once

#include <string>

namespace transita {

// The program's directory as an absolute path ending in '/'.
std::string ProgramDirectory();

// The directory that stands in for the executable's: the test override, else TRANSITA_HOME
// (absolute, ending in '/'); empty when neither is set.
std::string ProgramDirectoryOverride();

// The executable's directory, ending in '/' (the current directory when it cannot be read).
std::string ExecutableDirectory();

// Overrides the directory for the rest of the process (tests); an empty text restores the rule
// above.
void SetProgramDirectoryForTesting(const std::string& directory);

}  // namespace transita
