// The driver's connections: the connection string and data source entries, the workbook of
// the current catalog (one open workbook per file in the process), information and functions.
#include <odbcinst.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "dataaccess/odbc/ConnectionString.h"
#include "excel/odbc/Driver.h"
#include "excel/provider/XlsxTarget.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xlsx/Error.h"
#include "xlsx/Reader.h"

namespace transita::xlsodbc {

// Appends the record and returns the return code, so a caller can report and leave in one
// statement, `return Error(...)`. Records already in the list stay, and the native error code is
// always 0.
SQLRETURN Handle::Error(const char* state, const std::string& message) {
  diags.push_back(DiagRecord{state, 0, std::string(kMessagePrefix) + " " + message});
  return SQL_ERROR;
}

// Like Error, but for calls that still succeed. UseCatalog drops the return value, and the record
// alone makes Finish answer SQL_SUCCESS_WITH_INFO.
SQLRETURN Handle::Warn(const char* state, const std::string& message) {
  diags.push_back(DiagRecord{state, 0, std::string(kMessagePrefix) + " " + message});
  return SQL_SUCCESS_WITH_INFO;
}

namespace {

// Compares just the last four characters, ignoring case: "Book.XLS" matches, while "Book.xlsx"
// does not, because its last four are "xlsx".
bool EndsWithXls(const std::string& name) {
  return name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".xls");
}

// The value of an entry of a data source in the user's or the system's odbc.ini.
std::string DataSourceEntry(const std::string& dsn, const char* key) {
  // The size bounds the value: at most 4095 bytes and the terminator fit, and a longer entry is
  // cut.
  char buffer[4096] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buffer, sizeof buffer, "odbc.ini");
  return buffer;
}

// Applies one keyword; unknown keywords (DriverId, MaxBufferSize, ...) are accepted and
// ignored, as by the driver this one stands in for.
void Apply(ConnectOptions& o, const std::string& key, const std::string& value) {
  // Keywords compare without case, and a later call for the same key overwrites an earlier one.
  // ReadOnly is off for an empty value, "0", "no" and "false", and on for anything else.
  // readOnlyGiven is set even for ReadOnly=0, so that the catalog functions can tell a connection
  // that insists on writing from one that said nothing. The comma keeps both assignments in one
  // branch. IMEX is on for exactly "1", and a row count that is not a number becomes 0.
  if (EqualNoCase(key, "DSN"))
    o.dsn = value;
  else if (EqualNoCase(key, "DBQ") || EqualNoCase(key, "Database"))
    o.dbq = value;
  else if (EqualNoCase(key, "DefaultDir"))
    o.defaultDir = value;
  else if (EqualNoCase(key, "ReadOnly"))
    o.readOnly = !(value.empty() || value == "0" || EqualNoCase(value, "no") || EqualNoCase(value, "false")),
    o.readOnlyGiven = true;
  else if (EqualNoCase(key, "FirstRowHasNames"))
    o.firstRowHasNames = value;
  else if (EqualNoCase(key, "IMEX"))
    o.imex = value == "1";
  else if (EqualNoCase(key, "MaxScanRows") || EqualNoCase(key, "TypeGuessRows"))
    o.guessRows = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
}

void ApplyDataSource(ConnectOptions& o, const std::string& dsn) {
  // Just these spellings are looked up in odbc.ini; the synonyms Database and TypeGuessRows work
  // in a connection string alone.
  for (const char* key : {"DBQ", "DefaultDir", "ReadOnly", "FirstRowHasNames", "IMEX", "MaxScanRows"}) {
    const std::string value = DataSourceEntry(dsn, key);
    // An empty entry is skipped, so it leaves the option as it was. A connection string differs
    // here: Connect applies its empty values too.
    if (!value.empty()) Apply(o, key, value);
  }
}

// Gives "/data" for "/data/a.xls", "." for the bare "a.xls", and "/" for "/a.xls": with the slash
// at position 0 one character is kept, since cutting there would leave nothing.
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Expands a lone "~" or a leading "~/" only: with HOME=/home/u, "~/a.xls" becomes "/home/u/a.xls".
// The form "~name/..." stays as it is, and so does the path when HOME is not set.
std::string ExpandHome(const std::string& path) {
  if (path.size() >= 1 && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
    const char* home = getenv("HOME");
    if (home) return std::string(home) + path.substr(1);
  }
  return path;
}

// One open workbook per file in the process for the connections that may write: they share
// it, so what one writes the other reads, and the writer lock is taken once. A connection that
// only reads has a workbook of its own (OpenForReading), so readers never wait for each other.
std::mutex g_openMutex;
// The pointers are weak so that the map does not keep a workbook open: it closes when the last
// holder lets go. An expired entry stays behind, its lock() gives null, and the next OpenShared
// for that key overwrites it.
std::map<std::string, std::weak_ptr<jet::OpenWorkbook>> g_open;  // guarded by g_openMutex

