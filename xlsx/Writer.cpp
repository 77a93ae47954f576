// Saving a workbook: the changed parts written from their trees, the others copied as stored,
// the added sheets from their spools, all through one atomic file write.
#include "xlsx/Writer.h"

#include <cerrno>

#include "platform/Files.h"
#include "xlsx/Error.h"
#include "xlsx/StreamedSheet.h"

namespace xlsx {
namespace {

// Turns a Workbook into a package in two phases. First it settles the content types and
// relationships and gathers every changed part as finished text in one list; then it walks the old
// zip entry by entry, replacing, skipping or copying each. The order matters: a part created for
// styles or strings must be registered before the content types and relationships are turned into
// text. Saving also updates the Workbook itself, so the part names and content types settled by
// one save are the starting point of the next.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && FoldPartName(s.substr(s.size() - suffix.size())) == suffix;
}

// Rewrites the worksheet group of app.xml's titles: the group holding exactly the worksheet
// names the file had gets the names the workbook has now. Returns false (nothing changed)
// when no group matches.
bool UpdateTitles(XmlDocument& app, const std::vector<std::string>& before, const std::vector<std::string>& after) {
  // HeadingPairs holds heading and count variants in turn, and TitlesOfParts holds all titles in
  // one flat list, so a group's titles are found only by adding up the counts before it. With
  // counts 2 and 1 over "A", "B", "Area", the second group starts at title 2.
  XmlNode* heading = app.root.Child(ns::kExtendedProperties, "HeadingPairs");
  XmlNode* titles = app.root.Child(ns::kExtendedProperties, "TitlesOfParts");
  XmlNode* pairs = heading ? heading->Child(ns::kDocPropsVTypes, "vector") : nullptr;
  XmlNode* names = titles ? titles->Child(ns::kDocPropsVTypes, "vector") : nullptr;
  if (!pairs || !names) return false;
  std::vector<XmlNode*> variants = pairs->Children(ns::kDocPropsVTypes, "variant");
  // Children may also hold text nodes between the elements, so title numbers and child positions
  // differ; the erase and insert below need child positions.
  std::vector<size_t> lpstrAt;  // positions of the titles among names' children
  for (size_t i = 0; i < names->children.size(); ++i)
    if (names->children[i].Is(ns::kDocPropsVTypes, "lpstr")) lpstrAt.push_back(i);
  size_t offset = 0;
  for (size_t v = 0; v + 1 < variants.size(); v += 2) {
    XmlNode* countNode = variants[v + 1]->Child(ns::kDocPropsVTypes, "i4");
    if (!countNode) return false;
    const size_t count = std::strtoul(countNode->Text().c_str(), nullptr, 10);
    if (offset + count > lpstrAt.size()) return false;
    // The group is recognised by its titles and not by its heading, so the heading's wording does
    // not matter.
    bool same = count == before.size();
    for (size_t i = 0; same && i < count; ++i) same = names->children[lpstrAt[offset + i]].Text() == before[i];
    if (same) {
      // Replace the group's titles in place.
      const size_t first =
          count ? lpstrAt[offset] : (offset < lpstrAt.size() ? lpstrAt[offset] : names->children.size());
      const size_t last = count ? lpstrAt[offset + count - 1] + 1 : first;
      // A copy of the first old title keeps the prefix and attributes the file used; an empty
      // group gets a bare element with the vector's own prefix.
      const XmlNode templ = count ? names->children[first] : [&] {
        XmlNode t;
        t.name = std::string(names->Prefix()) + (names->Prefix().empty() ? "" : ":") + "lpstr";
        t.ns = std::string(ns::kDocPropsVTypes);
        return t;
      }();
      names->children.erase(names->children.begin() + static_cast<std::ptrdiff_t>(first),
                            names->children.begin() + static_cast<std::ptrdiff_t>(last));
      std::vector<XmlNode> fresh;
      for (const std::string& n : after) {
        XmlNode t = templ;
        t.SetText(n);
        fresh.push_back(std::move(t));
      }
      names->children.insert(names->children.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
      countNode->SetText(std::to_string(after.size()));
      // The vector's size covers all groups. With 3 titles of which 2 were worksheets, and 3
      // worksheets now, it becomes 3 - 2 + 3 = 4.
      names->SetAttribute("size", std::to_string(lpstrAt.size() - count + after.size()));
      return true;
    }
    offset += count;
  }
  return false;
}

// Carries a failed file write out through ZipWriter, whose output callback returns no result here.
struct WriteFailed {};

}  // namespace

void WriteWorkbook(Workbook& book, const std::string& path, const ZipWriter::Output* output) {
  if (!book.m_keepProblems.empty()) {
    std::string why;
    for (const std::string& p : book.m_keepProblems) why += (why.empty() ? "" : "; ") + p;
    throw Error(ErrorCode::CannotKeep, "cannot save the workbook '" + book.m_label + "' whole: " + why);
  }
  if (book.m_tabs.empty()) throw Error(ErrorCode::InvalidArgument, "a workbook needs at least one sheet to be saved");
  // A copy, since the overrides set below may change the stored type.
  const std::string currentType = book.m_types.TypeOf(book.m_workbookPart);
  if (EndsWithNoCase(path, ".xlsx")) {
    if (book.HasMacros())
      throw Error(
          ErrorCode::InvalidArgument,
          "the workbook '" + book.m_label + "' holds macros (a VBA project); save it as .xlsm, not as '" + path + "'");
    // Only the macro type is turned back; another main type the workbook may have stays as it is.
    if (currentType == contenttype::kMacroWorkbook)
      book.m_types.SetOverride(book.m_workbookPart, contenttype::kWorkbook);
  } else if (EndsWithNoCase(path, ".xlsm") && currentType != contenttype::kMacroWorkbook) {
    book.m_types.SetOverride(book.m_workbookPart, contenttype::kMacroWorkbook);
  }

  // Gives a part that does not exist yet its name, relationship and content type. A name already
  // set ends it at once, so a second save registers nothing twice. When "xl/styles.xml" is taken
  // in the old package, the next try is "xl/styles2.xml".
  const auto addPart = [&](std::string& part, std::string_view name, std::string_view relType, std::string_view type) {
    if (!part.empty()) return;
    part = name;
    for (int n = 2; book.m_zip && book.m_zip->Find(part); ++n)
      part = std::string(name.substr(0, name.size() - 4)) + std::to_string(n) + ".xml";
    book.m_workbookRels.Add(relType, TargetFrom(book.m_workbookPart, part));
    book.m_types.SetOverride(part, type);
  };
  bool sharedText = false;
  // Sheets with shared text refer to the strings part, so it must exist even when the table itself
  // did not change.
  for (const Workbook::Tab& t : book.m_tabData)
    if (t.streamed && t.streamed->layout.text == TextCells::Shared) sharedText = true;
  if (book.m_styles->Changed() || book.m_stylesPart.empty())
    addPart(book.m_stylesPart, "xl/styles.xml", reltype::kStyles, contenttype::kStyles);
  if (book.m_strings->Changed() || (sharedText && book.m_stringsPart.empty()))
    addPart(book.m_stringsPart, "xl/sharedStrings.xml", reltype::kSharedStrings, contenttype::kSharedStrings);

  std::vector<std::pair<std::string, std::string>> changed;  // entry, contents, in writing order
  // Compares text with text: both sides come from our own writer, so a file formatted differently
  // does not count as changed. A part the old package lacks is listed in any case, or nothing
  // would write it.
  const auto changedTree = [&](const std::string& part, std::string xml, const std::string& asRead) {
    if (!book.m_zip || xml != asRead || !book.m_zip->Find(part)) changed.emplace_back(part, std::move(xml));
  };
  changedTree("[Content_Types].xml", book.m_types.Write(), book.m_typesAsRead);
  // Only a new workbook needs this; otherwise the old entry is copied with the rest.
  if (!book.m_zip) changed.emplace_back("_rels/.rels", book.m_packageRels.Write());
  changedTree(book.m_workbookPart, WriteXml(book.m_workbookXml), book.m_workbookAsRead);
  changedTree(RelationshipsPartOf(book.m_workbookPart), book.m_workbookRels.Write(), book.m_workbookRelsAsRead);
  if (book.m_styles->Changed() || !book.m_zip || !book.m_zip->Find(book.m_stylesPart))
    changed.emplace_back(book.m_stylesPart, book.m_styles->Write());
  if (!book.m_stringsPart.empty() &&
      (book.m_strings->Changed() || !book.m_zip || !book.m_zip->Find(book.m_stringsPart)))
    changed.emplace_back(book.m_stringsPart, book.m_strings->Write());
  if (book.m_appXml && book.m_sheetsChanged) {
    std::vector<std::string> now;
    for (const SheetInfo& t : book.m_tabs)
      if (t.kind == SheetKind::Worksheet) now.push_back(t.name);
    // Works on a copy, so the tree keeps the titles as read and a later save can match them
    // against the original names again.
    XmlDocument app = *book.m_appXml;
    // When no group matches, the part is not listed and the stored one is copied.
    if (now != book.m_originalWorksheetNames && UpdateTitles(app, book.m_originalWorksheetNames, now))
      changed.emplace_back(book.m_appPart, WriteXml(app));
  }

  // Shared by the file and the byte output. Everything in the changed list is already built, so
  // this step only emits entries.
  const auto write = [&](const ZipWriter::Output& out) {
    ZipWriter zip(out);
    std::vector<bool> written(changed.size(), false);
    const auto changedIndex = [&](const std::string& name) -> int {
      // Entry names are compared folded, so a different case in the old zip still finds its
      // replacement instead of leaving two entries for one part.
      const std::string folded = FoldPartName(name);
      for (size_t i = 0; i < changed.size(); ++i)
        if (FoldPartName(changed[i].first) == folded) return static_cast<int>(i);
      return -1;
    };
    if (book.m_zip) {
      for (const ZipEntry& e : book.m_zip->Entries()) {
        if (book.m_removedParts.count(FoldPartName(e.name))) continue;
        if (const int i = changedIndex(e.name); i >= 0) {
          zip.Add(changed[static_cast<size_t>(i)].first, changed[static_cast<size_t>(i)].second);
          // Marks the part as placed, so the loop after the old entries adds only those the old
          // zip did not have.
          written[static_cast<size_t>(i)] = true;
        } else {
          zip.Copy(*book.m_zip, e);
        }
      }
    }
    for (size_t i = 0; i < changed.size(); ++i)
      if (!written[i]) zip.Add(changed[i].first, changed[i].second);
    // m_tabs and m_tabData run in parallel: index t is the same tab in both.
    for (size_t t = 0; t < book.m_tabs.size(); ++t)
      if (book.m_tabData[t].streamed) book.m_tabData[t].streamed->WriteInto(zip, book.m_tabs[t].part);
    zip.Finish();
  };

  if (output) {
    write(*output);
    return;
  }
  const transita::FileWriteError failed = transita::WriteFileAtomically(path, [&](transita::AtomicFileOutput& file) {
    try {
      write([&](std::span<const uint8_t> bytes) {
        if (!file.Write(bytes)) throw WriteFailed{};
      });
    } catch (const WriteFailed&) {
      return false;
    }
    return true;
  });
  if (failed) throw Error(ErrorCode::Io, failed.Message());
}

void SaveWorkbook(Workbook& book, const std::string& path) { WriteWorkbook(book, path, nullptr); }

// The empty path matches neither suffix, so the macro check and the change of main content type
// are skipped and the bytes carry the type the workbook has now.
std::vector<uint8_t> WriteWorkbookBytes(Workbook& book) {
  std::vector<uint8_t> out;
  const ZipWriter::Output output = [&](std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  WriteWorkbook(book, "", &output);
  return out;
}

}  // namespace xlsx
