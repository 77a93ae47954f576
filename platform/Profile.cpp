// INI files for the program's settings: parsing, key-by-key update, atomic rewrite.
#include "platform/Profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Files.h"
#include "platform/ProgramDirectory.h"
#include "platform/Text.h"

namespace transita {
namespace {

std::mutex g_writeMutex;

}  // namespace

std::optional<std::string> ReadProfileFile(const std::string& path, std::string& error) {
  error.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::string();
  UniqueFd fd = OpenRegularFileForReading(path, error);
  if (!fd.Valid()) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxProfileBytes) {
      error = "longer than " + std::to_string(kMaxProfileBytes) + " bytes";
      return std::nullopt;
    }
  }
  return text;
}

namespace {

// The file's lines without their line ends; a UTF-8 byte order mark at its start (as some
// editors write one) is not part of the first line. What is not a regular file of at most
// kMaxProfileBytes (a FIFO, a device, a link to /dev/zero) reads as no lines: it is never
// waited on or read without end.
// Nullopt when the file is there but cannot be read so: a writer then leaves it alone, since
// rewriting it from no lines would lose what it holds.
std::optional<std::vector<std::string>> ReadLinesOrFail(const std::string& path) {
  std::vector<std::string> lines;
  std::string error;
  const std::optional<std::string> text = ReadProfileFile(path, error);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReadLines(const std::string& path) {
  return ReadLinesOrFail(path).value_or(std::vector<std::string>());
}

// Whether section/key=value can be written as one line that reads back as itself: no line
// break anywhere, no "]" in the section name, and a key that is not a comment, a section
// header or a name with "=" in it.
bool Writable(const std::string& section, const std::string& key, const std::optional<std::string>& value) {
  constexpr std::string_view kLineBreaks = "\r\n";
  if (section.find_first_of(kLineBreaks) != std::string::npos || section.find(']') != std::string::npos) return false;
  if (key.find_first_of(kLineBreaks) != std::string::npos || key.find('=') != std::string::npos) return false;
  const std::string trimmedKey = Trim(key);
  if (!trimmedKey.empty() && (trimmedKey[0] == '[' || trimmedKey[0] == ';' || trimmedKey[0] == '#')) return false;
  return !value || value->find_first_of(kLineBreaks) == std::string::npos;
}

// A section header "[name]" gives its trimmed name.
std::optional<std::string> SectionName(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() >= 2 && t.front() == '[') {
    size_t close = t.find(']');
    if (close != std::string::npos) return Trim(t.substr(1, close - 1));
  }
  return std::nullopt;
}

// A "key=value" line gives its trimmed key; comments and blank lines give nothing.
std::optional<std::string> KeyName(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(t.substr(0, eq));
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return !WriteFileAtomically(path, out);
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    const std::string& path, size_t maxChars) {
  bool inSection = false;
  for (const auto& line : ReadLines(path)) {
    if (auto name = SectionName(line)) {
      inSection = EqualNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    auto k = KeyName(line);
    if (k && EqualNoCase(*k, key)) {
      std::string value = Trim(line.substr(line.find('=') + 1));
      if (maxChars && value.size() > maxChars) value.resize(maxChars);
      return value;
    }
  }
  return defaultValue;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path) {
  if (!Writable(section, key, value)) return false;
  std::lock_guard<std::mutex> lock(g_writeMutex);
  const std::optional<std::vector<std::string>> read = ReadLinesOrFail(path);
  if (!read) return false;
  std::vector<std::string> lines = *read;
  // Find the section and, within it, the key.
  std::optional<size_t> sectionLine, keyLine;
  size_t sectionEnd = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      if (sectionLine) {
        sectionEnd = i;
        break;
      }
      if (EqualNoCase(*name, section)) sectionLine = i;
      continue;
    }
    if (sectionLine && !keyLine) {
      auto k = KeyName(lines[i]);
      if (k && EqualNoCase(*k, key)) keyLine = i;
    }
  }
  if (!value) {
    if (!keyLine) return true;
    lines.erase(lines.begin() + static_cast<long>(*keyLine));
    return WriteLines(path, lines);
  }
  std::string entry = key + "=" + *value;
  if (keyLine) {
    lines[*keyLine] = entry;
  } else if (sectionLine) {
    // Insert after the last non-blank line of the section.
    size_t at = sectionEnd;
    while (at > *sectionLine + 1 && Trim(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<long>(at), entry);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  return WriteLines(path, lines);
}

bool DeletePrivateProfileSection(const std::string& section, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_writeMutex);
  const std::optional<std::vector<std::string>> read = ReadLinesOrFail(path);
  if (!read) return false;
  const std::vector<std::string>& lines = *read;
  std::vector<std::string> kept;
  bool skipping = false, changed = false;
  for (const auto& line : lines) {
    if (auto name = SectionName(line)) skipping = EqualNoCase(*name, section);
    if (skipping) {
      changed = true;
      continue;
    }
    kept.push_back(line);
  }
  return changed ? WriteLines(path, kept) : true;
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& line : ReadLines(path))
    if (auto name = SectionName(line)) names.push_back(*name);
  return names;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& path) {
  std::vector<std::string> keys;
  bool inSection = false;
  for (const auto& line : ReadLines(path)) {
    if (auto name = SectionName(line)) {
      inSection = EqualNoCase(*name, section);
      continue;
    }
    if (inSection)
      if (auto k = KeyName(line)) keys.push_back(*k);
  }
  return keys;
}

}  // namespace transita
