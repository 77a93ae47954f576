// The BIFF8 reader: the workbook globals (fonts, formats, XFs, sheets, names, shared strings),
// then each worksheet substream at the offset its BOUNDSHEET gives. Every record goes through
// RecordReader/ByteCursor, which own the bounds checks; this file only interprets fields.
#include "xls/Reader.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/Files.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/RecordIds.h"
#include "xls/RecordReader.h"
#include "xls/records/Cells.h"
#include "xls/records/Context.h"
#include "xls/records/Formats.h"
#include "xls/records/Names.h"
#include "xls/records/SheetView.h"

namespace xls {
namespace {

struct BoundSheet {
  uint32_t offset = 0;
  uint8_t visibility = 0;
  uint8_t type = 0;
  std::string name;
  int modelIndex = -1;  // index in the model, -1 for sheets the model does not hold
  size_t limit = 0;     // where the next substream begins: this one must end before
};

RawRecord MakeRaw(const RecordView& r, uint8_t phase) {
  RawRecord raw;
  raw.id = r.id;
  raw.phase = phase;
  raw.data = r.Joined();
  size_t at = 0;
  for (size_t k = 0; k + 1 < r.pieces.size(); ++k) {
    at += r.pieces[k].size();
    raw.pieceStarts.push_back(static_cast<uint32_t>(at));
  }
  return raw;
}

class StreamParser {
 public:
  StreamParser(std::span<const uint8_t> stream, Workbook& wb) : m_reader(stream), m_wb(wb) {}

