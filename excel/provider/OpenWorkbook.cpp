// The workbook provider's open workbook: opening with the writer lock, the types declared
// columns are reported with, the save points and the final save.
#include "excel/provider/OpenWorkbook.h"

#include <strings.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <map>

#include "excel/provider/Journal.h"
#include "excel/sql/TableStore.h"
#include "platform/Files.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace transita::jet {
namespace {

// The program reads every cell as it is (see ExecutorOptions::everyCell); an ODBC connection
// sets its own options.
const sql::ExecutorOptions kProgramReads{.everyCell = true};

constexpr uint32_t kTextFlags = DBCOLUMNFLAGS_MAYDEFER | DBCOLUMNFLAGS_WRITEUNKNOWN | DBCOLUMNFLAGS_MAYBENULL;  // 0x4A
constexpr uint32_t kLongTextFlags = kTextFlags | DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_ISLONG;               // 0xEA
constexpr uint32_t kFixedFlags = kTextFlags | DBCOLUMNFLAGS_ISFIXEDLENGTH;                                      // 0x5A
constexpr uint32_t kTextLength = 255;

std::mutex g_handlerMutex;
SaveFailureHandler g_handler;

struct Loan {
  std::string key;
  std::weak_ptr<OpenWorkbook> workbook;
};
std::mutex g_loansMutex;
std::vector<Loan> g_loans;  // guarded by g_loansMutex

// One name for one file: the path made absolute, with its links and dot segments resolved.
std::string FileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

bool Is(std::string_view name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name.size() == std::char_traits<char>::length(n) && strncasecmp(name.data(), n, name.size()) == 0) return true;
  return false;
}

}  // namespace

ColumnType GuessedColumnType(sql::ColumnKind kind, bool longText) {
  switch (kind) {
    case sql::ColumnKind::Text:
      return longText ? ColumnType{DBTYPE_WSTR, kLongTextFlags, 0} : ColumnType{DBTYPE_WSTR, kTextFlags, kTextLength};
    case sql::ColumnKind::Number:
      return {DBTYPE_R8, kFixedFlags, 0};
    case sql::ColumnKind::Currency:
      return {DBTYPE_CY, kFixedFlags, 0};
    case sql::ColumnKind::DateTime:
      return {DBTYPE_DATE, kFixedFlags, 0};
    case sql::ColumnKind::Boolean:
      return {DBTYPE_BOOL, kFixedFlags, 0};
  }
  return {DBTYPE_WSTR, kTextFlags, kTextLength};
}

ColumnType DeclaredColumnType(std::string_view name, uint32_t length, sql::ColumnKind kind) {
  if (Is(name, {"memo", "longtext", "longchar", "note", "ntext"})) return {DBTYPE_WSTR, kLongTextFlags, 0};
  if (Is(name, {"guid", "uniqueidentifier"})) return {DBTYPE_GUID, kFixedFlags, 0};
  if (kind == sql::ColumnKind::Text) {
    const uint32_t n = length == 0 || length > kTextLength ? kTextLength : length;
    return {DBTYPE_WSTR, kTextFlags, n};
  }
  if (Is(name, {"long", "integer", "int", "integer4"})) return {DBTYPE_I4, kFixedFlags, 0};
  if (Is(name, {"short", "smallint", "integer2"})) return {DBTYPE_I2, kFixedFlags, 0};
  if (Is(name, {"byte", "tinyint", "integer1"})) return {DBTYPE_UI1, kFixedFlags, 0};
  if (Is(name, {"single", "real", "float4", "ieeesingle"})) return {DBTYPE_R4, kFixedFlags, 0};
  return GuessedColumnType(kind, false);
}

