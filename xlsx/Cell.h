// Cells as the library takes them (CellInput, for a row being written) and gives them back
// (CellValue, from a sheet being read). A date is a number (days since 1900-01-00, or 1904)
// with a cell format whose number format shows a date: Styles::IsDateFormat tells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

enum class CellType : uint8_t {
  Empty,   // no cell at all (a gap in a row being written)
  Blank,   // a cell with a format and no value
  Number,  // also dates and times, by their format
  Text,    // shared or inline string, or a formula's text result
  Boolean,
  Error,  // "#N/A", "#DIV/0!", ... (read only)
};

// One cell of a row being written. The text is only looked at during the call it is passed to.
struct CellInput {
  CellType type = CellType::Empty;
  uint32_t style = 0;  // cell format index (Styles::AddCellFormat); 0 is the default
  double number = 0;
  std::string_view text;

  static CellInput Empty() { return {}; }
  static CellInput Blank(uint32_t style) { return {CellType::Blank, style, 0, {}}; }
  static CellInput Number(double v, uint32_t style = 0) { return {CellType::Number, style, v, {}}; }
  // A date or time as its serial number (days since 1899-12-30, the fraction the time of day);
  // `style` must be a cell format with a date number format.
  static CellInput Date(double serial, uint32_t style) { return {CellType::Number, style, serial, {}}; }
  static CellInput Text(std::string_view t, uint32_t style = 0) { return {CellType::Text, style, 0, t}; }
  static CellInput Boolean(bool b, uint32_t style = 0) { return {CellType::Boolean, style, b ? 1.0 : 0.0, {}}; }
};

// One cell read from a sheet.
struct CellValue {
  uint32_t col = 0;  // 0-based
  CellType type = CellType::Blank;
  uint32_t style = 0;
  bool date = false;    // a number whose format shows a date or time
  double number = 0;    // Number, Boolean (0 or 1)
  std::string text;     // Text, Error ("#N/A")
  std::string formula;  // the formula as written (no '='), "" for a constant; the value is its last result
};

}  // namespace xlsx
