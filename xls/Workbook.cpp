// The workbook model: sheets, names and what was read but is not modelled.
#include "xls/Workbook.h"

#include <algorithm>

#include "xls/Error.h"
#include "xls/Limits.h"

namespace xls {

Workbook::Workbook() : m_strings(std::make_unique<StringPool>()) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Sheet& Workbook::GetSheet(size_t index) {
  if (index >= m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "sheet index " + std::to_string(index) +
                                                " does not exist (the workbook has " + std::to_string(m_sheets.size()) +
                                                " sheets)");
  return *m_sheets[index];
}

const Sheet& Workbook::GetSheet(size_t index) const { return const_cast<Workbook*>(this)->GetSheet(index); }

std::optional<size_t> Workbook::FindSheetIndex(std::string_view name) const {
  for (size_t i = 0; i < m_sheets.size(); ++i)
    if (EqualsIgnoreCase(m_sheets[i]->Name(), name)) return i;
  return std::nullopt;
}

Sheet* Workbook::FindSheet(std::string_view name) {
  auto i = FindSheetIndex(name);
  return i ? m_sheets[*i].get() : nullptr;
}

const Sheet* Workbook::FindSheet(std::string_view name) const {
  auto i = FindSheetIndex(name);
  return i ? m_sheets[*i].get() : nullptr;
}

void Workbook::CheckNewName(std::string_view name, std::optional<size_t> except) const {
  CheckSheetName(name);
  auto existing = FindSheetIndex(name);
  if (existing && existing != except)
    throw Error(ErrorCode::InvalidArgument,
                "a sheet named \"" + m_sheets[*existing]->Name() + "\" already exists (sheet names ignore case)");
}

Sheet& Workbook::AddSheet(std::string_view name) { return InsertSheet(m_sheets.size(), name); }

Sheet& Workbook::AppendSheetUnchecked(std::string name) {
  m_sheets.push_back(std::make_unique<Sheet>(std::move(name), m_strings.get()));
  return *m_sheets.back();
}

Sheet& Workbook::InsertSheet(size_t index, std::string_view name) {
  if (index > m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "cannot insert a sheet at " + std::to_string(index) + " in a workbook of " +
                                                std::to_string(m_sheets.size()));
  if (m_sheets.size() >= kMaxSheets) throw Error(ErrorCode::Limit, "a workbook holds at most 65535 sheets");
  CheckNewName(name, std::nullopt);
  std::vector<int> remap(m_sheets.size());
  for (size_t i = 0; i < remap.size(); ++i) remap[i] = static_cast<int>(i < index ? i : i + 1);
  m_sheets.insert(m_sheets.begin() + index, std::make_unique<Sheet>(std::string(name), m_strings.get()));
  RemapSheetIndexes(remap);
  if (m_sheets.size() > 1 && m_activeSheet >= index) ++m_activeSheet;
  return *m_sheets[index];
}

void Workbook::RenameSheet(size_t index, std::string_view newName) {
  GetSheet(index);
  CheckNewName(newName, index);
  m_sheets[index]->m_name = std::string(newName);
}

void Workbook::RemapSheetIndexes(const std::vector<int>& newIndexOfOld) {
  auto map = [&](uint16_t old) { return old < newIndexOfOld.size() ? newIndexOfOld[old] : -1; };
  std::vector<DefinedName> kept;
  for (DefinedName& n : m_names) {
    if (n.localSheet) {
      int ni = map(*n.localSheet);
      if (ni < 0) continue;
      n.localSheet = static_cast<uint16_t>(ni);
    }
    std::vector<Area> areas;
    for (Area a : n.areas) {
      int ni = map(a.sheet);
      if (ni < 0) continue;
      a.sheet = static_cast<uint16_t>(ni);
      areas.push_back(a);
    }
    bool hadAreas = !n.areas.empty();
    n.areas = std::move(areas);
    if (hadAreas && n.areas.empty()) continue;
    kept.push_back(std::move(n));
  }
  m_names = std::move(kept);
}

void Workbook::RemoveSheet(size_t index) {
  GetSheet(index);
  std::vector<int> remap(m_sheets.size());
  for (size_t i = 0; i < remap.size(); ++i) remap[i] = i == index ? -1 : static_cast<int>(i < index ? i : i - 1);
  m_sheets.erase(m_sheets.begin() + index);
  RemapSheetIndexes(remap);
  if (m_activeSheet > index || (m_activeSheet == index && m_activeSheet >= m_sheets.size()))
    m_activeSheet = m_activeSheet ? m_activeSheet - 1 : 0;
}

void Workbook::MoveSheet(size_t from, size_t to) {
  GetSheet(from);
  if (to >= m_sheets.size())
    throw Error(ErrorCode::InvalidArgument, "cannot move a sheet to " + std::to_string(to) + " in a workbook of " +
                                                std::to_string(m_sheets.size()));
  if (from == to) return;
  std::vector<size_t> order(m_sheets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  order.erase(order.begin() + from);
  order.insert(order.begin() + to, from);
  std::vector<int> remap(m_sheets.size());
  for (size_t ni = 0; ni < order.size(); ++ni) remap[order[ni]] = static_cast<int>(ni);
  auto moved = std::move(m_sheets[from]);
  m_sheets.erase(m_sheets.begin() + from);
  m_sheets.insert(m_sheets.begin() + to, std::move(moved));
  RemapSheetIndexes(remap);
  m_activeSheet = remap[m_activeSheet];
}

void Workbook::SetActiveSheet(size_t index) {
  GetSheet(index);
  m_activeSheet = index;
}

const DefinedName* Workbook::FindName(std::string_view name, std::optional<uint16_t> localSheet) const {
  for (const DefinedName& n : m_names)
    if (n.localSheet == localSheet && EqualsIgnoreCase(n.name, name)) return &n;
  return nullptr;
}

std::optional<size_t> Workbook::FindNameIndex(std::string_view name, std::optional<uint16_t> localSheet) const {
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i].localSheet == localSheet && EqualsIgnoreCase(m_names[i].name, name)) return i;
  return std::nullopt;
}

void Workbook::SetNameLastRow(size_t index, uint32_t lastRow) {
  if (index >= m_names.size() || m_names[index].areas.empty())
    throw Error(ErrorCode::InvalidArgument, "no defined name with an area at position " + std::to_string(index));
  Area& area = m_names[index].areas[0];
  CheckCellAddress(lastRow, area.lastColumn);
  if (lastRow < area.firstRow)
    throw Error(ErrorCode::InvalidArgument,
                "the area of the name \"" + m_names[index].name + "\" would end above its first row");
  area.lastRow = lastRow;
}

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
  for (DefinedName& existing : m_names) {
    if (existing.localSheet == n.localSheet && EqualsIgnoreCase(existing.name, n.name)) {
      existing = std::move(n);
      return;
    }
  }
  m_names.push_back(std::move(n));
}

bool Workbook::RemoveName(std::string_view name, std::optional<uint16_t> localSheet) {
  for (auto it = m_names.begin(); it != m_names.end(); ++it) {
    if (it->localSheet == localSheet && EqualsIgnoreCase(it->name, name)) {
      m_names.erase(it);
      return true;
    }
  }
  return false;
}

void Workbook::AddReadOnlyReason(const std::string& reason) {
  if (std::find(m_readOnlyReasons.begin(), m_readOnlyReasons.end(), reason) == m_readOnlyReasons.end())
    m_readOnlyReasons.push_back(reason);
}

}  // namespace xls
