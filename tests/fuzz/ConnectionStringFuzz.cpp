// libFuzzer entry point over the connection-string and provider-string code: the connection
// string reader (the ODBC providers' and the workbook driver's), the ODBC providers' connection string builder, the
// provider string of the "TCP/IP:Port" provider and the workbook provider's provider string
// check. The input is read whole as a connection string, and split at NUL bytes into the
// fields a user types (source name, catalog, user, password, provider string).
// Values a user typed must come back out of a built string as they were, and no value may add
// a keyword of its own; a crash, a sanitizer report or a value that changed is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/odbc/ConnectionString.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "excel/provider/JetProvider.h"
#include "sqlserver/SqlServer.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<std::string> Fields(const std::string& input, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < count) {
    const size_t nul = input.find('\0', start);
    if (nul == std::string::npos) break;
    fields.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  fields.push_back(start <= input.size() ? input.substr(start) : std::string());
  fields.resize(count);
  return fields;
}

// Appends KEY=value to the expected pairs when the builder writes the value (not empty).
void Expect(Pairs& pairs, const char* key, const std::string& value) {
  if (!value.empty()) pairs.emplace_back(key, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : transita::odbc::ParseConnectionString(input)) Check(!key.empty());
  transita::jet::CheckProviderString(input);

  const auto fields = Fields(input, 5);
  transita::odbc::OdbcInitSettings settings;
  settings.dataSource = fields[0];
  settings.catalog = fields[1];
  settings.userId = fields[2];
  settings.password = fields[3];

  // SQLOLEDB: the driver, then the typed values, each its own keyword (the server's keyword and
  // a protocol version depend on the machine's "SQL Server" driver: FreeTDS and its aliases).
  Pairs expected{{"DRIVER", "SQL Server"}};
  Expect(expected, "SERVER", settings.dataSource);
  Expect(expected, "DATABASE", settings.catalog);
  Expect(expected, "UID", settings.userId);
  Expect(expected, "PWD", settings.password);
  Pairs built = transita::odbc::ParseConnectionString(
      transita::odbc::BuildConnectionString(transita::odbc::OdbcProviderKind::Sqloledb, settings));
  std::erase_if(built, [](const auto& pair) { return pair.first == "TDS_Version"; });
  for (auto& pair : built)
    if (pair.first == "SERVERNAME") pair.first = "SERVER";
  Check(built == expected);

  // MSDASQL without a provider string: the data source and the login.
  expected.clear();
  Expect(expected, "DSN", settings.dataSource);
  Expect(expected, "UID", settings.userId);
  Expect(expected, "PWD", settings.password);
  Check(transita::odbc::ParseConnectionString(
            transita::odbc::BuildConnectionString(transita::odbc::OdbcProviderKind::Msdasql, settings)) == expected);

  // "TCP/IP:Port": the source name is "server:port".
  const std::string& source = fields[0];
  const size_t colon = source.find(':');
  const std::string server = colon == std::string::npos ? source : source.substr(0, colon);
  const std::string port = colon == std::string::npos ? "1433" : source.substr(colon + 1);
  expected = {{"Driver", "SQL Server"}, {"Server", server}, {"Address", server + "," + port}, {"Network", "DBMSSOCN"}};
  Expect(expected, "Database", settings.catalog);
  const std::string tcp = transita::MSSQL_TcpIpProviderString(source, settings.catalog);
  Check(transita::odbc::ParseConnectionString(tcp) == expected);

  // MSDASQL with a provider string of the user's: built without a crash, whatever it holds.
  settings.providerString = fields[4];
  transita::odbc::BuildConnectionString(transita::odbc::OdbcProviderKind::Msdasql, settings);
  settings.providerString = tcp;
  transita::odbc::BuildConnectionString(transita::odbc::OdbcProviderKind::Msdasql, settings);
  return 0;
}
