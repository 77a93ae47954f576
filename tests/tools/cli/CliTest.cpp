// transita-cli driven as a user drives it: the real binary in a program directory of its own,
// the test server as the source, workbooks read back with xlrd. The window's procedures run
// in-process beside it (the migration tests' rig), so the two can be compared cell by cell.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/HostileNames.h"
#include "support/MigrationTestSupport.h"
#include "support/MissingTool.h"
#include "support/ScopedEnv.h"
#include "support/StallingRelay.h"
#include "support/TestDb.h"
#include "xlsx/Reader.h"

extern char** environ;

namespace transita::test {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A started transita-cli: its pid and where its output goes.
struct CliProcess {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

// Starts `program` (transita-cli) with `args`, its output going to files in `dir`.
CliProcess StartCli(const std::string& dir, const std::vector<std::string>& args,
                    const std::string& program = TRANSITA_CLI) {
  CliProcess process;
  process.outPath = dir + "/cli.out";
  process.errPath = dir + "/cli.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&process.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) process.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return process;
}

CliResult Finish(const CliProcess& process) {
  CliResult result;
  int status = 0;
  if (process.pid > 0 && waitpid(process.pid, &status, 0) == process.pid)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(process.outPath);
  result.err = ReadFile(process.errPath);
  return result;
}

// A number field of the JSON summary's task `index` (the summary puts one task on a line).
std::string JsonField(const std::string& json, int index, const std::string& field) {
  std::istringstream lines(json);
  std::string line;
  int task = -1;
  while (std::getline(lines, line)) {
    if (line.find("{\"kind\"") == std::string::npos) continue;
    if (++task != index) continue;
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"" + field + "\": (\"[^\"]*\"|[0-9.]+)"))) {
      std::string v = m[1];
      if (!v.empty() && v[0] == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return "<missing " + field + ">";
}

// The parts of log lines that do not change between runs: the timestamp cut off, the
// workbook's path replaced.
std::vector<std::string> LogMessages(const std::vector<std::string>& lines, const std::string& workbookBase) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    if (line.size() >= 24 && line[4] == '/' && line[13] == ':') line = line.substr(24);
    if (line.rfind("transita-cli: ", 0) == 0) continue;
    for (size_t at; (at = line.find(workbookBase)) != std::string::npos;)
      line.replace(at, workbookBase.size(), "<book>");
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class CliTest : public MigrationTest {
 protected:
  void SetUp() override {
    MigrationTest::SetUp();
    m_cliHome = m_home + "cli";
    std::filesystem::create_directories(m_cliHome);
    m_cliBook = m_cliHome + "/nightly.xls";
    WriteSettings();
    setenv("TRANSITA_SOURCE_PASSWORD", TestDb().password.c_str(), 1);
    setenv("NO_COLOR", "1", 1);
  }
  void TearDown() override {
    unsetenv("TRANSITA_SOURCE_PASSWORD");
    MigrationTest::TearDown();
  }

  // The settings a user of the window would have saved, without the password (it comes from
  // the environment), with `extra` lines added at the end.
  void WriteSettings(const std::string& extra = "") {
    WriteFile(m_cliHome + "/migrator.cfg",
              "[Public]\nConfig=true\nTips=true\nAutoBackup=false\n\n[SourceDB]\n"
              "Provider=Microsoft OLE DB Provider for ODBC Divers\nSourceName=" +
                  TestDb().dsn + "\nUserID=" + TestDb().user + "\nPassWord=\nCatalogName=" + TestDb().database +
                  "\n\n[TargetDB]\nProvider=Microsoft Jet 4.0 OLE DB Provider\nSourceName=" + m_cliBook +
                  "\nUserID=\nPassWord=\nCatalogName=\n" + extra);
  }

  CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", m_cliHome});
    return Finish(StartCli(m_cliHome, args));
  }

  std::string m_cliHome;
  std::string m_cliBook;
};

TEST_F(CliTest, EachCommandsErrorsGiveTheirExitStatusAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"migrate", "--frob"}, 2, "unknown option --frob"},
      {{"migrate", "Orders", "--password", "secret"}, 2, "never taken from the command line"},
      {{"migrate"}, 2, "migrate needs a TABLE"},
      {{"migrate", "--all", "Orders"}, 2, "not several"},
      {{"migrate", "NoSuchTable"}, 2, "the source database [sales] holds no table or view [NoSuchTable]"},
      {{"migrate", "Orders", "--condition", "Orders"}, 2, "--condition takes \"TABLE=WHERE TEXT\""},
      {{"migrate", "Orders", "--target", "/nonexistent/folder/x.xls"}, 2, "/nonexistent/folder does not exist"},
      {{"migrate", "Orders", "--database", "nosuchdb"}, 1, "the source could not be connected"},
      {{"tree", "sideways"}, 2, "tree shows \"source\" or \"target\""},
      {{"tree", "source", "extra"}, 2, "unexpected argument \"extra\""},
      {{"test", "--condition", "A=1"}, 2, "--condition belongs to migrate"},
      {{"migrate", "Orders", "--if-exists", "merge"}, 2, "--if-exists takes fail, replace or append, not \"merge\""},
      {{"migrate", "Orders", "--if-exists"}, 2, "--if-exists needs a value"},
      {{"backup", "--dir", "/tmp", "--if-exists", "append"}, 2, "--if-exists belongs to migrate and setup"},
      {{"setup", "--no-data-cache"}, 2, "--no-data-cache belongs to migrate"},
      {{"--home", "/nonexistent-home", "test"}, 2, "/nonexistent-home is not a directory"},
      {{"setup", "--provider", "x"}, 2, "setup needs --provider, --source-name and --target"},
      {{"backup"}, 2, "backup needs --dir DIR"},
      {{"backup", "--dir", "/tmp", "--target", "/nonexistent/x.xls"}, 2, "/nonexistent/x.xls does not exist"},
      {{"restore", "--into", "/tmp/x.xls"}, 2, "restore needs the BACKUP folder"},
      {{"restore", "/nonexistent-backup", "--into", "/tmp/x.xls"}, 2, "/nonexistent-backup does not exist"},
      {{"restore", "/tmp"}, 2, "restore needs --into WORKBOOK"},
  };
  for (const Case& c : cases) {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.text)) << c.args[0];
  }
  // Nothing was migrated by any of them, not even an empty workbook made (a database or a
  // table the source does not hold is found out before), and the settings file is as it was.
  EXPECT_FALSE(std::filesystem::exists(m_cliBook + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(m_cliBook));
  EXPECT_THAT(ReadFile(m_cliHome + "/migrator.cfg"), HasSubstr("PassWord=\n"));
}

