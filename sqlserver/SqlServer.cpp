// The SQL Server source module's operations.
#include "sqlserver/SqlServer.h"

#include <strings.h>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/OdbcProvider.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "port/Controller.h"
#include "util/RegExpHelper.h"

namespace transita {

// Prepares SQL Server connections and runs small operations on open sessions. Before connecting,
// MSSQL_BuildInitProperties fills the property set, and the TCP/IP form packs server, port and
// catalog into one provider string instead of separate properties. On an open session
// MSSQL_GetVersion reads a query's rows, and MSSQL_UseDatabase changes the current database with
// the text from MSSQL_UseStatement, unless a source session is already there.
std::string MSSQL_TcpIpProviderString(const std::string& sourceName, const std::string& catalogName) {
  std::string server = sourceName;
  std::string port = kDefaultSqlServerPort;
  // "db1:1500" gives server "db1" and port "1500"; "db1" alone keeps the default port.
  if (const size_t colon = sourceName.find(':'); colon != std::string::npos) {
    server = sourceName.substr(0, colon);
    port = sourceName.substr(colon + 1);
  }
  std::string text = ";Driver={SQL Server};Server=" + odbc::ConnectionStringValue(server) +
                     ";Address=" + odbc::ConnectionStringValue(server + "," + port) + ";Network=DBMSSOCN;";
  if (!catalogName.empty()) text += "Database=" + odbc::ConnectionStringValue(catalogName);
  return text;
}

void MSSQL_BuildInitProperties(const ConnectionSettings& settings, PropertySet& properties) {
  const bool tcpIp = strcasecmp(settings.Provider.c_str(), kTcpIpDisplayName) == 0;
  AddBoolProperty(properties, DBPROP_AUTH_ENCRYPT_PASSWORD, false);
  AddBoolProperty(properties, DBPROP_AUTH_MASK_PASSWORD, false);
  AddBstrProperty(properties, DBPROP_AUTH_PASSWORD, settings.PassWord);
  AddBstrProperty(properties, DBPROP_AUTH_USERID, settings.UserID);
  if (tcpIp) {
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING,
                    MSSQL_TcpIpProviderString(settings.SourceName, settings.CatalogName));
  } else {
    if (!settings.SourceName.empty()) AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, settings.SourceName);
    if (!settings.CatalogName.empty()) AddBstrProperty(properties, DBPROP_INIT_CATALOG, settings.CatalogName);
  }
  AddI4Property(properties, DBPROP_INIT_MODE, DB_MODE_SHARE_DENY_NONE);
  AddI2Property(properties, DBPROP_INIT_PROMPT, DBPROMPT_NOPROMPT);
  // How long a statement or read waits for a server that stopped answering: migrator.cfg's
  // [Source] RequestTimeout in seconds, else the provider's default (a few minutes).
  if (const int seconds = SourceRequestTimeoutSetting(); seconds > 0)
    AddI4Property(properties, DBPROP_INIT_GENERALTIMEOUT, seconds);
}

int SourceRequestTimeoutSetting() {
  const std::string text =
      GetPrivateProfileString(kSourceTimeoutSection, kSourceTimeoutKey, "", SettingsFileToRead("migrator.cfg"));
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

std::string MSSQL_GetVersion(Controller& controller, const std::shared_ptr<Session>& session) {
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return {};
  }
  StatementRun run = RunStatement(*session, "select @@Version");
  if (!run.ran) return run.errorText;
  std::unique_ptr<Command>& command = run.command;
  std::unique_ptr<Rowset>& rowset = run.rowset;
  if (!rowset) {
    controller.OutputMessage("%s", kOperationSucceeded);
    return kOperationSucceeded;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*rowset, columns) != S_OK) return ProviderErrorText(rowset.get(), InterfaceId::IColumnsInfo);
  std::string version;
  TextRow row;
  if (!columns.empty() && BindAsText(*rowset, columns.size(), row) == S_OK) {
    while (FetchNext(*rowset, row)) version.assign(row.Text(0));
  }
  CloseRowset(rowset, command);
  return version;
}

std::string MSSQL_UseStatement(const std::string& databaseName) {
  std::string statement = "use \"";
  for (char c : databaseName) {
    statement += c;
    // The doubled quote keeps the name from ending early: a"b becomes use "a""b";.
    if (c == '"') statement += '"';
  }
  statement += "\";";
  return statement;
}

namespace {

// Whether the session's provider names `name` as its current database, exactly: on a server
// whose names keep their case "Sales" and "sales" are two databases, and elsewhere a name that
// differs in case only is settled by the switch statement, which that server takes.
bool InDatabase(Session& session, const std::string& name) {
  const std::shared_ptr<DataSource> dataSource = session.GetDataSource();
  // An empty name never counts as current, so the caller goes on to the statement.
  if (!dataSource || name.empty()) return false;
  const std::optional<std::string> current =
      GetDataSourceInfoText(*dataSource, PropertySetId::DataSource, DBPROP_CURRENTCATALOG);
  // A provider that reports no current catalog gives false too, and the comparison is
  // case-sensitive: "Sales" and "sales" differ and lead to a switch.
  return current && *current == name;
}

}  // namespace

SideResult MSSQL_UseDatabase(SideHost& sides, const std::string& databaseName, Side side) {
  if (side != kSourceSide && side != kTargetSide) return {true, SideFollowUp::None};
  // A name too long for the pattern is taken as it is (the server refuses it).
  const std::string name = RegExpReplace(databaseName, ".*(\\\\|/)", "").value_or(databaseName);
  const bool treeShowsIt = sides.SideCurrentDatabase(side) == name;
  sides.SetSideCurrentDatabase(side, name);
  // A source session already in that database (its connection named it, or an earlier switch)
  // is not switched again: the statement would change nothing, costs a round trip a task, and a
  // source without a database-switch statement can then be read from the database it was
  // connected to. When its tree shows that database already, nothing is reloaded either: a
  // reload reads the whole table list again, for every task.
  const std::shared_ptr<Session> session = sides.SideSession(side);
  if (side == kSourceSide && session && InDatabase(*session, name))
    return {true, treeShowsIt ? SideFollowUp::None : SideFollowUp::ReloadTree};
  if (!ExecuteSql(sides.GetController(), session, MSSQL_UseStatement(name), Report::Quiet))
    return {false, SideFollowUp::None};
  return {true, SideFollowUp::ReloadTree};
}

}  // namespace transita
