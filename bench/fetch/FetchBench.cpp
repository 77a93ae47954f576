// The fetch benchmark: reads 100,000 rows of 10 columns as text through the data access layer
// (provider "MSDASQL", CreateCommand/ExecuteCommand/BindAsText/FetchNext) and, in the same run
// and on the same driver and server, through a plain ODBC loop (SQLExecDirect, SQLFetch,
// SQLGetData into reused 8,192-byte buffers; and SQLBindCol into such buffers, SQLFetch alone).
// It starts the test database server itself (tests/fixtures/testdb start DIR) and creates the
// table when it is missing.
//   fetch_bench [DIR]    DIR defaults to $BENCH_DB_DIR or ./benchdb
// Before the last line, "fetch_bound: ratio_vs_bound_odbc=R": the layer's time over the bound
// loop's. The last output line is "fetch: ratio_vs_odbc=R ratio_vs_getdata=G rows_per_s=N": R is
// the layer's time over the bound loop's, the fastest plain ODBC reader and the layer's own way
// of reading (best of the rounds); G the layer's time over the SQLGetData loop's, which is slower
// than either and flatters the layer; N the layer's rows per second.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dataaccess/DataAccess.h"
#include "dataaccess/QueryReport.h"
#include "port/Controller.h"

namespace {

using namespace transita;

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr int kRounds = 9;
constexpr const char* kQuery =
    "select id, code, name, city, country, note, amount, created, updated, flag from fetchbench.rows100k";

// A controller that prints log lines to stderr.
class PrintController : public Controller {
 public:
  void ShowTip(const std::string& text) override {}
  void SetStatusText(const std::string& text) override {}
  Prompter& GetPrompter() override { std::abort(); }

