// The ODBC providers' data source, session, command and rowset (schema rowsets: OdbcSchema.cpp).
#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dataaccess/DataAccess.h"
#include "dataaccess/odbc/ConnectionString.h"
#include "dataaccess/odbc/OdbcObjects.h"
#include "platform/OdbcInstall.h"
#include "platform/PasswordProtection.h"
#include "platform/ServerAliases.h"
#include "platform/Text.h"

namespace transita::odbc {
namespace {

// Login limit for data sources whose DBPROP_INIT_TIMEOUT is missing or 0; Initialize takes a
// positive property value instead.
constexpr SQLULEN kLoginTimeoutSeconds = 15;

bool HasKey(const std::string& connectionString, const char* key) {
  return HasConnectionKeyword(connectionString, key);
}

std::optional<std::string> KeyValue(const std::string& connectionString, const char* key) {
  return ConnectionKeywordValue(connectionString, key);
}

// Whether a data source name is a workbook file rather than a data source.
bool IsFilePath(const std::string& name) {
  // A slash anywhere is enough; without one, the last four characters must be ".xls" in either
  // case, with at least one character before them. So "Book.XLS" is a path, while ".xls" alone is
  // not.
  return name.find('/') != std::string::npos ||
         (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".xls") == 0);
}

// Whether `dsn` is a data source of the driver `driver` (its settings then belong to the
// connection, as the driver reads them).
bool IsDataSourceOfDriver(const std::string& dsn, const std::string& driver) {
  // Names compare without case, and the first data source of that name settles the answer. A name
  // that is not listed gives false, so BuildConnectionString then leaves it out.
  for (const transita::OdbcDataSource& ds : ListOdbcDataSources())
    if (strcasecmp(ds.name.c_str(), dsn.c_str()) == 0) return strcasecmp(ds.driverName.c_str(), driver.c_str()) == 0;
  return false;
}

// Adds the separator only where one is missing, so `out` may be empty or end in ';' already.
// "DSN=a" with UID and "bob" becomes "DSN=a;UID=bob". The value is quoted here, so callers pass it
// raw; quoting it beforehand would double the braces.
void AppendPair(std::string& out, const char* key, const std::string& value) {
  if (!out.empty() && out.back() != ';') out += ';';
  out += key;
  out += '=';
  out += ConnectionStringValue(value);
}

}  // namespace

