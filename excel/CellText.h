// What a worksheet cell can hold of a source value: text made valid UTF-8 (each byte that is
// not part of a valid sequence becomes U+FFFD) and cut to the cell's 32,767 characters
// (UTF-16 units, as the format counts them) without splitting a character.
// Thread: any (pure functions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transita {

// Whether the text is valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Appends `text` to `out` with every invalid byte replaced by U+FFFD; returns how many bytes
// were replaced.
size_t AppendRepairedUtf8(std::string_view text, std::string& out);

// The number of bytes of valid UTF-8 `text` that fit in `maxUnits` UTF-16 units, cut on a
// character boundary (the whole length when it fits).
size_t Utf8PrefixForUnits(std::string_view text, size_t maxUnits);

// The cell limit: 32,767 UTF-16 units.
size_t CellTextPrefix(std::string_view text);

}  // namespace transita
