// See Text.h.
#include "platform/Text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace transita {
namespace {

// Renders the shortest scientific form to_chars gave ("-1.2345e+02") in plain digits where the
// exponent is small, as ShortestNumberText says.
std::string PlainOrScientific(std::string_view scientific) {
  std::string out;
  if (!scientific.empty() && scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const size_t e = scientific.find('e');
  if (e == std::string_view::npos) return out.append(scientific);
  // The exponent text carries a sign, as in "+02" or "-05"; atoi accepts the plus, which
  // std::from_chars would reject.
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  // Exponents -7 to 20 go on to plain digits; otherwise the text stays as to_chars wrote it, after
  // any sign already in `out`.
  if (exponent < -7 || exponent >= 21) return out.append(scientific);
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c != '.') digits += c;
  if (exponent < 0) {
    out += "0.";
    // One zero fewer than the exponent's size, since the first digit takes a place itself:
    // "1.2e-03" gets two zeros and becomes "0.0012".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    return out + digits;
  }
  // Digits before the point: "1.2345e+02" needs 3 and gives "123.45"; "1e+05" needs 6 but has one,
  // so five zeros follow.
  const size_t integer = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= integer) return out + digits + std::string(integer - digits.size(), '0');
  return out + digits.substr(0, integer) + "." + digits.substr(integer);
}

// A template, so that to_chars sees a float as a float; widened to double, 0.1f would print the
// extra digits of its double value.
template <typename Number>
std::string Shortest(Number value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return PlainOrScientific(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view TrimView(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  // Nothing but blanks gives an empty view at the end of `text`, still inside the caller's buffer.
  if (begin == std::string_view::npos) return text.substr(text.size());
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::string Trim(std::string_view text, std::string_view blanks) { return std::string(TrimView(text, blanks)); }

std::string TrimRight(std::string_view text, std::string_view blanks) {
  const size_t last = text.find_last_not_of(blanks);
  return std::string(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string WithThousands(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in "65535" at i = 2. Testing
    // i > 0 keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string ShortestNumberText(double value) { return Shortest(value); }
std::string ShortestNumberText(float value) { return Shortest(value); }

}  // namespace transita
