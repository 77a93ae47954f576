// One workbook file as the workbook provider and the ODBC driver hold it open: the model in
// memory, the one SQL executor over it (which also keeps the column types CREATE TABLE
// declared), the writer lock of the file, the save points (spaced in time during a run of
// statements, at the end of a unit of work, and when the last data source, session or rowset
// using it is released), and for the ODBC driver the journal (Journal.h) that makes each
// auto-commit statement durable before it returns, and the one open transaction whose changes
// a commit saves and a rollback discards.
// Not responsible for: OLE DB objects or error records (JetProvider.cpp), schema rows
// (JetSchema.cpp), ODBC handles (excel/odbc).
// Thread: any; every use of the model, the executor or a cursor holds Mutex(), so calls from
// the UI thread and the task runner on one data source run one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/OleDbTypes.h"
#include "excel/provider/Journal.h"
#include "excel/sql/Executor.h"
#include "platform/Files.h"
#include "xls/FileIo.h"
#include "xls/Workbook.h"

namespace transita::jet {

// The OLE DB type, flags and length a column is reported with (COLUMNS schema rowset and the
// column information of a command's rowset).
struct ColumnType {
  DBType type = DBTYPE_WSTR;
  uint32_t flags = 0;
  uint32_t maxLength = 0;  // characters of a text column; 0 otherwise
};

// What the column of a CREATE TABLE type name is reported as: TEXT/VARCHAR(n) as WSTR with
// its length (255 when none is given, at most 255), MEMO/LONGTEXT as long WSTR, LONG as I4,
// SHORT as I2, BYTE as UI1, SINGLE as R4, other numbers as R8, CURRENCY as CY, dates as DATE,
// yes/no as BOOL, GUID as GUID. Unknown names report as the kind's type.
ColumnType DeclaredColumnType(std::string_view typeName, uint32_t length, sql::ColumnKind kind);
// What a column of a kind is reported as when nothing was declared (a workbook read from its
// file: every number is a double, as a cell holds it). `longText` marks a text column whose
// first rows hold a text past 255 characters.
ColumnType GuessedColumnType(sql::ColumnKind kind, bool longText);

class OpenWorkbook {
 public:
  // Opens the file: a missing or unreadable file, or one that is no workbook, throws
  // xls::Error with the library's message; a file another writer holds throws Error(Locked).
  // A workbook the user may not write (transita::WhyNotReplaceable: its mode, its owner, a
  // read-only mount), with content the library cannot keep, or in a folder where no lock can
  // be made, is opened for reading only (ReadOnlyReason() says why). A workbook lent under the
  // path (WorkbookLoan) is given again as it is in memory: nothing is read. The changes a
  // journal beside the file holds (left by a process that ended before it saved them) are
  // replayed over the file and saved into it, and the journal removed.
  static std::shared_ptr<OpenWorkbook> Open(const std::string& path);
  // Opens the file for reading only, without the writer lock (a connection that asked for
  // ReadOnly): another writer may hold it meanwhile; ReadOnlyReason() names `reason`. The
  // model is the file with the journal's changes replayed over it in memory: the state of the
  // last change a writer made durable. Refresh() brings it up to date later.
  static std::shared_ptr<OpenWorkbook> OpenForReading(const std::string& path, const std::string& reason);
  // A model read from another format (an Excel 2007+ workbook) under `path`, for reading only
  // (ReadOnlyReason() names `reason`): nothing is saved, and Refresh() reads nothing.
  static std::shared_ptr<OpenWorkbook> OpenModel(const std::string& path, xls::Workbook book,
                                                 const std::string& reason);

