// The migration tests' rig.
#include "support/MigrationTestSupport.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Converters/Conditions.h"
#include "Converters/MigrationProcedures.h"
#include "dataaccess/ConnectionSettings.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/ProgramDirectory.h"
#include "session/MigrationController.h"
#include "support/TestDb.h"
#include "support/XlrdDump.h"

namespace transita::test {
namespace {

// Collects the standard output of a shell command. The exit status is dropped, and a command that
// cannot be started gives an empty string.
std::string Capture(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Inside single quotes the shell expands nothing. A single quote in the text closes the quoting,
// is added escaped and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// The pointer refers into sheets and is valid only while that vector is unchanged.
const SheetRead* WorkbookRead::Sheet(const std::string& name) const {
  for (const SheetRead& sheet : sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// Builds the workbook from the dump's lines, whose first field tells their kind. A cell line finds
// its sheet by index, so the sheet lines must come before their cells and in index order.
WorkbookRead ReadWithXlrd(const std::string& path, bool countsOnly) {
  WorkbookRead book;
  std::vector<std::string> options;
  if (countsOnly) options.push_back("--counts");
  for (const XlrdLine& f : RunXlrdDump(path, options)) {
    if (f[0] == "error" && f.size() > 1) book.error = f.size() > 2 ? f[1] + ": " + f[2] : f[1];
    if (f[0] == "sheet" && f.size() == 8) {
      SheetRead sheet;
      sheet.name = f[2];
      sheet.rows = std::stoi(f[3]);
      sheet.columns = std::stoi(f[4]);
      sheet.frozen = f[5] == "1";
      sheet.headerBold = f[6] == "1";
      sheet.headerFramed = f[7] == "1";
      // Cell lines are stored only in rows made here. In a counts-only read there are none, and a
      // cell line would throw.
      if (!countsOnly) sheet.cells.resize(sheet.rows);
      book.sheets.push_back(std::move(sheet));
    }
    if (f[0] == "cell" && f.size() >= 6) {
      SheetRead& sheet = book.sheets.at(std::stoul(f[1]));
      const size_t row = std::stoul(f[2]), column = std::stoul(f[3]);
      auto& cells = sheet.cells.at(row);
      // Rows grow as cells arrive: a cell in column 3 of an empty row makes it four long, and the
      // skipped columns keep default cells.
      if (cells.size() <= column) cells.resize(column + 1);
      cells[column] = {std::stoi(f[4]), f[5]};
    }
    if (f[0] == "name" && f.size() > 1) book.names.push_back(f[1]);
  }
  // A dump without sheets or an error line must not pass for an empty workbook.
  if (book.sheets.empty() && book.error.empty()) book.error = "xlrd printed nothing";
  return book;
}

// Converts the workbook to a CSV file beside it and returns that file's lines. A failed conversion
// shows as a file that cannot be opened and gives no lines. A line break inside a cell splits its
// row over several entries.
std::vector<std::string> ReadWithSsconvert(const std::string& path) {
  const std::string csv = path + ".csv";
  Capture("ssconvert --export-type=Gnumeric_stf:stf_csv " + ShellQuote(path) + " " + ShellQuote(csv) + " 2>/dev/null");
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(csv.c_str(), "rb");
  if (!file) return lines;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool RunOnTestServer(const std::string& sql) {
  const TestDbSettings& db = TestDb();
  // The password must follow -p without a blank, or the client would take it for the database
  // name. The SQL is quoted because its backquotes would otherwise start a command substitution in
  // the shell.
  const std::string command = "mariadb --protocol=TCP -h " + db.host + " -P " + db.port + " -u " + db.user + " -p" +
                              ShellQuote(db.password) + " " + db.database + " -e " + ShellQuote(sql);
  return std::system(command.c_str()) == 0;
}

void MigrationTest::SetUp() {
  std::string error;
  ASSERT_TRUE(LoadTestDbEnvironment(&error)) << error;
  RegisterAllProviders();
  char buffer[4096];
  m_savedDirectory = ::getcwd(buffer, sizeof buffer) ? buffer : "/tmp";
  char pattern[] = "/tmp/transita-migration-XXXXXX";
  // mkdtemp writes the final name into pattern, so the home path can be built only after it. The
  // slash added there matters because other paths are formed by appending to m_home directly.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  m_home = std::string(pattern) + "/";
  SetProgramDirectoryForTesting(m_home);
  UseController(std::make_unique<TestMigrationController>());
}

// Also lets a test replace the controller from SetUp. The procedures and the condition file belong
// to one controller, so both are set again for each, and m_home must already be filled.
void MigrationTest::UseController(std::unique_ptr<TestMigrationController> controller) {
  m_controller = std::move(controller);
  RegisterMigrationProcedures(*m_controller);
  m_controller->ConditionFilePath = EnsureConditionFile(m_home);
}

// The log is printed while the controller still exists. The controller and the working directory
// are released before the home is removed, and after a failure the home is kept for inspection.
void MigrationTest::TearDown() {
  if (HasFailure() && m_controller) {
    std::string log;
    for (const std::string& line : m_controller->Messages()) log += "  " + line + "\n";
    std::fprintf(stderr, "The log:\n%s", log.c_str());
  }
  m_controller.reset();
  std::error_code ec;
  std::filesystem::current_path(m_savedDirectory, ec);
  SetProgramDirectoryForTesting("");
  if (!m_home.empty() && !HasFailure()) std::filesystem::remove_all(m_home, ec);
}

// Creates the target workbook, then connects both sides. Its assertions return only from this
// function, so a caller that must not go on needs to check for a fatal failure.
void MigrationTest::ConnectSides(const std::string& workbookName, const std::string& ending) {
  std::filesystem::create_directories(m_home + "target");
  m_workbook = m_home + "target/" + workbookName + ending;
  // Only .xls is left off the database name: book with .xls gives target/book, while book with
  // .xlsx gives target/book.xlsx.
  m_targetDatabase = ending == ".xls" ? m_home + "target/" + workbookName : m_workbook;
  ASSERT_TRUE(MSEXCEL_CreateDatabase(*m_controller, m_workbook, CreateDatabaseMode::ByName));
  m_controller->UpdateSettings([this](AcceptedSettings& settings) {
    ConnectionSettings& source = settings.Source;
    source.Provider = "Microsoft OLE DB Provider for ODBC Divers";
    source.ProviderProgID = ResolveProviderProgID(source.Provider);
    source.SourceName = TestDb().dsn;
    source.UserID = TestDb().user;
    source.PassWord = TestDb().password;
    source.CatalogName = TestDb().database;
    source.DbmsType = kSourceDbmsType;
    ConnectionSettings& target = settings.Target;
    target.Provider = WorkbookProviderFor(m_workbook, "");
    target.ProviderProgID = ResolveProviderProgID(target.Provider);
    target.SourceName = m_workbook;
    target.DbmsType = kTargetDbmsType;
  });
  m_controller->ConnectSource();
  ASSERT_NE(m_controller->SideSession(kSourceSide), nullptr);
  ASSERT_TRUE(m_controller->ConnectTarget());
}

// Returns without waiting. The task is appended before the runner starts so that it is there to be
// found, and the shared record lets the caller watch its state.
std::shared_ptr<TaskRecord> MigrationTest::Queue(TaskKind kind, const std::string& sourceDatabase,
                                                 const std::string& sourceObject, const std::string& targetDatabase) {
  std::shared_ptr<TaskRecord> task = MakeTask(kind, m_controller->SourceDbmsName, m_controller->TargetDbmsName,
                                              sourceDatabase, sourceObject, targetDatabase);
  m_controller->Tasks().Append(task);
  m_controller->StartTasks();
  return task;
}

// Waits up to 120 seconds for success or failure, then up to 30 for the runner to go idle, so that
// a following task does not meet a runner that is still finishing. After a timeout the test fails
// but goes on, and the state returned may not be a final one.
TaskState MigrationTest::WaitForEnd(const std::shared_ptr<TaskRecord>& task) {
  const bool ended = TestMigrationController::WaitFor(
      [&] {
        const int32_t state = task->state.load();
        return state == static_cast<int32_t>(TaskState::Success) || state == static_cast<int32_t>(TaskState::Failure);
      },
      std::chrono::seconds(120));
  EXPECT_TRUE(ended) << "the task did not end";
  EXPECT_TRUE(
      TestMigrationController::WaitFor([&] { return !m_controller->RunnerActive(); }, std::chrono::seconds(30)));
  return static_cast<TaskState>(task->state.load());
}

TaskState MigrationTest::Run(TaskKind kind, const std::string& sourceDatabase, const std::string& sourceObject,
                             const std::string& targetDatabase) {
  return WaitForEnd(Queue(kind, sourceDatabase, sourceObject, targetDatabase));
}

std::vector<std::string> MigrationTest::LinesWith(const std::string& text) const {
  std::vector<std::string> out;
  for (const std::string& line : m_controller->Messages())
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

// Searches a copy of the log from the given index, with negative values taken as 0. To check
// order, pass the previous hit plus one, but rule out -1 first, since that would restart the
// search at the top.
long MigrationTest::IndexOf(const std::string& text, long from) const {
  const std::vector<std::string> lines = m_controller->Messages();
  for (long i = std::max(0L, from); i < static_cast<long>(lines.size()); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

}  // namespace transita::test
