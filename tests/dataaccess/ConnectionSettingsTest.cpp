// Provider display names to ProgIDs.
#include <gtest/gtest.h>

#include "dataaccess/ConnectionSettings.h"

namespace {

using transita::ResolveProviderProgID;

TEST(ResolveProviderProgID, KnownNamesInAnyCaseAndOtherTextsUnchanged) {
  const struct {
    const char* displayName;
    const char* progId;
  } cases[] = {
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
      // Letter case does not matter.
      {"tcp/ip:port", "MSDASQL"},
      {"MICROSOFT OLE DB PROVIDER FOR SQL SERVER", "SQLOLEDB"},
      {"microsoft jet 4.0 ole db provider", "Microsoft.Jet.OLEDB.4.0"},
      // Anything else is taken as a ProgID, unchanged.
      {"SQLNCLI11", "SQLNCLI11"},
      {"Microsoft OLE DB Provider for ODBC Drivers", "Microsoft OLE DB Provider for ODBC Drivers"},
      {" TCP/IP:Port", " TCP/IP:Port"},
      {"TCP/IP:Port ", "TCP/IP:Port "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveProviderProgID(c.displayName), c.progId) << c.displayName;
}

}  // namespace
