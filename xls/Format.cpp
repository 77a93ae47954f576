// Fonts, number formats and cell formats of a workbook.
#include "xls/Format.h"

#include "xls/Error.h"
#include "xls/Limits.h"

namespace xls {
namespace {

// Gives nullptr for an index outside the table, such as 23 to 36 or 50 and up. NumberFormatText
// turns that into "General", and AddNumberFormat passes over such an index.
const char* BuiltInFormat(uint16_t index) {
  switch (index) {
    case 0:
      return "General";
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
      return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6:
      return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7:
      return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8:
      return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/??";
    case 14:
      return "m/d/yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 37:
      return "#,##0_);(#,##0)";
    case 38:
      return "#,##0_);[Red](#,##0)";
    case 39:
      return "#,##0.00_);(#,##0.00)";
    case 40:
      return "#,##0.00_);[Red](#,##0.00)";
    case 41:
      return "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42:
      return "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43:
      return "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44:
      return "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return nullptr;
  }
}

// True at the first date or time letter that stands outside quotes, brackets and escapes. "0.00"
// and "\"day\" 0" give false, "d-mmm" gives true at its first character.
bool IsDateFormatText(const std::string& f) {
  bool inQuote = false, inBracket = false;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (inQuote) {
      if (c == '"') inQuote = false;
      continue;
    }
    if (inBracket) {
      if (c == ']') inBracket = false;
      continue;
    }
    if (c == '"') {
      inQuote = true;
      continue;
    }
    if (c == '[') {
      // [h], [mm], [ss] are elapsed-time codes; [Red], [$-409] are not date codes.
      if (i + 1 < f.size() && (f[i + 1] == 'h' || f[i + 1] == 'H' || f[i + 1] == 'm' || f[i + 1] == 'M' ||
                               f[i + 1] == 's' || f[i + 1] == 'S'))
        return true;
      inBracket = true;
      continue;
    }
    // The character after one of these is a literal, a width or a fill character, so it is
    // skipped: the d in "0\d" does not make a date format.
    if (c == '\\' || c == '_' || c == '*') {
      ++i;
      continue;
    }
    switch (c) {
      case 'd':
      case 'D':
      case 'm':
      case 'M':
      case 'y':
      case 'Y':
      case 'h':
      case 'H':
      case 's':
      case 'S':
        return true;
      case 'G':
      case 'g':
        if (f.compare(i, 7, "General") == 0 || f.compare(i, 7, "general") == 0) {
          // Together with the loop's own ++i this steps over the seven letters; the continue
          // belongs to the for loop, not to the switch.
          i += 6;
          continue;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Font indexes leave out 4, so index 5 lies in slot 4 and slot 4 gives back index 5. Index 4
// itself would land in slot 3, the place of font 3, so callers must rule it out first.
size_t FontSlot(uint16_t index) { return index < 4 ? index : index - 1u; }
uint16_t FontIndexOfSlot(size_t slot) { return static_cast<uint16_t>(slot < 4 ? slot : slot + 1); }

}  // namespace

// Sets up a new workbook's formats: four equal fonts, style XFs 0 to 14 and the default cell
// format at 15. The order matters because an XF's position is its index.
FormatTable::FormatTable() {
  for (int i = 0; i < 4; ++i) m_fonts.push_back(Font{});
  CellFormat style;
  style.isStyle = true;
  style.parentIndex = 0xFFF;
  m_xfs.push_back(style);  // 0: Normal
  for (int i = 1; i < 15; ++i) {
    CellFormat s = style;
    s.fontIndex = (i == 1 || i == 2) ? 1 : (i == 3 || i == 4) ? 2 : 0;
    s.usedAttributes = 0xF4;  // outline styles: only the font is their own
    m_xfs.push_back(s);
  }
  CellFormat cell;  // 15: the default cell format
  m_xfs.push_back(cell);
}

// For filling through AppendFont and AppendCellFormat, whose first entries then get index 0.
FormatTable FormatTable::Empty() {
  FormatTable t;
  t.m_fonts.clear();
  t.m_xfs.clear();
  return t;
}

bool FormatTable::HasFont(uint16_t index) const { return index != 4 && FontSlot(index) < m_fonts.size(); }

// The reference points into the font vector, so adding a font may invalidate it.
const Font& FormatTable::GetFont(uint16_t index) const {
  if (!HasFont(index))
    throw Error(ErrorCode::InvalidArgument, "font index " + std::to_string(index) +
                                                " does not exist (the workbook has " + std::to_string(m_fonts.size()) +
                                                " fonts)");
  return m_fonts[FontSlot(index)];
}

// Appends without looking for an equal font, so positions stay as given. The limit keeps the
// highest index at 0xFFFE, one above its slot, within 16 bits.
uint16_t FormatTable::AppendFont(const Font& font) {
  if (m_fonts.size() >= 0xFFFE) throw Error(ErrorCode::Limit, "a workbook holds at most 65534 fonts");
  m_fonts.push_back(font);
  ++m_changes;
  return FontIndexOfSlot(m_fonts.size() - 1);
}

uint16_t FormatTable::AddFont(const Font& font) {
  for (size_t i = 0; i < m_fonts.size(); ++i)
    if (m_fonts[i] == font) return FontIndexOfSlot(i);
  // Fills the first four slots so that a new font gets index 5 or higher.
  while (m_fonts.size() < 4) {
    m_fonts.push_back(m_fonts.empty() ? Font{} : m_fonts[0]);
    ++m_changes;
  }
  if (m_fonts.size() >= kMaxFonts) throw Error(ErrorCode::Limit, "a workbook holds at most 511 fonts");
  return AppendFont(font);
}

// Adds default fonts until index exists, and at least four in all: index 6 means slot 5, so a
// table of four gets two more. The limit is checked first, which bounds the loop.
void FormatTable::AddMissingFonts(uint16_t index) {
  if (index == 4) throw Error(ErrorCode::InvalidArgument, "font index 4 does not exist in a workbook");
  if (FontSlot(index) >= kMaxFonts) throw Error(ErrorCode::Limit, "a workbook holds at most 511 fonts");
  while (m_fonts.size() < 4 || !HasFont(index)) {
    m_fonts.push_back(Font{});
    ++m_changes;
  }
}

// A text stored in the workbook wins over the built-in one of the same index.
std::string FormatTable::NumberFormatText(uint16_t index) const {
  auto it = m_numberFormats.find(index);
  if (it != m_numberFormats.end()) return it->second;
  const char* builtIn = BuiltInFormat(index);
  return builtIn ? builtIn : "General";
}

uint16_t FormatTable::AddNumberFormat(const std::string& text) {
  for (const auto& [index, f] : m_numberFormats)
    if (f == text) return index;
  // A built-in index that has a stored text no longer stands for the built-in one: with 14
  // redefined, "m/d/yy" does not give 14.
  for (uint16_t i = 0; i < 50; ++i) {
    const char* b = BuiltInFormat(i);
    if (b && text == b && !m_numberFormats.count(i)) return i;
  }
  uint16_t next = 164;
  // The map is ordered, so its last key is the highest: after 170 comes 171, while a highest key
  // of 14 still gives 164.
  if (!m_numberFormats.empty()) next = std::max<uint16_t>(164, m_numberFormats.rbegin()->first + 1);
  if (next == 0xFFFF) throw Error(ErrorCode::Limit, "the workbook has too many number formats");
  m_numberFormats[next] = text;
  ++m_changes;
  return next;
}

void FormatTable::SetNumberFormat(uint16_t index, const std::string& text) {
  m_numberFormats[index] = text;
  ++m_changes;
}

// A stored text decides alone; the index ranges count only without one. Format 14 is a date by
// itself, but not once it is stored as "0.00". An unknown XF gives false instead of throwing.
bool FormatTable::IsDateFormat(uint16_t xfIndex) const {
  if (xfIndex >= m_xfs.size()) return false;
  uint16_t f = m_xfs[xfIndex].numberFormatIndex;
  if (!m_numberFormats.count(f)) {
    if ((f >= 14 && f <= 22) || (f >= 45 && f <= 47)) return true;
    if (f >= 27 && f <= 36) return true;  // East Asian date formats
    // BuiltInFormat has no text for these, so they count as dates although NumberFormatText says
    // "General".
    if (f >= 50 && f <= 58) return true;
    return false;
  }
  return IsDateFormatText(m_numberFormats.at(f));
}

// The reference is good only until a cell format is added, as the vector may move.
const CellFormat& FormatTable::GetCellFormat(uint16_t xfIndex) const {
  if (xfIndex >= m_xfs.size())
    throw Error(ErrorCode::InvalidArgument, "cell format " + std::to_string(xfIndex) +
                                                " does not exist (the workbook has " + std::to_string(m_xfs.size()) +
                                                ")");
  return m_xfs[xfIndex];
}

uint16_t FormatTable::AppendCellFormat(const CellFormat& format) {
  // The reader keeps whatever the file holds; the limits of new formats are AddFont's and
  // AddCellFormat's.
  if (m_xfs.size() >= 0xFFFF) throw Error(ErrorCode::Limit, "a workbook holds at most 65535 cell formats");
  m_xfs.push_back(format);
  ++m_changes;
  return static_cast<uint16_t>(m_xfs.size() - 1);
}

// Returns an equal cell format's index or appends a new one. Fonts 0 to 3 are created when absent;
// a higher font index must exist already.
uint16_t FormatTable::AddCellFormat(const CellFormat& format) {
  // Every workbook holds the first four fonts; a file written without FONT records gets them.
  if (format.fontIndex < 4) AddMissingFonts(format.fontIndex);
  if (!HasFont(format.fontIndex))
    throw Error(ErrorCode::InvalidArgument,
                "cell format refers to font " + std::to_string(format.fontIndex) + ", which does not exist");
  CellFormat f = format;
  f.isStyle = false;
  // The defaults are set before the search, so a format given with 0 here matches one stored with
  // 0xFC.
  if (f.usedAttributes == 0) f.usedAttributes = 0xFC;  // every attribute is this XF's own
  // The parent must be a style XF; anything else falls back to style 0.
  if (f.parentIndex >= m_xfs.size() || !m_xfs[f.parentIndex].isStyle) f.parentIndex = 0;
  for (size_t i = 0; i < m_xfs.size(); ++i)
    if (!m_xfs[i].isStyle && m_xfs[i] == f) return static_cast<uint16_t>(i);
  // Fills indexes 0 to 14 with styles and 15 with a cell format, so the new one gets 16 or higher;
  // an empty table returns 16.
  while (m_xfs.size() < 16) {
    CellFormat filler;
    filler.isStyle = m_xfs.size() < 15;
    filler.parentIndex = filler.isStyle ? 0xFFF : 0;
    m_xfs.push_back(filler);
    ++m_changes;
  }
  if (m_xfs.size() >= kMaxCellFormats) throw Error(ErrorCode::Limit, "a workbook holds at most 4050 cell formats");
  return AppendCellFormat(f);
}

}  // namespace xls
