// RAII ownership of ODBC handles and the reading of ODBC diagnostics into error records.
// Thread: a handle is used by one thread at a time; the environment is shared.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataaccess/OleDbTypes.h"

namespace transita::odbc {

// One ODBC handle of a type; freed with SQLFreeHandle when the object goes.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : m_type(type), m_handle(handle) {}
  ~OdbcHandle() { Reset(); }
  OdbcHandle(OdbcHandle&& other) noexcept : m_type(other.m_type), m_handle(other.m_handle) {
    other.m_handle = SQL_NULL_HANDLE;
  }
  OdbcHandle& operator=(OdbcHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      m_type = other.m_type;
      m_handle = other.m_handle;
      other.m_handle = SQL_NULL_HANDLE;
    }
    return *this;
  }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  SQLHANDLE Get() const { return m_handle; }
  SQLSMALLINT Type() const { return m_type; }
  explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
  void Reset() {
    if (m_handle != SQL_NULL_HANDLE) SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
  }

 private:
  SQLSMALLINT m_type = SQL_HANDLE_ENV;
  SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// The process's ODBC 3 environment, created on first use.
std::shared_ptr<OdbcHandle> SharedEnvironment();

// An open ODBC connection: disconnects, then frees its handle, when the last owner lets go.
// Sessions, commands and rowsets share it so a statement never outlives its connection.
class OdbcConnection {
 public:
  OdbcConnection(std::shared_ptr<OdbcHandle> environment, OdbcHandle connection)
      : m_environment(std::move(environment)), m_connection(std::move(connection)) {}
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  SQLHDBC Get() const { return m_connection.Get(); }
  void SetConnected() { m_connected = true; }

  // The seconds each statement of this connection may run (SQL_ATTR_QUERY_TIMEOUT); 0: no
  // limit is set on statements (the connection's read timeout still holds).
  void SetQueryTimeout(int32_t seconds) { m_queryTimeout = seconds; }
  // Sets the query timeout on a statement of this connection.
  void BoundStatement(SQLHSTMT statement) const {
    if (m_queryTimeout > 0)
      SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)), 0);
  }

  // Held around every driver call on this connection and its statements, so the two threads
  // that share a side's session never call into the driver on one connection at once.
  std::unique_lock<std::recursive_mutex> LockCalls() { return std::unique_lock(m_callMutex); }

 private:
  std::recursive_mutex m_callMutex;
  std::shared_ptr<OdbcHandle> m_environment;
  OdbcHandle m_connection;
  bool m_connected = false;
  int32_t m_queryTimeout = 0;
};

// The diagnostic records of a handle, each with its SQLSTATE, native error and message. The
// description is the driver's message; `secret`, when at least three characters long, is
// replaced by "*****" wherever it appears.
std::vector<ErrorRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, HResult result,
                                         const std::string& secret = {});

inline bool OdbcOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace transita::odbc
