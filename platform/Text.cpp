// See Text.h.
#include "platform/Text.h"

namespace transita {
namespace {

// Byte-wise text helpers: trimming finds the outermost bytes not in `blanks` and cuts a view
// there, and comparison folds only A to Z, so bytes of other characters must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view TrimView(std::string_view text, std::string_view blanks) {
  const size_t begin = text.find_first_not_of(blanks);
  // An all-blank text gives an empty view at the end of `text`, still pointing into it.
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
    // The comma goes where the remaining digits are a multiple of three: 65535 gets it at i = 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace transita
