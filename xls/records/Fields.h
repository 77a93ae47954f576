// Bit fields of BIFF8 records, named once and used by both directions of a codec: a field is
// its shift and width inside a word, Get reads it and Put places a value (masked to the width).
#pragma once

#include <cstdint>

namespace xls::records {

template <typename Word>
struct Bits {
  unsigned shift;
  unsigned width;

  constexpr Word Get(Word word) const { return static_cast<Word>((word >> shift) & ((Word{1} << width) - 1)); }
  constexpr Word Put(uint32_t value) const {
    return static_cast<Word>((static_cast<Word>(value) & ((Word{1} << width) - 1)) << shift);
  }
};

// A one-bit flag.
template <typename Word>
struct Flag {
  Word bit;

  constexpr bool Get(Word word) const { return (word & bit) != 0; }
  constexpr Word Put(bool on) const { return on ? bit : Word{0}; }
};

}  // namespace xls::records