// Puts a value in braces when a parser would otherwise end it early or trim it, and doubles each
// closing brace inside. "p;w}d" becomes "{p;w}}d}", while "abc" and the empty string come back
// unchanged.
std::string ConnectionStringValue(const std::string& value) {
  // Outer white space too: parsers drop it around a value that is not braced.
  const bool needsBraces = value.find_first_of(";{}") != std::string::npos ||
                           (!value.empty() && (kWhiteSpace.find(value.front()) != std::string_view::npos ||
                                               kWhiteSpace.find(value.back()) != std::string_view::npos));
  if (!needsBraces) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

// Starts from default settings, so a property missing from the set falls back to its default and
// does not keep an earlier value. Each property gets its own status: a bad or unknown one is
// marked and the loop goes on with the rest, so callers must look at the statuses to learn of it.
OdbcInitSettings ReadInitProperties(PropertySet& set) {
  OdbcInitSettings settings;
  for (Property& property : set.properties) {
    property.status = DBPROPSTATUS_OK;
    const std::string& text = property.value.text;
    switch (property.id) {
      case DBPROP_INIT_DATASOURCE:
        settings.dataSource = text;
        break;
      case DBPROP_INIT_CATALOG:
        settings.catalog = text;
        break;
      case DBPROP_INIT_PROVIDERSTRING:
        settings.providerString = text;
        break;
      case DBPROP_AUTH_USERID:
        settings.userId = text;
        break;
      case DBPROP_AUTH_PASSWORD:
        settings.password = text;
        break;
      case DBPROP_INIT_TIMEOUT:
        // Only a non-negative VT_I4 is taken. Zero passes, but Initialize then uses the built-in
        // login limit; it does not mean waiting without end.
        if (property.value.type != VT_I4 || property.value.integer < 0)
          property.status = DBPROPSTATUS_BADVALUE;
        else
          settings.loginTimeoutSeconds = property.value.integer;
        break;
      case DBPROP_INIT_GENERALTIMEOUT:
        // The same check as for the login timeout; a zero here makes RequestTimeoutSeconds fall
        // back to kRequestTimeoutSeconds.
        if (property.value.type != VT_I4 || property.value.integer < 0)
          property.status = DBPROPSTATUS_BADVALUE;
        else
          settings.requestTimeoutSeconds = property.value.integer;
        break;
      case DBPROP_AUTH_ENCRYPT_PASSWORD:
      case DBPROP_AUTH_MASK_PASSWORD:
      case DBPROP_INIT_MODE:
      case DBPROP_INIT_PROMPT:
        break;  // ODBC has no such settings; no prompt is ever shown
      default:
        property.status = DBPROPSTATUS_NOTSUPPORTED;
        break;
    }
  }
  return settings;
}

// Turns the settings into the one string SQLDriverConnect takes. Sqloledb composes it from a fixed
// driver name and puts the provider string last; Msdasql starts from the provider string and adds
// only what that lacks. Only Msdasql can return an empty string, which Initialize refuses.
std::string BuildConnectionString(OdbcProviderKind kind, const OdbcInitSettings& settings) {
  std::string out;
  if (kind == OdbcProviderKind::Sqloledb) {
    out = "DRIVER={SQL Server}";
    const FreeTdsServer freeTds = FreeTdsServerOf(settings);
    // FreeTDS looks up SERVERNAME as an entry of its own configuration, while SERVER is a host
    // name to connect to. With server "db1", no alias, a pinned version and catalog "Sales", the
    // string is "DRIVER={SQL Server};SERVER=db1;TDS_Version=7.4;DATABASE=Sales".
    if (!settings.dataSource.empty()) AppendPair(out, freeTds.alias ? "SERVERNAME" : "SERVER", settings.dataSource);
    if (freeTds.pinVersion) out += ";TDS_Version=7.4";
    if (!settings.catalog.empty()) AppendPair(out, "DATABASE", settings.catalog);
    if (!settings.userId.empty()) AppendPair(out, "UID", settings.userId);
    if (!settings.password.empty()) AppendPair(out, "PWD", settings.password);
    if (!settings.providerString.empty()) {
      out += ';';
      out += settings.providerString;
    }
    return out;
  }
  // MSDASQL: the provider string as it is, the DSN, then the login. A provider string that
  // names its driver takes a workbook path as the driver's DBQ, and a data source of that very
  // driver in front (so the driver reads its entries); any other data source name is left out.
  out = settings.providerString;
  // A DSN or FILEDSN that the provider string names itself wins over the data source property.
  if (!settings.dataSource.empty() && !HasKey(out, "DSN") && !HasKey(out, "FILEDSN")) {
    if (!HasKey(out, "DRIVER")) {
      AppendPair(out, "DSN", settings.dataSource);
    } else if (IsFilePath(settings.dataSource)) {
      if (!HasKey(out, "DBQ")) AppendPair(out, "DBQ", settings.dataSource);
    } else if (IsDataSourceOfDriver(settings.dataSource, KeyValue(out, "DRIVER").value_or(std::string()))) {
      // With provider string "DRIVER={X};SERVER=a" and a data source "Sales" of driver X this
      // gives "DSN=Sales;DRIVER={X};SERVER=a". The name goes through ConnectionStringValue because
      // this line does not use AppendPair.
      out = "DSN=" + ConnectionStringValue(settings.dataSource) + ";" + out;
    }
  }
  // A login inside the provider string takes precedence; the two properties only fill in what it
  // leaves out, each on its own.
  if (!settings.userId.empty() && !HasKey(out, "UID")) AppendPair(out, "UID", settings.userId);
  if (!settings.password.empty() && !HasKey(out, "PWD")) AppendPair(out, "PWD", settings.password);
  return out;
}

// Finds out whether the "SQL Server" driver is FreeTDS, whether the data source names one of its
// configured servers, and whether the protocol version must be given in the connection string. If
// the driver is not installed or is another library, all three fields keep their defaults.
FreeTdsServer FreeTdsServerOf(const OdbcInitSettings& settings) {
  FreeTdsServer server;
  const std::optional<OdbcDriver> driver = FindOdbcDriver("SQL Server");
  if (!driver) return server;
  const std::string library = driver->keys.ValueOr("Driver");
  // Only the file name is searched, so a directory called "tdsodbc" in the path of another library
  // does not count as a match.
  const size_t slash = library.find_last_of('/');
  if (library.find("tdsodbc", slash == std::string::npos ? 0 : slash + 1) == std::string::npos) return server;
  server.freeTds = true;
  std::string version;
  for (const ServerAlias& alias : ListServerAliases()) {
    // The first alias that matches without regard to case is taken, along with its version, which
    // may be empty.
    if (!EqualNoCase(alias.name, settings.dataSource)) continue;
    server.alias = true;
    version = alias.tdsVersion;
    break;
  }
  const char* tdsver = std::getenv("TDSVER");
  // The version is pinned only if nothing else chooses one: not the provider string, not a
  // non-empty TDSVER in the environment, and not the alias. An alias with version "auto" counts as
  // no choice, while one with "7.3" leaves pinVersion false.
  server.pinVersion = !HasKey(settings.providerString, "TDS_Version") && !(tdsver && *tdsver) &&
                      (version.empty() || EqualNoCase(version, "auto"));
  return server;
}

// Maps a five-character SQLSTATE to a result code. Classes 42 and 23 match on their first two
// characters, so "42S02" (no such table) gives DB_E_ERRORSINCOMMAND and "23000" gives
// DB_E_INTEGRITYVIOLATION. Whatever is not listed ends as E_FAIL.
HResult ResultOfSqlState(const std::string& sqlState) {
  if (sqlState == "28000") return DB_SEC_E_AUTH_FAILED;
  if (sqlState.rfind("42", 0) == 0) return DB_E_ERRORSINCOMMAND;
  if (sqlState == "IM002" || sqlState == "IM003") return E_FAIL;
  if (sqlState == "HYT00" || sqlState == "HYT01") return DB_E_ABORTLIMITREACHED;
  if (sqlState.rfind("23", 0) == 0) return DB_E_INTEGRITYVIOLATION;
  return E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// Data source.

HResult OdbcDataSource::SetProperties(PropertySet& properties) {
  // m_mutex guards m_settings and m_connection. Settings can change only before Initialize has
  // succeeded, since the connection is built from them once.
  std::lock_guard lock(m_mutex);
  if (m_connection) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
  if (properties.set != PropertySetId::DBInit)
    return Fail(DB_E_ERRORSOCCURRED, "Only initialization properties can be set.");
  // Wiped before the assignment, which would otherwise release or overwrite the old password's
  // storage without clearing it first.
  WipeSecret(m_settings.password);
  // Replaces the settings as a whole: a second call does not merge with the first, so the caller
  // must pass the complete set each time.
  m_settings = ReadInitProperties(properties);
  if (!m_settings.password.empty()) MarkProcessHoldingSecret();
  ClearErrors();
  return S_OK;
}

OdbcDataSource::~OdbcDataSource() { WipeSecret(m_settings.password); }

OdbcSession::~OdbcSession() { WipeSecret(m_secret); }

// Takes no lock; Initialize calls it with m_mutex held.
int32_t OdbcDataSource::RequestTimeoutSeconds() const {
  return m_settings.requestTimeoutSeconds > 0 ? m_settings.requestTimeoutSeconds : kRequestTimeoutSeconds;
}

// Builds the connection in a local object and stores it in m_connection only after every step has
// succeeded. A failure part way therefore leaves the data source uninitialized, and Initialize can
// be called again. The order matters: the timeouts are set on the handle before connecting, the
// catalog after it.
HResult OdbcDataSource::Initialize() {
  std::lock_guard lock(m_mutex);
  if (m_connection) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
  auto environment = SharedEnvironment();
  if (!environment) return Fail(E_FAIL, "The ODBC driver manager could not create an environment.");
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_DBC, environment->Get(), &dbc)))
    return Fail(E_OUTOFMEMORY, "The ODBC driver manager could not create a connection handle.");
  // From here the OdbcHandle owns the raw handle; `dbc` stays in use below only as long as
  // `connection` lives.
  auto connection = std::make_shared<OdbcConnection>(environment, OdbcHandle(SQL_HANDLE_DBC, dbc));
  const SQLULEN loginTimeout =
      m_settings.loginTimeoutSeconds > 0 ? static_cast<SQLULEN>(m_settings.loginTimeoutSeconds) : kLoginTimeoutSeconds;
  // Integer attributes travel in the pointer argument itself, hence the cast. The login timeout
  // has to be set before SQLDriverConnect to have an effect.
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(loginTimeout), 0);
  // A server that stops answering must not hold a task for ever: every request on the
  // connection, each statement (SQL_ATTR_QUERY_TIMEOUT, set on each) and each read of the
  // network (the MariaDB driver's READ_TIMEOUT and WRITE_TIMEOUT; other drivers pass over
  // keywords they do not know) is bounded.
  const int32_t requestTimeout = RequestTimeoutSeconds();
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(requestTimeout)), 0);

  // Holds the password in plain text until WipeSecret below, so a new early return after this
  // point has to wipe it too.
  std::string connectionString = BuildConnectionString(m_kind, m_settings);
  if (connectionString.empty())
    return Fail(E_INVALIDARG, "Neither a data source name nor a provider string was given.");
  // A timeout the provider string sets itself is kept. Otherwise the request limit is added in
  // seconds, for example ";READ_TIMEOUT=30" for a limit of 30.
  for (const char* key : {"READ_TIMEOUT", "WRITE_TIMEOUT"})
    if (!HasKey(connectionString, key))
      connectionString += ";" + std::string(key) + "=" + std::to_string(requestTimeout);
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                  SQL_NTS, completed, sizeof(completed), &completedLength, SQL_DRIVER_NOPROMPT);
  // The strings that carried the password go as soon as the driver has it.
  sodium_memzero(completed, sizeof completed);
  // The masked copy must be made before the original is wiped; it is what the fallback error
  // message below quotes.
  const std::string masked = MaskPasswords(connectionString);
  WipeSecret(connectionString);
  if (!OdbcOk(rc)) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc, E_FAIL, m_settings.password);
    // The first record decides the result, and all records are then stamped with it, so that the
    // returned code and the error list agree. A first SQLSTATE of "28000" makes every record
    // DB_SEC_E_AUTH_FAILED.
    const HResult result = records.empty() ? E_FAIL : ResultOfSqlState(records.front().sqlState);
    for (ErrorRecord& r : records) r.result = result;
    if (records.empty()) records.push_back({"The connection failed: " + masked, "", 0, result});
    SetErrors(std::move(records));
    return result;
  }
  // Marked only after the connect succeeded, so that OdbcConnection can tell a connected handle
  // from one merely allocated.
  connection->SetConnected();
  {
    // MariaDB's driver turns a query timeout into a prefix of every statement, which "use"
    // does not take; its READ_TIMEOUT bounds a stalled server instead.
    char driver[256] = {};
    SQLSMALLINT length = 0;
    SQLGetInfo(dbc, SQL_DRIVER_NAME, driver, sizeof driver, &length);
    if (std::string_view(driver).find("maodbc") == std::string_view::npos) connection->SetQueryTimeout(requestTimeout);
  }
  // Sqloledb has already sent the catalog as DATABASE in the connection string. For Msdasql it is
  // switched afterwards through the attribute, whatever keyword the driver at hand would use.
  if (m_kind == OdbcProviderKind::Msdasql && !m_settings.catalog.empty()) {
    rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG,
                           reinterpret_cast<SQLPOINTER>(const_cast<char*>(m_settings.catalog.c_str())), SQL_NTS);
    if (!OdbcOk(rc)) {
      SetErrors(ReadDiagnostics(SQL_HANDLE_DBC, dbc, E_FAIL, m_settings.password));
      return E_FAIL;
    }
  }
  // A non-null m_connection is the sign of an initialized data source that the other methods test,
  // so it is set last.
  m_connection = std::move(connection);
  ClearErrors();
  return S_OK;
}

