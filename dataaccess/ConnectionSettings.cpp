// Provider display names and their ProgIDs; see ConnectionSettings.h.
#include "dataaccess/ConnectionSettings.h"

#include <strings.h>

namespace transita {

namespace {

struct ProviderName {
  const char* displayName;
  const char* progId;
};

// The display names the connection dialog offers or a user may type, in matching order.
constexpr ProviderName kProviderNames[] = {
    {"Microsoft OLE DB Provider for ODBC Divers", "MSDASQL"},
    {"TCP/IP:Port", "MSDASQL"},
    {"Microsoft OLE DB Provider for SQL Server", "SQLOLEDB"},
    {"Driver do Microsoft Excel", "MSDASQL"},
    {"Microsoft Excel Driver", "MSDASQL"},
    {"Driver do Microsoft Access", "MSDASQL"},
    {"Microsoft Access Driver", "MSDASQL"},
    {"Microsoft Jet 4.0 OLE DB Provider", "Microsoft.Jet.OLEDB.4.0"},
    {"Microsoft Jet 3.51 OLE DB Provider", "Microsoft.Jet.OLEDB.4.0"},
    {"Microsoft OLE DB Provider for Oracle", "MSDAORA"},
    {"Oracle Provider for OLE DB", "OraOLEDB.Oracle"},
};

}  // namespace

std::string ResolveProviderProgID(const std::string& providerDisplayName) {
  for (const auto& row : kProviderNames) {
    if (::strcasecmp(providerDisplayName.c_str(), row.displayName) == 0) return row.progId;
  }
  return providerDisplayName;
}

}  // namespace transita
