// The workbook model: sheets in order, the shared strings, the formats, the defined names, the
// active sheet and the date system, plus what was read but is not modelled (records and
// streams carried as raw bytes, and the reasons the workbook cannot be written back).
// A Workbook is move-only; not thread-safe (one thread at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xls/CarriedRecord.h"
#include "xls/CompoundFile.h"
#include "xls/Format.h"
#include "xls/Names.h"
#include "xls/Sheet.h"
#include "xls/Strings.h"

namespace xls {

// A sheet of a kind the model does not hold (a chart sheet, an Excel 4 macro sheet, a dialog
// sheet, a VBA module sheet): its whole substream as read, written back in its place among
// the tabs.
struct KeptSheet {
  std::string name;
  uint8_t type = 0;  // BOUNDSHEET's sheet type
  uint8_t visibility = 0;
  std::vector<uint8_t> substream;  // BOF to EOF
  size_t offset = 0;               // where the substream was in the stream it was read from
  size_t before = 0;               // the model sheet it stands before (SheetCount(): after all)
};

// One tab of the workbook: a model sheet or a kept sheet, by index.
struct Tab {
  bool kept = false;
  size_t index = 0;
};

// The workbook's links as read: SUPBOOK records (with the EXTERNNAME, XCT and CRN records
// after each) kept as they are, and the EXTERNSHEET entries that formulas and names use.
struct ExternalLinks {
  std::vector<GlobalsRecord> records;
  uint16_t supBookCount = 0;
  std::optional<uint16_t> internal;       // the SUPBOOK of this workbook's own sheets
  std::optional<size_t> internalRecord;   // where that SUPBOOK is in records
  std::vector<ExternSheetEntry> entries;  // in file order
};

// Where a workbook's model stands, to tell whether it changed since: two marks compare equal
// when no change was made in between (or, for the active sheet, when it is the same sheet again).
struct ChangeMark {
  uint64_t changes = 0;
  size_t activeSheet = 0;
  bool operator==(const ChangeMark&) const = default;
};

class Workbook {
 public:
  Workbook();  // no sheets, Excel's default formats; the writer needs at least one sheet
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  // Every member that changes what the writer writes counts a change: of the workbook's own,
  // of its sheets (Sheet::Changes) and of its formats (FormatTable::Changes); a setter given
  // what the model already holds counts none, and the mutable references to what is carried
  // as read (KeptSheets, Links, CarriedRecords, OtherStreams, Window1) count one each. The
  // string pool is not counted: only the texts of cells are written, and cells count. The
  // active sheet is compared by value, so a caller may activate sheets and return to the one
  // it found without a change.
  ChangeMark Mark() const;

  // Sheets. Names are checked (CheckSheetName) and must be unique without regard to case
  // (Error(InvalidArgument) naming the clash). Indexes past the end are InvalidArgument.
  size_t SheetCount() const { return m_sheets.size(); }
  Sheet& GetSheet(size_t index);
  const Sheet& GetSheet(size_t index) const;
  Sheet* FindSheet(std::string_view name);  // without regard to case; nullptr when absent
  const Sheet* FindSheet(std::string_view name) const;
  std::optional<size_t> FindSheetIndex(std::string_view name) const;
  Sheet& AddSheet(std::string_view name);
  // The reader's append: the name is not checked (the reader checks names in bulk).
  Sheet& AppendSheetUnchecked(std::string name);
  Sheet& InsertSheet(size_t index, std::string_view name);
  // Renames the sheet; the data sources of pivot tables and data consolidation that name it
  // (by its name, where formulas and names use its position) are rewritten to the new name.
  void RenameSheet(size_t index, std::string_view newName);
  // Removes the sheet, its local names and the areas of names on it (a name left without an
  // area is removed). The active sheet stays on the same sheet where it can.
  void RemoveSheet(size_t index);
  // What refers to the sheet from elsewhere, as a user would look for it: "the formula in
  // 'Summary'!B3", "the defined name \"Total\"", "a chart on the sheet 'Report'", "the pivot
  // table \"Sales\" on the sheet 'Report'" (its cache reads the sheet's cells), "the data
  // consolidation on the sheet 'Report'", "the chart sheet 'Chart1'"; nullopt when nothing
  // does. The sheet's own formulas, charts and pivot tables and the names of its own areas go
  // with it and do not count. Removing a sheet that is referred to leaves those references
  // #REF!, as the format says for a sheet that cannot be found (a data source names a sheet
  // that is no longer there).
  std::optional<std::string> FindReferenceTo(size_t index) const;
  // Moves the sheet at from so that it ends up at index to; names follow their sheets.
  void MoveSheet(size_t from, size_t to);
  // Puts a new empty sheet named `name` (checked as a new name; it may be the old sheet's) in
  // the place of the sheet at `index`, which goes as RemoveSheet removes it (with its local
  // names, the areas of names on it, and references to it left #REF!). The other tabs, the
  // kept sheets among them, and the active sheet stay where they were.
  Sheet& ReplaceSheet(size_t index, std::string_view name);

