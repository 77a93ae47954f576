// The workbook model: tabs, defined names and the changes of the workbook part they make.
#include "xlsx/Workbook.h"

#include <cstdlib>

#include "platform/Files.h"
#include "xlsx/Error.h"
#include "xlsx/Limits.h"
#include "xlsx/StreamedSheet.h"

namespace xlsx {
namespace {

// Holds a workbook's tabs and defined names and turns changes into edits of the workbook XML, its
// relationships and the content types. A sheet is present in three places at once: m_tabs,
// m_tabData at the same index, and a sheet element tied to them by relationship id. AddSheet,
// RenameSheet and RemoveSheet run their checks before the first edit, so a refused change leaves
// the model alone, and they set m_sheetsChanged after it. Adding or removing a tab also moves the
// sheet indexes stored in names and views. Defined names live only in the XML tree.
constexpr std::string_view kNewWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets/><calcPr calcId=\"191029\"/>"
    "</workbook>";

// The order of a workbook element's children.
constexpr std::string_view kWorkbookOrder[] = {"fileVersion",    "fileSharing",
                                               "workbookPr",     "workbookProtection",
                                               "bookViews",      "sheets",
                                               "functionGroups", "externalReferences",
                                               "definedNames",   "calcPr",
                                               "oleSize",        "customWorkbookViews",
                                               "pivotCaches",    "smartTagPr",
                                               "smartTagTypes",  "webPublishing",
                                               "fileRecoveryPr", "webPublishObjects",
                                               "extLst"};

// The name as a formula refers to it: quoted ('My Sheet') unless it is a plain word.
std::string SheetReference(std::string_view name) {
  // A plain name has letters, digits, _, . and non-ASCII bytes, with no digit in front. One that
  // reads as a cell, such as Q1, is quoted too. Inside the quotes an apostrophe is doubled: Bob's
  // becomes 'Bob''s'!.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) plain = false;
  if (plain && ParseCellReference(name)) plain = false;
  if (plain) return std::string(name) + "!";
  std::string out = "'";
  for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'!";
}

// `formula` with every reference to sheet `from` turned into one to `to` (both forms of the
// name, quoted and plain; text in double quotes is left alone).
std::string ReplaceSheetReference(const std::string& formula, std::string_view from, const std::string& to) {
  // Built even for a plain name, since a formula may quote a name that does not need it.
  const std::string quoted = [&] {
    std::string q = "'";
    for (char c : from) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'!";
  }();
  const std::string plainForm = std::string(from) + "!";
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < formula.size();) {
    const char c = formula[i];
    if (c == '"') inString = !inString;
    if (!inString) {
      // A plain name counts only where a name can start: when `from` is Data, Data!A1 is replaced
      // but MyData!A1 is not.
      const bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>(formula[i - 1])) ||
                                        formula[i - 1] == '_' || formula[i - 1] == '.');
      if (formula.compare(i, quoted.size(), quoted) == 0) {
        out += to;
        i += quoted.size();
        continue;
      }
      // substr is cut short near the formula's end, so the length is checked before the ! is read.
      if (boundary && SameSheetName(std::string_view(formula).substr(i, plainForm.size() - 1), from) &&
          i + plainForm.size() <= formula.size() && formula[i + plainForm.size() - 1] == '!') {
        out += to;
        i += plainForm.size();
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

}  // namespace

Workbook::Workbook()
    : m_workbookXml(
          ParseXml({reinterpret_cast<const uint8_t*>(kNewWorkbook.data()), kNewWorkbook.size()}, "xl/workbook.xml")),
      m_styles(std::make_unique<Styles>()),
      m_strings(std::make_shared<SharedStrings>()) {
  m_packageRels.Add(reltype::kOfficeDocument, m_workbookPart);
  m_types.SetOverride(m_workbookPart, contenttype::kWorkbook);
  m_sheetsChanged = true;
}

Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::optional<size_t> Workbook::FindSheet(std::string_view name) const {
  for (size_t i = 0; i < m_tabs.size(); ++i)
    if (SameSheetName(m_tabs[i].name, name)) return i;
  return std::nullopt;
}

bool Workbook::HasMacros() const {
  for (const Relationship& r : m_workbookRels.List())
    if (r.type.find("/vbaProject") != std::string::npos) return true;
  return false;
}

// Joins all the problems into one message. They are tested before the structure lock, so a
// workbook with both reports the problems.
void Workbook::CheckCanChange(std::string_view what) const {
  if (!m_keepProblems.empty()) {
    std::string why;
    for (const std::string& p : m_keepProblems) why += (why.empty() ? "" : "; ") + p;
    throw Error(ErrorCode::CannotKeep,
                "cannot " + std::string(what) + ": the workbook '" + m_label + "' could not be saved whole: " + why);
  }
  if (m_structureLocked)
    throw Error(ErrorCode::InvalidArgument,
                "cannot " + std::string(what) + ": the structure of the workbook '" + m_label + "' is protected");
}

// `except` is the sheet being renamed, which may take a variant of its own name. An empty optional
// equals no index, so a new sheet's name is compared with every tab.
void Workbook::CheckNewName(std::string_view name, std::optional<size_t> except) const {
  CheckSheetName(name);
  for (size_t i = 0; i < m_tabs.size(); ++i)
    if (i != except && SameSheetName(m_tabs[i].name, name))
      throw Error(ErrorCode::InvalidArgument, "the workbook already has a sheet named \"" + m_tabs[i].name + "\"");
}

// Counts up from 1 to the first free name. A name is taken when the opened package has it and it
// was not removed, or when a tab has it, which covers sheets added since. With sheet1 and sheet2
// in use the result is sheet3.
std::string Workbook::NewPartName(std::string_view folder, std::string_view stem) const {
  for (size_t n = 1;; ++n) {
    const std::string part = std::string(folder) + "/" + std::string(stem) + std::to_string(n) + ".xml";
    const std::string folded = FoldPartName(part);
    bool used = m_zip && m_zip->Find(part) && !m_removedParts.count(folded);
    for (const SheetInfo& t : m_tabs)
      if (FoldPartName(t.part) == folded) used = true;
    if (!used) return part;
  }
}

XmlNode& Workbook::Element(std::string_view local) {
  XmlNode& root = m_workbookXml.root;
  if (XmlNode* n = root.Child(ns::kMain, local)) return *n;
  size_t rank = 0;
  while (kWorkbookOrder[rank] != local) ++rank;
  // The place is after the last child that ranks lower. In a new workbook definedNames (rank 8)
  // follows sheets (rank 5) and lands at position 3, before calcPr. `local` must be in
  // kWorkbookOrder, or the search above has no end.
  size_t position = 0;
  for (size_t i = 0; i < root.children.size(); ++i) {
    const XmlNode& c = root.children[i];
    if (c.kind != XmlNode::Kind::Element || c.ns != ns::kMain) continue;
    for (size_t r = 0; r < rank; ++r)
      if (c.LocalName() == kWorkbookOrder[r]) position = i + 1;
  }
  return root.AddChild(local, position);
}

// Corrects the stored sheet indexes after a tab was inserted (delta 1) or removed (delta -1).
// m_tabs must already have its new size, as the clamp below uses it.
void Workbook::ShiftLocalSheets(size_t from, int delta, std::optional<size_t> removed) {
  if (XmlNode* names = m_workbookXml.root.Child(ns::kMain, "definedNames")) {
    // Names local to the removed sheet go before the shift. Left in, a name local to removed sheet
    // 2 would be shifted to 1 and belong to another sheet.
    std::erase_if(names->children, [&](const XmlNode& n) {
      const std::string* local = n.Attribute("localSheetId");
      return removed && local && std::strtoul(local->c_str(), nullptr, 10) == *removed;
    });
    for (XmlNode* n : names->Children(ns::kMain, "definedName")) {
      const std::string* local = n->Attribute("localSheetId");
      if (!local) continue;
      const unsigned long id = std::strtoul(local->c_str(), nullptr, 10);
      if (id >= from) n->SetAttribute("localSheetId", std::to_string(static_cast<long>(id) + delta));
    }
  }
  if (XmlNode* views = m_workbookXml.root.Child(ns::kMain, "bookViews"))
    for (XmlNode* v : views->Children(ns::kMain, "workbookView"))
      for (const char* attr : {"activeTab", "firstSheet"}) {
        const std::string* value = v->Attribute(attr);
        if (!value) continue;
        long tab = std::strtol(value->c_str(), nullptr, 10);
        // An insert at a tab's index moves that index up with its sheet. On a removal an index
        // equal to `from` stays and so passes to the next sheet; when the last of three tabs goes,
        // 2 is cut to 1.
        if (delta > 0 ? tab >= static_cast<long>(from) : tab > static_cast<long>(from)) tab += delta;
        const long last = static_cast<long>(m_tabs.size()) - 1;
        if (tab > last) tab = last;
        if (tab < 0) tab = 0;
        v->SetAttribute(attr, std::to_string(tab));
      }
}

SheetWriter Workbook::AddSheet(std::string_view name, const SheetLayout& layout, size_t position) {
  CheckCanChange("add the sheet \"" + std::string(name) + "\"");
  CheckNewName(name, std::nullopt);
  if (position > m_tabs.size()) position = m_tabs.size();
  const std::string folder = m_zip && !m_label.empty() ? transita::FolderOfPath(m_label) : TempFolder();
  // Making the spool can throw, so it comes before the first edit of the model.
  auto streamed = std::make_shared<StreamedSheet>(folder, layout, m_strings);
  // A plain pointer: the styles live in their own allocation, so their address holds when the
  // Workbook is moved.
  streamed->styles = m_styles.get();

  const std::string part = NewPartName("xl/worksheets", "sheet");
  const std::string relId = m_workbookRels.Add(reltype::kWorksheet, TargetFrom(m_workbookPart, part));
  m_types.SetOverride(part, contenttype::kWorksheet);
  XmlNode& sheets = Element("sheets");
  // The new id is one more than the highest present, not the number of sheets: ids 1 and 5 give 6.
  uint32_t sheetId = 0;
  size_t xmlPosition = sheets.children.size();
  size_t seen = 0;
  for (size_t i = 0; i < sheets.children.size(); ++i) {
    const XmlNode& s = sheets.children[i];
    if (!s.Is(ns::kMain, "sheet")) continue;
    // Only sheet elements count towards the position, so other nodes between them do not shift it.
    // With no match the new element goes at the end.
    if (seen++ == position) xmlPosition = i;
    if (const std::string* id = s.Attribute("sheetId"))
      sheetId = std::max<uint32_t>(sheetId, static_cast<uint32_t>(std::strtoul(id->c_str(), nullptr, 10)));
  }
  XmlNode& sheet = sheets.AddChild("sheet", xmlPosition);
  sheet.SetAttribute("name", name);
  sheet.SetAttribute("sheetId", std::to_string(sheetId + 1));
  const std::string r = m_workbookXml.PrefixFor(ns::kRelationships, "r");
  sheet.attributes.push_back({(r.empty() ? std::string("r") : r) + ":id", relId, std::string(ns::kRelationships)});

  SheetInfo info;
  info.name = std::string(name);
  info.part = part;
  // Tells RemoveSheet that the opened package has no part for this sheet to drop.
  info.added = true;
  m_tabs.insert(m_tabs.begin() + static_cast<std::ptrdiff_t>(position), info);
  m_tabData.insert(m_tabData.begin() + static_cast<std::ptrdiff_t>(position), Tab{relId, streamed});
  // A sheet added at the end moves no other, so no stored index changes.
  if (position + 1 < m_tabs.size()) ShiftLocalSheets(position, 1, std::nullopt);
  m_sheetsChanged = true;
  return SheetWriter(streamed);
}

void Workbook::RenameSheet(size_t index, std::string_view name) {
  if (index >= m_tabs.size()) throw Error(ErrorCode::InvalidArgument, "there is no sheet " + std::to_string(index + 1));
  CheckCanChange("rename the sheet \"" + m_tabs[index].name + "\"");
  CheckNewName(name, index);
  const std::string old = m_tabs[index].name;
  for (XmlNode* s : Element("sheets").Children(ns::kMain, "sheet")) {
    // Matched by relationship id, which a rename or a change of position leaves as it is.
    const std::string* id = s->Attribute("id", ns::kRelationships);
    if (id && *id == m_tabData[index].relId) s->SetAttribute("name", name);
  }
  m_tabs[index].name = std::string(name);
  if (XmlNode* names = m_workbookXml.root.Child(ns::kMain, "definedNames"))
    for (XmlNode* n : names->Children(ns::kMain, "definedName")) {
      const std::string text = n->Text();
      const std::string changed = ReplaceSheetReference(text, old, SheetReference(name));
      if (changed != text) n->SetText(changed);
    }
  m_sheetsChanged = true;
}

void Workbook::RemoveSheet(size_t index) {
  if (index >= m_tabs.size()) throw Error(ErrorCode::InvalidArgument, "there is no sheet " + std::to_string(index + 1));
  CheckCanChange("remove the sheet \"" + m_tabs[index].name + "\"");
  if (m_tabs.size() == 1)
    throw Error(ErrorCode::InvalidArgument,
                "the sheet \"" + m_tabs[index].name + "\" is the workbook's last; a workbook keeps at least one sheet");
  const SheetInfo info = m_tabs[index];
  const std::string relId = m_tabData[index].relId;
  XmlNode& sheets = Element("sheets");
  std::erase_if(sheets.children, [&](const XmlNode& s) {
    const std::string* id = s.Is(ns::kMain, "sheet") ? s.Attribute("id", ns::kRelationships) : nullptr;
    return id && *id == relId;
  });
  m_workbookRels.Remove(relId);
  m_types.RemoveOverride(info.part);
  m_tabs.erase(m_tabs.begin() + static_cast<std::ptrdiff_t>(index));
  m_tabData.erase(m_tabData.begin() + static_cast<std::ptrdiff_t>(index));
  ShiftLocalSheets(index, -1, index);
  if (XmlNode* names = m_workbookXml.root.Child(ns::kMain, "definedNames"))
    for (XmlNode* n : names->Children(ns::kMain, "definedName")) {
      const std::string text = n->Text();
      // The replacement serves only as a test here. One reference to the removed sheet turns the
      // whole formula into #REF!: of Data!A1+Other!B1 nothing is kept.
      if (ReplaceSheetReference(text, info.name, "") != text) n->SetText("#REF!");
    }
  if (!info.added && m_zip) {
    // The sheet's part, its relationships and what only they refer to.
    std::vector<std::string> gone{info.part};
    // The list grows while it is walked, so parts reached through other dropped parts are found
    // too. An index and a copy of the name stay valid when push_back moves the storage.
    for (size_t g = 0; g < gone.size(); ++g) {
      const std::string part = gone[g];
      m_removedParts.insert(FoldPartName(part));
      m_types.RemoveOverride(part);
      const std::string relsPart = RelationshipsPartOf(part);
      const ZipEntry* rels = m_zip->Find(relsPart);
      if (!rels || !rels->Readable()) continue;
      // Marked before the search below, so that the dropped part's own references do not count as
      // ones that stay.
      m_removedParts.insert(FoldPartName(relsPart));
      for (const Relationship& r : Relationships(ReadXmlPart(*m_zip, *rels)).List()) {
        if (r.external) continue;
        const std::string target = ResolveTarget(part, r.target);
        // Passing over targets already dropped also ends the walk when parts refer back to each
        // other.
        if (!m_zip->Find(target) || m_removedParts.count(FoldPartName(target))) continue;
        // Referred to from any relationships part that stays?
        bool shared = false;
        for (const ZipEntry& e : m_zip->Entries()) {
          if (e.name.size() < 5 || e.name.compare(e.name.size() - 5, 5, ".rels") != 0) continue;
          if (m_removedParts.count(FoldPartName(e.name)) || !e.Readable()) continue;
          const size_t relsAt = e.name.find("_rels/");
          if (relsAt == std::string::npos) continue;
          // Turns the name back into that of the source part: xl/worksheets/_rels/sheet1.xml.rels
          // gives xl/worksheets/sheet1.xml. The 11 is the length of _rels/ (6) plus .rels (5).
          const std::string source = e.name.substr(0, relsAt) + e.name.substr(relsAt + 6, e.name.size() - relsAt - 11);
          // The workbook's own relationships come from memory, where the removed sheet's entry is
          // already gone; the package's copy does not show such changes.
          const Relationships other = FoldPartName(e.name) == FoldPartName(RelationshipsPartOf(m_workbookPart))
                                          ? m_workbookRels
                                          : Relationships(ReadXmlPart(*m_zip, e));
          for (const Relationship& o : other.List())
            if (!o.external && FoldPartName(ResolveTarget(source, o.target)) == FoldPartName(target)) shared = true;
          if (shared) break;
        }
        if (!shared) gone.push_back(target);
      }
    }
  }
  m_sheetsChanged = true;
}

std::vector<DefinedName> Workbook::Names() const {
  std::vector<DefinedName> out;
  const XmlNode* names = m_workbookXml.root.Child(ns::kMain, "definedNames");
  if (!names) return out;
  for (const XmlNode* n : names->Children(ns::kMain, "definedName")) {
    DefinedName d;
    if (const std::string* v = n->Attribute("name")) d.name = *v;
    if (const std::string* v = n->Attribute("localSheetId"))
      d.localSheet = static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 10));
    if (const std::string* v = n->Attribute("hidden")) d.hidden = *v == "1" || *v == "true";
    d.formula = n->Text();
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// The scope is part of a name's identity: Total for the whole workbook and Total local to sheet 0
// are two names. Without `local` only an entry with no localSheetId matches.
bool SameScope(const XmlNode& n, std::string_view name, std::optional<uint32_t> local) {
  const std::string* v = n.Attribute("name");
  const std::string* l = n.Attribute("localSheetId");
  if (!v || !SameSheetName(*v, name)) return false;
  if (!local) return !l;
  return l && std::strtoul(l->c_str(), nullptr, 10) == *local;
}

}  // namespace

void Workbook::SetName(const DefinedName& name) {
  // The _xlnm. prefix marks the format's built-in names, such as _xlnm.Print_Area, which skip the
  // check meant for other names.
  if (!name.name.starts_with("_xlnm.")) CheckDefinedName(name.name);
  // The index counts from 0 and the message from 1: with two tabs, index 2 is reported as sheet 3.
  if (name.localSheet && *name.localSheet >= m_tabs.size())
    throw Error(ErrorCode::InvalidArgument, "the name \"" + name.name + "\" is local to sheet " +
                                                std::to_string(*name.localSheet + 1) + "; the workbook has " +
                                                std::to_string(m_tabs.size()));
  XmlNode& names = Element("definedNames");
  // An entry of the same name and scope is changed in place, so its other attributes are kept.
  for (XmlNode* n : names.Children(ns::kMain, "definedName"))
    if (SameScope(*n, name.name, name.localSheet)) {
      n->SetText(name.formula);
      if (name.hidden)
        n->SetAttribute("hidden", "1");
      else
        n->RemoveAttribute("hidden");
      return;
    }
  XmlNode& n = names.AddChild("definedName");
  n.SetAttribute("name", name.name);
  if (name.localSheet) n.SetAttribute("localSheetId", std::to_string(*name.localSheet));
  if (name.hidden) n.SetAttribute("hidden", "1");
  n.SetText(name.formula);
}

bool Workbook::RemoveName(std::string_view name, std::optional<uint32_t> localSheet) {
  XmlNode* names = m_workbookXml.root.Child(ns::kMain, "definedNames");
  if (!names) return false;
  const size_t before = names->children.size();
  std::erase_if(names->children,
                [&](const XmlNode& n) { return n.Is(ns::kMain, "definedName") && SameScope(n, name, localSheet); });
  const bool removed = names->children.size() != before;
  // A list with no names left is dropped, and Element makes it again when SetName needs it.
  // `removed` is worked out earlier because `names` points into the element erased here.
  if (names->Children(ns::kMain, "definedName").empty())
    std::erase_if(m_workbookXml.root.children, [](const XmlNode& n) { return n.Is(ns::kMain, "definedNames"); });
  return removed;
}

}  // namespace xlsx