  void Parse() {
    ParseGlobals();
    // Substreams follow one another: each must end before the next begins, so no byte is
    // parsed twice (which keeps a crafted file from costing quadratic time).
    std::vector<size_t> order(m_sheets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_sheets[a].offset < m_sheets[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
      BoundSheet& s = m_sheets[order[k]];
      if (k + 1 < order.size()) {
        const BoundSheet& next = m_sheets[order[k + 1]];
        if (next.offset == s.offset)
          throw Error(ErrorCode::CorruptRecord, "the sheets '" + s.name + "' and '" + next.name +
                                                    "' both start at offset " + std::to_string(s.offset));
        s.limit = next.offset;
      } else {
        s.limit = m_reader.StreamSize();
      }
    }
    for (size_t i = 0; i < m_sheets.size(); ++i) {
      if (m_sheets[i].modelIndex >= 0) ParseSheet(m_sheets[i], m_wb.GetSheet(m_sheets[i].modelIndex));
    }
    std::vector<int> sheetOfBound;
    for (const BoundSheet& b : m_sheets) sheetOfBound.push_back(b.modelIndex);
    records::DecodeNames(m_wb, m_in.names, sheetOfBound);
  }

 private:
  void CheckBof(const RecordView& r, const char* where) {
    if (r.id == RecordId::BofBiff2 || r.id == RecordId::BofBiff3 || r.id == RecordId::BofBiff4)
      throw Error(ErrorCode::OldFormat,
                  "the workbook is in an Excel 2-4 format (BIFF2-4); only Excel 97-2003 (BIFF8) workbooks can be read");
    if (r.id != RecordId::Bof)
      throw Error(ErrorCode::CorruptRecord, std::string(where) + " at offset " + std::to_string(r.offset) +
                                                " does not start with a BOF record but with " + RecordLabel(r.id));
    ByteCursor c(r);
    uint16_t version = c.U16();
    if (version != 0x0600)
      throw Error(ErrorCode::OldFormat, "the workbook is in the Excel 5/95 format (BIFF5, BOF version 0x" +
                                            Hex(version) + "); only Excel 97-2003 (BIFF8) workbooks can be read");
  }

  static std::string Hex(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
  }

  void NoteRecord(const RecordView& r, std::vector<RawRecord>& carried, uint8_t phase) {
    const RecordInfo& info = LookupRecord(r.id);
    switch (info.policy) {
      case RecordPolicy::Carried:
        carried.push_back(MakeRaw(r, phase));
        break;
      case RecordPolicy::ReadOnly:
        m_wb.AddReadOnlyReason(info.holds);
        break;
      default:
        break;
    }
  }

  void ParseGlobals() {
    RecordView r;
    if (!m_reader.Next(r)) throw Error(ErrorCode::CorruptRecord, "the Workbook stream is empty");
    CheckBof(r, "the Workbook stream");
    {
      ByteCursor c(r);
      c.U16();
      uint16_t type = c.U16();
      if (type != 0x0005)
        throw Error(ErrorCode::CorruptRecord, "the Workbook stream's first BOF has type 0x" + Hex(type) +
                                                  " instead of workbook globals (0x0005)");
    }
    uint8_t phase = 0;
    auto advance = [&](uint8_t p) { phase = std::max(phase, p); };
    while (true) {
      if (!m_reader.Next(r))
        throw Error(ErrorCode::CorruptRecord, "the workbook globals end at offset " +
                                                  std::to_string(m_reader.Position()) + " without an EOF record");
      ByteCursor c(r);
      switch (r.id) {
        case RecordId::Eof:
          FinishGlobals();
          return;
        case RecordId::FilePass:
          throw Error(ErrorCode::Encrypted, "the workbook is encrypted (password-protected); it cannot be read");
        case RecordId::Bof:
          throw Error(ErrorCode::CorruptRecord,
                      "a BOF record at offset " + std::to_string(r.offset) + " starts inside the workbook globals");
        case RecordId::BoundSheet: {
          advance(3);
          BoundSheet s;
          s.offset = c.U32();
          s.visibility = c.U8() & 0x03;
          s.type = c.U8();
          c.String8(s.name);
          m_sheets.push_back(std::move(s));
          break;
        }
        case RecordId::Window1: {
          advance(1);
          m_wb.Window1() = r.Joined();
          if (r.size >= 12) {
            c.Skip(10);
            m_activeTab = c.U16();
          }
          break;
        }
        case RecordId::DateMode:
          m_wb.SetUses1904Dates(c.U16() == 1);
          break;
        case RecordId::Font:
          advance(2);
          records::ReadFont(m_in, r);
          break;
        case RecordId::Format:
          advance(2);
          records::ReadFormat(m_in, r);
          break;
        case RecordId::Xf:
          advance(2);
          records::ReadXf(m_in, r);
          break;
        case RecordId::Style:
          advance(2);
          records::ReadStyle(m_in, r);
          break;
        case RecordId::SupBook:
          advance(4);
          records::ReadSupBook(m_in, r);
          break;
        case RecordId::ExternSheet:
          advance(4);
          records::ReadExternSheet(m_in, r);
          break;
        case RecordId::Name:
          advance(4);
          records::ReadName(m_in, r);
          break;
        case RecordId::Sst:
          advance(5);
          ParseSst(c);
          break;
        case RecordId::ExtSst:
          advance(5);
          break;
        default: {
          NoteRecord(r, m_wb.CarriedRecords(), phase);
          break;
        }
      }
    }
  }

  void ParseSst(ByteCursor& c) {
    c.U32();  // total references
    uint32_t unique = c.U32();
    StringPool& pool = m_wb.Strings();
    // Capped before allocating: every string takes at least 3 bytes.
    size_t cap = std::min<size_t>(unique, c.Remaining() / 3 + 1);
    pool.Reserve(pool.Size() + cap, c.Remaining());
    m_sstBase = pool.Size();
    std::string text;
    std::vector<uint8_t> extra;
    for (uint32_t i = 0; i < unique; ++i) {
      if (c.Remaining() == 0)
        c.Fail("it promises " + std::to_string(unique) + " strings but holds only " + std::to_string(i));
      text.clear();
      c.String16Keeping(text, extra);
      uint32_t index = pool.AddUnique(text);
      if (!extra.empty()) pool.SetExtra(index, std::move(extra));
    }
    m_sstCount = unique;
  }

  void FinishGlobals() {
    for (size_t i = 0; i < m_sheets.size(); ++i) {
      BoundSheet& s = m_sheets[i];
      switch (s.type) {
        case 0x00:
          break;
        case 0x01:
          m_wb.AddReadOnlyReason("Excel 4 macro sheets");
          continue;
        case 0x02:
          m_wb.AddReadOnlyReason("chart sheets");
          continue;
        case 0x06:
          m_wb.AddReadOnlyReason("macros (a VBA project)");
          continue;
        default:
          m_wb.AddReadOnlyReason("sheets of an unknown type");
          continue;
      }
      std::string name = s.name;
      bool valid = true;
      try {
        CheckSheetName(name);
      } catch (const Error&) {
        valid = false;
      }
      if (!valid) {
        // A name Excel itself would refuse: keep the sheet under a safe name, and the file as read.
        m_wb.AddReadOnlyReason("a sheet name the format does not allow");
        name = "Sheet" + std::to_string(i + 1);
      }
      while (!m_sheetKeys.insert(FoldedKey(name)).second) {
        m_wb.AddReadOnlyReason("two sheets with the same name");
        name += " (" + std::to_string(i + 1) + ")";
      }
      Sheet* sheet = &m_wb.AppendSheetUnchecked(name);
      sheet->SetVisibility(static_cast<SheetVisibility>(s.visibility > 2 ? 1 : s.visibility));
      s.modelIndex = static_cast<int>(m_wb.SheetCount() - 1);
      if (i == m_activeTab) m_wb.SetActiveSheet(m_wb.SheetCount() - 1);
    }
  }

  void ParseSheet(const BoundSheet& info, Sheet& sheet) {
    if (info.offset >= m_reader.StreamSize())
      throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' starts at offset " +
                                                std::to_string(info.offset) + ", past the end of the " +
                                                std::to_string(m_reader.StreamSize()) + "-byte stream");
    m_reader.Seek(info.offset);
    RecordView r;
    m_reader.Next(r);
    CheckBof(r, ("the sheet '" + info.name + "'").c_str());
    uint8_t phase = 0;
    auto advance = [&](uint8_t p) { phase = std::max(phase, p); };
    records::SheetReader in{m_wb, sheet, m_reader};
    in.sstBase = m_sstBase;
    in.sstCount = m_sstCount;
    in.previous = r.id;
    while (true) {
      if (!m_reader.Next(r))
        throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' ends at offset " +
                                                  std::to_string(m_reader.Position()) + " without an EOF record");
      if (r.offset >= info.limit)
        throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name +
                                                  "' has no EOF record before the next sheet begins at offset " +
                                                  std::to_string(info.limit));
      ByteCursor c(r);
      switch (r.id) {
        case RecordId::Eof:
          records::FinishSheetView(sheet);
          sheet.ShrinkToFit();
          return;
        case RecordId::Bof: {
          ByteCursor b(r);
          b.U16();
          uint16_t type = b.U16();
          m_wb.AddReadOnlyReason(type == 0x0020 ? "charts" : "embedded substreams");
          SkipSubstream(info.limit);
          break;
        }
        case RecordId::FilePass:
          throw Error(ErrorCode::Encrypted, "the workbook is encrypted (password-protected); it cannot be read");
        case RecordId::Number:
          records::ReadNumber(in, r);
          advance(2);
          break;
        case RecordId::Rk:
          records::ReadRk(in, r);
          advance(2);
          break;
        case RecordId::MulRk:
          records::ReadMulRk(in, r);
          advance(2);
          break;
        case RecordId::LabelSst:
          records::ReadLabelSst(in, r);
          advance(2);
          break;
        case RecordId::Label:
        case RecordId::RString:
          records::ReadLabel(in, r);
          advance(2);
          break;
        case RecordId::BoolErr:
          records::ReadBoolErr(in, r);
          advance(2);
          break;
        case RecordId::Blank:
          records::ReadBlank(in, r);
          advance(2);
          break;
        case RecordId::MulBlank:
          records::ReadMulBlank(in, r);
          advance(2);
          break;
        case RecordId::Formula:
          records::ReadFormula(in, r);
          advance(2);
          break;
        case RecordId::String:
          records::ReadString(in, r);
          break;
        case RecordId::Row:
          records::ReadRow(in, r);
          advance(2);
          break;
        case RecordId::ColInfo:
          advance(1);
          records::ReadColInfo(in, r);
          break;
        case RecordId::DefColWidth:
          advance(1);
          records::ReadDefColWidth(in, r);
          break;
        case RecordId::Dimensions:
          advance(1);
          break;
        case RecordId::Window2:
          advance(3);
          records::ReadWindow2(in, r);
          break;
        case RecordId::Scl:
          records::ReadScl(in, r);
          break;
        case RecordId::Pane:
          records::ReadPane(in, r);
          break;
        case RecordId::Selection:
        case RecordId::Index:
        case RecordId::DbCell:
          break;
        default:
          NoteRecord(r, sheet.CarriedRecords(), phase);
          if (r.id == RecordId::WsBool) records::CheckWsBool(in, r);
          break;
      }
      in.previous = r.id;
    }
  }

