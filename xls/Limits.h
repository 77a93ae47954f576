// The limits of the BIFF8 format that the library enforces at its API edge, and the checks
// that throw Error(Limit) or Error(InvalidArgument) with the numbers that explain them.
#pragma once

#include <cstdint>
#include <string_view>

namespace xls {

inline constexpr uint32_t kMaxRows = 65536;           // rows 0..65535
inline constexpr uint32_t kMaxColumns = 256;          // columns 0..255 (A..IV)
inline constexpr uint32_t kMaxCellTextUnits = 32767;  // UTF-16 units of one cell's text
inline constexpr uint32_t kMaxSheetNameUnits = 31;    // UTF-16 units of a sheet name
inline constexpr uint32_t kMaxDefinedNameUnits = 255;
inline constexpr uint32_t kMaxCellFormats = 4050;  // XF records Excel 97-2003 accepts
inline constexpr uint32_t kMaxFonts = 511;
inline constexpr uint32_t kMaxSheets = 65535;

// Throws Error(Limit) when row or col is outside the sheet.
void CheckCellAddress(uint32_t row, uint32_t col);
// Throws Error(InvalidArgument) for an empty name, one with [ ] : * ? / \ or a leading or
// trailing apostrophe, and Error(Limit) for a name over 31 UTF-16 units. Invalid UTF-8 is
// InvalidArgument.
void CheckSheetName(std::string_view name);
// Throws Error(Limit) when the UTF-8 text is longer than 32,767 UTF-16 units,
// Error(InvalidArgument) when it is not valid UTF-8.
void CheckCellText(std::string_view text);

}  // namespace xls