 protected:
  void AppendLine(LogLine line) override { std::fprintf(stderr, "%s\n", line.text.c_str()); }
};

bool LoadEnv(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  return true;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads every row through the layer; returns the bytes read (so nothing is optimised away).
size_t ReadThroughLayer(Session& session, long& rows) {
  PropertySet properties = CommandRowsetProperties();
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  if (CreateCommand(session, kQuery, command) != S_OK || ExecuteCommand(*command, properties, rowset) != S_OK ||
      !rowset) {
    std::fprintf(stderr, "layer: %s\n", ProviderErrorText(command.get(), InterfaceId::ICommandPrepare).c_str());
    std::exit(1);
  }
  std::vector<ColumnInfo> columns;
  GetColumnInfo(*rowset, columns);
  TextRow row;
  BindAsText(*rowset, columns.size(), row);
  size_t bytes = 0;
  rows = 0;
  while (FetchNext(*rowset, row)) {
    ++rows;
    for (size_t i = 0; i < row.ColumnCount(); ++i) bytes += row[i].length;
  }
  CloseRowset(rowset, command);
  return bytes;
}

struct PlainOdbc {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ~PlainOdbc() {
    if (dbc) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// The same rows through ODBC directly: SQLFetch and SQLGetData(SQL_C_CHAR) per column into
// buffers of 8,192 bytes allocated once.
size_t ReadThroughOdbc(PlainOdbc& odbc, long& rows) {
  static std::vector<char> buffers(static_cast<size_t>(kColumns) * 8192);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, odbc.dbc, &stmt);
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS))) {
    std::fprintf(stderr, "plain ODBC: the query failed\n");
    std::exit(1);
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  size_t bytes = 0;
  rows = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    ++rows;
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      SQLLEN indicator = 0;
      SQLGetData(stmt, i, SQL_C_CHAR, buffers.data() + (i - 1) * 8192, 8192, &indicator);
      if (indicator > 0) bytes += static_cast<size_t>(std::min<SQLLEN>(indicator, 8191));
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return bytes;
}

// The same rows with every column bound (SQLBindCol, SQL_C_CHAR, 8,192 bytes) and SQLFetch
// alone: what a plain ODBC program that binds does.
size_t ReadThroughOdbcBound(PlainOdbc& odbc, long& rows) {
  static std::vector<char> buffers(static_cast<size_t>(kColumns) * 8192);
  static std::vector<SQLLEN> indicators(kColumns);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, odbc.dbc, &stmt);
  if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS))) {
    std::fprintf(stderr, "plain ODBC: the query failed\n");
    std::exit(1);
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  for (SQLUSMALLINT i = 1; i <= columns; ++i)
    SQLBindCol(stmt, i, SQL_C_CHAR, buffers.data() + (i - 1) * 8192, 8192, &indicators[i - 1]);
  size_t bytes = 0;
  rows = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    ++rows;
    for (SQLSMALLINT i = 0; i < columns; ++i)
      if (indicators[i] > 0) bytes += static_cast<size_t>(std::min<SQLLEN>(indicators[i], 8191));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dir = argc > 1 ? argv[1] : (Env("BENCH_DB_DIR").empty() ? "benchdb" : Env("BENCH_DB_DIR"));
  const std::string start = std::string(TRANSITA_SOURCE_DIR) + "/tests/fixtures/testdb start '" + dir + "' >&2";
  if (std::system(start.c_str()) != 0) {
    std::fprintf(stderr, "fetch_bench: the test database did not start\n");
    return 1;
  }
  if (!LoadEnv(dir + "/testdb.env")) {
    std::fprintf(stderr, "fetch_bench: cannot read %s/testdb.env\n", dir.c_str());
    return 1;
  }
  RegisterBuiltInProviders();
  PropertySet init;
  AddBstrProperty(init, DBPROP_AUTH_PASSWORD, Env("TRANSITA_TEST_PASSWORD"));
  AddBstrProperty(init, DBPROP_AUTH_USERID, Env("TRANSITA_TEST_USER"));
  AddBstrProperty(init, DBPROP_INIT_DATASOURCE, Env("TRANSITA_TEST_DSN"));
  OpenDataSourceResult opened = OpenDataSource(kMsdasqlProgId, init);
  std::shared_ptr<Session> session;
  if (!opened || OpenSession(opened.dataSource, session) != S_OK) {
    std::fprintf(stderr, "fetch_bench: %s\n", opened.errorText.c_str());
    return 1;
  }

  PrintController controller;
  const std::string count =
      QueryFirstValue(controller, session, "select count(*) from fetchbench.rows100k", Report::Quiet);
  if (count != std::to_string(kRows)) {
    std::fprintf(stderr, "fetch_bench: creating the table fetchbench.rows100k\n");
    const char* setup[] = {
        "create database if not exists fetchbench",
        "drop table if exists fetchbench.rows100k",
        "create table fetchbench.rows100k (id int not null primary key, code char(8) not null, name varchar(60),"
        " city varchar(40), country varchar(40), note varchar(200), amount decimal(12,2), created date,"
        " updated datetime, flag int)",
        "insert into fetchbench.rows100k select seq, concat('C', lpad(seq, 7, '0')),"
        " concat('Customer number ', seq), concat('City ', seq mod 997), if(seq mod 3 = 0, 'Deutschland', 'Česko'),"
        " if(seq mod 11 = 0, null, repeat('note text ', 1 + seq mod 12)), (seq * 37 mod 100000) / 100,"
        " date_add('2020-01-01', interval seq mod 1500 day), date_add('2020-01-01 08:00:00', interval seq minute),"
        " seq mod 2 from seq_1_to_100000",
    };
    for (const char* sql : setup)
      if (!ExecuteSql(controller, session, sql, Report::Outcome)) return 1;
  }

  PlainOdbc odbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &odbc.env);
  SQLSetEnvAttr(odbc.env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, odbc.env, &odbc.dbc);
  const std::string connection =
      "DSN=" + Env("TRANSITA_TEST_DSN") + ";UID=" + Env("TRANSITA_TEST_USER") + ";PWD=" + Env("TRANSITA_TEST_PASSWORD");
  if (!SQL_SUCCEEDED(SQLDriverConnect(odbc.dbc, nullptr,
                                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())), SQL_NTS,
                                      nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    std::fprintf(stderr, "fetch_bench: plain ODBC connection failed\n");
    return 1;
  }

  // Warm both paths once, then alternate the rounds so both see the same server state.
  long rows = 0;
  ReadThroughLayer(*session, rows);
  ReadThroughOdbc(odbc, rows);
  double bestLayer = 1e9, bestOdbc = 1e9, bestBound = 1e9;
  size_t layerBytes = 0, odbcBytes = 0;
  long layerRows = 0, odbcRows = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    layerBytes = ReadThroughLayer(*session, layerRows);
    const double layer = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    odbcBytes = ReadThroughOdbc(odbc, odbcRows);
    const double plain = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    long boundRows = 0;
    const size_t boundBytes = ReadThroughOdbcBound(odbc, boundRows);
    const double bound = Seconds(t0);
    if (boundRows != kRows || boundBytes != odbcBytes) {
      std::fprintf(stderr, "fetch_bench: the bound loop read different data (%ld rows, %zu bytes)\n", boundRows,
                   boundBytes);
      return 1;
    }
    bestLayer = std::min(bestLayer, layer);
    bestOdbc = std::min(bestOdbc, plain);
    bestBound = std::min(bestBound, bound);
    std::printf("round %d: layer %.3fs  plain ODBC %.3fs  bound ODBC %.3fs\n", round + 1, layer, plain, bound);
  }
  if (layerRows != kRows || odbcRows != kRows || layerBytes != odbcBytes) {
    std::fprintf(stderr, "fetch_bench: the two paths read different data (%ld/%ld rows, %zu/%zu bytes)\n", layerRows,
                 odbcRows, layerBytes, odbcBytes);
    return 1;
  }
  std::printf("layer: best %.3fs for %ld rows x %d columns (%zu bytes of text)\n", bestLayer, layerRows, kColumns,
              layerBytes);
  std::printf("plain ODBC: best %.3fs, bound: best %.3fs\n", bestOdbc, bestBound);
  std::printf("fetch_bound: ratio_vs_bound_odbc=%.3f\n", bestLayer / bestBound);
  std::printf("fetch: ratio_vs_odbc=%.3f ratio_vs_getdata=%.3f rows_per_s=%.0f\n", bestLayer / bestBound,
              bestLayer / bestOdbc, kRows / bestLayer);
  return 0;
}
