// What keeps a backup whole and a restore to what a backup holds: a backup killed at any point
// over an earlier one leaves that one whole; a restore checks the folder against its manifest
// before it touches the workbook (cut, changed, incomplete, alien and non-regular scripts are
// refused); links planted in a backup folder are replaced, never written through; a data
// script runs only inserts into its own table; script statements are bounded in length.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "BackupSupport.h"
#include "Converters/MigrationProcedures.h"
#include "backup/Manifest.h"
#include "backup/Restore.h"
#include "platform/Files.h"

namespace transita::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every file below a folder: its path relative to the folder and its bytes.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot Snapshot(const std::string& folder) {
  FolderSnapshot files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), folder).string()] = std::string((std::istreambuf_iterator<char>(in)), {});
  }
  return files;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class BackupIntegrityTest : public BackupTest {
 protected:
  // "sales" migrated and backed up whole into bk/sales (with its manifest).
  void BackUpSales() {
    MigrateSales();
    ASSERT_TRUE(SelectTarget(kLevelDatabase));
    const BackupResult backup = BackupInto(m_home + "bk");
    ASSERT_TRUE(backup.task);
    ASSERT_EQ(static_cast<TaskState>(backup.task->state.load()), TaskState::Success);
    m_backup = m_home + "bk/sales";
  }

  // Rewrites the manifest of `folder` to the scripts as they are now (a backup that holds
  // what a test put in it, consistently).
  static void RemakeManifest(const std::string& folder) {
    std::string refused;
    std::vector<ManifestEntry> entries;
    std::string error;
    for (const std::string& script : BackupScriptsIn(folder, refused)) {
      uint64_t statements = 0;
      std::ifstream in(folder + "/" + script);
      for (std::string line; std::getline(in, line);) statements += !line.empty();
      ASSERT_TRUE(AddToManifest(entries, folder, script, statements, error)) << error;
    }
    ASSERT_TRUE(WriteManifest(folder, entries, error)) << error;
  }

  // Runs the RESTORE task of `folder` into `workbook`; its end state.
  TaskState RestoreTask(const std::string& folder, const std::string& workbook) {
    return Run(TaskKind::RestoreBackup, folder, "", workbook);
  }

  std::string m_backup;
};

// The kill points: every write, flush and rename of the file layer. The child kills itself at
// the n-th one.
std::atomic<int> g_calls{0};
int g_killAt = 0;
void CountOrDie() {
  if (++g_calls == g_killAt) ::kill(::getpid(), SIGKILL);
}
long KillingWrite(int fd, const void* data, size_t size) {
  CountOrDie();
  return ::write(fd, data, size);
}
int KillingFsync(int fd) {
  CountOrDie();
  return ::fsync(fd);
}
int KillingRename(const char* from, const char* to) {
  CountOrDie();
  return ::rename(from, to);
}
long KillingPwrite(int fd, const void* data, size_t size, int64_t offset) {
  CountOrDie();
  return ::pwrite(fd, data, size, offset);
}
const FileSystemCalls kKillingCalls{KillingWrite, KillingFsync, KillingRename, KillingPwrite};

