// The BIFF8 writer: the stream order. The workbook globals, then one substream per sheet,
// streamed into one buffer by the codecs of records/; BOUNDSHEET offsets, INDEX and DBCELL
// positions are patched once known. Records read but not modelled are written back from their
// raw bytes after the part of the stream (the phase, CarriedRecord.h) they were read in.
#include "xls/Writer.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Files.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/RecordIds.h"
#include "xls/RecordWriter.h"
#include "xls/records/Cells.h"
#include "xls/records/Context.h"
#include "xls/records/Formats.h"
#include "xls/records/Globals.h"
#include "xls/records/Names.h"
#include "xls/records/SheetView.h"

namespace xls {
namespace {

// A Workbook stream of this size or more is streamed into the file as it is built, one buffer
// of this size at a time, and leads the compound file (LayOutAfterLeadingStream); a smaller one
// is laid out whole, as LayOutCompoundFile does. WriteWorkbookBytes follows the same rule, so
// a file in memory and a saved one are the same bytes.
constexpr size_t kStreamBufferBytes = size_t{1} << 20;
constexpr size_t kSector = 512;

class StreamWriter {
 public:
  explicit StreamWriter(const Workbook& wb) : m_wb(wb) {}

  std::vector<uint8_t> Write() {
    m_w.Reserve(EstimateSize());
    WriteParts();
    return std::move(m_w.Bytes());
  }

  // Writes the stream into `sink` a buffer at a time. Returns the writer: its Position() is the
  // stream's size, and what it has not handed on yet is in its Bytes() (all of a stream
  // smaller than kStreamBufferBytes).
  RecordWriter& Stream(RecordSink& sink) {
    m_w.StreamTo(&sink, kStreamBufferBytes);
    m_w.Reserve(std::min(EstimateSize(), kStreamBufferBytes + (size_t{64} << 10)));
    WriteParts();
    return m_w;
  }

 private:
  void WriteParts() {
    m_tabOfSheet.resize(m_wb.SheetCount());
    m_tabOfKept.resize(m_wb.KeptSheets().size());
    for (size_t t = 0; t < m_tabs.size(); ++t)
      (m_tabs[t].kept ? m_tabOfKept : m_tabOfSheet)[m_tabs[t].index] = static_cast<uint16_t>(t);
    WriteGlobals();
    for (size_t t = 0; t < m_tabs.size(); ++t) {
      m_w.PatchU32(m_boundSheetPos[t], static_cast<uint32_t>(m_w.Position()));
      if (m_tabs[t].kept)
        WriteKeptSheet(m_wb.KeptSheets()[m_tabs[t].index]);
      else
        WriteSheet(m_wb.GetSheet(m_tabs[t].index), m_tabs[t].index == m_wb.ActiveSheet());
    }
  }

  size_t EstimateSize() const {
    size_t cells = 0;
    size_t rows = 0;
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      cells += m_wb.GetSheet(i).CellCount();
      rows += m_wb.GetSheet(i).Rows().size();
    }
    size_t text = 0;
    for (uint32_t s = 0; s < m_wb.Strings().Size(); ++s)
      if (m_sst.Of(s) != records::SharedStrings::kNotInSst) {
        text += m_wb.Strings().Get(s).size() + 3;
        if (const auto* extra = m_wb.Strings().Extra(s)) text += extra->size();
      }
    // Cells, ROW records, DBCELL per 32 rows, SST text with its CONTINUE headers and EXTSST,
    // with a margin so the buffer is never regrown (a regrowth copy would double the peak).
    size_t kept = 0;  // kept sheets, formulas and carried records go back at their size
    for (const KeptSheet& k : m_wb.KeptSheets()) kept += k.substream.size();
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      for (const auto& [key, f] : m_wb.GetSheet(i).Formulas()) kept += f.records.size();
      for (const auto& r : m_wb.GetSheet(i).CarriedRecords()) kept += r.data.size() + 4 * (r.pieceStarts.size() + 1);
    }
    for (const auto& r : m_wb.CarriedRecords()) kept += r.data.size() + 4 * (r.pieceStarts.size() + 1);
    for (const auto& r : m_wb.Links().records) kept += r.data.size() + 4 * (r.pieceStarts.size() + 1);
    for (const DefinedName& n : m_wb.Names()) kept += n.record.size() + 64;
    size_t estimate = 16384 + cells * 14 + rows * 22 + rows / 32 * 80 + text + text / 8000 * 5 + 2048 +
                      m_wb.SheetCount() * 4096 + kept;
    return estimate + estimate / 32;
  }

  // The records carried for this phase, as read.
  template <typename Phase>
  void Carried(const std::vector<CarriedRecord<Phase>>& records, Phase phase) {
    for (const auto& r : records)
      if (r.phase == phase) m_w.Raw(r);
  }
  template <typename Phase>
  static bool HasPhase(const std::vector<CarriedRecord<Phase>>& records, Phase phase) {
    for (const auto& r : records)
      if (r.phase == phase) return true;
    return false;
  }
  static bool HasRecord(const std::vector<GlobalsRecord>& records, RecordId id) {
    for (const auto& r : records)
      if (r.id == id) return true;
    return false;
  }

