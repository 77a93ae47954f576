// Cells of a sheet: a cell is a small fixed-size value (12 bytes) holding its column, its
// cell format (XF index), its kind and its value; text is an index into the workbook's
// StringPool. A formula cell is kept as the value it last computed (its cached value).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace xls {

enum class CellType : uint8_t { Empty, Blank, Number, Text, Boolean, Error };

// Excel's error values as BOOLERR stores them.
enum class CellError : uint8_t {
  Null = 0x00,
  Div0 = 0x07,
  Value = 0x0F,
  Ref = 0x17,
  Name = 0x1D,
  Num = 0x24,
  NA = 0x2A,
  GettingData = 0x2B,
};
const char* CellErrorText(CellError e);  // "#DIV/0!", ...

class Cell {
 public:
  Cell() = default;
  static Cell Blank(uint8_t col, uint16_t xf) { return Cell(col, CellType::Blank, xf); }
  static Cell Number(uint8_t col, double v, uint16_t xf) {
    Cell c(col, CellType::Number, xf);
    std::memcpy(c.m_bits, &v, 8);
    return c;
  }
  static Cell Text(uint8_t col, uint32_t stringIndex, uint16_t xf) {
    Cell c(col, CellType::Text, xf);
    c.m_bits[0] = stringIndex;
    return c;
  }
  static Cell Boolean(uint8_t col, bool v, uint16_t xf) {
    Cell c(col, CellType::Boolean, xf);
    c.m_bits[0] = v ? 1 : 0;
    return c;
  }
  static Cell ErrorValue(uint8_t col, CellError e, uint16_t xf) {
    Cell c(col, CellType::Error, xf);
    c.m_bits[0] = static_cast<uint8_t>(e);
    return c;
  }

  uint16_t Column() const { return m_col; }
  CellType Type() const { return static_cast<CellType>(m_type & 0x7F); }
  uint16_t FormatIndex() const { return m_xf; }
  void SetFormatIndex(uint16_t xf) { m_xf = xf; }
  // True when the cell held a formula in the file it was read from (the value is its result).
  bool FromFormula() const { return m_type & 0x80; }
  void MarkFromFormula() { m_type |= 0x80; }

  double NumberValue() const {
    double v;
    std::memcpy(&v, m_bits, 8);
    return v;
  }
  uint32_t StringIndex() const { return m_bits[0]; }
  bool BooleanValue() const { return m_bits[0] != 0; }
  CellError ErrorCode() const { return static_cast<CellError>(m_bits[0]); }

 private:
  Cell(uint8_t col, CellType type, uint16_t xf) : m_col(col), m_type(static_cast<uint8_t>(type)), m_xf(xf) {}
  uint32_t m_bits[2] = {0, 0};
  uint8_t m_col = 0;
  uint8_t m_type = 0;
  uint16_t m_xf = 0;
};
static_assert(sizeof(Cell) == 12);

// A cell's value as callers see it; text points into the workbook's string pool.
struct CellValue {
  CellType type = CellType::Empty;
  double number = 0;
  std::string_view text;
  bool boolean = false;
  CellError error = CellError::Null;
  uint16_t formatIndex = 0;
  bool fromFormula = false;
};

}  // namespace xls
