// ODBC handle ownership and diagnostics.
#include "dataaccess/odbc/OdbcHandle.h"

#include <mutex>

namespace transita::odbc {

// Hands out one ODBC environment for the process and turns driver diagnostics into error records.
// The environment is held only weakly here: it is freed when its last user lets go, and the next
// call allocates another. The mutex keeps two threads from each creating one. The result is null
// when allocation fails.
std::shared_ptr<OdbcHandle> SharedEnvironment() {
  static std::mutex mutex;
  static std::weak_ptr<OdbcHandle> shared;
  std::lock_guard lock(mutex);
  if (auto env = shared.lock()) return env;
  SQLHENV handle = SQL_NULL_HENV;
  if (!OdbcOk(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) return nullptr;
  auto env = std::make_shared<OdbcHandle>(SQL_HANDLE_ENV, handle);
  SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  shared = env;
  return env;
}

OdbcConnection::~OdbcConnection() {
  // Runs before the members are destroyed, so the order is disconnect, free the connection, then
  // release the environment.
  if (m_connected && m_connection) SQLDisconnect(m_connection.Get());
}

std::vector<ErrorRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, HResult result,
                                         const std::string& secret) {
  std::vector<ErrorRecord> records;
  if (handle == SQL_NULL_HANDLE) return records;
  // ODBC numbers records from 1; at most 63 are read.
  for (SQLSMALLINT i = 1; i < 64; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof(message), &length);
    if (!OdbcOk(rc)) break;
    ErrorRecord record;
    record.sqlState = reinterpret_cast<const char*>(state);
    record.nativeError = native;
    record.description = reinterpret_cast<const char*>(message);
    record.result = result;
    if (secret.size() >= 3) {
      // The search resumes after the five stars, so a secret made of stars can't match its own
      // replacement forever.
      for (size_t at = record.description.find(secret); at != std::string::npos;
           at = record.description.find(secret, at + 5))
        record.description.replace(at, secret.size(), "*****");
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace transita::odbc
