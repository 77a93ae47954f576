// The Restore command, the restore requests, the script reader and the RESTORE task.
//
// Log of a restore: "Restore backup [folder] into [workbook]"; per table "TABLE: [t]
// Restoring..... ", "Create table [t] SUCCESSFULLY!!!", "[t] N records restored!" every 2,000
// rows, "E::[file] line L: text" for each refused line (the first 100 of a file), "E::[t] N
// records refused by the target: ..." and "[t] N records restored, restore completed
// SUCCESSFULLY!"; "Data Restoring Terminaled!" and "Tables Restoring Terminaled!" after a stop.
#include "backup/Restore.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Converters/MigrationProcedures.h"
#include "Converters/MsExcelConversion.h"
#include "Converters/TableConversion.h"
#include "backup/Backup.h"
#include "backup/BackupCommand.h"
#include "backup/Manifest.h"
#include "excel/MsExcelAutomation.h"
#include "excel/sql/TableStore.h"
#include "platform/Files.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"

namespace transita {
namespace {

namespace fs = std::filesystem;

// The initialisers are positional, so the order of the four texts must stay that of the fields of
// RowWriterTexts. Each is a printf format: the table name comes first, then the count as an
// unsigned long long, then the reason where there is one; the stop text takes no arguments.
const RowWriterTexts kRestoreTexts = {
    "[%s] %llu records restored!",
    "Data Restoring Terminaled!",
    "[%s] %llu records restored, restore completed SUCCESSFULLY!",
    "[%s] %llu records refused by the target: %s",
};

// Expects an errno value; callers pass it on before another library call can overwrite errno.
std::string ErrorReason(int error) { return std::system_category().message(error); }

// Polled by the task between tables. Within a table the row loop ends through the writer's
// AfterRow instead.
bool StopRequested(MigrationController& controller) {
  return controller.ControllerState.load() == RunnerState::StopRequested;
}

// Compares byte by byte, so only the prefix needs to be plain ASCII. The casts to unsigned char
// are needed because tolower is undefined for a negative char, which a UTF-8 byte can be.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Returns a view into the caller's text, nothing is copied, so the text must outlive the result.
// Line breaks count as blanks too.
std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// Whether a data script's statement is an insert ("insert" and a blank first): nothing else of
// a script is run.
bool IsInsert(std::string_view statement) {
  statement = TrimLeft(statement);
  // The size test guards the look at index 6, the first character after "insert". "INSERT into t"
  // passes, while "inserted" and a bare "insert" do not.
  return StartsWithNoCase(statement, "insert") && statement.size() > 6 &&
         std::isspace(static_cast<unsigned char>(statement[6]));
}

// The whole of a regular file of at most `limit` bytes; nullopt with `error` set (a FIFO, a
// device, a folder or a link to one, or a file past the limit, is refused before it is read).
std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t limit, std::string& error) {
  UniqueFd fd = OpenRegularFileForReading(path, error);
  if (!fd.Valid()) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrorReason(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each block, so at most one buffer past the limit is ever held. A file of
    // exactly `limit` bytes passes: with 1,048,576 as the limit, one byte more is refused.
    if (text.size() > limit) {
      error = "longer than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
  }
  return text;
}

// The stems of the table scripts in `folder`/TABLES, in name order.
std::vector<std::string> TableScripts(const std::string& folder, std::error_code& ec) {
  std::vector<std::string> stems;
  const std::string extension = kTableScriptExtension;
  for (fs::directory_iterator it(folder + "/" + kBackupTablesFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be longer than the extension, so a file called only by the extension is passed
    // over rather than giving an empty stem.
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0 && it->is_regular_file())
      stems.push_back(name.substr(0, name.size() - extension.size()));
  }
  // A directory is read in no particular order; sorting makes the order of tables, and so the log
  // and the progress, the same on each run.
  std::sort(stems.begin(), stems.end());
  return stems;
}

// Restores one table; true when it was created and every row of its data script arrived.
// `statements`: the data script's statements as the manifest lists them (nullopt: no manifest).
bool RestoreTable(MigrationController& controller, const std::shared_ptr<Session>& target, const std::string& folder,
                  const std::string& stem, std::optional<uint64_t> statements) {
  // Two forms of the name are in use from here on: the stem, with its escapes, builds the file
  // paths, and the decoded name goes to the log, the writer and the outcome.
  const std::string name = ScriptObjectName(stem);
  const std::string tablePath = folder + "/" + kBackupTablesFolder + "/" + stem + kTableScriptExtension;
  const std::string dataPath = folder + "/" + kBackupDataFolder + "/" + stem + kDataScriptExtension;
  controller.OutputMessage("TABLE: [%s] Restoring..... ", name.c_str());
  std::string reason;
  const std::optional<std::string> definition = ReadWholeFile(tablePath, kMaxTableScriptBytes, reason);
  if (!definition) {
    controller.OutputMessage(Severity::Error, "Read [%s] ERROR: %s", tablePath.c_str(), reason.c_str());
    return false;
  }
  if (!StartsWithNoCase(TrimLeft(*definition), "create table")) {
    controller.OutputMessage(Severity::Error, "[%s] line 1: not a table definition", tablePath.c_str());
    return false;
  }
  // The table the file is named after: its rows may go into that table only.
  const std::optional<std::string> table = StatementTable(*definition, "create table", nullptr);
  // The empty table name switches off the name comparison, as the definition is what tells the
  // table's name. The match with the file name is checked just below.
  if (const std::string why = WhyNotBackupStatement(*definition, true, std::string()); !why.empty()) {
    controller.OutputMessage(Severity::Error, "[%s] line 1: %s", tablePath.c_str(), why.c_str());
    return false;
  }
  // The name from the statement is encoded again and compared with the stem, rather than the stem
  // decoded, so the file name must be exactly the one this table would be given. Past this test
  // `table` is known to hold a value, which the row loop relies on.
  if (!table || ConversionFileName(*table) != stem) {
    controller.OutputMessage(Severity::Error, "[%s] line 1: defines the table [%s], not the file's table [%s]",
                             tablePath.c_str(), table ? table->c_str() : "", name.c_str());
    return false;
  }
  TargetRowWriter writer(controller, target, name, kRestoreTexts);
  std::string text;
  if (!writer.Run(*definition, text)) {
    controller.OutputMessage(Severity::Error, "[%s]: Create table [%s] ERROR: %s", tablePath.c_str(), name.c_str(),
                             text.c_str());
    return false;
  }
  controller.OutputMessage("Create table [%s] SUCCESSFULLY!!!", name.c_str());

  UniqueFd fd = OpenRegularFileForReading(dataPath, reason);
  // fdopen does not duplicate the descriptor. On failure `fd` still owns it and closes it on
  // return; on success the FILE takes it over.
  std::FILE* data = fd.Valid() ? ::fdopen(fd.Get(), "rb") : nullptr;
  if (!data) {
    // A descriptor that is valid here means fdopen failed, and errno has the cause. Otherwise the
    // open failed and `reason` was already filled by it.
    if (fd.Valid()) reason = ErrorReason(errno);
    controller.OutputMessage(Severity::Error, "Read [%s] ERROR: %s", dataPath.c_str(), reason.c_str());
    return false;
  }
  // Gives up ownership without closing: the reader closes the FILE, and the descriptor with it, so
  // keeping it here as well would close it twice.
  fd.Release();
  ScriptReader reader(data);
  ScriptStatement statement;
  uint64_t listed = 0;
  uint64_t read = 0;
  // Limits the log only, not the counting of refusals. With a limit of 100, calls 1 to 100 print
  // their line, call 101 prints the closing note, and later ones print nothing.
  auto report = [&](uint64_t line, const std::string& why) {
    if (listed < kMaxListedRefusals)
      controller.OutputMessage(Severity::Error, "[%s] line %llu: %s", dataPath.c_str(),
                               static_cast<unsigned long long>(line), why.c_str());
    else if (listed == kMaxListedRefusals)
      controller.OutputMessage(Severity::Error, "[%s]: further refused lines are counted, not listed",
                               dataPath.c_str());
    ++listed;
  };
  while (reader.Next(statement)) {
    // Counts each statement the reader hands over, refused or not, because it is compared with the
    // manifest's number and not with the rows that arrived.
    ++read;
    // Every statement passes two checks before it reaches the engine: it must be an insert, and it
    // must insert plain values into this table. A refused one is given to the writer to count and
    // does not end the loop.
    if (!IsInsert(statement.text)) {
      text = "not an insert statement";
      writer.Refuse(text);
      report(statement.line, text);
    } else if (const std::string why = WhyNotBackupStatement(statement.text, false, *table); !why.empty()) {
      writer.Refuse(why);
      report(statement.line, why);
    } else if (!writer.Insert(statement.text, text)) {
      report(statement.line, text);
    }
    // Called after refused statements as well as inserted ones, so a script full of bad lines can
    // still be stopped.
    if (writer.AfterRow()) break;
  }
  bool readFailed = reader.Failed();
  // Has to be tested before the plain read failure: a statement past the bound also sets the
  // reader's error, and its system text would not tell which line is at fault.
  if (reader.TooLong())
    controller.OutputMessage(Severity::Error, "[%s] line %llu: a statement longer than %llu bytes: not a backup's row",
                             dataPath.c_str(), static_cast<unsigned long long>(reader.Line()),
                             static_cast<unsigned long long>(kMaxScriptStatementBytes));
  else if (readFailed)
    controller.OutputMessage(Severity::Error, "Read [%s] ERROR: %s", dataPath.c_str(),
                             ErrorReason(reader.Error()).c_str());
  writer.Finish();
  writer.LogDone();
  std::string countReason;
  // A count is only meaningful when the script was read to its end, so a stop or a read error
  // skips the comparison. If the manifest lists 500 statements and 499 were read, the table fails
  // even though no row was refused.
  if (!readFailed && !writer.Stopped() && statements && read != *statements) {
    countReason = "[" + dataPath + "] holds " + std::to_string(read) + " statements, the backup's manifest says " +
                  std::to_string(*statements);
    controller.OutputMessage(Severity::Error, "%s", countReason.c_str());
    readFailed = true;
  }
  if (const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand()) {
    TableOutcome outcome;
    outcome.table = name;
    outcome.rowsWritten = writer.Written();
    outcome.rowsRefused = writer.Refused();
    outcome.stopped = writer.Stopped();
    outcome.failed = readFailed;
    // The most telling reason wins: a wrong count first, then the read error, then the first
    // refused row. The count mismatch also sets `readFailed` but leaves the reader's error at 0,
    // so it must be asked for first.
    outcome.firstReason = !countReason.empty() ? countReason
                          : readFailed         ? ErrorReason(reader.Error())
                                               : writer.FirstRefusal();
    inHand->AddTableOutcome(std::move(outcome));
  }
  return !readFailed && writer.Refused() == 0 && !writer.Stopped();
}

// Keeps the trailing slash so that a file name can be appended directly: "/a/b.xls" gives "/a/",
// and a name without a slash gives an empty string.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// The reader owns the FILE it was constructed with; the caller must not close it. Copying is
// deleted for the same reason.
ScriptReader::~ScriptReader() {
  if (m_file) std::fclose(m_file);
}

bool ScriptReader::ReadLine(size_t room) {
  m_lineText.clear();
  int c = 0;
  // The unlocked read skips the stream's lock for each character, which holds only while a single
  // thread uses the file.
  while ((c = getc_unlocked(m_file)) != EOF) {
    // Tested before the character is stored, so a line of exactly `room` bytes, its line break
    // included, still passes. The error set here is sticky and ends all further reading.
    if (m_lineText.size() >= room) {
      m_tooLong = true;
      m_error = EFBIG;
      return false;
    }
    m_lineText += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (c == EOF && std::ferror(m_file)) {
    // The error must not be 0, or Failed() would report a clean end of the file; EIO stands in
    // when the library left errno unset.
    m_error = errno ? errno : EIO;
    return false;
  }
  // A last line without a line break still counts as a line. Only the call after it, which reads
  // nothing, returns false.
  return !m_lineText.empty();
}

// Joins physical lines until one ends with no quote open. The quote state lives across lines, and
// each line is scanned once, so a long value costs no rescanning of the text gathered so far.
bool ScriptReader::Next(ScriptStatement& statement) {
  statement.text.clear();
  statement.line = 0;
  if (m_error) return false;
  enum class Quote { None, Text, Name, Bracket } quote = Quote::None;
  for (;;) {
    // Cleared before each read so that a value left by an earlier call is not taken for the cause
    // of a read error.
    errno = 0;
    // Moves on only while nothing has been gathered, so Line() names the start of a statement even
    // when the bound is passed several lines further down.
    if (statement.text.empty()) m_startLine = m_line + 1;
    // What the statement may still grow by, line breaks included. With a bound of 10 and 7 bytes
    // gathered, the next line may have 3; at 0 the next character ends the reading.
    const size_t room = statement.text.size() < m_max ? static_cast<size_t>(m_max - statement.text.size()) : 0;
    if (!ReadLine(room)) {
      // A statement cut by the end of the file (an open quote) is still handed over, so the
      // engine reports it.
      return !statement.text.empty() && !m_error;
    }
    ++m_line;
    const std::string_view line(m_lineText);
    // Blank lines are skipped only between statements. Within an open quote they are part of the
    // value and must be kept.
    if (statement.text.empty() && TrimLeft(line).empty()) continue;
    if (statement.text.empty()) statement.line = m_line;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      switch (quote) {
        case Quote::None:
          if (c == '\'') quote = Quote::Text;
          if (c == '`') quote = Quote::Name;
          if (c == '[') quote = Quote::Bracket;
          break;
        case Quote::Text:
          if (c == '\'') {
            // A doubled quote is one quote character in the value, so its second half is skipped
            // and the text stays open. In 'it''s' the quote closes only at the last character.
            if (i + 1 < line.size() && line[i + 1] == '\'')
              ++i;
            else
              quote = Quote::None;
          }
          break;
        case Quote::Name:
          if (c == '`') {
            if (i + 1 < line.size() && line[i + 1] == '`')
              ++i;
            else
              quote = Quote::None;
          }
          break;
        case Quote::Bracket:
          // The first ']' closes the name; doubling has no meaning here, which agrees with how
          // StatementTable reads a bracketed name.
          if (c == ']') quote = Quote::None;
          break;
      }
    }
    if (quote == Quote::None) {
      std::string_view body = line;
      // Only the line break that ends the statement is dropped. One inside a value is kept by the
      // append at the end of the loop.
      if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      statement.text.append(body);
      return true;
    }
    statement.text.append(line);
  }
}

// Eats the head word by word, then reads the name. `rest` is a view into `statement` and is
// written only on success, so callers may use it only when a name came back.
std::optional<std::string> StatementTable(std::string_view statement, std::string_view head, std::string_view* rest) {
  std::string_view text = TrimLeft(statement);
  // The head's words, each followed by at least one blank.
  while (!head.empty()) {
    // For "create table" the first round takes "create" and leaves "table"; the second finds no
    // blank, takes the whole remainder and empties the head, which ends the loop.
    const size_t blank = head.find(' ');
    const std::string_view word = head.substr(0, blank);
    if (!StartsWithNoCase(text, word)) return std::nullopt;
    text.remove_prefix(word.size());
    if (text.empty() || !std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    text = TrimLeft(text);
    head = blank == std::string_view::npos ? std::string_view() : head.substr(blank + 1);
  }
  std::string name;
  if (text.empty()) return std::nullopt;
  const char open = text.front();
  if (open == '`' || open == '"' || open == '[') {
    const char close = open == '[' ? ']' : open;
    size_t i = 1;
    for (;; ++i) {
      if (i >= text.size()) return std::nullopt;
      if (text[i] == close) {
        // A doubled quote is undone to one, so `a``b` gives the name a`b. Reaching the end of the
        // text without a closing quote is not a name.
        if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
          name += close;
          ++i;
          continue;
        }
        break;
      }
      name += text[i];
    }
    text.remove_prefix(i + 1);
  } else {
    // Bytes from 0x80 up are accepted so that a plain name in UTF-8 is taken whole and not cut at
    // its first accented letter.
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '$' ||
                               static_cast<unsigned char>(text[i]) >= 0x80))
      ++i;
    if (i == 0) return std::nullopt;
    name = std::string(text.substr(0, i));
    text.remove_prefix(i);
  }
  if (rest) *rest = text;
  return name;
}

