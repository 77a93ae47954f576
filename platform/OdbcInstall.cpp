// unixODBC's installation files: locating odbcinst.ini and the two odbc.ini files, reading them
// in the driver manager's INI dialect, and finding the libraries that driver entries name.
#include "platform/OdbcInstall.h"

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/Text.h"

namespace transita {
namespace {

// Turns unixODBC's INI files into lists of drivers and data sources, and driver entries into
// library paths. FindOdbcInstallFiles picks the paths from the environment, ReadIni parses each
// file, and the list functions merge the system's and the user's sections through a set of
// lower-cased names, so the first one read wins. ListOdbcDataSources loads the drivers first
// because it resolves each "Driver" value to a registered name, which ListOdbcDataSourceNames then
// filters by prefix. FindDriverFile works apart from this: it expands %NAME% and probes
// directories in order. Nothing is cached, so a later call sees changed files and variables.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An unset and an empty variable both give an empty text; where the difference matters, callers
// ask IsSet first.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// True for a variable set to an empty text as well. With ODBCSYSINI set but empty,
// FindOdbcInstallFiles therefore builds "/odbcinst.ini" and not "/etc/odbcinst.ini".
bool IsSet(const char* name) { return std::getenv(name) != nullptr; }

struct IniSection {
  std::string name;
  OdbcKeys keys;
};

// Reads an INI file in the driver manager's dialect: "[name]" opens a section, "key = value"
// adds a key, a line whose first non-blank character is '#' or ';' is a comment; lines before
// the first section and lines without '=' carry nothing. A section that occurs again is
// ignored, since lookups find the first one. nullopt when the file cannot be opened.
std::optional<std::vector<IniSection>> ReadIni(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat st {};
  // Checked before the stream is opened, since opening a FIFO would block and a folder can be
  // opened without being readable as text.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<IniSection> sections;
  std::set<std::string> seen;
  // Starts as true so that keys before the first header are dropped; sections.back() below is
  // reached only once a section has been added.
  bool skipping = true;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // The second argument is a length: "[a b]" has its ']' at 4, so 3 characters are taken.
      // Without a ']' the rest of the line is the name.
      std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // An empty name or a repeated one, in whatever case, switches skipping on until the next
      // usable header, so its keys are not added to the section before it.
      skipping = name.empty() || !seen.insert(Lower(name)).second;
      if (!skipping) sections.push_back({name, {}});
      continue;
    }
    if (skipping) continue;
    // Only the first '=' separates, so "Option = a=b" gives the key "Option" and the value "a=b".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    if (key.empty()) continue;
    OdbcKeys& keys = sections.back().keys;
    // The lookup ignores case, so "DRIVER" after "Driver" is dropped. A first entry with an empty
    // value counts as present and also blocks later ones.
    if (!keys.Value(key)) keys.entries.emplace_back(key, Trim(t.substr(eq + 1)));
  }
  return sections;
}

// Looks up the real user id. The strings in pw point into buf, so the folder is copied into the
// returned string before buf goes away.
std::string HomeDirectory() {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/home";
}

// stat follows symbolic links, so a library name that links to a versioned file counts as regular.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty elements are skipped: "/a::/b:" adds "/a" and "/b". After a trailing colon, start equals
// the size, which substr still accepts and answers with an empty text.
void AddPathList(std::vector<std::string>& dirs, const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
}

// The directories of an ld.so.conf file, following its "include" lines (depth-limited, so
// a file that includes itself ends).
void AddLdSoConf(std::vector<std::string>& dirs, const std::string& path, int depth) {
  // The main file has depth 0, so includes are followed down to depth 4. A file that cannot be
  // opened simply adds nothing.
  if (depth > 4) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::string t = Trim(line);
    if (t.empty()) continue;
    // The size test guards t[7]. The blank after the word is required, so a line that merely
    // begins with "include" is not taken as a directive.
    if (t.rfind("include", 0) == 0 && t.size() > 7 && std::isspace(static_cast<unsigned char>(t[7]))) {
      std::string pattern = Trim(t.substr(7));
      if (!pattern.empty() && pattern[0] != '/') {
        size_t slash = path.rfind('/');
        pattern = path.substr(0, slash + 1) + pattern;
      }
      glob_t g{};
      if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) AddLdSoConf(dirs, g.gl_pathv[i], depth + 1);
      ::globfree(&g);
      continue;
    }
    if (t[0] == '/') dirs.push_back(t);
  }
}

