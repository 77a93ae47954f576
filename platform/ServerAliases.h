// SQL Server client aliases: the server sections of FreeTDS's freetds.conf, found the way
// FreeTDS looks for a server ($FREETDSCONF, $FREETDS/etc/freetds.conf, ~/.freetds.conf, the
// system file), and the rule that picks the alias of this computer. Reads files only; keeps no
// state. Thread: any.
#pragma once

#include <string>
#include <vector>

namespace transita {

// The system-wide configuration file of FreeTDS as distributions install it.
inline constexpr const char* kFreeTdsSystemConfigFile = "/etc/freetds/freetds.conf";

// One server section. The values are the section's own, else those of the same file's
// [global] section (as FreeTDS applies them); empty when neither gives one.
struct ServerAlias {
  std::string name;  // as written in the file (blanks inside collapsed to one)
  std::string host;
  std::string port;
  std::string instance;
  std::string tdsVersion;  // "tds version"
  std::string file;        // the file the section was read from
};

// The configuration files in FreeTDS's search order: $FREETDSCONF when set,
// $FREETDS/etc/freetds.conf when FREETDS is set, the user's ~/.freetds.conf (the home directory
// from the password database, as FreeTDS takes it), then kFreeTdsSystemConfigFile. The files
// need not exist.
std::vector<std::string> FreeTdsConfigFiles();

// The server sections of one file in file order, [global] excluded, in FreeTDS's dialect:
// option names without regard to case and with runs of blanks taken as one, a line whose first
// non-blank character is ';' or '#' is a comment, and a value ends at ';' or '#'. A missing or
// unreadable file gives none.
std::vector<ServerAlias> ReadFreeTdsConfig(const std::string& path);

// The aliases of all files: FreeTDS takes a server from the first file that defines it, so a
// name (compared without regard to case) is listed once, from the earliest file.
std::vector<ServerAlias> ListServerAliases(const std::vector<std::string>& files = FreeTdsConfigFiles());

// The computer's host name (at most 255 characters); empty when it cannot be read.
std::string ComputerName();

// The index of the alias that the connection dialog selects: one whose name equals the
// beginning of `computerName` over the alias's length (case-sensitive); when several do, the
// last. -1 when none does.
int SelectServerAlias(const std::vector<ServerAlias>& aliases, const std::string& computerName);

}  // namespace transita