std::string WhyNotBackupStatement(std::string_view statement, bool definition, const std::string& table) {
  std::string_view rest;
  const std::optional<std::string> named =
      StatementTable(statement, definition ? "create table" : "insert into", &rest);
  if (!named) return definition ? "not a table definition" : "not an insert statement";
  // Names are compared by the workbook engine's own rule, not byte by byte. An empty `table` skips
  // the test.
  if (!table.empty() && !sql::SameName(*named, table))
    return "inserts into [" + *named + "], not into the backup's table [" + table + "]";
  if (!definition) {
    // An optional column list, then the values.
    rest = TrimLeft(rest);
    if (!rest.empty() && rest.front() == '(') {
      const size_t close = rest.find(')');
      if (close == std::string_view::npos)
        return "not an insert of values: " + std::string(TrimLeft(statement).substr(0, 80));
      rest = TrimLeft(rest.substr(close + 1));
    }
    // The character after "values" must be a blank or the opening parenthesis, so "VALUES(1)" and
    // "values (1)" pass while "valuesx" and "insert into t select ..." are refused.
    if (!StartsWithNoCase(rest, "values") || rest.size() < 7 ||
        !(std::isspace(static_cast<unsigned char>(rest[6])) || rest[6] == '('))
      return "not an insert of values: " + std::string(TrimLeft(statement).substr(0, 80));
  }
  // One statement: a ';' outside quotes may only end it.
  char quote = 0;
  // Starts behind the table name, or behind the column list of an insert. Signs within quotes are
  // data: 'a;b--c' passes, and a ';' with only blanks after it is accepted as the end.
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote) {
      if (c == (quote == '[' ? ']' : quote)) quote = 0;  // a doubled quote closes and reopens
      continue;
    }
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      quote = c;
    } else if (c == ';' && !TrimLeft(rest.substr(i + 1)).empty()) {
      return "more than one statement";
    } else if (c == '-' && i + 1 < rest.size() && rest[i + 1] == '-') {
      return "a comment: not a backup's statement";
    }
  }
  return {};
}

