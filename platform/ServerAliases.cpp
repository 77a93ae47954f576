// SQL Server client aliases from FreeTDS's configuration files.
#include "platform/ServerAliases.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

namespace transita {
namespace {

// Turns FreeTDS configuration files into one list of server aliases and picks an entry for a
// computer name. Each file is parsed line by line into sections, and the gaps in a section are
// filled from that file's [global] only once the whole file is read. ListServerAliases then joins
// the files in the order given and keeps the first alias of each name, so the order of the paths
// decides which definition wins. Nothing is kept between calls.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies s[from, to) with runs of blanks made one blank and outer blanks dropped.
std::string CollapseBlanks(const std::string& s, size_t from, size_t to, bool lower) {
  std::string out;
  bool pendingBlank = false;
  for (size_t i = from; i < to; ++i) {
    char c = s[i];
    if (IsSpace(c)) {
      // The blank is only noted here and written when another character follows, so trailing
      // blanks vanish; leading ones are dropped because the result is still empty. "  TDS
      // Version " in lower case gives "tds version".
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    out += lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string HomeDirectory() {
  char buf[16384];
  struct passwd pw {};
  struct passwd* result = nullptr;
  // pw_dir points into buf, so the home folder has to be copied into the returned string before
  // buf goes out of scope.
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir) return result->pw_dir;
  return {};
}

struct Options {
  std::string host, port, instance, tdsVersion;
  // Names are compared exactly, so the caller must pass them in lower case with blanks collapsed.
  // Other options are ignored, and a repeated option keeps its last value.
  void Set(const std::string& option, const std::string& value) {
    if (option == "host")
      host = value;
    else if (option == "port")
      port = value;
    else if (option == "instance")
      instance = value;
    else if (option == "tds version")
      tdsVersion = value;
  }
};

}  // namespace

std::vector<std::string> FreeTdsConfigFiles() {
  std::vector<std::string> files;
  if (const char* conf = std::getenv("FREETDSCONF")) files.emplace_back(conf);
  if (const char* root = std::getenv("FREETDS")) files.push_back(std::string(root) + "/etc/freetds.conf");
  std::string home = HomeDirectory();
  if (!home.empty()) files.push_back(home + "/.freetds.conf");
  files.emplace_back(kFreeTdsSystemConfigFile);
  return files;
}

std::vector<ServerAlias> ReadFreeTdsConfig(const std::string& path) {
  struct stat st {};
  // Only a regular file is opened: opening a named pipe, for instance, could block until something
  // writes to it.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};

  struct Section {
    std::string name;
    Options options;
  };
  std::vector<Section> sections;
  Options global;
  // Where option lines go; null before the first header and after one with an empty name, so lines
  // there are skipped. It points into the sections vector, whose elements may move when it grows,
  // so it is set again after each push_back.
  Options* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    size_t i = 0;
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i == line.size() || line[i] == ';' || line[i] == '#') continue;
    if (line[i] == '[') {
      size_t close = line.find(']', i);
      // A header without "]" takes the rest of the line as its name.
      std::string name = CollapseBlanks(line, i + 1, close == std::string::npos ? line.size() : close, false);
      if (Lower(name) == "global") {
        current = &global;
      } else if (name.empty()) {
        current = nullptr;
      } else {
        sections.push_back({name, {}});
        current = &sections.back().options;
      }
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) continue;
    std::string option = CollapseBlanks(line, i, eq, true);
    size_t end = line.find_first_of(";#", eq + 1);
    std::string value = CollapseBlanks(line, eq + 1, end == std::string::npos ? line.size() : end, false);
    if (!option.empty()) current->Set(option, value);
  }

  std::vector<ServerAlias> aliases;
  std::set<std::string> seen;
  for (const auto& s : sections) {
    if (!seen.insert(Lower(s.name)).second) continue;  // FreeTDS reads the first one
    ServerAlias a;
    a.name = s.name;
    // An option set to nothing, as in "host =", counts as missing here and takes the [global]
    // value too.
    a.host = s.options.host.empty() ? global.host : s.options.host;
    a.port = s.options.port.empty() ? global.port : s.options.port;
    a.instance = s.options.instance.empty() ? global.instance : s.options.instance;
    a.tdsVersion = s.options.tdsVersion.empty() ? global.tdsVersion : s.options.tdsVersion;
    a.file = path;
    aliases.push_back(std::move(a));
  }
  return aliases;
}

std::vector<ServerAlias> ListServerAliases(const std::vector<std::string>& files) {
  std::vector<ServerAlias> aliases;
  std::set<std::string> seen;
  std::set<std::string> filesRead;
  for (const auto& file : files) {
    // A path that comes up twice, say when FREETDSCONF names the system file, is parsed once.
    if (!filesRead.insert(file).second) continue;
    for (auto& a : ReadFreeTdsConfig(file))
      if (seen.insert(Lower(a.name)).second) aliases.push_back(std::move(a));
  }
  return aliases;
}

std::string ComputerName() {
  char name[256] = {};
  // The last byte is held back and the buffer starts zeroed, so a name that fills it still ends in
  // a null.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int SelectServerAlias(const std::vector<ServerAlias>& aliases, const std::string& computerName) {
  int selected = -1;
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::string& n = aliases[i].name;
    // For computer "PC-7" the alias "PC" matches, while "pc" and "PC-70" do not. An empty name is
    // left out because it would match every computer. The loop runs on after a match so that a
    // later one replaces it.
    if (!n.empty() && computerName.compare(0, n.size(), n) == 0) selected = static_cast<int>(i);
  }
  return selected;
}

}  // namespace transita
