// Content types, relationships and part names of the package.
#include "xlsx/Package.h"

#include <set>

#include "xlsx/Error.h"
#include "xlsx/Zip.h"

namespace xlsx {
namespace {

// Edits the package's content types and relationships directly in their XML trees, and works out
// part names from relationship targets and back. Lookups walk the tree each time and no index is
// kept beside it, so a change is seen by the next lookup and by Write. A document passed to a
// constructor must have the expected root element, or Error is thrown. Content types write part
// names with a leading slash, while callers pass entry names without one; PartUri bridges the two.
XmlDocument NewDocument(std::string_view nsUri, std::string_view rootName) {
  XmlDocument doc;
  doc.root.name = std::string(rootName);
  doc.root.ns = std::string(nsUri);
  doc.root.attributes.push_back({"xmlns", std::string(nsUri), {}});
  return doc;
}

std::string PartUri(std::string_view part) { return "/" + std::string(part); }

}  // namespace

ContentTypes::ContentTypes() : m_doc(NewDocument(ns::kContentTypes, "Types")) {
  XmlNode& rels = m_doc.root.AddChild("Default");
  rels.SetAttribute("Extension", "rels");
  rels.SetAttribute("ContentType", contenttype::kRelationships);
  XmlNode& xml = m_doc.root.AddChild("Default");
  xml.SetAttribute("Extension", "xml");
  xml.SetAttribute("ContentType", contenttype::kXml);
}

ContentTypes::ContentTypes(XmlDocument doc) : m_doc(std::move(doc)) {
  if (!m_doc.root.Is(ns::kContentTypes, "Types"))
    throw Error(ErrorCode::CorruptPart, "the part '[Content_Types].xml' has no Types element");
}

// Both sides of each comparison go through FoldPartName, so they match in folded form. A matching
// override ends the search even when it has no ContentType: the result is then "" and not the
// extension's default.
std::string ContentTypes::TypeOf(std::string_view part) const {
  const std::string uri = FoldPartName(PartUri(part));
  for (const XmlNode* o : m_doc.root.Children(ns::kContentTypes, "Override")) {
    const std::string* name = o->Attribute("PartName");
    if (name && FoldPartName(*name) == uri) {
      const std::string* type = o->Attribute("ContentType");
      return type ? *type : std::string();
    }
  }
  const size_t dot = part.rfind('.');
  const size_t slash = part.rfind('/');
  // A dot before the last slash belongs to a folder name and is no extension, as in "a.b/c". For
  // "_rels/.rels" the dot follows the slash, so the extension is "rels".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const std::string ext = FoldPartName(part.substr(dot + 1));
  for (const XmlNode* d : m_doc.root.Children(ns::kContentTypes, "Default")) {
    const std::string* e = d->Attribute("Extension");
    if (e && FoldPartName(*e) == ext) {
      const std::string* type = d->Attribute("ContentType");
      return type ? *type : std::string();
    }
  }
  return {};
}

// Changes a matching entry in place, which keeps its position and the spelling of its PartName. A
// new element is added only when none matches, so repeated calls do not pile up duplicates.
void ContentTypes::SetOverride(std::string_view part, std::string_view type) {
  const std::string uri = PartUri(part);
  for (XmlNode* o : m_doc.root.Children(ns::kContentTypes, "Override")) {
    const std::string* name = o->Attribute("PartName");
    if (name && FoldPartName(*name) == FoldPartName(uri)) {
      o->SetAttribute("ContentType", type);
      return;
    }
  }
  XmlNode& o = m_doc.root.AddChild("Override");
  o.SetAttribute("PartName", uri);
  o.SetAttribute("ContentType", type);
}

// Removes every matching override, duplicates included, and does nothing when there is none. The
// part may still get a type from the default of its extension.
void ContentTypes::RemoveOverride(std::string_view part) {
  const std::string uri = FoldPartName(PartUri(part));
  std::erase_if(m_doc.root.children, [&](const XmlNode& n) {
    if (!n.Is(ns::kContentTypes, "Override")) return false;
    const std::string* name = n.Attribute("PartName");
    return name && FoldPartName(*name) == uri;
  });
}

// Names keep the spelling of the XML and are not folded, so comparing them with entry names needs
// FoldPartName. Overrides without a PartName are left out.
std::vector<std::string> ContentTypes::Overrides() const {
  std::vector<std::string> out;
  for (const XmlNode* o : m_doc.root.Children(ns::kContentTypes, "Override"))
    if (const std::string* name = o->Attribute("PartName"))
      out.push_back(name->size() > 0 && (*name)[0] == '/' ? name->substr(1) : *name);
  return out;
}

Relationships::Relationships() : m_doc(NewDocument(ns::kPackageRelationships, "Relationships")) {}

Relationships::Relationships(XmlDocument doc) : m_doc(std::move(doc)) {
  if (!m_doc.root.Is(ns::kPackageRelationships, "Relationships"))
    throw Error(ErrorCode::CorruptPart, "a relationships part has no Relationships element");
}

// Returns copies, so changing them leaves the tree as it was. A missing attribute leaves its field
// empty, and only the exact value "External" marks a target as lying outside the package.
std::vector<Relationship> Relationships::List() const {
  std::vector<Relationship> out;
  for (const XmlNode* r : m_doc.root.Children(ns::kPackageRelationships, "Relationship")) {
    Relationship rel;
    if (const std::string* v = r->Attribute("Id")) rel.id = *v;
    if (const std::string* v = r->Attribute("Type")) rel.type = *v;
    if (const std::string* v = r->Attribute("Target")) rel.target = *v;
    const std::string* mode = r->Attribute("TargetMode");
    rel.external = mode && *mode == "External";
    out.push_back(std::move(rel));
  }
  return out;
}

// The first match in document order wins when an id occurs twice. The result is a copy, as the
// list lives only for this call.
std::optional<Relationship> Relationships::ById(std::string_view id) const {
  for (Relationship& r : List())
    if (r.id == id) return r;
  return std::nullopt;
}

std::optional<Relationship> Relationships::FirstOfType(std::string_view type) const {
  for (Relationship& r : List())
    if (r.type == type) return r;
  return std::nullopt;
}

// Takes the lowest free number, so gaps are filled: with rId1 and rId3 present the new id is rId2.
// No TargetMode is written, so List reports the relationship as internal.
std::string Relationships::Add(std::string_view type, std::string_view target) {
  std::set<std::string> used;
  for (const Relationship& r : List()) used.insert(r.id);
  std::string id;
  for (size_t n = 1;; ++n) {
    id = "rId" + std::to_string(n);
    if (!used.count(id)) break;
  }
  XmlNode& r = m_doc.root.AddChild("Relationship");
  r.SetAttribute("Id", id);
  r.SetAttribute("Type", type);
  r.SetAttribute("Target", target);
  return id;
}

// Removes each relationship with this id; other kinds of child element are left alone. References
// to the id in the source part's own XML are not touched.
void Relationships::Remove(std::string_view id) {
  std::erase_if(m_doc.root.children, [&](const XmlNode& n) {
    const std::string* v = n.Is(ns::kPackageRelationships, "Relationship") ? n.Attribute("Id") : nullptr;
    return v && *v == id;
  });
}

bool Relationships::Empty() const { return m_doc.root.Children(ns::kPackageRelationships, "Relationship").empty(); }

namespace {

// Turns "%20" into a space. A '%' without two hex digits after it is copied as it stands; testing
// them first also keeps std::stoi from throwing.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Keeps a stack of path segments: the source's folder first, unless the target is absolute, then
// the target's segments. From "xl/worksheets/sheet1.xml", "../styles.xml" starts with xl and
// worksheets, pops worksheets and gives "xl/styles.xml".
std::string ResolveTarget(std::string_view sourcePart, std::string_view target) {
  std::string t = PercentDecoded(target);
  const size_t hash = t.find('#');
  if (hash != std::string::npos) t.resize(hash);
  std::vector<std::string> parts;
  // A view into t, so t must stay unchanged once this is set.
  std::string_view rest;
  if (!t.empty() && t[0] == '/') {
    rest = std::string_view(t).substr(1);
  } else {
    const size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) {
      std::string_view folder = sourcePart.substr(0, slash);
      size_t at = 0;
      while (at <= folder.size()) {
        const size_t next = folder.find('/', at);
        const std::string_view seg =
            folder.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        if (!seg.empty()) parts.emplace_back(seg);
        if (next == std::string_view::npos) break;
        at = next + 1;
      }
    }
    rest = t;
  }
  size_t at = 0;
  while (at <= rest.size()) {
    const size_t next = rest.find('/', at);
    const std::string_view seg = rest.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (seg == "..") {
      // A ".." above the package root is ignored, so the result cannot climb out of the package.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.emplace_back(seg);
    }
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The folder keeps its trailing slash, so "xl/" does not match a part in "xlother/". From
// "xl/workbook.xml", "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml" and
// "docProps/app.xml" becomes "/docProps/app.xml". ResolveTarget reads both forms.
std::string TargetFrom(std::string_view sourcePart, std::string_view part) {
  const size_t slash = sourcePart.rfind('/');
  const std::string folder =
      slash == std::string_view::npos ? std::string() : std::string(sourcePart.substr(0, slash + 1));
  if (!folder.empty() && part.substr(0, folder.size()) == folder) return std::string(part.substr(folder.size()));
  if (folder.empty()) return std::string(part);
  return "/" + std::string(part);
}

// The package itself, passed as "", has to be told apart from a part in the root folder, which
// also has no slash.
std::string RelationshipsPartOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  if (part.empty()) return "_rels/.rels";
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

}  // namespace xlsx
