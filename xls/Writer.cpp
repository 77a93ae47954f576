// The BIFF8 writer: the workbook globals, then one substream per sheet, streamed into one
// buffer; BOUNDSHEET offsets, INDEX and DBCELL positions are patched once known. Records read
// but not modelled are written back from their raw bytes at the place (phase) they were read.
#include "xls/Writer.h"

#include <cmath>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <limits>

#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Limits.h"
#include "xls/RecordIds.h"
#include "xls/RecordWriter.h"
#include "xls/records/Cells.h"
#include "xls/records/Context.h"
#include "xls/records/Formats.h"
#include "xls/records/Names.h"
#include "xls/records/SheetView.h"

namespace xls {
namespace {

class StreamWriter {
 public:
  explicit StreamWriter(const Workbook& wb) : m_wb(wb) {}

  std::vector<uint8_t> Write() {
    MapStrings();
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
      if (m_sstIndex[s] != kUnused) {
        text += m_wb.Strings().Get(s).size() + 3;
        if (const auto* extra = m_wb.Strings().Extra(s)) text += extra->size();
      }
    // Cells, ROW records, DBCELL per 32 rows, SST text with its CONTINUE headers and EXTSST,
    // with a margin so the buffer is never regrown (a regrowth copy would double the peak).
    size_t estimate =
        16384 + cells * 14 + rows * 22 + rows / 32 * 80 + text + text / 8000 * 5 + 2048 + m_wb.SheetCount() * 4096;
    return estimate + estimate / 32;
  }

  static constexpr uint32_t kUnused = records::WriteContext::kNotInSst;

  // The SST holds the texts cells use, in pool order; m_sstIndex maps pool index to SST index.
  void MapStrings() {
    const StringPool& pool = m_wb.Strings();
    m_sstIndex.assign(pool.Size(), kUnused);
    for (size_t i = 0; i < m_wb.SheetCount(); ++i)
      for (const Row& r : m_wb.GetSheet(i).Rows())
        for (const Cell& c : r.cells)
          if (c.Type() == CellType::Text) {
            m_sstIndex[c.StringIndex()] = 0;
            ++m_sstTotal;
          }
    for (uint32_t s = 0; s < pool.Size(); ++s)
      if (m_sstIndex[s] != kUnused) m_sstIndex[s] = m_sstUnique++;
  }

  void Carried(const std::vector<RawRecord>& records, uint8_t phase) {
    for (const RawRecord& r : records)
      if (r.phase == phase) m_w.Raw(r);
  }
  static bool HasPhase(const std::vector<RawRecord>& records, uint8_t phase) {
    for (const RawRecord& r : records)
      if (r.phase == phase) return true;
    return false;
  }
  static bool HasRecord(const std::vector<RawRecord>& records, RecordId id) {
    for (const RawRecord& r : records)
      if (r.id == id) return true;
    return false;
  }

  void Bof(uint16_t type) {
    m_w.Begin(RecordId::Bof);
    m_w.U16(0x0600);
    m_w.U16(type);
    m_w.U16(0x0DBB);  // build
    m_w.U16(0x07CC);  // year
    m_w.U32(0x00000041);
    m_w.U32(0x00000006);
    m_w.End();
  }

  void Simple16(RecordId id, uint16_t v) {
    m_w.Begin(id);
    m_w.U16(v);
    m_w.End();
  }

