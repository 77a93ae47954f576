// The workbook SQL engine benchmark: 65,535 INSERT statements of 10 text values each, the
// statements a migration sends, executed one by one (each parsed) through the data access
// layer as the migration sends them (ExecuteSql on a session of the workbook provider, with
// its save points), and the workbook saved when the session is released;
// beside it the sqlite3 library executing the same statements one by one into an in-memory
// database inside one transaction. Each side runs five times; the medians are compared.
// The last line is the summary: engine: ratio_vs_sqlite=R statements_per_s=N (our time over
// SQLite's).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dataaccess/DataAccess.h"
#include "excel/provider/JetProvider.h"
#include "port/Controller.h"
#include "xls/Error.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace {

constexpr int kRows = 65535;
constexpr int kColumns = 10;
constexpr int kRuns = 5;

std::vector<std::string> Statements() {
  std::vector<std::string> out;
  out.reserve(kRows);
  char cell[48];
  for (int r = 0; r < kRows; ++r) {
    std::string s = "insert into Bench values (";
    for (int c = 0; c < kColumns; ++c) {
      std::snprintf(cell, sizeof cell, "%s'R%05dC%02d distinct text'", c ? "," : "", r, c);
      s += cell;
    }
    s += ");\n";
    out.push_back(std::move(s));
  }
  return out;
}

std::string CreateStatement() {
  std::string s = "Create Table Bench (";
  for (int c = 0; c < kColumns; ++c) s += (c ? " ,`c" : "`c") + std::to_string(c) + "` Text";
  return s + ")";
}

// The log goes to stderr (only failures are logged: the inserts run with reporting off).
class BenchController : public transita::Controller {
 public:
  void ShowTip(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  transita::Prompter& GetPrompter() override { std::abort(); }

 protected:
  void AppendLine(transita::LogLine line) override { std::fprintf(stderr, "%s\n", line.text.c_str()); }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the whole time; `saveSeconds` gets the part the final save took (the release of the
// session and its data source).
double RunEngine(const std::vector<std::string>& statements, const std::string& path, double& saveSeconds) {
  using namespace transita;
  {
    xls::Workbook empty;  // a new database as the program creates it: one empty sheet
    empty.AddSheet("Sheet3");
    xls::SaveWorkbook(empty, path);
  }
  BenchController controller;
  const auto start = std::chrono::steady_clock::now();
  PropertySet init;
  AddBstrProperty(init, DBPROP_INIT_DATASOURCE, path);
  AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
  OpenDataSourceResult opened = OpenDataSource(kJetProgId, init);
  std::shared_ptr<Session> session;
  if (!opened || OpenSession(opened.dataSource, session) != S_OK) {
    std::fprintf(stderr, "engine: %s\n", opened.errorText.c_str());
    std::exit(1);
  }
  if (!ExecuteSql(controller, session, CreateStatement(), Report::Quiet)) {
    ExecuteSql(controller, session, CreateStatement(), Report::Outcome);  // logs the provider's text
    std::exit(1);
  }
  for (const std::string& s : statements) {
    if (!ExecuteSql(controller, session, s, Report::Quiet)) {
      ExecuteSql(controller, session, s, Report::Outcome);
      std::exit(1);
    }
  }
  const auto saveStart = std::chrono::steady_clock::now();
  session.reset();
  opened.dataSource.reset();
  saveSeconds = Seconds(saveStart);
  return Seconds(start);
}

double RunSqlite(const std::vector<std::string>& statements) {
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::exit(1);
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
      std::exit(1);
    }
  };
  exec("BEGIN");
  exec(CreateStatement());
  for (const std::string& s : statements) exec(s);
  exec("COMMIT");
  sqlite3_close(db);
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/tmp/engine_bench_" + std::to_string(::getpid()) + ".xls";
  const std::vector<std::string> statements = Statements();
  transita::RegisterWorkbookProvider();
  std::vector<double> engine, saves, sqlite;
  try {
    for (int i = 0; i < kRuns; ++i) {
      double save = 0;
      engine.push_back(RunEngine(statements, path, save));
      saves.push_back(save);
      sqlite.push_back(RunSqlite(statements));
    }
  } catch (const xls::Error& e) {
    std::fprintf(stderr, "engine: %s\n", e.what());
    return 1;
  }
  if (argc <= 1) ::unlink(path.c_str());
  const double e = Median(engine), s = Median(sqlite);
  std::printf("engine: %d inserts + save, median of %d: %.3fs (the final save %.3fs)\n", kRows, kRuns, e,
              Median(saves));
  std::printf("sqlite: %d inserts in one transaction, in memory, median of %d: %.3fs\n", kRows, kRuns, s);
  std::printf("engine: ratio_vs_sqlite=%.3f statements_per_s=%.0f\n", e / s, kRows / e);
  return 0;
}