  void SkipSubstream(size_t limit) {
    int depth = 1;
    RecordView r;
    while (depth > 0) {
      if (!m_reader.Next(r) || r.offset >= limit)
        throw Error(ErrorCode::CorruptRecord,
                    "an embedded substream has no EOF record before offset " + std::to_string(limit));
      if (r.id == RecordId::Bof)
        ++depth;
      else if (r.id == RecordId::Eof)
        --depth;
    }
  }

  RecordReader m_reader;
  Workbook& m_wb;
  std::vector<BoundSheet> m_sheets;
  std::unordered_set<std::string> m_sheetKeys;  // folded names of the sheets kept
  records::GlobalsReader m_in{m_wb, m_reader};
  uint32_t m_sstCount = 0;
  uint32_t m_sstBase = 0;
  size_t m_activeTab = 0;
};

Workbook NewReadTarget() {
  Workbook wb;
  wb.Formats() = FormatTable::Empty();
  return wb;
}

struct ContainerContent {
  std::optional<std::span<const uint8_t>> view;  // the stream in place in the file's bytes
  std::vector<uint8_t> stream;                   // or a copy, when its sectors are scattered
  std::vector<CompoundFileStream> others;
  std::vector<std::string> reasons;
};

ContainerContent ExtractContainer(std::span<const uint8_t> file) {
  CompoundFileReader cf(file);
  ContainerContent out;
  std::string workbookName;
  for (const std::string& name : cf.StreamNames()) {
    if (EqualsIgnoreCase(name, "Workbook")) workbookName = name;
  }
  if (workbookName.empty()) {
    if (cf.HasStream("Book"))
      throw Error(ErrorCode::OldFormat,
                  "the file holds an Excel 5/95 (BIFF5) or older workbook (a \"Book\" stream); only Excel 97-2003 "
                  "(BIFF8) workbooks can be read");
    throw Error(ErrorCode::NoWorkbookStream,
                "the compound file has no \"Workbook\" stream; it is not an Excel workbook");
  }
  out.view = cf.ViewStream(workbookName);
  if (!out.view) out.stream = cf.ReadStream(workbookName);
  for (const std::string& name : cf.StreamNames()) {
    if (name == workbookName) continue;
    try {
      out.others.push_back(CompoundFileStream{name, cf.ReadStream(name)});
    } catch (const Error&) {
      out.reasons.push_back("a stream that cannot be read (\"" + name + "\")");
    }
  }
  for (const std::string& name : cf.StorageNames()) {
    if (EqualsIgnoreCase(name, "_VBA_PROJECT_CUR"))
      out.reasons.push_back("macros (a VBA project)");
    else if (EqualsIgnoreCase(name, "_SX_DB_CUR") || EqualsIgnoreCase(name, "_SX_DB"))
      out.reasons.push_back("pivot caches");
    else if (name.size() >= 3 && EqualsIgnoreCase(name.substr(0, 3), "MBD"))
      out.reasons.push_back("embedded objects");
    else if (EqualsIgnoreCase(name, "ObjectPool"))
      out.reasons.push_back("embedded objects");
    else
      out.reasons.push_back("the storage \"" + name + "\"");
  }
  return out;
}

