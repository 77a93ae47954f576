// Cell records: NUMBER, RK, MULRK, LABELSST, LABEL, RSTRING, BOOLERR, BLANK, MULBLANK,
// FORMULA (its last value in the cell, its records kept by the sheet) with the SHRFMLA, ARRAY,
// TABLE and STRING that belong to it, and ROW; for writing also
// the cell table's layout, rows in blocks of 32 with a DBCELL each and the INDEX before them.
// Not responsible for where in the sheet the records go (Reader.cpp, Writer.cpp) nor for the
// shared strings themselves (Globals.h).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "xls/Limits.h"
#include "xls/RecordReader.h"
#include "xls/RecordWriter.h"
#include "xls/Sheet.h"

namespace xls::records {

struct SheetReader;
struct WriteContext;

// Reading: one function per record; the id table dispatches to them.
void ReadNumber(SheetReader& in, const RecordView& r);
void ReadRk(SheetReader& in, const RecordView& r);
void ReadMulRk(SheetReader& in, const RecordView& r);
void ReadLabelSst(SheetReader& in, const RecordView& r);
void ReadLabel(SheetReader& in, const RecordView& r);  // LABEL and RSTRING
void ReadBoolErr(SheetReader& in, const RecordView& r);
void ReadBlank(SheetReader& in, const RecordView& r);
void ReadMulBlank(SheetReader& in, const RecordView& r);
void ReadFormula(SheetReader& in, const RecordView& r);
void ReadString(SheetReader& in, const RecordView& r);
void ReadRow(SheetReader& in, const RecordView& r);

// LABELSST in its common form (10 bytes without CONTINUE, a column within the sheet, a string
// the SST holds), decoded in one go and inline: most of a sheet's records are LABELSST, so the
// reader tries this before it consults the record table. False for anything else, which
// ReadLabelSst then reads with every check and error.
inline bool ReadLabelSstFast(Sheet& sheet, uint32_t sstBase, uint32_t sstCount, const RecordView& r) {
  if (r.size != 10 || r.pieces.size() != 1) return false;
  const uint8_t* p = r.pieces[0].data();
  uint32_t row = p[0] | (p[1] << 8);
  uint32_t col = p[2] | (p[3] << 8);
  uint16_t xf = static_cast<uint16_t>(p[4] | (p[5] << 8));
  uint32_t index = p[6] | (p[7] << 8) | (p[8] << 16) | (static_cast<uint32_t>(p[9]) << 24);
  if (col >= kMaxColumns || index >= sstCount) return false;
  sheet.PutCellUnchecked(row, Cell::Text(static_cast<uint8_t>(col), sstBase + index, xf));
  return true;
}

// RK: a number in 30 bits (an integer or the top of a double, either maybe divided by 100).
double DecodeRk(uint32_t rk);
bool EncodeRk(double v, uint32_t& rk);  // false when v has no exact RK form

// Writing a sheet's cell table. WriteIndex goes right after the sheet's BOF; MarkDefColWidth
// where DEFCOLWIDTH begins; WriteRows where the cells go, patching the INDEX written before.
class CellTableWriter {
 public:
  explicit CellTableWriter(const Sheet& sheet);
  void WriteIndex(RecordWriter& w);
  void MarkDefColWidth(RecordWriter& w);
  void WriteRows(RecordWriter& w, const WriteContext& ctx);

 private:
  // A formula cell goes back as its kept records unless the group it belongs to (or starts)
  // lost a cell to a new value: its cells are then written as the values they hold.
  bool WriteFormula(RecordWriter& w, const Cell& c, uint32_t row, uint16_t xf);
  bool GroupIntact(uint32_t anchor);

  const Sheet& m_sheet;
  std::unordered_map<uint32_t, bool> m_groupIntact;
  std::vector<uint32_t> m_written;  // rows with cells or a ROW record of their own
  size_t m_blocks = 0;
  size_t m_indexPos = 0;
};

void WriteCell(RecordWriter& w, const WriteContext& ctx, const Cell& c, uint32_t row);

}  // namespace xls::records
