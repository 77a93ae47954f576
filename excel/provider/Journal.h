// The journal of a workbook: the changes acknowledged since the workbook file was last saved,
// one record per statement, each flushed to disk before its statement returns, so that a
// process killed at any moment loses none of them; the next open of the workbook replays them
// over the file ("folds them in"), and the next save of the whole workbook makes them part of
// the file and removes the journal.
// Not responsible for: when to journal and when to save (OpenWorkbook), running statements.
// Thread: one JournalWriter is used by one thread at a time (its workbook's mutex); ReadJournal
// may run anywhere, also while another process appends.
//
// The file, ".<name>.journal" beside the workbook (a linked workbook: beside its target, as
// the lock file):
//   header  "XLSJRNL1"; the identity of the workbook file the records apply to: device, inode,
//           size and modification time in nanoseconds, 8 bytes each; a CRC-32 of those 40 bytes
//   records payload length (4 bytes), CRC-32 of the payload (4), the payload: the statement's
//           text (length 4 + bytes) and its bound values (count 4; each: kind 1, yes/no 1,
//           length 4 + bytes)
// Numbers are little-endian. A record cut short or with a wrong CRC ends the journal: a write
// its process did not finish, so never acknowledged. A journal whose identity is not the one
// of the workbook file is stale (the file was saved after it, with everything it held).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "excel/sql/Executor.h"
#include "excel/sql/PreparedStatement.h"

namespace transita::jet {

// Which file a path names, and which version of it: a save replaces the file (a new inode),
// any other change shows in its size or modification time.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path` (a link is followed); nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The journal's path for a workbook path.
std::string JournalPathFor(const std::string& workbookPath);

// One change: a statement's text and the values bound to its markers.
struct JournalEntry {
  std::string text;
  std::vector<sql::BoundValue> bindings;
};

struct JournalContents {
  bool exists = false;   // a file is there, whole or not
  bool present = false;  // a file with a whole header
  FileIdentity base;     // the workbook file its records apply to
  std::vector<JournalEntry> entries;
  uint64_t validBytes = 0;  // the header and the whole records, from the start
};
// Reads the journal at `journalPath`: nothing present when there is no file or no whole
// header. Throws xls::Error(Io) when the file exists but cannot be read.
JournalContents ReadJournal(const std::string& journalPath);

// Runs the entries, in order, on `executor` (the model of the file they apply to). Returns how
// many ran; an entry that fails (a statement the engine no longer takes as it did) is skipped
// and counted in `failed` with the first error in `firstError`.
size_t ReplayJournal(const std::vector<JournalEntry>& entries, sql::Executor& executor, size_t& failed,
                     std::string& firstError);

// Appends records to one journal. Thread: see the file's comment.
class JournalWriter {
 public:
  JournalWriter() = default;
  JournalWriter(JournalWriter&& other) noexcept;
  JournalWriter& operator=(JournalWriter&& other) noexcept;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  ~JournalWriter();

  bool IsOpen() const { return m_fd >= 0; }
  // Starts a new journal at `journalPath` for the workbook file `base`, replacing any file
  // there (readers that opened it keep what they read): header written and flushed, the folder
  // flushed. Throws xls::Error(Io).
  void Create(const std::string& journalPath, const FileIdentity& base);
  // Continues the journal at `journalPath` after its first `validBytes` bytes (ReadJournal's):
  // what follows them, a record cut short, is cut off. Throws xls::Error(Io).
  void Continue(const std::string& journalPath, uint64_t validBytes);
  // Appends the statement with its bound values as one record and flushes it to disk
  // (fdatasync) before returning. On failure the journal is cut back to what it held, and
  // xls::Error(Io) is thrown: the statement is not durable.
  void Append(const sql::PreparedStatement& statement);
  // Closes the journal and removes its file (after a save that holds everything it held).
  void Remove();
  // Closes the journal and leaves its file.
  void Close();

 private:
  int m_fd = -1;
  std::string m_path;
  uint64_t m_size = 0;
  std::string m_buffer;  // the record being written, reused
};

}  // namespace transita::jet
