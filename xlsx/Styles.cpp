// The styles part: its lists read for the cell formats' number formats, entries appended.
#include "xlsx/Styles.h"

#include <cctype>
#include <charconv>
#include <functional>

#include "xlsx/Error.h"
#include "xlsx/Limits.h"

namespace xlsx {
namespace {

// Keeps the styles part as an XML tree and adds entries to its lists. Reading it fills two
// lookups, the number format id of each cell format and the codes of the custom formats, which
// must stay in step with the tree. New entries go through Append, which finds or makes the list,
// reuses an equal node appended earlier and returns the entry's index. Fonts, fills, borders and
// number formats are added first, as a cell format refers to them by the numbers returned. A date
// check goes from the cell format to its id and then its code.
constexpr std::string_view kNewStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\"/>"
    "</styleSheet>";

// The order of a styleSheet's children.
constexpr std::string_view kOrder[] = {"numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
                                       "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// Null gives 0. So does text that does not start with a digit or does not fit 32 bits, since
// from_chars then leaves v as it was; "14x" gives 14.
uint32_t ToNumber(const std::string* s) {
  uint32_t v = 0;
  if (s) std::from_chars(s->data(), s->data() + s->size(), v);
  return v;
}

std::string Number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const char* BorderName(BorderStyle s) {
  switch (s) {
    case BorderStyle::None:
      return nullptr;
    case BorderStyle::Thin:
      return "thin";
    case BorderStyle::Medium:
      return "medium";
    case BorderStyle::Thick:
      return "thick";
    case BorderStyle::Dashed:
      return "dashed";
    case BorderStyle::Dotted:
      return "dotted";
    case BorderStyle::Double:
      return "double";
    case BorderStyle::Hair:
      return "hair";
  }
  return nullptr;
}

std::string Serialized(const XmlNode& n) {
  XmlDocument d;
  d.root = n;
  return WriteXml(d);
}

}  // namespace

// Ids in the built-in date ranges are decided without the code; otherwise the code is scanned for
// a date letter. "[Red]0.00" gives false, "yyyy-mm-dd" gives true at its first y.
bool IsDateFormatCode(uint32_t id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) return true;
  if (id < 164 && code.empty()) return false;
  // Only the first section (positive numbers) decides.
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The next character is literal after a backslash, a width after _ and a filler after *, so
      // it cannot be a date letter: "0_d" is a number.
      ++i;
    } else if (c == '[') {
      const size_t close = code.find(']', i);
      if (close == std::string_view::npos) return false;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() &&
          (std::tolower(inside[0]) == 'h' || std::tolower(inside[0]) == 'm' || std::tolower(inside[0]) == 's'))
        return true;  // elapsed time: [h]:mm
      i = close;
    } else if (c == ';') {
      return false;
    } else {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') return true;
      if (l == 'g' && code.substr(i).size() >= 7) {
        std::string word(code.substr(i, 7));
        for (char& w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
        if (word == "general") i += 6;
      }
    }
  }
  return false;
}

Styles::Styles()
    : Styles(ParseXml({reinterpret_cast<const uint8_t*>(kNewStyles.data()), kNewStyles.size()}, "xl/styles.xml")) {
  // The delegated constructor leaves the flag false, as for a part that was read; a part made from
  // the template counts as changed from the start.
  m_changed = true;
}

// m_added starts empty, so Append does not reuse entries read from the part. Number formats are
// the exception, as AddNumberFormat looks them up in m_customFormats.
Styles::Styles(XmlDocument doc) : m_doc(std::move(doc)) {
  if (!m_doc.root.Is(ns::kMain, "styleSheet"))
    throw Error(ErrorCode::CorruptPart, "the styles part has no styleSheet element of the main namespace");
  if (const XmlNode* fmts = m_doc.root.Child(ns::kMain, "numFmts"))
    for (const XmlNode* f : fmts->Children(ns::kMain, "numFmt")) {
      const std::string* code = f->Attribute("formatCode");
      m_customFormats[ToNumber(f->Attribute("numFmtId"))] = code ? *code : std::string();
    }
  if (const XmlNode* xfs = m_doc.root.Child(ns::kMain, "cellXfs"))
    for (const XmlNode* xf : xfs->Children(ns::kMain, "xf"))
      m_xfNumberFormats.push_back(ToNumber(xf->Attribute("numFmtId")));
}