// Resolves symbolic links and relative parts, so that two spellings of one file share one key.
// When realpath fails, as for a file that does not exist, the path itself is the key and spellings
// count as different.
std::string FileKey(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// Returns the workbook to use for a path, or throws the error of the open. A read-only request
// leaves at once with its own workbook, which never enters g_open, so a writer cannot be handed a
// workbook meant for reading.
std::shared_ptr<jet::OpenWorkbook> OpenShared(const std::string& path, bool readOnly, const std::string& why) {
  if (readOnly) return jet::OpenWorkbook::OpenForReading(path, why);
  const std::string key = FileKey(path);
  {
    // The inner block ends the lock before the file is read below.
    std::lock_guard lock(g_openMutex);
    if (auto open = g_open[key].lock()) return open;
  }
  // Read without holding the map: connections to other workbooks open meanwhile. Another
  // thread opening the same file at the same time finds the lock taken; it then waits for
  // that thread's workbook to appear.
  std::shared_ptr<jet::OpenWorkbook> open;
  // Only a Locked error is tried again. Attempts 0 to 199 each sleep 10 ms, so a file that another
  // process holds makes the caller wait about two seconds before attempt 200 throws.
  for (int attempt = 0;; ++attempt) {
    try {
      open = jet::OpenWorkbook::Open(path);
      break;
    } catch (const xls::Error& e) {
      if (e.code() != xls::ErrorCode::Locked || attempt == 200) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Taken after the sleep and released at the end of the handler, so the map is free both
      // while this thread sleeps and while it opens the file again.
      std::lock_guard lock(g_openMutex);
      if (auto other = g_open[key].lock()) return other;
    }
  }
  std::lock_guard lock(g_openMutex);
  // The map was unlocked during the open, so it is checked once more; a workbook registered
  // meanwhile wins and this one is dropped. The lock is declared after `open`, so it is released
  // before the dropped workbook is destroyed.
  if (auto other = g_open[key].lock()) return other;
  g_open[key] = open;
  return open;
}

// The common end of Connect and ConnectDsn, run once the options are filled in. It opens the
// workbook if one is named, marks the connection open and builds the completed connection string.
// An error returns before `connected` is set, so the application can try again on the same handle.
SQLRETURN Finish(Dbc& dbc) {
  // Checked before a file is touched: "1", "yes" and "true" pass, any other value refuses the
  // connection.
  if (dbc.options.firstRowHasNames != "1" && !EqualNoCase(dbc.options.firstRowHasNames, "yes") &&
      !EqualNoCase(dbc.options.firstRowHasNames, "true"))
    return dbc.Error("HY000", "FirstRowHasNames=" + dbc.options.firstRowHasNames +
                                  " is not supported: the first row of every table holds its column names.");
  dbc.options.dbq = ExpandHome(dbc.options.dbq);
  dbc.options.defaultDir = ExpandHome(dbc.options.defaultDir);
  // Without a DBQ the connection still succeeds, with no workbook. Dbc::Workbook reports the lack
  // when a workbook is first needed.
  if (!dbc.options.dbq.empty()) {
    // Has to come before UseCatalog, which refuses a bare name when there is no DefaultDir. For
    // DBQ=a.xls the folder becomes ".", and the file opened is "./a.xls".
    if (dbc.options.defaultDir.empty()) dbc.options.defaultDir = Folder(dbc.options.dbq);
    const SQLRETURN rc = dbc.UseCatalog(dbc.options.dbq);
    if (rc == SQL_ERROR) return rc;
  }
  dbc.connected = true;
  // Built from the options in effect, after ~ and the folder were resolved. DSN=Sales with
  // DBQ=/data/a.xls, ReadOnly and IMEX off, gives
  // "DSN=Sales;DBQ=/data/a.xls;DefaultDir=/data;ReadOnly=0;".
  std::string out;
  if (!dbc.options.dsn.empty()) out += "DSN=" + dbc.options.dsn + ";";
  if (!dbc.options.dbq.empty()) out += "DBQ=" + dbc.options.dbq + ";";
  if (!dbc.options.defaultDir.empty()) out += "DefaultDir=" + dbc.options.defaultDir + ";";
  out += std::string("ReadOnly=") + (dbc.options.readOnly ? "1" : "0") + ";";
  if (dbc.options.imex) out += "IMEX=1;";
  dbc.outConnectionString = out;
  // A warning that UseCatalog recorded, such as the fall back to reading, shows up here as
  // SQL_SUCCESS_WITH_INFO.
  return dbc.diags.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

}  // namespace

SQLRETURN Connect(Dbc& dbc, const std::string& connectionString) {
  // Comes before the options are reset, so a refused second connect leaves those of the open
  // connection alone.
  if (dbc.connected) return dbc.Error("08002", "The connection is already open.");
  const auto pairs = odbc::ParseConnectionString(connectionString);
  dbc.options = ConnectOptions{};
  // A data source's entries first; the connection string's own keywords win over them.
  for (const auto& [key, value] : pairs)
    if (EqualNoCase(key, "DSN")) {
      dbc.options.dsn = value;
      ApplyDataSource(dbc.options, value);
    }
  // The second pass is what makes the string win wherever its DSN stands: in
  // "DBQ=/b.xls;DSN=Sales", the DBQ of Sales overwrites nothing in the end, because /b.xls is
  // applied last.
  for (const auto& [key, value] : pairs) Apply(dbc.options, key, value);
  return Finish(dbc);
}

SQLRETURN ConnectDsn(Dbc& dbc, const std::string& dsn) {
  if (dbc.connected) return dbc.Error("08002", "The connection is already open.");
  dbc.options = ConnectOptions{};
  dbc.options.dsn = dsn;
  ApplyDataSource(dbc.options, dsn);
  return Finish(dbc);
}

// Closes the workbook and leaves the handle ready for another connect. The options stay as they
// were until Connect or ConnectDsn resets them.
void Disconnect(Dbc& dbc) {
  if (dbc.xlsx) {
    // A transaction not committed is undone, as a rollback would.
    if (dbc.xlsxPending) {
      // The guard's block ends before the reset below, because the mutex belongs to the target and
      // must not be held when the target is destroyed.
      std::lock_guard lock(dbc.xlsx->Mutex());
      dbc.xlsx->Discard();
    }
    dbc.xlsx.reset();
    dbc.xlsxPending = false;
  }
  dbc.workbook.reset();  // the last user saves it (and removes its journal) and releases the lock
  dbc.workbookPath.clear();
  dbc.connected = false;
}

// Chooses the workbook the connection works on. The name is turned into a path first (home folder,
// DefaultDir, extension), then the kind of file decides which engine path opens it. Finish calls
// it for the DBQ, and its rules for names pair with CurrentCatalog, so the name reported there can
// be passed back here.
SQLRETURN Dbc::UseCatalog(const std::string& name) {
  std::string path = ExpandHome(name);
  // A name without a slash is looked for in DefaultDir: "Budget" with DefaultDir=/data becomes
  // "/data/Budget".
  if (path.find('/') == std::string::npos) {
    if (options.defaultDir.empty())
      return Error("HY024", "The catalog \"" + name + "\" names no folder, and the connection has no DefaultDir.");
    path = options.defaultDir + "/" + path;
  }
  // The extension may be left out. A path that is an existing regular file is taken as written,
  // which lets "Budget.xlsx" through; otherwise ".xls" is added, so "/data/Budget" opens
  // "/data/Budget.xls".
  if (!EndsWithXls(path)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) path += ".xls";
  }
  // Choosing the current file again, even under another spelling, changes nothing. It stands
  // before the test for pending changes, so it succeeds within a transaction too.
  if (workbook && FileKey(path) == FileKey(workbookPath)) return SQL_SUCCESS;
  if (xlsxPending)
    return Error("25000", "The workbook '" + workbookPath +
                              "' has changes of a transaction not committed: commit or roll back before choosing "
                              "another catalog.");
  // Gives up the writer lock of the former .xlsx workbook before another file is opened.
  xlsx.reset();
  // An Excel 2007+ workbook (.xlsx, .xlsm) is read into the .xls engine's model, for reading
  // only; the Office 12.0 provider writes such workbooks. A binary workbook is not opened.
  if (jet::IsOpenXmlWorkbookPath(path)) return UseOpenXmlCatalog(path);
  if (jet::IsBinaryWorkbookPath(path))
    return Error("HY000", "The workbook '" + path +
                              "' is an Excel 2007+ workbook, which this driver does not open yet: it opens Excel "
                              "97-2003 workbooks (.xls); the program's provider \"Microsoft Office 12.0 Access "
                              "Database Engine OLE DB Provider\" writes .xlsx and .xlsm workbooks.");
  // Filled in first and moved into `workbook` only after the open succeeded, so a failed open does
  // not replace the workbook the connection had.
  std::shared_ptr<jet::OpenWorkbook> opened;
  try {
    // Two levels, because a handler's own exceptions are not caught by its sibling handlers: the
    // inner one may rethrow, or fail in its second open, and the outer ones turn either into a
    // diagnostic record.
    try {
      opened = OpenShared(path, options.readOnly || accessReadOnly,
                          options.readOnly ? "the connection was opened with ReadOnly=1"
                                           : "the connection was opened with SQL_ATTR_ACCESS_MODE read-only");
    } catch (const xls::Error& e) {
      // Another program writes the workbook. A connection that did not ask to write
      // (ReadOnly=0) reads it beside that writer, as of its last commit: an application may
      // well set SQL_ATTR_ACCESS_MODE read-only only once it is connected.
      if (e.code() != xls::ErrorCode::Locked || options.readOnlyGiven) throw;
      // This second open asks for reading, so it takes OpenShared's first branch and does not wait
      // in the loop. The reason given here stays with the workbook and makes
      // SQL_DATA_SOURCE_READ_ONLY answer "Y".
      opened = OpenShared(path, true, std::string("another program writes it (") + e.what() + ")");
      Warn("01000", "The workbook '" + path +
                        "' is in use by another writer: this connection reads it as of the writer's last commit, "
                        "and refuses changes.");
    }
  } catch (const xls::Error& e) {
    if (e.code() == xls::ErrorCode::Locked) return Error("HY000", std::string("The workbook is in use: ") + e.what());
    return Error("HY000", std::string("The workbook cannot be opened: ") + e.what());
  } catch (const std::bad_alloc&) {
    return Error("HY001", "Not enough memory to open the workbook '" + path + "'.");
  }
  // Lets go of the former workbook; if this connection was its last user, it closes here.
  workbook = std::move(opened);
  workbookPath = path;
  {
    // How the tables are read, as the connection string says (the last connection's words
    // hold for a workbook that connections share).
    std::lock_guard lock(workbook->Mutex());
    // Compared under the workbook's mutex, since other connections may be using the same executor.
    // SetOptions is called only when something differs, so connections with equal options leave a
    // shared executor alone.
    const sql::ExecutorOptions wanted{options.imex, options.guessRows, false};
    const sql::ExecutorOptions& now = workbook->Executor().Options();
    if (now.mixedAsText != wanted.mixedAsText || now.guessRows != wanted.guessRows || now.everyCell)
      workbook->Executor().SetOptions(wanted);
  }
  // The first workbook's folder becomes the default one, so later catalog names can be given
  // without a folder.
  if (options.defaultDir.empty()) options.defaultDir = Folder(path);
  return SQL_SUCCESS;
}

