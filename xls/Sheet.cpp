// The worksheet model.
#include "xls/Sheet.h"

#include <algorithm>

#include "xls/Error.h"
#include "xls/Format.h"
#include "xls/Limits.h"
#include "xls/Strings.h"

namespace xls {

// Keeps a worksheet's cells, row heights, column widths and view settings, and answers queries on
// them. Single-cell writes go through Place, which checks the address and text, puts a text into
// the shared StringPool and then fills the cell that Slot finds or creates; SetRow handles a whole
// row with one batched pool call. A text cell holds a pool index, so TextOf and ValueOf go back to
// the pool for it. A row's cells must stay sorted by column, since lookups are binary searches.
// Changes are counted in m_changes.
const char* CellErrorText(CellError e) {
  switch (e) {
    case CellError::Null:
      return "#NULL!";
    case CellError::Div0:
      return "#DIV/0!";
    case CellError::Value:
      return "#VALUE!";
    case CellError::Ref:
      return "#REF!";
    case CellError::Name:
      return "#NAME?";
    case CellError::Num:
      return "#NUM!";
    case CellError::NA:
      return "#N/A";
    case CellError::GettingData:
      return "#GETTING_DATA";
  }
  return "#ERROR";
}

Sheet::Sheet(std::string name, StringPool* strings) : m_name(std::move(name)), m_strings(strings) {}

// Row numbers index the vector directly, so growing an empty sheet to row 9 creates ten rows. A
// resize can move them all, so the reference is good only until the next growth.
Row& Sheet::GrowTo(uint32_t row) {
  if (row >= m_rows.size()) m_rows.resize(row + 1);
  return m_rows[row];
}

Row& Sheet::RowAt(uint32_t row) {
  ++m_changes;  // the caller may change the row through the reference
  return GrowTo(row);
}

// Finds the cell at an address, or with create set makes a default-format blank there. With create
// false nothing is changed and a miss gives null. The pointer lasts only until cells are added to
// or removed from this row.
Cell* Sheet::Slot(uint32_t row, uint32_t col, bool create) {
  if (row >= m_rows.size()) {
    if (!create) return nullptr;
    m_rows.resize(row + 1);
  }
  auto& cells = m_rows[row].cells;
  if (!cells.empty() && cells.back().Column() < col) {
    if (!create) return nullptr;
    cells.push_back(Cell::Blank(static_cast<uint8_t>(col), kDefaultCellFormat));
    return &cells.back();
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, uint32_t v) { return c.Column() < v; });
  if (it != cells.end() && it->Column() == col) return &*it;
  if (!create) return nullptr;
  it = cells.insert(it, Cell::Blank(static_cast<uint8_t>(col), kDefaultCellFormat));
  return &*it;
}

const Cell* Sheet::FindCell(uint32_t row, uint32_t col) const {
  return const_cast<Sheet*>(this)->Slot(row, col, false);
}

void Sheet::Place(uint32_t row, uint32_t col, CellType type, const CellInput& value) {
  CheckCellAddress(row, col);
  // The text is checked and pooled before Slot creates anything, so an exception from either step
  // leaves no stray blank cell behind.
  uint32_t stringIndex = 0;
  if (type == CellType::Text) {
    CheckCellText(value.text);
    stringIndex = m_strings->Add(value.text);
  }
  Cell* cell = Slot(row, col, true);
  ++m_changes;
  // Read before the cell is overwritten: without a format in the input the old one carries over,
  // and a cell Slot has just made supplies the default.
  uint16_t xf = value.formatIndex ? *value.formatIndex : cell->FormatIndex();
  uint8_t c = static_cast<uint8_t>(col);
  switch (type) {
    case CellType::Number:
      *cell = Cell::Number(c, value.number, xf);
      break;
    case CellType::Text:
      *cell = Cell::Text(c, stringIndex, xf);
      break;
    case CellType::Boolean:
      *cell = Cell::Boolean(c, value.boolean, xf);
      break;
    case CellType::Error:
      *cell = Cell::ErrorValue(c, value.error, xf);
      break;
    default:
      *cell = Cell::Blank(c, xf);
      break;
  }
}