// Copies the connection and the password under the lock and builds the session outside it. The
// session shares the connection with the data source and gets its own copy of the password, which
// its destructor wipes. shared_from_this needs the data source to be owned by a shared_ptr, as
// CreateOdbcDataSource arranges.
HResult OdbcDataSource::CreateSession(std::shared_ptr<Session>& session) {
  std::shared_ptr<OdbcConnection> connection;
  std::string secret;
  {
    std::lock_guard lock(m_mutex);
    connection = m_connection;
    secret = m_settings.password;
  }
  if (!connection) return Fail(E_UNEXPECTED, "The data source is not initialized.");
  session = std::make_shared<OdbcSession>(shared_from_this(), std::move(connection), std::move(secret));
  ClearErrors();
  return S_OK;
}

// Expects m_mutex and the connection's call lock to be held and m_connection to be set, as
// GetProperty ensures.
HResult OdbcDataSource::GetInfoText(SQLUSMALLINT infoType, Variant& value) {
  char buffer[512] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetInfo(m_connection->Get(), infoType, buffer, sizeof(buffer), &length);
  if (!OdbcOk(rc)) {
    SetErrors(ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), DB_E_ERRORSOCCURRED, m_settings.password));
    return DB_E_ERRORSOCCURRED;
  }
  // The text ends at its first NUL and at the latest at the end of the buffer. The reported length
  // is not used, because for a cut value ODBC gives the full length, which can exceed the 512
  // bytes.
  value = Variant::Bstr(std::string(buffer, strnlen(buffer, sizeof(buffer))));
  return S_OK;
}

HResult OdbcDataSource::GetProperty(PropertySetId set, PropertyId id, Variant& value) {
  std::lock_guard lock(m_mutex);
  if (!m_connection) return Fail(E_UNEXPECTED, "The data source is not initialized.");
  // Lock order is m_mutex first, then the connection's call lock. Code that takes both must keep
  // that order, or two threads can block each other.
  auto calls = m_connection->LockCalls();
  HResult hr = DB_E_ERRORSOCCURRED;
  if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSNAME) {
    hr = GetInfoText(SQL_DBMS_NAME, value);
  } else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSVER) {
    hr = GetInfoText(SQL_DBMS_VER, value);
  } else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DATASOURCENAME) {
    hr = m_kind == OdbcProviderKind::Msdasql ? GetInfoText(SQL_DATA_SOURCE_NAME, value) : S_OK;
    // A connection made from a driver name has no data source name to report, so the server name
    // stands in for it.
    if (hr == S_OK && value.text.empty()) hr = GetInfoText(SQL_SERVER_NAME, value);
  } else if (set == PropertySetId::DataSource && id == DBPROP_CURRENTCATALOG) {
    char buffer[512] = {};
    SQLINTEGER length = 0;
    const SQLRETURN rc =
        SQLGetConnectAttr(m_connection->Get(), SQL_ATTR_CURRENT_CATALOG, buffer, sizeof(buffer), &length);
    if (!OdbcOk(rc)) {
      SetErrors(ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), DB_E_ERRORSOCCURRED, m_settings.password));
      return DB_E_ERRORSOCCURRED;
    }
    value = Variant::Bstr(std::string(buffer, strnlen(buffer, sizeof(buffer))));
    hr = S_OK;
  } else {
    return Fail(DB_E_ERRORSOCCURRED, "The property is not supported.");
  }
  // Errors are cleared only on success; after a failure the records that GetInfoText stored must
  // remain for the caller.
  if (hr == S_OK) ClearErrors();
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Session.

HResult OdbcSession::CreateCommand(std::unique_ptr<Command>& command) {
  // Makes no driver call and so takes no call lock; the statement handle is allocated later, in
  // SetParameters or Execute.
  command = std::make_unique<OdbcCommand>(m_connection, m_secret);
  ClearErrors();
  return S_OK;
}

// Ends the transaction for the whole connection, not just this session's statements, since ODBC
// commits per connection handle. The call lock keeps other calls on that connection out meanwhile.
HResult OdbcSession::Commit() {
  auto lock = m_connection->LockCalls();
  if (!OdbcOk(SQLEndTran(SQL_HANDLE_DBC, m_connection->Get(), SQL_COMMIT))) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not commit the changes.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    return E_FAIL;
  }
  ClearErrors();
  return S_OK;
}

// Turns autocommit off so that the statements up to EndBatch form one transaction. It returns S_OK
// even when no batch was started; m_inBatch records whether one was, and EndBatch goes by that
// flag alone.
HResult OdbcSession::BeginBatch() {
  auto lock = m_connection->LockCalls();
  SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
  if (m_inBatch || !OdbcOk(SQLGetConnectAttr(m_connection->Get(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) ||
      autocommit != SQL_AUTOCOMMIT_ON)
    return S_OK;  // already one unit, or a driver that cannot tell: its statements stay as they are
  // A driver without transactions refuses; its statements then stay durable one by one.
  m_inBatch = OdbcOk(SQLSetConnectAttr(m_connection->Get(), SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0));
  return S_OK;
}

HResult OdbcSession::EndBatch() {
  // Nothing to do when BeginBatch started no batch, for instance because autocommit was already
  // off. The caller who turned it off then still owns the transaction.
  if (!m_inBatch) return S_OK;
  m_inBatch = false;
  // Commit takes the call lock itself, which is why this method locks only after it has returned.
  const HResult committed = Commit();
  auto lock = m_connection->LockCalls();
  const bool restored =
      OdbcOk(SQLSetConnectAttr(m_connection->Get(), SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0));
  // A commit failure takes precedence over a failure to restore autocommit, and the records Commit
  // stored stay in place for it.
  if (committed != S_OK) return committed;
  if (!restored) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not return to autocommit.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    return E_FAIL;
  }
  return S_OK;
}

// Allocates a statement on the session's connection and hands it over as an owning handle. It
// takes no lock, so the caller must hold the call lock, as OpenSchemaRowset does around its
// readers.
HResult OdbcSession::NewStatement(OdbcHandle& statement) {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_STMT, m_connection->Get(), &handle))) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not create a statement.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    return E_FAIL;
  }
  statement = OdbcHandle(SQL_HANDLE_STMT, handle);
  // Has the connection apply its request limit to the new statement; the query timeout is set per
  // statement, so every path that allocates one makes this call.
  m_connection->BoundStatement(handle);
  return S_OK;
}

