// The workbook journal: its file format, appending with a flush per record, reading it back
// (also while another process appends) and replaying its statements.
#include "excel/provider/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Files.h"
#include "xls/Error.h"
#include "xls/FileIo.h"

namespace transita::jet {
namespace {

constexpr char kMagic[8] = {'X', 'L', 'S', 'J', 'R', 'N', 'L', '1'};
// 52 bytes: the magic, five 8-byte numbers (four of the base file's identity, one reserved) and
// the checksum.
constexpr size_t kHeaderBytes = 8 + 5 * 8 + 4;
// Four bytes of payload length, then four of the payload's CRC-32.
constexpr size_t kRecordHead = 8;
// A record longer than this is taken for damage, not for a statement.
constexpr uint32_t kMaxRecordBytes = 1u << 30;

// Takes the error number as an argument because cleanup calls made before the throw may change
// errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw xls::Error(xls::ErrorCode::Io, what + " '" + path + "': " + std::strerror(err));
}

// CRC-32 (the polynomial of zip and PNG, reflected), table made at first use.
uint32_t Crc32(const void* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Each entry is the CRC remainder of one byte value after its eight bits are shifted out,
      // which lets the loop below work a byte at a time.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low byte first whatever the machine's byte order: 0x0102 becomes 02 01 00 00.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The length is in bytes and no terminator follows; Cursor::Text reads this form back.
void PutText(std::string& out, std::string_view text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Reads little-endian numbers and texts from a payload; `ok` turns false past its end.
struct Cursor {
  // Borrowed: the bytes must outlive the cursor.
  const unsigned char* p;
  size_t left;
  bool ok = true;
  // A read past the end returns 0 and moves nothing. `ok` never turns true again, so a caller may
  // do several reads and check once afterwards.
  uint64_t Get(int bytes) {
    if (left < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    p += bytes;
    left -= static_cast<size_t>(bytes);
    return v;
  }
  std::string Text() {
    const uint64_t n = Get(4);
    // The length is compared with what is left before the string is built, so a damaged length
    // cannot cause a huge allocation.
    if (!ok || n > left) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    p += n;
    left -= static_cast<size_t>(n);
    return s;
  }
};

std::string Header(const FileIdentity& base) {
  std::string out(kMagic, sizeof kMagic);
  Put64(out, base.device);
  Put64(out, base.inode);
  Put64(out, base.size);
  Put64(out, static_cast<uint64_t>(base.modifiedNs));
  Put64(out, 0);  // reserved
  // Covers the 40 bytes after the magic, which ReadJournal compares directly instead.
  Put32(out, Crc32(out.data() + sizeof kMagic, out.size() - sizeof kMagic));
  return out;
}

// Repeats until all bytes are out, since write may take only part of them. On failure errno says
// why; a write that takes nothing is given ENOSPC so that the caller has a reason to report.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the folder's entry for a new file durable, which flushing the file alone does not promise
// on POSIX systems. Failures are ignored.
void FlushFolder(const std::string& path) {
  const transita::UniqueFd dir(::open(transita::FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
}

}  // namespace

// Replacing the file normally changes the inode, and editing it in place the size or time. The
// time is in nanoseconds: 5 s and 7 ns give 5000000007. Any failure of stat gives no identity, not
// just a missing file.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string JournalPathFor(const std::string& workbookPath) {
  // Links are resolved first so that the journal lies beside the real workbook. A path that
  // resolves to /data/Book.xls gives /data/.Book.xls.journal.
  const std::string path = transita::ResolveLinkedPath(workbookPath);
  return transita::FolderOfPath(path) + "/." + transita::NameInPath(path) + ".journal";
}

// Reports in stages: `exists` for a regular file, `present` once the header is whole and its
// checksum fits, then the entries up to the first record that is cut short or damaged.
// `validBytes` is the end of the last good record, the place where JournalWriter::Continue goes
// on.
JournalContents ReadJournal(const std::string& journalPath) {
  JournalContents contents;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name counts as no journal. A
  // missing file is a normal empty result; other failures throw.
  if (::lstat(journalPath.c_str(), &st) != 0) {
    if (errno == ENOENT) return contents;
    Fail("cannot read the journal", journalPath, errno);
  }
  if (!S_ISREG(st.st_mode)) return contents;
  contents.exists = true;
  const std::vector<uint8_t> bytes = xls::ReadFileBytes(journalPath);
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return contents;
  Cursor head{bytes.data() + sizeof kMagic, kHeaderBytes - sizeof kMagic};
  FileIdentity base;
  base.device = head.Get(8);
  base.inode = head.Get(8);
  base.size = head.Get(8);
  base.modifiedNs = static_cast<int64_t>(head.Get(8));
  head.Get(8);
  const auto crc = static_cast<uint32_t>(head.Get(4));
  if (crc != Crc32(bytes.data() + sizeof kMagic, kHeaderBytes - sizeof kMagic - 4)) return contents;
  contents.present = true;
  contents.base = base;
  size_t at = kHeaderBytes;
  contents.validBytes = at;
  // `at` never passes the end of the bytes, so the unsigned subtraction cannot wrap.
  while (bytes.size() - at >= kRecordHead) {
    Cursor rec{bytes.data() + at, kRecordHead};
    const auto length = static_cast<uint32_t>(rec.Get(4));
    const auto sum = static_cast<uint32_t>(rec.Get(4));
    // A record that claims more than the file holds is a tail still being written or cut off: a
    // length of 100 with 60 bytes left ends the reading here.
    if (length > kMaxRecordBytes || bytes.size() - at - kRecordHead < length) break;
    const unsigned char* payload = bytes.data() + at + kRecordHead;
    // Reading stops instead of skipping ahead, because a damaged length would make the next
    // record's start unknown.
    if (Crc32(payload, length) != sum) break;
    Cursor c{payload, length};
    JournalEntry entry;
    entry.sheet = c.Text();
    entry.name = c.Text();
    entry.nameLastRow = static_cast<uint32_t>(c.Get(4));
    const uint64_t rows = c.Get(4);
    // Testing `c.ok` in both loops ends them at the first failed read, so a damaged count cannot
    // keep them running.
    for (uint64_t r = 0; c.ok && r < rows; ++r) {
      JournalRow row;
      row.row = static_cast<uint32_t>(c.Get(4));
      const uint64_t cells = c.Get(4);
      for (uint64_t k = 0; c.ok && k < cells; ++k) {
        JournalCell cell;
        cell.column = static_cast<uint16_t>(c.Get(2));
        // The codes must stay in step with those JournalWriter::Append writes.
        switch (c.Get(1)) {
          case 1:
            cell.type = xls::CellType::Blank;
            break;
          case 2: {
            cell.type = xls::CellType::Number;
            const uint64_t bits = c.Get(8);
            std::memcpy(&cell.number, &bits, sizeof bits);
            break;
          }
          case 3:
            cell.type = xls::CellType::Text;
            cell.text = c.Text();
            break;
          case 4:
            cell.type = xls::CellType::Boolean;
            cell.boolean = c.Get(1) != 0;
            break;
          case 5:
            cell.type = xls::CellType::Error;
            cell.error = static_cast<uint8_t>(c.Get(1));
            break;
          default:
            // The size of an unknown value cannot be known, so the rest of the record is
            // unreadable.
            c.ok = false;
            break;
        }
        cell.numberFormat = c.Text();
        row.cells.push_back(std::move(cell));
      }
      entry.rows.push_back(std::move(row));
    }
    // Bytes left over mean that the payload does not have this layout, even though its checksum
    // fits. The record is then neither returned nor counted in `validBytes`.
    if (!c.ok || c.left != 0) break;
    contents.entries.push_back(std::move(entry));
    at += kRecordHead + length;
    contents.validBytes = at;
  }
  return contents;
}

// Copies the cells of rows firstRow up to but not including endRow. Sheet, texts and number
// formats are stored by value instead of by index, so an entry can be replayed into a workbook
// that numbers them differently.
JournalEntry CaptureRows(const xls::Workbook& book, size_t sheet, uint32_t firstRow, uint32_t endRow,
                         uint16_t firstColumn, size_t columns, const std::string& name) {
  const xls::Sheet& s = book.GetSheet(sheet);
  const xls::FormatTable& formats = book.Formats();
  JournalEntry entry;
  entry.sheet = s.Name();
  entry.name = name;
  // endRow is exclusive, so 10 gives 9; 0 stays 0 instead of wrapping round.
  entry.nameLastRow = endRow == 0 ? 0 : endRow - 1;
  for (uint32_t r = firstRow; r < endRow; ++r) {
    JournalRow row;
    row.row = r;
    for (size_t i = 0; i < columns; ++i) {
      const auto col = static_cast<uint16_t>(firstColumn + i);
      const xls::Cell* cell = s.FindCell(r, col);
      // Empty cells are left out, and replay therefore does not touch them. A blank cell is
      // recorded, since it can carry a format.
      if (!cell || cell->Type() == xls::CellType::Empty) continue;
      JournalCell c;
      c.column = col;
      c.type = cell->Type();
      switch (c.type) {
        case xls::CellType::Number:
          c.number = cell->NumberValue();
          break;
        case xls::CellType::Text:
          c.text = std::string(s.TextOf(*cell));
          break;
        case xls::CellType::Boolean:
          c.boolean = cell->BooleanValue();
          break;
        case xls::CellType::Error:
          c.error = static_cast<uint8_t>(cell->ErrorCode());
          break;
        default:
          break;
      }
      // Of a cell's format only the number format is kept; an empty text stands for the default
      // format.
      if (cell->FormatIndex() != xls::kDefaultCellFormat)
        c.numberFormat = formats.NumberFormatText(formats.GetCellFormat(cell->FormatIndex()).numberFormatIndex);
      row.cells.push_back(std::move(c));
    }
    entry.rows.push_back(std::move(row));
  }
  return entry;
}

// Each entry is tried on its own: an xls::Error ends that entry, leaving the cells it had already
// set, and the next one goes on. The result counts entries, not cells. `failed` is added to and
// not reset, so it must come in as 0 for `firstError` to be filled.
size_t ReplayJournal(const std::vector<JournalEntry>& entries, xls::Workbook& book, size_t& failed,
                     std::string& firstError) {
  size_t written = 0;
  for (const JournalEntry& entry : entries) {
    try {
      xls::Sheet* sheet = book.FindSheet(entry.sheet);
      if (!sheet) throw xls::Error(xls::ErrorCode::InvalidArgument, "no sheet \"" + entry.sheet + "\"");
      std::optional<size_t> name;
      if (!entry.name.empty()) {
        // Looked up before a cell is written, so an entry with an unknown name changes nothing.
        name = book.FindNameIndex(entry.name);
        if (!name) throw xls::Error(xls::ErrorCode::InvalidArgument, "no defined name \"" + entry.name + "\"");
      }
      for (const JournalRow& row : entry.rows)
        for (const JournalCell& c : row.cells) {
          std::optional<uint16_t> xf;
          if (!c.numberFormat.empty()) {
            // Builds on the default cell format and changes only its number format, matching what
            // CaptureRows recorded.
            xls::CellFormat f = book.Formats().GetCellFormat(xls::kDefaultCellFormat);
            f.numberFormatIndex = book.Formats().AddNumberFormat(c.numberFormat);
            xf = book.AddCellFormat(f);
          }
          // Starts as blank, which is what remains when none of the types below matches.
          xls::CellInput in = xls::CellInput::Blank(xf);
          if (c.type == xls::CellType::Number) in = xls::CellInput::Number(c.number, xf);
          if (c.type == xls::CellType::Text) in = xls::CellInput::Text(c.text, xf);
          if (c.type == xls::CellType::Boolean) in = xls::CellInput::Boolean(c.boolean, xf);
          if (c.type == xls::CellType::Error) in = xls::CellInput::ErrorValue(static_cast<xls::CellError>(c.error), xf);
          sheet->SetCell(row.row, c.column, in);
        }
      // Done after the cells, so the name is not moved to rows whose writing failed.
      if (name) book.SetNameLastRow(*name, entry.nameLastRow);
      ++written;
    } catch (const xls::Error& e) {
      if (failed++ == 0) firstError = std::string("rows of \"") + entry.sheet + "\": " + e.what();
    }
  }
  return written;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
JournalWriter::JournalWriter(JournalWriter&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_size(other.m_size) {}

JournalWriter& JournalWriter::operator=(JournalWriter&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far, which would otherwise leak. The self-check above keeps an
    // object from closing its own.
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_size = other.m_size;
  }
  return *this;
}

// Closes the descriptor but leaves the journal on disk; deleting it takes Remove.
JournalWriter::~JournalWriter() { Close(); }

void JournalWriter::Create(const std::string& journalPath, const FileIdentity& base) {
  Close();
  // A new file, not the old one cut short: a reader of the old one reads it whole.
  if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT) Fail("cannot replace the journal", journalPath, errno);
  // O_EXCL makes the open fail if another process has put a file there since the unlink.
  transita::UniqueFd fd(::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.Valid()) Fail("cannot create the journal", journalPath, errno);
  const std::string header = Header(base);
  if (!WriteAll(fd.Get(), header.data(), header.size()) || ::fdatasync(fd.Get()) != 0) {
    const int err = errno;
    ::unlink(journalPath.c_str());
    Fail("cannot write the journal", journalPath, err);
  }
  FlushFolder(journalPath);  // the file itself survives a crash of the system too
  // The members are set only once the header is flushed, so after a failure the writer is still
  // closed.
  m_fd = fd.Release();
  m_path = journalPath;
  m_size = header.size();
}

// Expects `validBytes` from a ReadJournal that found the header good. Cutting off the damaged tail
// matters: ReadJournal stops at the first bad record and would never reach records appended behind
// it.
void JournalWriter::Continue(const std::string& journalPath, uint64_t validBytes) {
  Close();
  transita::UniqueFd fd(::open(journalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) Fail("cannot open the journal", journalPath, errno);
  if (::ftruncate(fd.Get(), static_cast<off_t>(validBytes)) != 0 ||
      ::lseek(fd.Get(), static_cast<off_t>(validBytes), SEEK_SET) < 0)
    Fail("cannot continue the journal", journalPath, errno);
  m_fd = fd.Release();
  m_path = journalPath;
  m_size = validBytes;
}

void JournalWriter::Append(const JournalEntry& entry) {
  if (m_fd < 0) throw xls::Error(xls::ErrorCode::Io, "the journal is not open");
  std::string& out = m_buffer;
  // Reserves the head, whose length and checksum are known only once the payload is complete. The
  // buffer is a member so that its memory can serve the next record.
  out.assign(kRecordHead, '\0');
  PutText(out, entry.sheet);
  PutText(out, entry.name);
  Put32(out, entry.nameLastRow);
  Put32(out, static_cast<uint32_t>(entry.rows.size()));
  for (const JournalRow& row : entry.rows) {
    Put32(out, row.row);
    Put32(out, static_cast<uint32_t>(row.cells.size()));
    for (const JournalCell& c : row.cells) {
      out += static_cast<char>(c.column & 0xFF);
      out += static_cast<char>(c.column >> 8);
      switch (c.type) {
        case xls::CellType::Number: {
          out += '\2';
          uint64_t bits = 0;
          std::memcpy(&bits, &c.number, sizeof bits);
          Put64(out, bits);
          break;
        }
        case xls::CellType::Text:
          out += '\3';
          PutText(out, c.text);
          break;
        case xls::CellType::Boolean:
          out += '\4';
          out += static_cast<char>(c.boolean ? 1 : 0);
          break;
        case xls::CellType::Error:
          out += '\5';
          out += static_cast<char>(c.error);
          break;
        // Any other type is written as blank, with no value bytes before the number format.
        default:
          out += '\1';
          break;
      }
      PutText(out, c.numberFormat);
    }
  }
  // The length leaves out the 8-byte head. It is stored low byte first, as Put32 does it: 300
  // becomes 2C 01 00 00.
  const auto length = static_cast<uint32_t>(out.size() - kRecordHead);
  const uint32_t sum = Crc32(out.data() + kRecordHead, length);
  for (int i = 0; i < 4; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    out[static_cast<size_t>(4 + i)] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  }
  if (!WriteAll(m_fd, out.data(), out.size()) || ::fdatasync(m_fd) != 0) {
    // Kept because the truncation below may change errno. If the tail cannot be cut off, the
    // writer closes and later appends are refused, since their records would lie behind a broken
    // one.
    const int err = errno;
    // What was written of the record goes, so the next record follows the last whole one.
    if (::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0 || ::lseek(m_fd, static_cast<off_t>(m_size), SEEK_SET) < 0)
      Close();
    Fail("cannot write the journal", m_path, err);
  }
  // Moves only after the flush, so m_size is the end of the last whole record and the point a
  // failed append returns to.
  m_size += out.size();
}

void JournalWriter::Remove() {
  // Must come before Close, which clears the path.
  if (!m_path.empty()) ::unlink(m_path.c_str());
  Close();
}

// May be called repeatedly; a closed writer has m_fd at -1 and an empty path, so Remove then
// deletes nothing.
void JournalWriter::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_path.clear();
  m_size = 0;
}

}  // namespace transita::jet