void Sheet::SetCell(uint32_t row, uint32_t col, const CellInput& value) {
  // Empty means removal, not a value. The address is checked here because ClearCell itself ignores
  // an address where it finds no cell.
  if (value.type == CellType::Empty) {
    CheckCellAddress(row, col);
    ClearCell(row, col);
    return;
  }
  Place(row, col, value.type, value);
}

void Sheet::SetNumber(uint32_t row, uint32_t col, double v, std::optional<uint16_t> xf) {
  Place(row, col, CellType::Number, CellInput::Number(v, xf));
}
void Sheet::SetText(uint32_t row, uint32_t col, std::string_view utf8, std::optional<uint16_t> xf) {
  Place(row, col, CellType::Text, CellInput::Text(utf8, xf));
}
void Sheet::SetBoolean(uint32_t row, uint32_t col, bool v, std::optional<uint16_t> xf) {
  Place(row, col, CellType::Boolean, CellInput::Boolean(v, xf));
}
void Sheet::SetError(uint32_t row, uint32_t col, CellError e, std::optional<uint16_t> xf) {
  Place(row, col, CellType::Error, CellInput::ErrorValue(e, xf));
}
void Sheet::SetBlank(uint32_t row, uint32_t col, std::optional<uint16_t> xf) {
  Place(row, col, CellType::Blank, CellInput::Blank(xf));
}

void Sheet::SetCellFormat(uint32_t row, uint32_t col, uint16_t xf) {
  CheckCellAddress(row, col);
  // Looks without creating first, so giving a cell the format it already has counts no change. A
  // missing cell is created even for the default format.
  const Cell* existing = Slot(row, col, false);
  if (existing && existing->FormatIndex() == xf) return;
  Slot(row, col, true)->SetFormatIndex(xf);
  ++m_changes;
}

// Removes the whole cell, so its format goes too; the row's height and flags stay. A missing row
// or cell counts no change.
void Sheet::ClearCell(uint32_t row, uint32_t col) {
  if (row >= m_rows.size()) return;
  auto& cells = m_rows[row].cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, uint32_t v) { return c.Column() < v; });
  if (it == cells.end() || it->Column() != col) return;
  cells.erase(it);
  ++m_changes;
}

void Sheet::SetRow(uint32_t row, std::span<const CellInput> values) {
  if (values.size() > kMaxColumns)
    throw Error(ErrorCode::Limit, "a row holds at most 256 cells; " + std::to_string(values.size()) + " given");
  CheckCellAddress(row, 0);
  // All texts are checked before the first one enters the pool, so one bad text leaves both the
  // pool and the old row as they were.
  for (const CellInput& v : values) {
    if (v.type == CellType::Text) CheckCellText(v.text);
  }
  // The scratch views point into the caller's texts and have meaning only during this call; the
  // vectors are members so that their memory is reused.
  m_batchTexts.clear();
  for (const CellInput& v : values)
    if (v.type == CellType::Text) m_batchTexts.push_back(v.text);
  m_batchIndexes.resize(m_batchTexts.size());
  m_strings->AddBatch(m_batchTexts, m_batchIndexes.data());
  const uint32_t* indexes = m_batchIndexes.data();
  Row& r = GrowTo(row);
  ++m_changes;
  r.cells.clear();
  size_t n = 0;
  for (const CellInput& v : values) n += v.type != CellType::Empty;
  r.cells.reserve(n);
  // Moves on with Text inputs only: for Number, Text, Empty, Text the two texts take indexes[0]
  // and indexes[1] at columns 1 and 3.
  size_t nextText = 0;
  for (size_t col = 0; col < values.size(); ++col) {
    const CellInput& v = values[col];
    // Unlike Place, this does not look at the cell that stood here before: without a format the
    // input gets the default.
    uint16_t xf = v.formatIndex ? *v.formatIndex : kDefaultCellFormat;
    uint8_t c = static_cast<uint8_t>(col);
    switch (v.type) {
      case CellType::Empty:
        break;
      case CellType::Number:
        r.cells.push_back(Cell::Number(c, v.number, xf));
        break;
      case CellType::Text:
        r.cells.push_back(Cell::Text(c, indexes[nextText++], xf));
        break;
      case CellType::Boolean:
        r.cells.push_back(Cell::Boolean(c, v.boolean, xf));
        break;
      case CellType::Error:
        r.cells.push_back(Cell::ErrorValue(c, v.error, xf));
        break;
      case CellType::Blank:
        r.cells.push_back(Cell::Blank(c, xf));
        break;
    }
  }
}

