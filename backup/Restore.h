// Putting a backup back: the Restore command (the target tree's context menu, "Restore
// Backup...") and the RESTORE task. A backup folder of one database holds TABLES/<t>.tbl (a
// table's create statement) and DATA/<t>.data (its rows, one insert statement a line); the
// command takes such a folder, or a backup directory holding several, and queues one task per
// database folder into a workbook the user chooses (by default "<name> restored.xls" beside
// the current target). The task creates each table from its definition (the types as the
// definition names them) and runs its rows through the target's workbook engine with the
// migration's row writer: the same progress lines, stop checks, refusal counts and "E::" lines,
// and every script line the target refuses is reported with its file and line number.
// Only what a backup holds is run: the table script's CREATE TABLE of its own table and the data
// script's INSERT INTO that table; any other line is refused and reported with its file and
// line. The folder is checked against its manifest first (backup/Manifest.h): a backup cut
// short, changed or incomplete, or a data script without its table, is refused before the
// workbook is touched.
// Thread: RestoreCommand on the UI thread; RestoreBackup on the task runner.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/Manifest.h"
#include "tasks/TaskContext.h"

namespace transita {

class MigrationController;

inline constexpr int kCmdRestoreBackup = 32801;
inline constexpr const char* kRestoreMenuText = "Restore Backup...";
inline constexpr const char* kRestoreFolderTitle = "Please choose the backup to restore:";
inline constexpr const char* kRestoredSuffix = " restored.xls";
// The refused lines of one data script listed one by one; the rest are counted.
inline constexpr uint64_t kMaxListedRefusals = 100;

// One statement of a script file and the line it starts on (1-based).
struct ScriptStatement {
  std::string text;
  uint64_t line = 0;
};

// Reads a script one statement at a time: a statement ends at a line break outside quotes
// ('text' with '' inside, `name` with `` inside, [name]), so a value holding line breaks stays
// in its statement. Blank lines are passed over. Thread: one reader per file.
// A statement longer than `maxStatementBytes` ends the reading (TooLong): nothing of it is
// kept past that bound, so a file of one endless line cannot exhaust the memory.
class ScriptReader {
 public:
  explicit ScriptReader(std::FILE* file, uint64_t maxStatementBytes = kMaxScriptStatementBytes)
      : m_file(file), m_max(maxStatementBytes) {}
  ~ScriptReader();
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  // The next statement, false at the end of the file (or on a read error: see Failed).
  bool Next(ScriptStatement& statement);
  // True when reading stopped on an error of the file (errno in Error()) or a statement past
  // the bound (TooLong(); Error() is then EFBIG).
  bool Failed() const { return m_error != 0; }
  int Error() const { return m_error; }
  bool TooLong() const { return m_tooLong; }
  // The line the statement past the bound starts on.
  uint64_t Line() const { return m_startLine; }

 private:
  // One line with its line break into m_lineText; false at the end of the file.
  bool ReadLine(size_t room);
  std::FILE* m_file;
  uint64_t m_max;
  std::string m_lineText;
  uint64_t m_line = 0;
  uint64_t m_startLine = 0;
  int m_error = 0;
  bool m_tooLong = false;
};

// The table a statement is about when it starts with `head` ("insert into", "create table",
// the words separated by blanks, in any case): its name as written (plain, `quoted`,
// "quoted" or [bracketed], quotes undone); `rest` is what follows the name. Nullopt when the
// statement does not start so.
std::optional<std::string> StatementTable(std::string_view statement, std::string_view head, std::string_view* rest);

// Why a statement of a backup script must not run, empty when it may: a table script holds
// one CREATE TABLE of the table `table` (nothing after it), a data script INSERT INTO `table`
// ... VALUES, one statement a line (no ';' followed by more, outside quotes). `table` empty:
// the table script's own table (any name) is taken.
std::string WhyNotBackupStatement(std::string_view statement, bool definition, const std::string& table);

// The database folders of a chosen folder: the folder itself when it holds TABLES/, otherwise
// its sub-folders that do, in name order.
std::vector<std::string> BackupFoldersIn(const std::string& folder);

// The name a script file's stem stands for (its %XX escapes undone), for the log.
std::string ScriptObjectName(const std::string& stem);

// One restore, by name: the backup folder of one database (it holds TABLES/ and DATA/) and
// the workbook to restore it into (made when it does not exist), both full paths.
struct RestoreRequest {
  std::string backupFolder;
  std::string workbook;
};

// The RESTORE task of a request: source database the backup folder, target database the
// workbook; the target's DBMS name as given.
std::shared_ptr<TaskRecord> MakeRestoreTask(const RestoreRequest& request, const std::string& targetDbms);

// Queues one restore: a path longer than 255 characters is refused with a warning box that
// names it; otherwise the request's task is appended to the task list (the runner is not
// started). Returns the task, or null after the warning.
std::shared_ptr<TaskRecord> QueueRestore(MigrationController& controller, const RestoreRequest& request);

enum class RestoreOutcome { NoTargetConnection, Cancelled, NoBackupFound, Queued };

struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::NoTargetConnection;
  std::vector<std::shared_ptr<TaskRecord>> tasks;
};

// The command: the folder browser, then for each database folder the workbook to restore it
// into (a cancelled choice leaves that folder out), each pair queued as a request
// (QueueRestore), then StartTasks.
RestoreResult RestoreCommand(MigrationController& controller);

// The RESTORE task procedure (kind RestoreBackup): creates the workbook when it does not
// exist, selects it, restores every table of the folder (progress up to 90), formats the header
// rows, reloads the target tree (100). "FAILURE" unless every table and row arrived.
void RestoreBackup(TaskContext& context);

}  // namespace transita