  void WriteGlobals() {
    const auto& carried = m_wb.CarriedRecords();
    records::WriteBof(m_w, records::kBofGlobals);
    records::WriteHeader(m_w, m_tabs.size());
    Carried(carried, GlobalsPhase::Start);
    records::WriteWindow1(m_w, m_wb, m_tabOfSheet.empty() ? 0 : m_tabOfSheet[m_wb.ActiveSheet()]);
    if (HasPhase(carried, GlobalsPhase::Window)) {
      Carried(carried, GlobalsPhase::Window);
    } else {
      records::WriteWindowDefaults(m_w);
    }
    records::WriteDateMode(m_w, m_wb);
    if (!HasRecord(carried, RecordId::Precision)) records::WritePrecision(m_w);
    records::WriteFormats(m_w, m_wb.Formats());
    Carried(carried, GlobalsPhase::Formats);
    records::WriteBoundSheets(m_w, m_wb, m_tabs, m_boundSheetPos);
    Carried(carried, GlobalsPhase::Sheets);
    records::WriteNames(m_w, m_wb, m_tabOfSheet, m_tabOfKept);
    Carried(carried, GlobalsPhase::Names);
    records::WriteSst(m_w, m_wb.Strings(), m_sst);
    Carried(carried, GlobalsPhase::Strings);
    records::WriteEof(m_w);
  }

  void WriteSheet(const Sheet& sheet, bool active) {
    const auto& carried = sheet.CarriedRecords();
    records::WriteBof(m_w, records::kBofWorksheet);
    records::CellTableWriter cells(sheet);
    cells.WriteIndex(m_w);
    records::WriteCalcSettings(m_w);
    if (HasPhase(carried, SheetPhase::Start)) {
      Carried(carried, SheetPhase::Start);
    } else {
      records::WriteSheetDefaults(m_w);
    }
    cells.MarkDefColWidth(m_w);
    records::WriteDefColWidth(m_w, sheet);
    Carried(carried, SheetPhase::Columns);
    records::WriteColumns(m_w, m_ctx, sheet);
    records::WriteDimensions(m_w, sheet);
    cells.WriteRows(m_w, m_ctx);
    Carried(carried, SheetPhase::Cells);
    records::WriteView(m_w, sheet, active);
    Carried(carried, SheetPhase::View);
    records::WriteEof(m_w);
  }

  // A kept sheet goes back as read. Its INDEX (a macro or dialog sheet has one) holds stream
  // offsets, moved by as much as the substream moved.
  void WriteKeptSheet(const KeptSheet& kept) {
    const size_t at = m_w.Position();
    m_w.Append(kept.substream);
    const auto& bytes = kept.substream;
    const int64_t delta = static_cast<int64_t>(at) - static_cast<int64_t>(kept.offset);
    size_t pos = 0;
    int depth = 0;
    while (pos + 4 <= bytes.size()) {
      const uint16_t id = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
      const size_t len = static_cast<size_t>(bytes[pos + 2] | (bytes[pos + 3] << 8));
      if (pos + 4 + len > bytes.size()) break;
      if (id == static_cast<uint16_t>(RecordId::Bof)) ++depth;
      if (id == static_cast<uint16_t>(RecordId::Eof) && --depth <= 0) break;
      if (id == static_cast<uint16_t>(RecordId::Index) && depth == 1 && len >= 16) {
        auto shift = [&](size_t field) {
          const uint8_t* p = bytes.data() + field;
          const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
          if (v != 0) m_w.PatchU32(at + field, static_cast<uint32_t>(static_cast<int64_t>(v) + delta));
        };
        shift(pos + 4 + 12);                                                     // DEFCOLWIDTH
        for (size_t f = pos + 4 + 16; f + 4 <= pos + 4 + len; f += 4) shift(f);  // each DBCELL
        break;
      }
      pos += 4 + len;
    }
  }

  const Workbook& m_wb;
  const std::vector<Tab> m_tabs = m_wb.Tabs();
  std::vector<uint16_t> m_tabOfSheet, m_tabOfKept;
  RecordWriter m_w;
  const records::SharedStrings m_sst = records::MapSharedStrings(m_wb);
  const records::WriteContext m_ctx{m_wb, m_sst.index, std::max<size_t>(16, m_wb.Formats().CellFormatCount())};
  std::vector<size_t> m_boundSheetPos;
};

void CheckWritable(const Workbook& wb) {
  if (wb.IsReadOnly()) {
    std::string list;
    for (const std::string& r : wb.ReadOnlyReasons()) list += (list.empty() ? "" : "; ") + r;
    throw Error(ErrorCode::ReadOnly, "the workbook holds content the library cannot keep (" + list +
                                         "); it is open for reading only and cannot be written");
  }
  if (wb.SheetCount() == 0)
    throw Error(ErrorCode::InvalidArgument, "a workbook needs at least one sheet to be written");
}

