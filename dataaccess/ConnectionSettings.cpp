// Provider display names and their ProgIDs; see ConnectionSettings.h.
#include "dataaccess/ConnectionSettings.h"

#include <strings.h>

#include "dataaccess/Provider.h"

namespace transita {

namespace {

struct ProviderName {
  const char* displayName;
  const char* progId;
};

// The display names the connection dialog offers or a user may type, in matching order.
constexpr ProviderName kProviderNames[] = {
    {kOdbcProviderDisplayName, kMsdasqlProgId},
    {kTcpIpDisplayName, kMsdasqlProgId},
    {kSqlOleDbDisplayName, kSqloledbProgId},
    {kExcelDriverPtDisplayName, kMsdasqlProgId},
    {kExcelDriverDisplayName, kMsdasqlProgId},
    {"Driver do Microsoft Access", kMsdasqlProgId},
    {"Microsoft Access Driver", kMsdasqlProgId},
    {kJet40DisplayName, kJetProgId},
    {kJet351DisplayName, kJetProgId},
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
