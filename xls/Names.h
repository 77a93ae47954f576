// Defined names: a name that refers to one or more areas of sheets (Sheet!$A$1:$B$10), either
// for the whole workbook or local to one sheet, and the built-in names (Print_Area, ...).
// Sheet indexes in names follow the sheets when they are moved or removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

class Workbook;

struct Area {
  uint16_t sheet = 0;  // index of the sheet in the workbook
  uint32_t firstRow = 0, lastRow = 0;
  uint16_t firstColumn = 0, lastColumn = 0;
  // Relative (no $) parts, as the file had them; names made by the library are absolute.
  bool firstRowRelative = false, firstColumnRelative = false;
  bool lastRowRelative = false, lastColumnRelative = false;
  bool operator==(const Area&) const = default;
};

enum class BuiltInName : uint8_t {
  ConsolidateArea = 0x00,
  AutoOpen = 0x01,
  AutoClose = 0x02,
  Extract = 0x03,
  Database = 0x04,
  Criteria = 0x05,
  PrintArea = 0x06,
  PrintTitles = 0x07,
  Recorder = 0x08,
  DataForm = 0x09,
  AutoActivate = 0x0A,
  AutoDeactivate = 0x0B,
  SheetTitle = 0x0C,
  FilterDatabase = 0x0D,
  None = 0xFF,
};

struct DefinedName {
  std::string name;  // for a built-in name, its text ("Print_Area")
  BuiltInName builtIn = BuiltInName::None;
  std::optional<uint16_t> localSheet;  // nullopt: the whole workbook
  bool hidden = false;
  std::vector<Area> areas;  // one for a plain range; Print_Titles may have two
  // A name read that is not areas of sheets (a formula, a constant, #REF!, a macro, ...): its
  // NAME record's data as read, written back as it is (with the local sheet's current tab).
  // Empty for a name that is areas.
  std::vector<uint8_t> record = {};
  // Removed since the file was read: kept in its place (hidden, #REF!) for the formulas that
  // refer to names by position; FindName passes over it and SetName of its name reuses it.
  bool removed = false;
};

// A sheet that a 3-D reference names through an EXTERNSHEET entry. Sheet and Kept follow
// their sheet when sheets are added, moved or removed (a removed sheet becomes Stored -1, a
// sheet that cannot be found, as the format says).
struct SheetRef {
  enum class Kind : uint8_t { Sheet, Kept, Stored };
  Kind kind = Kind::Stored;
  uint16_t index = 0;  // Sheet: model sheet index; Kept: Workbook::KeptSheets() index; Stored: as stored
  bool operator==(const SheetRef&) const = default;
};

// One EXTERNSHEET entry (XTI): a SUPBOOK and the first and last sheet of the reference.
// Formulas and names refer to entries by position, so entries are only ever appended.
struct ExternSheetEntry {
  uint16_t supBook = 0;
  SheetRef first, last;
};

// "Print_Area", ...; nullptr for None or a code this table does not know.
const char* BuiltInNameText(BuiltInName b);
// Column letters: 0 -> "A", 255 -> "IV".
std::string ColumnLetters(uint32_t col);
// "$A$1:$B$10" (a single cell "$A$1"), honouring the relative flags.
std::string FormatAreaCells(const Area& area);
// "Sheet1!$A$1:$B$10"; the sheet name is quoted ('It''s here'!$A$1) when it needs to be.
std::string FormatArea(const Workbook& workbook, const Area& area);
// Parses one area: "Sheet!$A$1:$B$10", "'My sheet'!A1", with or without a leading '=' and
// with or without '$' (whole rows or columns such as A:C are not accepted). The sheet must
// exist (compared without case). Throws Error(InvalidArgument) naming what is wrong.
Area ParseArea(const Workbook& workbook, std::string_view reference);
// Throws Error(InvalidArgument) for a name Excel would refuse (empty, spaces, a leading digit,
// characters other than letters, digits, '_', '.', '\', or one that reads as a cell address)
// and Error(Limit) past 255 characters.
void CheckDefinedName(std::string_view name);
// Whether CheckDefinedName takes the name, without an exception for one it refuses.
bool IsValidDefinedName(std::string_view name);

}  // namespace xls
