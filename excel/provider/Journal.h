// The journal of a workbook: the rows auto-commit INSERTs added since the workbook file was
// last saved, one record per INSERT, each flushed to disk before its statement returns, so that
// a process killed at any moment loses none of them; the next open of the workbook writes them
// into its model of the file ("folds them in"), and the next save of the whole workbook makes
// them part of the file and removes the journal.
// A record holds the cells the INSERT wrote, as they are (type, value, number format), not the
// statement: writing them again gives the same cells whatever the engine knew when it ran the
// statement (the types CREATE TABLE declared, which a file does not keep).
// Not responsible for: when to journal and when to save (OpenWorkbook), running statements.
// Thread: one JournalWriter is used by one thread at a time (its workbook's mutex); ReadJournal
// may run anywhere, also while another process appends.
//
// The file, ".<name>.journal" beside the workbook (a linked workbook: beside its target, as
// the lock file):
//   header  "XLSJRNL1"; the identity of the workbook file the records apply to: device, inode,
//           size and modification time in nanoseconds, 8 bytes each, and 8 reserved; a CRC-32
//           of those 40 bytes
//   records payload length (4 bytes), CRC-32 of the payload (4), the payload: the sheet's name
//           (length 4 + UTF-8 bytes), the defined name that grew (the same; empty for none) and
//           its last row (4), the row count (4), and per row its index (4), its cell count (4)
//           and per cell: column (2), type (1: 1 blank, 2 number, 3 text, 4 yes/no, 5 error),
//           the value (a number's 8 bytes; a text as above; a yes/no or error code in 1), and
//           the number format's text (empty: the default cell format)
// Numbers are little-endian. A record cut short or with a wrong CRC ends the journal: a write
// its process did not finish, so never acknowledged. A journal whose identity is not the one
// of the workbook file is stale (the file was saved after it, with everything it held).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xls/Workbook.h"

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

// One INSERT's rows: where they are and the cells written into them.
struct JournalCell {
  uint16_t column = 0;
  xls::CellType type = xls::CellType::Blank;
  double number = 0;
  std::string text;  // a text; a number format for any type
  bool boolean = false;
  uint8_t error = 0;
  std::string numberFormat;  // empty: the default cell format
};
struct JournalRow {
  uint32_t row = 0;
  std::vector<JournalCell> cells;
};
struct JournalEntry {
  std::string sheet;
  std::string name;  // the defined name of the table, which now ends at nameLastRow; empty for none
  uint32_t nameLastRow = 0;
  std::vector<JournalRow> rows;
};

// The cells of rows [firstRow, endRow) and columns [firstColumn, firstColumn + columns) of the
// book's sheet `sheet`, as an entry; `name` is the defined name that ends at endRow - 1.
JournalEntry CaptureRows(const xls::Workbook& book, size_t sheet, uint32_t firstRow, uint32_t endRow,
                         uint16_t firstColumn, size_t columns, const std::string& name);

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

// Writes the entries' cells into `book` (the model of the file they apply to), in order, and
// moves the defined names they grew. Returns how many were written; an entry that no longer
// fits (its sheet or name gone: a journal of another program's file) is skipped and counted in
// `failed`, the first reason in `firstError`.
size_t ReplayJournal(const std::vector<JournalEntry>& entries, xls::Workbook& book, size_t& failed,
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
  // Appends the entry as one record and flushes it to disk (fdatasync) before returning. On
  // failure the journal is cut back to what it held, and xls::Error(Io) is thrown: the change
  // is not durable.
  void Append(const JournalEntry& entry);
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
