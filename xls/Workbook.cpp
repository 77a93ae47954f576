// The workbook model: sheets, names and what was read but is not modelled.
#include "xls/Workbook.h"

#include <algorithm>

#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Strings.h"
#include "xls/records/Pivots.h"
#include "xls/records/Tokens.h"

namespace xls {

// The pool lives on the heap, so the address handed to each Sheet stays the same when the workbook
// itself is moved.
Workbook::Workbook() : m_strings(std::make_unique<StringPool>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// The counters are summed, so a change anywhere gives a higher total. With 5 changes of its own, 2
// in the formats and sheets at 3 and 4, the mark is 14. Removing the second sheet folds its 4,
// plus 1, into the workbook's own count and gives 15 if no name goes with it.
ChangeMark Workbook::Mark() const {
  uint64_t changes = m_changes + m_formats.Changes();
  for (const auto& sheet : m_sheets) changes += sheet->Changes();
  return ChangeMark{changes, m_activeSheet};
}

// Several methods below call this and ignore the result: they want only the range check, made
// before they change anything.
Sheet& Workbook::GetSheet(size_t index) {
  if (index >= m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "sheet index " + std::to_string(index) +
                                                " does not exist (the workbook has " + std::to_string(m_sheets.size()) +
                                                " sheets)");
  return *m_sheets[index];
}

// The non-const overload modifies nothing itself, so casting const away here only shares its check
// and message.
const Sheet& Workbook::GetSheet(size_t index) const { return const_cast<Workbook*>(this)->GetSheet(index); }

// The folded key narrows the search to a few positions and EqualsIgnoreCase then decides. The
// positions index m_sheets directly, so m_sheetIndex must be brought up to date after each change
// of a sheet's name or place.
std::optional<size_t> Workbook::FindSheetIndex(std::string_view name) const {
  const auto found = m_sheetIndex.find(FoldedKey(name));
  if (found == m_sheetIndex.end()) return std::nullopt;
  for (size_t i : found->second)  // in order: the first sheet of that name, as a scan finds it
    if (EqualsIgnoreCase(m_sheets[i]->Name(), name)) return i;
  return std::nullopt;
}

// Pushing in ascending order keeps each position list sorted, which FindSheetIndex needs to return
// the first sheet of a name.
void Workbook::IndexSheets() {
  m_sheetIndex.clear();
  for (size_t i = 0; i < m_sheets.size(); ++i) m_sheetIndex[FoldedKey(m_sheets[i]->Name())].push_back(i);
}

Sheet* Workbook::FindSheet(std::string_view name) {
  auto i = FindSheetIndex(name);
  return i ? m_sheets[*i].get() : nullptr;
}

const Sheet* Workbook::FindSheet(std::string_view name) const {
  auto i = FindSheetIndex(name);
  return i ? m_sheets[*i].get() : nullptr;
}

// A clash with the sheet at `except` is allowed, so sheet 2 can go from "data" to "Data". With
// nullopt, a match at any position is a clash.
void Workbook::CheckNewName(std::string_view name, std::optional<size_t> except) const {
  CheckSheetName(name);
  auto existing = FindSheetIndex(name);
  if (existing && existing != except)
    throw Error(ErrorCode::InvalidArgument,
                "a sheet named \"" + m_sheets[*existing]->Name() + "\" already exists (sheet names ignore case)");
}

Sheet& Workbook::AddSheet(std::string_view name) { return InsertSheet(m_sheets.size(), name); }

// The sheet goes last, so no index held by names, links or kept sheets has to move. The key is
// taken from the stored sheet because `name` has been moved from by then.
Sheet& Workbook::AppendSheetUnchecked(std::string name) {
  m_sheets.push_back(std::make_unique<Sheet>(std::move(name), m_strings.get()));
  m_sheetIndex[FoldedKey(m_sheets.back()->Name())].push_back(m_sheets.size() - 1);
  ++m_changes;
  return *m_sheets.back();
}

// The checks all come before the first change, so a refused call leaves the workbook as it was.
Sheet& Workbook::InsertSheet(size_t index, std::string_view name) {
  if (index > m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "cannot insert a sheet at " + std::to_string(index) + " in a workbook of " +
                                                std::to_string(m_sheets.size()));
  if (m_sheets.size() >= kMaxSheets) throw Error(ErrorCode::Limit, "a workbook holds at most 65535 sheets");
  CheckNewName(name, std::nullopt);
  std::vector<int> remap(m_sheets.size());
  // Maps old indexes to new ones: inserting at 1 among three sheets gives {0, 2, 3}.
  for (size_t i = 0; i < remap.size(); ++i) remap[i] = static_cast<int>(i < index ? i : i + 1);
  // A kept sheet standing right before `index` keeps its number, so the new sheet lands after it,
  // not in front of it.
  for (KeptSheet& k : m_keptSheets)
    if (k.before > index) ++k.before;
  m_sheets.insert(m_sheets.begin() + index, std::make_unique<Sheet>(std::string(name), m_strings.get()));
  if (index + 1 == m_sheets.size())
    m_sheetIndex[FoldedKey(name)].push_back(index);  // the others keep their places
  else
    IndexSheets();
  // The table is indexed by old positions, so it must be applied exactly once for each change of
  // the sheet order.
  RemapSheetIndexes(remap);
  ++m_changes;
  // The active sheet is pushed along with the sheets after the insertion point. The size test
  // covers the first sheet of an empty workbook, where index 0 must stay 0 and not point past the
  // end.
  if (m_sheets.size() > 1 && m_activeSheet >= index) ++m_activeSheet;
  return *m_sheets[index];
}

void Workbook::RenameSheet(size_t index, std::string_view newName) {
  GetSheet(index);
  CheckNewName(newName, index);
  // The comparison is exact, so a change of case alone still goes through, while an identical name
  // returns before a change is counted.
  if (m_sheets[index]->m_name == newName) return;
  // The data sources of pivot caches and of data consolidation name their sheet: they follow it.
  const std::string oldName = m_sheets[index]->Name();
  // Generic because it runs over both the workbook's carried records and each sheet's, which are
  // separate lists. Records for which RenamedSource returns nothing are left untouched.
  auto follow = [&](auto& records) {
    for (auto& r : records)
      if (std::optional<std::vector<uint8_t>> data = records::RenamedSource(r.id, r.data, oldName, newName)) {
        r.data = std::move(*data);
        r.pieceStarts.clear();  // a few dozen bytes: one record
      }
  };
  follow(m_carried);
  for (auto& sheet : m_sheets) follow(sheet->CarriedRecords());
  m_sheets[index]->m_name = std::string(newName);
  IndexSheets();
  ++m_changes;
}

// Walks the gaps between model sheets: at each step the kept sheets that stand before sheet i come
// first, in their stored order, then sheet i. With two model sheets and kept sheets before 1 and
// 2, the tabs are sheet 0, kept 0, sheet 1, kept 1.
std::vector<Tab> Workbook::Tabs() const {
  std::vector<Tab> tabs;
  tabs.reserve(m_sheets.size() + m_keptSheets.size());
  // The extra step at i == size emits the kept sheets after the last model sheet; the std::min
  // below also brings there any whose `before` lies past the end.
  for (size_t i = 0; i <= m_sheets.size(); ++i) {
    for (size_t k = 0; k < m_keptSheets.size(); ++k)
      if (std::min(m_keptSheets[k].before, m_sheets.size()) == i) tabs.push_back(Tab{true, k});
    if (i < m_sheets.size()) tabs.push_back(Tab{false, i});
  }
  return tabs;
}

// Rewrites every model sheet index held by links and names after the order of sheets changed.
// newIndexOfOld has one entry per sheet of the old order, -1 for a removed one; an index beyond
// the table counts as removed too. Counting the change is left to the callers, apart from names
// removed here.
void Workbook::RemapSheetIndexes(const std::vector<int>& newIndexOfOld) {
  auto map = [&](uint16_t old) { return old < newIndexOfOld.size() ? newIndexOfOld[old] : -1; };
  for (ExternSheetEntry& e : m_links.entries) {
    for (SheetRef* ref : {&e.first, &e.last}) {
      // Only this kind holds an index into m_sheets; the other kinds must not go through the
      // table.
      if (ref->kind != SheetRef::Kind::Sheet) continue;
      int ni = map(ref->index);
      *ref = ni < 0 ? SheetRef{SheetRef::Kind::Stored, 0xFFFF}
                    : SheetRef{SheetRef::Kind::Sheet, static_cast<uint16_t>(ni)};
    }
  }
  std::vector<size_t> gone;
  for (size_t i = 0; i < m_names.size(); ++i) {
    DefinedName& n = m_names[i];
    bool lost = false;
    if (n.localSheet) {
      int ni = map(*n.localSheet);
      if (ni < 0) {
        lost = true;
        n.localSheet.reset();
      } else {
        n.localSheet = static_cast<uint16_t>(ni);
      }
    }
    // Areas whose sheets keep their places (all of them when a sheet is added at the end) stay.
    if (std::all_of(n.areas.begin(), n.areas.end(), [&](const Area& a) { return map(a.sheet) == a.sheet; })) {
      // A name without areas always takes this path, so it is dropped only when the sheet it is
      // local to has gone.
      if (lost) gone.push_back(i);
      continue;
    }
    std::vector<Area> areas;
    for (Area a : n.areas) {
      int ni = map(a.sheet);
      if (ni < 0) continue;
      a.sheet = static_cast<uint16_t>(ni);
      areas.push_back(a);
    }
    // Losing some areas is not enough: a name with areas on sheets 0 and 1 keeps the first when
    // sheet 1 is removed. Only when none is left does the name go.
    if (!n.areas.empty() && areas.empty()) lost = true;
    n.areas = std::move(areas);
    if (lost) gone.push_back(i);
  }
  // Goes from the back because RemoveNameAt may erase and shift later names: with {2, 5}, erasing
  // 5 first leaves position 2 valid.
  for (size_t k = gone.size(); k-- > 0;) RemoveNameAt(gone[k]);
}

// A name of the file keeps its place as a hidden name that refers to #REF! (as a formula
// that used it now shows); a name added since is removed.
void Workbook::RemoveNameAt(size_t index) {
  ++m_changes;
  // Names at or past m_fileNameCount were added later and can be erased. Those before it are never
  // erased here, so the count stays correct.
  if (index >= m_fileNameCount) {
    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(index));
    // The positions after it have moved.
    m_nameIndex.clear();
    for (size_t i = 0; i < m_names.size(); ++i) IndexName(i);
    return;
  }
  DefinedName& n = m_names[index];
  const bool builtIn = n.builtIn != BuiltInName::None;
  // The fixed 14-byte head of a NAME record: byte 3 takes the count of characters and bytes 4 and
  // 5 hold the formula's length. The text and the formula follow it.
  std::vector<uint8_t> rec = {0x01, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // hidden; formula of 2 bytes
  if (builtIn) rec[0] |= 0x20;
  std::vector<uint8_t> text;
  if (builtIn) {
    // A built-in name is stored as one compressed character, its code, after the flag byte 0.
    text = {0, static_cast<uint8_t>(n.builtIn)};
  } else {
    std::u16string wide = ToUtf16(n.name);
    // Flag 1 announces UTF-16, written low byte first. The name "Tax" gives 3 characters in 7
    // bytes, so the whole record has 14 + 7 + 2 = 23 bytes.
    text.push_back(1);
    for (char16_t c : wide) {
      text.push_back(static_cast<uint8_t>(c));
      text.push_back(static_cast<uint8_t>(c >> 8));
    }
    rec[3] = static_cast<uint8_t>(wide.size());
  }
  if (builtIn) rec[3] = 1;
  rec.insert(rec.end(), text.begin(), text.end());
  rec.push_back(0x1C);  // tErr
  rec.push_back(static_cast<uint8_t>(CellError::Ref));
  // The name's text is left alone, so its entry in m_nameIndex still fits; `removed` is what makes
  // FindName pass over it.
  n.hidden = true;
  n.removed = true;
  n.areas.clear();
  n.record = std::move(rec);
}

void Workbook::RemoveSheet(size_t index) {
  GetSheet(index);
  std::vector<int> remap(m_sheets.size());
  // Removing sheet 1 of four gives {0, -1, 1, 2}. The table is built before the erase, while the
  // old count is still known.
  for (size_t i = 0; i < remap.size(); ++i) remap[i] = i == index ? -1 : static_cast<int>(i < index ? i : i - 1);
  // The removed sheet's changes stay counted, so the mark never goes back to an earlier one.
  m_changes += m_sheets[index]->Changes() + 1;
  m_sheets.erase(m_sheets.begin() + index);
  IndexSheets();
  // A kept sheet right before the removed one keeps its number and so stands before the sheet that
  // follows.
  for (KeptSheet& k : m_keptSheets)
    if (k.before > index) --k.before;
  RemapSheetIndexes(remap);
  // When the active sheet itself goes, its index stays and the next sheet becomes active; if it
  // was the last, the one before it does. With no sheets left the index is 0.
  if (m_activeSheet > index || (m_activeSheet == index && m_activeSheet >= m_sheets.size()))
    m_activeSheet = m_activeSheet ? m_activeSheet - 1 : 0;
}

void Workbook::MoveSheet(size_t from, size_t to) {
  GetSheet(from);
  if (to >= m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "cannot move a sheet to " + std::to_string(to) + " in a workbook of " +
                                                std::to_string(m_sheets.size()));
  if (from == to) return;
  // `order` lists old indexes in their new order and `remap` is its inverse. Moving 0 to 2 among
  // four sheets gives order {1, 2, 0, 3} and remap {2, 0, 1, 3}.
  std::vector<size_t> order(m_sheets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, from);
  std::vector<int> remap(m_sheets.size());
  for (size_t ni = 0; ni < order.size(); ++ni) remap[order[ni]] = static_cast<int>(ni);
  // The same shifts as a removal at `from` followed by an insertion at `to`, in that order, since
  // the second test needs the already shifted number.
  for (KeptSheet& k : m_keptSheets) {
    if (k.before > from) --k.before;
    if (k.before > to) ++k.before;
  }
  // Only the owning pointer moves, so a Sheet& obtained earlier still refers to the same sheet.
  auto moved = std::move(m_sheets[from]);
  m_sheets.erase(m_sheets.begin() + from);
  m_sheets.insert(m_sheets.begin() + to, std::move(moved));
  IndexSheets();
  RemapSheetIndexes(remap);
  ++m_changes;
  m_activeSheet = remap[m_activeSheet];
}

Sheet& Workbook::ReplaceSheet(size_t index, std::string_view name) {
  GetSheet(index);
  CheckNewName(name, index);
  // Removing and inserting at the same place does not cancel out. Replacing sheet 1 turns a kept
  // sheet's `before` of 2 into 1, and the insertion leaves it there; an active index of 1 would
  // end as 2. Both are therefore saved and put back.
  std::vector<size_t> before;
  before.reserve(m_keptSheets.size());
  for (const KeptSheet& k : m_keptSheets) before.push_back(k.before);
  const size_t active = m_activeSheet;
  RemoveSheet(index);
  // Cannot fail now: the name is free and the count as it was.
  Sheet& sheet = InsertSheet(index, name);
  for (size_t k = 0; k < m_keptSheets.size(); ++k) m_keptSheets[k].before = before[k];
  m_activeSheet = active;
  return sheet;
}

// First finds which EXTERNSHEET entries and names lead to the sheet, then scans for users of them.
// The first hit is returned: the other sheets in order (formulas, charts, then pivot tables and
// consolidation), then names, then kept sheets.
std::optional<std::string> Workbook::FindReferenceTo(size_t index) const {
  GetSheet(index);
  const std::vector<Tab> tabs = Tabs();
  // Ranges of sheets are compared by tab position because kept sheets stand between model sheets,
  // and an entry may begin or end at one. A reference that matches no tab gives -1.
  auto tabOf = [&](const SheetRef& ref) -> int {
    if (ref.kind == SheetRef::Kind::Stored) return -1;
    for (size_t t = 0; t < tabs.size(); ++t)
      if (tabs[t].kept == (ref.kind == SheetRef::Kind::Kept) && tabs[t].index == ref.index) return static_cast<int>(t);
    return -1;
  };
  int target = -1;
  for (size_t t = 0; t < tabs.size(); ++t)
    if (!tabs[t].kept && tabs[t].index == index) target = static_cast<int>(t);
  // The EXTERNSHEET entries whose sheets include this one.
  std::vector<bool> hitsXti(m_links.entries.size(), false);
  for (size_t i = 0; i < m_links.entries.size(); ++i) {
    const ExternSheetEntry& e = m_links.entries[i];
    // Entries of another SUPBOOK do not speak of this workbook's sheets, and without an internal
    // one no entry can hit.
    if (!m_links.internal || e.supBook != *m_links.internal) continue;
    const int first = tabOf(e.first), last = tabOf(e.last);
    // A range counts for the sheets inside it too. With tabs sheet 0, kept 0, sheet 1, sheet 2, an
    // entry from sheet 0 to sheet 2 spans tabs 0 to 3 and so includes sheet 1 at tab 2.
    hitsXti[i] = first >= 0 && last >= 0 && first <= target && target <= last;
  }
  records::TokenVisitor visit;
  visit.externSheet = [&](uint16_t ixti) { return ixti < hitsXti.size() && hitsXti[ixti]; };
  // The names that refer to the sheet, so a formula that uses one refers to it too.
  std::vector<bool> hitsName(m_names.size(), false);
  for (size_t i = 0; i < m_names.size(); ++i) {
    const DefinedName& n = m_names[i];
    // Names with areas are judged by those alone; the formula in the record is read only for a
    // live name that has none.
    for (const Area& a : n.areas) hitsName[i] = hitsName[i] || a.sheet == index;
    if (!hitsName[i] && n.areas.empty() && !n.removed)
      hitsName[i] = records::TokensRefer(records::NameFormula(n.record), visit);
  }
  // Set only now that hitsName is complete. Formulas number names from 1, so name 1 is hitsName[0]
  // and 0 matches nothing.
  visit.definedName = [&](uint16_t name) { return name >= 1 && name <= hitsName.size() && hitsName[name - 1]; };
  auto quoted = [](const std::string& sheet) { return "'" + sheet + "'"; };
  auto recordsRefer = [&](std::span<const uint8_t> bytes) {
    // Each record is a two-byte id and a two-byte length, low byte first, then its data. A length
    // of 22 moves `at` on by 26. A record that runs past the end stops the walk.
    for (size_t at = 0; at + 4 <= bytes.size();) {
      const uint16_t id = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
      const size_t len = static_cast<size_t>(bytes[at + 2] | (bytes[at + 3] << 8));
      if (at + 4 + len > bytes.size()) break;
      if (records::TokensRefer(records::FormulaOf(id, bytes.subspan(at + 4, len)), visit)) return true;
      at += 4 + len;
    }
    return false;
  };
  // A data source (a pivot cache's, a data consolidation's) on the sheet: a range there, or a
  // name that refers to it.
  auto sourceOnSheet = [&](const records::DataSource& source) {
    // A source without a name is a plain range, so its sheet's name decides alone. Otherwise a
    // sheet given with the name is the name's scope, and FindName matches that scope exactly.
    if (source.name.empty()) return EqualsIgnoreCase(source.sheet, m_sheets[index]->Name());
    std::optional<uint16_t> local;
    if (!source.sheet.empty()) {
      const std::optional<size_t> at = FindSheetIndex(source.sheet);
      if (!at) return false;
      local = static_cast<uint16_t>(*at);
    }
    const DefinedName* n = FindName(source.name, local);
    // FindName returns a pointer into m_names, so the subtraction gives the name's position.
    return n && hitsName[static_cast<size_t>(n - m_names.data())];
  };
  // One flag per cache in the order CacheSources returns them, as a pivot view refers to its cache
  // by that number.
  std::vector<bool> cacheOnSheet;
  for (const std::vector<records::DataSource>& sources : records::CacheSources(m_carried)) {
    bool on = false;
    for (const records::DataSource& source : sources) on = on || sourceOnSheet(source);
    cacheOnSheet.push_back(on);
  }
  for (size_t s = 0; s < m_sheets.size(); ++s) {
    if (s == index) continue;
    const Sheet& sheet = *m_sheets[s];
    std::optional<uint32_t> first;  // the first referring cell in row order, for a stable answer
    // Keys hold the row above an 8-bit column, so the smallest key is first in row order. Key
    // 0x0201 is row 2, column 1, reported as B3.
    for (const auto& [key, f] : sheet.Formulas()) {
      const Cell* cell = sheet.FindCell(key >> 8, key & 0xFF);
      // Skips formulas whose cell is absent or no longer takes its value from one, and saves
      // parsing those that come after a hit already found.
      if (!cell || !cell->FromFormula() || (first && *first < key)) continue;
      if (recordsRefer(f.records)) first = key;
      // A member of a shared formula refers through the group's formula.
      else if (f.anchor != KeptFormula::kNoAnchor)
        if (const KeptFormula* g = sheet.FindFormula(f.anchor >> 8, f.anchor & 0xFF); g && recordsRefer(g->records))
          first = key;
    }
    if (first)
      return "the formula in " + quoted(sheet.Name()) + "!" + ColumnLetters(*first & 0xFF) +
             std::to_string((*first >> 8) + 1);
    for (const SheetRecord& r : sheet.CarriedRecords())
      if (records::TokensRefer(records::FormulaOf(static_cast<uint16_t>(r.id), r.data), visit))
        return "a chart on the sheet " + quoted(sheet.Name());
    for (const SheetRecord& r : sheet.CarriedRecords()) {
      if (r.id == RecordId::SxView) {
        const std::optional<records::PivotView> view = records::ViewOf(r.data);
        if (view && view->cache < cacheOnSheet.size() && cacheOnSheet[view->cache])
          return "the pivot table \"" + view->name + "\" on the sheet " + quoted(sheet.Name());
      } else if (const std::optional<records::DataSource> source = records::SourceOf(r.id, r.data);
                 source && sourceOnSheet(*source)) {
        return "the data consolidation on the sheet " + quoted(sheet.Name());
      }
    }
  }
  for (size_t i = 0; i < m_names.size(); ++i) {
    const DefinedName& n = m_names[i];
    // Names with areas on the sheet lose those areas, and names local to it go with it, so neither
    // is reported.
    if (n.removed || !n.areas.empty() || n.localSheet == index || !hitsName[i]) continue;
    return "the defined name \"" + n.name + "\"";
  }
  for (const KeptSheet& k : m_keptSheets)
    if (recordsRefer(k.substream)) return "the chart sheet " + quoted(k.name);
  return std::nullopt;
}

// No change is counted, since Mark() carries the active index by value.
void Workbook::SetActiveSheet(size_t index) {
  GetSheet(index);
  m_activeSheet = index;
}

// Positions must be added in ascending order, as the lookups take the first match in the list.
void Workbook::IndexName(size_t position) { m_nameIndex[FoldedKey(m_names[position].name)].push_back(position); }

const std::vector<size_t>* Workbook::NamePositions(std::string_view name) const {
  const auto found = m_nameIndex.find(FoldedKey(name));
  return found == m_nameIndex.end() ? nullptr : &found->second;
}

// The scope must match exactly: a local lookup does not fall back to the workbook-wide name. The
// pointer goes into m_names, so adding or erasing a name may invalidate it.
const DefinedName* Workbook::FindName(std::string_view name, std::optional<uint16_t> localSheet) const {
  if (const std::vector<size_t>* positions = NamePositions(name))
    for (size_t i : *positions) {
      const DefinedName& n = m_names[i];
      if (!n.removed && n.localSheet == localSheet && EqualsIgnoreCase(n.name, name)) return &n;
    }
  return nullptr;
}

std::optional<size_t> Workbook::FindNameIndex(std::string_view name, std::optional<uint16_t> localSheet) const {
  if (const std::vector<size_t>* positions = NamePositions(name))
    for (size_t i : *positions)
      if (m_names[i].localSheet == localSheet && EqualsIgnoreCase(m_names[i].name, name)) return i;
  return std::nullopt;
}

// The name's text and scope stay as they are, so m_nameIndex needs no update. An unchanged row
// counts no change.
void Workbook::SetNameLastRow(size_t index, uint32_t lastRow) {
  if (index >= m_names.size() || m_names[index].areas.empty())
    throw Error(ErrorCode::InvalidArgument, "no defined name with an area at position " + std::to_string(index));
  Area& area = m_names[index].areas[0];
  CheckCellAddress(lastRow, area.lastColumn);
  if (lastRow < area.firstRow)
    throw Error(ErrorCode::InvalidArgument,
                "the area of the name \"" + m_names[index].name + "\" would end above its first row");
  if (area.lastRow == lastRow) return;
  area.lastRow = lastRow;
  ++m_changes;
}

// Works on a copy and finishes every check before touching the model. For a built-in name the
// caller's text is replaced by the standard one, so the lookup by text below finds it by its code.
void Workbook::SetName(const DefinedName& name) {
  DefinedName n = name;
  if (n.builtIn != BuiltInName::None) {
    const char* text = BuiltInNameText(n.builtIn);
    if (!text) throw Error(ErrorCode::InvalidArgument, "unknown built-in name code " + std::to_string(int(n.builtIn)));
    n.name = text;
  } else {
    CheckDefinedName(n.name);
  }
  if (n.localSheet) GetSheet(*n.localSheet);
  for (const Area& a : n.areas) {
    GetSheet(a.sheet);
    CheckCellAddress(a.lastRow, a.lastColumn);
    if (a.firstRow > a.lastRow || a.firstColumn > a.lastColumn)
      throw Error(ErrorCode::InvalidArgument, "the area of the name \"" + n.name + "\" has its corners reversed");
  }
  if (n.areas.empty()) throw Error(ErrorCode::InvalidArgument, "the name \"" + n.name + "\" needs an area");
  ++m_changes;
  if (const std::optional<size_t> existing = FindNameIndex(n.name, n.localSheet)) {
    // The same key: the index stays as it is.
    m_names[*existing] = std::move(n);
    return;
  }
  m_names.push_back(std::move(n));
  IndexName(m_names.size() - 1);
}

bool Workbook::RemoveName(std::string_view name, std::optional<uint16_t> localSheet) {
  for (size_t i = 0; i < m_names.size(); ++i) {
    const DefinedName& n = m_names[i];
    if (!n.removed && n.localSheet == localSheet && EqualsIgnoreCase(n.name, name)) {
      // Must be followed by the return: the erase may leave `n` dangling and shift the positions
      // the loop runs over.
      RemoveNameAt(i);
      return true;
    }
  }
  return false;
}

// The first reason added also turns IsReadOnly() on, as that only tests whether the list is empty.
void Workbook::AddReadOnlyReason(const std::string& reason) {
  if (std::find(m_readOnlyReasons.begin(), m_readOnlyReasons.end(), reason) == m_readOnlyReasons.end())
    m_readOnlyReasons.push_back(reason);
}

}  // namespace xls