// The order is the search priority, because FindDriverFile returns the first hit. Duplicates are
// kept; they only cost a repeated probe.
std::vector<std::string> LibrarySearchDirectories() {
  std::vector<std::string> dirs;
  AddPathList(dirs, Env("LTDL_LIBRARY_PATH"));
  AddPathList(dirs, Env("LD_LIBRARY_PATH"));
  // Collected apart from the environment's directories so that the odbc/ variants are added for
  // the system directories alone, after all plain ones.
  std::vector<std::string> system;
  AddLdSoConf(system, "/etc/ld.so.conf", 0);
  for (const char* d : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"}) system.push_back(d);
  for (const auto& d : system) dirs.push_back(d);
  // Distributions install ODBC drivers into an odbc/ folder of the library directory, which the
  // driver manager searches as its module directory.
  for (const auto& d : system) dirs.push_back(d + "/odbc");
  return dirs;
}

}  // namespace

std::optional<std::string> OdbcKeys::Value(const std::string& key) const {
  for (const auto& [k, v] : entries)
    if (EqualNoCase(k, key)) return v;
  return std::nullopt;
}

// The fallback stands in only for an absent key; a key written with an empty value returns that
// empty value.
std::string OdbcKeys::ValueOr(const std::string& key, const std::string& fallback) const {
  auto v = Value(key);
  return v ? *v : fallback;
}

OdbcInstallFiles FindOdbcInstallFiles() {
  OdbcInstallFiles files;
  std::string systemDir = IsSet("ODBCSYSINI") ? Env("ODBCSYSINI") : std::string("/etc");
  std::string driversName = IsSet("ODBCINSTINI") ? Env("ODBCINSTINI") : std::string("odbcinst.ini");
  files.driversFile = systemDir + "/" + driversName;
  // The driver manager takes the user's drivers from HOME (its data sources from the password
  // database, see HomeDirectory).
  files.userDriversFile = (IsSet("HOME") ? Env("HOME") : std::string("/home")) + "/.odbcinst.ini";
  files.systemDataSourcesFile = systemDir + "/odbc.ini";
  // Here an empty variable counts as unset, unlike ODBCSYSINI and ODBCINSTINI above.
  std::string userFile = Env("ODBCINI");
  files.userDataSourcesFile = userFile.empty() ? HomeDirectory() + "/.odbc.ini" : userFile;
  return files;
}

std::optional<std::vector<OdbcDriver>> ReadOdbcDrivers(const OdbcInstallFiles& files) {
  auto sections = ReadIni(files.driversFile);
  auto userSections = files.userDriversFile.empty() ? std::nullopt : ReadIni(files.userDriversFile);
  if (!sections && !userSections) return std::nullopt;
  std::vector<OdbcDriver> drivers;
  std::set<std::string> seen;
  for (auto* list : {&sections, &userSections}) {
    if (!*list) continue;
    for (auto& s : **list) {
      if (s.name == "ODBC") continue;  // the driver manager's own options, not a driver
      // The set spans both files, so a user section [freetds] is dropped when the system file
      // already holds [FreeTDS].
      if (!seen.insert(Lower(s.name)).second) continue;
      drivers.push_back({std::move(s.name), std::move(s.keys)});
    }
  }
  return drivers;
}

std::vector<OdbcDriver> ListOdbcDrivers(const OdbcInstallFiles& files) {
  auto drivers = ReadOdbcDrivers(files);
  return drivers ? std::move(*drivers) : std::vector<OdbcDriver>{};
}

std::optional<OdbcDriver> FindOdbcDriver(const std::string& name, const OdbcInstallFiles& files) {
  // The list is a temporary that ends with the call, so the match can be moved out. Names are
  // unique regardless of case, hence at most one fits.
  for (auto& d : ListOdbcDrivers(files))
    if (EqualNoCase(d.name, name)) return std::move(d);
  return std::nullopt;
}

