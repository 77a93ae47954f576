// The workbook: its tabs in order (worksheets, chart sheets, dialog and macro sheets), defined
// names, 1904 dates, styles and shared strings, over the package it was read from.
//
// A workbook read from a file keeps that file's zip (mapped) and copies every part it does not
// change into the saved file byte for byte, compressed data and all: other sheets, charts,
// drawings, comments, tables, pivot tables and caches, VBA projects, custom XML, themes. The
// parts it changes (the workbook part, its relationships, [Content_Types].xml, the styles, the
// shared strings when they grew, docProps/app.xml's sheet list) are kept as XML trees and
// written back with every element and attribute it did not touch. `KeepProblems()` says what
// a save could not keep whole; such a workbook is refused (Error(CannotKeep)) before anything
// is written, when a sheet is added and when it is saved.
//
// Not responsible for: changing the cells of a sheet read from a file (its part is copied as
// it is), formulas (kept as written), the calculation chain.
// Thread: one thread at a time per workbook (and its SheetWriters).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/Package.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/Sheet.h"
#include "xlsx/Styles.h"
#include "xlsx/Xml.h"
#include "xlsx/Zip.h"

namespace xlsx {

enum class SheetKind { Worksheet, Chartsheet, Dialogsheet, Macrosheet };
enum class SheetState { Visible, Hidden, VeryHidden };

struct SheetInfo {
  std::string name;
  SheetKind kind = SheetKind::Worksheet;
  SheetState state = SheetState::Visible;
  std::string part;    // its entry ("xl/worksheets/sheet1.xml")
  bool added = false;  // added in this session (a SheetWriter's)
};

struct DefinedName {
  std::string name;
  std::optional<uint32_t> localSheet;  // the tab it is local to; nullopt: the whole workbook
  std::string formula;                 // as written: "Orders!$A$1:$C$10", no '='
  bool hidden = false;
};

class Workbook {
 public:
  Workbook();  // a new workbook without sheets (a save needs at least one)
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::vector<SheetInfo>& Sheets() const { return m_tabs; }
  // The tab of that name (compared as Excel does, without case); nullopt if none.
  std::optional<size_t> FindSheet(std::string_view name) const;
  bool Uses1904Dates() const { return m_1904; }
  bool HasMacros() const;  // a VBA project in the package (an .xlsm's)

  Styles& GetStyles() { return *m_styles; }
  const Styles& GetStyles() const { return *m_styles; }
  SharedStrings& Strings() { return *m_strings; }
  const SharedStrings& Strings() const { return *m_strings; }

  // A new worksheet at `position` (default: after the last tab), written through the returned
  // SheetWriter as its rows arrive. Throws what CheckSheetName throws, Error(InvalidArgument)
  // for a name already used or when the workbook's structure is protected, and
  // Error(CannotKeep) naming KeepProblems() (nothing is changed then).
  SheetWriter AddSheet(std::string_view name, const SheetLayout& layout = {}, size_t position = SIZE_MAX);
  // Renames tab `index` (defined names that refer to it follow). Same errors as AddSheet.
  void RenameSheet(size_t index, std::string_view name);
  // Removes tab `index`, its part and its relationships part; names local to it go, and names
  // of later tabs follow. A part only that sheet referred to (its drawing, comments, tables)
  // is left out of the saved file as well. Throws Error(InvalidArgument) for the last tab.
  void RemoveSheet(size_t index);

  std::vector<DefinedName> Names() const;
  // Adds the name or replaces the one of the same name and scope. Throws what CheckDefinedName
  // throws, and Error(InvalidArgument) for a local sheet past the tabs.
  void SetName(const DefinedName& name);
  bool RemoveName(std::string_view name, std::optional<uint32_t> localSheet);

  // Why a save would not keep the workbook whole ("it is digitally signed: ..."); empty when
  // it can be saved.
  const std::vector<std::string>& KeepProblems() const { return m_keepProblems; }
  // Where it was read from ("" for a new workbook).
  const std::string& SourceLabel() const { return m_label; }

 private:
  friend Workbook ReadWorkbook(std::shared_ptr<const FileBytes> bytes, const std::string& label);
  friend void WriteWorkbook(Workbook& book, const std::string& path, const ZipWriter::Output* output);
  friend void ReadSheetRows(const Workbook&, size_t, const std::function<bool(const RowValues&)>&);

  struct Tab {
    std::string relId;
    std::shared_ptr<StreamedSheet> streamed;  // a sheet added in this session
  };

  void CheckCanChange(std::string_view what) const;
  void CheckNewName(std::string_view name, std::optional<size_t> except) const;
  std::string NewPartName(std::string_view folder, std::string_view stem) const;
  void ShiftLocalSheets(size_t from, int delta, std::optional<size_t> removed);
  XmlNode& Element(std::string_view local);  // a child of the workbook element, made where needed

  std::shared_ptr<ZipReader> m_zip;  // null for a new workbook
  std::string m_label;
  ContentTypes m_types;
  Relationships m_packageRels;
  std::string m_workbookPart = "xl/workbook.xml";
  XmlDocument m_workbookXml;
  Relationships m_workbookRels;
  std::unique_ptr<Styles> m_styles;
  std::string m_stylesPart;   // "" until a styles part exists
  std::string m_stringsPart;  // "" until a shared strings part exists
  std::string m_appPart;      // docProps/app.xml, when the package has one
  std::optional<XmlDocument> m_appXml;
  std::shared_ptr<SharedStrings> m_strings;  // shared with the SheetWriters of shared text
  std::vector<SheetInfo> m_tabs;
  std::vector<Tab> m_tabData;
  std::vector<std::string> m_originalWorksheetNames;  // for app.xml's list
  std::set<std::string> m_removedParts;               // folded entry names left out of the save
  std::vector<std::string> m_keepProblems;
  std::string m_typesAsRead, m_workbookAsRead, m_workbookRelsAsRead;  // the trees as read, written
  bool m_1904 = false;
  bool m_structureLocked = false;
  bool m_sheetsChanged = false;
};

}  // namespace xlsx
