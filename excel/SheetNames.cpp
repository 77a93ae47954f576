// Sheet names for source tables.
#include "excel/SheetNames.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "excel/CellText.h"
#include "excel/sql/TableStore.h"
#include "xls/Limits.h"
#include "xls/Strings.h"

namespace transita {
namespace {

// Maps table names to unique sheet names in two passes: names that are already valid claim
// themselves, then the others are repaired and numbered until free. Both passes share one set of
// taken keys, so a repaired name cannot displace one that a valid table keeps. Sorting and
// removing duplicates first makes the result independent of the order of the input.
bool IsForbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
}

// The text cut to `units` UTF-16 units on a character boundary.
std::string CutToUnits(std::string_view valid, size_t units) {
  return std::string(valid.substr(0, Utf8PrefixForUnits(valid, units)));
}

// The names taken so far, folded as the workbook compares them.
class TakenNames {
 public:
  bool IsFree(const std::string& sheet) const {
    return !m_keys.count(xls::FoldedKey(sheet)) && !m_keys.count(xls::FoldedKey(sql::DefinedNameFor(sheet)));
  }
  void Take(const std::string& sheet) {
    m_keys.insert(xls::FoldedKey(sheet));
    m_keys.insert(xls::FoldedKey(sql::DefinedNameFor(sheet)));
  }

 private:
  std::unordered_set<std::string> m_keys;
};

}  // namespace

std::string ValidSheetName(std::string_view name) {
  std::string repaired;
  AppendRepairedUtf8(name, repaired);
  std::string out;
  // U+FFFD stands for bytes that were no text: they become "_" like the forbidden characters.
  for (size_t at = 0; at < repaired.size();) {
    if (repaired.compare(at, 3, "\xEF\xBF\xBD") == 0) {
      out += '_';
      at += 3;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(repaired[at]);
    out += IsForbidden(c) ? '_' : repaired[at];
    ++at;
  }
  out = CutToUnits(out, xls::kMaxSheetNameUnits);
  // The engine reads a table name ending in "$" as the worksheet itself ("Price$" is the sheet
  // Price): such a name cannot be a sheet's own, so its "$"s go.
  while (!out.empty() && out.back() == '$') out.pop_back();
  if (out.empty()) return "_";
  if (out.front() == '\'') out.front() = '_';
  if (out.back() == '\'') out.back() = '_';
  return out;
}

std::map<std::string, std::string> MapSheetNames(std::vector<std::string> tables) {
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  std::map<std::string, std::string> sheets;
  TakenNames taken;
  std::vector<const std::string*> rest;
  for (const std::string& table : tables) {
    if (ValidSheetName(table) == table && taken.IsFree(table)) {
      sheets[table] = table;
      taken.Take(table);
    } else {
      rest.push_back(&table);
    }
  }
  for (const std::string* table : rest) {
    const std::string base = ValidSheetName(*table);
    std::string sheet = base;
    // The suffix is put on the base, not on the last attempt, so suffixes do not pile up. For a
    // taken 31-unit name, "~2" leaves 29 units of the base.
    for (unsigned n = 2; !taken.IsFree(sheet); ++n) {
      const std::string suffix = "~" + std::to_string(n);
      sheet = CutToUnits(base, xls::kMaxSheetNameUnits - suffix.size()) + suffix;
    }
    sheets[*table] = sheet;
    taken.Take(sheet);
  }
  return sheets;
}

std::string SheetNameFor(const std::string& table, const std::vector<std::string>& tables) {
  std::vector<std::string> all = tables;
  // A table already in the list does no harm, since MapSheetNames drops duplicates.
  all.push_back(table);
  return MapSheetNames(std::move(all))[table];
}

std::string ContinuationSheetName(std::string_view sheet, unsigned part) {
  const std::string suffix = " (" + std::to_string(part) + ")";
  // Part 2 adds " (2)", 4 units, which leaves 27 for the sheet name.
  std::string base = CutToUnits(sheet, xls::kMaxSheetNameUnits - suffix.size());
  return base + suffix;
}

}  // namespace transita
