// The digit test that tells a row count from an error text. Thread: any.
#pragma once

#include <string_view>

namespace transita {

// True when every character of `text` is a decimal digit 0 to 9; the empty text counts as all
// digits. Signs, blanks and separators are not digits.
bool IsAllDigits(std::string_view text);

}  // namespace transita