  // For the program's own connections: the writer lock is held only while the workbook is
  // written (from BeginWrite to the Commit that saves it), not while the connection is idle,
  // so another process may write the file meanwhile; reads then see its last save
  // (RefreshIfIdle). Releases the lock now when nothing is unsaved. Mutex() held.
  void HoldLockOnlyWhileWriting();
  // Before a change: takes the writer lock again if it was let go (HoldLockOnlyWhileWriting),
  // and reads the file again when another writer saved it meanwhile. Throws xls::Error(Locked)
  // naming the workbook when another writer holds it. No-op for a workbook that holds its lock
  // or is open for reading only. Mutex() held.
  void BeginWrite();
  // After a Commit: lets the writer lock go again when the workbook holds it only while
  // writing and nothing is left unsaved. Mutex() held.
  void ReleaseLockIfIdle();
  // Before a read: a workbook that holds its lock only while writing and is idle reads the
  // file again when another writer saved it since. Throws xls::Error as Refresh(). Mutex() held.
  void RefreshIfIdle();
  bool HoldsWriterLock() const { return m_lock.Held(); }
  // What taking the writer lock found and the log is to say (a lock file a killed process
  // left behind, taken over), once: the text is cleared. Mutex() held.
  std::string TakeLockNotice() { return std::exchange(m_lockNotice, std::string()); }

  // Saves what is not saved yet (SaveWorkbookAndRelease) and releases the lock. A failure
  // goes to the handler set with SetFinalSaveFailureHandler; the file keeps its last save, and
  // the journal what it held.
  ~OpenWorkbook();

  OpenWorkbook(const OpenWorkbook&) = delete;
  OpenWorkbook& operator=(const OpenWorkbook&) = delete;

  std::mutex& Mutex() { return m_mutex; }
  const std::string& Path() const { return m_path; }
  // Why the workbook cannot be written; empty when it can. Set at opening, never changed.
  const std::string& ReadOnlyReason() const { return m_readOnlyReason; }

  // The following need Mutex() held.
  xls::Workbook& Book() { return *m_model->book; }
  sql::Executor& Executor() { return *m_model->executor; }
  // Keeps the current model (book and executor) alive for a cursor reading it, also after a
  // rollback or a refresh has put a new model in its place.
  std::shared_ptr<const void> KeepModel() const { return m_model; }
  // The result buffer statements run into (reused, so a run of INSERTs allocates nothing).
  sql::ExecuteResult& Result() { return m_result; }
  // A statement for a command to prepare its text into: one an earlier command gave back (its
  // buffers keep their capacity, so a run of INSERTs allocates nothing), or a new one.
  std::shared_ptr<sql::PreparedStatement> TakeStatement();
  // Takes a command's statement back for the next command, unless a rowset still shares it.
  void GiveBackStatement(std::shared_ptr<sql::PreparedStatement> statement);

  // Saves now, and removes the journal, whose changes the file then holds. Throws xls::Error;
  // the file keeps its last save then.
  void Save();
  // The end of a unit of work (a task, an ODBC commit): saves what is unsaved, and throws
  // xls::Error when that fails (naming the rows not on disk) or when a save point failed
  // since the last Commit (even if this save succeeded). No-op for a workbook open for reading.
  void Commit();
  // To be called after each statement that changed the workbook. Saves when enough time has
  // passed since the last save: at least kMinSaveInterval and at least kSaveSpacing times what
  // this save is expected to take (the last save's time per row, times the rows now); INSERTs
  // (not `structural`) also wait for kSaveEveryRows unsaved rows. So a long run of statements
  // is saved over and over while it runs, but saving a large workbook never takes more than a
  // small part of the run, however many tables it creates. A failed save point is kept for
  // Commit, and the next one waits as after a success; it never throws.
  void AfterChange(bool structural);
  // To be called after the model was changed by someone other than the executor (the
  // automation stand-in working on a lent workbook): the change is saved with the next save,
  // and the executor forgets what it knew of the tables.
  void ChangedOutside();
  // Rows INSERTs wrote since the last save (in memory, not on disk).
  uint64_t UnsavedRows() const { return m_model->executor->RowsWritten() - m_rowsAtSave; }
  uint64_t SaveCount() const { return m_saves; }

  // ---- Durability and transactions of the ODBC driver (Mutex() held) -----------------------
  // A connection (`owner`, any address that names it) changes the workbook either in
  // auto-commit, each statement made durable by Journal() before it returns, or in a
  // transaction: its changes stay in memory until CommitTransaction() saves them or
  // RollbackTransaction() discards them. One transaction at a time is open on a workbook:
  // another connection's change waits for it (WaitForTransaction).