// Stores the statement's diagnostics, or a general message if the driver gave none, and returns
// `result` unchanged so that callers can write "return FailFrom(...)". Call it before another ODBC
// call on the same handle, which would discard the diagnostics.
HResult OdbcSession::FailFrom(const OdbcHandle& statement, HResult result) {
  auto records = ReadDiagnostics(SQL_HANDLE_STMT, statement.Get(), result, m_secret);
  if (records.empty()) records.push_back({"The driver could not read the schema.", "", 0, result});
  SetErrors(std::move(records));
  return result;
}

// A failed query and an empty name both give nullopt, and no errors are stored, so the absence of
// a catalog is not treated as a failure. Like NewStatement it relies on the caller's lock.
std::optional<std::string> OdbcSession::CurrentCatalog() {
  char buffer[512] = {};
  SQLINTEGER length = 0;
  if (!OdbcOk(SQLGetConnectAttr(m_connection->Get(), SQL_ATTR_CURRENT_CATALOG, buffer, sizeof(buffer), &length)))
    return std::nullopt;
  std::string catalog(buffer, strnlen(buffer, sizeof(buffer)));
  if (catalog.empty()) return std::nullopt;
  return catalog;
}

HResult OdbcSession::OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions,
                                      std::unique_ptr<Rowset>& rowset) {
  // Reset first, so the caller is left with a null rowset on any failure rather than one from an
  // earlier call.
  rowset.reset();
  // Fewer restrictions than the schema has are accepted; only a surplus is refused.
  if (restrictions.size() > StandardRestrictionCount(schema))
    return Fail(E_INVALIDARG, "More restrictions were given than the schema rowset has.");
  auto out = MemoryRowset::ForSchema(schema);
  // Held until the reader has finished, because the rowset is filled completely in memory here.
  // Its rows can then be read without the connection.
  auto calls = m_connection->LockCalls();
  HResult hr = E_FAIL;
  switch (schema) {
    case SchemaId::Catalogs:
      hr = ReadCatalogs(restrictions, *out);
      break;
    case SchemaId::Tables:
      hr = ReadTables(restrictions, *out);
      break;
    case SchemaId::Columns:
      hr = ReadColumns(restrictions, *out);
      break;
    case SchemaId::Indexes:
      hr = ReadIndexes(restrictions, *out);
      break;
  }
  // The partly filled rowset is dropped with `out`, and the errors the reader stored are left as
  // they are.
  if (hr != S_OK) return hr;
  rowset = std::move(out);
  ClearErrors();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Command.

HResult OdbcCommand::SetCommandText(const std::string& text) {
  m_text = text;
  // The prepared statement belongs to the old text. Without this reset and the cleared m_bound,
  // Execute would run the previous command again.
  m_prepared.reset();
  m_bound = false;
  ClearErrors();
  return S_OK;
}

namespace {

// A number as ParameterValue writes it: [-+]digits[.digits][e[-+]digits]. Sets the digits in
// all and after the point, and whether it has an exponent.
bool ReadNumberText(std::string_view s, SQLULEN& precision, SQLSMALLINT& scale, bool& exponent) {
  // Walks the text once: sign, whole digits, point and fraction, exponent. "-12.50" gives
  // precision 4 and scale 2; ".5" and "5." are accepted, "." and "1e" are not. The outputs are
  // meaningful only when the result is true.
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t whole = 0, fraction = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fraction;
  }
  if (whole + fraction == 0) return false;
  exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (digits == 0) return false;
    exponent = true;
  }
  precision = std::max<SQLULEN>(1, whole + fraction);
  scale = static_cast<SQLSMALLINT>(fraction);
  // Anything left over, such as a space or a second point, makes the text no number.
  return i == s.size();
}

}  // namespace

// Prepares the statement on first use, copies the values into the command and binds the copies.
// The prepared statement is kept for later calls with new values until the text changes or a
// rowset takes it over. E_NOTIMPL means the driver cannot do parameters for this text;
// E_INVALIDARG means the values themselves were refused.
HResult OdbcCommand::SetParameters(std::span<const ParameterValue> values) {
  if (m_text.empty()) return Fail(DB_E_NOCOMMAND, "No command text was set.");
  auto calls = m_connection->LockCalls();
  if (!m_prepared) {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_STMT, m_connection->Get(), &handle)))
      return Fail(E_NOTIMPL, "The driver could not create a statement to prepare.");
    auto statement = std::make_shared<OdbcStatement>();
    statement->handle = OdbcHandle(SQL_HANDLE_STMT, handle);
    m_connection->BoundStatement(handle);
    SQLSMALLINT markers = 0;
    if (!OdbcOk(SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_text.c_str())),
                           static_cast<SQLINTEGER>(m_text.size()))) ||
        !OdbcOk(SQLNumParams(handle, &markers)))
      return Fail(E_NOTIMPL, "The driver takes no parameter values for this statement.");
    statement->connection = m_connection;
    // Stored only after preparing and counting both succeeded, so a non-null m_prepared comes with
    // a valid m_markers.
    m_prepared = std::move(statement);
    m_markers = markers;
  }
  // The copies that an earlier call bound are about to be overwritten. If this call fails, Execute
  // must not use them, so the flag comes back only at the very end.
  m_bound = false;
  if (values.size() != static_cast<size_t>(m_markers))
    return Fail(E_INVALIDARG, "The statement has " + std::to_string(m_markers) + " parameter markers but " +
                                  std::to_string(values.size()) + " values were given.");
  struct Kind {
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
  };
  std::vector<Kind> kinds(values.size());
  m_values.resize(values.size());
  m_lengths.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const ParameterValue& value = values[i];
    // The command keeps its own copy, so the caller's text need not outlive this call.
    m_values[i].assign(value.text);
    // A byte length is given rather than SQL_NTS. Null is told apart from an empty string only by
    // this field: an empty string has length 0, a null has SQL_NULL_DATA.
    m_lengths[i] = value.kind == ParameterValue::Kind::Null ? SQL_NULL_DATA : static_cast<SQLLEN>(value.text.size());
    // Text is the default kind. The size is at least 1 even for an empty or null value, because
    // ODBC drivers may refuse a column size of 0.
    kinds[i] = {SQL_VARCHAR, std::max<SQLULEN>(1, value.text.size()), 0};
    if (value.kind == ParameterValue::Kind::Number) {
      bool exponent = false;
      // The reader fills in size and scale directly: "12.50" becomes NUMERIC(4,2). "1.5e3" has an
      // exponent and turns into a double of 15 digits below.
      if (!ReadNumberText(value.text, kinds[i].size, kinds[i].digits, exponent))
        return Fail(E_INVALIDARG, "Parameter " + std::to_string(i + 1) + " is no number: " + std::string(value.text));
      // Beyond the 38 digits a NUMERIC holds, as with an exponent, the target takes a double.
      if (exponent || kinds[i].size > 38)
        kinds[i] = {SQL_DOUBLE, 15, 0};
      else
        kinds[i].sqlType = SQL_NUMERIC;
    }
  }
  // Bound after the copies are in place: the driver keeps their addresses.
  SQLHSTMT handle = m_prepared->handle.Get();
  for (size_t i = 0; i < values.size(); ++i) {
    // Markers count from 1. SQL_C_CHAR sends each value as text, and the driver or server converts
    // it to sqlType. The buffers and lengths are read only at SQLExecute, so m_values and
    // m_lengths must not be resized between this call and Execute.
    if (!OdbcOk(SQLBindParameter(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                 kinds[i].sqlType, kinds[i].size, kinds[i].digits, m_values[i].data(),
                                 static_cast<SQLLEN>(m_values[i].size()), &m_lengths[i]))) {
      auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, E_INVALIDARG, m_secret);
      if (records.empty())
        records.push_back({"The driver did not take parameter " + std::to_string(i + 1) + ".", "", 0, E_INVALIDARG});
      SetErrors(std::move(records));
      return E_INVALIDARG;
    }
  }
  m_bound = true;
  ClearErrors();
  return S_OK;
}

