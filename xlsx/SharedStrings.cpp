// The shared string table: read as a stream, written back with its new entries appended.
#include "xlsx/SharedStrings.h"

#include <charconv>

#include "xlsx/Error.h"
#include "xlsx/Limits.h"
#include "xlsx/Xml.h"
#include "xlsx/Zip.h"

namespace xlsx {
namespace {

// Loads a workbook's string list, hands out indexes for texts and rebuilds the part's XML. Parse
// events fill m_texts in file order, so a text's position is the number that cells use. Load also
// keeps the raw bytes and the entry count at that moment; Add puts new texts behind that mark, and
// Write splices just those into the kept bytes. Existing positions must not move, because cells
// already written refer to them.
struct SstEvents : XmlEvents {
  std::vector<std::string>& out;
  uint64_t uses = 0;
  int depthInSi = 0;
  bool inT = false;
  bool inPhonetic = false;
  std::string current;
  explicit SstEvents(std::vector<std::string>& o) : out(o) {}

  void Start(std::string_view local, const char** atts) override {
    if (local == "sst") {
      for (const char** a = atts; *a; a += 2)
        if (LocalPart(a[0]) == "count") std::from_chars(a[1], a[1] + std::char_traits<char>::length(a[1]), uses);
    } else if (local == "si") {
      // An entry may hold several runs, and their texts gather in current until the entry closes:
      // "Net" and " sum" become "Net sum".
      depthInSi = 1;
      current.clear();
    } else if (depthInSi) {
      if (local == "rPh") inPhonetic = true;
      if (local == "t" && !inPhonetic) inT = true;
    }
  }
  void End(std::string_view local) override {
    if (local == "si") {
      // Pushed even when empty: leaving an entry out would shift the index of those after it.
      out.push_back(DecodeEscapes(current));
      depthInSi = 0;
    } else if (local == "t") {
      inT = false;
    } else if (local == "rPh") {
      inPhonetic = false;
    }
  }
  void Text(std::string_view text) override {
    // Appended, not assigned, because the parser may deliver one text in several pieces.
    if (inT) current.append(text);
  }
};

}  // namespace

void SharedStrings::Load(const ZipReader& zip, const ZipEntry& entry) {
  m_texts.clear();
  m_index.clear();
  SstEvents events(m_texts);
  StreamXmlPart(zip, entry, events);
  // Taken after the stream has filled m_texts: Write outputs entries from this position on.
  m_loadedCount = m_texts.size();
  m_uses = m_originalUses = events.uses;
  // A second read, since the events drop run formatting and phonetics, which Write has to give
  // back.
  const std::vector<uint8_t> bytes = zip.Read(entry);
  m_original.assign(bytes.begin(), bytes.end());
}

const std::string& SharedStrings::At(uint32_t index) const {
  if (index >= m_texts.size())
    throw Error(ErrorCode::CorruptPart, "a cell points at shared string " + std::to_string(index) +
                                            "; the shared string table holds " + std::to_string(m_texts.size()));
  return m_texts[index];
}

uint32_t SharedStrings::Add(std::string_view text) {
  CheckCellText(text);
  // Filled on the first Add after a Load. Where the file repeats a text, emplace keeps the lower
  // index: "a", "b", "a" maps "a" to 0.
  if (m_index.empty() && !m_texts.empty())
    for (uint32_t i = 0; i < m_texts.size(); ++i) m_index.emplace(m_texts[i], i);
  // The size before the append is the index a new text will get, so the map entry comes first.
  const auto [it, added] = m_index.emplace(std::string(text), static_cast<uint32_t>(m_texts.size()));
  if (added) m_texts.emplace_back(text);
  return it->second;
}

namespace {

void AppendSi(std::string& out, const std::string& text) {
  out += "<si><t";
  // Without this mark, spaces, tabs and line breaks at the ends of a text may be dropped by a
  // reader.
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t' ||
                        text.front() == '\n' || text.back() == '\n'))
    out += " xml:space=\"preserve\"";
  out += '>';
  AppendEscapedText(out, text);
  out += "</t></si>";
}

// Sets attribute `name` of the start tag s[begin, end) to `value`.
void SetTagAttribute(std::string& s, size_t begin, size_t& end, std::string_view name, const std::string& value) {
  // The leading space keeps a search for count from matching the end of uniqueCount.
  const std::string key = " " + std::string(name) + "=";
  size_t at = s.find(key, begin);
  if (at != std::string::npos && at < end) {
    const size_t q = at + key.size();
    const char quote = s[q];
    const size_t close = s.find(quote, q + 1);
    if (close != std::string::npos && close < end) {
      s.replace(q + 1, close - q - 1, value);
      // The new value may differ in length, "9" to "10" for example, so the caller's end is found
      // again for its next use.
      end = s.find('>', begin);
      return;
    }
  }
  size_t insert = end;
  // In a self-closing tag the attribute goes before the slash.
  if (s[insert - 1] == '/') --insert;
  s.insert(insert, key + "\"" + value + "\"");
  end = s.find('>', begin);
}

}  // namespace

std::string SharedStrings::Write() const {
  std::string added;
  for (size_t i = m_loadedCount; i < m_texts.size(); ++i) AppendSi(added, m_texts[i]);
  const std::string unique = std::to_string(m_texts.size());
  // The use count is kept from falling below the number of entries: 3 uses and 5 texts give 5.
  const std::string uses = std::to_string(std::max<uint64_t>(m_uses, m_texts.size()));
  if (m_original.empty()) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
           uses + "\" uniqueCount=\"" + unique + "\">" + added + "</sst>";
  }
  std::string s = m_original;
  // The root's start tag: the first '<' not opening a declaration, instruction or comment.
  size_t begin = 0;
  for (;;) {
    begin = s.find('<', begin);
    if (begin == std::string::npos || begin + 1 >= s.size()) return m_original;
    if (s[begin + 1] != '?' && s[begin + 1] != '!') break;
    ++begin;
  }
  size_t end = s.find('>', begin);
  if (end == std::string::npos) return m_original;
  const size_t nameEnd = s.find_first_of(" \t\r\n/>", begin + 1);
  const std::string rootName = s.substr(begin + 1, nameEnd - begin - 1);
  // The colon stays in the prefix: "x:sst" gives "x:".
  const std::string prefix = rootName.find(':') == std::string::npos ? "" : rootName.substr(0, rootName.find(':') + 1);
  if (!prefix.empty()) {
    // Entries written with the root's prefix.
    std::string prefixed;
    // Puts the prefix after each opening bracket, or after the slash of a closing tag. This relies
    // on AppendEscapedText leaving no bare bracket in the texts.
    for (size_t i = 0; i < added.size(); ++i) {
      prefixed += added[i];
      if (added[i] == '<') {
        if (i + 1 < added.size() && added[i + 1] == '/') {
          prefixed += '/';
          ++i;
        }
        prefixed += prefix;
      }
    }
    added = prefixed;
  }
  SetTagAttribute(s, begin, end, "count", uses);
  SetTagAttribute(s, begin, end, "uniqueCount", unique);
  if (s[end - 1] == '/') {  // <sst .../>: no entries yet
    // With the slash gone, the tag's closing bracket sits at end - 1, so end is the first position
    // after it.
    s.erase(end - 1, 1);
    s.insert(end, added + "</" + rootName + ">");
    return s;
  }
  // Searched from the back to find the root's closing tag; new entries go right before it and so
  // keep their indexes.
  const size_t close = s.rfind("</" + rootName);
  if (close == std::string::npos) return m_original;
  s.insert(close, added);
  return s;
}

}  // namespace xlsx
