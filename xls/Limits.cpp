// The format's limits, checked at the API edge.
#include "xls/Limits.h"

#include <string>

#include "xls/Error.h"
#include "xls/Strings.h"

namespace xls {

// Rejects cell addresses, sheet names and cell texts that a sheet cannot hold, by throwing Error.
// The checks share no state and return silently on success. Both text checks test for a negative
// Utf16Length before comparing with the limit, because a negative count would pass that
// comparison.
void CheckCellAddress(uint32_t row, uint32_t col) {
  // Indexes are zero-based but the message is one-based: index 65536 is reported as row 65537. The
  // 1ull widens the sum, so the largest index cannot wrap to 0.
  if (row >= kMaxRows)
    throw Error(ErrorCode::Limit, "row " + std::to_string(row + 1ull) + " is past the last row of a sheet (65536)");
  if (col >= kMaxColumns)
    throw Error(ErrorCode::Limit,
                "column " + std::to_string(col + 1ull) + " is past the last column of a sheet (256, IV)");
}

void CheckSheetName(std::string_view name) {
  if (name.empty()) throw Error(ErrorCode::InvalidArgument, "a sheet name cannot be empty");
  int64_t units = Utf16Length(name);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "a sheet name must be valid UTF-8");
  if (units > kMaxSheetNameUnits)
    throw Error(ErrorCode::Limit, "the sheet name \"" + std::string(name) + "\" has " + std::to_string(units) +
                                      " characters; at most 31 are allowed");
  for (char c : name) {
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
      throw Error(ErrorCode::InvalidArgument, "the sheet name \"" + std::string(name) + "\" holds '" +
                                                  std::string(1, c) + "'; a sheet name cannot hold [ ] : * ? / \\");
    // Where char is signed, the bytes of non-ASCII letters would be negative and pass for control
    // characters without the cast.
    if (static_cast<unsigned char>(c) < 0x20)
      throw Error(ErrorCode::InvalidArgument, "a sheet name cannot hold control characters");
  }
  if (name.front() == '\'' || name.back() == '\'')
    throw Error(ErrorCode::InvalidArgument,
                "the sheet name \"" + std::string(name) + "\" cannot begin or end with an apostrophe");
}

void CheckCellText(std::string_view text) {
  // ASCII has one unit per byte, so such text surely fits here. Longer text may fit too: 20,000
  // two-byte letters take 40,000 bytes but only 20,000 units.
  if (text.size() <= kMaxCellTextUnits) {
    // Fast path: ASCII-only short text needs no decoding; anything else is checked fully.
    bool ascii = true;
    for (unsigned char c : text)
      if (c >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return;
  }
  int64_t units = Utf16Length(text);
  if (units < 0) throw Error(ErrorCode::InvalidArgument, "cell text must be valid UTF-8");
  if (units > kMaxCellTextUnits)
    throw Error(ErrorCode::Limit,
                "cell text of " + std::to_string(units) + " characters is longer than the 32767 a cell holds");
}

}  // namespace xls