HResult OdbcCommand::SetProperties(PropertySet& properties) {
  // Rows are read forwards only; updatability and the change interface are not needed by a
  // reader of text rows, so the properties are taken as they come.
  for (Property& property : properties.properties) property.status = DBPROPSTATUS_OK;
  ClearErrors();
  return S_OK;
}

// Two ways to run: the prepared statement if SetParameters bound values to it, otherwise the text
// directly on a new statement. Both end in Finish, which turns the return code into a result,
// errors and possibly a rowset.
HResult OdbcCommand::Execute(std::unique_ptr<Rowset>& rowset) {
  rowset.reset();
  if (m_text.empty()) return Fail(DB_E_NOCOMMAND, "No command text was set.");
  auto calls = m_connection->LockCalls();
  if (m_prepared && m_bound) {
    SQLHSTMT handle = m_prepared->handle.Get();
    SQLFreeStmt(handle, SQL_CLOSE);  // a result of the last run that was not read to its end
    // Passes a copy of the shared pointer and leaves m_prepared set, which lets Finish recognize
    // the prepared statement and keep it when there are no rows.
    return Finish(SQLExecute(handle), m_prepared, rowset);
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_STMT, m_connection->Get(), &handle))) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, m_connection->Get(), E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not create a statement.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    return E_FAIL;
  }
  auto statement = std::make_shared<OdbcStatement>();
  statement->connection = m_connection;
  statement->handle = OdbcHandle(SQL_HANDLE_STMT, handle);
  m_connection->BoundStatement(handle);

  const SQLRETURN rc = SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(m_text.c_str())),
                                     static_cast<SQLINTEGER>(m_text.size()));
  return Finish(rc, std::move(statement), rowset);
}

// Expects the call lock to be held and `rowset` to be empty already. It takes shared ownership of
// the statement: with result columns the rowset carries it on, otherwise a direct statement is
// released on return.
HResult OdbcCommand::Finish(SQLRETURN rc, std::shared_ptr<OdbcStatement> statement, std::unique_ptr<Rowset>& rowset) {
  SQLHSTMT handle = statement->handle.Get();
  // ODBC 3 reports an UPDATE or DELETE that touched no rows this way. That counts as success,
  // without a rowset.
  if (rc == SQL_NO_DATA) {
    ClearErrors();
    return S_OK;
  }
  if (!OdbcOk(rc)) {
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, E_FAIL, m_secret);
    // The same rule as in Initialize: the first record sets the result for all of them, so a
    // syntax error "42000" is returned as DB_E_ERRORSINCOMMAND.
    const HResult result = records.empty() ? E_FAIL : ResultOfSqlState(records.front().sqlState);
    for (ErrorRecord& r : records) r.result = result;
    if (records.empty()) records.push_back({"The statement failed.", "", 0, result});
    SetErrors(std::move(records));
    return result;
  }
  HResult result = S_OK;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    // A warning does not stop the statement: the messages are stored, the rowset is still made,
    // and the caller gets this success code instead of S_OK.
    result = DB_S_ERRORSOCCURRED;
    SetErrors(ReadDiagnostics(SQL_HANDLE_STMT, handle, result, m_secret));
  } else {
    ClearErrors();
  }
  SQLSMALLINT columns = 0;
  // Zero columns means a statement without a result, such as an INSERT; the caller then finds a
  // null rowset beside a success code.
  if (OdbcOk(SQLNumResultCols(handle, &columns)) && columns > 0) {
    // The rowset takes the statement; a prepared one is prepared again for the next values.
    if (statement == m_prepared) {
      // The command lets go of the statement so that a later SetParameters or Execute cannot close
      // the cursor the rowset is still reading.
      m_prepared.reset();
      m_bound = false;
    }
    rowset = std::make_unique<OdbcRowset>(std::move(statement), columns, m_secret);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Rowset.

DBType OleDbTypeOfSqlType(SQLSMALLINT sqlType) {
  // Besides naming the type for callers, the result steers reading: DBTYPE_BYTES goes through
  // ReadBinaryValue and DBTYPE_NUMERIC gets precision and scale. Date and time types appear under
  // both their ODBC 2 and ODBC 3 codes. Types not listed count as text.
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return DBTYPE_STR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return DBTYPE_WSTR;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return DBTYPE_NUMERIC;
    case SQL_SMALLINT:
      return DBTYPE_I2;
    case SQL_INTEGER:
      return DBTYPE_I4;
    case SQL_REAL:
      return DBTYPE_R4;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return DBTYPE_R8;
    case SQL_BIT:
      return DBTYPE_BOOL;
    case SQL_TINYINT:
      return DBTYPE_UI1;
    case SQL_BIGINT:
      return DBTYPE_I8;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return DBTYPE_BYTES;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return DBTYPE_DBDATE;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return DBTYPE_DBTIME;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return DBTYPE_DBTIMESTAMP;
    case SQL_GUID:
      return DBTYPE_GUID;
    default:
      return DBTYPE_STR;
  }
}

uint32_t ColumnFlagsOf(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT nullable) {
  // The flags add up as bits: a nullable INTEGER has WRITEUNKNOWN 0x08, ISFIXEDLENGTH 0x10 and the
  // two nullable flags 0x60, in all 0x78. A VARCHAR(50) that refuses nulls has just 0x08.
  uint32_t flags = DBCOLUMNFLAGS_WRITEUNKNOWN;
  // A variable column declared with more than 8000 counts as long, even if the driver does not
  // report one of the LONG types.
  const bool isLong = sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARBINARY ||
                      ((sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_VARBINARY) && size > 8000);
  const bool isVariable = isLong || sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_VARBINARY;
  // As the OLE DB provider for ODBC reports them: a long column is ISLONG (0xE8 with the
  // nullable flags), not deferred.
  if (isLong) flags |= DBCOLUMNFLAGS_ISLONG;
  if (!isVariable) flags |= DBCOLUMNFLAGS_ISFIXEDLENGTH;
  // Unknown nullability is treated as nullable, so readers stay prepared for a null.
  if (nullable != SQL_NO_NULLS) flags |= DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
  return flags;
}

// Asks the driver for the columns once and keeps the answer. The caller must hold the call lock.
// It has to run before a value is read, because reading depends on m_sqlTypes, m_columns and
// m_long having one entry per column.
HResult OdbcRowset::DescribeColumns() {
  if (m_columnsRead) return S_OK;
  const SQLHSTMT handle = m_statement->handle.Get();
  std::vector<ColumnInfo> read;
  // ODBC numbers columns from 1, while the vectors here count from 0; that is the reason for the
  // "index + 1" in the reading methods.
  for (SQLSMALLINT i = 1; i <= m_columnCount; ++i) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    if (!OdbcOk(SQLDescribeCol(handle, i, name, sizeof(name), &nameLength, &sqlType, &size, &digits, &nullable))) {
      auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, E_FAIL, m_secret);
      if (records.empty()) records.push_back({"The driver could not describe the result columns.", "", 0, E_FAIL});
      SetErrors(std::move(records));
      return E_FAIL;
    }
    ColumnInfo info;
    info.name = reinterpret_cast<const char*>(name);
    info.ordinal = static_cast<uint32_t>(i);
    info.type = OleDbTypeOfSqlType(sqlType);
    info.size = size;
    info.flags = ColumnFlagsOf(sqlType, size, nullable);
    if (info.type == DBTYPE_NUMERIC) {
      // Clamped because the field is one byte: a reported size of 300 would otherwise wrap to 44.
      info.precision = static_cast<uint8_t>(size > 255 ? 255 : size);
      info.scale = static_cast<uint8_t>(digits < 0 ? 0 : digits);
    }
    read.push_back(std::move(info));
    m_sqlTypes.push_back(sqlType);
  }
  m_columns = std::move(read);
  m_long.assign(m_columns.size(), LongBuffer{});
  m_columnsRead = true;
  return S_OK;
}