TEST_F(CliTest, EveryCommandHasItsHelpAndTheHelpListsThemAll) {
  const CliResult top = Cli({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* command : {"check", "tree", "migrate", "backup", "restore", "test", "setup"}) {
    EXPECT_THAT(top.out, HasSubstr(std::string("  ") + command + " ")) << command;
    const CliResult r = Cli({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_THAT(r.out, HasSubstr(std::string("usage: transita-cli ") + command)) << command;
  }
  EXPECT_EQ(Cli({}).status, 2);
}

TEST_F(CliTest, SettingsFilesWithGarbageAreRefusedWithTheirLine) {
  WriteSettings("this line is no setting\n");
  const std::vector<std::string> lines = SplitLines(ReadFile(m_cliHome + "/migrator.cfg"));
  const std::string expected =
      "migrator.cfg:" + std::to_string(lines.size()) + ": not a setting: this line is no setting";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"test"}, {"tree"}, {"migrate", "Orders"}}) {
    const CliResult r = Cli(args);
    EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(expected)) << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(m_cliBook));

  // A damaged Condition.cfg stops a migration before it starts.
  WriteSettings();
  WriteFile(m_cliHome + "/Condition.cfg", "[sales]\nOrders=OrderID < 10\n\x01garbage\n");
  const CliResult migrate = Cli({"migrate", "Orders"});
  EXPECT_EQ(migrate.status, 2);
  EXPECT_THAT(migrate.err, HasSubstr("Condition.cfg:3: not a setting: ?garbage"));
  EXPECT_FALSE(std::filesystem::exists(m_cliBook));

  // Settings without connection settings, and no settings at all.
  WriteFile(m_cliHome + "/migrator.cfg", "[Public]\nConfig=false\n");
  EXPECT_THAT(Cli({"test"}).err, HasSubstr("Config is not \"true\""));
  std::filesystem::remove(m_cliHome + "/migrator.cfg");
  const CliResult none = Cli({"test"});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("no settings file"));
}

