// The formatting codec: FONT, FORMAT, XF and STYLE read into the FormatTable and written from
// it, each field described once below.
#include "xls/records/Formats.h"

#include "xls/RecordIds.h"
#include "xls/records/Context.h"
#include "xls/records/Fields.h"

namespace xls::records {
namespace {

// FONT: height, these option flags, colour, weight, escapement, underline, family, charset.
constexpr Flag<uint16_t> kFontBold{0x01};  // written from the weight; the weight is what counts
constexpr Flag<uint16_t> kFontItalic{0x02};
constexpr Flag<uint16_t> kFontStrikeout{0x08};
constexpr Flag<uint16_t> kFontOutline{0x10};
constexpr Flag<uint16_t> kFontShadow{0x20};
constexpr const char* kDefaultFontName = "Arial";
constexpr size_t kMinFonts = 4;

// XF, word 3: protection and parent.
constexpr Flag<uint16_t> kXfLocked{0x0001};
constexpr Flag<uint16_t> kXfHidden{0x0002};
constexpr Flag<uint16_t> kXfStyle{0x0004};
constexpr Flag<uint16_t> kXfPrefix123{0x0008};
constexpr Bits<uint16_t> kXfParent{4, 12};
// XF, alignment byte.
constexpr Bits<uint8_t> kXfHorizontal{0, 3};
constexpr Flag<uint8_t> kXfWrap{0x08};
constexpr Bits<uint8_t> kXfVertical{4, 3};
constexpr Flag<uint8_t> kXfJustifyLast{0x80};
// XF, indent byte.
constexpr Bits<uint8_t> kXfIndent{0, 4};
constexpr Flag<uint8_t> kXfShrink{0x10};
constexpr Bits<uint8_t> kXfReadingOrder{6, 2};
// XF, used-attributes byte: the fAtr* bits; the two low bits are reserved.
constexpr uint8_t kXfUsedAttributes = 0xFC;
// XF, first border word.
constexpr Bits<uint32_t> kLeftStyle{0, 4}, kRightStyle{4, 4}, kTopStyle{8, 4}, kBottomStyle{12, 4};
constexpr Bits<uint32_t> kLeftColor{16, 7}, kRightColor{23, 7}, kDiagonalFlags{30, 2};
// XF, second border word.
constexpr Bits<uint32_t> kTopColor{0, 7}, kBottomColor{7, 7}, kDiagonalColor{14, 7}, kDiagonalStyle{21, 4};
constexpr Bits<uint32_t> kFillPattern{26, 6};
// XF, fill colours.
constexpr Bits<uint16_t> kPatternColor{0, 7}, kBackgroundColor{7, 7};
constexpr Flag<uint16_t> kPivotButton{0x4000};
constexpr size_t kMinXfs = 16;  // the 15 style XFs and the default cell XF of a new workbook
constexpr uint16_t kStyleParent = 0xFFF;

// STYLE of a built-in style: the XF index with this bit, the style's number, its outline level.
constexpr uint16_t kBuiltInStyle = 0x8000;
constexpr uint8_t kNormalStyle = 0;

}  // namespace

void ReadFont(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  Font f;
  f.heightTwips = c.U16();
  uint16_t flags = c.U16();
  f.italic = kFontItalic.Get(flags);
  f.strikeout = kFontStrikeout.Get(flags);
  f.outline = kFontOutline.Get(flags);
  f.shadow = kFontShadow.Get(flags);
  f.colorIndex = c.U16();
  f.weight = c.U16();
  f.escapement = c.U16();
  f.underline = c.U8();
  f.family = c.U8();
  f.charset = c.U8();
  c.U8();
  f.name.clear();
  c.String8(f.name);
  in.workbook.Formats().AppendFont(f);
}

void WriteFont(RecordWriter& w, const Font& f) {
  w.Begin(RecordId::Font);
  w.U16(f.heightTwips);
  w.U16(static_cast<uint16_t>(kFontBold.Put(f.Bold()) | kFontItalic.Put(f.italic) | kFontStrikeout.Put(f.strikeout) |
                              kFontOutline.Put(f.outline) | kFontShadow.Put(f.shadow)));
  w.U16(f.colorIndex);
  w.U16(f.weight);
  w.U16(f.escapement);
  w.U8(f.underline);
  w.U8(f.family);
  w.U8(f.charset);
  w.U8(0);
  w.String8(f.name.empty() ? kDefaultFontName : f.name);
  w.End();
}

// FORMAT: the format's index and its text. Some writers claim one character more than the
// record holds, which other readers accept: the text ends where the record does.
void ReadFormat(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  uint16_t index = c.U16();
  in.text.clear();
  c.SetClipStrings(true);
  c.String16(in.text);
  in.workbook.Formats().SetNumberFormat(index, in.text);
}

void WriteFormat(RecordWriter& w, uint16_t index, const std::string& text) {
  w.Begin(RecordId::Format);
  w.U16(index);
  w.String16(text);
  w.End();
}

void ReadXf(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  CellFormat f;
  f.fontIndex = c.U16();
  f.numberFormatIndex = c.U16();
  uint16_t a = c.U16();
  f.locked = kXfLocked.Get(a);
  f.hidden = kXfHidden.Get(a);
  f.isStyle = kXfStyle.Get(a);
  f.prefix123 = kXfPrefix123.Get(a);
  f.parentIndex = kXfParent.Get(a);
  uint8_t align = c.U8();
  f.horizontal = static_cast<HorizontalAlignment>(kXfHorizontal.Get(align));
  f.wrap = kXfWrap.Get(align);
  f.vertical = static_cast<VerticalAlignment>(kXfVertical.Get(align));
  f.justifyLast = kXfJustifyLast.Get(align);
  f.rotation = c.U8();
  uint8_t b = c.U8();
  f.indent = kXfIndent.Get(b);
  f.shrinkToFit = kXfShrink.Get(b);
  f.readingOrder = kXfReadingOrder.Get(b);
  f.usedAttributes = c.U8() & kXfUsedAttributes;
  uint32_t borders1 = c.U32();
  uint32_t borders2 = c.U32();
  uint16_t fill = c.U16();
  f.left.style = static_cast<BorderStyle>(kLeftStyle.Get(borders1));
  f.right.style = static_cast<BorderStyle>(kRightStyle.Get(borders1));
  f.top.style = static_cast<BorderStyle>(kTopStyle.Get(borders1));
  f.bottom.style = static_cast<BorderStyle>(kBottomStyle.Get(borders1));
  f.left.colorIndex = static_cast<uint8_t>(kLeftColor.Get(borders1));
  f.right.colorIndex = static_cast<uint8_t>(kRightColor.Get(borders1));
  f.diagonalFlags = static_cast<uint8_t>(kDiagonalFlags.Get(borders1));
  f.top.colorIndex = static_cast<uint8_t>(kTopColor.Get(borders2));
  f.bottom.colorIndex = static_cast<uint8_t>(kBottomColor.Get(borders2));
  f.diagonal.colorIndex = static_cast<uint8_t>(kDiagonalColor.Get(borders2));
  f.diagonal.style = static_cast<BorderStyle>(kDiagonalStyle.Get(borders2));
  f.fillPattern = static_cast<uint8_t>(kFillPattern.Get(borders2));
  f.patternColorIndex = static_cast<uint8_t>(kPatternColor.Get(fill));
  f.backgroundColorIndex = static_cast<uint8_t>(kBackgroundColor.Get(fill));
  f.pivotButton = kPivotButton.Get(fill);
  in.workbook.Formats().AppendCellFormat(f);
}

void WriteXf(RecordWriter& w, const CellFormat& f) {
  w.Begin(RecordId::Xf);
  w.U16(f.fontIndex);
  w.U16(f.numberFormatIndex);
  w.U16(static_cast<uint16_t>(kXfLocked.Put(f.locked) | kXfHidden.Put(f.hidden) | kXfStyle.Put(f.isStyle) |
                              kXfPrefix123.Put(f.prefix123) | kXfParent.Put(f.parentIndex)));
  w.U8(static_cast<uint8_t>(kXfHorizontal.Put(static_cast<uint8_t>(f.horizontal)) | kXfWrap.Put(f.wrap) |
                            kXfVertical.Put(static_cast<uint8_t>(f.vertical)) | kXfJustifyLast.Put(f.justifyLast)));
  w.U8(f.rotation);
  w.U8(static_cast<uint8_t>(kXfIndent.Put(f.indent) | kXfShrink.Put(f.shrinkToFit) |
                            kXfReadingOrder.Put(f.readingOrder)));
  w.U8(f.usedAttributes & kXfUsedAttributes);
  w.U32(kLeftStyle.Put(static_cast<uint32_t>(f.left.style)) | kRightStyle.Put(static_cast<uint32_t>(f.right.style)) |
        kTopStyle.Put(static_cast<uint32_t>(f.top.style)) | kBottomStyle.Put(static_cast<uint32_t>(f.bottom.style)) |
        kLeftColor.Put(f.left.colorIndex) | kRightColor.Put(f.right.colorIndex) | kDiagonalFlags.Put(f.diagonalFlags));
  w.U32(kTopColor.Put(f.top.colorIndex) | kBottomColor.Put(f.bottom.colorIndex) |
        kDiagonalColor.Put(f.diagonal.colorIndex) | kDiagonalStyle.Put(static_cast<uint32_t>(f.diagonal.style)) |
        kFillPattern.Put(f.fillPattern));
  w.U16(static_cast<uint16_t>(kPatternColor.Put(f.patternColorIndex) | kBackgroundColor.Put(f.backgroundColorIndex) |
                              kPivotButton.Put(f.pivotButton)));
  w.End();
}

// STYLE is kept as read; a workbook without any gets the built-in "Normal" style of XF 0.
void ReadStyle(GlobalsReader& in, const RecordView& r) { in.workbook.Formats().StyleRecords().push_back(r.Joined()); }

void WriteStyles(RecordWriter& w, const FormatTable& t) {
  if (!t.StyleRecords().empty()) {
    for (const auto& s : t.StyleRecords()) w.Record(RecordId::Style, s);
    return;
  }
  w.Begin(RecordId::Style);
  w.U16(kBuiltInStyle);  // of XF 0
  w.U8(kNormalStyle);
  w.U8(0xFF);  // no outline level
  w.End();
}

void WriteFormats(RecordWriter& w, const FormatTable& t) {
  std::vector<Font> fonts = t.Fonts();
  while (fonts.size() < kMinFonts) fonts.push_back(fonts.empty() ? Font{} : fonts[0]);
  for (const Font& f : fonts) WriteFont(w, f);
  for (const auto& [index, text] : t.CustomNumberFormats()) WriteFormat(w, index, text);
  std::vector<CellFormat> xfs = t.CellFormats();
  while (xfs.size() < kMinXfs) {
    CellFormat f;
    f.isStyle = xfs.size() < kMinXfs - 1;
    f.parentIndex = f.isStyle ? kStyleParent : 0;
    xfs.push_back(f);
  }
  for (const CellFormat& f : xfs) WriteXf(w, f);
  WriteStyles(w, t);
}

}  // namespace xls::records
