// Opening a workbook: the package's parts found through its relationships, the workbook part
// read into the model, and what a save could not keep whole noted.
#include "xlsx/Reader.h"

#include <cstdlib>

#include "xlsx/Error.h"
#include "xlsx/Limits.h"

namespace xlsx {
namespace {

// Builds a Workbook from a zip package by following relationships: from the package to the
// workbook part, and from there to the sheets, styles and shared strings. Each step needs the one
// before it, since a target is resolved against the part that names it. Missing or unsupported
// essentials throw Error, while absent styles, strings or application properties are tolerated.
// Sheets are only listed here; their parts are not opened.
std::optional<Relationships> ReadRelationships(const ZipReader& zip, const std::string& part) {
  const ZipEntry* e = zip.Find(RelationshipsPartOf(part));
  if (!e) return std::nullopt;
  return Relationships(ReadXmlPart(zip, *e));
}

// An absent attribute counts as false, and so does any spelling other than these two.
bool True(const std::string* v) { return v && (*v == "1" || *v == "true"); }

}  // namespace

Workbook LoadWorkbook(const std::string& path) { return ReadWorkbook(FileBytes::Map(path), path); }

// Fills the model in dependency order and throws at the first essential that fails, so a caller
// never gets a half-read book. The label serves the messages and is stored in the book.
Workbook ReadWorkbook(std::shared_ptr<const FileBytes> bytes, const std::string& label) {
  Workbook book;
  book.m_label = label;
  book.m_zip = std::make_shared<ZipReader>(std::move(bytes), label);
  // Refers to the reader the book owns, so m_zip must not be replaced while this function runs.
  const ZipReader& zip = *book.m_zip;
  // Clears whatever tabs a default Workbook starts with, so that only the sheets of the file are
  // listed.
  book.m_tabs.clear();
  book.m_tabData.clear();
  book.m_sheetsChanged = false;

  const ZipEntry* types = zip.Find("[Content_Types].xml");
  if (!types)
    throw Error(ErrorCode::MissingPart,
                "'" + label + "' is a zip file but no Office Open XML package: it has no [Content_Types].xml");
  book.m_types = ContentTypes(ReadXmlPart(zip, *types));
  std::optional<Relationships> packageRels = ReadRelationships(zip, "");
  // Without the package's relationships the workbook part cannot be found, so their absence is
  // fatal here. For the workbook's own relationships below, absence just means an empty set.
  if (!packageRels) throw Error(ErrorCode::MissingPart, "the package '" + label + "' has no _rels/.rels");
  book.m_packageRels = std::move(*packageRels);
  // Must come before the search for the transitional type, or a Strict workbook would be reported
  // as naming no workbook part.
  if (book.m_packageRels.FirstOfType(reltype::kStrictOfficeDocument))
    throw Error(ErrorCode::Unsupported, "'" + label +
                                            "' is a Strict Open XML workbook; only transitional workbooks (as Excel "
                                            "saves them by default) can be read");
  const std::optional<Relationship> office = book.m_packageRels.FirstOfType(reltype::kOfficeDocument);
  if (!office) throw Error(ErrorCode::MissingPart, "the package '" + label + "' names no workbook part (_rels/.rels)");
  book.m_workbookPart = ResolveTarget("", office->target);
  const std::string workbookType = book.m_types.TypeOf(book.m_workbookPart);
  // Checked by content type before the part is parsed as XML, so a binary workbook gets this
  // message and not one about malformed XML.
  if (workbookType == contenttype::kBinaryWorkbook)
    throw Error(ErrorCode::Unsupported,
                "'" + label + "' is an Excel binary workbook (.xlsb); only .xlsx and .xlsm workbooks can be read");
  const ZipEntry* workbookEntry = zip.Find(book.m_workbookPart);
  if (!workbookEntry)
    throw Error(ErrorCode::MissingPart, "the workbook part '" + book.m_workbookPart + "' is not in '" + label + "'");
  book.m_workbookXml = ReadXmlPart(zip, *workbookEntry);
  const XmlNode& root = book.m_workbookXml.root;
  // A second test for Strict, by the namespace of the root, for a package whose relationship type
  // did not show it. It comes before the general root test, which would call the part corrupt.
  if (root.ns == ns::kStrictMain)
    throw Error(ErrorCode::Unsupported,
                "'" + label + "' is a Strict Open XML workbook; only transitional workbooks can be read");
  if (!root.Is(ns::kMain, "workbook"))
    throw Error(ErrorCode::CorruptPart, "the part '" + book.m_workbookPart + "' has no workbook element");
  std::optional<Relationships> workbookRels = ReadRelationships(zip, book.m_workbookPart);
  book.m_workbookRels = workbookRels ? std::move(*workbookRels) : Relationships();

  if (const XmlNode* pr = root.Child(ns::kMain, "workbookPr")) book.m_1904 = True(pr->Attribute("date1904"));
  if (const XmlNode* protection = root.Child(ns::kMain, "workbookProtection"))
    book.m_structureLocked = True(protection->Attribute("lockStructure"));

  if (const XmlNode* sheets = root.Child(ns::kMain, "sheets")) {
    for (const XmlNode* s : sheets->Children(ns::kMain, "sheet")) {
      SheetInfo info;
      if (const std::string* v = s->Attribute("name")) info.name = *v;
      // A state other than "hidden" or "veryHidden" is read as visible.
      if (const std::string* v = s->Attribute("state"))
        info.state = *v == "hidden"       ? SheetState::Hidden
                     : *v == "veryHidden" ? SheetState::VeryHidden
                                          : SheetState::Visible;
      const std::string* id = s->Attribute("id", ns::kRelationships);
      // ById runs only when the sheet has an id, so past the check below id is known to be
      // non-null and *id may be used.
      const std::optional<Relationship> rel = id ? book.m_workbookRels.ById(*id) : std::nullopt;
      if (!rel)
        throw Error(ErrorCode::CorruptPart, "the sheet \"" + info.name + "\" of '" + book.m_workbookPart +
                                                "' names no relationship of '" +
                                                RelationshipsPartOf(book.m_workbookPart) + "'");
      // The kind comes from the relationship's type, as the sheet element does not give it. A type
      // not listed here leaves the kind at its default.
      if (rel->type == reltype::kChartsheet)
        info.kind = SheetKind::Chartsheet;
      else if (rel->type == reltype::kDialogsheet)
        info.kind = SheetKind::Dialogsheet;
      else if (rel->type == reltype::kMacrosheet || rel->type == reltype::kIntlMacrosheet)
        info.kind = SheetKind::Macrosheet;
      info.part = ResolveTarget(book.m_workbookPart, rel->target);
      // Has to copy the name before info is moved into m_tabs on the next statement.
      if (info.kind == SheetKind::Worksheet) book.m_originalWorksheetNames.push_back(info.name);
      book.m_tabs.push_back(std::move(info));
      // m_tabs and m_tabData run in parallel, so each sheet must add one entry to both or later
      // indexes would pair the wrong ones. The null pointer marks a sheet whose content has not
      // been read.
      book.m_tabData.push_back({*id, nullptr});
    }
  }

  // The part name is kept only when the entry exists. When it is cleared, m_styles stays as the
  // Workbook was constructed with; the shared strings below follow the same pattern.
  if (const std::optional<Relationship> styles = book.m_workbookRels.FirstOfType(reltype::kStyles)) {
    book.m_stylesPart = ResolveTarget(book.m_workbookPart, styles->target);
    if (const ZipEntry* e = zip.Find(book.m_stylesPart))
      book.m_styles = std::make_unique<Styles>(ReadXmlPart(zip, *e));
    else
      book.m_stylesPart.clear();
  }
  if (const std::optional<Relationship> sst = book.m_workbookRels.FirstOfType(reltype::kSharedStrings)) {
    book.m_stringsPart = ResolveTarget(book.m_workbookPart, sst->target);
    if (const ZipEntry* e = zip.Find(book.m_stringsPart))
      book.m_strings->Load(zip, *e);
    else
      book.m_stringsPart.clear();
  }
  if (const std::optional<Relationship> app = book.m_packageRels.FirstOfType(reltype::kExtendedProperties)) {
    const std::string part = ResolveTarget("", app->target);
    // These properties are optional, so an unreadable or malformed part does not stop the workbook
    // from opening. m_appPart is set only after the parse succeeds, so it never names a part whose
    // XML was not loaded.
    if (const ZipEntry* e = zip.Find(part); e && e->Readable()) {
      try {
        book.m_appXml = ReadXmlPart(zip, *e);
        book.m_appPart = part;
      } catch (const Error&) {
        book.m_appXml.reset();  // a broken app part is copied as it is, never rewritten
      }
    }
  }

  // Snapshots taken from the parsed trees, not from the file's bytes. They hold the writer's own
  // formatting, so a later Write of an unchanged tree can be compared with them without false
  // differences.
  book.m_typesAsRead = book.m_types.Write();
  book.m_workbookAsRead = WriteXml(book.m_workbookXml);
  book.m_workbookRelsAsRead = book.m_workbookRels.Write();

  // What a save would not keep whole.
  if (book.m_packageRels.FirstOfType(reltype::kDigitalSignatureOrigin))
    book.m_keepProblems.push_back("it is digitally signed, and any change would break its signature");
  // Problems are collected and not thrown, so the workbook can still be read. Every encrypted part
  // adds its own entry.
  for (const ZipEntry& e : zip.Entries())
    if (e.Encrypted()) book.m_keepProblems.push_back("its part '" + e.name + "' is encrypted");
  return book;
}

}  // namespace xlsx