namespace {

// The worksheets of an Excel 2007+ workbook's file in the engine's model, for reading.
std::shared_ptr<jet::OpenWorkbook> OpenXmlModel(const std::string& path, const std::string& readOnlyReason) {
  const xlsx::Workbook book = xlsx::LoadWorkbook(path);
  // The positions of the worksheets among all sheets: for a worksheet, a sheet of another kind and
  // a worksheet, tabs is {0, 2}. Sheets of other kinds do not reach the model.
  std::vector<size_t> tabs;
  for (size_t i = 0; i < book.Sheets().size(); ++i)
    if (book.Sheets()[i].kind == xlsx::SheetKind::Worksheet) tabs.push_back(i);
  return jet::OpenWorkbook::OpenModel(
      path,
      jet::XlsModelOf(book, tabs,
                      "this driver reads of an Excel 2007+ workbook (the first 256 columns of a sheet); the "
                      "program's provider \"Microsoft Office 12.0 Access Database Engine OLE DB Provider\" reads "
                      "wider sheets"),
      readOnlyReason);
}

// Which version of a file is on disk: a save replaces the file (a new inode), or changes its
// size or time. Empty when it cannot be read.
std::string FileVersion(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Versions are only compared for equality, so the parts need no padding: 5 nanoseconds after
  // second 100 reads "100.5". Device and inode catch a replaced file even if its size and time are
  // the same.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// An Excel 2007+ workbook is held as two objects: `workbook`, a model that queries read, and
// `xlsx`, the target that takes changes and holds the writer lock. `reason` links them: empty
// means writable with a target, and any text means no target and a model that carries the text as
// its read-only reason. The members are assigned at the end, when both parts are ready.
SQLRETURN Dbc::UseOpenXmlCatalog(const std::string& path) {
  std::shared_ptr<jet::OpenWorkbook> opened;
  std::shared_ptr<jet::XlsxTarget> target;
  std::string reason = ReadsOnly() ? ReadOnlyCause() : std::string();
  try {
    if (reason.empty()) {
      // Changes go through the provider's target, which holds the writer lock.
      try {
        target = jet::XlsxTarget::Open(path);
        // The target can open and still refuse changes. It is then dropped, which frees its lock,
        // and its reason passes to the model.
        if (!target->ReadOnlyReason().empty()) {
          reason = target->ReadOnlyReason();
          target.reset();
        }
      } catch (const xls::Error& e) {
        // Falls back to reading only when the file is locked and the connection said nothing about
        // ReadOnly; any other error, or an explicit ReadOnly=0, fails the call.
        if (e.code() != xls::ErrorCode::Locked || options.readOnlyGiven)
          return Error("HY000", std::string("The workbook is in use: ") + e.what());
        reason = std::string("another program writes it (") + e.what() + ")";
        Warn("01000", "The workbook '" + path +
                          "' is in use by another writer: this connection reads it as of the writer's last commit, "
                          "and refuses changes.");
      }
    }
    // Noted before the file is read. If a writer saves in between, the noted version is the older
    // one and FollowOpenXml reads again; noted afterwards, that save would go unseen.
    xlsxVersion = FileVersion(path);
    opened = OpenXmlModel(path, reason);
  } catch (const xlsx::Error& e) {
    return Error("HY000", std::string("The workbook cannot be opened: ") + e.what());
  } catch (const sql::SqlException& e) {
    return Error("HY000", "The workbook '" + path + "' cannot be opened: " + e.what() + ".");
  } catch (const std::bad_alloc&) {
    return Error("HY001", "Not enough memory to open the workbook '" + path + "'.");
  }
  xlsx = std::move(target);
  xlsxStale = false;
  xlsxPending = false;
  workbook = std::move(opened);
  workbookPath = path;
  {
    std::lock_guard lock(workbook->Mutex());
    workbook->Executor().SetOptions(sql::ExecutorOptions{options.imex, options.guessRows, false});
  }
  if (options.defaultDir.empty()) options.defaultDir = Folder(path);
  return SQL_SUCCESS;
}

// Brings the model up to date before it is used; Workbook calls it each time. It reads again if
// the model was marked stale, or if a connection without a target finds another version on disk.
// It returns false, with an error in `report`, only when a stale model cannot be read again.
bool Dbc::FollowOpenXml(Handle& report) {
  if (!workbook || xlsxPending || !jet::IsOpenXmlWorkbookPath(workbookPath)) return true;
  // A connection that only reads follows what a writer saved since.
  const std::string version = FileVersion(workbookPath);
  // A connection with a target is left out, since it holds the writer lock itself. An empty
  // version, from a file missing for a moment during a save, does not count as a change.
  const bool saved = !xlsx && !version.empty() && version != xlsxVersion;
  if (!xlsxStale && !saved) return true;
  try {
    // The former read-only reason is handed on, so reading again never changes whether the
    // connection may write. The new model starts with its own executor, hence the options are set
    // once more.
    std::shared_ptr<jet::OpenWorkbook> opened = OpenXmlModel(workbookPath, workbook->ReadOnlyReason());
    {
      std::lock_guard lock(opened->Mutex());
      opened->Executor().SetOptions(sql::ExecutorOptions{options.imex, options.guessRows, false});
    }
    workbook = std::move(opened);  // cursors open on the model read before keep it
    xlsxStale = false;
    xlsxVersion = version;
  } catch (const std::exception& e) {
    // xlsxVersion keeps its old value on this path, so the next call sees the difference and tries
    // again.
    if (!xlsxStale) return true;  // a reader: the file is being replaced; what it read last stays
    report.Error("HY000",
                 "The workbook '" + workbookPath + "' could not be read again after its change: " + e.what() + ".");
    return false;
  }
  return true;
}

// Undoes a transaction on an .xlsx workbook by throwing the target away and opening a new one from
// the file. The old target must go first, because it holds the writer lock that the new one needs.
// On false, `failure` holds the end of a sentence for the caller's message and the connection has
// no target.
bool Dbc::ReopenOpenXml(std::string& failure) {
  if (xlsx) {
    {
      std::lock_guard lock(xlsx->Mutex());
      xlsx->Discard();
    }
    xlsx.reset();  // releases the writer lock; nothing is saved
  }
  xlsxPending = false;
  try {
    xlsx = jet::XlsxTarget::Open(workbookPath);
    // Thrown so that a target that opened without write access takes the same path as one that did
    // not open.
    if (!xlsx->ReadOnlyReason().empty()) throw std::runtime_error(xlsx->ReadOnlyReason());
  } catch (const std::exception& e) {
    xlsx.reset();
    failure = "the workbook '" + workbookPath + "' could not be opened again for changes: " + e.what() +
              ". The connection reads it, and refuses changes";
    return false;
  }
  return true;
}

std::string Dbc::CurrentCatalog() const {
  if (!workbook) return {};
  // Leaves out the extension that UseCatalog adds: "/data/Budget.xls" is reported as
  // "/data/Budget", while "/data/Budget.xlsx" is reported whole.
  return EndsWithXls(workbookPath) ? workbookPath.substr(0, workbookPath.size() - 4) : workbookPath;
}

// The way to the current workbook, or null with the error already in `report`. The pointer is
// borrowed from the connection: a later call may read the file again and replace the model, so
// work that outlives this call needs a shared pointer of its own.
jet::OpenWorkbook* Dbc::Workbook(Handle& report) {
  if (!workbook) {
    report.Error("HY000",
                 "No workbook is chosen: connect with DBQ=<workbook> or set the current catalog to a workbook.");
    return nullptr;
  }
  if (!FollowOpenXml(report)) return nullptr;
  return workbook.get();
}

// Meant for a connection that reads only. If both causes apply, ReadOnly=1 is the one named.
std::string Dbc::ReadOnlyCause() const {
  return options.readOnly ? "the connection was opened with ReadOnly=1"
                          : "the connection's access mode is read-only (SQL_ATTR_ACCESS_MODE)";
}

// Saves through the target when there is one, otherwise through the workbook's own transaction.
// Errors go to `report`, which need not be the connection's handle.
SQLRETURN Dbc::Commit(Handle& report) {
  if (xlsx) {
    std::lock_guard lock(xlsx->Mutex());
    try {
      xlsx->Commit();
    } catch (const std::exception& e) {
      return report.Error("HY000", "The workbook '" + workbookPath + "' could not be saved: " + e.what() +
                                       ". The transaction stays open: its changes are kept in memory for another "
                                       "commit or a rollback.");
    }
    // Reached only after a successful save. If Commit throws, the flag stays set, so a rollback
    // still has something to undo and UseCatalog still refuses to leave the workbook.
    xlsxPending = false;
    return SQL_SUCCESS;
  }
  if (!workbook) return SQL_SUCCESS;
  std::lock_guard lock(workbook->Mutex());
  try {
    // `this` names the owner of the transaction, because several connections can share the
    // workbook.
    workbook->CommitTransaction(this);
  } catch (const std::exception& e) {
    return report.Error("HY000", "The workbook '" + workbookPath + "' could not be saved: " + e.what() +
                                     ". The transaction stays open: its changes are kept in memory for another "
                                     "commit or a rollback.");
  }
  return SQL_SUCCESS;
}

// The two kinds of workbook undo differently: an .xlsx target is discarded and opened again, an
// .xls workbook rolls back this connection's own transaction. With nothing pending or no workbook
// it succeeds and does nothing.
SQLRETURN Dbc::Rollback(Handle& report) {
  if (xlsx) {
    // The target made no save point in the transaction: the file holds the last commit.
    if (!xlsxPending) return SQL_SUCCESS;
    std::string failure;
    if (ReopenOpenXml(failure)) return SQL_SUCCESS;
    // A warning and not an error: the changes are gone as asked, only further writing is lost.
    return report.Warn("01000", "The changes were undone, but " + failure + ".");
  }
  if (!workbook) return SQL_SUCCESS;
  std::lock_guard lock(workbook->Mutex());
  if (!workbook->InTransaction(this)) return SQL_SUCCESS;  // nothing to undo
  try {
    workbook->RollbackTransaction(this);
  } catch (const std::exception& e) {
    return report.Error("HY000", "The workbook '" + workbookPath + "' could not be read again to undo the changes: " +
                                     e.what() + ". The transaction stays open.");
  }
  return SQL_SUCCESS;
}

// The connection is both the one to act on and the one that receives the diagnostics.
SQLRETURN EndTran(Dbc& dbc, SQLSMALLINT completion) {
  if (completion == SQL_COMMIT) return dbc.Commit(dbc);
  if (completion == SQL_ROLLBACK) return dbc.Rollback(dbc);
  return dbc.Error("HY012", "Invalid transaction operation code.");
}

// ---------------------------------------------------------------------------------------------
// Information.

bool GetInfo(Dbc& dbc, SQLUSMALLINT infoType, InfoValue& v) {
  auto text = [&](std::string t) {
    v.kind = InfoValue::Kind::Text;
    v.text = std::move(t);
    return true;
  };
  auto u16 = [&](SQLUINTEGER n) {
    v.kind = InfoValue::Kind::U16;
    v.number = n;
    return true;
  };
  auto u32 = [&](SQLUINTEGER n) {
    v.kind = InfoValue::Kind::U32;
    v.number = n;
    return true;
  };
  switch (infoType) {
    case SQL_DBMS_NAME:
      return text(kDbmsName);
    case SQL_DBMS_VER:
      return text(kDbmsVersion);
    case SQL_DRIVER_NAME:
      return text(kDriverFileName);
    case SQL_DRIVER_VER:
      return text(kDriverVersion);
    case SQL_DRIVER_ODBC_VER:
    case SQL_ODBC_VER:
      return text("03.00");
    case SQL_DATA_SOURCE_NAME:
      return text(dbc.options.dsn);
    case SQL_SERVER_NAME:
      return text(kDbmsName);
    case SQL_DATABASE_NAME:
      return text(dbc.CurrentCatalog());
    case SQL_USER_NAME:
      return text("admin");
    case SQL_IDENTIFIER_QUOTE_CHAR:
      return text("`");
    case SQL_SEARCH_PATTERN_ESCAPE:
      return text("\\");
    case SQL_CATALOG_NAME:
      return text("Y");
    case SQL_CATALOG_NAME_SEPARATOR:
      return text(".");
    case SQL_CATALOG_TERM:
      return text("DATABASE");
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
      return text("");
    case SQL_TABLE_TERM:
      return text("TABLE");
    case SQL_DATA_SOURCE_READ_ONLY:
      // Also "Y" when the connection asked for nothing but its workbook was opened for reading,
      // for instance because another program writes it.
      return text(dbc.ReadsOnly() || (dbc.workbook && !dbc.workbook->ReadOnlyReason().empty()) ? "Y" : "N");
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
      return text(infoType == SQL_ACCESSIBLE_TABLES ? "Y" : "N");
    // What the engine's SQL has (SQLite's, with the workbook dialect translated before it).
    case SQL_DESCRIBE_PARAMETER:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
    case SQL_OUTER_JOINS:
    case SQL_COLUMN_ALIAS:
      return text("Y");
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_MULT_RESULT_SETS:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_PROCEDURES:
    case SQL_ROW_UPDATES:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_INTEGRITY:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
      return text("N");
    case SQL_KEYWORDS:
    case SQL_SPECIAL_CHARACTERS:
    case SQL_COLLATION_SEQ:
    case SQL_DM_VER:
      return text("");
    case SQL_XOPEN_CLI_YEAR:
      return text("1995");
    // A transaction holds DDL and DML alike: a rollback reads the last commit again.
    case SQL_TXN_CAPABLE:
      return u16(SQL_TC_ALL);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
      // Open cursors survive a commit, but the application must expect a rollback to close them.
      return u16(SQL_CB_PRESERVE);
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      return u16(SQL_CB_CLOSE);
    // The connections of a process that may write share one workbook in memory, so they see
    // each other's uncommitted changes; one that reads only sees the last commit.
    case SQL_DEFAULT_TXN_ISOLATION:
      return u32(dbc.ReadsOnly() ? SQL_TXN_READ_COMMITTED : SQL_TXN_READ_UNCOMMITTED);
    case SQL_TXN_ISOLATION_OPTION:
      return u32(SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED);
    case SQL_MAX_CONCURRENT_ACTIVITIES:
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_USER_NAME_LEN:
      // In ODBC a zero for these limits means that there is none or that it is not known.
      return u16(0);
    case SQL_MAX_TABLES_IN_SELECT:
      return u16(64);  // SQLite's limit of tables in one join
    case SQL_MAX_CATALOG_NAME_LEN:
      return u16(PATH_MAX);
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_IDENTIFIER_LEN:
      return u16(255);
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
      return u16(256);
    case SQL_MAX_CHAR_LITERAL_LEN:
      return u32(32767 * 4);
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_BINARY_LITERAL_LEN:
    case SQL_MAX_INDEX_SIZE:
      return u32(0);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
      return u16(SQL_IC_MIXED);
    case SQL_NULL_COLLATION:
      return u16(SQL_NC_LOW);
    case SQL_CONCAT_NULL_BEHAVIOR:
      return u16(SQL_CB_NULL);
    case SQL_CORRELATION_NAME:
      return u16(SQL_CN_ANY);
    case SQL_GROUP_BY:
      return u16(SQL_GB_GROUP_BY_CONTAINS_SELECT);
    case SQL_NON_NULLABLE_COLUMNS:
      return u16(SQL_NNC_NULL);
    case SQL_FILE_USAGE:
      return u16(SQL_FILE_CATALOG);
    case SQL_ODBC_API_CONFORMANCE:
      return u16(SQL_OAC_LEVEL1);
    case SQL_ODBC_SQL_CONFORMANCE:
      return u16(SQL_OSC_CORE);
    case SQL_ODBC_SAG_CLI_CONFORMANCE:
      return u16(SQL_OSCC_NOT_COMPLIANT);
    case SQL_CATALOG_LOCATION:
      return u16(SQL_CL_START);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
      return u32(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE:
      return u32(SQL_SC_SQL92_ENTRY);
    case SQL_GETDATA_EXTENSIONS:
      return u32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    // This and the cursor answers below describe one kind of cursor: forward only, read only,
    // moved by SQL_FETCH_NEXT. They need to change together if scrolling is added.
    case SQL_SCROLL_OPTIONS:
      return u32(SQL_SO_FORWARD_ONLY);
    case SQL_SCROLL_CONCURRENCY:
      return u32(SQL_SCCO_READ_ONLY);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
      return u32(SQL_CA1_NEXT);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
      return u32(SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT);
    case SQL_CATALOG_USAGE:
      return u32(SQL_CU_DML_STATEMENTS | SQL_CU_TABLE_DEFINITION);
    case SQL_AGGREGATE_FUNCTIONS:
      return u32(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM);
    case SQL_CREATE_TABLE:
      return u32(SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT);
    case SQL_DROP_TABLE:
      return u32(SQL_DT_DROP_TABLE);
    case SQL_ALTER_TABLE:
      return u32(SQL_AT_ADD_COLUMN);
    case SQL_INSERT_STATEMENT:
      return u32(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED);
    case SQL_PARAM_ARRAY_ROW_COUNTS:
      return u32(SQL_PARC_BATCH);
    case SQL_PARAM_ARRAY_SELECTS:
      return u32(SQL_PAS_NO_SELECT);
    case SQL_SQL92_PREDICATES:
      return u32(SQL_SP_COMPARISON | SQL_SP_ISNULL | SQL_SP_ISNOTNULL | SQL_SP_LIKE | SQL_SP_BETWEEN | SQL_SP_IN |
                 SQL_SP_EXISTS);
    case SQL_SQL92_RELATIONAL_JOIN_OPERATORS:
      return u32(SQL_SRJO_INNER_JOIN | SQL_SRJO_LEFT_OUTER_JOIN | SQL_SRJO_RIGHT_OUTER_JOIN | SQL_SRJO_FULL_OUTER_JOIN |
                 SQL_SRJO_CROSS_JOIN);
    case SQL_OJ_CAPABILITIES:
      return u32(SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER |
                 SQL_OJ_ALL_COMPARISON_OPS);
    case SQL_SUBQUERIES:
      return u32(SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_CORRELATED_SUBQUERIES);
    case SQL_UNION:
      return u32(SQL_U_UNION | SQL_U_UNION_ALL);
    case SQL_SQL92_VALUE_EXPRESSIONS:
      return u32(SQL_SVE_CASE | SQL_SVE_CAST | SQL_SVE_COALESCE | SQL_SVE_NULLIF);
    case SQL_SQL92_STRING_FUNCTIONS:
      return u32(SQL_SSF_UPPER | SQL_SSF_LOWER);
    // The {fn ...} escapes and Jet's own functions the engine translates.
    case SQL_STRING_FUNCTIONS:
      return u32(SQL_FN_STR_UCASE | SQL_FN_STR_LCASE | SQL_FN_STR_LENGTH | SQL_FN_STR_LEFT | SQL_FN_STR_RIGHT |
                 SQL_FN_STR_SUBSTRING | SQL_FN_STR_CONCAT | SQL_FN_STR_LTRIM | SQL_FN_STR_RTRIM);
    case SQL_NUMERIC_FUNCTIONS:
      return u32(SQL_FN_NUM_ABS | SQL_FN_NUM_ROUND);
    case SQL_TIMEDATE_FUNCTIONS:
      return u32(SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_YEAR | SQL_FN_TD_MONTH | SQL_FN_TD_DAYOFMONTH);
    case SQL_SYSTEM_FUNCTIONS:
      return u32(SQL_FN_SYS_IFNULL);
    case SQL_DATETIME_LITERALS:
      return u32(SQL_DL_SQL92_DATE | SQL_DL_SQL92_TIME | SQL_DL_SQL92_TIMESTAMP);
    // For the bit masks in this group zero means that none of the options is offered.
    case SQL_SCHEMA_USAGE:
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_POS_OPERATIONS:
    case SQL_LOCK_TYPES:
    case SQL_STATIC_SENSITIVITY:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_ASYNC_MODE:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_SQL92_NUMERIC_VALUE_FUNCTIONS:
    case SQL_SQL92_DATETIME_FUNCTIONS:
    case SQL_SQL92_ROW_VALUE_CONSTRUCTOR:
    case SQL_SQL92_GRANT:
    case SQL_SQL92_REVOKE:
    case SQL_SQL92_FOREIGN_KEY_DELETE_RULE:
    case SQL_SQL92_FOREIGN_KEY_UPDATE_RULE:
    case SQL_DDL_INDEX:
    case SQL_INDEX_KEYWORDS:
    case SQL_CREATE_VIEW:
    case SQL_DROP_VIEW:
    case SQL_CREATE_SCHEMA:
    case SQL_DROP_SCHEMA:
    case SQL_CREATE_ASSERTION:
    case SQL_DROP_ASSERTION:
    case SQL_CREATE_CHARACTER_SET:
    case SQL_DROP_CHARACTER_SET:
    case SQL_CREATE_COLLATION:
    case SQL_DROP_COLLATION:
    case SQL_CREATE_DOMAIN:
    case SQL_DROP_DOMAIN:
    case SQL_CREATE_TRANSLATION:
    case SQL_DROP_TRANSLATION:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_STANDARD_CLI_CONFORMANCE:
      return u32(0);
    case SQL_POSITIONED_STATEMENTS:
      return u32(0);
    case SQL_CURSOR_SENSITIVITY:
      return u32(SQL_INSENSITIVE);
    // One mask for each source type, listing the types it converts to; zero means the CONVERT
    // function is not offered for it.
    case SQL_CONVERT_BIGINT:
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_BIT:
    case SQL_CONVERT_CHAR:
    case SQL_CONVERT_DATE:
    case SQL_CONVERT_DECIMAL:
    case SQL_CONVERT_DOUBLE:
    case SQL_CONVERT_FLOAT:
    case SQL_CONVERT_INTEGER:
    case SQL_CONVERT_LONGVARCHAR:
    case SQL_CONVERT_NUMERIC:
    case SQL_CONVERT_REAL:
    case SQL_CONVERT_SMALLINT:
    case SQL_CONVERT_TIME:
    case SQL_CONVERT_TIMESTAMP:
    case SQL_CONVERT_TINYINT:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_VARCHAR:
    case SQL_CONVERT_LONGVARBINARY:
    case SQL_CONVERT_WCHAR:
    case SQL_CONVERT_WVARCHAR:
    case SQL_CONVERT_WLONGVARCHAR:
      return u32(0);
    default:
      // An unknown type leaves `v` untouched, and false tells the caller to report it.
      return false;
  }
}

const std::vector<SQLUSMALLINT>& SupportedFunctions() {
  // Built once, on the first call, and kept for the life of the process, so the returned reference
  // stays valid. The older calls, such as SQLAllocConnect and SQLTransact, are listed beside their
  // ODBC 3 successors.
  static const std::vector<SQLUSMALLINT> functions = {
      SQL_API_SQLALLOCHANDLE,     SQL_API_SQLFREEHANDLE,       SQL_API_SQLALLOCCONNECT,   SQL_API_SQLALLOCENV,
      SQL_API_SQLALLOCSTMT,       SQL_API_SQLFREECONNECT,      SQL_API_SQLFREEENV,        SQL_API_SQLFREESTMT,
      SQL_API_SQLCONNECT,         SQL_API_SQLDRIVERCONNECT,    SQL_API_SQLDISCONNECT,     SQL_API_SQLGETINFO,
      SQL_API_SQLGETFUNCTIONS,    SQL_API_SQLGETTYPEINFO,      SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,
      SQL_API_SQLSETCONNECTATTR,  SQL_API_SQLGETCONNECTATTR,   SQL_API_SQLSETSTMTATTR,    SQL_API_SQLGETSTMTATTR,
      SQL_API_SQLEXECDIRECT,      SQL_API_SQLPREPARE,          SQL_API_SQLEXECUTE,        SQL_API_SQLBINDPARAMETER,
      SQL_API_SQLNUMPARAMS,       SQL_API_SQLPARAMDATA,        SQL_API_SQLPUTDATA,        SQL_API_SQLNUMRESULTCOLS,
      SQL_API_SQLDESCRIBECOL,     SQL_API_SQLCOLATTRIBUTE,     SQL_API_SQLBINDCOL,        SQL_API_SQLFETCH,
      SQL_API_SQLFETCHSCROLL,     SQL_API_SQLGETDATA,          SQL_API_SQLROWCOUNT,       SQL_API_SQLMORERESULTS,
      SQL_API_SQLCLOSECURSOR,     SQL_API_SQLCANCEL,           SQL_API_SQLTABLES,         SQL_API_SQLCOLUMNS,
      SQL_API_SQLSTATISTICS,      SQL_API_SQLPRIMARYKEYS,      SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLGETDIAGREC,
      SQL_API_SQLGETDIAGFIELD,    SQL_API_SQLENDTRAN,          SQL_API_SQLNATIVESQL,      SQL_API_SQLTRANSACT,
      SQL_API_SQLDESCRIBEPARAM,   SQL_API_SQLFOREIGNKEYS,      SQL_API_SQLPROCEDURES,     SQL_API_SQLPROCEDURECOLUMNS,
      SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLCOLUMNPRIVILEGES,
  };
  return functions;
}

// Searches the same list that SupportedFunctions returns, so the two answers cannot disagree.
bool FunctionSupported(SQLUSMALLINT function) {
  const auto& f = SupportedFunctions();
  return std::find(f.begin(), f.end(), function) != f.end();
}

// ---------------------------------------------------------------------------------------------
// Text conversion.

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: sequences of one to three bytes give one unit, and four bytes give two.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Stays U+FFFD unless a branch below decodes a character. A byte that cannot begin a sequence,
    // such as a stray 0x80, matches no branch and is replaced on its own.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      // The text ends inside a sequence: only its first byte is consumed, and the rest are judged
      // one by one. A final E2 82 therefore gives two replacement characters.
      if (i + n > s.size()) {
        n = 1;
      } else {
        // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for n of 2, 3 or
        // 4. For E2 82 AC, v goes from 0x2 to 0x82 to 0x20AC, the euro sign.
        uint32_t v = c & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
          const unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (cc & 0x3F);
        }
        // A surrogate or a value above 0x10FFFF in well-formed bytes is replaced as a whole, since
        // n keeps its length.
        if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) cp = v;
        // With a broken sequence just the first byte is skipped, so the character after it is not
        // lost: C3 41 gives U+FFFD and then "A".
        if (!ok) n = 1;
      }
    }
    i += n;
    if (cp >= 0x10000) {
      // Splits the 20 bits left into two surrogates: U+1F600 becomes 0xF600, whose upper bits 0x3D
      // give D83D and whose lower bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// The stricter direction: a lone surrogate throws InvalidUtf16, where Utf8ToUtf16 would put in a
// replacement character. Callers must be ready for the exception.
std::string Utf16ToUtf8(const SQLWCHAR* text, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // second unit is consumed by the extra ++i.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      char where[96];
      // The position in the message counts from 1, hence i + 1.
      std::snprintf(where, sizeof where, "The text is not valid UTF-16: a lone surrogate U+%04X at unit %zu.",
                    static_cast<unsigned>(cp), i + 1);
      throw InvalidUtf16(where);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80. Only a surrogate pair
      // leads here, as a single unit stays below 0x10000.
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace transita::xlsodbc