  // Waits, releasing `lock` (on Mutex()) meanwhile, until no connection but `owner` has a
  // transaction open. False when one is still open after `timeout`.
  bool WaitForTransaction(std::unique_lock<std::mutex>& lock, const void* owner, std::chrono::milliseconds timeout);
  // Marks the change a statement of `owner` just made in memory as part of its transaction
  // (opening one when none is open).
  void JoinTransaction(const void* owner);
  // Whether `owner` has a transaction open.
  bool InTransaction(const void* owner) const { return m_transactionOwner == owner && owner; }
  // Saves the transaction's changes (Commit()) and ends it. Throws xls::Error when the save
  // fails: the transaction stays open, its changes in memory, for another commit or a rollback.
  void CommitTransaction(const void* owner);
  // Discards what `owner`'s transaction changed: the model returns to the state of the last
  // commit (the file and the journal) and the transaction ends. Nothing is done when `owner`
  // has none open. Throws xls::Error when the file cannot be read again; the model then still
  // holds the changes, and the transaction stays open.
  void RollbackTransaction(const void* owner);
  // Makes the statement that just changed the model durable, for auto-commit: the rows an
  // INSERT added (`rowsAffected`, at the end of its table) go into the journal, flushed to
  // disk, and the save points (AfterChange) fold the journal into the file now and then; any
  // other change (CREATE, DROP, UPDATE, DELETE, ...) is saved into the file at once, where
  // other programs see it. Throws xls::Error when the change could not be made durable; the
  // caller then undoes it with DiscardUncommitted().
  void Journal(const sql::PreparedStatement& statement, uint64_t rowsAffected);
  // Puts back the model of the last commit (a change Journal() could not make durable).
  // Throws xls::Error when the file cannot be read again.
  void DiscardUncommitted();
  // For a workbook opened with OpenForReading: when the file or its journal changed since the
  // model was read (a writer saved or made a change durable), reads them again, so the next
  // statement sees the state of the last commit. Returns whether it did. Throws xls::Error
  // when the file can no longer be read; the model is then as it was.
  bool Refresh();

 private:
  explicit OpenWorkbook(std::string path)
      : m_path(std::move(path)),
        m_openedPath(transita::ResolveLinkedPath(m_path)),
        m_journalPath(JournalPathFor(m_path)) {}

  // Why a save must not write the file now, empty when it may: the workbook's path leads
  // elsewhere than when it was opened (a link planted at it), a link stands where the opened
  // file was, or the file there is another one or was changed by another program since this
  // workbook read or saved it (its device, inode, size or time of change differ). A file that
  // is gone is made again by the save.
  std::string WhyNotSaveHere() const;

  // A book and the executor over it: replaced whole by a rollback or a refresh, while a cursor
  // may still read the one it opened on (KeepModel). The readers of a process that read the
  // same version of a file (the same file and journal) share its book, each with an executor
  // of its own: a book is only read while nobody writes it, and the engine changes a book only
  // to write.
  struct Model {
    std::shared_ptr<xls::Workbook> book;
    std::unique_ptr<sql::Executor> executor;
  };
  // A model read from the file with the journal's changes replayed over it, and what was
  // read to make it.
  struct Loaded {
    std::shared_ptr<Model> model;
    std::optional<FileIdentity> base, journalSeen;
    bool journalFound = false;    // a journal file, whole or not
    bool journalMatches = false;  // ... whose records apply to this file
    uint64_t journalValidBytes = 0;
    size_t replayed = 0, replayFailed = 0;
    size_t formatsAtBase = 0;  // cell formats of the file with the journal folded in
    std::string replayError;
    bool ownBook = false;  // read under the lock: a book of this workbook's own, never shared
  };
  // Reads the file and replays the journal's changes over it in memory. `locked`: this
  // process holds the writer lock, so neither changes meanwhile; otherwise the file and the
  // journal are read again until both come from the same moment. Throws xls::Error.
  Loaded LoadCommitted(bool locked) const;
  // Makes `loaded` the current model (the one before lives on while a cursor keeps it).
  void Adopt(Loaded loaded);
  // With the lock held after a load: the journal's replayed changes go into the file (should
  // that fail, the journal keeps them), a journal that applies to nothing goes.
  void SettleJournal(bool journalFound);

