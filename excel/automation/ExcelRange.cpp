// Worksheets and ranges: deleting, activating and renaming sheets, addressing cells, reading
// values, and formatting (alignment, font, borders, fill, column widths, names). Formatting a
// range rewrites the cell format (XF) of each cell it reaches, and of the row itself for whole
// rows, sharing equal formats through the workbook's format table.
#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "excel/automation/ExcelState.h"
#include "xls/Limits.h"
#include "xls/Names.h"

namespace transita::automation {
namespace {

using detail::Guarded;
using detail::RangeRef;

// Row and column bounds are 0-based, so 65535 is row 65536 and 255 is column IV. ParseCell
// measures addresses against both, and EntireRow widens a range to kLastColumn.
constexpr uint32_t kLastRow = 65535;
constexpr uint16_t kLastColumn = 255;
constexpr size_t kMaxArrayCells = 1u << 20;  // the most cells Range.Value gives as an array
constexpr uint32_t kRowHasFormat = 0x80;     // ROW record: fGhostDirty, the row has its own XF
constexpr uint32_t kRowReserved = 0x100;
// The row's XF index sits in bits 16 to 27 of the flags word; RowFormat shifts it down and
// SetRowFormat shifts it back up, so both must agree on this mask.
constexpr uint32_t kRowXfMask = 0x0FFF0000;

// Where a format is applied: a cell, or the row's own format (standing for the row's empty
// cells, which lie between the row's first and last column).
struct Target {
  uint32_t row = 0;
  uint16_t column = 0;
  bool rowFormat = false;
};

// Gives nothing for a row past the stored ones, and nothing when kRowHasFormat is clear, whatever
// the index bits hold then. With flags 0x00150180 the bit is set and the result is 0x15, which is
// 21.
std::optional<uint16_t> RowFormat(const xls::Sheet& sheet, uint32_t row) {
  if (row >= sheet.Rows().size()) return std::nullopt;
  const xls::Row& r = sheet.Rows()[row];
  if (!(r.flags & kRowHasFormat)) return std::nullopt;
  return static_cast<uint16_t>((r.flags & kRowXfMask) >> 16);
}

// Replaces only the XF bits and sets the two marker bits; the other flags of the row carry over.
// For a row not stored yet and XF 21 the flags become 0x00150000 | 0x80 | 0x100 = 0x00150180.
void SetRowFormat(xls::Sheet& sheet, uint32_t row, uint16_t xf) {
  const bool exists = row < sheet.Rows().size();
  const uint32_t oldFlags = exists ? sheet.Rows()[row].flags : 0;
  const uint16_t oldHeight = exists ? sheet.Rows()[row].heightTwips : 0;
  // Flags and height both zero mean the row has no settings yet, so it gets 255 twips (12.75
  // points) instead of a height of zero. A zero height beside nonzero flags is kept as it is.
  const uint16_t height = oldFlags == 0 && oldHeight == 0 ? 0x00FF : oldHeight;  // the default height
  const uint32_t flags = (oldFlags & ~kRowXfMask) | kRowHasFormat | kRowReserved | (static_cast<uint32_t>(xf) << 16);
  // Tested before RowAt, so an unchanged row is not opened for writing. A row that is not stored
  // cannot leave here: its old flags count as 0, while the new ones hold at least the marker bits.
  if (flags == oldFlags && height == oldHeight) return;  // a row formatted so already
  xls::Row& r = sheet.RowAt(row);
  r.heightTwips = height;
  r.flags = flags;
}

// The XF in effect at a target: the cell's own, else the row's, else the default.
uint16_t EffectiveFormat(const xls::Sheet& sheet, const Target& t) {
  // A stored cell decides by its own index even when its row has a format; the row is asked only
  // where no cell is stored.
  if (!t.rowFormat)
    if (const xls::Cell* cell = sheet.FindCell(t.row, t.column)) return cell->FormatIndex();
  return RowFormat(sheet, t.row).value_or(xls::kDefaultCellFormat);
}

// Every target of the range: for whole rows the existing cells of each row and the row itself;
// otherwise every cell of the rectangle.
std::vector<Target> TargetsOf(const RangeRef& ref) {
  // The list is complete before ChangeFormats writes anything, so cells added while formatting
  // cannot disturb the walk over a row's cells. A1:C2 gives six targets; the same two rows taken
  // whole, with three cells stored in them, give five: the three cells and the two rows.
  const xls::Sheet& sheet = *ref.sheet->sheet;
  std::vector<Target> targets;
  for (uint32_t r = ref.cells.firstRow; r <= ref.cells.lastRow; ++r) {
    if (ref.entireRow) {
      if (r < sheet.Rows().size())
        for (const xls::Cell& cell : sheet.Rows()[r].cells) targets.push_back({r, cell.Column(), false});
      // Added even for a row that is not stored, so that formatting a whole empty row still leaves
      // a format behind. The column 0 is a filler and must not be read while rowFormat is set.
      targets.push_back({r, 0, true});
    } else {
      // The counter is wider than the 16-bit column it is narrowed to below, so stepping past the
      // last column cannot wrap round and restart the loop.
      for (uint32_t c = ref.cells.firstColumn; c <= ref.cells.lastColumn; ++c)
        targets.push_back({r, static_cast<uint16_t>(c), false});
    }
  }
  return targets;
}

// Gives every target a copy of its format changed by `change`.
void ChangeFormats(const RangeRef& ref,
                   const std::function<void(xls::CellFormat&, xls::Font&, const Target&)>& change) {
  // The setters for alignment, font, borders and fill all come through here. Each target is read,
  // changed and stored on its own, so parts of the format that the callback leaves alone keep
  // their value cell by cell, even when the range holds mixed formats.
  xls::Sheet& sheet = *ref.sheet->sheet;
  xls::FormatTable& formats = ref.book->Model().Formats();
  for (const Target& t : TargetsOf(ref)) {
    xls::CellFormat xf = formats.GetCellFormat(EffectiveFormat(sheet, t));
    // A file written without FONT records gets the fonts its formats refer to, as Excel gives it.
    formats.AddMissingFonts(xf.fontIndex);
    // A copy, because several formats can refer to the same font entry; changing the entry in
    // place would restyle cells outside the range.
    xls::Font font = formats.GetFont(xf.fontIndex);
    // When the format in effect is a style record, the new cell format becomes its child. The
    // parent must be taken before isStyle is cleared, since that flag tells the two cases apart.
    if (xf.isStyle) xf.parentIndex = EffectiveFormat(sheet, t);
    xf.isStyle = false;
    change(xf, font, t);
    // A font is added only when the callback really altered it, so a change of alignment or fill
    // keeps the font index it found.
    if (!(font == formats.GetFont(xf.fontIndex))) xf.fontIndex = formats.AddFont(font);
    xf.usedAttributes = 0xFC;
    const uint16_t index = formats.AddCellFormat(xf);
    // A row target writes the row's flags, a cell target the cell itself. Mixing them up would put
    // the format on column 0, the filler column of row targets.
    if (t.rowFormat)
      SetRowFormat(sheet, t.row, index);
    else
      sheet.SetCellFormat(t.row, t.column, index);
  }
}

// "A1", "$AB$12": column and row (0-based); false when it is no cell of the format.
bool ParseCell(std::string_view text, uint32_t& row, uint16_t& column) {
  // The outputs are assigned only after the whole text has passed, so a caller's variables are
  // untouched on failure. A dollar sign is accepted before the letters and before the digits and
  // has no effect on the result.
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  uint32_t col = 0;
  size_t letters = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    // Letters count in base 26 with A as 1: AB is 1 * 26 + 2 = 28, stored as column 27. The cast
    // to unsigned char is needed because the character functions are undefined for negative
    // values.
    col = col * 26 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    ++i;
    if (++letters > 2) return false;
  }
  // The test for no letters must come first, as col - 1 would wrap for zero. IV is 9 * 26 + 22 =
  // 256 and passes as column 255; IW is 257 and is refused.
  if (letters == 0 || col - 1 > kLastColumn) return false;
  if (i < text.size() && text[i] == '$') ++i;
  uint32_t number = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    ++i;
    // Stopping at a sixth digit keeps the number far from overflow; 99999 can still be read and is
    // then refused by the row limit.
    if (++digits > 5) return false;
  }
  // Requiring the end of the text rejects anything trailing, such as A1B, and also a second colon
  // left over by GetRange. Row 0 is refused because rows are counted from 1 in the text.
  if (digits == 0 || i != text.size() || number < 1 || number - 1 > kLastRow) return false;
  row = number - 1;
  column = static_cast<uint16_t>(col - 1);
  return true;
}

