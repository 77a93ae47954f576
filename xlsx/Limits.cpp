// The format's limits, checked at the API edge, and A1 references.
#include "xlsx/Limits.h"

#include <cctype>
#include <string>

#include "xlsx/Error.h"

namespace xlsx {

namespace {

// Checks names, addresses and text against the worksheet limits, and converts between 0-based rows
// and columns and A1 references. The checks return nothing and throw Error at the first rule
// broken. Length rules count UTF-16 units through Utf16Length, whose -1 doubles as the test for
// valid UTF-8, so its callers look for that before comparing with a maximum. The defined-name
// check leans on the reference parser to refuse names that read as cells.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

// Decodes each sequence to its code point, because the unit count depends on it: code points from
// 0x10000 up take a surrogate pair. The four bytes F0 9F 98 80 give 0x1F600, which is 2 units.
// Empty text gives 0.
int64_t Utf16Length(std::string_view s) {
  int64_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      ++units;
      continue;
    }
    int len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return -1;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end of the
    // text would be read past its end.
    if (end - p < len) return -1;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. It refuses overlong forms: C0 80
    // decodes to 0, below the 0x80 a two-byte sequence must reach. Surrogate code points are no
    // valid UTF-8 either.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
    p += len;
  }
  return units;
}

// The messages give 1-based numbers as a user sees them. Adding 1ull widens the sum to 64 bits, so
// even the largest uint32_t is reported without wrapping to 0.
void CheckCellAddress(uint32_t row, uint32_t col) {
  if (row >= kMaxRows)
    throw Error(ErrorCode::Limit, "row " + std::to_string(row + 1ull) + " is past the last row of a sheet (1,048,576)");
  if (col >= kMaxColumns)
    throw Error(ErrorCode::Limit,
                "column " + std::to_string(col + 1ull) + " is past the last column of a sheet (16,384, XFD)");
}

void CheckSheetName(std::string_view name) {
  if (name.empty()) throw Error(ErrorCode::InvalidArgument, "a sheet name cannot be empty");
  const int64_t units = Utf16Length(name);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "a sheet name must be valid UTF-8");
  if (units > kMaxSheetNameUnits)
    throw Error(ErrorCode::Limit, "the sheet name " + Quoted(name) + " has " + std::to_string(units) +
                                      " characters; at most 31 are allowed");
  // A scan by bytes is enough: in valid UTF-8 every byte of a multi-byte character is 0x80 or
  // more, so none can be taken for one of these ASCII characters. The cast keeps such bytes from
  // comparing as negative where char is signed.
  for (char c : name) {
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
      throw Error(ErrorCode::InvalidArgument, "the sheet name " + Quoted(name) + " holds '" + std::string(1, c) +
                                                  "'; a sheet name cannot hold [ ] : * ? / \\");
    if (static_cast<unsigned char>(c) < 0x20)
      throw Error(ErrorCode::InvalidArgument, "a sheet name cannot hold control characters");
  }
  // front() and back() need a non-empty name, which the first check ensures.
  if (name.front() == '\'' || name.back() == '\'')
    throw Error(ErrorCode::InvalidArgument,
                "the sheet name " + Quoted(name) + " cannot begin or end with an apostrophe");
  if (SameSheetName(name, "History"))
    throw Error(ErrorCode::InvalidArgument, "the sheet name " + Quoted(name) + " is reserved by Excel");
}

