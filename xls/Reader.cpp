// The BIFF8 reader: the stream order. The workbook globals, then each worksheet substream at
// the offset its BOUNDSHEET gives; every record is handed to the codec its row of the record
// table names (records/RecordTable.h), which interprets its fields through RecordReader and
// ByteCursor (they own the bounds checks). This file keeps the phases, the substreams' limits
// and the records the table says to carry.
#include "xls/Reader.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/Files.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/RecordIds.h"
#include "xls/RecordReader.h"
#include "xls/records/Cells.h"
#include "xls/records/Context.h"
#include "xls/records/Globals.h"
#include "xls/records/Names.h"
#include "xls/records/RecordTable.h"
#include "xls/records/SheetView.h"

namespace xls {
namespace {

using records::BoundSheet;

using records::MakeCarried;

class StreamParser {
 public:
  StreamParser(std::span<const uint8_t> stream, Workbook& wb) : m_stream(stream), m_reader(stream), m_wb(wb) {}

  void Parse() {
    ParseGlobals();
    // Substreams follow one another: each must end before the next begins, so no byte is
    // parsed twice (which keeps a crafted file from costing quadratic time).
    std::vector<size_t> order(m_in.sheets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return m_in.sheets[a].offset < m_in.sheets[b].offset; });
    for (size_t k = 0; k < order.size(); ++k) {
      BoundSheet& s = m_in.sheets[order[k]];
      if (k + 1 < order.size()) {
        const BoundSheet& next = m_in.sheets[order[k + 1]];
        if (next.offset == s.offset)
          throw Error(ErrorCode::CorruptRecord, "the sheets '" + s.name + "' and '" + next.name +
                                                    "' both start at offset " + std::to_string(s.offset));
        s.limit = next.offset;
      } else {
        s.limit = m_reader.StreamSize();
      }
    }
    for (size_t i = 0; i < m_in.sheets.size(); ++i) {
      const BoundSheet& b = m_in.sheets[i];
      if (b.modelIndex >= 0)
        ParseSheet(b, m_wb.GetSheet(b.modelIndex));
      else if (b.keptIndex >= 0) {
        m_wb.KeptSheets()[b.keptIndex].substream = CopySubstream(b);
        m_wb.KeptSheets()[b.keptIndex].offset = b.offset;
      }
    }
    std::vector<int> sheetOfBound, keptOfBound;
    for (const BoundSheet& b : m_in.sheets) {
      sheetOfBound.push_back(b.modelIndex);
      keptOfBound.push_back(b.keptIndex);
    }
    records::DecodeNames(m_wb, m_in.names, sheetOfBound, keptOfBound);
    if (!HoldsFormulas()) m_wb.SetFileNameCount(0);  // nothing refers to names by position
  }

  // Whether anything read may refer to a defined name by its position: a formula, a name that
  // is a formula, a chart, a kept sheet, a conditional format, a validation rule or a pivot
  // cache (whose calculated fields are formulas, in a stream of its own).
  bool HoldsFormulas() const {
    if (!m_wb.KeptSheets().empty()) return true;
    for (const GlobalsRecord& r : m_wb.CarriedRecords())
      if (r.id == RecordId::SxStreamId) return true;
    for (const DefinedName& n : m_wb.Names())
      if (n.areas.empty()) return true;
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      const Sheet& s = m_wb.GetSheet(i);
      if (!s.Formulas().empty()) return true;
      for (const SheetRecord& r : s.CarriedRecords())
        if (r.id == RecordId::Bof || r.id == RecordId::Cf || r.id == RecordId::Dv || r.id == RecordId::Obj) return true;
    }
    return false;
  }

 private:
  // What the record's row says beside its codec: a Carried record is kept with the phase it
  // came in, a ReadOnly one notes what the workbook holds. r's bytes are read only for a
  // Carried record: a codec that takes the records after its own (FORMULA) leaves r's pieces
  // behind, so such a record must not be Carried.
  template <typename Phase>
  void Keep(const RecordInfo& info, const RecordView& r, std::vector<CarriedRecord<Phase>>& carried, Phase phase) {
    if (info.policy == RecordPolicy::Carried)
      carried.push_back(MakeCarried(r, phase));
    else if (info.policy == RecordPolicy::ReadOnly)
      m_wb.AddReadOnlyReason(info.holds);
  }

