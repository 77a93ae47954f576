// One worksheet of the model: its cells in rows, row heights, column widths, the frozen or
// split panes, the view settings and the records carried for it as raw bytes. Rows are a dense
// vector indexed by row number; each row keeps its cells sorted by column in one contiguous
// vector. Texts live in the workbook's StringPool; a Sheet belongs to its Workbook.
// Not thread-safe; one thread at a time may use a workbook and its sheets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/CarriedRecord.h"
#include "xls/Cell.h"

namespace xls {

class StringPool;

struct Row {
  std::vector<Cell> cells;   // sorted by column
  uint16_t heightTwips = 0;  // miyRw as stored; 0 with flags 0: default height, no ROW record
  uint32_t flags = 0;        // ROW option flags as stored (outline level, hidden, custom height, row XF)
  bool HasRecord() const { return flags != 0; }

  // The ROW flags the model looks at (the cell codec reads and writes the rest as they are).
  static constexpr uint32_t kCustomHeight = 0x0040;  // fUnsynced: the height is the row's own
  static constexpr uint32_t kHasFormat = 0x0080;     // fGhostDirty: the row XF below applies
  static constexpr uint32_t kAlwaysSet = 0x0100;     // reserved, always 1 in a ROW record
  static constexpr unsigned kFormatShift = 16;       // ixfe_val: 12 bits
  static constexpr uint32_t kFormatMask = 0x0FFF0000u;
};

struct ColumnInfo {
  uint16_t width = 0;  // in 1/256 of a character; 0: the sheet's default width
  uint16_t formatIndex = 15;
  uint16_t flags = 0;    // bit 0 hidden, bits 8-10 outline level, bit 12 collapsed
  bool present = false;  // a COLINFO record covers the column

  static constexpr uint16_t kHidden = 0x0001;
};

// Frozen panes (rows and columns kept in view) or a split window (positions in twips).
struct Pane {
  bool present = false;
  bool frozen = false;
  uint16_t x = 0;           // frozen: columns left of the split; split: twips
  uint16_t y = 0;           // frozen: rows above the split; split: twips
  uint16_t topRow = 0;      // first row shown in the lower pane
  uint16_t leftColumn = 0;  // first column shown in the right pane
  uint8_t activePane = 3;   // 0 lower right, 1 upper right, 2 lower left, 3 upper left
  bool operator==(const Pane&) const = default;
};

struct CellRange {
  uint32_t firstRow = 0, lastRow = 0;
  uint16_t firstColumn = 0, lastColumn = 0;
  bool operator==(const CellRange&) const = default;
};

// A formula as the file held it: its FORMULA record and the records that belong to it (the
// SHRFMLA, ARRAY or TABLE of a group it starts, the STRING of a text result), whole with their
// headers. The cell keeps the formula's last value; the records go back into the file as long
// as the cell still holds that formula (Cell::FromFormula), with the cell's current format.
struct KeptFormula {
  enum class Group : uint8_t { None, Shared, Array, Table };
  static constexpr uint32_t kNoAnchor = 0xFFFFFFFFu;
  std::vector<uint8_t> records;
  Group group = Group::None;    // the group this formula's cell starts
  CellRange groupRange{};       // the cells of that group
  uint32_t anchor = kNoAnchor;  // the cell (CellKey) of the group this formula belongs to
  static uint32_t CellKey(uint32_t row, uint32_t col) { return (row << 8) | (col & 0xFF); }
};

enum class SheetVisibility : uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

// A value to put into a cell (AppendRow, SetCell).
struct CellInput {
  CellType type = CellType::Blank;
  double number = 0;
  std::string_view text;
  bool boolean = false;
  CellError error = CellError::Null;
  std::optional<uint16_t> formatIndex;  // nullopt: the default cell format