uint32_t Sheet::AppendRow(std::span<const CellInput> values) {
  // EndRow passes over rows that have only a height, so with cells in rows 0 to 2 and a height on
  // row 7 the new row is 3.
  uint32_t row = EndRow();
  if (row >= kMaxRows)
    throw Error(ErrorCode::Limit, "the sheet '" + m_name + "' is full: a sheet holds at most 65536 rows");
  SetRow(row, values);
  return row;
}

std::string_view Sheet::TextOf(const Cell& cell) const {
  if (cell.Type() != CellType::Text) return {};
  return m_strings->Get(cell.StringIndex());
}

CellValue Sheet::ValueOf(const Cell& cell) const {
  CellValue v;
  v.type = cell.Type();
  v.formatIndex = cell.FormatIndex();
  v.fromFormula = cell.FromFormula();
  switch (v.type) {
    case CellType::Number:
      v.number = cell.NumberValue();
      break;
    case CellType::Text:
      v.text = m_strings->Get(cell.StringIndex());
      break;
    case CellType::Boolean:
      v.boolean = cell.BooleanValue();
      break;
    case CellType::Error:
      v.error = cell.ErrorCode();
      break;
    default:
      break;
  }
  return v;
}

CellValue Sheet::GetCell(uint32_t row, uint32_t col) const {
  const Cell* c = FindCell(row, col);
  if (!c) return CellValue{};
  return ValueOf(*c);
}

std::optional<CellRange> Sheet::UsedRange() const {
  std::optional<CellRange> range;
  for (uint32_t r = 0; r < m_rows.size(); ++r) {
    const auto& cells = m_rows[r].cells;
    if (cells.empty()) continue;
    // Rows come in ascending order, so later ones just overwrite lastRow, and sorted cells make
    // front and back the row's outer columns.
    if (!range) {
      range = CellRange{r, r, cells.front().Column(), cells.back().Column()};
    } else {
      range->lastRow = r;
      range->firstColumn = std::min(range->firstColumn, cells.front().Column());
      range->lastColumn = std::max(range->lastColumn, cells.back().Column());
    }
  }
  return range;
}

uint32_t Sheet::EndRow() const {
  for (size_t r = m_rows.size(); r > 0; --r)
    if (!m_rows[r - 1].cells.empty()) return static_cast<uint32_t>(r);
  return 0;
}

size_t Sheet::CellCount() const {
  size_t n = 0;
  for (const Row& r : m_rows) n += r.cells.size();
  return n;
}

void Sheet::SetRowHeight(uint32_t row, uint16_t twips) {
  CheckCellAddress(row, 0);
  if (twips > 8192) throw Error(ErrorCode::InvalidArgument, "a row is at most 409.5 points (8192 twips) high");
  Row& r = GrowTo(row);
  const uint32_t flags = r.flags | Row::kAlwaysSet | Row::kCustomHeight;  // a ROW record, with a height of its own
  if (r.heightTwips == twips && r.flags == flags) return;
  r.heightTwips = twips;
  r.flags = flags;
  ++m_changes;
}

std::optional<uint16_t> Sheet::RowHeight(uint32_t row) const {
  if (row >= m_rows.size() || !(m_rows[row].flags & Row::kCustomHeight)) return std::nullopt;
  // The top bit of the stored value is not part of the height: 0x812C gives 0x012C, 300 twips.
  return m_rows[row].heightTwips & 0x7FFF;
}

// Makes all the entries at once, so a column that passed the address check can be used as an index
// afterwards.
void Sheet::EnsureColumns() {
  if (m_columns.empty()) m_columns.resize(kMaxColumns);
}