std::vector<OdbcDataSource> ListOdbcDataSources(const OdbcInstallFiles& files) {
  std::vector<OdbcDriver> drivers = ListOdbcDrivers(files);
  std::vector<OdbcDataSource> sources;
  std::set<std::string> seen;
  // Both calls share seen and sources, so the order in which they are made decides which file's
  // entry survives.
  auto addFile = [&](const std::string& path, DataSourceScope scope) {
    auto sections = ReadIni(path);
    if (!sections) return;
    for (auto& s : *sections) {
      if (EqualNoCase(s.name, "ODBC Data Sources") || EqualNoCase(s.name, "ODBC")) continue;
      if (!seen.insert(Lower(s.name)).second) continue;
      OdbcDataSource ds;
      ds.name = s.name;
      ds.scope = scope;
      ds.file = path;
      ds.driver = s.keys.ValueOr("Driver");
      // Covers both a missing and an empty "Driver". Without a "Description" either, the driver
      // name stays empty.
      if (ds.driver.empty()) {
        ds.driverName = s.keys.ValueOr("Description");
      } else {
        ds.driverName = ds.driver;
        auto byName = std::find_if(drivers.begin(), drivers.end(),
                                   [&](const OdbcDriver& d) { return EqualNoCase(d.name, ds.driver); });
        // No driver has that name, so the value may be a library path. With [FreeTDS] registered
        // as Driver=/opt/libtds.so, a source with the same path gets the name "FreeTDS". This
        // comparison is exact.
        if (byName == drivers.end())
          byName = std::find_if(drivers.begin(), drivers.end(),
                                [&](const OdbcDriver& d) { return d.keys.ValueOr("Driver") == ds.driver; });
        if (byName != drivers.end()) ds.driverName = byName->name;
      }
      // Moved last, since the lookups above still read from these keys.
      ds.keys = std::move(s.keys);
      sources.push_back(std::move(ds));
    }
  };
  // The user's file must come first: its names enter seen and so hide the system's entries.
  addFile(files.userDataSourcesFile, DataSourceScope::User);
  addFile(files.systemDataSourcesFile, DataSourceScope::System);
  return sources;
}

std::vector<std::string> ListOdbcDataSourceNames(const std::vector<std::string>& driverPrefixes,
                                                 const OdbcInstallFiles& files) {
  std::vector<std::string> names;
  for (const auto& ds : ListOdbcDataSources(files))
    for (const auto& prefix : driverPrefixes)
      if (ds.driverName.compare(0, prefix.size(), prefix) == 0) {
        names.push_back(ds.name);
        // One matching prefix is enough; going on would list the name twice when two prefixes fit.
        break;
      }
  return names;
}

std::vector<std::string> DataSourceDriverPrefixes(const std::string& dbmsType) {
  if (EqualNoCase(dbmsType, "MSSQL")) return {"SQL Server"};
  if (EqualNoCase(dbmsType, "Excel")) return {"Driver do Microsoft Excel", "Microsoft Excel Driver"};
  return {};
}

std::string ExpandEnvironmentReferences(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      size_t next = text.find('%', i);
      if (next == std::string::npos) next = text.size();
      out.append(text, i, next - i);
      i = next;
      continue;
    }
    size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {  // a lone %: kept with the rest
      out.append(text, i, std::string::npos);
      break;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    // For "%%" the name is empty and no variable is looked up. An inserted value is not scanned
    // again, so a % inside it stays.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      // Not a variable: keep "%NAME" and let the closing % start the next reference.
      out.append(text, i, close - i);
      // With FOO unset and HOME=/h, "%FOO%HOME%" first yields "%FOO", then the % at 4 opens
      // "%HOME%", giving "%FOO/h". The position still advances, so the loop ends.
      i = close;
    }
  }
  return out;
}

std::optional<std::string> FindDriverFile(const std::string& value) {
  std::string path = Trim(ExpandEnvironmentReferences(value));
  if (path.empty()) return std::nullopt;
  // A value with a slash is tested only as written; the search directories are not tried for it.
  if (path.find('/') != std::string::npos) {
    if (IsRegularFile(path)) return path;
    return std::nullopt;
  }
  for (const auto& dir : LibrarySearchDirectories()) {
    std::string candidate = dir + "/" + path;
    if (IsRegularFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace transita
