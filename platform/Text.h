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

// The shortest decimal text that reads back as the same value: of the double, or for a float
// of the float (123456.789f -> "123456.79", 0.1f -> "0.1"). Plain digits from 1e-7 up to 1e21
// ("100000", "0.0001", "-2.5"), an exponent beyond ("1e+300", "2.5e-300"); zero is "0", and
// "nan", "inf" and "-inf" stand for the values that are no number.
std::string ShortestNumberText(double value);
std::string ShortestNumberText(float value);

}  // namespace transita
