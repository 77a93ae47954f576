// The parts' XML on expat: the tree of a small part with its namespaces resolved, its writer,
// the event stream of a large part, and the escapes of text and attribute values.
#include "xlsx/Xml.h"

#include <expat.h>

#include <cstring>

#include "xlsx/Error.h"
#include "xlsx/Zip.h"

namespace xlsx {

// Offers two ways through a part's XML, both driven by expat callbacks. ParseXml builds a whole
// tree that can be searched by namespace, edited and written back; StreamXmlPart hands out start,
// end and text events piece by piece without keeping them. Nodes keep their names as written,
// prefix included, with the resolved namespace beside them, so lookups do not depend on prefixes
// while writing gives back the same names. Both refuse a document type declaration. Cell text has
// a second layer of _xHHHH_ escapes, written by AppendEscapedText and undone by DecodeEscapes.
std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace decides, not the prefix: "x:row" and "row" both match when their prefixes resolve
// to the same URI.
bool XmlNode::Is(std::string_view nsUri, std::string_view local) const {
  return kind == Kind::Element && ns == nsUri && LocalName() == local;
}
std::string_view XmlNode::LocalName() const { return LocalPart(name); }
std::string_view XmlNode::Prefix() const {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string_view() : std::string_view(name).substr(0, colon);
}

// The pointer leads into the children vector, so adding or erasing a child of this node can
// invalidate it.
XmlNode* XmlNode::Child(std::string_view nsUri, std::string_view local) {
  for (XmlNode& c : children)
    if (c.Is(nsUri, local)) return &c;
  return nullptr;
}
const XmlNode* XmlNode::Child(std::string_view nsUri, std::string_view local) const {
  return const_cast<XmlNode*>(this)->Child(nsUri, local);
}
std::vector<XmlNode*> XmlNode::Children(std::string_view nsUri, std::string_view local) {
  std::vector<XmlNode*> out;
  for (XmlNode& c : children)
    if (c.Is(nsUri, local)) out.push_back(&c);
  return out;
}
std::vector<const XmlNode*> XmlNode::Children(std::string_view nsUri, std::string_view local) const {
  std::vector<const XmlNode*> out;
  for (const XmlNode& c : children)
    if (c.Is(nsUri, local)) out.push_back(&c);
  return out;
}

// In XML an attribute without a prefix has no namespace, whatever the default one is. With an
// empty nsUri the full name is compared, which also finds declarations such as "xmlns:r";
// otherwise only the part after the colon is.
const std::string* XmlNode::Attribute(std::string_view local, std::string_view nsUri) const {
  for (const XmlAttribute& a : attributes) {
    if (a.ns != nsUri) continue;
    if ((nsUri.empty() ? std::string_view(a.name) : LocalPart(a.name)) == local) return &a.value;
  }
  return nullptr;
}

// Matches the name as written, prefix included. An appended attribute has an empty namespace, so
// Attribute finds it by its full name with an empty nsUri.
void XmlNode::SetAttribute(std::string_view attrName, std::string_view value) {
  for (XmlAttribute& a : attributes)
    if (a.name == attrName) {
      a.value = std::string(value);
      return;
    }
  attributes.push_back({std::string(attrName), std::string(value), {}});
}

void XmlNode::RemoveAttribute(std::string_view attrName) {
  std::erase_if(attributes, [&](const XmlAttribute& a) { return a.name == attrName; });
}

// The child takes its parent's prefix and namespace: "sheet" under "x:sheets" becomes "x:sheet". A
// position past the end appends. The reference holds only until this node's children change again.
XmlNode& XmlNode::AddChild(std::string_view local, size_t position) {
  XmlNode c;
  c.kind = Kind::Element;
  const std::string_view prefix = Prefix();
  c.name = prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
  c.ns = ns;
  if (position > children.size()) position = children.size();
  return *children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), std::move(c));
}

// Joins the node's own text only; text inside child elements is left out.
std::string XmlNode::Text() const {
  std::string out;
  for (const XmlNode& c : children)
    if (c.kind == Kind::Text) out += c.text;
  return out;
}

// Child elements and comments stay, after the new text. An empty value still leaves a text node,
// so the element is written as a start and end tag and not as "<a/>".
void XmlNode::SetText(std::string_view value) {
  std::erase_if(children, [](const XmlNode& c) { return c.kind == Kind::Text; });
  XmlNode t;
  t.kind = Kind::Text;
  t.text = std::string(value);
  children.insert(children.begin(), std::move(t));
}