TEST_F(BackupIntegrityTest, ABackupKilledAtAnyPointLeavesTheEarlierBackupWholeOrTheNewOneWhole) {
  BackUpSales();
  // The earlier backup differs from the one the kills interrupt: one more employee.
  std::ofstream(m_backup + "/DATA/Employees.data", std::ios::app) << "insert into Employees values ('99','x')\n";
  RemakeManifest(m_backup);
  const FolderSnapshot earlier = Snapshot(m_backup);

  // The child opens the workbook itself: this process lets its writer lock go.
  m_controller->ReleaseSideConnection(kTargetSide);
  std::vector<FolderSnapshot> after;
  bool completed = false;
  for (int killAt = 1; killAt < 400 && !completed; ++killAt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_killAt = killAt;
      SetFileSystemCalls(&kKillingCalls);
      TaskContext context;
      context.controller = m_controller.get();
      context.targetDatabase = m_targetDatabase;
      context.objectMarker = ObjectMarker::kAll;
      context.task = MakeTask(TaskKind::BackupDatabase, "", m_controller->TargetDbmsName, "", "", m_targetDatabase);
      m_controller->Tasks().Append(context.task);  // the end-of-task step marks a listed task
      std::atomic<int32_t> progress{0};
      context.progress = &progress;
      BackupDatabase(context, m_directory);
      const bool success = static_cast<TaskState>(context.task->state.load()) == TaskState::Success;
      if (!success) {
        std::ofstream log(m_home + "child.log");
        for (const std::string& line : m_controller->Messages()) log << line << "\n";
      }
      ::_exit(success ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the backup failed without a kill:\n" << Contents(m_home + "child.log");
      completed = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    bool hasManifest = false;
    EXPECT_EQ(CheckBackupFolder(m_backup, hasManifest), "") << "after a kill at point " << killAt;
    EXPECT_TRUE(hasManifest);
    after.push_back(Snapshot(m_backup));
  }
  ASSERT_TRUE(completed);
  const FolderSnapshot& now = after.back();
  EXPECT_NE(now, earlier);
  size_t earlierKept = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_TRUE(after[i] == earlier || after[i] == now) << "after a kill at point " << i + 1;
    earlierKept += after[i] == earlier;
  }
  EXPECT_GT(earlierKept, 0u);
  // The killed children's staging folders go with the next backup.
  ASSERT_TRUE(SelectTargetDatabase(*m_controller, m_targetDatabase));
  ASSERT_TRUE(SelectTarget(kLevelDatabase));
  const BackupResult again = BackupInto(m_home + "bk");
  ASSERT_TRUE(again.task);
  EXPECT_EQ(static_cast<TaskState>(again.task->state.load()), TaskState::Success);
  EXPECT_EQ(FilesIn(m_home + "bk"), std::vector<std::string>{"sales"});
}

