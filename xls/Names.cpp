// Defined names: formatting and parsing of area references.
#include "xls/Names.h"

#include <cctype>

#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Strings.h"
#include "xls/Workbook.h"

namespace xls {

// Converts areas to and from their text form and decides which defined names are acceptable.
// FormatArea joins the sheet name, quoted if NeedsQuotes says so, to the cells from
// FormatAreaCells; ParseArea splits such text again, looks the sheet up in the workbook and hands
// each corner to ParseCell. The defined-name checks also use ParseCell, to refuse names that read
// as a cell. Rows and columns are zero-based in an Area and one-based in text.
const char* BuiltInNameText(BuiltInName b) {
  switch (b) {
    case BuiltInName::ConsolidateArea:
      return "Consolidate_Area";
    case BuiltInName::AutoOpen:
      return "Auto_Open";
    case BuiltInName::AutoClose:
      return "Auto_Close";
    case BuiltInName::Extract:
      return "Extract";
    case BuiltInName::Database:
      return "Database";
    case BuiltInName::Criteria:
      return "Criteria";
    case BuiltInName::PrintArea:
      return "Print_Area";
    case BuiltInName::PrintTitles:
      return "Print_Titles";
    case BuiltInName::Recorder:
      return "Recorder";
    case BuiltInName::DataForm:
      return "Data_Form";
    case BuiltInName::AutoActivate:
      return "Auto_Activate";
    case BuiltInName::AutoDeactivate:
      return "Auto_Deactivate";
    case BuiltInName::SheetTitle:
      return "Sheet_Title";
    case BuiltInName::FilterDatabase:
      return "_FilterDatabase";
    case BuiltInName::None:
      return nullptr;
  }
  // Reached only by a value outside the enumerators, such as a byte cast to the enum.
  return nullptr;
}

std::string ColumnLetters(uint32_t col) {
  std::string s;
  // Letters form a base 26 without a zero digit, hence the one-based n and the n - 1 in each step.
  // Column 255: n = 256 gives 255 % 26 = 21, 'V', then n = 9 gives 'I', so "IV".
  uint32_t n = col + 1;
  while (n > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return s;
}

std::string FormatAreaCells(const Area& a) {
  auto cell = [](uint32_t row, uint32_t col, bool rowRel, bool colRel) {
    return std::string(colRel ? "" : "$") + ColumnLetters(col) + (rowRel ? "" : "$") + std::to_string(row + 1);
  };
  std::string s = cell(a.firstRow, a.firstColumn, a.firstRowRelative, a.firstColumnRelative);
  if (a.lastRow != a.firstRow || a.lastColumn != a.firstColumn)
    s += ":" + cell(a.lastRow, a.lastColumn, a.lastRowRelative, a.lastColumnRelative);
  return s;
}

namespace {
bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return true;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return true;
  // A name that reads as a cell address (A1, IV65536) must be quoted too.
  size_t i = 0;
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) ++i;
  // One to three letters followed only by digits count as an address, whatever their range:
  // "ABC999999" is quoted although no such cell exists, while "Sheet1" has five letters and stays
  // plain.
  if (i > 0 && i <= 3 && i < name.size()) {
    size_t j = i;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
    if (j == name.size()) return true;
  }
  return false;
}

// Reads one corner such as "B7" or "$B$7", which must fill all of s. Returns false on failure,
// leaving row and col unset; the two flags are written in either case, so callers must use the
// outputs only after true.
bool ParseCell(std::string_view s, uint32_t& row, uint32_t& col, bool& rowRel, bool& colRel) {
  size_t i = 0;
  colRel = true;
  rowRel = true;
  if (i < s.size() && s[i] == '$') {
    colRel = false;
    ++i;
  }
  uint32_t c = 0;
  size_t letters = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
    // Inverse of ColumnLetters, with A = 1: "IV" gives 9 * 26 + 22 = 256, which becomes column 255
    // below.
    c = c * 26 + (std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
    ++i;
    // The caps of three letters and seven digits keep c and r far from overflow, so the range test
    // after the loops can rely on them.
    if (++letters > 3) return false;
  }
  if (letters == 0) return false;
  if (i < s.size() && s[i] == '$') {
    rowRel = false;
    ++i;
  }
  uint64_t r = 0;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    r = r * 10 + (s[i] - '0');
    ++i;
    if (++digits > 7) return false;
  }
  if (digits == 0 || i != s.size() || r == 0) return false;
  // Both values are still one-based here, so 256 and 65536 are the last ones allowed; the
  // subtraction has to come after this test.
  if (c > kMaxColumns || r > kMaxRows) return false;
  row = static_cast<uint32_t>(r - 1);
  col = c - 1;
  return true;
}
}  // namespace

std::string FormatArea(const Workbook& workbook, const Area& area) {
  std::string sheet = area.sheet < workbook.SheetCount() ? workbook.GetSheet(area.sheet).Name() : "#REF";
  if (NeedsQuotes(sheet)) {
    std::string q = "'";
    for (char c : sheet) {
      // An apostrophe inside a quoted name is doubled, which ParseArea undoes.
      if (c == '\'')
        q += "''";
      else
        q += c;
    }
    sheet = q + "'";
  }
  return sheet + "!" + FormatAreaCells(area);
}