HResult OdbcRowset::GetColumnInfo(std::vector<ColumnInfo>& columns) {
  {
    // The lock covers only the driver calls; the copy below needs just the stored description.
    auto calls = m_statement->connection->LockCalls();
    if (HResult hr = DescribeColumns(); hr != S_OK) return hr;
  }
  columns = m_columns;
  ClearErrors();
  return S_OK;
}

// Moves to the next row without reading its values; GetDataAsText fetches them afterwards on
// demand. NextRowAsText is the counterpart that binds and reads in one step.
HResult OdbcRowset::NextRow() {
  auto calls = m_statement->connection->LockCalls();
  // Bindings left by NextRowAsText must go before the fetch, or the driver would write this row
  // into slots the caller may have given up.
  Unbind();
  // Long values belong to the row before; without this GetLongValue would hand them out for the
  // new one.
  for (LongBuffer& buffer : m_long) buffer.held = false;
  const SQLRETURN rc = SQLFetch(m_statement->handle.Get());
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    m_onRow = true;
    return S_OK;
  }
  m_onRow = false;
  if (rc == SQL_NO_DATA) return DB_S_ENDOFROWSET;
  auto records = ReadDiagnostics(SQL_HANDLE_STMT, m_statement->handle.Get(), E_FAIL, m_secret);
  if (records.empty()) records.push_back({"The driver could not fetch the next row.", "", 0, E_FAIL});
  SetErrors(std::move(records));
  return E_FAIL;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends `count` bytes as upper-case hexadecimal text at `out`; returns the end.
char* AppendHex(const unsigned char* bytes, size_t count, char* out) {
  // Needs room for 2 * count characters at `out` and writes no terminator. The bytes 0x1F 0xA0
  // become "1FA0".
  for (size_t i = 0; i < count; ++i) {
    *out++ = kHexDigits[bytes[i] >> 4];
    *out++ = kHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Whether every value of a column of this SQL type and size fits a text slot as SQL_C_CHAR, so
// the column can be bound: characters take at most four bytes of UTF-8; numbers, dates and
// GUIDs are short. Long and binary columns, and texts of unknown size, are read in pieces.
bool AlwaysFitsSlot(SQLSMALLINT sqlType, SQLULEN size) {
  // With 8,192 bytes a slot this is 8,191 / 4 = 2,047: a VARCHAR(2047) can be bound, a
  // VARCHAR(2048) is read with SQLGetData.
  constexpr SQLULEN kMaxCharacters = (kTextValueBytes - 1) / 4;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      // Size 0 is how a driver reports a length it does not know, so it does not count as fitting.
      return size > 0 && size <= kMaxCharacters;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return size <= kMaxCharacters;
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_TYPE_DATE:
    case SQL_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
    case SQL_GUID:
      return true;
    default:
      return false;
  }
}

// Whether a SQL_SUCCESS_WITH_INFO of SQLGetData left more of the value to read.
bool MoreToRead(SQLLEN indicator, SQLLEN bufferBytes, SQLLEN terminatorBytes) {
  // The indicator is the length that was available before the call. For an 8,192-byte text buffer,
  // 8,191 fits beside the terminator and 8,192 leaves more. With SQL_NO_TOTAL the driver cannot
  // say, so reading goes on until it reports the end.
  return indicator == SQL_NO_TOTAL || indicator > bufferBytes - terminatorBytes;
}

}  // namespace

// Reads one unbound value as text, or a bound one again where the driver allows that. A value that
// fits goes into the slot alone. A longer one is collected in m_long[index], while the slot keeps
// its beginning with status TRUNCATED. False means a driver error whose diagnostics are still on
// the handle for ReadRow to collect.
bool OdbcRowset::ReadTextValue(SQLHSTMT handle, size_t index, TextSlot& slot) {
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(handle, static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR, slot.value,
                            static_cast<SQLLEN>(kTextValueBytes), &indicator);
  // The driver has nothing left to give for this column; the slot becomes empty text, not null.
  if (rc == SQL_NO_DATA) {
    slot.value[0] = '\0';
    slot.length = 0;
    slot.status = DBSTATUS_S_OK;
    return true;
  }
  if (!OdbcOk(rc)) return false;
  if (indicator == SQL_NULL_DATA) {
    SetSlotNull(slot);
    return true;
  }
  if (rc == SQL_SUCCESS || !MoreToRead(indicator, static_cast<SQLLEN>(kTextValueBytes), 1)) {
    slot.length = static_cast<uint32_t>(indicator);
    slot.status = DBSTATUS_S_OK;
    return true;
  }
  // Longer than the slot: the driver filled 8,191 bytes and the terminator. The rest follows
  // in pieces, each ending in a terminator of its own, up to kLongValueBytes.
  LongBuffer& whole = m_long[index];
  // The first part is taken from the slot, because a repeated SQLGetData continues after it and
  // does not deliver it again.
  whole.text.assign(slot.value, kTextValueBytes - 1);
  whole.held = true;
  while (rc == SQL_SUCCESS_WITH_INFO) {
    if (whole.text.size() >= kLongValueBytes) {
      whole.cut = true;
      break;
    }
    const size_t at = whole.text.size();
    // One byte less than a slot, or whatever is still allowed. The buffer gets one byte more for
    // the terminator, which the next piece overwrites since `at` advances by the text alone.
    const size_t piece = std::min(kLongValueBytes - at, kTextValueBytes - 1);
    whole.text.resize(at + piece + 1);
    rc = SQLGetData(handle, static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR, whole.text.data() + at,
                    static_cast<SQLLEN>(piece + 1), &indicator);
    if (rc == SQL_NO_DATA) {
      whole.text.resize(at);
      break;
    }
    if (!OdbcOk(rc)) {
      whole.text.resize(at);
      return false;
    }
    const bool more = rc == SQL_SUCCESS_WITH_INFO && MoreToRead(indicator, static_cast<SQLLEN>(piece + 1), 1);
    // A full piece keeps its bytes without the terminator. For the last one the indicator is
    // exactly what remained: with 100 bytes left the text grows by 100.
    whole.text.resize(at + (more ? piece : static_cast<size_t>(indicator)));
    if (!more) break;
  }
  if (whole.cut) whole.text.resize(kLongValueBytes);
  // The slot's end can fall inside a multi-byte character, so the slot is shortened to the last
  // complete one. The long buffer took the bytes uncut before this, as its next piece completes
  // that character.
  const size_t kept = Utf8CompletePrefix(slot.value, kTextValueBytes - 1);
  slot.value[kept] = '\0';
  slot.length = static_cast<uint32_t>(kept);
  slot.status = DBSTATUS_S_TRUNCATED;
  return true;
}

