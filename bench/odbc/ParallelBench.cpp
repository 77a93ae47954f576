// Connections side by side, for bench/run odbc: N threads of this process, or N processes,
// each with a connection of its own, connect and read every row of a SELECT (every column
// through SQLGetData as text), K times. Prints "seconds=S rows=R" for all of them together.
// Usage: odbc_parallel N threads|processes CONNECTION_STRING SQL K
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// A text as the ODBC calls take it.
SQLCHAR* Sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
SQLCHAR* Sql(const std::string& text) { return Sql(text.c_str()); }

// One connection's work; the rows it read, or -1 when a call failed (the reason on stderr).
long Work(const std::string& connection, const std::string& sql, int times) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  auto fail = [&](SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    std::fprintf(stderr, "%s: %s %s\n", what, state, text);
    return -1L;
  };
  if (!SQL_SUCCEEDED(
          SQLDriverConnect(dbc, nullptr, Sql(connection), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
    return fail(SQL_HANDLE_DBC, dbc, "connect");
  long rows = 0;
  for (int i = 0; i < times; ++i) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, Sql(sql), SQL_NTS))) return fail(SQL_HANDLE_STMT, stmt, "execute");
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    char buffer[512];
    SQLLEN indicator = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      for (SQLUSMALLINT c = 1; c <= columns; ++c) SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: odbc_parallel N threads|processes CONNECTION_STRING SQL K\n");
    return 64;
  }
  const int n = std::atoi(argv[1]);
  const bool processes = std::string(argv[2]) == "processes";
  const std::string connection = argv[3], sql = argv[4];
  const int times = std::atoi(argv[5]);
  const auto start = std::chrono::steady_clock::now();
  long total = 0;
  bool failed = false;
  if (processes) {
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) ::_exit(Work(connection, sql, times) < 0 ? 1 : 0);
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    total = -1;  // counted in the children
  } else {
    std::vector<long> rows(static_cast<size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { rows[static_cast<size_t>(i)] = Work(connection, sql, times); });
    for (std::thread& t : threads) t.join();
    for (long r : rows) {
      failed = failed || r < 0;
      total += r;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) return 1;
  std::printf("seconds=%.4f rows=%ld\n", seconds, total);
  return 0;
}
