// XML of the package's parts. Two ways in, both on expat: a tree of a small part (workbook,
// relationships, content types, styles, app properties) that keeps every element, attribute,
// comment and text the library does not touch and is written back as it was read (the XML
// declaration and entity spelling aside), and a stream of start, end and text events for the
// large parts (sheets, shared strings) that never holds a whole part. One way out: escaping
// for text and attribute values, with the _xHHHH_ form for characters XML 1.0 cannot hold.
// A part with a document type declaration is refused (no entity expansion, no external
// entities). Errors are Error(CorruptPart) naming the part, the line and the column.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class ZipReader;
struct ZipEntry;

namespace ns {
inline constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view kDocPropsVTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
}  // namespace ns

struct XmlAttribute {
  std::string name;   // as written: "r:id", "xmlns:x14ac", "name"
  std::string value;  // decoded
  std::string ns;     // the namespace the prefix stands for ("" for none)
};

struct XmlNode {
  enum class Kind { Element, Text, Comment, Instruction };
  Kind kind = Kind::Element;
  std::string name;  // an element's name as written ("x:sheet"); an instruction's target
  std::string ns;    // an element's namespace
  std::string text;  // text, a comment's or an instruction's contents
  std::vector<XmlAttribute> attributes;
  std::vector<XmlNode> children;

  bool Is(std::string_view nsUri, std::string_view local) const;
  std::string_view LocalName() const;
  std::string_view Prefix() const;  // "" for the default namespace
  // The first child element of that namespace and local name; nullptr if none.
  XmlNode* Child(std::string_view nsUri, std::string_view local);
  const XmlNode* Child(std::string_view nsUri, std::string_view local) const;
  std::vector<XmlNode*> Children(std::string_view nsUri, std::string_view local);
  std::vector<const XmlNode*> Children(std::string_view nsUri, std::string_view local) const;
  // An attribute by its local name in a namespace ("" for unprefixed); nullptr if absent.
  const std::string* Attribute(std::string_view local, std::string_view nsUri = {}) const;
  // Sets the unprefixed attribute, or the one of that written name, adding it at the end.
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  // A new child element of the same namespace and prefix as this one, `local` its local name,
  // inserted at `position` (default: the end) among all children.
  XmlNode& AddChild(std::string_view local, size_t position = SIZE_MAX);
  // The concatenated text of the node's direct text children.
  std::string Text() const;
  void SetText(std::string_view text);
};

struct XmlDocument {
  XmlNode root;
  // The prefix that stands for `nsUri` on the root element ("" when it is the default one);
  // when none does, the prefix `wanted` is declared on the root and returned.
  std::string PrefixFor(std::string_view nsUri, std::string_view wanted);
};

// Parses a whole small part. `part` names it in messages.
XmlDocument ParseXml(std::span<const uint8_t> bytes, const std::string& part);
XmlDocument ReadXmlPart(const ZipReader& zip, const ZipEntry& entry);
// The document as UTF-8 bytes, with a standalone XML declaration.
std::string WriteXml(const XmlDocument& doc);

// Events of a large part as it is inflated: element names come with their prefix stripped
// (the library reads the main namespace's elements only), attributes as name/value pairs.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  virtual void Start(std::string_view local, const char** attributes) = 0;  // name, value, ..., null
  virtual void End(std::string_view local) = 0;
  virtual void Text(std::string_view text) = 0;
  // Asked after each piece: true stops the parse early.
  virtual bool Stop() const { return false; }
};
// Parses the entry as it inflates it.
void StreamXmlPart(const ZipReader& zip, const ZipEntry& entry, XmlEvents& events);
// The local name of an element or attribute name ("x:c" -> "c").
std::string_view LocalPart(std::string_view name);

// Escaping. Text: & < > and the characters XML 1.0 cannot hold as _xHHHH_ (a literal
// "_xHHHH_" as _x005F_xHHHH_), so Excel reads back what was written. Attributes: & < " and
// tab, newline and carriage return as character references.
void AppendEscapedText(std::string& out, std::string_view text);
void AppendEscapedAttribute(std::string& out, std::string_view value);
// The _xHHHH_ escapes of a cell's text decoded (UTF-8 out).
std::string DecodeEscapes(std::string_view text);

}  // namespace xlsx
