// The limits of an Office Open XML worksheet that the library enforces at its API edge, the
// checks that throw Error(Limit) or Error(InvalidArgument) with the numbers that explain them,
// and the A1 references (columns A..XFD) cells are addressed by in the XML.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

inline constexpr uint32_t kMaxRows = 1048576;         // rows 0..1048575 (1..1048576 in the file)
inline constexpr uint32_t kMaxColumns = 16384;        // columns 0..16383 (A..XFD)
inline constexpr uint32_t kMaxCellTextUnits = 32767;  // UTF-16 units of one cell's text
inline constexpr uint32_t kMaxSheetNameUnits = 31;    // UTF-16 units of a sheet name
inline constexpr uint32_t kMaxDefinedNameUnits = 255;
inline constexpr uint32_t kMaxCellFormats = 64000;  // cell formats (xf) a workbook may hold

// Throws Error(Limit) when row or col (both 0-based) is outside the sheet.
void CheckCellAddress(uint32_t row, uint32_t col);
// Throws Error(InvalidArgument) for an empty name, one with [ ] : * ? / \ or a control
// character, one beginning or ending with an apostrophe, the name "History" (Excel keeps it
// for itself), and invalid UTF-8; Error(Limit) for a name over 31 UTF-16 units.
void CheckSheetName(std::string_view name);
// Throws Error(InvalidArgument) for a defined name Excel would not take: empty, not starting
// with a letter, '_' or '\', holding a space or a character other than letters, digits, '_',
// '.', '\' and '?', or looking like a cell reference (A1, R1C1, R, C); Error(Limit) over 255.
void CheckDefinedName(std::string_view name);
// Throws Error(Limit) when the UTF-8 text is longer than 32,767 UTF-16 units,
// Error(InvalidArgument) when it is not valid UTF-8.
void CheckCellText(std::string_view text);

// Whether two sheet names are the same to Excel (letters compared without case).
bool SameSheetName(std::string_view a, std::string_view b);
// UTF-16 units of valid UTF-8 text, -1 when it is not valid UTF-8.
int64_t Utf16Length(std::string_view utf8);

// "A", "Z", "AA", ... "XFD" for columns 0, 25, 26, ... 16383.
std::string ColumnName(uint32_t col);
// Appends "B7" for (6, 1) to `out` (no allocation past what `out` needs).
void AppendCellReference(std::string& out, uint32_t row, uint32_t col);
// A cell reference ("B7", "$B$7") as 0-based row and column; nullopt when it is not one or
// lies outside the sheet's limits.
struct CellAddress {
  uint32_t row = 0;
  uint32_t col = 0;
};
std::optional<CellAddress> ParseCellReference(std::string_view ref);
// The column of a reference's letters alone ("XFD" -> 16383); nullopt past XFD or not letters.
std::optional<uint32_t> ParseColumnName(std::string_view letters);

}  // namespace xlsx