  void WriteGlobals() {
    const auto& carried = m_wb.CarriedRecords();
    Bof(0x0005);
    Simple16(RecordId::InterfaceHdr, 0x04B0);
    Simple16(RecordId::Mms, 0);
    m_w.Begin(RecordId::InterfaceEnd);
    m_w.End();
    m_w.Begin(RecordId::WriteAccess);
    const char user[] = "Transita";
    m_w.U16(sizeof user - 1);
    m_w.U8(0);
    for (size_t i = 0; i + 1 < sizeof user; ++i) m_w.U8(static_cast<uint8_t>(user[i]));
    m_w.Zeros(0);
    while (m_w.RecordOffset() - 4 < 112) m_w.U8(' ');
    m_w.End();
    Simple16(RecordId::CodePage, 1200);
    Simple16(RecordId::Dsf, 0);
    m_w.Begin(RecordId::TabId);
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) m_w.U16(static_cast<uint16_t>(i + 1));
    m_w.End();
    Simple16(RecordId::FnGroupCount, 14);
    Carried(carried, 0);
    WriteWindow1();
    if (HasPhase(carried, 1)) {
      Carried(carried, 1);
    } else {
      Simple16(RecordId::Backup, 0);
      Simple16(RecordId::HideObj, 0);
    }
    Simple16(RecordId::DateMode, m_wb.Uses1904Dates() ? 1 : 0);
    if (!HasRecord(carried, RecordId::Precision)) Simple16(RecordId::Precision, 1);
    records::WriteFormats(m_w, m_wb.Formats());
    Carried(carried, 2);
    m_boundSheetPos.clear();
    for (size_t i = 0; i < m_wb.SheetCount(); ++i) {
      const Sheet& s = m_wb.GetSheet(i);
      m_w.Begin(RecordId::BoundSheet);
      m_boundSheetPos.push_back(m_w.Position());
      m_w.U32(0);
      m_w.U8(static_cast<uint8_t>(s.Visibility()));
      m_w.U8(0);
      m_w.String8(s.Name());
      m_w.End();
    }
    Carried(carried, 3);
    records::WriteNames(m_w, m_wb);
    Carried(carried, 4);
    WriteSst();
    Carried(carried, 5);
    m_w.Begin(RecordId::Eof);
    m_w.End();
  }

  void WriteWindow1() {
    std::vector<uint8_t> w = m_wb.Window1();
    if (w.size() != 18) {
      static const uint8_t kDefault[18] = {0xE0, 0x01, 0x5A, 0x00, 0xCF, 0x3F, 0x4E, 0x2A, 0x38,
                                           0x00, 0,    0,    0,    0,    1,    0,    0x58, 0x02};
      w.assign(kDefault, kDefault + 18);
    }
    uint16_t active = static_cast<uint16_t>(m_wb.ActiveSheet());
    w[10] = static_cast<uint8_t>(active);
    w[11] = static_cast<uint8_t>(active >> 8);
    uint16_t first = static_cast<uint16_t>(w[12] | (w[13] << 8));
    if (first > active) {
      w[12] = 0;
      w[13] = 0;
    }
    w[14] = 1;
    w[15] = 0;
    m_w.Record(RecordId::Window1, w);
  }

