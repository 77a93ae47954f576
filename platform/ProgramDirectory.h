// The program's directory: where migrator.cfg, Condition.cfg, data_cache/ and backup/ live.
// It is the directory of the executable, unless the environment variable TRANSITA_HOME names
// another one (tests, the demo and portable installs use it). Thread: any.
#pragma once

#include <string>

namespace transita {

// The program's directory as an absolute path ending in '/'.
std::string ProgramDirectory();

// Overrides the directory for the rest of the process (tests); an empty text restores the rule
// above.
void SetProgramDirectoryForTesting(const std::string& directory);

}  // namespace transita