  static CellInput Number(double v, std::optional<uint16_t> xf = std::nullopt) {
    CellInput c;
    c.type = CellType::Number;
    c.number = v;
    c.formatIndex = xf;
    return c;
  }
  static CellInput Text(std::string_view t, std::optional<uint16_t> xf = std::nullopt) {
    CellInput c;
    c.type = CellType::Text;
    c.text = t;
    c.formatIndex = xf;
    return c;
  }
  static CellInput Boolean(bool b, std::optional<uint16_t> xf = std::nullopt) {
    CellInput c;
    c.type = CellType::Boolean;
    c.boolean = b;
    c.formatIndex = xf;
    return c;
  }
  static CellInput ErrorValue(CellError e, std::optional<uint16_t> xf = std::nullopt) {
    CellInput c;
    c.type = CellType::Error;
    c.error = e;
    c.formatIndex = xf;
    return c;
  }
  static CellInput Blank(std::optional<uint16_t> xf = std::nullopt) {
    CellInput c;
    c.formatIndex = xf;
    return c;
  }
  static CellInput Empty() {
    CellInput c;
    c.type = CellType::Empty;
    return c;
  }  // skipped
};

class Sheet {
 public:
  Sheet(std::string name, StringPool* strings);

  const std::string& Name() const { return m_name; }

  // How many changes the sheet has had: every member below that changes what the writer
  // writes of the sheet counts one (a setter given what the sheet already holds counts none;
  // RowAt and the mutable CarriedRecords count one whatever the caller does with them).
  // Workbook::Mark() sums these.
  uint64_t Changes() const { return m_changes; }

  // Cells. Rows 0..65535, columns 0..255: outside is Error(Limit); text over 32,767 UTF-16
  // units is Error(Limit), invalid UTF-8 Error(InvalidArgument). Without a format index the
  // cell keeps the format it has (or gets the default cell format 15).
  void SetCell(uint32_t row, uint32_t col, const CellInput& value);
  void SetNumber(uint32_t row, uint32_t col, double v, std::optional<uint16_t> xf = std::nullopt);
  void SetText(uint32_t row, uint32_t col, std::string_view utf8, std::optional<uint16_t> xf = std::nullopt);
  void SetBoolean(uint32_t row, uint32_t col, bool v, std::optional<uint16_t> xf = std::nullopt);
  void SetError(uint32_t row, uint32_t col, CellError e, std::optional<uint16_t> xf = std::nullopt);
  void SetBlank(uint32_t row, uint32_t col, std::optional<uint16_t> xf = std::nullopt);
  // Gives the cell a format, keeping its value (an empty cell becomes a formatted blank).
  void SetCellFormat(uint32_t row, uint32_t col, uint16_t xf);
  void ClearCell(uint32_t row, uint32_t col);
  // Writes the values into the row after the last row holding cells, from column 0 (an Empty
  // input leaves its cell empty). Returns the row index; Error(Limit) when the sheet is full
  // or there are more than 256 values.
  uint32_t AppendRow(std::span<const CellInput> values);
  // Puts the values into row, from column 0, replacing what the row held.
  void SetRow(uint32_t row, std::span<const CellInput> values);

  CellValue GetCell(uint32_t row, uint32_t col) const;  // Empty outside the used cells
  const Cell* FindCell(uint32_t row, uint32_t col) const;
  CellValue ValueOf(const Cell& cell) const;
  std::string_view TextOf(const Cell& cell) const;

  const std::vector<Row>& Rows() const { return m_rows; }
  // The range of the cells present (blanks included), or nullopt for a sheet without cells.
  std::optional<CellRange> UsedRange() const;
  // The row after the last row holding cells (0 for an empty sheet).
  uint32_t EndRow() const;
  size_t CellCount() const;

  void SetRowHeight(uint32_t row, uint16_t twips);
  std::optional<uint16_t> RowHeight(uint32_t row) const;  // when the row has its own height

