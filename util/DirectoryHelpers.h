// Working directories: make sure a directory exists (a plain file in its way is deleted) and
// make it the process's current directory. The current directory is process-wide: entering a
// directory on one thread changes it for every thread, under the feet of any other thread that
// names files relative to it. So the program and transita-cli call none of these: they name
// their files by absolute path (SettingsLocation.h) and leave the current directory as it was
// at start. Thread: any, but callers on two threads must not interleave their relative-path work.
#pragma once

#include <string>

namespace transita {

// Enters `name` below the work folder ("./backup", "./data_cache", "./"): the program's
// directory, or an installed program's folder in the user's data home (DataDirectory() in
// platform/SettingsLocation.h); creates that one level when missing. Returns false when the directory could not be
// entered (or memory ran out); the caller's next file operation would fail anyway.
bool EnterProgramSubdirectory(const std::string& name);

// Enters the absolute directory `path`, creating its last level when missing (the parent must
// exist). A path without any '/' is taken relative to the current directory. Returns false when
// the directory could not be entered.
bool EnterDirectory(const std::string& path);

// Enters, relative to the current directory, the directory named by the last component of
// `path` (the text after its last '\' and then after its last '/'), creating it when missing.
// An empty component, "." and ".." are refused (false, current directory unchanged), so a name
// cannot lead out of the current directory. Returns false when the directory could not be
// entered.
bool EnterSubdirectory(const std::string& path);

}  // namespace transita