void Sheet::SetColumnWidth(uint32_t firstCol, uint32_t lastCol, uint16_t width) {
  CheckCellAddress(0, firstCol);
  CheckCellAddress(0, lastCol);
  if (firstCol > lastCol) std::swap(firstCol, lastCol);
  EnsureColumns();
  for (uint32_t c = firstCol; c <= lastCol; ++c) {
    if (m_columns[c].present && m_columns[c].width == width) continue;
    m_columns[c].width = width;
    m_columns[c].present = true;
    ++m_changes;
  }
}

std::optional<uint16_t> Sheet::ColumnWidth(uint32_t col) const {
  if (col >= m_columns.size() || !m_columns[col].present) return std::nullopt;
  return m_columns[col].width;
}

void Sheet::SetColumnHidden(uint32_t col, bool hidden) {
  CheckCellAddress(0, col);
  EnsureColumns();
  ColumnInfo& c = m_columns[col];
  const uint16_t flags = hidden ? (c.flags | ColumnInfo::kHidden) : (c.flags & ~ColumnInfo::kHidden);
  if (c.present && c.flags == flags) return;
  // A column getting its first entry also needs a width, worked out from the sheet's default: 8
  // characters give 8 * 256 + 183 = 2231. A later change of the default does not alter it.
  if (!c.present) {
    c.present = true;
    c.width = static_cast<uint16_t>(m_defaultColumnWidth * 256 + 183);
  }
  c.flags = flags;
  ++m_changes;
}

void Sheet::FreezePanes(uint32_t rows, uint32_t cols) {
  if (rows == 0 && cols == 0) {
    Set(m_pane, Pane{});
    return;
  }
  CheckCellAddress(rows, cols);
  Pane pane = m_pane;
  pane.present = true;
  pane.frozen = true;
  pane.x = static_cast<uint16_t>(cols);
  pane.y = static_cast<uint16_t>(rows);
  pane.topRow = static_cast<uint16_t>(rows);
  pane.leftColumn = static_cast<uint16_t>(cols);
  // The active pane is the scrolling one: lower right with both splits, lower left with rows only,
  // upper right with columns only. FreezePanes(1, 0) gives y 1, topRow 1 and pane 2.
  pane.activePane = rows && cols ? 0 : rows ? 2 : 1;
  Set(m_pane, pane);
}

void Sheet::SetShowGridlines(bool show) {
  Set(m_window2Flags,
      static_cast<uint16_t>(show ? (m_window2Flags | kShowGridlines) : (m_window2Flags & ~kShowGridlines)));
}

// Does no address check, so the caller must supply a valid row and, for a text cell, an index from
// this sheet's pool. Each call counts a change, even when it stores an equal cell.
void Sheet::PutCellUnchecked(uint32_t row, const Cell& cell) {
  ++m_changes;
  auto& cells = GrowTo(row).cells;
  if (cells.empty() || cells.back().Column() < cell.Column()) {
    cells.push_back(cell);
    return;
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), cell.Column(),
                             [](const Cell& c, uint32_t v) { return c.Column() < v; });
  if (it != cells.end() && it->Column() == cell.Column())
    *it = cell;
  else
    cells.insert(it, cell);
}

const KeptFormula* Sheet::FindFormula(uint32_t row, uint32_t col) const {
  if (m_formulas.empty()) return nullptr;
  auto it = m_formulas.find(KeptFormula::CellKey(row, col));
  return it == m_formulas.end() ? nullptr : &it->second;
}

void Sheet::KeepFormula(uint32_t row, uint32_t col, KeptFormula formula) {
  m_formulas[KeptFormula::CellKey(row, col)] = std::move(formula);
  ++m_changes;
}

// Only trailing rows with neither cells nor flags go; removing one from the middle would renumber
// the rows after it.
void Sheet::ShrinkToFit() {
  while (!m_rows.empty() && m_rows.back().cells.empty() && !m_rows.back().HasRecord()) m_rows.pop_back();
  for (Row& r : m_rows)
    if (r.cells.capacity() != r.cells.size()) r.cells.shrink_to_fit();
  m_rows.shrink_to_fit();
}

}  // namespace xls