Workbook FromContent(ContainerContent& content) {
  Workbook wb = ReadWorkbookStream(content.view ? *content.view : std::span<const uint8_t>(content.stream));
  for (const std::string& r : content.reasons) wb.AddReadOnlyReason(r);
  wb.OtherStreams() = std::move(content.others);
  return wb;
}

// The whole file in a buffer that is not zero-filled first: for a large workbook the zero fill
// and its page faults cost more than the read itself. Error(Io) names the path and the reason.
struct FileBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

constexpr size_t kLargeFileBytes = size_t{8} << 20;

FileBuffer ReadWholeFile(const std::string& path) {
  auto fail = [&](const char* what, int err) -> FileBuffer {
    throw Error(ErrorCode::Io, std::string(what) + " '" + path + "': " + std::strerror(err));
  };
  const transita::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.Get();
  if (fd < 0) return fail("cannot open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot read", errno);
  if (!S_ISREG(st.st_mode)) throw Error(ErrorCode::Io, "cannot read '" + path + "': not a regular file");
  FileBuffer out;
  size_t capacity = static_cast<size_t>(st.st_size);
  out.bytes.reset(new uint8_t[capacity ? capacity : 1]);
#ifdef MADV_HUGEPAGE
  if (capacity >= kLargeFileBytes) {
    // Fewer page faults for a large file where the system grants huge pages on request.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(out.bytes.get()) + 0x1FFFFF) & ~uintptr_t(0x1FFFFF);
    uintptr_t end = (reinterpret_cast<uintptr_t>(out.bytes.get()) + capacity) & ~uintptr_t(0x1FFFFF);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  while (out.size < capacity) {
    ssize_t n = ::read(fd, out.bytes.get() + out.size, capacity - out.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read", errno);
    }
    if (n == 0) break;  // the file shrank meanwhile: what was read is the file
    out.size += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

Workbook ReadWorkbookStream(std::span<const uint8_t> stream) {
  Workbook wb = NewReadTarget();
  StreamParser(stream, wb).Parse();
  return wb;
}

Workbook ReadWorkbook(std::span<const uint8_t> fileBytes) {
  ContainerContent content = ExtractContainer(fileBytes);
  return FromContent(content);
}

Workbook LoadWorkbook(const std::string& path) {
  try {
    FileBuffer file = ReadWholeFile(path);
    ContainerContent content = ExtractContainer(std::span<const uint8_t>(file.bytes.get(), file.size));
    // A copied stream no longer needs the file's bytes: release them before parsing.
    if (!content.view) file = FileBuffer{};
    Workbook wb = FromContent(content);
    const bool large = file.size >= kLargeFileBytes;
    file = FileBuffer{};
#ifdef __GLIBC__
    // Hand the file's pages back now: the allocator may keep a freed buffer of this size for
    // itself, and the next large buffer (a save's stream) would come on top of it.
    if (large) malloc_trim(0);
#endif
    return wb;
  } catch (const Error& e) {
    if (e.code() == ErrorCode::Io) throw;
    throw Error(e.code(), path + ": " + e.what());
  }
}

}  // namespace xls
