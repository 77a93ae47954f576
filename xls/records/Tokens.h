// Formula tokens (parsed expressions, Ptg) as BIFF8 stores them in FORMULA, SHRFMLA, ARRAY,
// NAME and a chart's BRAI records: walked only to find what they refer to, never rewritten.
// Not responsible for evaluating formulas nor for writing them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace xls::records {

// What a formula refers to outside its own sheet.
struct TokenVisitor {
  std::function<bool(uint16_t ixti)> externSheet;  // a 3-D reference or external name through an EXTERNSHEET entry
  std::function<bool(uint16_t name)> definedName;  // a defined name, by its 1-based NAME index
};

// Walks the tokens of rgce and returns true as soon as a visitor returns true. Stops (false)
// at a token it does not know or one cut short.
bool TokensRefer(std::span<const uint8_t> rgce, const TokenVisitor& visit);

// Where the tokens are in the data of a record that holds a formula (FORMULA, SHRFMLA, ARRAY,
// BRAI of a chart); empty for other records.
std::span<const uint8_t> FormulaOf(uint16_t recordId, std::span<const uint8_t> data);
// The tokens of a NAME record's data (empty when the record is too short to hold them).
std::span<const uint8_t> NameFormula(std::span<const uint8_t> nameRecord);

}  // namespace xls::records