  std::mutex m_mutex;
  const std::string m_path;
  const std::string m_openedPath;  // m_path with its links resolved when it was opened
  const std::string m_journalPath;
  xls::WriterLock m_lock;
  bool m_lockWhileWriting = false;  // HoldLockOnlyWhileWriting
  std::string m_lockNotice;         // TakeLockNotice
  // Takes the writer lock into m_lock (xls::WriterLock::Acquire), noting a stale lock taken over.
  void AcquireLock();
  bool m_ownBook = false;  // the model's book was read under the lock (Loaded::ownBook)
  std::shared_ptr<Model> m_model;
  sql::ExecuteResult m_result;
  std::vector<std::shared_ptr<sql::PreparedStatement>> m_spareStatements;
  std::string m_readOnlyReason;
  bool m_given = false;  // OpenModel's: no file of this format behind the model
  bool m_dirty = false;
  uint64_t m_rowsAtSave = 0;     // Executor().RowsWritten() at the last save
  uint64_t m_rowsAtAttempt = 0;  // ... at the last save tried, whether it succeeded or not
  std::string m_savePointError;  // the first failed save point since the last Commit
  uint64_t m_saves = 0;
  std::chrono::steady_clock::time_point m_lastSaveEnd{};
  std::chrono::steady_clock::duration m_lastSaveTook{};

  // The journal: the file it applies to, the writer appending to it, and for a reader the
  // journal's identity when it was read.
  std::optional<FileIdentity> m_base;
  JournalWriter m_journal;
  uint64_t m_journalValidBytes = 0;  // of the journal found when the model was read
  bool m_journalFound = false;       // a journal file this model's journal continues
  std::optional<FileIdentity> m_journalSeen;
  size_t m_replayed = 0;
  size_t m_formatsAtBase = 0;  // cell formats the file has (a journal record refers to no other)
  // The one transaction open on the workbook.
  const void* m_transactionOwner = nullptr;
  std::condition_variable m_transactionEnded;
};

// A workbook the engine holds in memory, lent for the length of one operation that releases
// the connection holding it and connects again (the header rows of a task): while the loan
// lives, the workbook stays in memory without any connection, OpenWorkbook::Open of its file
// gives it again (the reconnect reads nothing), and the automation stand-in's Workbooks.Open
// works on its model, under its mutex and writer lock, instead of loading the file. When the
// loan ends and nobody took the workbook up again, it is saved and closed as a release would.
// Thread: any; one thread creates and ends a loan.
class WorkbookLoan {
 public:
  WorkbookLoan() = default;  // lends nothing
  // Lends `workbook` (null lends nothing) under its path.
  explicit WorkbookLoan(std::shared_ptr<OpenWorkbook> workbook);
  ~WorkbookLoan();
  WorkbookLoan(WorkbookLoan&& other) noexcept = default;
  WorkbookLoan& operator=(WorkbookLoan&& other) = delete;
  WorkbookLoan(const WorkbookLoan&) = delete;
  WorkbookLoan& operator=(const WorkbookLoan&) = delete;

  const std::shared_ptr<OpenWorkbook>& Workbook() const { return m_workbook; }

 private:
  std::shared_ptr<OpenWorkbook> m_workbook;
  std::string m_key;  // the file's canonical path
};

// The workbook lent under the file `path` names (however it is written), or null.
std::shared_ptr<OpenWorkbook> FindLentWorkbook(const std::string& path);

// Rows an INSERT run writes between two save points at least.
inline constexpr uint64_t kSaveEveryRows = 5000;
// The time between two save points during INSERTs: at least this, and at least kSaveSpacing
// times the expected duration of the save (so saving takes at most a fifth of a long run).
inline constexpr std::chrono::milliseconds kMinSaveInterval{1000};
inline constexpr int kSaveSpacing = 4;

// Receives the failure of a final save (the path and the library's message), which no call of
// the data access layer can return. The program logs it; the default handler drops it.
// Thread: any (the handler is called on the thread that released the workbook).
using SaveFailureHandler = std::function<void(const std::string& path, const std::string& message)>;
void SetFinalSaveFailureHandler(SaveFailureHandler handler);
// Hands a final save's failure to that handler (the .xlsx workbooks' too).
void ReportFinalSaveFailure(const std::string& path, const std::string& message);

}  // namespace transita::jet