  // Column widths in 1/256 of a character (Excel's COLINFO units); Error(Limit) past column 255.
  void SetColumnWidth(uint32_t firstCol, uint32_t lastCol, uint16_t width);
  std::optional<uint16_t> ColumnWidth(uint32_t col) const;  // nullopt: the default width
  void SetColumnHidden(uint32_t col, bool hidden);
  const std::vector<ColumnInfo>& Columns() const { return m_columns; }  // empty or 256 entries
  uint16_t DefaultColumnWidth() const { return m_defaultColumnWidth; }  // in characters
  void SetDefaultColumnWidth(uint16_t chars) { Set(m_defaultColumnWidth, chars); }

  // Freezes the first rows and columns (both 0 removes the panes).
  void FreezePanes(uint32_t rows, uint32_t cols);
  const Pane& GetPane() const { return m_pane; }
  void SetPane(const Pane& pane) { Set(m_pane, pane); }

  SheetVisibility Visibility() const { return m_visibility; }
  void SetVisibility(SheetVisibility v) { Set(m_visibility, v); }
  bool ShowGridlines() const { return m_window2Flags & kShowGridlines; }
  void SetShowGridlines(bool show);
  uint16_t Zoom() const { return m_zoom; }  // percent
  void SetZoom(uint16_t percent) { Set(m_zoom, percent); }
  uint16_t TopRow() const { return m_topRow; }
  uint16_t LeftColumn() const { return m_leftColumn; }
  void SetScrollPosition(uint16_t topRow, uint16_t leftCol) {
    Set(m_topRow, topRow);
    Set(m_leftColumn, leftCol);
  }

  // For the reader and writer. The WINDOW2 flags the model itself sets:
  static constexpr uint16_t kShowGridlines = 0x0002;  // fDspGrid
  uint16_t Window2Flags() const { return m_window2Flags; }
  void SetWindow2Flags(uint16_t f) { Set(m_window2Flags, f); }
  uint16_t GridColor() const { return m_gridColor; }
  void SetGridColor(uint16_t c) { Set(m_gridColor, c); }
  std::vector<SheetRecord>& CarriedRecords() {
    ++m_changes;
    return m_carried;
  }
  const std::vector<SheetRecord>& CarriedRecords() const { return m_carried; }
  // Formulas as read, by KeptFormula::CellKey; a cell whose value was replaced since keeps its
  // entry here but no longer holds the formula (the writer then writes the value).
  const KeptFormula* FindFormula(uint32_t row, uint32_t col) const;
  void KeepFormula(uint32_t row, uint32_t col, KeptFormula formula);
  const std::unordered_map<uint32_t, KeptFormula>& Formulas() const { return m_formulas; }
  // Reader fast path: appends a cell to a row (cells arrive sorted; out-of-order ones are
  // inserted in place, duplicates replace).
  void PutCellUnchecked(uint32_t row, const Cell& cell);
  Row& RowAt(uint32_t row);  // grows the row vector; counts as a change
  void ShrinkToFit();        // frees spare room; changes nothing that is written

 private:
  friend class Workbook;
  Cell* Slot(uint32_t row, uint32_t col, bool create);
  Row& GrowTo(uint32_t row);  // RowAt without counting a change
  template <class T>
  void Set(T& member, const T& value) {
    if (member == value) return;
    member = value;
    ++m_changes;
  }
  void Place(uint32_t row, uint32_t col, CellType type, const CellInput& value);
  void EnsureColumns();

  std::string m_name;
  StringPool* m_strings;
  std::vector<Row> m_rows;
  std::vector<ColumnInfo> m_columns;
  uint16_t m_defaultColumnWidth = 8;
  Pane m_pane;
  SheetVisibility m_visibility = SheetVisibility::Visible;
  uint16_t m_window2Flags = 0x00B6;
  uint16_t m_gridColor = 0x40;
  uint16_t m_zoom = 100;
  uint16_t m_topRow = 0;
  uint16_t m_leftColumn = 0;
  std::vector<SheetRecord> m_carried;
  std::unordered_map<uint32_t, KeptFormula> m_formulas;
  std::vector<std::string_view> m_batchTexts;  // SetRow's scratch
  std::vector<uint32_t> m_batchIndexes;
  uint64_t m_changes = 0;
};

}  // namespace xls