// Looks at the root's declarations only, as they are in scope everywhere unless a deeper element
// rebinds the prefix. The result is empty when the root uses the namespace without a prefix. A
// missing declaration is added to the root, so the call can change the document.
std::string XmlDocument::PrefixFor(std::string_view nsUri, std::string_view wanted) {
  if (root.ns == nsUri) return std::string(root.Prefix());
  for (const XmlAttribute& a : root.attributes)
    if (a.name.rfind("xmlns:", 0) == 0 && a.value == nsUri) return a.name.substr(6);
  root.attributes.push_back({"xmlns:" + std::string(wanted), std::string(nsUri), {}});
  return std::string(wanted);
}

namespace {

// Expat's parser, freed with the object.
struct Parser {
  XML_Parser p;
  // This constructor leaves namespace processing off, so names arrive as written with their
  // prefixes, which Resolve and LocalPart need. The encoding given here overrides the one in the
  // XML declaration.
  Parser() : p(XML_ParserCreate("UTF-8")) {
    if (!p) throw Error(ErrorCode::Io, "cannot create an XML parser");
  }
  ~Parser() { XML_ParserFree(p); }
};

// Reads the position from the parser, so it must run before the parser is freed. Expat counts
// columns from 0, hence the + 1.
[[noreturn]] void Malformed(XML_Parser p, const std::string& part, const std::string& why) {
  throw Error(ErrorCode::CorruptPart, "the part '" + part + "' is not well-formed XML at line " +
                                          std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                                          std::to_string(XML_GetCurrentColumnNumber(p) + 1) + ": " + why);
}

// Holds the state of one tree parse. The handlers reach it through a raw pointer, and the stack
// may point at its root node, so it must not move until parsing ends.
struct TreeBuilder {
  XML_Parser parser;
  std::string part;
  XmlDocument doc;
  // The open elements, root first. The pointers into children vectors stay valid because only the
  // innermost open element gains children, and none of its children is open at that moment.
  std::vector<XmlNode*> stack;
  std::vector<std::pair<std::string, std::string>> scope;  // prefix, namespace
  // The length of scope before each open element; End cuts scope back to it, which drops the
  // declarations that element made.
  std::vector<size_t> scopeMarks;
  bool doctype = false;
  bool rooted = false;

  // Searches from the innermost declaration outwards, so a redeclared prefix hides the outer one.
  // "xml" is bound without being declared; an undeclared prefix gives an empty namespace.
  std::string Resolve(std::string_view prefix) const {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it)
      if (it->first == prefix) return it->second;
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    return {};
  }

  void Start(const char* name, const char** atts) {
    scopeMarks.push_back(scope.size());
    // Declarations are collected first, as an element may use a prefix that it declares itself, in
    // any attribute order.
    for (const char** a = atts; *a; a += 2) {
      const std::string_view n(a[0]);
      if (n == "xmlns")
        scope.emplace_back("", a[1]);
      else if (n.rfind("xmlns:", 0) == 0)
        scope.emplace_back(std::string(n.substr(6)), a[1]);
    }
    XmlNode node;
    node.name = name;
    const size_t colon = node.name.find(':');
    node.ns = Resolve(colon == std::string::npos ? std::string_view() : std::string_view(node.name).substr(0, colon));
    for (const char** a = atts; *a; a += 2) {
      XmlAttribute attr{a[0], a[1], {}};
      const size_t c = attr.name.find(':');
      // Attributes without a prefix do not take the default namespace, and declarations keep an
      // empty one.
      if (c != std::string::npos && attr.name.rfind("xmlns:", 0) != 0) attr.ns = Resolve(attr.name.substr(0, c));
      node.attributes.push_back(std::move(attr));
    }
    if (stack.empty()) {
      doc.root = std::move(node);
      stack.push_back(&doc.root);
      rooted = true;
    } else {
      stack.back()->children.push_back(std::move(node));
      stack.push_back(&stack.back()->children.back());
    }
  }
  void End() {
    stack.pop_back();
    scope.resize(scopeMarks.back());
    scopeMarks.pop_back();
  }
  void Add(XmlNode::Kind kind, std::string_view name, std::string_view text) {
    if (stack.empty()) return;  // before or after the root: the declaration is written anew
    auto& kids = stack.back()->children;
    // Expat may deliver one run of text in several calls; joining them keeps it a single node.
    // CDATA sections arrive the same way and so become ordinary escaped text when written.
    if (kind == XmlNode::Kind::Text && !kids.empty() && kids.back().kind == XmlNode::Kind::Text) {
      kids.back().text.append(text);
      return;
    }
    XmlNode n;
    n.kind = kind;
    n.name = std::string(name);
    n.text = std::string(text);
    kids.push_back(std::move(n));
  }
};

