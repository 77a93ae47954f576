// The ODBC providers "MSDASQL" and "SQLOLEDB" over unixODBC. "MSDASQL" takes
// DBPROP_INIT_DATASOURCE as a DSN and DBPROP_INIT_PROVIDERSTRING as a connection string for
// SQLDriverConnect; "SQLOLEDB" reaches the ODBC driver registered as "SQL Server" with
// SERVER, DATABASE, UID and PWD. DBPROP_INIT_CATALOG becomes the current catalog. Schema
// rowsets come from SQLTables, SQLColumns, SQLStatistics and SQLPrimaryKeys; ODBC diagnostics
// become error records. Thread: see Provider.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/OleDbTypes.h"
#include "dataaccess/Provider.h"

namespace transita::odbc {

enum class OdbcProviderKind { Msdasql, Sqloledb };

// The initialisation properties an ODBC provider uses.
struct OdbcInitSettings {
  std::string dataSource;      // DBPROP_INIT_DATASOURCE
  std::string catalog;         // DBPROP_INIT_CATALOG
  std::string providerString;  // DBPROP_INIT_PROVIDERSTRING
  std::string userId;          // DBPROP_AUTH_USERID
  std::string password;        // DBPROP_AUTH_PASSWORD
  // DBPROP_INIT_TIMEOUT: seconds a login may take before it fails; 0 when not given (the
  // provider's default then applies).
  int32_t loginTimeoutSeconds = 0;
  // DBPROP_INIT_GENERALTIMEOUT: seconds a statement or a read may wait for the server before it
  // fails (a server that stopped answering, a stalled network); 0 when not given: the provider's
  // default of kRequestTimeoutSeconds.
  int32_t requestTimeoutSeconds = 0;
};

// How long a request waits for a server that does not answer, when not told otherwise.
inline constexpr int32_t kRequestTimeoutSeconds = 300;

// Reads the properties above from a DBPROPSET_DBINIT set; marks every property it uses (or
// knows and ignores) DBPROPSTATUS_OK and others DBPROPSTATUS_NOTSUPPORTED.
OdbcInitSettings ReadInitProperties(PropertySet& set);

// The connection string for SQLDriverConnect, password included (never log it; log
// MaskPasswords of it). Values that hold ";", "{", "}" or outer blanks are braced, so a value
// cannot add keywords of its own.
// The SQL Server form asks FreeTdsServerOf which keywords FreeTDS's driver needs.
std::string BuildConnectionString(OdbcProviderKind kind, const OdbcInitSettings& settings);

// How the SQL Server connection string speaks to FreeTDS's driver when that is the driver
// registered as "SQL Server" (`freeTds`; otherwise the other fields are false):
// - `alias`: the data source is a server section of freetds.conf (compared without regard to
//   case), named with SERVERNAME (FreeTDS takes SERVER as a host name);
// - `pinVersion`: ";TDS_Version=7.4" is added, unless the provider string, $TDSVER or the
//   alias's section (its own or its file's [global]) names a protocol version other than "auto".
//   FreeTDS's "auto" (the default of the configuration file distributions install) probes
//   versions one after another and never gives up on a server that accepts the connection but
//   does not answer, so the login timeout would not hold; SQL Server of every version supported
//   today answers a 7.4 login, older ones negotiate down.
struct FreeTdsServer {
  bool freeTds = false;
  bool alias = false;
  bool pinVersion = false;
};
FreeTdsServer FreeTdsServerOf(const OdbcInitSettings& settings);

// The catalog functions (SQLTables, SQLColumns, SQLStatistics, SQLPrimaryKeys) the schema
// rowsets of every ODBC session of the process have called so far: each one is a round trip
// to the server. Thread: any.
uint64_t CatalogCallsMade();

// A connection string value, braced when it must be ("{a;b}", "}" doubled).
std::string ConnectionStringValue(const std::string& value);

// A new, uninitialised data source of the kind.
std::shared_ptr<DataSource> CreateOdbcDataSource(OdbcProviderKind kind);

// Registers "MSDASQL" and "SQLOLEDB" in the provider registry.
void RegisterOdbcProviders();

}  // namespace transita::odbc
