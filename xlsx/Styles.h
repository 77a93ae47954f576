// The styles part (xl/styles.xml): fonts, fills, borders, number formats and cell formats
// (the xf records cells point at by index), read from a workbook and added to. The part is kept
// as its XML tree: what the library adds is appended to its lists (their counts updated), and
// everything else (cell styles, differential formats, table styles, colours, extensions) is
// written back as it was. Enough of it to give a header row bold, centred, bordered and filled
// cells and to give date cells their formats; `IsDateFormat` tells a date cell from a number.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/Xml.h"

namespace xlsx {

struct Font {
  bool bold = false;
  bool italic = false;
  double size = 11;
  std::string name = "Calibri";
  std::string color;  // ARGB hex ("FF000000"); "" for the automatic colour
};

struct Fill {
  std::string pattern = "solid";  // "none", "solid", "gray125", ...
  std::string foreground;         // ARGB hex of the pattern's colour
};

enum class BorderStyle { None, Thin, Medium, Thick, Dashed, Dotted, Double, Hair };

struct Border {
  BorderStyle left = BorderStyle::None;
  BorderStyle right = BorderStyle::None;
  BorderStyle top = BorderStyle::None;
  BorderStyle bottom = BorderStyle::None;
  std::string color;  // ARGB hex; "" for the automatic colour
  static Border All(BorderStyle style) { return {style, style, style, style, {}}; }
};

enum class HorizontalAlignment { General, Left, Center, Right };
enum class VerticalAlignment { Bottom, Center, Top };

struct CellFormat {
  uint32_t font = 0;
  uint32_t fill = 0;
  uint32_t border = 0;
  uint32_t numberFormat = 0;  // built-in (0 General, 14 m/d/yyyy, 22 m/d/yy h:mm, ...) or AddNumberFormat's
  HorizontalAlignment horizontal = HorizontalAlignment::General;
  VerticalAlignment vertical = VerticalAlignment::Bottom;
  bool wrap = false;
};

// Built-in number formats every reader knows.
inline constexpr uint32_t kGeneralFormat = 0;
inline constexpr uint32_t kDateFormat = 14;      // m/d/yyyy, shown in the reader's locale
inline constexpr uint32_t kDateTimeFormat = 22;  // m/d/yy h:mm
inline constexpr uint32_t kTimeFormat = 21;      // h:mm:ss

class Styles {
 public:
  Styles();  // a new workbook's: one font, the two fills every workbook has, one border, one xf
  // Throws Error(CorruptPart) when the part has no styleSheet element.
  explicit Styles(XmlDocument doc);

  // Each returns the index of the new entry; one equal to an entry added before is reused.
  uint32_t AddFont(const Font& font);
  uint32_t AddFill(const Fill& fill);
  uint32_t AddBorder(const Border& border);
  // The id of a number format with this code: a built-in id for the built-in date and time
  // codes, the id of a custom format of that code the part has, or a new custom id (164 on).
  uint32_t AddNumberFormat(std::string_view code);
  // Throws Error(Limit) past 64,000 cell formats.
  uint32_t AddCellFormat(const CellFormat& format);

  size_t CellFormatCount() const { return m_xfNumberFormats.size(); }
  // The number format id of cell format `xf` (0 for an unknown xf).
  uint32_t NumberFormatOf(uint32_t xf) const;
  // The code of a custom number format id ("" for a built-in one or an unknown id).
  std::string NumberFormatCode(uint32_t id) const;
  // Whether cell format `xf` shows its number as a date or time.
  bool IsDateFormat(uint32_t xf) const;
  bool Changed() const { return m_changed; }
  std::string Write() const { return WriteXml(m_doc); }

 private:
  XmlNode& List(std::string_view local);
  uint32_t Append(std::string_view list, XmlNode node);

  XmlDocument m_doc;
  std::vector<uint32_t> m_xfNumberFormats;  // numFmtId of each cellXfs xf
  std::map<uint32_t, std::string> m_customFormats;
  std::map<std::string, uint32_t> m_added;  // "list|element XML" -> index, for reuse
  bool m_changed = false;
};

// Whether a number format code shows a date or a time: built-in ids 14-22, 27-36, 45-47,
// 50-58, or a code with y, m, d, h or s outside quoted text, escapes and [colour] brackets.
bool IsDateFormatCode(uint32_t id, std::string_view code);

}  // namespace xlsx