std::vector<std::string> BackupFoldersIn(const std::string& folder) {
  std::error_code ec;
  // A folder that is itself a backup is returned alone, without looking at its sub-folders.
  if (fs::is_directory(folder + "/" + kBackupTablesFolder, ec)) return {folder};
  std::vector<std::string> folders;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps one unreadable entry from ending the loop, whose condition
    // watches `ec`.
    std::error_code inner;
    if (it->is_directory(inner) && fs::is_directory(it->path() / kBackupTablesFolder, inner))
      folders.push_back(it->path().string());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

std::string ScriptObjectName(const std::string& stem) {
  std::string out;
  for (size_t i = 0; i < stem.size(); ++i) {
    // An escape needs two hex digits after the '%': "a%20b" becomes "a b", while a '%' near the
    // end or before other characters is kept as it is.
    if (stem[i] == '%' && i + 2 < stem.size() && std::isxdigit(static_cast<unsigned char>(stem[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(stem[i + 2]))) {
      out += static_cast<char>(std::strtol(stem.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += stem[i];
    }
  }
  return out;
}

std::shared_ptr<TaskRecord> MakeRestoreTask(const RestoreRequest& request, const std::string& targetDbms) {
  return MakeTask(TaskKind::RestoreBackup, std::string(), targetDbms, request.backupFolder, std::string(),
                  request.workbook);
}

std::shared_ptr<TaskRecord> QueueRestore(MigrationController& controller, const RestoreRequest& request) {
  const std::string& path = request.workbook;
  const std::string& folder = request.backupFolder;
  // Refused before a task is made, so nothing has to be taken back from the list. When both paths
  // are too long the box names the workbook.
  if (path.size() > kMaxTaskName || folder.size() > kMaxTaskName) {
    controller.GetPrompter().MessageBox("The path [" + (path.size() > kMaxTaskName ? path : folder) +
                                            "] is longer than 255 characters: please choose a shorter one.",
                                        PromptButtons::Ok, PromptIcon::Warning);
    return nullptr;
  }
  std::shared_ptr<TaskRecord> task = MakeRestoreTask(request, controller.TargetDbmsName);
  controller.Tasks().Append(task);
  return task;
}

RestoreResult RestoreCommand(MigrationController& controller) {
  RestoreResult result;
  if (!controller.Connection(kTargetSide).IsConnected()) {
    controller.ShowTip(kBackupHintNoTarget);
    controller.GetPrompter().MessageBox(kBackupBoxNoTarget);
    return result;
  }
  // From here on leaving early means the user backed out, so this is the outcome unless a later
  // step sets another. It also stands when no workbook was chosen for any folder.
  result.outcome = RestoreOutcome::Cancelled;
  std::optional<std::string> chosen = controller.GetPrompter().BrowseFolder(kRestoreFolderTitle, DataDirectory());
  if (!chosen || chosen->empty()) return result;
  std::string folder = *chosen;
  if (folder.front() != '/') folder = CurrentSettingsLocation().dataDirectory + folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  const std::vector<std::string> folders = BackupFoldersIn(folder);
  if (folders.empty()) {
    result.outcome = RestoreOutcome::NoBackupFound;
    controller.GetPrompter().MessageBox(
        "No backup found in [" + folder + "]!\nA backup folder holds the folders TABLES and DATA.", PromptButtons::Ok,
        PromptIcon::Warning);
    return result;
  }
  // The current target's own folder comes first as the proposal; the data directory serves when
  // that path has no folder part.
  std::string beside = DirectoryOf(controller.Connection(kTargetSide).currentDatabase);
  if (beside.empty()) beside = DataDirectory();
  for (const std::string& database : folders) {
    std::string name = database.substr(database.find_last_of('/') + 1);
    // Takes off the extension so that it does not appear twice: a backup folder "sales.xls" is
    // proposed as "sales restored.xls".
    if (name.size() > 4 && StartsWithNoCase(name.substr(name.size() - 4), ".xls")) name.resize(name.size() - 4);
    FileDialogRequest request;
    request.title = "Restore backup [" + database + "] into workbook:";
    request.directory = beside;
    request.fileName = name + kRestoredSuffix;
    request.filters = {{"Excel File", "*.xls"}};
    request.defaultExtension = "xls";
    std::optional<std::string> workbook = controller.GetPrompter().SaveFileName(request);
    if (!workbook || workbook->empty()) continue;
    std::string path = *workbook;
    if (path.front() != '/') path = beside + path;
    if (path.find(".xls") == std::string::npos) path += ".xls";
    // A path refused as too long returns null and is left out, and the loop goes on with the next
    // folder.
    if (std::shared_ptr<TaskRecord> task = QueueRestore(controller, {database, path})) result.tasks.push_back(task);
  }
  if (result.tasks.empty()) return result;
  result.outcome = RestoreOutcome::Queued;
  // Started once, after all the user's choices are made, and not at all when nothing was queued.
  controller.StartTasks();
  return result;
}

// Each way out calls EndOfTask exactly once with the verdict; an early return added here must do
// the same.
void RestoreBackup(TaskContext& context) {
  MigrationController& controller = *context.controller;
  controller.ShowTaskStarted();
  const std::string folder = context.sourceDatabase;
  const std::string workbook = context.targetDatabase;
  controller.OutputMessage("Restore backup [%s] into [%s]", folder.c_str(), workbook.c_str());
  std::error_code ec;
  const std::vector<std::string> stems = TableScripts(folder, ec);
  if (ec) {
    controller.OutputMessage(Severity::Error, "Read [%s/%s] ERROR: %s", folder.c_str(), kBackupTablesFolder,
                             ec.message().c_str());
    controller.EndOfTask(context, false);
    return;
  }
  // The whole backup is checked before the workbook is touched.
  bool hasManifest = false;
  std::vector<ManifestEntry> manifest;
  // Also fills `manifest`, whose statement counts are used later: RestoreTable compares them with
  // what it really read.
  if (const std::string refused = CheckBackupFolder(folder, hasManifest, &manifest); !refused.empty()) {
    controller.OutputMessage(Severity::Error, "Restore backup [%s] refused: %s", folder.c_str(), refused.c_str());
    controller.EndOfTask(context, false);
    return;
  }
  if (!hasManifest)
    controller.OutputMessage(Severity::Warning,
                             "Backup [%s] has no manifest (made before backups were marked complete, or by hand): "
                             "its scripts cannot be checked for completeness",
                             folder.c_str());
  // No entry gives nullopt, which makes RestoreTable skip the count comparison; that is the case
  // for each table of a backup without a manifest.
  auto statementsOf = [&](const std::string& stem) -> std::optional<uint64_t> {
    const std::string path = std::string(kBackupDataFolder) + "/" + stem + kDataScriptExtension;
    for (const ManifestEntry& e : manifest)
      if (e.path == path) return e.statements;
    return std::nullopt;
  };
  // An existing workbook is not recreated; the tables are restored into it.
  if (!fs::exists(workbook, ec) && !MSEXCEL_CreateDatabase(controller, workbook, CreateDatabaseMode::ByName)) {
    controller.OutputMessage(Severity::Error, "Create workbook [%s] ERROR!", workbook.c_str());
    controller.EndOfTask(context, false);
    return;
  }
  if (!SelectTargetDatabase(controller, workbook)) {
    controller.OutputMessage("Select Target Database[%s] Error!", workbook.c_str());
    controller.EndOfTask(context, false);
    return;
  }
  bool success = true;
  {
    // Released before the header rows are formatted: the workbook is then written by another
    // writer, which a session still held here would lock out.
    const std::shared_ptr<Session> target = controller.SideSession(kTargetSide);
    for (size_t i = 0; i < stems.size(); ++i) {
      // A failed table marks the whole task as failed but does not end it, so the remaining tables
      // are still restored.
      if (!RestoreTable(controller, target, folder, stems[i], statementsOf(stems[i]))) success = false;
      // Spreads the tables over 5 to 90. With three tables the integer division gives 33, 61 and
      // 90. The division is reached only inside the loop, so an empty list cannot divide by zero.
      context.SetProgress(static_cast<int32_t>(5 + 85 * (i + 1) / stems.size()));
      if (StopRequested(controller)) {
        controller.OutputMessage("Tables Restoring Terminaled!");
        success = false;
        break;
      }
    }
  }
  context.SetProgress(90);
  // The task succeeds only when what it restored is on disk.
  if (!FormatHeadersAndSave(controller, workbook)) success = false;
  controller.ReloadSideTree(kTargetSide);
  context.SetProgress(100);
  controller.EndOfTask(context, success);
}

}  // namespace transita