void XMLCALL TreeStart(void* d, const XML_Char* name, const XML_Char** atts) {
  static_cast<TreeBuilder*>(d)->Start(name, atts);
}
void XMLCALL TreeEnd(void* d, const XML_Char*) { static_cast<TreeBuilder*>(d)->End(); }
void XMLCALL TreeText(void* d, const XML_Char* s, int len) {
  static_cast<TreeBuilder*>(d)->Add(XmlNode::Kind::Text, {}, std::string_view(s, static_cast<size_t>(len)));
}
void XMLCALL TreeComment(void* d, const XML_Char* s) {
  static_cast<TreeBuilder*>(d)->Add(XmlNode::Kind::Comment, {}, s);
}
void XMLCALL TreeInstruction(void* d, const XML_Char* target, const XML_Char* data) {
  static_cast<TreeBuilder*>(d)->Add(XmlNode::Kind::Instruction, target, data);
}
// Stopping here makes XML_Parse fail before the declaration's entities are read; the flag lets the
// caller tell this from a syntax error.
void XMLCALL TreeDoctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* b = static_cast<TreeBuilder*>(d);
  b->doctype = true;
  XML_StopParser(b->parser, XML_FALSE);
}

void WriteNode(std::string& out, const XmlNode& n) {
  switch (n.kind) {
    case XmlNode::Kind::Text: {
      for (char c : n.text) {
        switch (c) {
          case '&':
            out += "&amp;";
            break;
          case '<':
            out += "&lt;";
            break;
          case '>':
            out += "&gt;";
            break;
          // A literal carriage return would be read back as a line feed, since XML parsers
          // normalise line ends; the reference survives.
          case '\r':
            out += "&#13;";
            break;
          default:
            out += c;
        }
      }
      return;
    }
    case XmlNode::Kind::Comment:
      out += "<!--" + n.text + "-->";
      return;
    case XmlNode::Kind::Instruction:
      out += "<?" + n.name + (n.text.empty() ? "" : " " + n.text) + "?>";
      return;
    case XmlNode::Kind::Element:
      break;
  }
  out += '<';
  out += n.name;
  for (const XmlAttribute& a : n.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    AppendEscapedAttribute(out, a.value);
    out += '"';
  }
  // An element read as "<a></a>" has no children either and is written as "<a/>".
  if (n.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const XmlNode& c : n.children) WriteNode(out, c);
  out += "</";
  out += n.name;
  out += '>';
}

}  // namespace

XmlDocument ParseXml(std::span<const uint8_t> bytes, const std::string& part) {
  Parser p;
  TreeBuilder b;
  b.parser = p.p;
  b.part = part;
  XML_SetUserData(p.p, &b);
  XML_SetElementHandler(p.p, TreeStart, TreeEnd);
  XML_SetCharacterDataHandler(p.p, TreeText);
  XML_SetCommentHandler(p.p, TreeComment);
  XML_SetProcessingInstructionHandler(p.p, TreeInstruction);
  XML_SetStartDoctypeDeclHandler(p.p, TreeDoctype);
  size_t at = 0;
  // Runs at least once, so empty input also reaches expat as a final piece and is reported as an
  // error.
  do {
    // XML_Parse takes its length as an int, so input goes in pieces of at most 1 GiB.
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    const bool last = at + n == bytes.size();
    if (XML_Parse(p.p, reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n), last) != XML_STATUS_OK) {
      if (b.doctype) Malformed(p.p, part, "a document type declaration is not allowed in a package part");
      Malformed(p.p, part, XML_ErrorString(XML_GetErrorCode(p.p)));
    }
    at += n;
  } while (at < bytes.size());
  if (!b.rooted) throw Error(ErrorCode::CorruptPart, "the part '" + part + "' holds no XML element");
  return std::move(b.doc);
}

// Loads the whole part into memory before parsing it; StreamXmlPart avoids that.
XmlDocument ReadXmlPart(const ZipReader& zip, const ZipEntry& entry) {
  const std::vector<uint8_t> bytes = zip.Read(entry, uint64_t{256} << 20);
  return ParseXml(bytes, entry.name);
}

// Writes a fresh declaration and the root. Comments and instructions outside the root were not
// kept by the tree.
std::string WriteXml(const XmlDocument& doc) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  WriteNode(out, doc.root);
  return out;
}

