// The raw ODBC fetch: runs one query through unixODBC alone and reads every row, the floor
// that a migration's reading side is measured against (bench/migrate/run_migrate.sh).
//   odbc_raw_fetch [--block N] QUERY
// Connects with TRANSITA_TEST_DSN, TRANSITA_TEST_USER and TRANSITA_TEST_PASSWORD. Every column
// is bound as SQL_C_CHAR into a buffer of 8,192 bytes, the size of the data access layer's text
// slots; with --block N, N rows are fetched at a time (a block cursor, row-wise binding).
// Prints "rows=R cells_bytes=B" on standard output; exit status 1 when a call failed.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr SQLLEN kBufferBytes = 8192;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof(message), &length);
  std::fprintf(stderr, "odbc_raw_fetch: %s failed: [%s] %s\n", what, state, message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  SQLULEN block = 1;
  int at = 1;
  if (argc > 2 && std::strcmp(argv[1], "--block") == 0) {
    block = std::strtoul(argv[2], nullptr, 10);
    at = 3;
  }
  if (argc != at + 1 || block == 0) {
    std::fprintf(stderr, "usage: odbc_raw_fetch [--block N] QUERY\n");
    return 64;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string connection =
      "DSN=" + Env("TRANSITA_TEST_DSN") + ";UID=" + Env("TRANSITA_TEST_USER") + ";PWD=" + Env("TRANSITA_TEST_PASSWORD");
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())),
                                      SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    return Fail(SQL_HANDLE_DBC, dbc, "connecting");
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(argv[at]), SQL_NTS)))
    return Fail(SQL_HANDLE_STMT, stmt, "the query");
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);

  // Row-wise: per row, each column's buffer and then its indicator.
  const size_t columnBytes = kBufferBytes + sizeof(SQLLEN);
  const size_t rowBytes = columnBytes * static_cast<size_t>(columns);
  std::vector<char> rows(rowBytes * block);
  SQLULEN fetched = 0;
  if (block > 1) {
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowBytes), 0);
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0)))
      return Fail(SQL_HANDLE_STMT, stmt, "SQL_ATTR_ROW_ARRAY_SIZE");
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  }
  for (SQLSMALLINT c = 0; c < columns; ++c) {
    char* buffer = rows.data() + columnBytes * static_cast<size_t>(c);
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffer, kBufferBytes,
                                  reinterpret_cast<SQLLEN*>(buffer + kBufferBytes))))
      return Fail(SQL_HANDLE_STMT, stmt, "SQLBindCol");
  }
  unsigned long long count = 0, bytes = 0;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    const SQLULEN n = block > 1 ? fetched : 1;
    for (SQLULEN r = 0; r < n; ++r) {
      const char* row = rows.data() + rowBytes * r;
      for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLLEN indicator = 0;
        std::memcpy(&indicator, row + columnBytes * static_cast<size_t>(c) + kBufferBytes, sizeof(indicator));
        if (indicator > 0) bytes += static_cast<unsigned long long>(indicator);
      }
    }
    count += n;
  }
  if (rc != SQL_NO_DATA) return Fail(SQL_HANDLE_STMT, stmt, "SQLFetch");
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  std::printf("rows=%llu cells_bytes=%llu\n", count, bytes);
  return 0;
}
