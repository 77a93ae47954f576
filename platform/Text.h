// Small text helpers every layer uses: trimming, comparing without case, grouping digits.
// Plain functions over bytes; letters are ASCII letters, whatever the locale. Thread: any.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transita {

// The characters std::isspace takes for white space in the "C" locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// Spaces and tabs only.
inline constexpr std::string_view kBlanks = " \t";

// `text` without the leading and trailing characters of `blanks`; the view points into `text`.
std::string_view TrimView(std::string_view text, std::string_view blanks = kWhiteSpace);
// The same as a text of its own.
std::string Trim(std::string_view text, std::string_view blanks = kWhiteSpace);
// `text` without the trailing characters of `blanks`.
std::string TrimRight(std::string_view text, std::string_view blanks = kWhiteSpace);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool EqualNoCase(std::string_view a, std::string_view b);

// `n` in decimal with a comma between groups of three digits: 65535 -> "65,535".
std::string WithThousands(uint64_t n);

}  // namespace transita