// Finds the list or makes it at its place in kOrder. `local` must be in kOrder, as the search for
// its rank has no other end.
XmlNode& Styles::List(std::string_view local) {
  if (XmlNode* list = m_doc.root.Child(ns::kMain, local)) return *list;
  size_t rank = 0;
  while (kOrder[rank] != local) ++rank;
  // The place is right after the last child that ranks before the list. numFmts has rank 0, so it
  // goes to position 0, before fonts.
  size_t position = 0;
  for (size_t i = 0; i < m_doc.root.children.size(); ++i) {
    const XmlNode& c = m_doc.root.children[i];
    if (c.kind != XmlNode::Kind::Element || c.ns != ns::kMain) continue;
    for (size_t r = 0; r < rank; ++r)
      if (c.LocalName() == kOrder[r]) position = i + 1;
  }
  XmlNode& list = m_doc.root.AddChild(local, position);
  list.SetAttribute("count", "0");
  return list;
}

// Returns the node's zero-based place among the list's items. The key is taken before the node
// gets the list's prefix, so equal requests give equal keys.
uint32_t Styles::Append(std::string_view listName, XmlNode node) {
  const std::string key = std::string(listName) + "|" + Serialized(node);
  if (const auto it = m_added.find(key); it != m_added.end()) return it->second;
  XmlNode& list = List(listName);
  // A view into `node`, good only until the move below.
  const std::string_view item = node.name;
  // Counted from the elements, not read from the count attribute, which a file may have wrong. The
  // result is the new entry's index.
  uint32_t count = 0;
  for (const XmlNode& c : list.children)
    if (c.kind == XmlNode::Kind::Element && c.LocalName() == item) ++count;
  // The new element takes the list's prefix.
  XmlNode& added = list.AddChild(item);
  const std::string name = added.name;
  // The nodes come with bare names. In a list named x:fonts, font and its child b become x:font
  // and x:b.
  std::function<void(XmlNode&)> rename = [&](XmlNode& n) {
    if (n.kind != XmlNode::Kind::Element) return;
    const std::string_view prefix = list.Prefix();
    n.name = prefix.empty() ? std::string(n.LocalName()) : std::string(prefix) + ":" + std::string(n.LocalName());
    n.ns = list.ns;
    for (XmlNode& c : n.children) rename(c);
  };
  added = std::move(node);
  rename(added);
  list.SetAttribute("count", std::to_string(count + 1));
  m_added.emplace(key, count);
  m_changed = true;
  return count;
}

namespace {

XmlNode Element(std::string_view name) {
  XmlNode n;
  n.name = std::string(name);
  n.ns = std::string(ns::kMain);
  return n;
}

XmlNode WithVal(std::string_view name, std::string_view attr, std::string_view value) {
  XmlNode n = Element(name);
  n.SetAttribute(attr, value);
  return n;
}

// An empty colour, the automatic one, is written as indexed 64.
XmlNode Color(std::string_view name, const std::string& argb) {
  return argb.empty() ? WithVal(name, "indexed", "64") : WithVal(name, "rgb", argb);
}

}  // namespace

uint32_t Styles::AddFont(const Font& font) {
  XmlNode f = Element("font");
  if (font.bold) f.children.push_back(Element("b"));
  if (font.italic) f.children.push_back(Element("i"));
  f.children.push_back(WithVal("sz", "val", Number(font.size)));
  if (!font.color.empty()) f.children.push_back(WithVal("color", "rgb", font.color));
  f.children.push_back(WithVal("name", "val", font.name));
  f.children.push_back(WithVal("family", "val", "2"));
  return Append("fonts", std::move(f));
}

uint32_t Styles::AddFill(const Fill& fill) {
  XmlNode f = Element("fill");
  XmlNode p = WithVal("patternFill", "patternType", fill.pattern);
  if (!fill.foreground.empty()) {
    p.children.push_back(WithVal("fgColor", "rgb", fill.foreground));
    p.children.push_back(WithVal("bgColor", "indexed", "64"));
  }
  f.children.push_back(std::move(p));
  return Append("fills", std::move(f));
}

// Each side is written, in a fixed order, even when unused: style None becomes an empty element,
// as in the template's border. One colour serves all the styled sides.
uint32_t Styles::AddBorder(const Border& border) {
  XmlNode b = Element("border");
  const std::pair<const char*, BorderStyle> sides[] = {
      {"left", border.left}, {"right", border.right}, {"top", border.top}, {"bottom", border.bottom}};
  for (const auto& [side, style] : sides) {
    XmlNode s = Element(side);
    if (const char* name = BorderName(style)) {
      s.SetAttribute("style", name);
      s.children.push_back(Color("color", border.color));
    }
    b.children.push_back(std::move(s));
  }
  b.children.push_back(Element("diagonal"));
  return Append("borders", std::move(b));
}