  // SST with CONTINUE records: a string's header (count and option byte) never splits; its
  // characters may, and the CONTINUE then starts with a new option byte. EXTSST indexes it.
  void WriteSst() {
    const StringPool& pool = m_wb.Strings();
    uint32_t perBucket = std::max<uint32_t>(8, (m_sstUnique + 127) / 128);
    std::vector<std::pair<uint32_t, uint16_t>> buckets;
    m_w.Begin(RecordId::Sst);
    m_w.U32(m_sstTotal);
    m_w.U32(m_sstUnique);
    uint32_t k = 0;
    std::u16string wide;
    for (uint32_t s = 0; s < pool.Size(); ++s) {
      if (m_sstIndex[s] == kUnused) continue;
      std::string_view text = pool.Get(s);
      bool ascii = true;
      for (unsigned char c : text)
        if (c >= 0x80) {
          ascii = false;
          break;
        }
      bool latin = ascii || IsLatin1(text);
      // Rich-text runs and phonetic data kept from the file: [runs u16][length u32][bytes].
      const std::vector<uint8_t>* extra = pool.Extra(s);
      uint16_t runs = extra ? static_cast<uint16_t>((*extra)[0] | ((*extra)[1] << 8)) : 0;
      uint32_t phonetic = extra ? static_cast<uint32_t>((*extra)[2] | ((*extra)[3] << 8) | ((*extra)[4] << 16) |
                                                        (static_cast<uint32_t>((*extra)[5]) << 24))
                                : 0;
      // The header and the first character stay together in one record. A string with runs
      // starts a new record when the whole of it fits there but not here: some readers (xlrd)
      // cannot follow runs that continue into the next record.
      size_t whole = 0;
      if (extra) {
        size_t units = static_cast<size_t>(Utf16Length(text));
        whole = 9 + (latin ? units : 2 * units) + extra->size() - 6;
      }
      if (m_w.RecordSpace() < (extra ? 11u : 5u) || (extra && whole > m_w.RecordSpace() && whole <= 8224)) {
        m_w.End();
        m_w.Begin(RecordId::Continue);
      }
      if (k % perBucket == 0)
        buckets.emplace_back(static_cast<uint32_t>(m_w.Position()), static_cast<uint16_t>(m_w.RecordOffset()));
      ++k;
      if (!extra && ascii && text.size() + 3 <= m_w.RecordSpace()) {
        m_w.U16(static_cast<uint16_t>(text.size()));
        m_w.U8(0);
        m_w.Append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        continue;
      }
      wide = ToUtf16(text);
      m_w.U16(static_cast<uint16_t>(wide.size()));
      m_w.U8(static_cast<uint8_t>((latin ? 0 : 1) | (runs ? 0x08 : 0) | (phonetic ? 0x04 : 0)));
      if (runs) m_w.U16(runs);
      if (phonetic) m_w.U32(phonetic);
      size_t unit = latin ? 1 : 2;
      for (size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size();
        if (m_w.RecordSpace() < unit * (pair ? 2 : 1)) {
          m_w.End();
          m_w.Begin(RecordId::Continue);
          m_w.U8(latin ? 0 : 1);
        }
        if (latin) {
          m_w.U8(static_cast<uint8_t>(u));
        } else {
          m_w.U16(u);
          if (pair) m_w.U16(wide[++i]);
        }
      }
      if (extra) {
        // Runs and phonetic data go on into a CONTINUE as they are, without an option byte.
        std::span<const uint8_t> tail(extra->data() + 6, extra->size() - 6);
        while (!tail.empty()) {
          if (m_w.RecordSpace() == 0) {
            m_w.End();
            m_w.Begin(RecordId::Continue);
          }
          size_t n = std::min(tail.size(), m_w.RecordSpace());
          m_w.Append(tail.first(n));
          tail = tail.subspan(n);
        }
      }
    }
    m_w.End();
    m_w.Begin(RecordId::ExtSst);
    m_w.U16(static_cast<uint16_t>(perBucket));
    for (const auto& [pos, offset] : buckets) {
      m_w.U32(pos);
      m_w.U16(offset);
      m_w.U16(0);
    }
    m_w.End();
  }

  void WriteSheet(const Sheet& sheet, bool active) {
    const auto& carried = sheet.CarriedRecords();
    Bof(0x0010);
    records::CellTableWriter cells(sheet);
    cells.WriteIndex(m_w);
    Simple16(RecordId::CalcMode, 1);
    Simple16(RecordId::CalcCount, 100);
    Simple16(RecordId::RefMode, 1);
    Simple16(RecordId::Iteration, 0);
    m_w.Begin(RecordId::Delta);
    m_w.F64(0.001);
    m_w.End();
    Simple16(RecordId::SaveRecalc, 1);
    if (HasPhase(carried, 0)) {
      Carried(carried, 0);
    } else {
      records::WriteSheetDefaults(m_w);
    }
    cells.MarkDefColWidth(m_w);
    records::WriteDefColWidth(m_w, sheet);
    Carried(carried, 1);
    records::WriteColumns(m_w, m_ctx, sheet);
    records::WriteDimensions(m_w, sheet);
    cells.WriteRows(m_w, m_ctx);
    Carried(carried, 2);
    records::WriteView(m_w, sheet, active);
    Carried(carried, 3);
    m_w.Begin(RecordId::Eof);
    m_w.End();
  }

  const Workbook& m_wb;
  RecordWriter m_w;
  std::vector<uint32_t> m_sstIndex;
  records::WriteContext m_ctx{m_wb, m_sstIndex, std::max<size_t>(16, m_wb.Formats().CellFormatCount())};
  uint32_t m_sstTotal = 0;
  uint32_t m_sstUnique = 0;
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