// A valid backup broken one way per row: the restore refuses it with the reason before the
// workbook is made, whatever script the fault is in.
TEST_F(BackupIntegrityTest, ARestoreRefusesABackupThatIsCutIncompleteOrNotMadeOfRegularFiles) {
  BackUpSales();
  struct Case {
    const char* what;
    std::function<void(const std::string&)> breakIt;
    const char* reason;
  } cases[] = {
      {"a data script cut to nothing", [](const std::string& f) { WriteText(f + "/DATA/Orders.data", ""); },
       "the script was cut or changed"},
      {"a data script cut to its first lines",
       [](const std::string& f) {
         std::vector<std::string> lines = Lines(f + "/DATA/Orders.data");
         std::ofstream out(f + "/DATA/Orders.data", std::ios::trunc);
         for (size_t i = 0; i < 1000; ++i) out << lines[i] << "\n";
       },
       "holds "},
      {"a data script changed in place",
       [](const std::string& f) {
         std::string text = Contents(f + "/DATA/Customers.data");
         text[text.find("insert") + 7] = 'X';
         WriteText(f + "/DATA/Customers.data", text);
       },
       "does not match its checksum"},
      {"a table script missing", [](const std::string& f) { fs::remove(f + "/TABLES/Products.tbl"); },
       "has no table definition"},
      {"a data script missing", [](const std::string& f) { fs::remove(f + "/DATA/Products.data"); },
       "is missing: the backup is incomplete"},
      {"a data script without its table",
       [](const std::string& f) { WriteText(f + "/DATA/B.data", "insert into B values ('x')\n"); },
       "has no table definition"},
      {"a table added after the backup",
       [](const std::string& f) {
         WriteText(f + "/TABLES/B.tbl", "CREATE TABLE B(\nk VARCHAR(255) )");
         WriteText(f + "/DATA/B.data", "insert into B values ('x')\n");
       },
       "is not in the backup's manifest"},
      {"a manifest cut to its first line",
       [](const std::string& f) { WriteText(f + "/MANIFEST", std::string(kManifestHeader) + "\n"); },
       "is not in the backup's manifest"},
      {"a manifest that is no manifest", [](const std::string& f) { WriteText(f + "/MANIFEST", "hello\n"); },
       "not a backup manifest"},
      {"a data script that is a FIFO",
       [](const std::string& f) {
         fs::remove(f + "/DATA/Orders.data");
         ::mkfifo((f + "/DATA/Orders.data").c_str(), 0600);
       },
       "is not a regular file"},
      {"a data script that is a link to /dev/zero",
       [](const std::string& f) {
         fs::remove(f + "/DATA/Orders.data");
         fs::create_symlink("/dev/zero", f + "/DATA/Orders.data");
       },
       "is not a regular file"},
      {"a data script that is a link to a regular file",
       [](const std::string& f) {
         fs::rename(f + "/DATA/Orders.data", f + "/../Orders.elsewhere");
         fs::create_symlink(f + "/../Orders.elsewhere", f + "/DATA/Orders.data");
       },
       "is not a regular file"},
      {"a table script that is a FIFO",
       [](const std::string& f) {
         fs::remove(f + "/TABLES/Orders.tbl");
         ::mkfifo((f + "/TABLES/Orders.tbl").c_str(), 0600);
       },
       "is not a regular file"},
      {"a table script that is a folder",
       [](const std::string& f) {
         fs::remove(f + "/TABLES/Orders.tbl");
         fs::create_directory(f + "/TABLES/Orders.tbl");
       },
       "is not a regular file"},
      {"a manifest that is a FIFO",
       [](const std::string& f) {
         fs::remove(f + "/MANIFEST");
         ::mkfifo((f + "/MANIFEST").c_str(), 0600);
       },
       "not a regular file"},
      {"no manifest and a data script that is a FIFO",
       [](const std::string& f) {
         fs::remove(f + "/MANIFEST");
         fs::remove(f + "/DATA/Orders.data");
         ::mkfifo((f + "/DATA/Orders.data").c_str(), 0600);
       },
       "is not a regular file"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = m_home + "cases/" + std::to_string(++n) + "/sales";
    fs::create_directories(folder);
    fs::copy(m_backup, folder, fs::copy_options::recursive);
    c.breakIt(folder);
    const std::string workbook = m_home + "target/case" + std::to_string(n) + ".xls";
    const long from = static_cast<long>(m_controller->Messages().size());
    EXPECT_EQ(RestoreTask(folder, workbook), TaskState::Failure);
    const long refused = IndexOf("Restore backup [" + folder + "] refused: ", from);
    ASSERT_GE(refused, 0);
    EXPECT_THAT(m_controller->Messages()[static_cast<size_t>(refused)], HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(workbook));
  }
}

// The rows of a data script go into its own table only, even when the manifest lists the
// script as it is (a backup made elsewhere): an insert into another sheet is refused with its
// file and line, and that sheet is left as it was.
TEST_F(BackupIntegrityTest, ADataScriptThatInsertsIntoAnotherTableChangesNothingThere) {
  BackUpSales();
  const std::string data = m_backup + "/DATA/Employees.data";
  std::ofstream(data, std::ios::app) << "insert into Orders values ('99999','x','x','x','x')\n"
                                     << "INSERT INTO [Products] VALUES ('x')\n";
  RemakeManifest(m_backup);
  const std::string restored = m_home + "target/foreign.xls";
  EXPECT_EQ(RestoreTask(m_backup, restored), TaskState::Failure);
  EXPECT_EQ(LinesWith("[" + data + "] line 7: inserts into [Orders], not into the backup's table [Employees]").size(),
            1u);
  EXPECT_EQ(LinesWith("[" + data + "] line 8: inserts into [Products], not into the backup's table [Employees]").size(),
            1u);
  const WorkbookRead book = ReadWithXlrd(restored, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);
  ASSERT_NE(book.Sheet("Products"), nullptr);
  EXPECT_EQ(book.Sheet("Products")->rows, 13);
  ASSERT_NE(book.Sheet("Employees"), nullptr);
  EXPECT_EQ(book.Sheet("Employees")->rows, 7);
}

// A table script holds its own table's definition and nothing else.
TEST_F(BackupIntegrityTest, ATableScriptDefinesItsOwnTableOnly) {
  BackUpSales();
  struct Case {
    const char* definition;
    const char* reason;
  } cases[] = {
      {"CREATE TABLE Orders2(\nk VARCHAR(255) )", "defines the table [Orders2], not the file's table [Products]"},
      {"CREATE TABLE Products(\nk VARCHAR(255) ); DROP TABLE Orders", "more than one statement"},
      {"CREATE TABLE Products(\nk VARCHAR(255) ) -- and more", "a comment"},
      {"DROP TABLE Orders", "not a table definition"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    WriteText(m_backup + "/TABLES/Products.tbl", c.definition);
    RemakeManifest(m_backup);
    const std::string workbook = m_home + "target/definition" + std::to_string(++n) + ".xls";
    EXPECT_EQ(RestoreTask(m_backup, workbook), TaskState::Failure);
    EXPECT_EQ(LinesWith("[" + m_backup + "/TABLES/Products.tbl] line 1: " + c.reason).size(), 1u);
  }
}

// A link planted where a backup's script goes is replaced by the script; the file it points
// to stays as it was: in a database's backup folder and in the folder of one table's backup.
TEST_F(BackupIntegrityTest, ALinkPlantedForAScriptIsReplacedNotWrittenThrough) {
  BackUpSales();
  const std::string victim = m_home + "victim.txt";
  WriteText(victim, "not yours");
  fs::remove(m_backup + "/TABLES/Employees.tbl");
  fs::create_symlink(victim, m_backup + "/TABLES/Employees.tbl");
  fs::remove(m_backup + "/DATA/Employees.data");
  fs::create_symlink(victim, m_backup + "/DATA/Employees.data");
  ASSERT_TRUE(SelectTarget(kLevelDatabase));
  const BackupResult whole = BackupInto(m_home + "bk");
  ASSERT_TRUE(whole.task);
  EXPECT_EQ(static_cast<TaskState>(whole.task->state.load()), TaskState::Success);
  EXPECT_EQ(Contents(victim), "not yours");
  EXPECT_FALSE(fs::is_symlink(m_backup + "/TABLES/Employees.tbl"));
  EXPECT_EQ(Lines(m_backup + "/DATA/Employees.data").size(), 6u);

  const std::string one = m_home + "one";
  fs::create_directories(one + "/TABLES");
  fs::create_directories(one + "/DATA");
  fs::create_symlink(victim, one + "/TABLES/Employees.tbl");
  fs::create_symlink(victim, one + "/DATA/Employees.data");
  const BackupResult table = BackupInto(one, {{ObjectKind::Table, m_targetDatabase, "Employees"}});
  ASSERT_TRUE(table.task);
  EXPECT_EQ(static_cast<TaskState>(table.task->state.load()), TaskState::Success);
  EXPECT_EQ(Contents(victim), "not yours");
  EXPECT_FALSE(fs::is_symlink(one + "/TABLES/Employees.tbl"));
  EXPECT_FALSE(fs::is_symlink(one + "/DATA/Employees.data"));
  bool hasManifest = false;
  EXPECT_EQ(CheckBackupFolder(one, hasManifest), "");
  EXPECT_TRUE(hasManifest);
}

// The temporary scripts of a table's backup that was killed midway go with its next backup;
// those of one under way (changed just now) stay.
TEST_F(BackupIntegrityTest, TemporaryScriptsOfAKilledBackupGoWithTheNextOne) {
  BackUpSales();
  const std::string one = m_home + "one";
  fs::create_directories(one + "/DATA");
  const std::string killed = one + "/DATA/.Employees.data.tmp-Ab12Cd";
  const std::string underWay = one + "/DATA/.Employees.data.tmp-Ef34Gh";
  WriteText(killed, "insert into Employees values ('cut");
  WriteText(underWay, "insert into Employees values ('1'");
  fs::last_write_time(killed, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const BackupResult table = BackupInto(one, {{ObjectKind::Table, m_targetDatabase, "Employees"}});
  ASSERT_TRUE(table.task);
  EXPECT_EQ(static_cast<TaskState>(table.task->state.load()), TaskState::Success);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(underWay));
}

// A dangling link planted where a restore's new workbook goes: the workbook is not made through
// it (in another folder), and the task fails with the reason.
TEST_F(BackupIntegrityTest, ANewWorkbookIsNotMadeThroughADanglingLink) {
  BackUpSales();
  const std::string elsewhere = m_home + "elsewhere";
  fs::create_directories(elsewhere);
  const std::string workbook = m_home + "target/planted.xls";
  fs::create_symlink(elsewhere + "/made-here.xls", workbook);
  EXPECT_EQ(RestoreTask(m_backup, workbook), TaskState::Failure);
  EXPECT_FALSE(fs::exists(elsewhere + "/made-here.xls"));
  EXPECT_EQ(LinesWith("a new workbook is not made through a link").size(), 1u);
}

// A statement past the reader's bound ends the reading with TooLong and the line it started
// on; one within it is read whole. A file of one endless line is never held whole.
TEST(ScriptReaderBound, StatementsPastTheBoundEndTheReading) {
  struct Case {
    std::string text;
    uint64_t bound;
    size_t statements;  // read before the end
    bool tooLong;
    uint64_t line;
  } cases[] = {
      {"insert into t values ('abc')\n", 64, 1, false, 0},
      {"insert into t values ('abc')\n", 10, 0, true, 1},
      {"insert into t values (1)\ninsert into t values ('" + std::string(100, 'x') + "')\n", 64, 1, true, 2},
      {"insert into t values ('two\nlines')\n", 20, 0, true, 1},             // the bound counts the whole statement
      {"insert into t values ('" + std::string(1000, 'y'), 64, 0, true, 1},  // no line break at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::FILE* file = ::fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    ASSERT_NE(file, nullptr);
    ScriptReader reader(file, c.bound);
    ScriptStatement statement;
    size_t read = 0;
    while (reader.Next(statement)) ++read;
    EXPECT_EQ(read, c.statements);
    EXPECT_EQ(reader.TooLong(), c.tooLong);
    EXPECT_EQ(reader.Failed(), c.tooLong);
    if (c.tooLong) {
      EXPECT_EQ(reader.Line(), c.line);
    }
  }
}

TEST(BackupStatements, OnlyTheTablesOwnCreateAndInsertsOfValuesPass) {
  struct Case {
    const char* statement;
    bool definition;
    const char* table;
    const char* why;  // "" when it may run
  } cases[] = {
      {"insert into Employees values ('1','x')", false, "Employees", ""},
      {"INSERT  INTO `Employees` VALUES('1')", false, "employees", ""},
      {"insert into [Ship-Regions] values ('a;b', 'c--d')", false, "Ship-Regions", ""},
      {"insert into `O'Brien` values ('it''s; fine')", false, "O'Brien", ""},
      {"insert into \"Quarterly \"\"Targets\"\"\" values (1)", false, "Quarterly \"Targets\"", ""},
      {"insert into Employees (a, b) values (1, 2)", false, "Employees", ""},
      {"insert into Orders values (1)", false, "Employees", "inserts into [Orders], not into the backup's table"},
      {"insert into Employees select * from [Orders$]", false, "Employees", "not an insert of values"},
      {"insert into Employees values (1); delete from Orders", false, "Employees", "more than one statement"},
      {"insert into Employees values (1) -- ", false, "Employees", "a comment"},
      {"insert into Employees values (1);", false, "Employees", ""},
      {"update Employees set a = 1", false, "Employees", "not an insert statement"},
      {"CREATE TABLE `Mixed$`(\nMixed VARIANT )", true, "", ""},
      {"create table x (a text); drop table y", true, "", "more than one statement"},
      {"drop table x", true, "", "not a table definition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string why = WhyNotBackupStatement(c.statement, c.definition, c.table);
    if (*c.why == '\0')
      EXPECT_EQ(why, "");
    else
      EXPECT_THAT(why, HasSubstr(c.why));
  }
}

}  // namespace
}  // namespace transita::test