  void ParseGlobals() {
    RecordView r;
    if (!m_reader.Next(r)) throw Error(ErrorCode::CorruptRecord, "the Workbook stream is empty");
    records::ReadGlobalsBof(r);
    GlobalsPhase phase = GlobalsPhase::Start;
    while (true) {
      if (!m_reader.Next(r))
        throw Error(ErrorCode::CorruptRecord, "the workbook globals end at offset " +
                                                  std::to_string(m_reader.Position()) + " without an EOF record");
      switch (r.id) {
        case RecordId::Eof:
          for (BoundSheet& b : m_in.sheets) b.dialog = b.type == 0 && IsDialog(b);
          records::CreateSheets(m_in);
          return;
        case RecordId::FilePass:
          throw Error(ErrorCode::Encrypted, "the workbook is encrypted (password-protected); it cannot be read");
        case RecordId::Bof:
          throw Error(ErrorCode::CorruptRecord,
                      "a BOF record at offset " + std::to_string(r.offset) + " starts inside the workbook globals");
        default:
          break;
      }
      const records::RecordEntry& entry = records::LookupEntry(r.id);
      phase = std::max(phase, entry.globalsPhase);
      if (entry.globals) entry.globals(m_in, r);
      Keep(entry.info, r, m_wb.CarriedRecords(), phase);
    }
  }

  // Moves to the sheet's first record and reads it into r.
  void StartSubstream(const BoundSheet& info, RecordView& r) {
    if (info.offset >= m_reader.StreamSize())
      throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' starts at offset " +
                                                std::to_string(info.offset) + ", past the end of the " +
                                                std::to_string(m_reader.StreamSize()) + "-byte stream");
    m_reader.Seek(info.offset);
    m_reader.Next(r);
  }

  void ParseSheet(const BoundSheet& info, Sheet& sheet) {
    RecordView r;
    StartSubstream(info, r);
    records::ReadBof(r, "the sheet '" + info.name + "'");
    SheetPhase phase = SheetPhase::Start;
    records::SheetReader in{m_wb, sheet, m_reader};
    in.sstBase = m_in.sstBase;
    in.sstCount = m_in.sstCount;
    in.previous = r.id;
    const SheetPhase cellsPhase = records::LookupEntry(RecordId::LabelSst).sheetPhase;
    while (true) {
      if (!m_reader.Next(r))
        throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' ends at offset " +
                                                  std::to_string(m_reader.Position()) + " without an EOF record");
      if (r.offset >= info.limit)
        throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name +
                                                  "' has no EOF record before the next sheet begins at offset " +
                                                  std::to_string(info.limit));
      if (r.id == RecordId::LabelSst && records::ReadLabelSstFast(sheet, in.sstBase, in.sstCount, r)) {
        phase = std::max(phase, cellsPhase);  // what the table's row for LABELSST does, inline
        in.previous = r.id;
        continue;
      }
      switch (r.id) {
        case RecordId::Eof:
          records::FinishSheetView(sheet);
          sheet.ShrinkToFit();
          return;
        case RecordId::Bof: {
          // A substream inside the sheet (the chart of a chart object): kept record by record
          // in its place among the drawing records.
          phase = std::max(phase, SheetPhase::Cells);
          sheet.CarriedRecords().push_back(MakeCarried(r, phase));
          CarrySubstream(info.limit, sheet.CarriedRecords(), phase);
          in.previous = RecordId::Eof;
          continue;
        }
        case RecordId::FilePass:
          throw Error(ErrorCode::Encrypted, "the workbook is encrypted (password-protected); it cannot be read");
        default:
          break;
      }
      // No record has the id 0 and no data: four zero bytes are a part of the file that was
      // zeroed (a damaged sector), and the cells it held are lost. Reading on would give a
      // sheet without them, which a save would then make final.
      if (static_cast<uint16_t>(r.id) == 0 && r.size == 0)
        throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' holds zeroed bytes at offset " +
                                                  std::to_string(r.offset) +
                                                  " where its records should be: the file is damaged there");
      const records::RecordEntry& entry = records::LookupEntry(r.id);
      phase = std::max(phase, entry.sheetPhase);
      if (entry.sheet) entry.sheet(in, r);
      Keep(entry.info, r, sheet.CarriedRecords(), phase);
      in.previous = r.id;
    }
  }

  void CarrySubstream(size_t limit, std::vector<SheetRecord>& carried, SheetPhase phase) {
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
      carried.push_back(MakeCarried(r, phase));
    }
  }

  // A sheet of another kind: its substream's bytes from its BOF to its EOF, as they are.
  std::vector<uint8_t> CopySubstream(const BoundSheet& info) {
    RecordView r;
    StartSubstream(info, r);
    if (r.id != RecordId::Bof)
      throw Error(ErrorCode::CorruptRecord, "the sheet '" + info.name + "' at offset " + std::to_string(info.offset) +
                                                " does not start with a BOF record but with " + RecordLabel(r.id));
    int depth = 1;
    while (depth > 0) {
      if (!m_reader.Next(r) || r.offset >= info.limit)
        throw Error(ErrorCode::CorruptRecord,
                    "the sheet '" + info.name + "' has no EOF record before offset " + std::to_string(info.limit));
      if (r.id == RecordId::Bof)
        ++depth;
      else if (r.id == RecordId::Eof)
        --depth;
    }
    auto bytes = m_reader.BytesSince(info.offset);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // Whether the worksheet substream at b.offset is a dialog sheet: its WSBOOL, among the
  // records before the cells, says so. The main reader's position is left as it is.
  bool IsDialog(const BoundSheet& b) const {
    if (b.offset >= m_stream.size()) return false;
    RecordReader scan(m_stream);
    scan.Seek(b.offset);
    RecordView r;
    try {
      if (!scan.Next(r) || r.id != RecordId::Bof) return false;
      while (scan.Next(r)) {
        switch (r.id) {
          case RecordId::WsBool:
            return records::IsDialogSheet(r);
          case RecordId::Dimensions:
          case RecordId::Row:
          case RecordId::Window2:
          case RecordId::Eof:
          case RecordId::Bof:
            return false;
          default:
            break;
        }
      }
    } catch (const Error&) {
      // A broken substream is reported where it is read.
    }
    return false;
  }

  std::span<const uint8_t> m_stream;
  RecordReader m_reader;
  Workbook& m_wb;
  records::GlobalsReader m_in{m_wb, m_reader};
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
  // The stream is "Workbook" as Excel 97 and later name it, or "Book" as Excel 5/95 and some
  // report generators do: its BOF tells the version, not its name.
  std::string workbookName, bookName;
  for (const std::string& name : cf.StreamNames()) {
    if (EqualsIgnoreCase(name, "Workbook")) workbookName = name;
    if (EqualsIgnoreCase(name, "Book")) bookName = name;
  }
  if (workbookName.empty()) workbookName = bookName;
  if (workbookName.empty())
    throw Error(ErrorCode::NoWorkbookStream,
                "the compound file has no \"Workbook\" stream; it is not an Excel workbook");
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
  // Storages (a VBA project, embedded objects, pivot caches, ...) go back as they are.
  std::vector<std::string> unreadable;
  for (CompoundFileStream& s : cf.ReadStorages(unreadable)) out.others.push_back(std::move(s));
  for (const std::string& path : unreadable) out.reasons.push_back("a stream that cannot be read (\"" + path + "\")");
  return out;
}

