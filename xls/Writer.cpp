// The BIFF8 writer: the stream order. The workbook globals, then one substream per sheet,
// streamed into one buffer by the codecs of records/; BOUNDSHEET offsets, INDEX and DBCELL
// positions are patched once known. Records read but not modelled are written back from their
// raw bytes after the part of the stream (the phase, CarriedRecord.h) they were read in.
#include "xls/Writer.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>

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

class StreamWriter {
 public:
  explicit StreamWriter(const Workbook& wb) : m_wb(wb) {}

  std::vector<uint8_t> Write() {
    m_w.Reserve(EstimateSize());
    WriteGlobals();
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      m_w.PatchU32(m_boundSheetPos[i], static_cast<uint32_t>(m_w.Position()));
      WriteSheet(m_wb.GetSheet(i), i == m_wb.ActiveSheet());
    }
    return std::move(m_w.Bytes());
  }

 private:
  size_t EstimateSize() const {
    size_t cells = 0;
    size_t rows = 0;
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      cells += m_wb.GetSheet(i).CellCount();
      rows += m_wb.GetSheet(i).Rows().size();
    }
    size_t text = 0;
    for (uint32_t s = 0; s < m_wb.Strings().Size(); ++s)
      if (m_sst.index[s] != records::SharedStrings::kNotInSst) {
        text += m_wb.Strings().Get(s).size() + 3;
        if (const auto* extra = m_wb.Strings().Extra(s)) text += extra->size();
      }
    // Cells, ROW records, DBCELL per 32 rows, SST text with its CONTINUE headers and EXTSST,
    // with a margin so the buffer is never regrown (a regrowth copy would double the peak).
    size_t estimate =
        16384 + cells * 14 + rows * 22 + rows / 32 * 80 + text + text / 8000 * 5 + 2048 + m_wb.SheetCount() * 4096;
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
    records::WriteHeader(m_w, m_wb);
    Carried(carried, GlobalsPhase::Start);
    records::WriteWindow1(m_w, m_wb);
    if (HasPhase(carried, GlobalsPhase::Window)) {
      Carried(carried, GlobalsPhase::Window);
    } else {
      records::WriteWindowDefaults(m_w);
    }
    records::WriteDateMode(m_w, m_wb);
    if (!HasRecord(carried, RecordId::Precision)) records::WritePrecision(m_w);
    records::WriteFormats(m_w, m_wb.Formats());
    Carried(carried, GlobalsPhase::Formats);
    records::WriteBoundSheets(m_w, m_wb, m_boundSheetPos);
    Carried(carried, GlobalsPhase::Sheets);
    records::WriteNames(m_w, m_wb);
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

  const Workbook& m_wb;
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

// Saves the compound file of the streams atomically, writing each big stream from where it
// is (the file is never built whole in memory beside them).
void SaveStreams(const std::vector<CompoundFileStream>& streams, const std::string& path) {
  const CompoundFileImage image = LayOutCompoundFile(streams);
  std::vector<std::span<const uint8_t>> pieces;
  pieces.reserve(image.tail.size() + 1);
  pieces.emplace_back(image.head);
  pieces.insert(pieces.end(), image.tail.begin(), image.tail.end());
  SaveFileAtomically(path, pieces);
}

}  // namespace

std::vector<uint8_t> WriteWorkbookStream(const Workbook& workbook) {
  CheckWritable(workbook);
  return StreamWriter(workbook).Write();
}

std::vector<uint8_t> WriteWorkbookBytes(const Workbook& workbook) {
  std::vector<CompoundFileStream> streams;
  streams.push_back(CompoundFileStream{"Workbook", WriteWorkbookStream(workbook)});
  for (const CompoundFileStream& s : workbook.OtherStreams()) streams.push_back(s);
  return WriteCompoundFile(streams);
}

void SaveWorkbookAndRelease(Workbook&& workbook, const std::string& path) {
  std::vector<CompoundFileStream> streams;
  {
    Workbook owned = std::move(workbook);
    workbook = Workbook();
    owned.Strings().DropLookup();  // writing needs no lookup of equal texts
#ifdef __GLIBC__
    malloc_trim(0);  // pages freed before the save (the lookup, other work's buffers) go back first
#endif
    streams.push_back(CompoundFileStream{"Workbook", WriteWorkbookStream(owned)});
    for (CompoundFileStream& s : owned.OtherStreams()) streams.push_back(std::move(s));
  }
#ifdef __GLIBC__
  malloc_trim(0);  // hand the model's freed memory back before the file is written
#endif
  SaveStreams(streams, path);
}

void SaveWorkbook(const Workbook& workbook, const std::string& path) {
  std::vector<CompoundFileStream> streams;
  streams.push_back(CompoundFileStream{"Workbook", WriteWorkbookStream(workbook)});
  for (const CompoundFileStream& s : workbook.OtherStreams()) streams.push_back(s);
  SaveStreams(streams, path);
}

}  // namespace xls