[[noreturn]] void CannotWrite(const transita::AtomicFileOutput& out) {
  throw Error(ErrorCode::Io, "cannot write '" + out.Path() + "': " + std::strerror(errno));
}

void WriteOut(transita::AtomicFileOutput& out, std::span<const uint8_t> bytes) {
  if (!out.Write(bytes)) CannotWrite(out);
}

// The Workbook stream into the temporary file as it is built: behind the header sector (left
// zero until the end), from sector 0 on; a patch lands at its place in the file.
class TemporaryFileSink : public RecordSink {
 public:
  explicit TemporaryFileSink(transita::AtomicFileOutput& out) : m_out(out) {}
  void Write(std::span<const uint8_t> bytes) override {
    static constexpr uint8_t kHeaderSpace[kSector] = {};
    if (m_out.Size() == 0) WriteOut(m_out, kHeaderSpace);
    WriteOut(m_out, bytes);
  }
  void Patch(uint64_t position, std::span<const uint8_t> bytes) override {
    if (!m_out.WriteAt(kSector + position, bytes)) CannotWrite(m_out);
  }

 private:
  transita::AtomicFileOutput& m_out;
};

void WriteImage(transita::AtomicFileOutput& out, const CompoundFileImage& image) {
  WriteOut(out, image.head);
  for (std::span<const uint8_t> piece : image.tail) WriteOut(out, piece);
}

// Saves atomically, the Workbook stream written into the temporary file as it is built, so a
// save holds one buffer of it beside the model, never the whole stream.
void SaveStreamed(const Workbook& workbook, const std::string& path) {
  CheckWritable(workbook);
  const std::vector<CompoundFileStream>& others = workbook.OtherStreams();
  const transita::FileWriteError failed = transita::WriteFileAtomically(path, [&](transita::AtomicFileOutput& out) {
    TemporaryFileSink sink(out);
    StreamWriter writer(workbook);
    RecordWriter& w = writer.Stream(sink);
    const uint64_t size = w.Position();
    if (size < kStreamBufferBytes) {
      std::vector<CompoundFileStream> streams;
      streams.push_back(CompoundFileStream{"Workbook", std::move(w.Bytes())});
      streams.insert(streams.end(), others.begin(), others.end());
      WriteImage(out, LayOutCompoundFile(streams));
      return true;
    }
    w.Flush();
    static constexpr uint8_t kZeros[kSector] = {};
    if (size % kSector != 0) WriteOut(out, std::span<const uint8_t>(kZeros, kSector - size % kSector));
    const LeadingStreamLayout layout = LayOutAfterLeadingStream("Workbook", size, others);
    WriteImage(out, layout.rest);
    if (!out.WriteAt(0, layout.header)) CannotWrite(out);
    return true;
  });
  if (failed) throw Error(ErrorCode::Io, failed.Message());
}

}  // namespace

std::vector<uint8_t> WriteWorkbookStream(const Workbook& workbook) {
  CheckWritable(workbook);
  return StreamWriter(workbook).Write();
}

std::vector<uint8_t> WriteWorkbookBytes(const Workbook& workbook) {
  std::vector<uint8_t> stream = WriteWorkbookStream(workbook);
  if (stream.size() < kStreamBufferBytes) {
    std::vector<CompoundFileStream> streams;
    streams.push_back(CompoundFileStream{"Workbook", std::move(stream)});
    for (const CompoundFileStream& s : workbook.OtherStreams()) streams.push_back(s);
    return WriteCompoundFile(streams);
  }
  // As a save lays it out: the stream leads, in place behind the header.
  const LeadingStreamLayout layout = LayOutAfterLeadingStream("Workbook", stream.size(), workbook.OtherStreams());
  std::vector<uint8_t> file;
  file.reserve(static_cast<size_t>(layout.restOffset + layout.rest.Size()));
  file.insert(file.end(), layout.header.begin(), layout.header.end());
  file.insert(file.end(), stream.begin(), stream.end());
  file.resize(static_cast<size_t>(layout.restOffset), 0);
  file.insert(file.end(), layout.rest.head.begin(), layout.rest.head.end());
  for (std::span<const uint8_t> piece : layout.rest.tail) file.insert(file.end(), piece.begin(), piece.end());
  return file;
}

void SaveWorkbookAndRelease(Workbook&& workbook, const std::string& path) {
  Workbook owned = std::move(workbook);
  workbook = Workbook();
  owned.Strings().DropLookup();  // writing needs no lookup of equal texts
#ifdef __GLIBC__
  malloc_trim(0);  // pages freed before the save (the lookup, other work's buffers) go back first
#endif
  SaveStreamed(owned, path);
}

void SaveWorkbook(const Workbook& workbook, const std::string& path) { SaveStreamed(workbook, path); }

}  // namespace xls