// Reads a binary value as hexadecimal text: raw bytes go to m_piece and AppendHex writes two
// digits for each. The split between slot and long buffer is that of ReadTextValue, but binary
// data has no terminator, so 4,095 bytes still fit and 4,096 do not.
bool OdbcRowset::ReadBinaryValue(SQLHSTMT handle, size_t index, TextSlot& slot) {
  // The slot takes 4,095 bytes as 8,190 hexadecimal digits and the terminator.
  constexpr size_t kSlotBytes = (kTextValueBytes - 1) / 2;
  m_piece.resize(kSlotBytes);
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(handle, static_cast<SQLUSMALLINT>(index + 1), SQL_C_BINARY, m_piece.data(),
                            static_cast<SQLLEN>(kSlotBytes), &indicator);
  if (rc == SQL_NO_DATA) {
    slot.value[0] = '\0';
    slot.length = 0;
    slot.status = DBSTATUS_S_OK;
    return true;
  }
  if (!OdbcOk(rc)) return false;
  if (indicator == SQL_NULL_DATA) {
    SetSlotNull(slot);
    return true;
  }
  const bool longer = rc == SQL_SUCCESS_WITH_INFO && MoreToRead(indicator, static_cast<SQLLEN>(kSlotBytes), 0);
  // The bytes DE AD 01 give an indicator of 3, the text "DEAD01" and a slot length of 6. When more
  // remains the whole piece is full, whatever the indicator says.
  const size_t first = longer ? kSlotBytes : static_cast<size_t>(indicator);
  char* end = AppendHex(m_piece.data(), first, slot.value);
  *end = '\0';
  slot.length = static_cast<uint32_t>(end - slot.value);
  slot.status = longer ? DBSTATUS_S_TRUNCATED : DBSTATUS_S_OK;
  if (!longer) return true;

  LongBuffer& whole = m_long[index];
  whole.text.assign(slot.value, slot.length);
  whole.held = true;
  constexpr size_t kPieceBytes = 4096;
  m_piece.resize(kPieceBytes);
  for (;;) {
    if (whole.text.size() >= kLongValueBytes) {
      whole.cut = true;
      break;
    }
    // Rounded up, so an odd remainder is still filled: with 3 digits of room 2 bytes are read,
    // giving 4 digits, and the surplus digit is trimmed after the loop. Rounding down could ask
    // for 0 bytes when one digit of room is left.
    const size_t piece = std::min(kPieceBytes, (kLongValueBytes - whole.text.size() + 1) / 2);
    rc = SQLGetData(handle, static_cast<SQLUSMALLINT>(index + 1), SQL_C_BINARY, m_piece.data(),
                    static_cast<SQLLEN>(piece), &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!OdbcOk(rc)) return false;
    const bool more = rc == SQL_SUCCESS_WITH_INFO && MoreToRead(indicator, static_cast<SQLLEN>(piece), 0);
    const size_t got = more ? piece : static_cast<size_t>(indicator);
    const size_t at = whole.text.size();
    whole.text.resize(at + 2 * got);
    AppendHex(m_piece.data(), got, whole.text.data() + at);
    if (!more) break;
  }
  // Reached when rounding up went past the limit; the value was shortened, so it is marked cut.
  if (whole.text.size() > kLongValueBytes) {
    whole.text.resize(kLongValueBytes);
    whole.cut = true;
  }
  return true;
}

bool OdbcRowset::IsApproximate(size_t index) const {
  const SQLSMALLINT type = m_sqlTypes[index];
  return type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE;
}

void OdbcRowset::WriteApproximate(size_t index, double value, TextSlot& slot) const {
  // A REAL holds a float: its shortest text is that of the float (0.1, not 0.100000001490116).
  const std::string text =
      m_sqlTypes[index] == SQL_REAL ? ShortestNumberText(static_cast<float>(value)) : ShortestNumberText(value);
  CopyTextToSlot(text.data(), text.size(), slot);
}

// Fetching a double leaves the text form to WriteApproximate instead of the driver, so bound and
// unbound columns give the same text for the same number.
bool OdbcRowset::ReadApproximateValue(SQLHSTMT handle, size_t index, TextSlot& slot) {
  double value = 0;
  SQLLEN indicator = 0;
  const SQLRETURN rc =
      SQLGetData(handle, static_cast<SQLUSMALLINT>(index + 1), SQL_C_DOUBLE, &value, sizeof value, &indicator);
  if (!OdbcOk(rc)) return false;
  if (indicator == SQL_NULL_DATA)
    SetSlotNull(slot);
  else
    WriteApproximate(index, value, slot);
  return true;
}

bool OdbcRowset::ReadValue(SQLHSTMT handle, size_t index, TextSlot& slot) {
  // Both flags are cleared before each read, since the buffers are reused from row to row and a
  // short value sets neither.
  m_long[index].held = false;
  m_long[index].cut = false;
  if (IsApproximate(index)) return ReadApproximateValue(handle, index, slot);
  return m_columns[index].type == DBTYPE_BYTES ? ReadBinaryValue(handle, index, slot)
                                               : ReadTextValue(handle, index, slot);
}

// Decides once per rowset which columns SQLBindCol may fill during the fetch; the others are read
// with SQLGetData afterwards. Call DescribeColumns first, since the vectors are sized from
// m_columns.
void OdbcRowset::PlanBinding() {
  if (m_bindingPlanned) return;
  m_bindingPlanned = true;
  SQLUINTEGER extensions = 0;
  // If the driver does not answer, it is treated as supporting neither extension, which leads to
  // the most restricted plan.
  if (!OdbcOk(
          SQLGetInfo(m_statement->connection->Get(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr)))
    extensions = 0;
  m_getDataOfBound = (extensions & SQL_GD_BOUND) != 0;
  const bool anyColumn = (extensions & SQL_GD_ANY_COLUMN) != 0;
  m_bindable.assign(m_columns.size(), false);
  // Sized here and not again: SQLBindCol hands the driver the addresses of these elements, so a
  // later resize would leave it writing to freed memory.
  m_indicators.assign(m_columns.size(), 0);
  m_doubles.assign(m_columns.size(), 0);
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (m_columns[i].type != DBTYPE_BYTES && AlwaysFitsSlot(m_sqlTypes[i], m_columns[i].size)) {
      m_bindable[i] = true;
    } else if (!anyColumn) {
      // With the columns INTEGER, LONGVARCHAR, INTEGER only the first is bound here, and the other
      // two are read in order. A driver with SQL_GD_ANY_COLUMN gets the first and the third bound.
      break;  // SQLGetData reaches only the columns after the last bound one
    }
  }
}

void OdbcRowset::Unbind() {
  if (!m_boundSlots) return;
  // SQL_UNBIND releases the column bindings only; the cursor stays open on its row.
  SQLFreeStmt(m_statement->handle.Get(), SQL_UNBIND);
  m_boundSlots = nullptr;
  m_boundCount = 0;
}

// Binds the bindable columns to the caller's slots, replacing any earlier binding. The slots must
// stay in place until the next Unbind, because each fetch writes to them and GetDataAsText copies
// from them.
bool OdbcRowset::BindSlots(std::span<TextSlot> slots) {
  Unbind();
  const SQLHSTMT handle = m_statement->handle.Get();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!m_bindable[i]) continue;
    // Approximate numbers go to m_doubles first, since their text is made after the fetch by
    // FinishBoundValue; other columns land in the slot directly.
    const SQLRETURN rc = IsApproximate(i)
                             ? SQLBindCol(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_C_DOUBLE, &m_doubles[i],
                                          sizeof(double), &m_indicators[i])
                             : SQLBindCol(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, slots[i].value,
                                          static_cast<SQLLEN>(kTextValueBytes), &m_indicators[i]);
    if (OdbcOk(rc)) continue;
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not bind a result column.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    // Unbind would do nothing here, as m_boundSlots is still null, so columns bound earlier in
    // this loop are released directly.
    SQLFreeStmt(handle, SQL_UNBIND);
    return false;
  }
  m_boundSlots = slots.data();
  m_boundCount = slots.size();
  return true;
}

