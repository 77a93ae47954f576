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
      // One name per ProgID: the dialog's own spelling ("Divers"), and Jet 3.51 taken as 4.0.
      {"Microsoft OLE DB Provider for ODBC Divers", "MSDASQL"},
      {"Microsoft OLE DB Provider for SQL Server", "SQLOLEDB"},
      {"Microsoft Jet 3.51 OLE DB Provider", "Microsoft.Jet.OLEDB.4.0"},
      {"Microsoft OLE DB Provider for Oracle", "MSDAORA"},
      {"Oracle Provider for OLE DB", "OraOLEDB.Oracle"},
      // Letter case does not matter.
      {"tcp/ip:port", "MSDASQL"},
      {"MICROSOFT OLE DB PROVIDER FOR SQL SERVER", "SQLOLEDB"},
      // Anything else is taken as a ProgID, unchanged: the usual spelling, blanks at an end.
      {"SQLNCLI11", "SQLNCLI11"},
      {"Microsoft OLE DB Provider for ODBC Drivers", "Microsoft OLE DB Provider for ODBC Drivers"},
      {" TCP/IP:Port", " TCP/IP:Port"},
      {"TCP/IP:Port ", "TCP/IP:Port "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveProviderProgID(c.displayName), c.progId) << c.displayName;
}

}  // namespace
