// Formatting of a workbook: fonts, number formats and cell formats (XF records). Cells refer
// to a cell format by its XF index; a cell format refers to a font by its font index and to a
// number format by its format index, all numbered as the file numbers them (font index 4 does
// not exist in BIFF, so the fifth font has index 5). Indexes are stable: reading then writing
// keeps every index, so records carried as raw bytes stay right.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xls {

struct Font {
  uint16_t heightTwips = 200;  // 10 pt
  bool italic = false;
  bool strikeout = false;
  bool outline = false;
  bool shadow = false;
  uint16_t colorIndex = 0x7FFF;  // 0x7FFF: the window text colour
  uint16_t weight = 400;         // 400 normal, 700 bold
  uint16_t escapement = 0;       // 0 none, 1 superscript, 2 subscript
  uint8_t underline = 0;         // 0 none, 1 single, 2 double, 0x21, 0x22 accounting
  uint8_t family = 0;
  uint8_t charset = 0;
  std::string name = "Arial";

  bool Bold() const { return weight >= 700; }
  void SetBold(bool bold) { weight = bold ? 700 : 400; }
  bool operator==(const Font&) const = default;
};

enum class HorizontalAlignment : uint8_t {
  General = 0,
  Left = 1,
  Center = 2,
  Right = 3,
  Fill = 4,
  Justify = 5,
  CenterAcross = 6,
  Distributed = 7,
};
enum class VerticalAlignment : uint8_t { Top = 0, Center = 1, Bottom = 2, Justify = 3, Distributed = 4 };

// Border line styles as BIFF numbers them (0 none, 1 thin, 2 medium, 5 thick, 6 double, ...).
enum class BorderStyle : uint8_t {
  None = 0,
  Thin = 1,
  Medium = 2,
  Dashed = 3,
  Dotted = 4,
  Thick = 5,
  Double = 6,
  Hair = 7,
  MediumDashed = 8,
  DashDot = 9,
  MediumDashDot = 10,
  DashDotDot = 11,
  MediumDashDotDot = 12,
  SlantDashDot = 13,
};

struct Border {
  BorderStyle style = BorderStyle::None;
  uint8_t colorIndex = 0x40;  // 0x40: automatic (system window text)
  bool operator==(const Border&) const = default;
};

// One XF record. Colour indexes are palette indexes (8..63, 0x40 and 0x41 the system colours).
struct CellFormat {
  uint16_t fontIndex = 0;
  uint16_t numberFormatIndex = 0;  // 0 "General"; built-in formats below 164
  bool locked = true;
  bool hidden = false;
  bool isStyle = false;  // a style XF (indexes 0..15 in a new workbook)
  bool prefix123 = false;
  uint16_t parentIndex = 0;  // the style XF a cell XF inherits from; 0xFFF for styles
  HorizontalAlignment horizontal = HorizontalAlignment::General;
  bool wrap = false;
  VerticalAlignment vertical = VerticalAlignment::Bottom;
  bool justifyLast = false;
  uint8_t rotation = 0;
  uint8_t indent = 0;
  bool shrinkToFit = false;
  uint8_t readingOrder = 0;
  uint8_t usedAttributes = 0;  // the fAtr* bits (number, font, alignment, border, fill, protection)
  Border left, right, top, bottom;
  uint8_t diagonalFlags = 0;  // bit 0 down, bit 1 up
  Border diagonal;
  uint8_t fillPattern = 0;              // 0 none, 1 solid, 2.. patterns
  uint8_t patternColorIndex = 0x40;     // icvFore: the pattern (for solid fills, the fill) colour
  uint8_t backgroundColorIndex = 0x41;  // icvBack
  bool pivotButton = false;

  bool operator==(const CellFormat&) const = default;
};

// The fonts, number formats and cell formats of a workbook. A new table holds what Excel puts
// in a new workbook: four Arial 10 fonts, the 15 style XFs and the default cell XF 15.
class FormatTable {
 public:
  FormatTable();
  static FormatTable Empty();  // no fonts, XFs or formats (the reader fills it)

  // How many fonts, number formats, cell formats or style records were added or replaced
  // (an Add* that finds an equal one adds nothing; the mutable StyleRecords counts one).
  uint64_t Changes() const { return m_changes; }

  // Fonts by their BIFF index (0, 1, 2, 3, 5, 6, ...). Throws InvalidArgument for index 4 or
  // one past the end.
  const Font& GetFont(uint16_t index) const;
  bool HasFont(uint16_t index) const;
  // Returns the index of an equal font, adding it when there is none (Error(Limit) past 511).
  uint16_t AddFont(const Font& font);
  uint16_t AppendFont(const Font& font);  // always adds, beyond the 511 of AddFont (the reader)
  // Makes font `index` exist, as Excel does for a file written without (enough) FONT records:
  // every missing font up to it, and up to the four a workbook always holds, is the default
  // font (Arial 10). Nothing is added when it exists; InvalidArgument for index 4, Limit past
  // the 511 fonts of a workbook.
  void AddMissingFonts(uint16_t index);
  size_t FontCount() const { return m_fonts.size(); }

  // Number formats: built-in ones by index (the English texts of the built-in table) and the
  // workbook's own (index 164 and up). AddNumberFormat returns the index of an equal format
  // string, adding a new one when there is none.
  std::string NumberFormatText(uint16_t index) const;
  uint16_t AddNumberFormat(const std::string& formatText);
  void SetNumberFormat(uint16_t index, const std::string& formatText);  // the reader
  const std::map<uint16_t, std::string>& CustomNumberFormats() const { return m_numberFormats; }
  // Whether the number format of xf shows a date or time (as xlrd judges: built-in date formats
  // and format strings with d, m, y, h or s outside quotes and brackets).
  bool IsDateFormat(uint16_t xfIndex) const;

  const CellFormat& GetCellFormat(uint16_t xfIndex) const;  // InvalidArgument past the end
  size_t CellFormatCount() const { return m_xfs.size(); }
  // Returns the index of an equal cell XF (not a style), adding it when there is none;
  // Error(Limit) past 4,050 XFs, InvalidArgument when the font does not exist (one of the four
  // fonts every workbook holds is added: AddMissingFonts).
  uint16_t AddCellFormat(const CellFormat& format);
  uint16_t AppendCellFormat(const CellFormat& format);  // always adds, past 4,050 too (the reader)
  const std::vector<CellFormat>& CellFormats() const { return m_xfs; }
  const std::vector<Font>& Fonts() const { return m_fonts; }  // in file order, index 4 absent

  // STYLE records as read (raw data); the writer writes Excel's default "Normal" when empty.
  std::vector<std::vector<uint8_t>>& StyleRecords() {
    ++m_changes;
    return m_styles;
  }
  const std::vector<std::vector<uint8_t>>& StyleRecords() const { return m_styles; }

 private:
  std::vector<Font> m_fonts;
  std::map<uint16_t, std::string> m_numberFormats;
  std::vector<CellFormat> m_xfs;
  std::vector<std::vector<uint8_t>> m_styles;
  uint64_t m_changes = 0;
};

inline constexpr uint16_t kDefaultCellFormat = 15;  // XF of a cell without its own format

}  // namespace xls