std::shared_ptr<OpenWorkbook> OpenWorkbook::Open(const std::string& path) {
  if (std::shared_ptr<OpenWorkbook> lent = FindLentWorkbook(path)) return lent;
  std::shared_ptr<OpenWorkbook> open(new OpenWorkbook(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // The library's own message names the path and the reason (missing, a folder, ...).
    (void)xls::LoadWorkbook(path);
    throw xls::Error(xls::ErrorCode::Io, "'" + path + "' is not a workbook file");
  }
  // A file the user may not write (its mode, owner or mount) is only read, and never replaced.
  open->m_readOnlyReason = transita::WhyNotReplaceable(path);
  // The lock comes first, so nobody writes the file while it is read.
  if (open->m_readOnlyReason.empty()) {
    try {
      open->AcquireLock();
    } catch (const xls::Error& e) {
      if (e.code() == xls::ErrorCode::Locked) throw;
      open->m_readOnlyReason = std::string("no writer lock can be made beside it (") + e.what() + ")";
    }
  }
  Loaded loaded = open->LoadCommitted(open->m_lock.Held());
  const bool journalFound = loaded.journalFound;
  open->Adopt(std::move(loaded));
  if (open->Book().IsReadOnly()) {
    std::string reasons;
    for (const std::string& r : open->Book().ReadOnlyReasons()) reasons += (reasons.empty() ? "" : ", ") + r;
    open->m_readOnlyReason = "it holds content that would be lost (" + reasons + ")";
    open->m_lock.Release();  // never written: other readers and writers are not kept out
  }
  open->m_lastSaveEnd = std::chrono::steady_clock::now();
  open->SettleJournal(journalFound);
  return open;
}

void OpenWorkbook::SettleJournal(bool journalFound) {
  if (!m_lock.Held() || !m_readOnlyReason.empty()) return;
  if (m_replayed > 0) {
    // What a process that ended before it saved made durable goes into the file now; should
    // that fail, the journal keeps it and goes on.
    try {
      Save();
    } catch (const xls::Error&) {
    }
  } else if (journalFound) {
    // Empty, cut short before its first record, or about another version of the file (saved
    // after it): nothing to keep.
    ::unlink(m_journalPath.c_str());
    m_journalFound = false;
  }
}

void OpenWorkbook::AcquireLock() {
  m_lock = xls::WriterLock::Acquire(m_path);
  if (const int owner = m_lock.TookOverFrom())
    m_lockNotice = "The workbook's lock file '" + m_lock.LockFilePath() + "' was left behind by process " +
                   std::to_string(owner) + ", which ended without letting it go: its lock is taken over.";
}

void OpenWorkbook::HoldLockOnlyWhileWriting() {
  m_lockWhileWriting = true;
  ReleaseLockIfIdle();
}

void OpenWorkbook::ReleaseLockIfIdle() {
  if (!m_lockWhileWriting || !m_lock.Held() || m_dirty || m_transactionOwner || m_journal.IsOpen()) return;
  m_lock.Release();
}

void OpenWorkbook::BeginWrite() {
  if (!m_lockWhileWriting || m_lock.Held() || !m_readOnlyReason.empty()) return;
  AcquireLock();
  // Another writer may have saved the file while the lock was free, or left a journal; a book
  // read without the lock may be shared with readers, who must not see it change. Changes in
  // memory are never thrown away for it (the save then refuses a file changed meanwhile).
  if (m_dirty || (m_ownBook && IdentityOf(m_path) == m_base && !IdentityOf(m_journalPath))) return;
  try {
    Loaded loaded = LoadCommitted(true);
    const bool journalFound = loaded.journalFound;
    Adopt(std::move(loaded));
    SettleJournal(journalFound);
  } catch (...) {
    m_lock.Release();
    throw;
  }
}

void OpenWorkbook::RefreshIfIdle() {
  if (m_lockWhileWriting && !m_lock.Held() && !m_dirty) Refresh();
}

OpenWorkbook::~OpenWorkbook() {
  if (!m_dirty || !m_readOnlyReason.empty() || !m_model) return;
  m_model->executor.reset();
  try {
    if (const std::string why = WhyNotSaveHere(); !why.empty())
      throw xls::Error(xls::ErrorCode::Io, "the workbook '" + m_path + "' is not saved: " + why);
    xls::SaveWorkbookAndRelease(std::move(*m_model->book), m_openedPath);
    m_journal.Remove();
    if (m_journalFound) ::unlink(m_journalPath.c_str());
  } catch (const std::exception& e) {
    ReportFinalSaveFailure(m_path, e.what());
  }
}

void ReportFinalSaveFailure(const std::string& path, const std::string& message) {
  SaveFailureHandler handler;
  {
    std::lock_guard lock(g_handlerMutex);
    handler = g_handler;
  }
  if (handler) handler(path, message);
}

std::shared_ptr<OpenWorkbook> OpenWorkbook::OpenForReading(const std::string& path, const std::string& reason) {
  std::shared_ptr<OpenWorkbook> open(new OpenWorkbook(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)xls::LoadWorkbook(path);
    throw xls::Error(xls::ErrorCode::Io, "'" + path + "' is not a workbook file");
  }
  open->m_readOnlyReason = reason;
  open->Adopt(open->LoadCommitted(false));
  open->m_lastSaveEnd = std::chrono::steady_clock::now();
  return open;
}

std::shared_ptr<OpenWorkbook> OpenWorkbook::OpenModel(const std::string& path, xls::Workbook book,
                                                      const std::string& reason) {
  std::shared_ptr<OpenWorkbook> open(new OpenWorkbook(path));
  open->m_readOnlyReason = reason;
  open->m_given = true;
  open->m_model = std::make_shared<Model>();
  open->m_model->book = std::make_shared<xls::Workbook>(std::move(book));
  open->m_model->executor = std::make_unique<sql::Executor>(*open->m_model->book, kProgramReads);
  open->m_lastSaveEnd = std::chrono::steady_clock::now();
  return open;
}

namespace {

// The books readers of this process read, by file and version; a book goes when its last
// reader does.
struct SharedSnapshot {
  std::string path;
  std::optional<FileIdentity> file, journal;
  std::weak_ptr<xls::Workbook> book;
  size_t formats = 0;
};
std::mutex g_snapshotsMutex;
std::vector<SharedSnapshot> g_snapshots;                       // guarded by g_snapshotsMutex
std::map<std::string, std::shared_ptr<std::mutex>> g_reading;  // per path; guarded by g_snapshotsMutex

// Held while a reader of `path` looks for a book and reads one: readers that start together
// read the file once, the others wait and share it.
std::unique_lock<std::mutex> ReadingOf(const std::string& path) {
  std::shared_ptr<std::mutex> m;
  {
    std::lock_guard lock(g_snapshotsMutex);
    std::shared_ptr<std::mutex>& slot = g_reading[path];
    if (!slot) slot = std::make_shared<std::mutex>();
    m = slot;
  }
  // The map keeps the mutex for the path as long as the process lives: one per workbook read.
  return std::unique_lock<std::mutex>(*m);
}

}  // namespace

OpenWorkbook::Loaded OpenWorkbook::LoadCommitted(bool locked) const {
  std::unique_lock<std::mutex> reading;
  if (!locked) {
    // Another reader of this process may have read this very version already.
    reading = ReadingOf(m_path);
    const std::optional<FileIdentity> file = IdentityOf(m_path), journal = IdentityOf(m_journalPath);
    std::lock_guard lock(g_snapshotsMutex);
    for (const SharedSnapshot& s : g_snapshots)
      if (s.path == m_path && s.file == file && s.journal == journal)
        if (std::shared_ptr<xls::Workbook> book = s.book.lock()) {
          Loaded loaded;
          loaded.model = std::make_shared<Model>();
          loaded.model->book = std::move(book);
          loaded.model->executor = std::make_unique<sql::Executor>(*loaded.model->book, kProgramReads);
          loaded.base = file;
          loaded.journalSeen = journal;
          loaded.formatsAtBase = s.formats;
          return loaded;
        }
  }
  // Without the lock a writer may save (replace the file, then start a new journal) or append
  // while we read: read again until the file did not change under the read and the journal
  // belongs to it. A save takes far longer than a read, so a few rounds always do.
  constexpr int kAttempts = 20;
  for (int attempt = 1;; ++attempt) {
    Loaded loaded;
    const std::optional<FileIdentity> before = IdentityOf(m_path);
    loaded.model = std::make_shared<Model>();
    loaded.model->book = std::make_shared<xls::Workbook>(xls::LoadWorkbook(m_path));
    loaded.base = IdentityOf(m_path);
    if (!locked && before != loaded.base && attempt < kAttempts) continue;
    loaded.journalSeen = IdentityOf(m_journalPath);  // before the read: a later append shows as a change
    const JournalContents journal = ReadJournal(m_journalPath);
    loaded.journalFound = journal.exists;
    loaded.journalValidBytes = journal.validBytes;
    loaded.journalMatches = journal.present && loaded.base && journal.base == *loaded.base;
    if (loaded.journalMatches) {
      loaded.replayed = ReplayJournal(journal.entries, *loaded.model->book, loaded.replayFailed, loaded.replayError);
    } else if (journal.present && !locked && IdentityOf(m_path) != loaded.base && attempt < kAttempts) {
      continue;  // the journal of a newer file: that file is to be read
    }
    loaded.formatsAtBase = loaded.model->book->Formats().CellFormatCount();
    loaded.model->executor = std::make_unique<sql::Executor>(*loaded.model->book, kProgramReads);
    loaded.ownBook = locked;
    if (!locked) {
      std::lock_guard lock(g_snapshotsMutex);
      std::erase_if(g_snapshots, [](const SharedSnapshot& s) { return s.book.expired(); });
      g_snapshots.push_back(
          SharedSnapshot{m_path, loaded.base, loaded.journalSeen, loaded.model->book, loaded.formatsAtBase});
    }
    return loaded;
  }
}

void OpenWorkbook::Adopt(Loaded loaded) {
  if (loaded.replayFailed > 0 && m_lock.Held()) {
    // Kept beside the workbook: changes that no longer replay are not thrown away unseen.
    std::error_code ec;
    std::filesystem::copy_file(m_journalPath, m_journalPath + "-unapplied",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  m_model = std::move(loaded.model);
  m_ownBook = loaded.ownBook;
  m_base = loaded.base;
  m_journalSeen = loaded.journalSeen;
  m_journalFound = loaded.journalMatches && !m_journal.IsOpen();
  m_journalValidBytes = loaded.journalValidBytes;
  m_replayed = loaded.replayed;
  m_formatsAtBase = loaded.formatsAtBase;
  // Replayed without the lock, the changes are another writer's, durable in its journal: this
  // workbook has nothing of its own to save.
  m_dirty = loaded.replayed > 0 && loaded.ownBook;
  m_rowsAtSave = 0;
  m_rowsAtAttempt = 0;
}

std::shared_ptr<sql::PreparedStatement> OpenWorkbook::TakeStatement() {
  if (m_spareStatements.empty()) return std::make_shared<sql::PreparedStatement>();
  std::shared_ptr<sql::PreparedStatement> statement = std::move(m_spareStatements.back());
  m_spareStatements.pop_back();
  return statement;
}

void OpenWorkbook::GiveBackStatement(std::shared_ptr<sql::PreparedStatement> statement) {
  constexpr size_t kMaxSpare = 4;
  if (statement && statement.use_count() == 1 && m_spareStatements.size() < kMaxSpare)
    m_spareStatements.push_back(std::move(statement));
}

std::string OpenWorkbook::WhyNotSaveHere() const {
  const std::string now = transita::ResolveLinkedPath(m_path);
  if (now != m_openedPath)
    return "its path now leads to '" + now + "', not to the file it was opened from ('" + m_openedPath + "')";
  struct stat st {};
  if (::lstat(m_openedPath.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return "a link now stands where the file it was opened from was ('" + m_openedPath + "')";
  if (!m_base) return {};
  const std::optional<FileIdentity> file = IdentityOf(m_openedPath);
  if (!file) return {};
  if (file->device != m_base->device || file->inode != m_base->inode)
    return "the file at '" + m_openedPath + "' was replaced by another since it was opened";
  if (file->size != m_base->size || file->modifiedNs != m_base->modifiedNs)
    return "another program changed the file '" + m_openedPath + "' since it was read";
  return {};
}

void OpenWorkbook::Save() {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t rows = m_model->executor->RowsWritten();
  try {
    if (const std::string why = WhyNotSaveHere(); !why.empty())
      throw xls::Error(xls::ErrorCode::Io, "the workbook '" + m_path + "' is not saved: " + why);
    xls::SaveWorkbook(*m_model->book, m_openedPath);
  } catch (...) {
    // The next save point waits as after a success, so a full disk is not tried per row.
    m_lastSaveEnd = std::chrono::steady_clock::now();
    m_lastSaveTook = m_lastSaveEnd - start;
    m_rowsAtAttempt = rows;
    throw;
  }
  m_lastSaveEnd = std::chrono::steady_clock::now();
  m_lastSaveTook = m_lastSaveEnd - start;
  m_rowsAtSave = rows;
  m_rowsAtAttempt = rows;
  m_dirty = false;
  ++m_saves;
  // The file holds everything the journal did: the journal goes, and the next durable change
  // starts a new one for this version of the file.
  m_base = IdentityOf(m_path);
  m_formatsAtBase = m_model->book->Formats().CellFormatCount();
  m_journal.Remove();
  if (m_journalFound) ::unlink(m_journalPath.c_str());
  m_journalFound = false;
}

void OpenWorkbook::Commit() {
  if (m_dirty && m_readOnlyReason.empty()) {
    const uint64_t unsaved = UnsavedRows();
    try {
      Save();
    } catch (const std::exception& e) {
      m_savePointError.clear();
      throw xls::Error(xls::ErrorCode::Io,
                       std::string(e.what()) + " (" + std::to_string(unsaved) + " rows that ran are not on disk)");
    }
  }
  if (!m_savePointError.empty()) {
    const std::string error = std::move(m_savePointError);
    m_savePointError.clear();
    throw xls::Error(xls::ErrorCode::Io, "a save point failed (" + error + "); the later save succeeded");
  }
}

void OpenWorkbook::ChangedOutside() {
  m_dirty = true;
  m_model->executor->InvalidateCache();
}

bool OpenWorkbook::WaitForTransaction(std::unique_lock<std::mutex>& lock, const void* owner,
                                      std::chrono::milliseconds timeout) {
  return m_transactionEnded.wait_for(lock, timeout,
                                     [&] { return m_transactionOwner == nullptr || m_transactionOwner == owner; });
}

void OpenWorkbook::JoinTransaction(const void* owner) {
  m_transactionOwner = owner;
  m_dirty = true;
}

void OpenWorkbook::CommitTransaction(const void* owner) {
  // Another connection's transaction is not ours to save; our own changes went into the
  // journal as they ran.
  if (m_transactionOwner != nullptr && m_transactionOwner != owner) return;
  if (m_dirty && m_readOnlyReason.empty()) {
    const uint64_t unsaved = UnsavedRows();
    try {
      Save();
    } catch (const std::exception& e) {
      throw xls::Error(xls::ErrorCode::Io,
                       std::string(e.what()) + " (" + std::to_string(unsaved) + " rows that ran are not on disk)");
    }
  }
  m_savePointError.clear();
  if (m_transactionOwner == owner) {
    m_transactionOwner = nullptr;
    m_transactionEnded.notify_all();
  }
}

void OpenWorkbook::RollbackTransaction(const void* owner) {
  if (owner == nullptr || m_transactionOwner != owner) return;
  Adopt(LoadCommitted(m_lock.Held()));
  m_transactionOwner = nullptr;
  m_transactionEnded.notify_all();
}

void OpenWorkbook::DiscardUncommitted() { Adopt(LoadCommitted(m_lock.Held())); }

void OpenWorkbook::Journal(const sql::PreparedStatement& statement, uint64_t rowsAffected) {
  m_dirty = true;
  if (statement.Kind() != sql::StatementKind::Insert) {
    Save();
    return;
  }
  if (rowsAffected == 0) return;
  // A date format the engine made for this INSERT is not in the file yet: saving it once is
  // simpler than carrying formats in the journal.
  if (Book().Formats().CellFormatCount() != m_formatsAtBase) {
    Save();
    return;
  }
  const std::optional<sql::TableRef> table = Executor().Store().Find(statement.TableName());
  if (!table || table->endRow < table->headerRow + 1 + rowsAffected) {
    Save();  // rows the journal cannot place: the file takes them
    return;
  }
  const JournalEntry entry = CaptureRows(Book(), table->sheet, static_cast<uint32_t>(table->endRow - rowsAffected),
                                         table->endRow, table->firstColumn, table->ColumnCount(),
                                         table->source == sql::TableSource::DefinedName ? table->name : std::string());
  if (!m_journal.IsOpen()) {
    if (m_journalFound) {
      m_journal.Continue(m_journalPath, m_journalValidBytes);
    } else {
      if (!m_base) throw xls::Error(xls::ErrorCode::Io, "the workbook '" + m_path + "' is no longer there");
      m_journal.Create(m_journalPath, *m_base);
    }
    m_journalFound = false;
  }
  m_journal.Append(entry);
  AfterChange(false);
}

bool OpenWorkbook::Refresh() {
  if (m_lock.Held() || m_given) return false;  // a writer's own model is the latest
  if (IdentityOf(m_path) == m_base && IdentityOf(m_journalPath) == m_journalSeen) return false;
  Adopt(LoadCommitted(false));
  return true;
}

WorkbookLoan::WorkbookLoan(std::shared_ptr<OpenWorkbook> workbook) : m_workbook(std::move(workbook)) {
  if (!m_workbook) return;
  m_key = FileKey(m_workbook->Path());
  std::lock_guard lock(g_loansMutex);
  g_loans.push_back(Loan{m_key, m_workbook});
}

WorkbookLoan::~WorkbookLoan() {
  if (!m_workbook) return;
  {
    std::lock_guard lock(g_loansMutex);
    const OpenWorkbook* lent = m_workbook.get();
    std::erase_if(g_loans, [lent](const Loan& l) { return l.workbook.expired() || l.workbook.lock().get() == lent; });
  }
  m_workbook.reset();  // the last user saves and closes it
}

std::shared_ptr<OpenWorkbook> FindLentWorkbook(const std::string& path) {
  std::lock_guard lock(g_loansMutex);
  if (g_loans.empty()) return nullptr;
  const std::string key = FileKey(path);
  for (const Loan& loan : g_loans)
    if (loan.key == key)
      if (std::shared_ptr<OpenWorkbook> workbook = loan.workbook.lock()) return workbook;
  return nullptr;
}

void OpenWorkbook::AfterChange(bool structural) {
  m_dirty = true;
  const uint64_t written = m_model->executor->RowsWritten();
  // A run of INSERTs waits for its rows; a CREATE or DROP only for the time.
  if (!structural && written - m_rowsAtAttempt < kSaveEveryRows) return;
  // The next save takes about as long per row as the last one did.
  const auto predicted =
      m_rowsAtAttempt == 0 || written <= m_rowsAtAttempt
          ? m_lastSaveTook
          : std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                m_lastSaveTook * (static_cast<double>(written) / static_cast<double>(m_rowsAtAttempt)));
  const auto wait = std::max<std::chrono::steady_clock::duration>(kMinSaveInterval, kSaveSpacing * predicted);
  if (std::chrono::steady_clock::now() - m_lastSaveEnd < wait) return;
  // The statement ran and its change stays in memory: a failed save point is kept for Commit,
  // which tries again and reports it, and does not make the statement fail.
  try {
    Save();
  } catch (const std::exception& e) {
    if (m_savePointError.empty()) m_savePointError = e.what();
  }
}

void SetFinalSaveFailureHandler(SaveFailureHandler handler) {
  std::lock_guard lock(g_handlerMutex);
  g_handler = std::move(handler);
}

}  // namespace transita::jet
