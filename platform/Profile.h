// Private-profile (INI) files read and written key by key, with the semantics of the Windows
// GetPrivateProfileString / WritePrivateProfileString functions the program's settings files use.
// Thread: any; each call reads or rewrites the whole file, and writers are serialised in-process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace transita {

// The longest settings file read (bytes).
inline constexpr size_t kMaxProfileBytes = 16 << 20;

// The whole text of a settings file; empty text when there is none. Nullopt with `error` set
// when `path` is not a regular file (a FIFO, a device, a folder, a link to one), is longer than
// kMaxProfileBytes or cannot be read: such a file is never waited on, read without end, or
// rewritten (the profile writers then return false; the readers see no keys).
std::optional<std::string> ReadProfileFile(const std::string& path, std::string& error);

// Returns the value of `key` in `section` of the INI file at `path`, or `defaultValue` when the
// file, the section or the key is missing. Section and key names are compared without regard
// to case; surrounding blanks of names and values are dropped. A value is returned as stored
// (quotes are kept), cut to `maxChars` characters when maxChars is not zero.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& path, size_t maxChars = 0);

// Sets `key` in `section` to `value`, creating the file, section or key as needed and keeping
// every other line of the file. A missing value (std::nullopt) deletes the key. The file is
// rewritten atomically (a temporary file in the same folder, flushed, then renamed).
// Returns false, leaving the file as it was, when it cannot be written, or when the entry
// cannot be one line that reads back as itself: a line break in any of the three, "]" in the
// section name, "=" in the key or a key that starts like a comment or a section header.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path);

// Deletes a whole section. Returns false when the file cannot be written.
bool DeletePrivateProfileSection(const std::string& section, const std::string& path);

// The names of the sections, or of the keys of one section, in file order.
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path);
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& path);

}  // namespace transita
