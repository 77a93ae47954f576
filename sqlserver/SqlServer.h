// The SQL Server source module: the initialisation properties of a SQL Server side (the
// "SQLOLEDB" provider, "MSDASQL" with a data source name, and "MSDASQL" over TCP/IP with a
// server and port), the version query, and the switch of a side's session to another database.
// Thread: any (the operations log through the controller).
#pragma once

#include <string>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/OleDbTypes.h"
#include "dataaccess/Provider.h"
#include "dataaccess/Sides.h"

namespace transita {

class Controller;

// The port of "TCP/IP:Port" when the source name gives none.
inline constexpr const char* kDefaultSqlServerPort = "1433";

// ";Driver={SQL Server};Server=S;Address=S,P;Network=DBMSSOCN;" for a `SourceName` of S:P (split
// at the first colon; the port defaults to 1433), followed by "Database=" and the catalog when
// it is not empty. A value holding ";", "{" or "}" is braced so it cannot add keywords.
std::string MSSQL_TcpIpProviderString(const std::string& sourceName, const std::string& catalogName);

// migrator.cfg's [Source] RequestTimeout: the seconds a statement or a read of the source may
// wait for a server that stopped answering; 0 when not set (or not a number of seconds): the
// provider's default then holds (odbc::kRequestTimeoutSeconds, five minutes).
inline constexpr const char* kSourceTimeoutSection = "Source";
inline constexpr const char* kSourceTimeoutKey = "RequestTimeout";
int SourceRequestTimeoutSetting();

// Appends the initialisation properties of a SQL Server side to a DBPROPSET_DBINIT set:
// authentication (encrypt and mask false, password, user), then the data source and catalog
// (or, for the TCP/IP form, the provider string), then mode 16 and prompt 4. Always succeeds.
void MSSQL_BuildInitProperties(const ConnectionSettings& settings, PropertySet& properties);

// The server's version text from "select @@Version" (the last row's first column); the
// provider's error text when the command fails; "RESULT: The operation completed SUCCESSFULLY"
// (also logged) when no rows come back. Without a session logs the "No Connection!" error text
// and returns an empty text.
std::string MSSQL_GetVersion(Controller& controller, const std::shared_ptr<Session>& session);

// The database-switch statement: use "name"; with every double quote of the name doubled.
std::string MSSQL_UseStatement(const std::string& databaseName);

// Switches side 0 (source) or 1 (target) to the database: the name loses everything up to its
// last "\" or "/", becomes the side tree's current database and is switched to with ExecuteSql
// (Report::Quiet); a source session already in that database is not switched again, and its
// tree, when it shows that database already, is not reloaded. Not ok when the statement did not
// run (nothing left to do); ok otherwise, with the side's tree to be reloaded.
// Any other side does nothing and is ok, with nothing left to do.
SideResult MSSQL_UseDatabase(SideHost& sides, const std::string& databaseName, Side side);

}  // namespace transita