namespace {

struct EventSink {
  XmlEvents* events;
  XML_Parser parser;
  bool doctype = false;
};

// Only the prefix is dropped and nothing is resolved, so receivers cannot tell equal local names
// of different namespaces apart. Attributes are passed as expat gives them: names and values in
// turn, with their prefixes, ended by a null.
void XMLCALL EventStart(void* d, const XML_Char* name, const XML_Char** atts) {
  static_cast<EventSink*>(d)->events->Start(LocalPart(name), atts);
}
void XMLCALL EventEnd(void* d, const XML_Char* name) { static_cast<EventSink*>(d)->events->End(LocalPart(name)); }
// One run of text may arrive in several calls, split at any character, so receivers must join the
// pieces until the element ends.
void XMLCALL EventText(void* d, const XML_Char* s, int len) {
  static_cast<EventSink*>(d)->events->Text(std::string_view(s, static_cast<size_t>(len)));
}
void XMLCALL EventDoctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<EventSink*>(d);
  s->doctype = true;
  XML_StopParser(s->parser, XML_FALSE);
}

}  // namespace

void StreamXmlPart(const ZipReader& zip, const ZipEntry& entry, XmlEvents& events) {
  Parser p;
  EventSink sink{&events, p.p};
  XML_SetUserData(p.p, &sink);
  XML_SetElementHandler(p.p, EventStart, EventEnd);
  XML_SetCharacterDataHandler(p.p, EventText);
  XML_SetStartDoctypeDeclHandler(p.p, EventDoctype);
  bool stopped = false;
  zip.Stream(entry, [&](std::span<const uint8_t> piece) {
    if (XML_Parse(p.p, reinterpret_cast<const char*>(piece.data()), static_cast<int>(piece.size()), false) !=
        XML_STATUS_OK) {
      if (sink.doctype) Malformed(p.p, entry.name, "a document type declaration is not allowed in a package part");
      Malformed(p.p, entry.name, XML_ErrorString(XML_GetErrorCode(p.p)));
    }
    // Asked once per piece, so events from the rest of the current piece still arrive after the
    // receiver wants to stop.
    stopped = events.Stop();
    return !stopped;
  });
  // After an early stop the document is incomplete, and the final call below would report that as
  // an error.
  if (stopped) return;
  // The empty final piece makes expat check that the root was closed, which catches a part cut
  // short.
  if (XML_Parse(p.p, "", 0, true) != XML_STATUS_OK) Malformed(p.p, entry.name, XML_ErrorString(XML_GetErrorCode(p.p)));
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes exactly four hex digits, highest first: 0x0B gives "_x000B_". Bits above the lowest 16
// would be lost.
void AppendEscape(std::string& out, unsigned v) {
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  out += '_';
}

// An escape is seven characters, "_x", four hex digits of either case and "_". The length test
// comes first, so no index runs past the end.
bool IsEscape(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

}  // namespace

void AppendEscapedText(std::string& out, std::string_view text) {
  // Start of the run not yet copied; characters that need no change are appended together when a
  // replacement or the end comes.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Null means keep the character; an empty string means an escape computed below from the
    // character's code.
    const char* replacement = nullptr;
    if (c == '&')
      replacement = "&amp;";
    else if (c == '<')
      replacement = "&lt;";
    else if (c == '>')
      replacement = "&gt;";
    else if (c == '_' && IsEscape(text, i))
      replacement = "_x005F_";
    else if (c == '\r')
      replacement = "_x000D_";
    else if (c < 0x20 && c != '\t' && c != '\n')
      replacement = "";
    else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
      replacement = "";  // U+FFFE, U+FFFF
    else
      continue;
    out.append(text.substr(plain, i - plain));
    if (*replacement) {
      out += replacement;
    } else if (c < 0x20) {
      AppendEscape(out, c);
    } else {
      AppendEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
      // These characters take three bytes in UTF-8, so the two that follow the first are skipped.
      i += 2;
    }
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

void AppendEscapedAttribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Literal tabs and line ends in an attribute are read back as spaces; references keep them.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // XML 1.0 cannot hold the other control characters, even as references, so they are
        // dropped. Without the cast, bytes from 0x80 up could count as negative and be lost too.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

std::string DecodeEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsEscape(text, i)) {
      // Four hex digits give at most 0xFFFF, so three UTF-8 bytes are enough. "_x20AC_" becomes E2
      // 82 AC.
      const unsigned v = static_cast<unsigned>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16));
      if (v < 0x80) {
        out += static_cast<char>(v);
      } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      }
      // With the loop's own step this passes all seven characters. Decoded output is not scanned
      // again, so an underscore from "_x005F_" cannot start a new escape.
      i += 6;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace xlsx