Workbook FromContent(ContainerContent& content) {
  Workbook wb = ReadWorkbookStream(content.view ? *content.view : std::span<const uint8_t>(content.stream));
  for (const std::string& r : content.reasons) wb.AddReadOnlyReason(r);
  wb.OtherStreams() = std::move(content.others);
  return wb;
}

// The whole file: a large one mapped where the system holds it (no buffer of its size to
// clear and fill), a small one, or one that cannot be mapped, in a buffer that is not
// zero-filled first. Error(Io) names the path and the reason.
struct FileBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  std::optional<MappedFile> mapped;

  std::span<const uint8_t> Bytes() const {
    return mapped ? mapped->Bytes() : std::span<const uint8_t>(bytes.get(), size);
  }
  bool Changed() const { return mapped && mapped->Changed(); }
};

constexpr size_t kLargeFileBytes = size_t{8} << 20;

FileBuffer ReadWholeFile(const std::string& path) {
  auto fail = [&](const char* what, int err) -> FileBuffer {
    throw Error(ErrorCode::Io, std::string(what) + " '" + path + "': " + std::strerror(err));
  };
  // What is not a regular file (a FIFO, a device) is refused before it is opened, never waited on.
  std::string refused;
  const transita::UniqueFd file = transita::OpenRegularFileForReading(path, refused);
  const int fd = file.Get();
  if (fd < 0) throw Error(ErrorCode::Io, "cannot open '" + path + "': " + refused);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot read", errno);
  FileBuffer out;
  size_t capacity = static_cast<size_t>(st.st_size);
  if (capacity >= kLargeFileBytes) {
    out.mapped = MappedFile::Open(path);
    if (out.mapped) {
      out.size = out.mapped->Bytes().size();
      return out;
    }
  }
  out.bytes.reset(new uint8_t[capacity ? capacity : 1]);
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

[[noreturn]] void ChangedWhileRead(const std::string& path) {
  throw Error(ErrorCode::Io, "cannot read '" + path + "': another program cut the file short while it was read");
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
  FileBuffer file;
  try {
    file = ReadWholeFile(path);
    ContainerContent content = ExtractContainer(file.Bytes());
    // A copied stream no longer needs the file's bytes: release them before parsing.
    if (!content.view) {
      if (file.Changed()) ChangedWhileRead(path);
      file = FileBuffer{};
    }
    Workbook wb = FromContent(content);
    if (file.Changed()) ChangedWhileRead(path);
    const bool large = file.size >= kLargeFileBytes && !file.mapped;
    file = FileBuffer{};
#ifdef __GLIBC__
    // Hand the file's pages back now: the allocator may keep a freed buffer of this size for
    // itself, and the next large buffer (a save's stream) would come on top of it.
    if (large) malloc_trim(0);
#endif
    return wb;
  } catch (const Error& e) {
    // What was read of a file cut short is no workbook: say so, not what the zeros looked like.
    if (file.Changed()) ChangedWhileRead(path);
    if (e.code() == ErrorCode::Io) throw;
    throw Error(e.code(), path + ": " + e.what());
  }
}

}  // namespace xls