// Completes a column the fetch has already filled: the driver set only the buffer and the
// indicator, so length, status and number text are made here.
bool OdbcRowset::FinishBoundValue(SQLHSTMT handle, size_t index, TextSlot& slot) {
  const SQLLEN indicator = m_indicators[index];
  if (indicator == SQL_NULL_DATA) {
    SetSlotNull(slot);
    return true;
  }
  if (IsApproximate(index)) {
    WriteApproximate(index, m_doubles[index], slot);
    return true;
  }
  // Strictly less than the slot size, which leaves room for the terminator. SQL_NO_TOTAL is
  // negative and so falls through to the handling of long values.
  if (indicator >= 0 && indicator < static_cast<SQLLEN>(kTextValueBytes)) {
    slot.length = static_cast<uint32_t>(indicator);
    slot.status = DBSTATUS_S_OK;
    return true;
  }
  // Longer than the driver said the column could be: read it whole from its start where a
  // bound column may be read in pieces, else keep the slot's part, marked cut.
  if (m_getDataOfBound) return ReadTextValue(handle, index, slot);
  const size_t kept = Utf8CompletePrefix(slot.value, kTextValueBytes - 1);
  slot.value[kept] = '\0';
  slot.length = static_cast<uint32_t>(kept);
  slot.status = DBSTATUS_S_TRUNCATED;
  return true;
}

// Fills the slots from `first` on, in ascending order, which SQLGetData requires of drivers
// without SQL_GD_ANY_ORDER. A column that fails does not end the row: its slot is marked, the rest
// are still read, and the result tells that at least one failed.
HResult OdbcRowset::ReadRow(SQLHSTMT handle, std::span<TextSlot> slots, size_t first) {
  HResult result = S_OK;
  for (size_t i = first; i < slots.size(); ++i) {
    TextSlot& slot = slots[i];
    bool read = false;
    // After NextRow m_boundCount is 0, so every column takes the SQLGetData path and m_bindable is
    // not consulted.
    if (i < m_boundCount && m_bindable[i]) {
      m_long[i].held = false;
      m_long[i].cut = false;
      read = FinishBoundValue(handle, i, slot);
    } else {
      read = ReadValue(handle, i, slot);
    }
    if (read) {
      // A bit as text is "0" or "1" (SQL Server's drivers give that); MariaDB's driver gives the
      // byte itself, which would land in a cell as a control character.
      if (m_sqlTypes[i] == SQL_BIT && slot.status == DBSTATUS_S_OK && slot.length == 1 &&
          (slot.value[0] == '\0' || slot.value[0] == '\x01'))
        slot.value[0] = static_cast<char>('0' + slot.value[0]);
      continue;
    }
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, DB_E_ERRORSOCCURRED, m_secret);
    if (records.empty()) records.push_back({"The driver could not read a value as text.", "", 0, DB_E_ERRORSOCCURRED});
    SetErrors(std::move(records));
    // A long value may have broken off part way; clearing the flag keeps GetLongValue from
    // returning the fragment.
    m_long[i].held = false;
    slot.value[0] = '\0';
    slot.length = 0;
    slot.status = DBSTATUS_E_CANTCONVERTVALUE;
    result = DB_E_ERRORSOCCURRED;
  }
  return result;
}

// Serves the current row from whichever source has it: the caller's own bound slots, a copy of
// them, or the driver for columns not read yet. It needs a successful NextRow or NextRowAsText
// before it.
HResult OdbcRowset::GetDataAsText(std::span<TextSlot> slots) {
  if (!m_onRow) return Fail(DB_E_BADROWHANDLE, "No row is current.");
  if (slots.size() > static_cast<size_t>(m_columnCount))
    return Fail(DB_E_BADORDINAL, "More columns were bound than the rowset has.");
  // These are the very slots NextRowAsText filled, so nothing is copied and the result of that
  // read is returned again.
  if (m_boundSlots && slots.data() == m_boundSlots && slots.size() <= m_boundCount) return m_rowResult;
  if (m_boundSlots) {
    // NextRowAsText has read the row into its own slots already.
    const size_t n = std::min(slots.size(), m_boundCount);
    for (size_t i = 0; i < n; ++i) {
      const TextSlot& from = m_boundSlots[i];
      // One byte more than the length, to take the terminator along.
      std::memcpy(slots[i].value, from.value, from.length + 1);
      slots[i].length = from.length;
      slots[i].status = from.status;
    }
    if (n == slots.size()) return m_rowResult;
  }
  auto calls = m_statement->connection->LockCalls();
  if (HResult hr = DescribeColumns(); hr != S_OK) return hr;
  // Columns past a binding were not read with the row; they follow now.
  const size_t from = m_boundSlots ? m_boundCount : 0;
  const HResult hr = ReadRow(m_statement->handle.Get(), slots, from);
  // When earlier columns came from the bound slots, a failure among them is known only to
  // m_rowResult, so it is returned if the remaining columns read well.
  return from && hr == S_OK ? m_rowResult : hr;
}

// Fetches a row and fills the slots in one call. Columns past the given slots are not read;
// GetDataAsText can fetch them later for the same row.
HResult OdbcRowset::NextRowAsText(std::span<TextSlot> slots) {
  if (slots.size() > static_cast<size_t>(m_columnCount))
    return Fail(DB_E_BADORDINAL, "More columns were bound than the rowset has.");
  auto calls = m_statement->connection->LockCalls();
  if (HResult hr = DescribeColumns(); hr != S_OK) return hr;
  PlanBinding();
  // Passing the same slots for each row avoids binding again. A different address or count binds
  // anew, because the driver would otherwise fill the old memory.
  if ((slots.data() != m_boundSlots || slots.size() != m_boundCount) && !BindSlots(slots)) return E_FAIL;
  for (LongBuffer& buffer : m_long) buffer.held = false;
  const SQLHSTMT handle = m_statement->handle.Get();
  const SQLRETURN rc = SQLFetch(handle);
  if (rc == SQL_NO_DATA) {
    m_onRow = false;
    return DB_S_ENDOFROWSET;
  }
  if (!OdbcOk(rc)) {
    m_onRow = false;
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle, E_FAIL, m_secret);
    if (records.empty()) records.push_back({"The driver could not fetch the next row.", "", 0, E_FAIL});
    SetErrors(std::move(records));
    return E_FAIL;
  }
  m_onRow = true;
  // Kept for GetDataAsText, which may be asked for the same row again and must report the same
  // conversion failures.
  m_rowResult = ReadRow(handle, slots);
  return m_rowResult;
}

// Gives the longer text of a value whose slot is marked truncated. Nullopt means no current row,
// an index out of range, or no longer text held, in which case the slot has all there is. The cut
// flag tells that even this text stops at kLongValueBytes.
std::optional<LongValue> OdbcRowset::GetLongValue(size_t index) const {
  if (!m_onRow || index >= m_long.size() || !m_long[index].held) return std::nullopt;
  return LongValue{m_long[index].text, m_long[index].cut};
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<DataSource> CreateOdbcDataSource(OdbcProviderKind kind) {
  return std::make_shared<OdbcDataSource>(kind);
}

void RegisterOdbcProviders() {
  ProviderRegistry& registry = ProviderRegistry::Instance();
  // Registers a factory, not an instance, so each request for a provider gets a data source with
  // its own settings and connection.
  registry.Register(kMsdasqlProgId, [] { return CreateOdbcDataSource(OdbcProviderKind::Msdasql); });
  registry.Register(kSqloledbProgId, [] { return CreateOdbcDataSource(OdbcProviderKind::Sqloledb); });
}

}  // namespace transita::odbc

namespace transita {
void RegisterBuiltInProviders() { odbc::RegisterOdbcProviders(); }
}  // namespace transita