TEST_F(CliTest, CheckTestAndTreeShowWhatTheWindowShows) {
  const CliResult check = Cli({"check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_THAT(check.out, HasSubstr("Microsoft Jet 4.0 OLE DB Provider"));
  EXPECT_THAT(check.out, HasSubstr("Microsoft OLE DB Provider for SQL Server"));

  // The target workbook does not exist yet: Test Connections says so, and tree creates it.
  const CliResult missing = Cli({"test"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("Source Connection Successful!"));
  EXPECT_THAT(missing.out, HasSubstr("Target DB Connect ERROR!"));

  const CliResult tree = Cli({"tree", "source"});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_THAT(tree.out, HasSubstr("\n  sales\n    Tables\n"));
  EXPECT_THAT(tree.out, HasSubstr("\n      Orders\n        Fields\n          OrderID\n"));
  EXPECT_THAT(tree.out, HasSubstr("\n    Views\n"));
  const CliResult target = Cli({"tree", "target"});
  EXPECT_EQ(target.status, 0) << target.err;
  EXPECT_THAT(target.out, HasSubstr(m_cliBook + "\n  " + m_cliBook.substr(0, m_cliBook.size() - 4) + "\n"));

  const CliResult test = Cli({"test"});
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_THAT(test.out, HasSubstr("Source Connection Successful!\nTarget Connection Successful!\n"));

  // A wrong password from the environment: the source fails, the target still connects.
  setenv("TRANSITA_SOURCE_PASSWORD", "wrong-password", 1);
  const CliResult wrong = Cli({"test"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.out, HasSubstr("Source DB Connect ERROR!"));
  EXPECT_THAT(wrong.out, HasSubstr("Target Connection Successful!"));
  EXPECT_THAT(wrong.out + wrong.err, Not(HasSubstr("wrong-password")));
}

// The same table and the same database, once by the window's task procedures in-process and
// once by transita-cli: the same cells and the same log messages.
TEST_F(CliTest, MigrateGivesTheSameWorkbookAndLogAsTheWindowsProcedures) {
  ConnectSides("window");
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  ASSERT_EQ(Run(TaskKind::ConvertDatabase, "inventory", "", m_targetDatabase), TaskState::Success);
  const std::vector<std::string> windowLog = LogMessages(m_controller->Messages(), m_targetDatabase);
  m_controller->ShutdownRunner();
  m_controller->ReleaseSideConnection(kTargetSide);

  // -v: every line of the window's log, the copies' progress lines too.
  const CliResult table = Cli({"-v", "migrate", "Orders", "--json"});
  ASSERT_EQ(table.status, 0) << table.err;
  const CliResult database = Cli({"-v", "migrate", "--all", "--database", "inventory", "--json"});
  ASSERT_EQ(database.status, 0) << database.err;
  EXPECT_EQ(JsonField(database.out, 0, "kind"), "ConvertDatabase");
  EXPECT_EQ(JsonField(database.out, 0, "source_database"), "inventory");

  const WorkbookRead window = ReadWithXlrd(m_workbook);
  const WorkbookRead cli = ReadWithXlrd(m_cliBook);
  ASSERT_TRUE(window.error.empty()) << window.error;
  ASSERT_TRUE(cli.error.empty()) << cli.error;
  ASSERT_EQ(cli.sheets.size(), window.sheets.size());
  for (const SheetRead& sheet : window.sheets) {
    const SheetRead* other = cli.Sheet(sheet.name);
    ASSERT_NE(other, nullptr) << sheet.name;
    EXPECT_EQ(other->cells, sheet.cells) << sheet.name;
    EXPECT_EQ(other->headerBold, sheet.headerBold) << sheet.name;
    EXPECT_EQ(other->frozen, sheet.frozen) << sheet.name;
  }
  EXPECT_EQ(cli.names, window.names);

  // The log: every message of the window's runs, in order, from the first task's start.
  std::vector<std::string> cliLog = LogMessages(SplitLines(table.err), m_cliBook.substr(0, m_cliBook.size() - 4));
  const std::vector<std::string> more =
      LogMessages(SplitLines(database.err), m_cliBook.substr(0, m_cliBook.size() - 4));
  cliLog.insert(cliLog.end(), more.begin(), more.end());
  auto from = [](const std::vector<std::string>& log) {
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& line : log) {
      if (line.rfind("TABLE: [sales].[Orders] Migrating", 0) == 0) on = true;
      // Connecting is the command's own step, not the tasks'.
      if (on && line.find("Connect Source Database!") == std::string::npos &&
          line.find("Select Database") == std::string::npos)
        out.push_back(line);
    }
    return out;
  };
  auto windowTaskLog = from(windowLog);
  auto cliTaskLog = from(cliLog);
  // The CLI connected the sides once more before its second run; the window did not.
  std::erase_if(windowTaskLog,
                [](const std::string& l) { return l.find("Connect Target Database!") != std::string::npos; });
  std::erase_if(cliTaskLog,
                [](const std::string& l) { return l.find("Connect Target Database!") != std::string::npos; });
  std::erase_if(windowTaskLog,
                [](const std::string& l) { return l == "RESULT: The operation completed SUCCESSFULLY"; });
  std::erase_if(cliTaskLog, [](const std::string& l) { return l == "RESULT: The operation completed SUCCESSFULLY"; });
  EXPECT_GE(cliTaskLog.size(), 14u);
  EXPECT_EQ(cliTaskLog, windowTaskLog);
}

TEST_F(CliTest, JsonCountsMatchTheWorkbookAndAConditionHoldsForTheRunOnly) {
  WriteFile(m_cliHome + "/Condition.cfg", "[sales]\nCustomers=CustomerID <= 3\n");
  const CliResult r = Cli({"migrate", "Orders", "Customers", "Employees", "--condition", "Orders=OrderID <= 10100",
                           "--condition", "Employees=EmployeeID = 1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const WorkbookRead book = ReadWithXlrd(m_cliBook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  int index = 0;
  for (const char* name : {"Orders", "Customers", "Employees"}) {
    const SheetRead* sheet = book.Sheet(name);
    ASSERT_NE(sheet, nullptr) << name;
    EXPECT_EQ(JsonField(r.out, index, "kind"), "ConvertTable");
    EXPECT_EQ(JsonField(r.out, index, "source_object"), name);
    EXPECT_EQ(JsonField(r.out, index, "state"), "SUCCESS");
    EXPECT_EQ(JsonField(r.out, index, "rows_written"), std::to_string(sheet->rows - 1)) << name;
    EXPECT_EQ(JsonField(r.out, index, "rows_refused"), "0");
    EXPECT_EQ(JsonField(r.out, index, "values_cut"), "0");
    ++index;
  }
  EXPECT_EQ(book.Sheet("Orders")->rows, 101);
  EXPECT_EQ(book.Sheet("Customers")->rows, 4) << "the stored condition still holds";
  EXPECT_EQ(book.Sheet("Employees")->rows, 2);
  EXPECT_THAT(r.out, HasSubstr("\"exit_status\": 0"));
  // The program's condition file is untouched.
  EXPECT_EQ(ReadFile(m_cliHome + "/Condition.cfg"), "[sales]\nCustomers=CustomerID <= 3\n");

  // A second run into the same workbook: the sheets exist, so the tasks fail (exit 1).
  const CliResult again = Cli({"migrate", "Customers", "--json"});
  EXPECT_EQ(again.status, 1) << again.err;
  EXPECT_EQ(JsonField(again.out, 0, "state"), "FAILURE");
  EXPECT_THAT(again.err, HasSubstr("E::"));
}

// Tables named as the source tree shows them, hostile names among them (support/HostileNames.h),
// each to the sheet the rename rules give it, and "Order Details" of the sample database.
TEST_F(CliTest, MigrateFindsEveryTableByTheNameTheTreeShows) {
  ASSERT_TRUE(CreateHostileDatabase("hostile cli"));
  std::vector<std::string> args = {"migrate", "--database", "hostile cli", "--json"};
  for (const HostileTable& t : HostileTables()) args.push_back(t.table);
  const CliResult r = Cli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const WorkbookRead book = ReadWithXlrd(m_cliBook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  for (size_t i = 0; i < HostileTables().size(); ++i) {
    const HostileTable& t = HostileTables()[i];
    SCOPED_TRACE(t.table);
    EXPECT_EQ(JsonField(r.out, static_cast<int>(i), "state"), "SUCCESS");
    const SheetRead* sheet = book.Sheet(t.sheet);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rows, 3);
    EXPECT_EQ(sheet->cells[1][1].second, t.table);
    if (t.sheet != t.table) {
      EXPECT_THAT(r.err, HasSubstr("[" + t.table + "] is written to sheet [" + t.sheet + "]"));
    }
  }

  const std::string details = m_cliHome + "/details.xls";
  const CliResult sample = Cli({"migrate", "Order Details", "--target", details});
  ASSERT_EQ(sample.status, 0) << sample.err;
  const WorkbookRead detailsBook = ReadWithXlrd(details, true);
  ASSERT_TRUE(detailsBook.error.empty()) << detailsBook.error;
  ASSERT_NE(detailsBook.Sheet("Order Details"), nullptr);
  EXPECT_EQ(detailsBook.Sheet("Order Details")->rows, 9001);
}

// "--target book.xlsx" alone makes an Excel 2007+ workbook, whatever provider the settings name
// for the target (a Jet provider opens .xls files only); ".xlsb" is refused saying why.
TEST_F(CliTest, AnXlsxTargetNeedsNoFurtherOptions) {
  const std::string book = m_cliHome + "/book.xlsx";
  const CliResult r = Cli({"migrate", "Orders", "Employees", "--target", book, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!"));
  const xlsx::Workbook workbook = xlsx::LoadWorkbook(book);
  ASSERT_TRUE(workbook.FindSheet("Orders"));
  ASSERT_TRUE(workbook.FindSheet("Employees"));
  EXPECT_EQ(xlsx::LoadSheetRows(workbook, *workbook.FindSheet("Orders")).size(), 4501u);
  EXPECT_EQ(xlsx::LoadSheetRows(workbook, *workbook.FindSheet("Employees")).size(), 7u);
  EXPECT_EQ(JsonField(r.out, 0, "rows_written"), "4500");

  const CliResult binary = Cli({"migrate", "Orders", "--target", m_cliHome + "/book.xlsb"});
  EXPECT_NE(binary.status, 0);
  EXPECT_THAT(binary.err, HasSubstr("Excel binary workbook (.xlsb)"));
  EXPECT_FALSE(std::filesystem::exists(m_cliHome + "/book.xlsb"));
}

// The database as typed reaches a server whose database names keep their case; a spelling it
// does not know fails before the workbook is made.
TEST_F(CliTest, TheDatabaseIsSentAsTypedAndAnUnknownOneMakesNoWorkbook) {
  ASSERT_TRUE(RunOnTestServer(
      "DROP DATABASE IF EXISTS `NightlyEU`; CREATE DATABASE `NightlyEU`; "
      "CREATE TABLE `NightlyEU`.`Regions` (Name VARCHAR(20)); INSERT INTO `NightlyEU`.`Regions` VALUES ('north');"));
  const CliResult r = Cli({"migrate", "--all", "--database", "NightlyEU"});
  ASSERT_EQ(r.status, 0) << r.err;
  const WorkbookRead book = ReadWithXlrd(m_cliBook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Regions"), nullptr);
  EXPECT_EQ(book.Sheet("Regions")->cells[1][0].second, "north");
  EXPECT_THAT(r.err, Not(HasSubstr("nightlyeu")));

  const std::string never = m_cliHome + "/never.xls";
  const CliResult unknown = Cli({"migrate", "--all", "--database", "nightlyeu", "--target", never});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("the source could not be connected"));
  EXPECT_FALSE(std::filesystem::exists(never));
}

// --typed writes numbers and dates as typed cells for the run, a condition holding as it does
// without it; migrator.cfg (TypedCells false) is not changed.
TEST_F(CliTest, TypedWritesNumberAndDateCellsForTheRun) {
  const std::string settings = ReadFile(m_cliHome + "/migrator.cfg");
  const CliResult r = Cli({"migrate", "Orders", "--typed", "--condition", "Orders=Freight >= 100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const WorkbookRead book = ReadWithXlrd(m_cliBook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* orders = book.Sheet("Orders");
  ASSERT_NE(orders, nullptr);
  ASSERT_GT(orders->rows, 1);
  ASSERT_LT(orders->rows, 4501);
  for (size_t row = 1; row < orders->cells.size(); ++row) {
    ASSERT_EQ(orders->cells[row][6].first, 2) << row;  // Freight: a number, as the condition chose
    EXPECT_GE(std::stod(orders->cells[row][6].second), 100) << row;
  }
  EXPECT_EQ(orders->cells[1][0].first, 2);  // OrderID: a number
  EXPECT_EQ(orders->cells[1][3].first, 3);  // OrderDate: a date
  EXPECT_EQ(orders->cells[1][7].first, 1);  // ShipName: a text
  EXPECT_EQ(ReadFile(m_cliHome + "/migrator.cfg"), settings);
}

// --no-data-cache: the rows reach the workbook and no copy of them reaches data_cache, for the
// run only (migrator.cfg is not changed; the next run keeps the copy again).
TEST_F(CliTest, NoDataCacheKeepsNoCopyOfTheRowsForTheRun) {
  const std::string settings = ReadFile(m_cliHome + "/migrator.cfg");
  const std::string cache = m_cliHome + "/data_cache/";
  const CliResult r = Cli({"migrate", "Customers", "--no-data-cache"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(cache + "Customers")) << cache;  // the create statement
  EXPECT_FALSE(std::filesystem::exists(cache + "Customers.data"));
  const WorkbookRead book = ReadWithXlrd(m_cliBook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Customers"), nullptr);
  EXPECT_GT(book.Sheet("Customers")->rows, 1);
  EXPECT_EQ(ReadFile(m_cliHome + "/migrator.cfg"), settings);
  ASSERT_EQ(Cli({"migrate", "Products"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(cache + "Products.data"));
}

// The nightly run: the whole database migrated into the same workbook twice. By the rule of
// --if-exists: fail ends the second run in failure ("already exists") with every sheet as the
// first run left it; replace leaves the source's rows, the sheets where they were; append
// gives each sheet both runs' rows under one header.
TEST_F(CliTest, ANightlyMigrationIntoTheSameWorkbookByEachRule) {
  for (const char* rule : {"fail", "replace", "append"}) {
    SCOPED_TRACE(rule);
    const std::string book = m_cliHome + "/nightly_" + rule + ".xls";
    const std::vector<std::string> args = {"migrate", "--all",       "--database", "inventory", "--target",
                                           book,      "--if-exists", rule,         "--json"};
    const CliResult first = Cli(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const WorkbookRead before = ReadWithXlrd(book);
    ASSERT_TRUE(before.error.empty()) << before.error;
    ASSERT_GE(before.sheets.size(), 3u);  // the workbook's first sheet, Warehouses, Stock

    const std::string bytes = ReadFile(book);
    const CliResult second = Cli(args);
    const WorkbookRead after = ReadWithXlrd(book);
    ASSERT_TRUE(after.error.empty()) << after.error;
    ASSERT_EQ(after.sheets.size(), before.sheets.size());
    for (size_t i = 0; i < before.sheets.size(); ++i) {
      const SheetRead& was = before.sheets[i];
      const SheetRead& now = after.sheets[i];
      EXPECT_EQ(now.name, was.name) << i;
      if (std::string(rule) != "append" || (was.name != "Warehouses" && was.name != "Stock")) {
        EXPECT_EQ(now.cells, was.cells) << was.name;
        continue;
      }
      ASSERT_EQ(now.rows, 2 * was.rows - 1) << was.name;
      EXPECT_EQ(now.cells[0], was.cells[0]) << was.name;
      for (int r = 1; r < was.rows; ++r) {
        EXPECT_EQ(now.cells[r], was.cells[r]) << was.name << " " << r;
        EXPECT_EQ(now.cells[was.rows - 1 + r], was.cells[r]) << was.name << " " << r;
      }
      EXPECT_TRUE(now.headerBold) << was.name;
    }
    if (std::string(rule) == "fail") {
      EXPECT_EQ(second.status, 1) << second.err;
      EXPECT_EQ(JsonField(second.out, 0, "state"), "FAILURE");
      EXPECT_THAT(second.err, HasSubstr("table \"Warehouses\" already exists"));
      EXPECT_THAT(second.err, HasSubstr("E::TABLE: Create [inventory].[Warehouses] ERROR !"));
      EXPECT_TRUE(ReadFile(book) == bytes) << "a refused run leaves the workbook's bytes alone";
    } else {
      EXPECT_EQ(second.status, 0) << second.err;
      EXPECT_EQ(JsonField(second.out, 0, "state"), "SUCCESS");
      EXPECT_EQ(JsonField(second.out, 0, "rows_written"), JsonField(first.out, 0, "rows_written"));
      EXPECT_THAT(second.err, HasSubstr(std::string(rule) == "replace"
                                            ? "Sheet [Stock] exists: dropped with its "
                                            : "Sheet [Stock] exists with the same columns: the rows of [Stock] are "
                                              "added below its "));
    }
  }
}

// setup --if-exists stores the rule as IfExists; every run goes by it unless --if-exists says
// otherwise for the run (and migrator.cfg keeps what setup wrote).
TEST_F(CliTest, SetupStoresTheRuleAndARunMayOverrideIt) {
  const CliResult setup =
      Cli({"setup", "--provider", "Microsoft OLE DB Provider for ODBC Divers", "--source-name", TestDb().dsn, "--user",
           TestDb().user, "--database", TestDb().database, "--target", m_cliBook, "--if-exists", "append"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  const std::string settings = ReadFile(m_cliHome + "/migrator.cfg");
  EXPECT_THAT(settings, HasSubstr("IfExists=append\n"));
  ASSERT_EQ(Cli({"migrate", "Customers"}).status, 0);
  const int rows = ReadWithXlrd(m_cliBook, true).Sheet("Customers")->rows;
  const CliResult again = Cli({"migrate", "Customers"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadWithXlrd(m_cliBook, true).Sheet("Customers")->rows, 2 * rows - 1);
  const std::string bytes = ReadFile(m_cliBook);
  const CliResult refused = Cli({"migrate", "Customers", "--if-exists", "fail"});
  EXPECT_TRUE(ReadFile(m_cliBook) == bytes) << "a refused run leaves the workbook's bytes alone";
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("already exists"));
  EXPECT_EQ(ReadWithXlrd(m_cliBook, true).Sheet("Customers")->rows, 2 * rows - 1);
  EXPECT_EQ(ReadFile(m_cliHome + "/migrator.cfg"), settings);
}

// transita-cli installed (bin/ beside share/doc/transita) without TRANSITA_HOME: the settings the
// administrator put beside the program are read, the conditions copied into the user's folder
// at the first run, the scripts written below the user's data folder, setup's settings saved in
// the user's folder; the program's folder gains nothing.
TEST_F(CliTest, AnInstalledProgramKeepsItsSettingsInTheUsersFolders) {
  namespace fs = std::filesystem;
  const std::string bin = m_home + "installed/bin/";
  fs::create_directories(bin);
  fs::create_directories(m_home + "installed/share/doc/transita");
  fs::copy_file(TRANSITA_CLI, bin + "transita-cli");
  fs::rename(m_cliHome + "/migrator.cfg", bin + "migrator.cfg");
  const std::string shippedSettings = ReadFile(bin + "migrator.cfg");
  WriteFile(bin + "Condition.cfg", "[sales]\nOrders=OrderID <= 10002\n");
  const std::string user = m_home + "user", config = m_home + "config";
  fs::create_directories(user);
  test::ScopedEnv home("HOME", user), xdgConfig("XDG_CONFIG_HOME", config), xdgData("XDG_DATA_HOME", std::nullopt),
      transitaHome("TRANSITA_HOME", std::nullopt);

  const CliResult migrate = Finish(StartCli(m_cliHome, {"migrate", "Orders", "--json"}, bin + "transita-cli"));
  ASSERT_EQ(migrate.status, 0) << migrate.err;
  EXPECT_EQ(JsonField(migrate.out, 0, "rows_written"), "2") << "the shipped condition holds";
  EXPECT_EQ(ReadFile(config + "/transita/Condition.cfg"), "[sales]\nOrders=OrderID <= 10002\n");
  EXPECT_TRUE(fs::is_directory(user + "/.local/share/transita/data_cache"));

  const CliResult setup = Finish(
      StartCli(m_cliHome,
               {"setup", "--provider", "Microsoft OLE DB Provider for ODBC Divers", "--source-name", TestDb().dsn,
                "--user", TestDb().user, "--database", TestDb().database, "--target", m_cliHome + "/setup.xls"},
               bin + "transita-cli"));
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_EQ(setup.out, config + "/transita/migrator.cfg\n");
  EXPECT_THAT(ReadFile(config + "/transita/migrator.cfg"), HasSubstr("setup.xls"));
  EXPECT_EQ(ReadFile(bin + "migrator.cfg"), shippedSettings);
  std::vector<std::string> programFiles;
  for (const auto& entry : fs::directory_iterator(bin)) programFiles.push_back(entry.path().filename());
  std::sort(programFiles.begin(), programFiles.end());
  EXPECT_EQ(programFiles, (std::vector<std::string>{"Condition.cfg", "migrator.cfg", "transita-cli"}));
}

TEST_F(CliTest, ABackupRestoresIntoAWorkbookWithTheSameCells) {
  ASSERT_EQ(Cli({"migrate", "Orders", "Customers"}).status, 0);
  const std::string backups = m_cliHome + "/backups";
  const CliResult missing = Cli({"backup", "NoSuchSheet", "--dir", backups});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("holds no table or view [NoSuchSheet]"));

  const CliResult backup = Cli({"backup", "--dir", backups, "--json"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(JsonField(backup.out, 0, "kind"), "BackupDatabase");
  EXPECT_EQ(JsonField(backup.out, 0, "category"), "BACKUP");
  EXPECT_TRUE(std::filesystem::exists(backups + "/nightly/TABLES/Orders.tbl"));
  EXPECT_TRUE(std::filesystem::exists(backups + "/nightly/DATA/Customers.data"));

  // The folder above holds one backup, so it names it as well as the backup's own folder.
  const std::string restored = m_cliHome + "/restored.xls";
  const CliResult restore = Cli({"restore", backups, "--into", restored, "--json"});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(JsonField(restore.out, 0, "kind"), "RestoreBackup");
  EXPECT_EQ(JsonField(restore.out, 0, "rows_written"), "4525");

  const WorkbookRead original = ReadWithXlrd(m_cliBook);
  const WorkbookRead copy = ReadWithXlrd(restored);
  ASSERT_TRUE(copy.error.empty()) << copy.error;
  for (const char* name : {"Orders", "Customers"}) {
    ASSERT_NE(copy.Sheet(name), nullptr) << name;
    EXPECT_EQ(copy.Sheet(name)->cells, original.Sheet(name)->cells) << name;
  }

  // One table alone.
  const CliResult one = Cli({"backup", "Customers", "--dir", m_cliHome + "/one", "--json"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(JsonField(one.out, 0, "kind"), "BackupObject");
  EXPECT_EQ(JsonField(one.out, 0, "target_object"), "Customers");
}

// A backup of an .xlsx workbook of typed cells restored into a new .xlsx gives the same cells,
// each of its kind.
TEST_F(CliTest, AnXlsxBackupRestoresIntoAnXlsxWithTheSameCells) {
  const std::string book = m_cliHome + "/kept.xlsx";
  ASSERT_EQ(Cli({"migrate", "Orders", "Customers", "--typed", "--target", book}).status, 0);
  const std::string backups = m_cliHome + "/xlsxbackups";
  const CliResult backup = Cli({"backup", "--dir", backups, "--target", book, "--json"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  const std::string restored = m_cliHome + "/restored.xlsx";
  const CliResult restore = Cli({"restore", backups, "--into", restored, "--json"});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(JsonField(restore.out, 0, "rows_written"), "4525");
  const xlsx::Workbook original = xlsx::LoadWorkbook(book);
  // The typed migration wrote numbers and dates.
  const std::vector<xlsx::RowValues> orders = xlsx::LoadSheetRows(original, *original.FindSheet("Orders"));
  ASSERT_GT(orders.size(), 1u);
  EXPECT_EQ(orders[1].cells[0].type, xlsx::CellType::Number);
  EXPECT_TRUE(orders[1].cells[3].date);
  const xlsx::Workbook copy = xlsx::LoadWorkbook(restored);
  for (const char* name : {"Orders", "Customers"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(copy.FindSheet(name));
    const std::vector<xlsx::RowValues> a = xlsx::LoadSheetRows(original, *original.FindSheet(name));
    const std::vector<xlsx::RowValues> b = xlsx::LoadSheetRows(copy, *copy.FindSheet(name));
    ASSERT_EQ(a.size(), b.size());
    for (size_t r = 0; r < a.size(); ++r) {
      ASSERT_EQ(a[r].cells.size(), b[r].cells.size()) << r;
      for (size_t c = 0; c < a[r].cells.size(); ++c) {
        EXPECT_EQ(a[r].cells[c].text, b[r].cells[c].text) << r;
        EXPECT_EQ(a[r].cells[c].type, b[r].cells[c].type) << r << " " << c;
        EXPECT_EQ(a[r].cells[c].number, b[r].cells[c].number) << r << " " << c;
        EXPECT_EQ(a[r].cells[c].date, b[r].cells[c].date) << r << " " << c;
      }
    }
  }
}

TEST_F(CliTest, CtrlCStopsTheCopyKeepsAValidWorkbookAndNeverShowsThePassword) {
  const CliProcess process =
      StartCli(m_cliHome, {"--home", m_cliHome, "-v", "migrate", "Tall", "--database", "oddities", "--json"});
  ASSERT_GT(process.pid, 0);
  // The whole copy takes well under a second: the child runs at a lower priority, so that on a
  // busy machine this test still sees the copy under way and interrupts it before its end.
  setpriority(PRIO_PROCESS, static_cast<id_t>(process.pid), 15);
  // Wait until rows are being copied.
  bool copying = false;
  for (int i = 0; i < 6000 && !copying; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    copying = ReadFile(process.errPath).find("[Tall] 2000 records converted!") != std::string::npos;
  }
  ASSERT_TRUE(copying) << ReadFile(process.errPath);
  // The password came from the environment: it is neither in the arguments nor in the output.
  const std::string cmdline = ReadFile("/proc/" + std::to_string(process.pid) + "/cmdline");
  EXPECT_THAT(cmdline, HasSubstr("Tall"));
  EXPECT_THAT(cmdline, Not(HasSubstr(TestDb().password)));
  kill(process.pid, SIGINT);
  const CliResult r = Finish(process);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Data Converting Terminaled!"));
  EXPECT_THAT(r.err + r.out, Not(HasSubstr(TestDb().password)));
  EXPECT_EQ(JsonField(r.out, 0, "state"), "FAILURE");
  EXPECT_THAT(r.out, HasSubstr("\"interrupted\": true"));

  const WorkbookRead book = ReadWithXlrd(m_cliBook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* tall = book.Sheet("Tall");
  ASSERT_NE(tall, nullptr);
  EXPECT_GT(tall->rows, 2000);
  EXPECT_LT(tall->rows, 65536);
  EXPECT_EQ(JsonField(r.out, 0, "rows_written"), std::to_string(tall->rows - 1));
}

// kill -9 at moments spread over a long migration into an .xlsx (its save points come every
// second or so, each a whole new file renamed over the old one): whenever the process dies, the
// workbook is absent (no save point yet) or a valid one that holds the header and the rows of
// a save point, every zip entry whole.
TEST_F(CliTest, KillNineDuringAnXlsxMigrationLeavesAValidWorkbook) {
  // About three seconds of copying (four columns, 1,100,000 rows: the last ones on "Big (2)").
  ASSERT_TRUE(RunOnTestServer(
      "SET SESSION max_recursive_iterations = 1200000; DROP DATABASE IF EXISTS xlsxkill; CREATE DATABASE xlsxkill; "
      "CREATE TABLE xlsxkill.Big (Id INT NOT NULL, Label VARCHAR(24) NOT NULL, A VARCHAR(24), B VARCHAR(24)); "
      "INSERT INTO xlsxkill.Big WITH RECURSIVE s (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1100000) "
      "SELECT n, CONCAT('row ', n), CONCAT('a', n), CONCAT('b', n) FROM s;"));
  const std::string book = m_cliHome + "/killed.xlsx";
  int withRows = 0;
  for (const int at : {250000, 500000, 700000, 900000, 1050000}) {
    SCOPED_TRACE(at);
    std::filesystem::remove(book);
    const CliProcess process =
        StartCli(m_cliHome, {"--home", m_cliHome, "-v", "migrate", "Big", "--database", "xlsxkill", "--target", book});
    ASSERT_GT(process.pid, 0);
    const std::string line = "[Big] " + std::to_string(at) + " records converted!";
    bool reached = false;
    for (int i = 0; i < 60000 && !reached; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      reached = ReadFile(process.errPath).find(line) != std::string::npos;
    }
    ASSERT_TRUE(reached) << ReadFile(process.errPath);
    kill(process.pid, SIGKILL);
    Finish(process);
    if (!std::filesystem::exists(book)) continue;  // killed before its first save point
    const xlsx::Workbook workbook = xlsx::LoadWorkbook(book);
    const std::optional<size_t> sheet = workbook.FindSheet("Big");
    if (!sheet) continue;  // the save of the new workbook, before the sheet was created
    uint64_t rows = 0;
    std::string last;
    xlsx::ReadSheetRows(workbook, *sheet, [&](const xlsx::RowValues& row) {
      ++rows;
      if (row.cells.size() == 4) last = row.cells[1].text;
      return true;
    });
    ASSERT_GE(rows, 1u);
    EXPECT_LE(rows, std::min<uint64_t>(static_cast<uint64_t>(at) + 2001, 1048576));
    if (rows > 1) {
      ++withRows;
      EXPECT_EQ(last, "row " + std::to_string(rows - 1));
    }
    // Python's zip reader finds every entry whole (their CRCs match).
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() "
                           "is not None)\" '" +
                           book + "'")
                              .c_str()),
              0);
  }
  // Save points come by time, the kills by rows: on this machine most kills come after one.
  EXPECT_GE(withRows, 1) << "no kill came after a save point";
  RunOnTestServer("DROP DATABASE IF EXISTS xlsxkill;");
}

TEST_F(CliTest, ASecondCtrlCEndsAtOnceWithTheWorkbookStillValid) {
  // After the first press the run ends within milliseconds (the copy stops, the workbook is
  // saved): the second press is sent as soon as the first is acknowledged, and the run is
  // tried again (into a new workbook) when it ended before the second press came.
  CliResult r;
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::filesystem::remove(m_cliBook);  // each try migrates into a new workbook
    const CliProcess process =
        StartCli(m_cliHome, {"--home", m_cliHome, "-v", "migrate", "Tall", "--database", "oddities"});
    ASSERT_GT(process.pid, 0);
    bool copying = false;
    for (int i = 0; i < 3000 && !copying; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      copying = ReadFile(process.errPath).find("[Tall] 2000 records converted!") != std::string::npos;
    }
    ASSERT_TRUE(copying) << ReadFile(process.errPath);
    kill(process.pid, SIGINT);
    bool acknowledged = false;
    for (int i = 0; i < 20000 && !acknowledged; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      acknowledged = ReadFile(process.errPath).find("interrupted: stopping") != std::string::npos;
    }
    kill(process.pid, SIGINT);
    r = Finish(process);
    if (r.err.find("interrupted again: ending now") != std::string::npos) break;
  }
  EXPECT_EQ(r.status, 130);
  EXPECT_THAT(r.err, HasSubstr("interrupted again: ending now"));
  // The workbook is its last save: the empty workbook the run began with, or a save point.
  const WorkbookRead book = ReadWithXlrd(m_cliBook, true);
  EXPECT_TRUE(book.error.empty()) << book.error;
}

// A source server that stops answering: a run ends within the request timeout of migrator.cfg
// with the driver's reason; without waiting for it, a second Ctrl-C (or SIGTERM), however long
// after the first, ends the run at once.
TEST_F(CliTest, AStalledSourceEndsTheRunWithinItsTimeoutOrAtTheSecondInterrupt) {
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "ended by a second interrupt" : "ended by the request timeout");
    StallingRelay relay(std::stoi(TestDb().port));
    relay.StallOnClientText("Orders");  // the first statement about the table never arrives
    std::filesystem::remove(m_cliBook);
    WriteFile(m_cliHome + "/migrator.cfg",
              "[Public]\nConfig=true\nTips=true\nAutoBackup=false\n\n[SourceDB]\nProvider=TCP/IP:Port\n"
              "SourceName=127.0.0.1:" +
                  std::to_string(relay.Port()) + "\nUserID=" + TestDb().user +
                  "\nPassWord=\nCatalogName=" + TestDb().database +
                  "\n\n[TargetDB]\nProvider=Microsoft Jet 4.0 OLE DB Provider\nSourceName=" + m_cliBook +
                  "\nUserID=\nPassWord=\nCatalogName=\n\n[Source]\nRequestTimeout=" + (interrupt ? "600" : "3") + "\n");
    // The test driver takes the port from the environment (the SQL Server form of the address
    // is not its own): the run's reaches the relay.
    std::optional<ScopedEnv> port;
    port.emplace("MYSQL_TCP_PORT", std::to_string(relay.Port()));
    const CliProcess process = StartCli(m_cliHome, {"--home", m_cliHome, "migrate", "Orders"});
    port.reset();
    ASSERT_GT(process.pid, 0);
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      started = ReadFile(process.errPath).find("Connect Source Database!") != std::string::npos;
    }
    EXPECT_TRUE(started) << ReadFile(process.errPath);
    const auto start = std::chrono::steady_clock::now();
    if (interrupt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(process.pid, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // longer than a double press
      kill(process.pid, SIGTERM);
    }
    const CliResult r = Finish(process);
    const auto took = std::chrono::steady_clock::now() - start;
    if (interrupt) {
      EXPECT_EQ(r.status, 130) << r.err;
      EXPECT_THAT(r.err, HasSubstr("interrupted again: ending now"));
      EXPECT_LT(took, std::chrono::seconds(10));
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_LT(took, std::chrono::seconds(40)) << "a 3-second request timeout";
      // The stall is met by the select, or earlier, by the read of the table's columns.
      EXPECT_THAT(r.err, AnyOf(HasSubstr("Lost connection"), HasSubstr("Connection not open"),
                               HasSubstr("the source does not answer")));
      EXPECT_THAT(r.err, Not(HasSubstr("No statement text was set.")));
    }
  }
}

// The window's target connection, idle, keeps no nightly run out of its workbook: transita-cli
// writes into the workbook the window shows, the window's tree shows the new sheet after a
// refresh, and the window's next task writes into the workbook as the run left it.
TEST_F(CliTest, AnIdleWindowKeepsNoRunOutOfTheWorkbookItShows) {
  ConnectSides("window");
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Customers", m_targetDatabase), TaskState::Success);
  const std::string lockFile = std::filesystem::path(m_workbook).parent_path().string() + "/." +
                               std::filesystem::path(m_workbook).filename().string() + ".lock";
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the idle connection still holds the writer lock";

  const CliResult run = Cli({"migrate", "Orders", "--target", m_workbook});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("in use by another writer")));

  auto tablesOfTree = [&] {
    m_controller->ReloadSideTree(kTargetSide);
    std::vector<std::string> tables;
    const std::shared_ptr<const TreeItems> items = m_controller->Tree(kTargetSide).Items();
    for (const TreeItem& item : items->items)
      if (item.level == kLevelTable) tables.push_back(item.text);
    return tables;
  };
  EXPECT_THAT(tablesOfTree(), ::testing::IsSupersetOf({"Customers", "Orders"}));

  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Employees", m_targetDatabase), TaskState::Success);
  EXPECT_THAT(tablesOfTree(), ::testing::IsSupersetOf({"Customers", "Orders", "Employees"}));
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  for (const char* sheet : {"Customers", "Orders", "Employees"}) {
    const SheetRead* read = book.Sheet(sheet);
    ASSERT_NE(read, nullptr) << sheet;
    EXPECT_GT(read->rows, 1) << sheet;
  }
  EXPECT_FALSE(std::filesystem::exists(lockFile));
}

// A run that ends without its destructors: killed, it leaves its lock file, which the next run
// takes over with a line saying so and removes; interrupted twice, it removes the file itself.
TEST_F(CliTest, AKilledRunsLockIsTakenOverAndNoRunLeavesItsLockBehind) {
  ASSERT_TRUE(RunOnTestServer(
      "SET SESSION max_recursive_iterations = 400000; DROP DATABASE IF EXISTS lockkill; CREATE DATABASE lockkill; "
      "CREATE TABLE lockkill.Big (Id INT NOT NULL, Label VARCHAR(24) NOT NULL); "
      "INSERT INTO lockkill.Big WITH RECURSIVE s (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 400000) "
      "SELECT n, CONCAT('row ', n) FROM s;"));
  const std::string book = m_cliHome + "/locked.xls";
  const std::string lockFile = m_cliHome + "/.locked.xls.lock";
  struct Case {
    const char* how;
    std::vector<int> signals;
    bool lockLeft;
  };
  for (const Case& c : {Case{"kill -9", {SIGKILL}, true}, Case{"Ctrl-C twice", {SIGINT, SIGINT}, false}}) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(book);
    const CliProcess process =
        StartCli(m_cliHome, {"--home", m_cliHome, "-v", "migrate", "Big", "--database", "lockkill", "--target", book});
    ASSERT_GT(process.pid, 0);
    bool writing = false;
    for (int i = 0; i < 60000 && !writing; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      writing = std::filesystem::exists(lockFile) &&
                ReadFile(process.errPath).find("[Big] 20000 records converted!") != std::string::npos;
    }
    ASSERT_TRUE(writing) << ReadFile(process.errPath);
    for (const int signal : c.signals) {
      kill(process.pid, signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const CliResult ended = Finish(process);
    EXPECT_NE(ended.status, 0);
    EXPECT_EQ(std::filesystem::exists(lockFile), c.lockLeft);

    const CliResult next = Cli({"migrate", "Orders", "--target", book});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err.find("which ended without letting it go: its lock is taken over.") != std::string::npos,
              c.lockLeft)
        << next.err;
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    const WorkbookRead read = ReadWithXlrd(book, true);
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_NE(read.Sheet("Orders"), nullptr);
  }
  RunOnTestServer("DROP DATABASE IF EXISTS lockkill;");
}

}  // namespace
}  // namespace transita::test
