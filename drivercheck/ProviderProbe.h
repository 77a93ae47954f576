// The driver and provider check: which data-access components the two sides need are
// registered with the program and usable on this machine, and the rows the driver check dialog
// shows. A provider is registered when the provider registry knows its ProgID; it is usable when
// the files it needs at run time are present. ODBC drivers come from unixODBC's odbcinst.ini.
// The check reads the registry and the file system only: it loads nothing, caches nothing and
// never fails; a missing piece only turns an entry "Not Installed" or "Unusable".
// Thread: any (the registry is locked; nothing else is shared).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/Provider.h"
#include "platform/OdbcInstall.h"

namespace transita {

// Entry names and state texts, as the dialog shows them. The rows are named by the provider
// display names of dataaccess/ConnectionSettings.h, except the ODBC provider's, which the check
// spells otherwise than the connection dialog's list does.
inline constexpr const char* kOdbcProviderName = "Microsoft OLE DB Provider for ODBC Drivers";

inline constexpr const char* kStateInstalled = "Installed";
inline constexpr const char* kStateNotInstalled = "Not Installed";
inline constexpr const char* kStatePlaceholderNotInstalled = "Not installed";  // placeholder row only
inline constexpr const char* kStateNotApplicable = "N/A";
inline constexpr const char* kStateUsable = "Usable";
inline constexpr const char* kStateUnusable = "Unusable";

// The ODBC driver name the SQL Server side goes through (the probes look the providers up by
// the ProgIDs of dataaccess/Provider.h).
inline constexpr const char* kSqlServerOdbcDriverName = "SQL Server";

enum class ProbeEntryKind {
  OleDbProvider,  // a provider of the registry
  OdbcDriver,     // a driver of odbcinst.ini (or the placeholder for none)
  Connection,     // the "TCP/IP:Port" form of connecting
};

// One row of the check.
struct ProbeEntry {
  std::string name;
  std::string installed;  // kStateInstalled, kStateNotInstalled, kStatePlaceholderNotInstalled, kStateNotApplicable
  std::string usable;     // kStateUsable or kStateUnusable
  ProbeEntryKind kind = ProbeEntryKind::OleDbProvider;
  std::string progId;                // providers only
  std::vector<std::string> files;    // the files the entry needs, as found (or as named when missing)
  std::vector<std::string> missing;  // what keeps it from being usable, one sentence each

  // Whether the usable state is "Usable" (compared without regard to case).
  bool IsUsable() const;
};

// Where a registered provider's code lives: given a ProgID, the path of the file the provider
// needs at run time (the stand-in for its InprocServer32 file), or nullopt when the ProgID is
// not registered.
using ProviderFileLookup = std::function<std::optional<std::string>(const std::string& progId)>;

// What the probes read.
struct ProbeSources {
  ProviderFileLookup providerFile;
  OdbcInstallFiles odbc;

  // The program's own: the provider registry of the data access layer (the ODBC providers need
  // the ODBC driver manager library the program runs with; the workbook engine lives in the
  // program itself) and the unixODBC files of the current environment.
  static ProbeSources System();
};

// The entries of the source side: "Microsoft OLE DB Provider for SQL Server" and "Microsoft OLE
// DB Provider for ODBC Drivers". Both go through the ODBC driver registered as "SQL Server", so
// each is usable only when its provider file is present, that driver is registered, and the
// driver either names no "Driver" file or the file it names is present.
std::vector<ProbeEntry> ProbeSqlServerProviderEntries(const ProbeSources& sources);

// The entries of the target side: "Microsoft Jet 4.0 OLE DB Provider", "Microsoft Office 12.0
// Access Database Engine OLE DB Provider" (.xlsx, .xlsm and .xls), "Microsoft OLE DB
// Provider for ODBC Drivers", then, when the ODBC provider is usable and odbcinst.ini can be
// read, every driver whose name contains "Excel" (case-sensitive) in file order, usable when its
// "Driver" file is present and, if it names a "Setup" file, that file too; or, when no driver's
// name contains "Excel", the placeholder "Microsoft Excel Driver" "Not installed" "Unusable".
std::vector<ProbeEntry> ProbeExcelProviderEntries(const ProbeSources& sources);

// The entry texts of each side with the program's own sources: name, installed state and usable
// state of every entry, each field ended by "|".
std::string ProbeSqlServerProviders();
std::string ProbeExcelProviders();

// Entries as that text, and back (name, installed and usable only; a trailing partial entry is
// dropped).
std::string FormatProbeEntries(const std::vector<ProbeEntry>& entries);
std::vector<ProbeEntry> ParseProbeEntries(const std::string& text);

// Ends the source list with "TCP/IP:Port" "N/A" and "Usable" when any entry is usable, else with
// "Unusable".
void AppendTcpIpEntry(std::vector<ProbeEntry>& sourceEntries);

// What the driver check dialog shows: both groups, the source one ending with the TCP/IP entry.
struct DriverCheckResult {
  std::vector<ProbeEntry> source;
  std::vector<ProbeEntry> target;
};
DriverCheckResult RunDriverCheck(const ProbeSources& sources = ProbeSources::System());

// Texts of the dialog.
inline constexpr const char* kDriverCheckSourceCaption = "MSSQL";
inline constexpr const char* kDriverCheckTargetCaption = "Excel";
inline constexpr const char* kDriverCheckLinkText = "Go Microsoft to get Setup";
inline constexpr const char* kDriverCheckLinkToolTip = "Get Setup Program from Authoritative site";
// The default address of the link buttons (a setting): the vendor's page on installing its
// SQL Server ODBC driver on Linux.
inline constexpr const char* kDefaultSetupDownloadUrl =
    "https://learn.microsoft.com/sql/connect/odbc/linux-mac/installing-the-microsoft-odbc-driver-for-sql-server";

// The note under each group (the tab characters of its resource text removed).
std::string DriverCheckNote();

// How a state label is drawn: red when its text begins with "Unusable", green when it begins
// with "Usable", else in the normal colours.
enum class StateColour { Normal, Red, Green };
StateColour StateLabelColour(const std::string& text);

}  // namespace transita