  size_t ActiveSheet() const { return m_activeSheet; }
  void SetActiveSheet(size_t index);
  bool Uses1904Dates() const { return m_uses1904; }
  void SetUses1904Dates(bool v) {
    if (m_uses1904 != v) ++m_changes;
    m_uses1904 = v;
  }

  StringPool& Strings() { return *m_strings; }
  const StringPool& Strings() const { return *m_strings; }
  FormatTable& Formats() { return m_formats; }
  const FormatTable& Formats() const { return m_formats; }
  // Shorthand for Formats().AddFont / AddCellFormat.
  uint16_t AddCellFormat(const CellFormat& format) { return m_formats.AddCellFormat(format); }

  // Defined names. SetName adds the name or replaces the one of the same name and scope
  // (compared without case); a built-in name is matched by its code. The name is checked
  // (CheckDefinedName) and its areas must name existing sheets.
  const std::vector<DefinedName>& Names() const { return m_names; }
  const DefinedName* FindName(std::string_view name, std::optional<uint16_t> localSheet = std::nullopt) const;
  void SetName(const DefinedName& name);
  // The position of the name in Names(), for callers that update one name often; a position
  // stays valid until a name or a sheet is removed.
  std::optional<size_t> FindNameIndex(std::string_view name, std::optional<uint16_t> localSheet = std::nullopt) const;
  // Moves the last row of the first area of the name at `index` (from FindNameIndex) to
  // `lastRow`, without the checks of a whole name: a table growing by a row. InvalidArgument
  // for an index past the end, a row past the sheet's last or above the area's first row.
  void SetNameLastRow(size_t index, uint32_t lastRow);
  bool RemoveName(std::string_view name, std::optional<uint16_t> localSheet = std::nullopt);
  void AddNameUnchecked(DefinedName name) {  // the reader
    m_names.push_back(std::move(name));
    IndexName(m_names.size() - 1);
    ++m_changes;
  }

  // Sheets of other kinds, kept whole; and the tabs in order (model and kept sheets).
  std::vector<KeptSheet>& KeptSheets() {
    ++m_changes;
    return m_keptSheets;
  }
  const std::vector<KeptSheet>& KeptSheets() const { return m_keptSheets; }
  std::vector<Tab> Tabs() const;
  ExternalLinks& Links() {
    ++m_changes;
    return m_links;
  }
  const ExternalLinks& Links() const { return m_links; }
  // How many names came from the file: formulas may refer to those by position, so removing
  // one leaves its place (hidden, #REF!) instead of moving the names after it.
  void SetFileNameCount(size_t n) {
    if (m_fileNameCount != n) ++m_changes;
    m_fileNameCount = n;
  }

  // Content read that the library cannot keep: writing such a workbook is refused.
  bool IsReadOnly() const { return !m_readOnlyReasons.empty(); }
  const std::vector<std::string>& ReadOnlyReasons() const { return m_readOnlyReasons; }
  void AddReadOnlyReason(const std::string& reason);  // kept once each, in the order found

  // Carried as read: workbook-globals records and the compound file's other streams.
  std::vector<GlobalsRecord>& CarriedRecords() {
    ++m_changes;
    return m_carried;
  }
  const std::vector<GlobalsRecord>& CarriedRecords() const { return m_carried; }
  std::vector<CompoundFileStream>& OtherStreams() {
    ++m_changes;
    return m_otherStreams;
  }
  const std::vector<CompoundFileStream>& OtherStreams() const { return m_otherStreams; }
  // WINDOW1 as read (position and size of the window, tab ratio); kept for the writer.
  std::vector<uint8_t>& Window1() {
    ++m_changes;
    return m_window1;
  }
  const std::vector<uint8_t>& Window1() const { return m_window1; }

 private:
  void CheckNewName(std::string_view name, std::optional<size_t> except) const;
  void RemapSheetIndexes(const std::vector<int>& newIndexOfOld);
  void RemoveNameAt(size_t index);
  void IndexName(size_t position);
  void IndexSheets();  // m_sheetIndex again from the sheets' names
  // The positions of the names that may be `name` (equal keys; compare to be sure), or null.
  const std::vector<size_t>* NamePositions(std::string_view name) const;

  std::unique_ptr<StringPool> m_strings;
  std::vector<std::unique_ptr<Sheet>> m_sheets;
  FormatTable m_formats;
  std::vector<DefinedName> m_names;
  // The positions in m_names of each name's FoldedKey, in order: a name is looked up here, not
  // compared with every name (a workbook of a thousand tables holds a thousand names).
  std::unordered_map<std::string, std::vector<size_t>> m_nameIndex;
  // The same for the sheets' names and their indexes (a migration adds a sheet a table).
  std::unordered_map<std::string, std::vector<size_t>> m_sheetIndex;
  size_t m_activeSheet = 0;
  bool m_uses1904 = false;
  std::vector<std::string> m_readOnlyReasons;
  std::vector<GlobalsRecord> m_carried;
  std::vector<CompoundFileStream> m_otherStreams;
  std::vector<uint8_t> m_window1;
  std::vector<KeptSheet> m_keptSheets;
  ExternalLinks m_links;
  size_t m_fileNameCount = 0;
  uint64_t m_changes = 0;  // the workbook's own, and those of the sheets it removed
};

}  // namespace xls
