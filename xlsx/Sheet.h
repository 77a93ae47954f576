// A worksheet's part written as its rows arrive (SheetWriter) and read as a stream of rows.
//
// Writing: the worksheet XML is deflated into a spool file (unlinked, in the workbook's
// folder) row by row, so a sheet of a million rows needs no more memory than one of ten: the
// compressor's state and a buffer of 64 KiB. What comes before the rows (frozen panes, column
// widths) is given up front in SheetLayout. A save of the workbook while rows still arrive (a
// save point) writes the sheet with the rows so far and its closing tags, and the writer goes
// on where it was. Reading: the part is inflated and parsed as it goes, one row at a time.
// Thread: a SheetWriter and its workbook are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "xlsx/Cell.h"

namespace xlsx {

class Workbook;

struct ColumnWidth {
  uint32_t first = 0;  // 0-based columns first..last
  uint32_t last = 0;
  double width = 8.43;  // in characters of the default font, as Excel shows it
};

enum class TextCells {
  Inline,  // <is><t>..</t></is> in the sheet itself: memory flat however many distinct texts
  Shared,  // the shared string table: smaller files where texts repeat; the table is in memory
};

struct SheetLayout {
  uint32_t frozenRows = 0;  // rows kept in view at the top (1: a frozen header row)
  uint32_t frozenColumns = 0;
  std::vector<ColumnWidth> widths;
  TextCells text = TextCells::Inline;
  int compression = 1;  // zlib level of the sheet's part: 1 is fastest, 9 smallest
};

struct StreamedSheet;  // the spool and the compressor, shared with the workbook

class SheetWriter {
 public:
  SheetWriter() = default;
  // Appends the next row (0-based row RowCount()); a cell's column is its position, Empty
  // cells are left out. Throws Error(Limit) for row 1,048,577 and for a row of more than
  // 16,384 cells, Error(Limit/InvalidArgument) for text CheckCellText refuses (nothing of the
  // row is written then), Error(Io) when the spool cannot be written, Error(InvalidArgument)
  // after Finish.
  void AppendRow(std::span<const CellInput> cells);
  // The same at a given row past the last one written (rows in between stay empty).
  void AppendRowAt(uint32_t row, std::span<const CellInput> cells);
  uint32_t RowCount() const;  // rows written (the next row's index)
  // Ends the sheet; a save writes it as it is now. Idempotent.
  void Finish();
  bool Valid() const { return m_sheet != nullptr; }

 private:
  friend class Workbook;
  explicit SheetWriter(std::shared_ptr<StreamedSheet> sheet) : m_sheet(std::move(sheet)) {}
  std::shared_ptr<StreamedSheet> m_sheet;
};

struct RowValues {
  uint32_t row = 0;              // 0-based
  std::vector<CellValue> cells;  // by column, empty cells left out
};

// Calls `onRow` for each row of worksheet `sheetIndex` (a tab of Workbook::Sheets()) that has
// cells, in order; `onRow` returns false to stop. Shared strings, inline strings, numbers,
// booleans, errors and formulas' cached values are read; dates are numbers with `date` set.
// Throws Error(CorruptPart) for malformed XML,
// a row or column past the limits, or a shared string index past the table;
// Error(InvalidArgument) for a tab that is not a worksheet or was added in this session
// (read it from the saved file).
void ReadSheetRows(const Workbook& book, size_t sheetIndex, const std::function<bool(const RowValues&)>& onRow);
// All rows of the sheet, in memory.
std::vector<RowValues> LoadSheetRows(const Workbook& book, size_t sheetIndex);

}  // namespace xlsx
