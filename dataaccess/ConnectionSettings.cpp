// Provider display names and their ProgIDs; see ConnectionSettings.h.
#include "dataaccess/ConnectionSettings.h"

#include <strings.h>

#include <cstring>

#include "dataaccess/Provider.h"

namespace transita {

namespace {

// Translates what a user picks or types as a provider into a ProgID through a fixed table, and
// uses that translation to choose a provider able to open a given workbook. Both functions depend
// only on their arguments and the table.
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
    {kAce12DisplayName, kAceProgId},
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

std::string WorkbookProviderFor(const std::string& workbookPath, const std::string& provider) {
  bool openXml = false;
  for (const char* ending : {".xlsx", ".xlsm", ".xlsb"}) {
    const size_t n = std::strlen(ending);
    // The strict size test keeps the subtraction from wrapping and rejects a path that is only an
    // ending. "a.xlsx" has 6 characters, so the comparison starts at offset 1.
    openXml = openXml ||
              (workbookPath.size() > n && ::strcasecmp(workbookPath.c_str() + workbookPath.size() - n, ending) == 0);
  }
  const std::string progId = ResolveProviderProgID(provider);
  // Comparing ProgIDs catches both Jet display names and the ProgID typed itself. An empty
  // provider resolves to empty text, hence its own test.
  if (openXml && (provider.empty() || progId == kJetProgId)) return kAce12DisplayName;
  return provider.empty() ? kJet40DisplayName : provider;
}

}  // namespace transita