Area ParseArea(const Workbook& workbook, std::string_view ref) {
  // Always throws; the Area return type only lets callers write "return fail(...)". It captures
  // ref by reference, so the message shows the text without a leading '='.
  auto fail = [&](const std::string& why) -> Area {
    throw Error(ErrorCode::InvalidArgument, "the reference \"" + std::string(ref) + "\" " + why);
  };
  if (!ref.empty() && ref[0] == '=') ref.remove_prefix(1);  // "=Sheet!$A$1", as RefersTo gives it
  std::string sheetName;
  std::string_view rest;
  if (!ref.empty() && ref[0] == '\'') {
    size_t i = 1;
    for (;; ++i) {
      if (i >= ref.size()) return fail("has an unterminated quoted sheet name");
      if (ref[i] == '\'') {
        // Two apostrophes stand for one in the name and a single one ends it: 'It''s'!A1 names the
        // sheet It's. The extra ++i steps over the second of the pair.
        if (i + 1 < ref.size() && ref[i + 1] == '\'') {
          sheetName += '\'';
          ++i;
          continue;
        }
        break;
      }
      sheetName += ref[i];
    }
    // i is on the closing apostrophe, so '!' must come next and the cells start two further on.
    if (i + 1 >= ref.size() || ref[i + 1] != '!') return fail("needs '!' after the sheet name");
    rest = ref.substr(i + 2);
  } else {
    // Searching from the end keeps any earlier '!' as part of the sheet name.
    size_t bang = ref.rfind('!');
    if (bang == std::string_view::npos) return fail("names no sheet (Sheet!$A$1:$B$10)");
    sheetName = std::string(ref.substr(0, bang));
    rest = ref.substr(bang + 1);
  }
  auto index = workbook.FindSheetIndex(sheetName);
  if (!index) return fail("names the sheet '" + sheetName + "', which does not exist");
  Area a;
  a.sheet = static_cast<uint16_t>(*index);
  size_t colon = rest.find(':');
  std::string_view first = rest.substr(0, colon);
  // Without a colon both corners are the same cell. With two colons, as in A1:B2:C3, last becomes
  // "B2:C3", which ParseCell refuses.
  std::string_view last = colon == std::string_view::npos ? first : rest.substr(colon + 1);
  uint32_t r1, c1, r2, c2;
  if (!ParseCell(first, r1, c1, a.firstRowRelative, a.firstColumnRelative) ||
      !ParseCell(last, r2, c2, a.lastRowRelative, a.lastColumnRelative))
    return fail("is not an area such as $A$1:$B$10 within A1:IV65536");
  // Corners may be given in any order: B10:A1 yields rows 0 to 9 and columns 0 to 1.
  a.firstRow = std::min(r1, r2);
  a.lastRow = std::max(r1, r2);
  a.firstColumn = static_cast<uint16_t>(std::min(c1, c2));
  a.lastColumn = static_cast<uint16_t>(std::max(c1, c2));
  return a;
}

bool IsValidDefinedName(std::string_view name) {
  if (name.empty()) return false;
  const int64_t units = Utf16Length(name);
  if (units < 0 || units > kMaxDefinedNameUnits) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  // Bytes from 0x80 up belong to non-ASCII characters, which are accepted without asking whether
  // they are letters.
  if (!(std::isalpha(first) || first == '_' || first == '\\' || first >= 0x80)) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c >= 0x80)) return false;
  uint32_t r, c;
  bool rr, cr;
  // Only addresses inside the sheet are refused: "AB12" is a cell, but "TAX2024" passes because
  // TAX lies beyond column 256. A lone R or C is refused as well, since it means a row or column
  // in R1C1 notation.
  return !ParseCell(name, r, c, rr, cr) &&
         !((name[0] == 'R' || name[0] == 'r' || name[0] == 'C' || name[0] == 'c') && name.size() == 1);
}

// Accepted names leave at once; for the others the same rules run again, in the same order, to
// pick the message. A rule changed in IsValidDefinedName must be changed here too, or a refused
// name would return without an exception.
void CheckDefinedName(std::string_view name) {
  if (IsValidDefinedName(name)) return;
  if (name.empty()) throw Error(ErrorCode::InvalidArgument, "a defined name cannot be empty");
  int64_t units = Utf16Length(name);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "a defined name must be valid UTF-8");
  if (units > kMaxDefinedNameUnits)
    throw Error(ErrorCode::Limit, "the defined name \"" + std::string(name.substr(0, 40)) + "...\" has " +
                                      std::to_string(units) + " characters; at most 255 are allowed");
  unsigned char first = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(first) || first == '_' || first == '\\' || first >= 0x80))
    throw Error(ErrorCode::InvalidArgument,
                "the defined name \"" + std::string(name) + "\" must start with a letter, '_' or '\\'");
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c >= 0x80))
      throw Error(ErrorCode::InvalidArgument,
                  "the defined name \"" + std::string(name) + "\" holds a character Excel does not allow in names");
  uint32_t r, c;
  bool rr, cr;
  if (ParseCell(name, r, c, rr, cr) ||
      ((name[0] == 'R' || name[0] == 'r' || name[0] == 'C' || name[0] == 'c') && name.size() == 1))
    throw Error(ErrorCode::InvalidArgument, "the defined name \"" + std::string(name) + "\" reads as a cell address");
}

}  // namespace xls
