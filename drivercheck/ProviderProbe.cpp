// The driver and provider check: probing the provider registry and unixODBC's driver entries.
#include "drivercheck/ProviderProbe.h"

#include <dlfcn.h>
#include <sql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "dataaccess/Provider.h"
#include "platform/Text.h"

namespace transita {
namespace {

// Follows symbolic links, so a link to a regular file passes. An empty path, a directory, a
// dangling link or any failed stat gives false.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// readlink adds no terminating null, so the string is built from the returned length. A failed
// call returns -1 and gives an empty string.
std::string ProgramFile() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The ODBC driver manager library this program runs with (where its SQLAllocHandle lives).
std::string DriverManagerFile() {
  // dladdr returns nonzero on success. The loader may report a name without a folder, which could
  // not be checked from another working directory, so only an absolute path is accepted.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::SQLAllocHandle), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
    return info.dli_fname;
  return ProgramFile();  // linked in statically
}

// Installed and usable state of one provider of the registry, from its file alone.
ProbeEntry ProbeProvider(const ProbeSources& sources, const char* name, const char* progId) {
  ProbeEntry e;
  e.name = name;
  e.kind = ProbeEntryKind::OleDbProvider;
  e.progId = progId;
  // An empty lookup counts as "not registered"; calling an empty std::function would throw
  // instead.
  std::optional<std::string> file = sources.providerFile ? sources.providerFile(progId) : std::nullopt;
  e.installed = file ? kStateInstalled : kStateNotInstalled;
  if (!file) {
    e.missing.push_back(std::string("The provider \"") + progId + "\" is not registered.");
  } else {
    // The path is recorded as the lookup gave it, while the test and the message below use its
    // expanded form.
    e.files.push_back(*file);
    std::string path = ExpandEnvironmentReferences(*file);
    if (!IsRegularFile(path)) e.missing.push_back("The provider file \"" + path + "\" is missing.");
  }
  // The state follows from `missing` alone, so code that adds a sentence later must set the state
  // again, as CheckSqlServerDriver does.
  e.usable = e.missing.empty() ? kStateUsable : kStateUnusable;
  return e;
}

// Adds what the ODBC driver registered as "SQL Server" lacks to `e`: the entry itself, or the
// file its first "Driver" value names. An entry without a "Driver" value counts as present.
void CheckSqlServerDriver(const ProbeSources& sources, ProbeEntry& e) {
  auto drivers = ReadOdbcDrivers(sources.odbc);
  // Points into `drivers`, which therefore has to stay alive and unchanged until the end of the
  // function.
  const OdbcDriver* driver = nullptr;
  if (drivers)
    for (const auto& d : *drivers)
      if (EqualNoCase(d.name, kSqlServerOdbcDriverName)) {
        // The first match in list order wins; later entries whose names differ only in case are
        // ignored.
        driver = &d;
        break;
      }
  // Reached both when the driver list could not be read and when it holds no such name; the two
  // cases give the same message.
  if (!driver) {
    e.missing.push_back(std::string("No ODBC driver \"") + kSqlServerOdbcDriverName + "\" is registered in \"" +
                        sources.odbc.driversFile + "\".");
  } else if (auto value = driver->keys.Value("Driver")) {
    if (auto found = FindDriverFile(*value)) {
      e.files.push_back(*found);
    } else {
      std::string named = ExpandEnvironmentReferences(*value);
      e.files.push_back(named);
      e.missing.push_back("The ODBC driver file \"" + named + "\" of \"" + driver->name + "\" is missing.");
    }
  }
  // Replaces the state ProbeProvider set, since the steps above may have added to `missing`.
  e.usable = e.missing.empty() ? kStateUsable : kStateUnusable;
}

// One Excel ODBC driver: its "Driver" file must be present, and its "Setup" file when it names one.
ProbeEntry ProbeExcelDriver(const OdbcDriver& driver) {
  ProbeEntry e;
  e.name = driver.name;
  e.kind = ProbeEntryKind::OdbcDriver;
  e.installed = kStateInstalled;
  // Tests one file-naming key and records the outcome in `e`. An empty value counts against the
  // entry only when the key is required, so a driver without a "Setup" value can still be usable.
  auto check = [&](const char* key, bool required) {
    std::string value = driver.keys.ValueOr(key);
    if (value.empty()) {
      if (required) e.missing.push_back(std::string("The entry names no \"") + key + "\" file.");
      return;
    }
    if (auto found = FindDriverFile(value)) {
      e.files.push_back(*found);
    } else {
      std::string named = ExpandEnvironmentReferences(value);
      e.files.push_back(named);
      e.missing.push_back(std::string("The \"") + key + "\" file \"" + named + "\" is missing.");
    }
  };
  check("Driver", true);
  check("Setup", false);
  e.usable = e.missing.empty() ? kStateUsable : kStateUnusable;
  return e;
}

}  // namespace

bool ProbeEntry::IsUsable() const { return EqualNoCase(usable, kStateUsable); }

ProbeSources ProbeSources::System() {
  ProbeSources s;
  // Asks the registry anew on each call, so a provider registered after System() returned is still
  // seen. The ODBC files, by contrast, are located once, below.
  s.providerFile = [](const std::string& progId) -> std::optional<std::string> {
    if (!ProviderRegistry::Instance().IsRegistered(progId)) return std::nullopt;
    if (EqualNoCase(progId, kMsdasqlProgId) || EqualNoCase(progId, kSqloledbProgId)) return DriverManagerFile();
    return ProgramFile();
  };
  s.odbc = FindOdbcInstallFiles();
  return s;
}

std::vector<ProbeEntry> ProbeSqlServerProviderEntries(const ProbeSources& sources) {
  std::vector<ProbeEntry> entries;
  for (auto [name, progId] :
       {std::pair{kSqlOleDbDisplayName, kSqloledbProgId}, std::pair{kOdbcProviderName, kMsdasqlProgId}}) {
    ProbeEntry e = ProbeProvider(sources, name, progId);
    // The driver is examined only when the provider itself passed, so a row with a provider fault
    // lists that fault alone. Each row that gets here reads the driver list again.
    if (e.IsUsable()) CheckSqlServerDriver(sources, e);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<ProbeEntry> ProbeExcelProviderEntries(const ProbeSources& sources) {
  std::vector<ProbeEntry> entries;
  entries.push_back(ProbeProvider(sources, kJet40DisplayName, kJetProgId));
  entries.push_back(ProbeProvider(sources, kAce12DisplayName, kAceProgId));
  entries.push_back(ProbeProvider(sources, kOdbcProviderName, kMsdasqlProgId));
  // back() is the ODBC provider only because it was pushed last; a row added after it would change
  // what this tests.
  if (!entries.back().IsUsable()) return entries;
  auto drivers = ReadOdbcDrivers(sources.odbc);
  // An unreadable list ends with the three provider rows and no placeholder; the placeholder is
  // for a list that was read but has no match.
  if (!drivers) return entries;
  bool any = false;
  for (const auto& d : *drivers) {
    if (d.name.find("Excel") == std::string::npos) continue;
    // Set before the driver is probed, so even an unusable Excel driver keeps the placeholder
    // away.
    any = true;
    entries.push_back(ProbeExcelDriver(d));
  }
  if (!any) {
    ProbeEntry e;
    e.name = kExcelDriverDisplayName;
    e.kind = ProbeEntryKind::OdbcDriver;
    e.installed = kStatePlaceholderNotInstalled;
    e.usable = kStateUnusable;
    e.missing.push_back("No ODBC driver whose name contains \"Excel\" is registered in \"" + sources.odbc.driversFile +
                        "\".");
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string ProbeSqlServerProviders() {
  return FormatProbeEntries(ProbeSqlServerProviderEntries(ProbeSources::System()));
}

std::string ProbeExcelProviders() { return FormatProbeEntries(ProbeExcelProviderEntries(ProbeSources::System())); }

std::string FormatProbeEntries(const std::vector<ProbeEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.name + "|" + e.installed + "|" + e.usable + "|";
  return text;
}

std::vector<ProbeEntry> ParseProbeEntries(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Only text ended by a bar becomes a field: "A|Installed|Usable" yields two fields and thus no
  // entry.
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<ProbeEntry> entries;
  // Written as i + 2 < size because size() - 2 would wrap around for an empty list. With
  // "A|Installed|Usable|B|" there are four fields: i = 0 makes an entry, i = 3 fails as 5 < 4 is
  // false.
  for (size_t i = 0; i + 2 < fields.size(); i += 3) {
    ProbeEntry e;
    e.name = fields[i];
    e.installed = fields[i + 1];
    e.usable = fields[i + 2];
    entries.push_back(std::move(e));
  }
  return entries;
}

void AppendTcpIpEntry(std::vector<ProbeEntry>& sourceEntries) {
  // Worked out before the new row is pushed, so that row cannot count itself. An empty list gives
  // false and so "Unusable".
  bool any = std::any_of(sourceEntries.begin(), sourceEntries.end(), [](const ProbeEntry& e) { return e.IsUsable(); });
  ProbeEntry e;
  e.name = kTcpIpDisplayName;
  e.kind = ProbeEntryKind::Connection;
  e.installed = kStateNotApplicable;
  e.usable = any ? kStateUsable : kStateUnusable;
  if (!any) e.missing.push_back("It needs one usable provider above.");
  sourceEntries.push_back(std::move(e));
}

DriverCheckResult RunDriverCheck(const ProbeSources& sources) {
  DriverCheckResult r;
  r.source = ProbeSqlServerProviderEntries(sources);
  // Has to follow the source probes, whose states it reads; the target rows play no part in it.
  AppendTcpIpEntry(r.source);
  r.target = ProbeExcelProviderEntries(sources);
  return r;
}

std::string DriverCheckNote() {
  std::string note =
      "Note: If there is no 'Usable' Driver, your computer can not connect to remote/local database. "
      "\tSo, your must install/repair at least one of them. ('Installed' but 'Unusable' need repair.)\r\n"
      "\tIf have not a Setup Software, \tyou can link to the authoritative site to download.";
  // remove only shifts the kept characters forward; erase then cuts the leftover tail. The "\r\n"
  // breaks stay.
  note.erase(std::remove(note.begin(), note.end(), '\t'), note.end());
  return note;
}

StateColour StateLabelColour(const std::string& text) {
  // rfind with position 0 matches at the start only, so "Usable" is not found inside "Unusable".
  // The match is case-sensitive, unlike IsUsable: "usable" gets the normal colour.
  if (text.rfind(kStateUnusable, 0) == 0) return StateColour::Red;
  if (text.rfind(kStateUsable, 0) == 0) return StateColour::Green;
  return StateColour::Normal;
}

}  // namespace transita