Variant ValueOf(const xls::Sheet& sheet, uint32_t row, uint16_t column) {
  const xls::CellValue v = sheet.GetCell(row, column);
  Variant out;
  switch (v.type) {
    // An absent cell and a cell that holds only a format look the same to the caller: both leave
    // the Variant as constructed.
    case xls::CellType::Empty:
    case xls::CellType::Blank:
      break;
    case xls::CellType::Number:
      out = Variant::FromNumber(v.number);
      break;
    case xls::CellType::Text:
      out = Variant::FromText(std::string(v.text));
      break;
    case xls::CellType::Boolean:
      out.type = Variant::Type::Boolean;
      out.boolean = v.boolean;
      break;
    case xls::CellType::Error:
      out.type = Variant::Type::Error;
      out.error = v.error;
      break;
  }
  return out;
}

// The colour is reset together with the style, so a border colour set earlier does not survive a
// new line style.
void SetEdge(xls::Border& border, xls::BorderStyle style) {
  border.style = style;
  border.colorIndex = 0x40;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Variants

std::string VariantToText(const Variant& value) {
  switch (value.type) {
    case Variant::Type::Empty:
      return {};
    case Variant::Type::Text:
      return value.text;
    case Variant::Type::Boolean:
      return value.boolean ? "True" : "False";
    case Variant::Type::Error:
      return xls::CellErrorText(value.error);
    case Variant::Type::Number: {
      char buffer[40];
      // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3 and 3.0 as 3.
      // From 1e15 upwards the exponent form appears, as 1e+15.
      std::snprintf(buffer, sizeof buffer, "%.15g", value.number);
      return buffer;
    }
    // Null and arrays have no single text, so they leave the switch and end in the type mismatch
    // below.
    case Variant::Type::Null:
    case Variant::Type::Array:
      break;
  }
  throw AutomationException(kTypeMismatch, "Type mismatch.");
}

float VariantToSingle(const Variant& value) {
  switch (value.type) {
    case Variant::Type::Number:
      return static_cast<float>(value.number);
    case Variant::Type::Boolean:
      // True is -1, as in Automation's own boolean, not the 1 of C++.
      return value.boolean ? -1.0f : 0.0f;
    case Variant::Type::Empty:
      return 0.0f;
    case Variant::Type::Text: {
      const char* begin = value.text.c_str();
      char* end = nullptr;
      const double v = std::strtod(begin, &end);
      while (end && *end == ' ') ++end;
      // The number must reach the end of the text, apart from trailing spaces: "12 " gives 12,
      // while "12pt" is a type mismatch.
      if (end != begin && end && *end == '\0') return static_cast<float>(v);
      break;
    }
    default:
      break;
  }
  throw AutomationException(kTypeMismatch, "Type mismatch.");
}

// ---------------------------------------------------------------------------------------------
// Worksheet

Worksheet::Worksheet(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book,
                     std::shared_ptr<detail::SheetState> sheet)
    : m_app(std::move(app)), m_book(std::move(book)), m_sheet(std::move(sheet)) {}

namespace {
// Must run before a member touches sheet.sheet, because Delete sets that pointer to null and
// handles to the deleted sheet can outlive it.
void CheckSheet(const detail::AppState& app, const detail::BookState& book, const detail::SheetState& sheet) {
  app.Check();
  book.Check();
  if (sheet.deleted) throw AutomationException(kDisconnected, "Object has been deleted.");
}
}  // namespace

void Worksheet::Delete() {
  CheckSheet(*m_app, *m_book, *m_sheet);
  // Counted first so that only the last visible sheet is protected. With one visible and one
  // hidden sheet, the hidden one can go and the visible one cannot.
  size_t visible = 0;
  for (const auto& s : m_book->sheets)
    if (s->sheet->Visibility() == xls::SheetVisibility::Visible) ++visible;
  // A workbook keeps at least one visible sheet.
  if (visible <= 1 && m_sheet->sheet->Visibility() == xls::SheetVisibility::Visible)
    throw AutomationException(kExcelFailure, "Delete method of Worksheet class failed");
  // A sheet that formulas, names or charts elsewhere use stays.
  if (std::optional<std::string> user = m_book->Model().FindReferenceTo(m_book->IndexOf(*m_sheet)))
    throw AutomationException(kExcelFailure, "Delete method of Worksheet class failed: the sheet '" +
                                                 m_sheet->sheet->Name() + "' is used by " + *user);
  Guarded([&] {
    // The index is taken while the sheet is still listed, and it serves both the model and the
    // list of handles, which keep the same order. The model goes first: if it throws, the list and
    // the flag are still as they were.
    const size_t index = m_book->IndexOf(*m_sheet);
    m_book->Model().RemoveSheet(index);
    m_book->sheets.erase(m_book->sheets.begin() + static_cast<std::ptrdiff_t>(index));
    // The state object lives on through this handle's own pointer after the erase. Other
    // worksheets and ranges that share it see the flag at their next check and report a deleted
    // object.
    m_sheet->deleted = true;
    m_sheet->sheet = nullptr;
  });
}

void Worksheet::Activate() {
  CheckSheet(*m_app, *m_book, *m_sheet);
  if (m_sheet->sheet->Visibility() != xls::SheetVisibility::Visible)
    throw AutomationException(kExcelFailure, "Activate method of Worksheet class failed");
  Guarded([&] { m_book->Model().SetActiveSheet(m_book->IndexOf(*m_sheet)); });
  // Reached only when the model accepted the sheet, so a failed activation leaves the
  // application's active book unchanged.
  m_app->active = m_book;
}

bool Worksheet::Visible() const {
  CheckSheet(*m_app, *m_book, *m_sheet);
  return m_sheet->sheet->Visibility() == xls::SheetVisibility::Visible;
}

std::string Worksheet::Name() const {
  CheckSheet(*m_app, *m_book, *m_sheet);
  return m_sheet->sheet->Name();
}

void Worksheet::SetName(const std::string& name) {
  CheckSheet(*m_app, *m_book, *m_sheet);
  // A name the model refuses with an xls::Error reaches the caller as kExcelFailure with the
  // model's message.
  Guarded([&] { m_book->Model().RenameSheet(m_book->IndexOf(*m_sheet), name); });
}

Range Worksheet::GetRange(const std::string& cell1) const {
  CheckSheet(*m_app, *m_book, *m_sheet);
  const std::string_view text = cell1;
  const size_t colon = text.find(':');
  uint32_t r1 = 0, r2 = 0;
  uint16_t c1 = 0, c2 = 0;
  // Without a colon the position is npos, and substr then takes the whole text, so one call covers
  // both forms. Both corners need a column and a row: A:A fails for lack of digits.
  bool ok = ParseCell(text.substr(0, colon), r1, c1);
  if (colon == std::string_view::npos) {
    r2 = r1;
    c2 = c1;
  } else {
    ok = ok && ParseCell(text.substr(colon + 1), r2, c2);
  }
  if (!ok) throw AutomationException(kExcelFailure, "Method 'Range' of object '_Worksheet' failed");
  auto ref = std::make_shared<detail::RangeRef>();
  ref->app = m_app;
  ref->book = m_book;
  ref->sheet = m_sheet;
  // The corners may come in any order. B5:D2 parses to rows 4 and 1 and columns 1 and 3, and
  // becomes rows 1 to 4, columns 1 to 3. Loops over a range rely on first not being greater than
  // last.
  ref->cells = xls::CellRange{std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
  return Range(std::move(ref));
}

Range Worksheet::UsedRange() const {
  CheckSheet(*m_app, *m_book, *m_sheet);
  auto ref = std::make_shared<detail::RangeRef>();
  ref->app = m_app;
  ref->book = m_book;
  ref->sheet = m_sheet;
  // The extent is copied at this moment, so cells written later do not enlarge the returned range.
  // A sheet that reports no used range gives a default CellRange instead of an error.
  ref->cells = m_sheet->sheet->UsedRange().value_or(xls::CellRange{});
  return Range(std::move(ref));
}

// ---------------------------------------------------------------------------------------------
// Range

xls::CellRange Range::Cells() const { return m_ref->cells; }
bool Range::IsEntireRow() const { return m_ref->entireRow; }

Range Range::EntireRow() const {
  m_ref->Check();
  // A copy of the reference, so the range this was called on keeps its own columns while both
  // share the same sheet state. The entireRow flag, not the column span, is what makes formatting
  // reach the row records.
  auto ref = std::make_shared<detail::RangeRef>(*m_ref);
  ref->cells.firstColumn = 0;
  ref->cells.lastColumn = kLastColumn;
  ref->entireRow = true;
  return Range(std::move(ref));
}

Variant Range::Value() const {
  m_ref->Check();
  const xls::Sheet& sheet = *m_ref->sheet->sheet;
  const xls::CellRange& c = m_ref->cells;
  // Only a single cell gives a plain value; a single row or column still gives an array of rows.
  if (c.firstRow == c.lastRow && c.firstColumn == c.lastColumn) return ValueOf(sheet, c.firstRow, c.firstColumn);
  const size_t cells = static_cast<size_t>(c.lastRow - c.firstRow + 1) * (c.lastColumn - c.firstColumn + 1);
  // Checked before anything is built. The limit of 1,048,576 cells admits 65536 rows by 16
  // columns, or 4096 whole rows of 256 columns; one more column or row is refused.
  if (cells > kMaxArrayCells) throw AutomationException(kOutOfMemory, "Not enough memory.");
  return Guarded([&] {
    Variant array;
    array.type = Variant::Type::Array;
    for (uint32_t r = c.firstRow; r <= c.lastRow; ++r) {
      std::vector<Variant> row;
      for (uint32_t col = c.firstColumn; col <= c.lastColumn; ++col)
        row.push_back(ValueOf(sheet, r, static_cast<uint16_t>(col)));
      array.rows.push_back(std::move(row));
    }
    return array;
  });
}

// The number is translated before any cell is visited, so an unknown value throws with the range
// unchanged.
void Range::SetHorizontalAlignment(int32_t alignment) {
  m_ref->Check();
  using H = xls::HorizontalAlignment;
  H h;
  switch (alignment) {
    case xlGeneral:
      h = H::General;
      break;
    case xlLeft:
      h = H::Left;
      break;
    case xlCenter:
      h = H::Center;
      break;
    case xlRight:
      h = H::Right;
      break;
    case 5:
      h = H::Fill;
      break;
    case -4130:
      h = H::Justify;
      break;
    case 7:
      h = H::CenterAcross;
      break;
    case -4117:
      h = H::Distributed;
      break;
    default:
      throw AutomationException(kExcelFailure, "Unable to set the HorizontalAlignment property of the Range class");
  }
  Guarded([&] { ChangeFormats(*m_ref, [h](xls::CellFormat& xf, xls::Font&, const Target&) { xf.horizontal = h; }); });
}

// The returned object shares this range's reference and checks it again at each use, since the
// sheet can be deleted in between.
Font Range::GetFont() const {
  m_ref->Check();
  return Font(m_ref);
}

Borders Range::GetBorders() const {
  m_ref->Check();
  return Borders(m_ref);
}

Interior Range::GetInterior() const {
  m_ref->Check();
  return Interior(m_ref);
}

void Range::SetColumnWidth(double characters) {
  m_ref->Check();
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  if (!(characters >= 0 && characters <= 255))
    throw AutomationException(kExcelFailure, "Unable to set the ColumnWidth property of the Range class");
  Guarded([&] {
    // Widths are stored in 256ths of a character: 8.43 becomes 2158, and the upper limit 255
    // becomes 65280, which still fits 16 bits. The rows of the range play no part.
    const auto width = static_cast<uint16_t>(std::lround(characters * 256));
    m_ref->sheet->sheet->SetColumnWidth(m_ref->cells.firstColumn, m_ref->cells.lastColumn, width);
  });
}

void Range::SetName(const std::string& name) {
  m_ref->Check();
  Guarded([&] {
    xls::DefinedName defined;
    defined.name = name;
    xls::Area area;
    // The area holds the sheet's position in the workbook, looked up at the time of the call, and
    // not a link to the handle.
    area.sheet = static_cast<uint16_t>(m_ref->book->IndexOf(*m_ref->sheet));
    area.firstRow = m_ref->cells.firstRow;
    area.lastRow = m_ref->cells.lastRow;
    area.firstColumn = m_ref->cells.firstColumn;
    area.lastColumn = m_ref->cells.lastColumn;
    defined.areas.push_back(area);
    m_ref->book->Model().SetName(defined);
  });
}

// ---------------------------------------------------------------------------------------------
// Font, Borders, Border, Interior

void Font::SetFontStyle(const std::string& style) {
  m_range->Check();
  bool bold = false, italic = false;
  // Case is ignored. Each style fixes both attributes, so Bold also clears italic, and Regular,
  // with its empty branch, clears both.
  if (strcasecmp(style.c_str(), "Regular") == 0) {
  } else if (strcasecmp(style.c_str(), "Bold") == 0) {
    bold = true;
  } else if (strcasecmp(style.c_str(), "Italic") == 0) {
    italic = true;
  } else if (strcasecmp(style.c_str(), "Bold Italic") == 0) {
    bold = italic = true;
  } else {
    throw AutomationException(kExcelFailure, "Unable to set the FontStyle property of the Font class");
  }
  Guarded([&] {
    ChangeFormats(*m_range, [&](xls::CellFormat&, xls::Font& font, const Target&) {
      font.SetBold(bold);
      font.italic = italic;
    });
  });
}

Variant Font::Size() const {
  m_range->Check();
  return Guarded([&] {
    const xls::Sheet& sheet = *m_range->sheet->sheet;
    const xls::FormatTable& formats = m_range->book->Model().Formats();
    std::optional<uint16_t> height;
    // Stops at the first height that differs and answers Null for a mixed range. For whole rows
    // the row's own format counts too, so it can make the answer Null even when the stored cells
    // agree.
    for (const Target& t : TargetsOf(*m_range)) {
      // A font the file does not hold shows as the default font.
      const uint16_t font = formats.GetCellFormat(EffectiveFormat(sheet, t)).fontIndex;
      // Reading must not alter the workbook, so a font that is not there is replaced by a default
      // value here, where ChangeFormats would add it to the table.
      const uint16_t h = formats.HasFont(font) ? formats.GetFont(font).heightTwips : xls::Font{}.heightTwips;
      if (height && *height != h) return Variant::MakeNull();
      height = h;
    }
    // Heights are in twips, twenty to the point: 220 gives 11. The 200, or 10 points, stands in
    // only when there was no target at all.
    return Variant::FromNumber(height.value_or(200) / 20.0);
  });
}

void Font::SetSize(double points) {
  m_range->Check();
  if (!(points >= 1 && points <= 409))
    throw AutomationException(kExcelFailure, "Unable to set the Size property of the Font class");
  // Rounded to the nearest twip: 10.5 points gives 210. The limit of 409 points gives 8180, well
  // within 16 bits.
  const auto twips = static_cast<uint16_t>(std::lround(points * 20));
  Guarded([&] {
    ChangeFormats(*m_range, [twips](xls::CellFormat&, xls::Font& font, const Target&) { font.heightTwips = twips; });
  });
}

Border Borders::Item(int32_t index) const {
  m_range->Check();
  // The bounds matter to SetLineStyle, whose switch treats an index outside its named cases as a
  // diagonal.
  if (index < 5 || index > xlInsideHorizontal)
    throw AutomationException(kBadIndex, "Unable to get the Item property of the Borders class");
  return Border(m_range, index);
}

void Border::SetLineStyle(int32_t lineStyle) {
  m_range->Check();
  using S = xls::BorderStyle;
  S style;
  switch (lineStyle) {
    case xlContinuous:
      style = S::Thin;
      break;
    case -4115:
      style = S::Dashed;
      break;
    case -4118:
      style = S::Dotted;
      break;
    case -4119:
      style = S::Double;
      break;
    case 4:
      style = S::DashDot;
      break;
    case 5:
      style = S::DashDotDot;
      break;
    case 13:
      style = S::SlantDashDot;
      break;
    case xlLineStyleNone:
      style = S::None;
      break;
    default:
      throw AutomationException(kExcelFailure, "Unable to set the LineStyle property of the Border class");
  }
  // Kept for the callback, which sees one target at a time and compares its position with the
  // range's outer rows and columns to decide which sides to draw.
  const xls::CellRange c = m_range->cells;
  const int32_t index = m_index;
  Guarded([&] {
    ChangeFormats(*m_range, [&](xls::CellFormat& xf, xls::Font&, const Target& t) {
      // The row's own format stands for cells inside the row, away from its first and last column.
      const bool firstColumn = !t.rowFormat && t.column == c.firstColumn;
      const bool lastColumn = !t.rowFormat && t.column == c.lastColumn;
      switch (index) {
        case xlEdgeTop:
          if (t.row == c.firstRow) SetEdge(xf.top, style);
          break;
        case xlEdgeBottom:
          if (t.row == c.lastRow) SetEdge(xf.bottom, style);
          break;
        case xlEdgeLeft:
          if (firstColumn) SetEdge(xf.left, style);
          break;
        case xlEdgeRight:
          if (lastColumn) SetEdge(xf.right, style);
          break;
        case xlInsideVertical:
          // An inside edge lies between two cells: the right border of the one and the left
          // border of the other, as Excel stores it.
          if (!firstColumn) SetEdge(xf.left, style);
          // In B2:D4 column B gets only a right border, D only a left one and C both. A range one
          // column wide is first and last at once and gets neither, while a row's own format gets
          // both.
          if (!lastColumn) SetEdge(xf.right, style);
          break;
        case xlInsideHorizontal:
          // The same pairing by rows: in B2:D4 row 3 gets top and bottom, row 2 only the bottom
          // and row 4 only the top. Row formats take part here, as they have a real row number.
          if (t.row != c.firstRow) SetEdge(xf.top, style);
          if (t.row != c.lastRow) SetEdge(xf.bottom, style);
          break;
        default: {  // 5 diagonal down, 6 diagonal up
          // Both diagonals share one line style and differ only in their flag bits, so styling one
          // also restyles the other if it is present.
          const uint8_t bit = index == 5 ? 1 : 2;
          if (style == S::None) {
            xf.diagonalFlags &= static_cast<uint8_t>(~bit);
            // The shared line goes only with the last flag. From flags 3, removing the down
            // diagonal leaves 2 and keeps the line; removing the up one then leaves 0 and clears
            // it.
            if (!xf.diagonalFlags) SetEdge(xf.diagonal, S::None);
          } else {
            xf.diagonalFlags |= bit;
            SetEdge(xf.diagonal, style);
          }
          break;
        }
      }
    });
  });
}

void Interior::SetColorIndex(int32_t colorIndex) {
  m_range->Check();
  // The two special constants are recognised before the range test, which would otherwise refuse
  // them.
  const bool none = colorIndex == xlColorIndexNone;
  const bool automatic = colorIndex == xlColorIndexAutomatic;
  if (!none && !automatic && (colorIndex < 1 || colorIndex > 56))
    throw AutomationException(kExcelFailure, "Unable to set the ColorIndex property of the Interior class");
  Guarded([&] {
    ChangeFormats(*m_range, [&](xls::CellFormat& xf, xls::Font&, const Target&) {
      // Removing the fill also resets both colours, so no earlier colour stays behind in the
      // format.
      if (none) {
        xf.fillPattern = 0;
        xf.patternColorIndex = 0x40;
        xf.backgroundColorIndex = 0x41;
        return;
      }
      // Only a cell without a fill becomes solid; an existing pattern is kept and just recoloured.
      // Index 3 is stored as 10 and index 56 as 63.
      if (xf.fillPattern == 0) xf.fillPattern = 1;  // solid
      // ColorIndex n is entry n of the 56-colour palette, which the file numbers from 8.
      xf.patternColorIndex = automatic ? 0x41 : static_cast<uint8_t>(colorIndex + 7);
      xf.backgroundColorIndex = 0x41;
    });
  });
}

}  // namespace transita::automation
