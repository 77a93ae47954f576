// The cell codec: each cell record read into the sheet's rows, and the rows written back as
// Excel lays them out (blocks of 32 rows: their ROW records, their cells, a DBCELL).
#include "xls/records/Cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xls/Limits.h"
#include "xls/RecordIds.h"
#include "xls/records/Context.h"

namespace xls::records {
namespace {

// A formatting run of RSTRING (and of a shared string): the first character it formats and the
// index of its font, 16 bits each.
constexpr size_t kFormatRunBytes = 4;

// RK: bit 0 divides by 100, bit 1 says the top 30 bits are an integer (else a double's top).
constexpr uint32_t kRkDiv100 = 0x01;
constexpr uint32_t kRkInteger = 0x02;
constexpr double kRkMin = -536870912.0, kRkMax = 536870911.0;

// BOOLERR: the value byte, then 0 for a boolean or 1 for an error code.
constexpr uint8_t kBoolErrIsError = 1;

// FORMULA's 8-byte result: a number, or a marker 0xFFFF in bytes 6-7 with the kind in byte 0.
enum class FormulaResult : uint8_t { Text = 0, Boolean = 1, Error = 2 };

// A formula that is one tExp (shared or array formula) or tTbl (data table) token: the token,
// then the row and column of the group's first cell.
constexpr uint8_t kTokenExp = 0x01, kTokenTbl = 0x02;
constexpr uint16_t kGroupTokenBytes = 5;
// FORMULA: its record data begins with the cell's address; the XF is at this offset.
constexpr size_t kFormulaXfAt = 4 + 4;

// ROW fields this codec writes itself.
constexpr uint16_t kDefaultRowHeight = 0x00FF;
constexpr size_t kRowsPerBlock = 32;

// Cells are addressed by row (16 bits), column (16 bits) and XF (16 bits); a column past IV
// is corrupt.
struct CellAddress {
  uint32_t row;
  uint32_t col;
  uint16_t xf;
};

CellAddress ReadAddress(ByteCursor& c) {
  CellAddress a;
  a.row = c.U16();
  a.col = c.U16();
  a.xf = c.U16();
  if (a.col >= kMaxColumns) c.Fail("column " + std::to_string(a.col) + " is past the last column (255)");
  return a;
}

void WriteAddress(RecordWriter& w, uint32_t row, uint16_t col, uint16_t xf) {
  w.U16(static_cast<uint16_t>(row));
  w.U16(col);
  w.U16(xf);
}

uint8_t Col(uint32_t col) { return static_cast<uint8_t>(col); }

}  // namespace

double DecodeRk(uint32_t rk) {
  double v;
  if (rk & kRkInteger) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  if (rk & kRkDiv100) v /= 100;
  return v;
}

bool EncodeRk(double v, uint32_t& rk) {
  if (std::isnan(v) || std::isinf(v)) return false;
  if (v == std::floor(v) && v >= kRkMin && v <= kRkMax && !(v == 0 && std::signbit(v))) {
    rk = (static_cast<uint32_t>(static_cast<int32_t>(v)) << 2) | kRkInteger;
    return true;
  }
  double h = v * 100;
  if (h == std::floor(h) && h >= kRkMin && h <= kRkMax) {
    int32_t i = static_cast<int32_t>(h);
    if (static_cast<double>(i) / 100 == v) {
      rk = (static_cast<uint32_t>(i) << 2) | kRkInteger | kRkDiv100;
      return true;
    }
  }
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  if ((bits & 0x3FFFFFFFFull) == 0) {
    rk = static_cast<uint32_t>(bits >> 32);
    return true;
  }
  return false;
}

// ---- reading ----

void ReadNumber(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  in.sheet.PutCellUnchecked(a.row, Cell::Number(Col(a.col), c.F64(), a.xf));
}

void ReadRk(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  in.sheet.PutCellUnchecked(a.row, Cell::Number(Col(a.col), DecodeRk(c.U32()), a.xf));
}

namespace {

// MULRK (XF and RK per cell) and MULBLANK (XF per cell): row, first column, the cells, then
// the last column.
struct CellRun {
  uint32_t row;
  uint32_t col;
  size_t count;
};

CellRun ReadCellRun(ByteCursor& c, size_t bytesPerCell) {
  CellRun run;
  run.row = c.U16();
  run.col = c.U16();
  run.count = c.Remaining() >= 2 ? (c.Remaining() - 2) / bytesPerCell : 0;
  if (run.col + run.count > kMaxColumns) c.Fail("its cells run past the last column (255)");
  return run;
}

}  // namespace

void ReadMulRk(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellRun run = ReadCellRun(c, 6);
  for (size_t i = 0; i < run.count; ++i) {
    uint16_t xf = c.U16();
    in.sheet.PutCellUnchecked(run.row, Cell::Number(static_cast<uint8_t>(run.col + i), DecodeRk(c.U32()), xf));
  }
}

// LABELSST: the cell's address and the index of its text in the SST.
void ReadLabelSst(SheetReader& in, const RecordView& r) {
  if (ReadLabelSstFast(in.sheet, in.sstBase, in.sstCount, r)) return;
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  uint32_t index = c.U32();
  if (index >= in.sstCount)
    c.Fail("it refers to shared string " + std::to_string(index) + " but the SST holds " + std::to_string(in.sstCount));
  in.sheet.PutCellUnchecked(a.row, Cell::Text(Col(a.col), in.sstBase + index, a.xf));
}

// LABEL and RSTRING: the text in the cell record itself. RSTRING's formatting runs (each the
// character it starts at and a font index, as a shared string's) go with its text into the
// pool, so the cell is written back as LABELSST with the runs in the SST.
void ReadLabel(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  in.text.clear();
  c.String16(in.text);
  StringPool& pool = in.workbook.Strings();
  uint16_t runs = 0;
  if (r.id == RecordId::RString && c.Remaining() >= 2) runs = c.U16();
  // Runs cut short by the record's end: those that are whole are kept.
  runs = static_cast<uint16_t>(std::min<size_t>(runs, c.Remaining() / kFormatRunBytes));
  if (runs == 0) {
    in.sheet.PutCellUnchecked(a.row, Cell::Text(Col(a.col), pool.Add(in.text), a.xf));
    return;
  }
  // As StringPool::SetExtra keeps a shared string's: [runs u16][phonetic length u32][runs].
  std::vector<uint8_t> extra = {static_cast<uint8_t>(runs), static_cast<uint8_t>(runs >> 8), 0, 0, 0, 0};
  const std::vector<uint8_t> bytes = c.Take(size_t{kFormatRunBytes} * runs);
  extra.insert(extra.end(), bytes.begin(), bytes.end());
  in.sheet.PutCellUnchecked(a.row, Cell::Text(Col(a.col), pool.AddWithExtra(in.text, std::move(extra)), a.xf));
}

void ReadBoolErr(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  uint8_t value = c.U8();
  uint8_t isError = c.U8();
  in.sheet.PutCellUnchecked(a.row, isError ? Cell::ErrorValue(Col(a.col), static_cast<CellError>(value), a.xf)
                                           : Cell::Boolean(Col(a.col), value != 0, a.xf));
}

void ReadBlank(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  in.sheet.PutCellUnchecked(a.row, Cell::Blank(Col(a.col), a.xf));
}

void ReadMulBlank(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellRun run = ReadCellRun(c, 2);
  for (size_t i = 0; i < run.count; ++i)
    in.sheet.PutCellUnchecked(run.row, Cell::Blank(static_cast<uint8_t>(run.col + i), c.U16()));
}

// FORMULA: the cell holds the value the formula last computed, and the sheet keeps the
// formula's records as read: FORMULA itself, the SHRFMLA, ARRAY or TABLE of a group whose
// first cell it is, and the STRING with a text result, which come right after it.
void ReadFormula(SheetReader& in, const RecordView& r) {
  const size_t start = r.offset;
  ByteCursor c(r);
  CellAddress a = ReadAddress(c);
  auto result = c.Take(8);
  c.Skip(6);  // grbit, chn
  KeptFormula kept;
  if (c.Remaining() >= 2) {
    uint16_t cce = c.U16();
    // A formula of one tExp or tTbl token belongs to the group that starts at the cell it names.
    if (cce == kGroupTokenBytes && c.Remaining() >= kGroupTokenBytes) {
      uint8_t token = c.U8();
      uint16_t row = c.U16();
      uint16_t col = c.U16();
      if (token == kTokenExp || token == kTokenTbl) kept.anchor = KeptFormula::CellKey(row, col);
    }
  }
  StringPool& pool = in.workbook.Strings();
  bool textResult = false;
  Cell cell;
  uint8_t cc = Col(a.col);
  if (result[6] == 0xFF && result[7] == 0xFF) {
    switch (static_cast<FormulaResult>(result[0])) {
      case FormulaResult::Text:
        cell = Cell::Text(cc, pool.Add(""), a.xf);
        textResult = true;
        break;
      case FormulaResult::Boolean:
        cell = Cell::Boolean(cc, result[2] != 0, a.xf);
        break;
      case FormulaResult::Error:
        cell = Cell::ErrorValue(cc, static_cast<CellError>(result[2]), a.xf);
        break;
      default:
        cell = Cell::Text(cc, pool.Add(""), a.xf);
        break;
    }
  } else {
    double v;
    std::memcpy(&v, result.data(), 8);
    cell = Cell::Number(cc, v, a.xf);
  }
  RecordId next;
  while (in.reader.PeekId(next)) {
    if (next == RecordId::ShrFmla || next == RecordId::Array || next == RecordId::Table) {
      RecordView group;
      in.reader.Next(group);
      ByteCursor g(group);
      CellRange range;
      range.firstRow = g.U16();
      range.lastRow = g.U16();
      range.firstColumn = g.U8();
      range.lastColumn = g.U8();
      kept.group = next == RecordId::ShrFmla ? KeptFormula::Group::Shared
                   : next == RecordId::Array ? KeptFormula::Group::Array
                                             : KeptFormula::Group::Table;
      kept.groupRange = range;
      continue;
    }
    if (next == RecordId::String && textResult) {
      RecordView text;
      in.reader.Next(text);
      ByteCursor t(text);
      in.text.clear();
      t.String16(in.text);
      cell = Cell::Text(cc, pool.Add(in.text), a.xf);
      textResult = false;
    }
    break;
  }
  cell.MarkFromFormula();
  in.sheet.PutCellUnchecked(a.row, cell);
  auto bytes = in.reader.BytesSince(start);
  kept.records.assign(bytes.begin(), bytes.end());
  in.sheet.KeepFormula(a.row, a.col, std::move(kept));
}

// STRING anywhere but right after its FORMULA belongs to no cell: it is dropped.
void ReadString(SheetReader&, const RecordView&) {}

// ROW: row, first and last column + 1, height, two reserved words, the option flags (which
// some writers leave out).
void ReadRow(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  uint32_t row = c.U16();
  uint16_t firstCol = c.U16();
  uint16_t lastCol = c.U16();
  uint16_t height = c.U16();
  c.Skip(4);
  uint32_t flags = c.Remaining() >= 4 ? c.U32() : Row::kAlwaysSet;
  Row& rr = in.sheet.RowAt(row);
  if (rr.cells.empty() && lastCol > firstCol && lastCol <= kMaxColumns) rr.cells.reserve(lastCol - firstCol);
  rr.heightTwips = height;
  rr.flags = flags | Row::kAlwaysSet;
}

// ---- writing ----

void WriteCell(RecordWriter& w, const WriteContext& ctx, const Cell& c, uint32_t row) {
  const uint16_t xf = ctx.Xf(c.FormatIndex());
  switch (c.Type()) {
    case CellType::Text: {
      // LABELSST, the most common record by far, framed in one go.
      uint32_t isst = ctx.sstIndex.empty() ? c.StringIndex() : ctx.sstIndex[c.StringIndex()];
      constexpr uint16_t id = static_cast<uint16_t>(RecordId::LabelSst);
      const uint8_t r[14] = {static_cast<uint8_t>(id),
                             static_cast<uint8_t>(id >> 8),
                             10,
                             0,
                             static_cast<uint8_t>(row),
                             static_cast<uint8_t>(row >> 8),
                             static_cast<uint8_t>(c.Column()),
                             0,
                             static_cast<uint8_t>(xf),
                             static_cast<uint8_t>(xf >> 8),
                             static_cast<uint8_t>(isst),
                             static_cast<uint8_t>(isst >> 8),
                             static_cast<uint8_t>(isst >> 16),
                             static_cast<uint8_t>(isst >> 24)};
      w.Append(r);
      break;
    }
    case CellType::Number: {
      uint32_t rk;
      double v = c.NumberValue();
      if (EncodeRk(v, rk)) {
        w.Begin(RecordId::Rk);
        WriteAddress(w, row, c.Column(), xf);
        w.U32(rk);
      } else {
        w.Begin(RecordId::Number);
        WriteAddress(w, row, c.Column(), xf);
        w.F64(v);
      }
      w.End();
      break;
    }
    case CellType::Boolean:
    case CellType::Error:
      w.Begin(RecordId::BoolErr);
      WriteAddress(w, row, c.Column(), xf);
      w.U8(c.Type() == CellType::Boolean ? (c.BooleanValue() ? 1 : 0) : static_cast<uint8_t>(c.ErrorCode()));
      w.U8(c.Type() == CellType::Error ? kBoolErrIsError : 0);
      w.End();
      break;
    default:
      w.Begin(RecordId::Blank);
      WriteAddress(w, row, c.Column(), xf);
      w.End();
      break;
  }
}

CellTableWriter::CellTableWriter(const Sheet& sheet) : m_sheet(sheet) {
  const auto& rows = sheet.Rows();
  for (uint32_t r = 0; r < rows.size(); ++r)
    if (!rows[r].cells.empty() || rows[r].HasRecord()) m_written.push_back(r);
  m_blocks = (m_written.size() + kRowsPerBlock - 1) / kRowsPerBlock;
}

bool CellTableWriter::GroupIntact(uint32_t anchor) {
  auto known = m_groupIntact.find(anchor);
  if (known != m_groupIntact.end()) return known->second;
  const uint32_t row = anchor >> 8, col = anchor & 0xFF;
  const KeptFormula* group = m_sheet.FindFormula(row, col);
  bool intact = true;
  if (group && group->group != KeptFormula::Group::None) {
    const Cell* first = m_sheet.FindCell(row, col);
    intact = first && first->FromFormula();
    // An array formula or a data table is one whole: a cell of it given a value ends it.
    if (intact && group->group != KeptFormula::Group::Shared) {
      const CellRange& g = group->groupRange;
      for (uint32_t r = g.firstRow; intact && r <= g.lastRow; ++r)
        for (uint32_t k = g.firstColumn; intact && k <= g.lastColumn; ++k) {
          const Cell* cell = m_sheet.FindCell(r, k);
          intact = cell && cell->FromFormula();
        }
    }
  }
  m_groupIntact.emplace(anchor, intact);
  return intact;
}

bool CellTableWriter::WriteFormula(RecordWriter& w, const Cell& c, uint32_t row, uint16_t xf) {
  const KeptFormula* f = m_sheet.FindFormula(row, c.Column());
  if (!f || f->records.size() < kFormulaXfAt + 2) return false;
  if (f->anchor != KeptFormula::kNoAnchor && !GroupIntact(f->anchor)) return false;
  const uint32_t self = KeptFormula::CellKey(row, c.Column());
  if (f->group != KeptFormula::Group::None && f->anchor != self && !GroupIntact(self)) return false;
  const size_t at = w.Position();
  w.Append(f->records);
  w.PatchU16(at + kFormulaXfAt, xf);
  return true;
}

// INDEX: reserved, the first row and the row after the last that hold cells, the position of
// DEFCOLWIDTH, then the position of each block's DBCELL.
void CellTableWriter::WriteIndex(RecordWriter& w) {
  auto used = m_sheet.UsedRange();
  w.Begin(RecordId::Index);
  m_indexPos = w.Position();
  w.U32(0);
  w.U32(used ? used->firstRow : 0);
  w.U32(used ? used->lastRow + 1 : 0);
  w.U32(0);  // DEFCOLWIDTH position, patched
  w.Zeros(4 * m_blocks);
  w.End();
}

void CellTableWriter::MarkDefColWidth(RecordWriter& w) {
  w.PatchU32(m_indexPos + 12, static_cast<uint32_t>(w.Position()));
}

void CellTableWriter::WriteRows(RecordWriter& w, const WriteContext& ctx) {
  const auto& rows = m_sheet.Rows();
  std::vector<uint32_t> firstCell(kRowsPerBlock);
  for (size_t b = 0; b < m_blocks; ++b) {
    size_t from = b * kRowsPerBlock, to = std::min(m_written.size(), from + kRowsPerBlock);
    size_t firstRowPos = w.Position();
    for (size_t i = from; i < to; ++i) {
      const Row& row = rows[m_written[i]];
      w.Begin(RecordId::Row);
      w.U16(static_cast<uint16_t>(m_written[i]));
      w.U16(row.cells.empty() ? 0 : row.cells.front().Column());
      w.U16(row.cells.empty() ? 0 : static_cast<uint16_t>(row.cells.back().Column() + 1));
      w.U16(row.HasRecord() ? row.heightTwips : kDefaultRowHeight);
      w.U16(0);
      w.U16(0);
      uint32_t flags = row.HasRecord() ? (row.flags | Row::kAlwaysSet) : Row::kAlwaysSet;
      uint16_t rowXf = static_cast<uint16_t>((flags & Row::kFormatMask) >> Row::kFormatShift);
      if ((flags & Row::kHasFormat) && ctx.Xf(rowXf) != rowXf)
        flags = (flags & ~Row::kFormatMask) | (static_cast<uint32_t>(kDefaultCellFormat) << Row::kFormatShift);
      w.U32(flags);
      w.End();
    }
    for (size_t i = from; i < to; ++i) {
      firstCell[i - from] = static_cast<uint32_t>(w.Position());
      for (const Cell& c : rows[m_written[i]].cells)
        if (!c.FromFormula() || !WriteFormula(w, c, m_written[i], ctx.Xf(c.FormatIndex())))
          WriteCell(w, ctx, c, m_written[i]);
    }
    // DBCELL: the distance back to the block's first ROW, then per row the distance from the
    // previous row's first cell (from the second ROW record for the first row) to its own.
    size_t dbPos = w.Position();
    w.PatchU32(m_indexPos + 16 + 4 * b, static_cast<uint32_t>(dbPos));
    w.Begin(RecordId::DbCell);
    w.U32(static_cast<uint32_t>(dbPos - firstRowPos));
    for (size_t i = from; i < to; ++i) {
      size_t k = i - from;
      uint32_t base = k == 0 ? static_cast<uint32_t>(firstRowPos + 20) : firstCell[k - 1];
      w.U16(static_cast<uint16_t>(firstCell[k] - base));
    }
    w.End();
  }
}

}  // namespace xls::records