void CheckDefinedName(std::string_view name) {
  if (name.empty()) throw Error(ErrorCode::InvalidArgument, "a defined name cannot be empty");
  const int64_t units = Utf16Length(name);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "a defined name must be valid UTF-8");
  if (units > kMaxDefinedNameUnits)
    throw Error(ErrorCode::Limit, "the defined name " + Quoted(name) + " has " + std::to_string(units) +
                                      " characters; at most 255 are allowed");
  const auto first = static_cast<unsigned char>(name.front());
  // Bytes from 0x80 up count as letters here and in the loop below, so any non-ASCII character is
  // accepted. The cast to unsigned char is needed because the <cctype> functions are undefined for
  // negative values.
  const bool letter0 = std::isalpha(first) || first == '_' || first == '\\' || first >= 0x80;
  if (!letter0)
    throw Error(ErrorCode::InvalidArgument,
                "the defined name " + Quoted(name) + " must begin with a letter, '_' or '\\'");
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c >= 0x80))
      throw Error(ErrorCode::InvalidArgument, "the defined name " + Quoted(name) + " holds '" +
                                                  std::string(1, static_cast<char>(c)) +
                                                  "'; only letters, digits, _ . \\ and ? are allowed");
  }
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool r1c1 = upper == "R" || upper == "C";
  // Matches R or C with optional digits, and R with optional digits followed by C with optional
  // digits. "R1C1", "RC" and "c5" are consumed to the end and refused; "Rate" stops at index 1 and
  // passes this test.
  if (!r1c1 && (upper[0] == 'R' || upper[0] == 'C')) {
    size_t i = 1;
    while (i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i]))) ++i;
    if (upper[0] == 'R' && i < upper.size() && upper[i] == 'C') {
      ++i;
      while (i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i]))) ++i;
    }
    r1c1 = i == upper.size();
  }
  if (r1c1 || ParseCellReference(name))
    throw Error(ErrorCode::InvalidArgument, "the defined name " + Quoted(name) + " looks like a cell reference");
}

void CheckCellText(std::string_view text) {
  // Quick path for the common case: ASCII text has one unit per byte, so a byte count within the
  // limit settles it. Longer text is not refused yet, since 20,000 two-byte characters fill 40,000
  // bytes but only 20,000 units.
  if (text.size() <= kMaxCellTextUnits) {
    bool ascii = true;
    for (unsigned char c : text)
      if (c >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return;
  }
  const int64_t units = Utf16Length(text);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "cell text must be valid UTF-8");
  if (units > kMaxCellTextUnits)
    throw Error(ErrorCode::Limit,
                "cell text of " + std::to_string(units) + " characters is longer than the 32,767 a cell holds");
}

bool SameSheetName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Builds the reference for row 0 and drops its last character, so "AB1" becomes "AB" and the
// letter arithmetic stays in one place.
std::string ColumnName(uint32_t col) {
  std::string out;
  AppendCellReference(out, 0, col);
  out.pop_back();  // the row's "1"
  return out;
}

void AppendCellReference(std::string& out, uint32_t row, uint32_t col) {
  char letters[4];
  int n = 0;
  // Column letters are base 26 with digits 1 to 26 and no zero, hence the c - 1 in both steps. For
  // col 27, c is 28: 27 % 26 gives 'B', c becomes 1 and gives 'A'. Letters come out last first and
  // are appended in reverse, "AB".
  uint32_t c = col + 1;
  while (c > 0 && n < 4) {
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    c = (c - 1) / 26;
  }
  while (n > 0) out += letters[--n];
  char digits[12];
  int d = 0;
  uint32_t r = row + 1;
  do {
    digits[d++] = static_cast<char>('0' + r % 10);
    r /= 10;
  } while (r > 0);
  while (d > 0) out += digits[--d];
}

// Reverses the letter arithmetic of AppendCellReference: "XFD" goes 24, 630, 16384 and returns
// 16383. The three-letter cap keeps the sum far from overflow.
std::optional<uint32_t> ParseColumnName(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  uint32_t col = 0;
  for (char ch : letters) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c < 'A' || c > 'Z') return std::nullopt;
    col = col * 26 + static_cast<uint32_t>(c - 'A' + 1);
  }
  if (col > kMaxColumns) return std::nullopt;
  return col - 1;
}

// Takes an optional '$', letters, an optional '$' and digits, with nothing left over: "$B$7" gives
// row 6, column 1. A missing row or one with a leading zero, as in "A01", is refused.
std::optional<CellAddress> ParseCellReference(std::string_view ref) {
  size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  const size_t lettersStart = i;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) ++i;
  const std::optional<uint32_t> col = ParseColumnName(ref.substr(lettersStart, i - lettersStart));
  if (!col) return std::nullopt;
  if (i < ref.size() && ref[i] == '$') ++i;
  if (i >= ref.size() || ref[i] == '0') return std::nullopt;
  uint64_t row = 0;
  for (; i < ref.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(ref[i]))) return std::nullopt;
    row = row * 10 + static_cast<uint64_t>(ref[i] - '0');
    // Tested after each digit, so a long run of digits ends here before it could overflow row.
    if (row > kMaxRows) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return CellAddress{static_cast<uint32_t>(row - 1), *col};
}

}  // namespace xlsx
