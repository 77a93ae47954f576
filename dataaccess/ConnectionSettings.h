// What is known about the source and the target connection before it is opened, and the
// mapping of a provider's display name to its ProgID. Plain data, no window. Thread: any.
#pragma once

#include <string>

namespace transita {

// The DBMS type texts of the two sides (fixed, never stored).
inline constexpr char kSourceDbmsType[] = "MSSQL";
inline constexpr char kTargetDbmsType[] = "Excel";

// The settings of one side. The first five are the texts of the connection dialog and of the
// settings file; ProviderProgID is derived from Provider; DbmsType is fixed per side.
struct ConnectionSettings {
  std::string Provider;    // display name, e.g. "Microsoft OLE DB Provider for SQL Server"
  std::string SourceName;  // server, "Server:Port", ODBC data source name or workbook path
  std::string UserID;
  std::string PassWord;        // in memory only; never logged, shown or stored in clear
  std::string CatalogName;     // initial database; for file-based providers the database file
  std::string ProviderProgID;  // not stored
  std::string DbmsType;        // not stored: kSourceDbmsType or kTargetDbmsType

  bool operator==(const ConnectionSettings&) const = default;
};

// The provider display names the program offers (the connection dialog's lists, the driver
// check's rows, the command line's default target); ResolveProviderProgID maps these and a few
// more to their ProgIDs.
inline constexpr const char* kOdbcProviderDisplayName = "Microsoft OLE DB Provider for ODBC Divers";
inline constexpr const char* kSqlOleDbDisplayName = "Microsoft OLE DB Provider for SQL Server";
inline constexpr const char* kTcpIpDisplayName = "TCP/IP:Port";
inline constexpr const char* kJet40DisplayName = "Microsoft Jet 4.0 OLE DB Provider";
inline constexpr const char* kJet351DisplayName = "Microsoft Jet 3.51 OLE DB Provider";
inline constexpr const char* kAce12DisplayName = "Microsoft Office 12.0 Access Database Engine OLE DB Provider";
inline constexpr const char* kExcelDriverPtDisplayName = "Driver do Microsoft Excel";
inline constexpr const char* kExcelDriverDisplayName = "Microsoft Excel Driver";

// The ProgID for a provider display name: the known names are compared without regard to case
// (first match wins); any other text is taken as a ProgID and returned unchanged.
std::string ResolveProviderProgID(const std::string& providerDisplayName);

// The target provider for a workbook file: an Excel 2007+ name (.xlsx, .xlsm, .xlsb, without
// case) takes kAce12DisplayName when `provider` is empty or a Jet provider (which opens .xls
// files only); any other name keeps `provider`, kJet40DisplayName when it is empty.
std::string WorkbookProviderFor(const std::string& workbookPath, const std::string& provider);

}  // namespace transita
