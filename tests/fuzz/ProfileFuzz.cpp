// libFuzzer entry point over the profile (INI) reader and writer. The input up to its first
// NUL byte is a value, the rest is the file. Every section and key of the file is read; then a
// key in a section the file does not have is written with that value, and the first key the
// file has is rewritten with it: the key written must read back as written (blanks around it
// aside) and every other key as before. A value or name the writer refuses must leave the file
// byte for byte as it was. A crash, a sanitizer report or a key that changed is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string g_scratch;

// A file of this process's own, removed at exit.
const std::string& ScratchPath() {
  if (g_scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/transita-profile-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    Check(fd >= 0);
    close(fd);
    g_scratch = pattern;
    std::atexit([] { unlink(g_scratch.c_str()); });
  }
  return g_scratch;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Key = std::pair<std::string, std::string>;  // section and key, in lower case
using Values = std::map<Key, std::string>;

// What a reader sees: the value of every key, by section and key.
Values ReadAll(const std::string& path) {
  Values values;
  for (const auto& section : transita::GetPrivateProfileSectionNames(path)) {
    for (const auto& key : transita::GetPrivateProfileKeys(section, path)) {
      values.emplace(Key(Lower(section), Lower(key)), transita::GetPrivateProfileString(section, key, "\x01", path));
    }
  }
  return values;
}

bool HasSection(const std::string& section) {
  for (const auto& name : transita::GetPrivateProfileSectionNames(ScratchPath()))
    if (Lower(name) == Lower(section)) return true;
  return false;
}

// Writes `value` to section/key and checks what the file reads afterwards against `before`.
void WriteAndCheck(const std::string& section, const std::string& key, const std::string& value, Values before) {
  const std::string& path = ScratchPath();
  const std::string bytesBefore = FileText(path);
  if (!transita::WritePrivateProfileString(section, key, value, path)) {
    Check(FileText(path) == bytesBefore);
    return;
  }
  before[Key(Lower(section), Lower(key))] = transita::Trim(value);
  Check(ReadAll(path) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string value = nul == std::string::npos ? input : input.substr(0, nul);
  const std::string file = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  const std::string& path = ScratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file;
  }
  const Values before = ReadAll(path);

  std::string section = "Fuzz";
  while (HasSection(section)) section += "_";
  WriteAndCheck(section, "Key", value, before);

  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file;
  }
  if (!before.empty()) {
    // The first key of the first section, named as the file spells it.
    const auto sections = transita::GetPrivateProfileSectionNames(path);
    for (const auto& name : sections) {
      const auto keys = transita::GetPrivateProfileKeys(name, path);
      if (keys.empty()) continue;
      WriteAndCheck(name, keys.front(), value, before);
      break;
    }
  }
  return 0;
}