uint32_t Styles::AddNumberFormat(std::string_view code) {
  static const std::pair<uint32_t, std::string_view> kBuiltIn[] = {
      {0, "General"},      {1, "0"},           {2, "0.00"},           {3, "#,##0"},     {4, "#,##0.00"},
      {9, "0%"},           {10, "0.00%"},      {14, "m/d/yyyy"},      {15, "d-mmm-yy"}, {16, "d-mmm"},
      {17, "mmm-yy"},      {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"},     {21, "h:mm:ss"},
      {22, "m/d/yy h:mm"}, {45, "mm:ss"},      {46, "[h]:mm:ss"},     {47, "mmss.0"},   {49, "@"}};
  for (const auto& [id, builtIn] : kBuiltIn)
    if (builtIn == code) return id;
  // New ids start at 164 and go past the highest one in use: with 164 and 170 taken the next is
  // 171, and the gap stays.
  uint32_t next = 164;
  for (const auto& [id, existing] : m_customFormats) {
    if (existing == code) return id;
    if (id >= next) next = id + 1;
  }
  XmlNode f = Element("numFmt");
  f.SetAttribute("numFmtId", std::to_string(next));
  f.SetAttribute("formatCode", code);
  Append("numFmts", std::move(f));
  m_customFormats[next] = std::string(code);
  return next;
}

uint32_t Styles::AddCellFormat(const CellFormat& format) {
  if (m_xfNumberFormats.size() >= kMaxCellFormats)
    throw Error(ErrorCode::Limit, "the workbook holds " + std::to_string(m_xfNumberFormats.size()) +
                                      " cell formats; at most 64,000 are allowed");
  XmlNode xf = Element("xf");
  xf.SetAttribute("numFmtId", std::to_string(format.numberFormat));
  xf.SetAttribute("fontId", std::to_string(format.font));
  xf.SetAttribute("fillId", std::to_string(format.fill));
  xf.SetAttribute("borderId", std::to_string(format.border));
  xf.SetAttribute("xfId", "0");
  // Index 0 is the default entry, so no apply attribute is written for it.
  if (format.numberFormat) xf.SetAttribute("applyNumberFormat", "1");
  if (format.font) xf.SetAttribute("applyFont", "1");
  if (format.fill) xf.SetAttribute("applyFill", "1");
  if (format.border) xf.SetAttribute("applyBorder", "1");
  const bool aligned =
      format.horizontal != HorizontalAlignment::General || format.vertical != VerticalAlignment::Bottom || format.wrap;
  if (aligned) {
    xf.SetAttribute("applyAlignment", "1");
    XmlNode a = Element("alignment");
    // Indexed by the enums' values, so the order here has to follow theirs: Right is 3 and gives
    // "right", Top is 2 and gives "top". Null stands for the defaults, General and Bottom, whose
    // attribute is left out.
    static const char* kH[] = {nullptr, "left", "center", "right"};
    static const char* kV[] = {nullptr, "center", "top"};
    if (const char* h = kH[static_cast<int>(format.horizontal)]) a.SetAttribute("horizontal", h);
    if (const char* v = kV[static_cast<int>(format.vertical)]) a.SetAttribute("vertical", v);
    if (format.wrap) a.SetAttribute("wrapText", "1");
    xf.children.push_back(std::move(a));
  }
  // Append adds a key only for a new xf. If a reused one were pushed too, positions in
  // m_xfNumberFormats would no longer match the xf indexes.
  const size_t before = m_added.size();
  const uint32_t index = Append("cellXfs", std::move(xf));
  if (m_added.size() != before) m_xfNumberFormats.push_back(format.numberFormat);
  return index;
}

uint32_t Styles::NumberFormatOf(uint32_t xf) const { return xf < m_xfNumberFormats.size() ? m_xfNumberFormats[xf] : 0; }

std::string Styles::NumberFormatCode(uint32_t id) const {
  const auto it = m_customFormats.find(id);
  return it == m_customFormats.end() ? std::string() : it->second;
}

// Built-in ids usually have no stored code and are judged by id: 14 is a date, 2 is not. A custom
// id such as 164 is judged by its code.
bool Styles::IsDateFormat(uint32_t xf) const {
  const uint32_t id = NumberFormatOf(xf);
  return IsDateFormatCode(id, NumberFormatCode(id));
}

}  // namespace xlsx
