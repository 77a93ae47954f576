// Storage of the workbook SQL engine: tables as worksheets and defined names of the model.
#include "excel/sql/TableStore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "excel/sql/SqlError.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Strings.h"
#include "xls/records/Tokens.h"

namespace transita::sql {
namespace {

// Wraps a name in double quotes for error messages. Quotes inside the name are not doubled, so the
// result is for people to read, not SQL to run.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The checks of a sheet name, with messages that name the table.
void CheckTableSheetName(std::string_view table, std::string_view sheetName) {
  // Must come before the other checks: the apostrophe test further down calls front() and back(),
  // which need at least one character.
  if (sheetName.empty()) throw SqlException(SqlErrorCode::InvalidName, "a table name cannot be empty");
  const int64_t units = xls::Utf16Length(sheetName);
  // A negative length is how Utf16Length reports broken UTF-8, so this test has to stand before
  // the comparison with the limit, which a negative number would pass.
  if (units < 0)
    throw SqlException(SqlErrorCode::InvalidName, "table name " + Quoted(table) + " is not valid UTF-8 text");
  // The limit counts UTF-16 units, not bytes or letters: a character outside the basic plane, such
  // as an emoji, takes two of the 31.
  if (units > xls::kMaxSheetNameUnits)
    throw SqlException(SqlErrorCode::Limit, "table name " + Quoted(table) + " is too long for a sheet name: " +
                                                std::to_string(units) + " characters (at most 31)");
  // Going byte by byte is enough for UTF-8 text: the bytes of a multi-byte character are all 0x80
  // or above, so none of them can be mistaken for one of these ASCII signs.
  for (char c : sheetName) {
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
      throw SqlException(SqlErrorCode::InvalidName, "table name " + Quoted(table) +
                                                        " cannot name a sheet: it holds \"" + std::string(1, c) +
                                                        "\" (a sheet name cannot hold [ ] : * ? / \\)");
  }
  if (sheetName.front() == '\'' || sheetName.back() == '\'')
    throw SqlException(SqlErrorCode::InvalidName,
                       "table name " + Quoted(table) + " cannot name a sheet: it begins or ends with an apostrophe");
}

// Gives the column name for a header cell of any type: text as it is, a number or date in the
// engine's own format, a boolean as TRUE or FALSE. Whatever is left, including an empty text, gets
// a name made from the position.
std::string HeaderText(const xls::Sheet& sheet, const xls::Workbook& book, uint32_t row, uint32_t col,
                       size_t position) {
  const xls::CellValue v = sheet.GetCell(row, col);
  switch (v.type) {
    case xls::CellType::Text:
      if (!v.text.empty()) return std::string(v.text);
      break;
    case xls::CellType::Number:
      // A date is stored as a number and told apart by its cell format alone, so the format has to
      // be asked before the number is printed.
      if (book.Formats().IsDateFormat(v.formatIndex)) return FormatDateTime(v.number, book.Uses1904Dates());
      return FormatNumber(v.number);
    case xls::CellType::Boolean:
      return v.boolean ? "TRUE" : "FALSE";
    default:
      break;
  }
  // The position counts within the table, from 0. In a table that starts at sheet column C, a
  // first column without a header is F1, not F3.
  return "F" + std::to_string(position + 1);  // Jet's name for a column without a header
}

// Picks the kind that most of the sampled cells have. Rows run from firstDataRow up to, but not
// including, endRow; a column without any filled cell is Text.
ColumnKind GuessKind(const xls::Sheet& sheet, const xls::Workbook& book, uint32_t firstDataRow, uint32_t endRow,
                     uint32_t col, const GuessOptions& options) {
  // Jet reads 16,384 rows when told to guess from 0.
  const uint32_t limit = options.rows == 0 ? 16384 : options.rows;
  uint32_t counts[5] = {0, 0, 0, 0, 0};  // by ColumnKind
  uint32_t seen = 0;
  // The limit counts filled cells, not rows: blank cells do not raise `seen`, so with a limit of 8
  // a sparse column may be read far down the sheet.
  for (uint32_t r = firstDataRow; r < endRow && seen < limit; ++r) {
    const xls::Cell* cell = sheet.FindCell(r, col);
    if (!cell || cell->Type() == xls::CellType::Blank || cell->Type() == xls::CellType::Empty) continue;
    ++seen;
    // Text is the kind of everything that is neither a number nor a boolean, so an error value
    // also counts as text here.
    ColumnKind k = ColumnKind::Text;
    if (cell->Type() == xls::CellType::Number)
      k = book.Formats().IsDateFormat(cell->FormatIndex()) ? ColumnKind::DateTime : ColumnKind::Number;
    else if (cell->Type() == xls::CellType::Boolean)
      k = ColumnKind::Boolean;
    ++counts[static_cast<size_t>(k)];
  }
  if (seen == 0) return ColumnKind::Text;
  // The order settles ties, since a later kind must have strictly more cells to win. With 3
  // numbers and 3 texts the column is Number; with 3 dates and 3 booleans it is DateTime.
  constexpr ColumnKind kOrder[] = {ColumnKind::Number, ColumnKind::DateTime, ColumnKind::Boolean, ColumnKind::Text};
  ColumnKind best = ColumnKind::Text;
  uint32_t most = 0, kinds = 0;
  for (ColumnKind k : kOrder) {
    const uint32_t n = counts[static_cast<size_t>(k)];
    kinds += n > 0;
    if (n > most) most = n, best = k;
  }
  // Without IMEX=1 the sampled rows alone decide. Of 5 numbers and 2 texts the result is Number,
  // or Text when guessedMixAsText is set.
  if (!options.mixedAsText) return options.guessedMixAsText && kinds > 1 ? ColumnKind::Text : best;
  // IMEX=1: a column of mixed values is text, whether they mix in the rows guessed from or
  // further down.
  if (kinds > 1) return ColumnKind::Text;
  // The sample held one kind only, so the whole column is read again, from the top and without the
  // limit: one cell of another kind below the sample is enough to make it Text.
  for (uint32_t r = firstDataRow; r < endRow; ++r) {
    const xls::Cell* cell = sheet.FindCell(r, col);
    if (!cell || cell->Type() == xls::CellType::Blank || cell->Type() == xls::CellType::Empty) continue;
    ColumnKind k = ColumnKind::Text;
    if (cell->Type() == xls::CellType::Number)
      k = book.Formats().IsDateFormat(cell->FormatIndex()) ? ColumnKind::DateTime : ColumnKind::Number;
    else if (cell->Type() == xls::CellType::Boolean)
      k = ColumnKind::Boolean;
    if (k != best) return ColumnKind::Text;
  }
  return best;
}

// A column given in letters (A .. IV) at `at`; false when there are none or past IV.
bool ReadColumnLetters(std::string_view s, size_t& at, uint16_t& column) {
  // Letters are the digits of a base-26 number in which A is 1, not 0. "IV" is 9 * 26 + 22 = 256,
  // the last column allowed, and is stored as 255.
  uint32_t value = 0;
  size_t n = 0;
  // Three letters are read at most, one more than a valid column has, so "AAA" gives 703 and is
  // refused by the limit. The cap also keeps `value` from overflowing.
  while (at < s.size() && n < 3) {
    char c = s[at];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    value = value * 26 + static_cast<uint32_t>(c - 'A' + 1);
    ++at;
    ++n;
  }
  if (n == 0 || value > xls::kMaxColumns) return false;
  column = static_cast<uint16_t>(value - 1);
  return true;
}

bool ReadRowNumber(std::string_view s, size_t& at, uint32_t& row) {
  uint32_t value = 0;
  size_t n = 0;
  // Six digits at most keep the value far below overflow. A seventh digit stays unread, and
  // ParseRange then refuses the text because something is left over.
  while (at < s.size() && IsDigit(static_cast<unsigned char>(s[at])) && n < 6)
    value = value * 10 + static_cast<uint32_t>(s[at++] - '0'), ++n;
  if (n == 0 || value < 1 || value > xls::kMaxRows) return false;
  // Rows are written from 1 and kept from 0. The range check above excludes 0, so the subtraction
  // cannot wrap.
  row = value - 1;
  return true;
}

// "A1:C10" (rows and columns) or "A:C" (whole columns).
bool ParseRange(std::string_view s, xls::CellRange& range, bool& wholeColumns) {
  size_t at = 0;
  uint16_t c1 = 0, c2 = 0;
  uint32_t r1 = 0, r2 = 0;
  if (!ReadColumnLetters(s, at, c1)) return false;
  // A colon straight after the first letters decides the form, and the second half must have the
  // same form: "A:C" and "A1:C10" are read, "A:C10" and "A1:C" are not.
  wholeColumns = at < s.size() && s[at] == ':';
  if (!wholeColumns && !ReadRowNumber(s, at, r1)) return false;
  if (at >= s.size() || s[at] != ':') return false;
  ++at;
  if (!ReadColumnLetters(s, at, c2)) return false;
  if (!wholeColumns && !ReadRowNumber(s, at, r2)) return false;
  if (at != s.size()) return false;
  if (wholeColumns) r1 = 0, r2 = xls::kMaxRows - 1;
  // The corners may come in any order: "C10:A1" becomes rows 0 to 9 and columns 0 to 2, so users
  // of the range can rely on first <= last.
  range = xls::CellRange{std::min(r1, r2), std::max(r1, r2), std::min(c1, c2), std::max(c1, c2)};
  return true;
}

// Gives a defined name only when it can serve as a table: not built in, exactly one area, and that
// area on a sheet the workbook has. The pointer leads into the workbook's names, so it must not be
// kept across a change to them.
const xls::DefinedName* FindTableName(const xls::Workbook& book, std::string_view name) {
  const xls::DefinedName* n = book.FindName(name);
  if (!n || n->builtIn != xls::BuiltInName::None || n->areas.size() != 1) return nullptr;
  if (n->areas[0].sheet >= book.SheetCount()) return nullptr;
  return n;
}

// The day before serial day 0: 1899-12-30 for the 1900 system (so that 1900-03-01 is 61, as
// Excel counts with its phantom 1900-02-29, serial 60), 1904-01-01 for the 1904 system.
int64_t EpochDays(bool uses1904) { return uses1904 ? DaysFromCivil(1904, 1, 1) : DaysFromCivil(1899, 12, 30); }

// Reads exactly `digits` digits and takes them off the front of `s`. On failure `s` is untouched,
// though `value` may already hold part of the number. Extra digits stay in `s`, where the caller's
// test for the next separator refuses them.
bool ReadUnsigned(std::string_view& s, size_t digits, unsigned& value) {
  if (s.size() < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (!IsDigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  s.remove_prefix(digits);
  return true;
}

// Reads "hh:mm[:ss[.f...]]" into milliseconds of the day: a fraction of a second is cut to the
// millisecond a cell holds (never rounded up, so the last instant of a day stays in that day).
// A time of the right shape that is no time of day (MariaDB's TIME: hours past 23, three-digit
// hours, a minus sign) is OutOfRange; minutes or seconds past 59 are NotADate.
DateFit ParseTime(std::string_view s, int64_t& milliseconds) {
  // The minus sign is noted and the rest still read to the end, so that "-01:00:00" is OutOfRange
  // while "-abc" is NotADate.
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  size_t hourDigits = 0;
  while (hourDigits < s.size() && IsDigit(static_cast<unsigned char>(s[hourDigits]))) ++hourDigits;
  // Nine digits is the longest hour an unsigned holds without overflow; one digit is refused, so
  // "9:30" is not a time.
  if (hourDigits < 2 || hourDigits > 9) return DateFit::NotADate;
  unsigned h = 0, mi = 0, sec = 0, ms = 0;
  if (!ReadUnsigned(s, hourDigits, h) || s.empty() || s[0] != ':') return DateFit::NotADate;
  s.remove_prefix(1);
  if (!ReadUnsigned(s, 2, mi)) return DateFit::NotADate;
  if (!s.empty() && s[0] == ':') {
    s.remove_prefix(1);
    if (!ReadUnsigned(s, 2, sec)) return DateFit::NotADate;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      if (s.empty()) return DateFit::NotADate;
      // The place value falls 100, 10, 1 and then 0, so digits after the third are read but add
      // nothing: ".9999" gives 999 and ".5" gives 500.
      for (unsigned place = 100; !s.empty() && IsDigit(static_cast<unsigned char>(s[0])); place /= 10) {
        ms += static_cast<unsigned>(s[0] - '0') * place;
        s.remove_prefix(1);
      }
    }
  }
  // The shape is judged before the range: "25:61" is NotADate, and only a well-formed time such as
  // "25:00" goes on to be OutOfRange.
  if (!s.empty() || mi > 59 || sec > 59) return DateFit::NotADate;
  if (negative || h > 23) return DateFit::OutOfRange;
  // With the hour known to be at most 23 the sum stays below one day. "12:30:00.5" gives 45,000
  // seconds and then 45,000,500 milliseconds.
  milliseconds = ((h * 60 + mi) * 60 + sec) * int64_t{1000} + ms;
  return DateFit::Fits;
}

constexpr int64_t kMillisecondsADay = 86400000;

// Reads the digits of `s` from `at` into `count` (how many); returns the position after them.
size_t SkipDigits(std::string_view s, size_t at, size_t& count) {
  count = 0;
  while (at < s.size() && IsDigit(static_cast<unsigned char>(s[at]))) ++at, ++count;
  return at;
}

}  // namespace

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // An era is 400 years, or 146,097 days. The subtraction for negative years makes the division
  // round down, which keeps `yoe` within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: the month index runs from 0 for March to 11 for February, and
  // (153 * index + 2) / 5 gives the days before that month. January has index 10 and so 306 days
  // before it.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719,468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the sum is 4 *
  // 146,097 + 135,080 = 719,468, which leaves 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil step by step: shift to the March-based count, split off the era, then find
// year, month and day. Day 0 gives era 4, day 135,080 of it, year 369 and day 306 of that year,
// which is 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days counted so far before dividing by 365, so the last day of a leap year
  // does not spill into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back: 0 to 9 are March to December, 10 and 11 are January and
  // February, which the next line moves into the following year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// The one rule by which table, column and type names are compared here, so that they all ignore
// case alike.
bool SameName(std::string_view a, std::string_view b) { return xls::EqualsIgnoreCase(a, b); }

// Reads the whole text as a finite number, with blanks allowed around it. `value` may be written
// even when the result is false, as for "12abc", so use it only after true.
bool ParseNumber(std::string_view text, double& value) {
  std::string_view s = TrimView(text, kBlanks);
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Asking for a digit or a point here keeps out the words "inf" and "nan", which from_chars would
  // read, and a second sign as in "--5".
  if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value)) return false;
  if (negative) value = -value;
  return true;
}

void AppendNumber(std::string& out, double value) {
  char buf[32];
  // Whole numbers are printed as integers because the shortest form of a double may use an
  // exponent: 1000000 would come out as "1e+06". The bound keeps the cast well inside int64_t, and
  // from 1e15 on the general form below is used.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
    out.append(buf, p);
    return;
  }
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 0.1 is "0.1". The buffer has room for the longest such text.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, p);
}

std::string FormatNumber(double value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

namespace {

// "hh:mm:ss", with ".fff" when the time holds a part of a second.
void AppendTimeOfDay(std::string& out, int64_t milliseconds) {
  // The time passed in must lie within one day; FormatDateTime sees to that by capping it at one
  // millisecond before midnight.
  char buf[32];
  const int64_t seconds = milliseconds / 1000;
  int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  if (milliseconds % 1000)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03lld",
                       static_cast<long long>(milliseconds % 1000));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string FormatDateTime(double serial, bool uses1904) {
  // The day the serial lies in and the time in it, to the millisecond: rounded, but never past
  // the end of that day (23:59:59.9999 is 23:59:59.999 of its day, not the next midnight).
  const double day = std::floor(serial);
  int64_t days = static_cast<int64_t>(day);
  // Measured from the floor of the serial, the part of the day is positive for a negative serial
  // too. Noon, .5, gives 43,200,000.
  const int64_t milliseconds =
      std::min<int64_t>(std::llround((serial - day) * kMillisecondsADay), kMillisecondsADay - 1);
  std::string out;
  // Day 0 of the 1900 system stands for a time without a date, so 0.5 is "12:00:00". In the 1904
  // system day 0 is a real date, 1904-01-01, and is written with it.
  if (!uses1904 && days == 0) {
    AppendTimeOfDay(out, milliseconds);
    return out;
  }
  // The 1900 system counts a 1900-02-29 that never was (serial 60, shown as Excel shows it),
  // so serials below 60 are one day later than the epoch suggests.
  int64_t y = 1900;
  // These starting values are the answer for serial 60, the day CivilFromDays could not give; for
  // all other days they are overwritten.
  unsigned m = 2, d = 29;
  if (uses1904 || days != 60) {
    // Serial 1 becomes day 2 after 1899-12-30, which is 1900-01-01, and serial 59 becomes
    // 1900-02-28. Serial 61 needs no shift and is 1900-03-01. ParseDateValue takes the same day
    // off again.
    if (!uses1904 && days < 60) days += 1;
    CivilFromDays(EpochDays(uses1904) + days, y, m, d);
  }
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u ", static_cast<long long>(y), m, d);
  out.append(buf, static_cast<size_t>(n));
  AppendTimeOfDay(out, milliseconds);
  return out;
}

// For callers that need no reason for a failure: a date out of range and a text that is no date
// both give false.
bool ParseDateTime(std::string_view text, bool uses1904, double& serial) {
  return ParseDateValue(text, uses1904, serial) == DateFit::Fits;
}

// Turns a date, a time or both into a serial, and tells a text that is no date from a date the
// workbook cannot hold. `serial` is written only when the result is Fits.
DateFit ParseDateValue(std::string_view text, bool uses1904, double& serial) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int64_t milliseconds = 0;
  const size_t colon = text.find(':');
  // The search for '-' starts at the second character, so the sign of "-01:00:00" does not make it
  // a date, while the hyphens of "2024-01-05 10:00" do.
  if (colon != std::string_view::npos && colon >= 2 && text.find('-', 1) == std::string_view::npos) {
    // A time alone: "hh:mm[:ss[.fff]]", or one of MariaDB's TIME values past a day.
    const DateFit fit = ParseTime(text, milliseconds);
    // A time alone is the bare fraction of a day, in both date systems: "06:00" is 0.25.
    if (fit == DateFit::Fits) serial = static_cast<double>(milliseconds) / kMillisecondsADay;
    return fit;
  }
  std::string_view s = text;
  unsigned y = 0, m = 0, d = 0;
  // Exactly four digits and a hyphen: "24-01-05" and "20240-01-05" both end here.
  if (!ReadUnsigned(s, 4, y) || s.empty() || s[0] != '-') return DateFit::NotADate;
  s.remove_prefix(1);
  if (!ReadUnsigned(s, 2, m) || s.empty() || s[0] != '-') return DateFit::NotADate;
  s.remove_prefix(1);
  if (!ReadUnsigned(s, 2, d)) return DateFit::NotADate;
  // A zero year, month or day ("0000-00-00", "2024-00-15") and a day past its month's end
  // ("2024-02-30") are dates a database may hold (MariaDB does, as its settings allow) and no
  // calendar has: dates the workbook cannot hold. A month past 12 or a day past 31 is no date.
  if (m > 12 || d > 31) return DateFit::NotADate;
  // Excel's 1900-02-29 (serial 60), a day the 1900 system counts though it never was.
  const bool phantom = !uses1904 && y == 1900 && m == 2 && d == 29;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The order of these tests matters: m == 0 must be caught before kDays[m - 1] is read. The table
  // gives February 29 days, and the last test takes the 29th away in years that are not leap
  // years, 1900 in the 1904 system among them.
  const bool noCalendarDay = y == 0 || m == 0 || d == 0 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap && !phantom);
  DateFit timeFit = DateFit::Fits;
  if (!s.empty()) {
    if (s[0] != ' ' && s[0] != 'T') return DateFit::NotADate;
    s.remove_prefix(1);
    // A time out of range is kept for later, and a malformed one ends the read at once. So
    // "2024-02-30 10:00" is OutOfRange, but "2024-02-30 abc" is NotADate.
    timeFit = ParseTime(s, milliseconds);
    if (timeFit == DateFit::NotADate) return timeFit;
  }
  if (noCalendarDay) return DateFit::OutOfRange;
  // Excel's dates: 1900-01-01 (1904-01-01) to 9999-12-31.
  if (y < (uses1904 ? 1904u : 1900u)) return DateFit::OutOfRange;
  // DaysFromCivil would place 1900-02-29 on March 1, so the phantom day gets its serial directly.
  int64_t days = phantom ? 60 : DaysFromCivil(y, m, d) - EpochDays(uses1904);
  // Days before the phantom one are a day closer to the start than the epoch says: 1900-01-01 is 2
  // days after 1899-12-30 and becomes serial 1, while 1900-03-01 stays 61.
  if (!uses1904 && !phantom && days < 61) days -= 1;
  // 2,958,465 is 9999-12-31 in the 1900 system.
  if (days < 0 || days > 2958465) return DateFit::OutOfRange;
  if (timeFit != DateFit::Fits) return timeFit;
  // Day and time simply add up: "2024-01-01 12:00" is 45292 + 0.5 in the 1900 system.
  serial = static_cast<double>(days) + static_cast<double>(milliseconds) / kMillisecondsADay;
  return DateFit::Fits;
}

// Tells whether a number written as text survives being stored as a double. Up to 15 significant
// digits do; a longer number does only if it is whole and within 2^53. A text that is no number
// gives false.
bool NumberFitsDouble(std::string_view text) {
  std::string_view s = TrimView(text, kBlanks);
  size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  size_t intDigits = 0, fracDigits = 0;
  const size_t intStart = at;
  at = SkipDigits(s, at, intDigits);
  const std::string_view integer = s.substr(intStart, intDigits);
  std::string_view fraction;
  if (at < s.size() && s[at] == '.') {
    const size_t fracStart = ++at;
    at = SkipDigits(s, at, fracDigits);
    fraction = s.substr(fracStart, fracDigits);
  }
  // A lone sign or point has no digits and is no number; "5." and ".5" have one and pass.
  if (intDigits + fracDigits == 0) return false;
  bool exponent = false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    size_t expDigits = 0;
    at = SkipDigits(s, at, expDigits);
    if (expDigits == 0) return false;
    exponent = true;
  }
  if (at != s.size()) return false;
  // The significant digits: without leading zeros, and without the fraction's trailing zeros.
  std::string digits(integer);
  // Integer and fraction digits are joined so that one pair of positions, first and last, measures
  // both. For "0.00012" the digits are "000012", first is 4 and last is 6: two significant digits.
  digits += fraction;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;  // zero
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  size_t last = intDigits + fraction.size();  // one past the last significant digit
  // Zeros at the end of the integer part may be dropped only when no fraction follows: in "100.5"
  // they stand between significant digits and count.
  if (fraction.empty())
    while (last > first && digits[last - 1] == '0') --last;  // 12000: two significant digits
  if (last - first <= 15) {
    double v = 0;
    // Few digits can still carry too large an exponent: "1e999" has one significant digit and is
    // refused by ParseNumber.
    return ParseNumber(s, v);  // a finite double
  }
  // More than 15 digits with an exponent or a real fraction are refused outright.
  // "9007199254740992.00" goes on, because its fraction was only zeros and has been removed.
  if (exponent || !fraction.empty()) return false;
  // An integer of more digits: exact up to 2^53.
  const std::string_view significant = integer.substr(integer.find_first_not_of('0'));
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
  // The sign plays no part, as doubles are symmetric. 9007199254740992 passes and 9007199254740993
  // does not; an integer too long for 64 bits fails through `ec`.
  return ec == std::errc() && end == significant.data() + significant.size() && magnitude <= (uint64_t{1} << 53);
}

// Gives the defined name that stands for a table. A name that is already valid stays as it is,
// otherwise "Order Details" becomes Order_Details. Two tables may share a result ("Order-Details"
// gives the same), so Find and Create check for that themselves.
std::string DefinedNameFor(std::string_view tableName) {
  // Asked without an exception: the names of a thousand tables are asked for every task.
  auto accepted = [](const std::string& n) { return xls::IsValidDefinedName(n); };
  std::string name(tableName);
  if (accepted(name)) return name;
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above belong to letters outside ASCII and are kept, so a multi-byte
    // character is not broken up.
    if (!IsAsciiLetter(u) && !IsDigit(u) && c != '_' && c != '.' && u < 0x80) c = '_';
  }
  // A leading digit or point, or a name still not accepted, is cured with an underscore in front:
  // "2024" becomes "_2024". The test for an empty name comes first because name[0] is read after
  // it.
  if (name.empty() || IsDigit(static_cast<unsigned char>(name[0])) || name[0] == '.' || !accepted(name))
    name.insert(name.begin(), '_');
  return name;
}

// Lists each sheet under its name with a '$', then the defined names that can be tables. A table
// that Create made with a defined name is therefore listed twice, as Orders$ and as Orders.
std::vector<TableListing> TableStore::ListTables() const {
  std::vector<TableListing> out;
  for (size_t i = 0; i < m_workbook.SheetCount(); ++i)
    out.push_back({m_workbook.GetSheet(i).Name() + "$", TableSource::Sheet});
  for (const xls::DefinedName& n : m_workbook.Names()) {
    // A name local to one sheet, a built-in one or one with several areas does not stand for a
    // single table.
    if (n.localSheet || n.builtIn != xls::BuiltInName::None || n.areas.size() != 1) continue;
    if (n.areas[0].sheet >= m_workbook.SheetCount()) continue;
    out.push_back({n.name, TableSource::DefinedName});
  }
  return out;
}

// Builds the table's description from the cells as they are now: the header row gives the names,
// the rows after it up to endRow (not included) the kinds. Kinds are guessed anew on each call;
// those Create was given live only in the TableRef it returned.
TableRef TableStore::Describe(TableSource source, std::string listedName, size_t sheetIndex, uint32_t headerRow,
                              uint32_t endRow, uint16_t firstColumn, uint16_t columnCount) const {
  const xls::Sheet& sheet = m_workbook.GetSheet(sheetIndex);
  TableRef t;
  t.source = source;
  t.name = std::move(listedName);
  t.sheet = sheetIndex;
  t.headerRow = headerRow;
  t.endRow = endRow;
  t.firstColumn = firstColumn;
  t.columns.reserve(columnCount);
  t.kinds.reserve(columnCount);
  for (uint16_t i = 0; i < columnCount; ++i) {
    t.columns.push_back(HeaderText(sheet, m_workbook, headerRow, firstColumn + i, i));
    t.kinds.push_back(GuessKind(sheet, m_workbook, headerRow + 1, endRow, firstColumn + i, m_guess));
  }
  return t;
}

// Describes a range of one sheet as a table, or gives nothing when `text` is not a range, so that
// Find can try another reading of the name.
std::optional<TableRef> TableStore::FindRange(std::string_view name, size_t sheetIndex, std::string_view text) const {
  xls::CellRange range;
  bool wholeColumns = false;
  if (!ParseRange(text, range, wholeColumns)) return std::nullopt;
  const xls::Sheet& sheet = m_workbook.GetSheet(sheetIndex);
  // The rows of the range that hold cells in its columns: the first is the header (for whole
  // columns, the first such row of the sheet), the last ends the data.
  std::optional<uint32_t> first, last;
  // Whole columns reach the sheet's last row, also past row 65,536 (a sheet read from an
  // Excel 2007+ workbook).
  if (wholeColumns && sheet.Rows().size() > range.lastRow + 1u)
    range.lastRow = static_cast<uint32_t>(sheet.Rows().size() - 1);
  // Rows past the stored ones hold no cells, so the scan stops there rather than running to the
  // end of the range.
  const uint32_t rowEnd = std::min<uint32_t>(range.lastRow + 1, static_cast<uint32_t>(sheet.Rows().size()));
  for (uint32_t r = range.firstRow; r < rowEnd; ++r) {
    for (const xls::Cell& c : sheet.Rows()[r].cells) {
      if (c.Column() < range.firstColumn || c.Column() > range.lastColumn) continue;
      if (!first) first = r;
      last = r;
      break;
    }
  }
  // A written range has its header in its first row even if that row is empty; whole columns start
  // at the first row that holds something.
  const uint32_t header = wholeColumns ? first.value_or(0) : range.firstRow;
  // The end is one past the last filled row, but at least one past the header. For A2:C10 with
  // cells down to row 5, the header is 1 and the end 5, counted from 0.
  const uint32_t end = std::max(header + 1, last ? *last + 1 : header + 1);
  std::string listed = sheet.Name() + "$" + std::string(text);
  TableRef t = Describe(TableSource::Range, std::move(listed), sheetIndex, header, std::min(end, range.lastRow + 1),
                        range.firstColumn, static_cast<uint16_t>(range.lastColumn - range.firstColumn + 1));
  // Rows may be appended up to the end of the range, not only to the end of the data: for A2:C10
  // this is 10, so rows 6 to 10 can still be filled.
  t.limitRow = range.lastRow + 1;
  (void)name;
  return t;
}

// Resolves a name in a fixed order: a range of a sheet, a whole sheet, then a defined name,
// directly or through the alias of its sheet. Gives nothing when none fits.
std::optional<TableRef> TableStore::Find(std::string_view name) const {
  if (name.size() > 1 && name.back() != '$') {
    // Sheet$A1:C10: a range of a sheet (the last '$' before a range ends the sheet's name).
    for (size_t dollar = name.rfind('$'); dollar != std::string_view::npos && dollar > 0;
         dollar = name.rfind('$', dollar - 1)) {
      // Both parts must fit, the sheet and the range. Otherwise the next '$' to the left is tried,
      // because a sheet's name may itself hold one: in "A$B$C1:D5" the sheet is "A$B".
      if (const std::optional<size_t> index = m_workbook.FindSheetIndex(name.substr(0, dollar)))
        if (std::optional<TableRef> t = FindRange(name, *index, name.substr(dollar + 1))) return t;
      if (dollar == 0) break;
    }
  }
  if (name.size() > 1 && name.back() == '$') {
    const std::optional<size_t> index = m_workbook.FindSheetIndex(name.substr(0, name.size() - 1));
    // A name that ends in '$' can only mean a sheet, so the defined names are not searched for it.
    if (!index) return std::nullopt;
    const xls::Sheet& sheet = m_workbook.GetSheet(*index);
    const std::optional<xls::CellRange> used = sheet.UsedRange();
    // An empty sheet is still a table, one without columns and with header and end both at row 0.
    if (!used) return Describe(TableSource::Sheet, sheet.Name() + "$", *index, 0, 0, 0, 0);
    return Describe(TableSource::Sheet, sheet.Name() + "$", *index, used->firstRow, used->lastRow + 1,
                    used->firstColumn, static_cast<uint16_t>(used->lastColumn - used->firstColumn + 1));
  }
  const xls::DefinedName* n = FindTableName(m_workbook, name);
  if (!n) {
    // "Order Details" is the name Order_Details over the sheet "Order Details" that CREATE
    // TABLE made; the alias counts only on that sheet, so [Order-Details] is not that table.
    const std::string alias = DefinedNameFor(name);
    if (alias != name) n = FindTableName(m_workbook, alias);
    if (n && !SameName(m_workbook.GetSheet(n->areas[0].sheet).Name(), name)) n = nullptr;
  }
  if (!n) return std::nullopt;
  const xls::Area& a = n->areas[0];
  TableRef t = Describe(TableSource::DefinedName, n->name, a.sheet, a.firstRow, a.lastRow + 1, a.firstColumn,
                        static_cast<uint16_t>(a.lastColumn - a.firstColumn + 1));
  // The place of the name in the workbook's list saves Append a search for each row. It can go
  // stale, so Append compares the name found there before it uses it.
  t.nameIndex = static_cast<size_t>(n - m_workbook.Names().data());
  return t;
}

// Create, Drop and AddColumn call this first, and DeleteRows as soon as it has rows to delete, so
// a workbook open for reading is refused before anything in it changes.
void TableStore::CheckWritable() const {
  if (!m_workbook.IsReadOnly()) return;
  std::string reasons;
  for (const std::string& r : m_workbook.ReadOnlyReasons()) reasons += (reasons.empty() ? "" : ", ") + r;
  throw SqlException(SqlErrorCode::ReadOnly,
                     "the workbook is open for reading only: it holds content that would be lost (" + reasons + ")");
}

namespace {

// Whether every area of the name lies on the sheet, so the name goes when the sheet goes.
bool GoesWithSheet(const xls::DefinedName& name, size_t sheet) {
  // Without this line a name with no areas would pass the loop below and count as lying on the
  // sheet.
  if (name.areas.empty()) return false;
  for (const xls::Area& a : name.areas)
    if (a.sheet != sheet) return false;
  return true;
}

// How the header of an existing sheet differs from the columns of a statement: the first few
// differences, position by position.
std::string ColumnDifferences(std::span<const std::string> sheet, std::span<const std::string> columns) {
  // Columns are compared by position, without regard to case. A sheet with Id, Name against a
  // statement with id, City, Zip differs in column 2 (Name and City) and column 3 (Zip is not in
  // the sheet). An empty result means they match.
  constexpr size_t kShown = 5;
  std::string out;
  size_t differences = 0;
  for (size_t i = 0; i < std::max(sheet.size(), columns.size()); ++i) {
    if (i < sheet.size() && i < columns.size() && SameName(sheet[i], columns[i])) continue;
    // Differences past the fifth are still counted, because the closing "and N more" needs the
    // total.
    if (++differences > kShown) continue;
    out += differences > 1 ? "; " : "";
    out += "column " + std::to_string(i + 1);
    if (i >= sheet.size())
      out += " " + Quoted(columns[i]) + " is not in the sheet";
    else if (i >= columns.size())
      out += " of the sheet, " + Quoted(sheet[i]) + ", is not in the table";
    else
      out += " is " + Quoted(sheet[i]) + " in the sheet, " + Quoted(columns[i]) + " in the table";
  }
  if (differences > kShown) out += "; and " + std::to_string(differences - kShown) + " more";
  return out;
}

}  // namespace

// Makes a table, or takes over a sheet as one, as the mode allows. All checks on names, columns
// and references come before the first change to the workbook. A name ending in '$' makes a sheet
// alone; any other also gets a defined name, which later finds the table and grows with it.
TableRef TableStore::Create(std::string_view name, std::span<const std::string> columns,
                            std::span<const ColumnKind> kinds, CreateMode mode) {
  CheckWritable();
  const bool sheetOnly = name.size() > 1 && name.back() == '$';
  const std::string_view sheetName = sheetOnly ? name.substr(0, name.size() - 1) : name;
  CheckTableSheetName(name, sheetName);
  if (columns.empty()) throw SqlException(SqlErrorCode::Syntax, "a table needs at least one column");
  if (columns.size() > xls::kMaxColumns)
    throw SqlException(SqlErrorCode::Limit, "table " + Quoted(name) + " has too many columns: " +
                                                std::to_string(columns.size()) + " (a sheet holds at most 256)");
  for (size_t i = 0; i < columns.size(); ++i) {
    const int64_t units = xls::Utf16Length(columns[i]);
    if (columns[i].empty()) throw SqlException(SqlErrorCode::InvalidName, "a column name cannot be empty");
    if (units < 0)
      throw SqlException(SqlErrorCode::InvalidName, "column name " + Quoted(columns[i]) + " is not valid UTF-8 text");
    if (units > xls::kMaxCellTextUnits)
      throw SqlException(SqlErrorCode::Limit, "a column name is too long for a cell: " + WithThousands(units) +
                                                  " characters (a cell holds at most 32,767)");
    // Compares each name with those before it. The limit of 256 columns checked above keeps this
    // small.
    for (size_t j = 0; j < i; ++j)
      if (SameName(columns[i], columns[j]))
        throw SqlException(SqlErrorCode::InvalidName,
                           "duplicate column name " + Quoted(columns[i]) + " in table " + Quoted(name));
  }
  const std::string definedName = sheetOnly ? std::string() : DefinedNameFor(name);
  // OR REPLACE and IF NOT EXISTS look at a sheet of the table's name; anything else of the
  // name (a defined name over another sheet) is refused as by CREATE TABLE.
  std::optional<size_t> existing;
  // Stays empty in plain Create mode, and that is what makes a sheet of the same name an error a
  // few lines on.
  if (mode != CreateMode::Create) existing = m_workbook.FindSheetIndex(sheetName);
  const xls::DefinedName* takenName = sheetOnly ? nullptr : m_workbook.FindName(definedName);
  // A defined name that lies wholly on the sheet being replaced or taken over belongs to it and
  // may be set anew; one that reaches another sheet still blocks the statement.
  if (existing && takenName && GoesWithSheet(*takenName, *existing)) takenName = nullptr;
  // Find also looks through defined names and aliases, and FindSheet catches a sheet that has no
  // defined name.
  if (!existing && (Find(name) || m_workbook.FindSheet(sheetName)))
    throw SqlException(SqlErrorCode::TableExists, "table " + Quoted(name) + " already exists");
  // Reached also when two table names lead to one defined name: with "Order Details" in place,
  // creating "Order-Details" ends here, since both need Order_Details.
  if (takenName)
    throw SqlException(SqlErrorCode::TableExists, "table " + Quoted(name) + " cannot be created: its defined name " +
                                                      Quoted(definedName) + " is taken");

  std::optional<xls::CellRange> used;
  if (existing) used = m_workbook.GetSheet(*existing).UsedRange();
  // Only a sheet with cells is adopted as it stands. An empty one has no header to compare and
  // goes on to the code below, which writes one.
  if (existing && mode == CreateMode::IfNotExists && used) {
    // The sheet is the table when its header row names the same columns; it keeps its rows.
    TableRef t = Describe(TableSource::Sheet, std::string(), *existing, used->firstRow, used->lastRow + 1,
                          used->firstColumn, static_cast<uint16_t>(used->lastColumn - used->firstColumn + 1));
    const std::string differences = ColumnDifferences(t.columns, columns);
    if (!differences.empty())
      throw SqlException(SqlErrorCode::TableExists,
                         "table " + Quoted(name) + " exists with other columns (" + differences + ")");
    // The kinds the statement declares replace those Describe guessed from the cells.
    t.kinds.assign(kinds.begin(), kinds.end());
    if (sheetOnly) {
      t.name = m_workbook.GetSheet(*existing).Name() + "$";
      return t;
    }
    xls::DefinedName n;
    n.name = definedName;
    // The name covers the sheet's used range, header and rows alike, which is where Append will
    // continue.
    n.areas.push_back(xls::Area{static_cast<uint16_t>(*existing), used->firstRow, used->lastRow,
                                static_cast<uint16_t>(used->firstColumn), static_cast<uint16_t>(used->lastColumn)});
    m_workbook.SetName(n);
    t.source = TableSource::DefinedName;
    t.name = definedName;
    t.nameIndex = m_workbook.FindNameIndex(definedName).value_or(0);
    return t;
  }
  if (existing && mode == CreateMode::OrReplace) {
    // As DROP TABLE would: refused while formulas, names or charts elsewhere use the sheet.
    if (std::optional<std::string> user = m_workbook.FindReferenceTo(*existing))
      throw SqlException(SqlErrorCode::ReadOnly, "cannot replace table " + Quoted(name) + ": its sheet " +
                                                     Quoted(m_workbook.GetSheet(*existing).Name()) + " is used by " +
                                                     *user);
  }

  try {
    // A sheet replaced, or an empty one taken (IF NOT EXISTS), keeps its place among the tabs.
    xls::Sheet& sheet = !existing                       ? m_workbook.AddSheet(sheetName)
                        : mode == CreateMode::OrReplace ? m_workbook.ReplaceSheet(*existing, sheetName)
                                                        : m_workbook.GetSheet(*existing);
    // A new sheet is taken to be the last one; a replaced or reused sheet keeps its index.
    const size_t index = existing ? *existing : m_workbook.SheetCount() - 1;
    std::vector<xls::CellInput> header;
    header.reserve(columns.size());
    for (const std::string& c : columns) header.push_back(xls::CellInput::Text(c));
    sheet.SetRow(0, header);
    if (!sheetOnly) {
      xls::DefinedName n;
      n.name = definedName;
      xls::Area a;
      a.sheet = static_cast<uint16_t>(index);
      // At first the name covers the header row alone. Append moves its last row down with each
      // row written.
      a.firstRow = a.lastRow = 0;
      a.firstColumn = 0;
      a.lastColumn = static_cast<uint16_t>(columns.size() - 1);
      n.areas.push_back(a);
      m_workbook.SetName(n);
    }
    TableRef t;
    // Should the name not be found, 0 stands in; Append compares the name at that place and
    // searches again if it is another.
    if (!sheetOnly) t.nameIndex = m_workbook.FindNameIndex(definedName).value_or(0);
    t.source = sheetOnly ? TableSource::Sheet : TableSource::DefinedName;
    t.name = sheetOnly ? sheet.Name() + "$" : definedName;
    t.sheet = index;
    t.headerRow = 0;
    // One past the header: the table has no rows yet, and Append writes the first one to sheet row
    // 2.
    t.endRow = 1;
    t.firstColumn = 0;
    t.columns.assign(columns.begin(), columns.end());
    t.kinds.assign(kinds.begin(), kinds.end());
    return t;
  } catch (const xls::Error& e) {
    // Errors of the workbook layer leave as SqlException, so callers deal with one type. Anything
    // that is not a limit is reported as a matter of the name.
    throw SqlException(e.code() == xls::ErrorCode::Limit ? SqlErrorCode::Limit : SqlErrorCode::InvalidName,
                       "cannot create table " + Quoted(name) + ": " + e.what());
  }
}

// Writes one row after the table's last and moves the table's end, and its defined name, down to
// it. `values` are in column order, the first for firstColumn. table.endRow changes only after all
// has worked, so a failed call leaves the table's bounds as they were.
void TableStore::Append(TableRef& table, std::span<const xls::CellInput> values) {
  xls::Sheet& sheet = m_workbook.GetSheet(table.sheet);
  uint32_t row = table.endRow;
  if (table.source == TableSource::Sheet) {
    row = sheet.EndRow();  // the sheet may hold cells below the used range we were given
    // The larger of the two ends wins, so a row is placed neither over cells written since the
    // table was described nor above the table's known end.
    if (row < table.endRow) row = table.endRow;
  }
  if (row >= xls::kMaxRows)
    throw SqlException(SqlErrorCode::Limit,
                       "table " + Quoted(table.name) + " is full: a sheet holds at most 65,536 rows");
  // A table that FindRange made ends here, at the range's own last row, even if the sheet has room
  // below.
  if (row >= table.limitRow)
    throw SqlException(SqlErrorCode::Limit, "table " + Quoted(table.name) + " is full: its range ends at row " +
                                                std::to_string(table.limitRow));
  // A defined name or range covers part of a sheet, and cells below it may belong to something
  // else, so the append is refused rather than writing over them. For a whole sheet the row
  // already lies past all its cells.
  if (table.source != TableSource::Sheet && row < sheet.Rows().size()) {
    for (const xls::Cell& c : sheet.Rows()[row].cells) {
      if (c.Column() >= table.firstColumn && c.Column() < table.firstColumn + table.ColumnCount())
        throw SqlException(SqlErrorCode::Limit, "table " + Quoted(table.name) + " cannot grow: row " +
                                                    std::to_string(row + 1) + " below it already holds cells");
    }
  }
  try {
    if (row >= sheet.Rows().size() || sheet.Rows()[row].cells.empty()) {
      // The usual case: a fresh row, written in one go.
      if (table.firstColumn == 0) {
        sheet.SetRow(row, values);
      } else {
        // SetRow writes from column A, so a table that starts further right needs empty cells in
        // front: with firstColumn 2 and two values the row has four entries. The buffer is a
        // member so that its memory serves the next row too.
        m_rowBuffer.assign(table.firstColumn, xls::CellInput::Empty());
        m_rowBuffer.insert(m_rowBuffer.end(), values.begin(), values.end());
        sheet.SetRow(row, m_rowBuffer);
      }
    } else {
      // The row holds cells outside the table, so only the table's own are set, one by one. Empty
      // values are skipped, as there is nothing to write for them.
      for (size_t i = 0; i < values.size(); ++i)
        if (values[i].type != xls::CellType::Empty)
          sheet.SetCell(row, table.firstColumn + static_cast<uint32_t>(i), values[i]);
    }
    if (table.source == TableSource::DefinedName) {
      // The name is where it was last seen unless names were removed since: searched only then.
      const std::vector<xls::DefinedName>& names = m_workbook.Names();
      if (table.nameIndex >= names.size() || names[table.nameIndex].localSheet ||
          !SameName(names[table.nameIndex].name, table.name)) {
        const std::optional<size_t> index = m_workbook.FindNameIndex(table.name);
        if (!index)
          throw SqlException(SqlErrorCode::Internal, "the defined name " + Quoted(table.name) + " went missing");
        table.nameIndex = *index;
      }
      // The name must grow with the table: the next Find takes the table's end from it, and a row
      // left outside would not be read.
      m_workbook.SetNameLastRow(table.nameIndex, row);
    }
  } catch (const xls::Error& e) {
    // Takes back the cells already written, so a row that failed halfway does not stay behind in
    // part.
    for (size_t i = 0; i < values.size(); ++i) sheet.ClearCell(row, table.firstColumn + static_cast<uint32_t>(i));
    throw SqlException(e.code() == xls::ErrorCode::Limit ? SqlErrorCode::Limit : SqlErrorCode::TypeMismatch,
                       "cannot write a row into table " + Quoted(table.name) + ": " + e.what());
  }
  table.endRow = row + 1;
}

// Removes the sheet when the table is all there is on it; otherwise empties the table's cells and
// takes away its name, and the rest of the sheet stays where it is.
void TableStore::Drop(const TableRef& table) {
  CheckWritable();
  auto removeSheet = [&](size_t index) {
    if (m_workbook.SheetCount() <= 1)
      throw SqlException(SqlErrorCode::Limit, "cannot drop table " + Quoted(table.name) +
                                                  ": it is the workbook's only sheet (a workbook keeps at least one)");
    // Formulas, names and charts elsewhere that use the sheet would be left without it.
    if (std::optional<std::string> user = m_workbook.FindReferenceTo(index))
      throw SqlException(SqlErrorCode::ReadOnly, "cannot drop table " + Quoted(table.name) + ": its sheet " +
                                                     Quoted(m_workbook.GetSheet(index).Name()) + " is used by " +
                                                     *user);
    m_workbook.RemoveSheet(index);
  };
  if (table.source == TableSource::Sheet) {
    removeSheet(table.sheet);
    return;
  }
  xls::Sheet& sheet = m_workbook.GetSheet(table.sheet);
  // A name over everything on a sheet of its own name, as CREATE TABLE made it: drop the sheet.
  const std::optional<xls::CellRange> used = sheet.UsedRange();
  // The second comparison catches names that had to be changed: the sheet "Order Details" gives
  // Order_Details, which is the table's name.
  const bool ownSheet = SameName(sheet.Name(), table.name) || DefinedNameFor(sheet.Name()) == table.name;
  // A single cell outside the table's rows and columns is enough to keep the sheet. A sheet with
  // no cells counts as covered.
  const bool coversAll =
      !used || (used->firstRow >= table.headerRow && used->lastRow < table.endRow &&
                used->firstColumn >= table.firstColumn && used->lastColumn < table.firstColumn + table.ColumnCount());
  if (ownSheet && coversAll) {
    removeSheet(table.sheet);  // its names go with it
    m_workbook.RemoveName(table.name);
    return;
  }
  // Cells are cleared in place, header included, and nothing below moves up.
  for (uint32_t r = table.headerRow; r < table.endRow; ++r)
    for (size_t c = 0; c < table.ColumnCount(); ++c) sheet.ClearCell(r, table.firstColumn + static_cast<uint32_t>(c));
  m_workbook.RemoveName(table.name);
}

// Puts a column directly to the right of the table's last one. Every refusal comes before the
// first write, so a failed call changes neither the sheet nor `table`. Existing rows get no value
// in it.
void TableStore::AddColumn(TableRef& table, std::string_view name, ColumnKind kind) {
  CheckWritable();
  if (name.empty()) throw SqlException(SqlErrorCode::InvalidName, "a column name cannot be empty");
  const int64_t units = xls::Utf16Length(name);
  if (units < 0)
    throw SqlException(SqlErrorCode::InvalidName, "column name " + Quoted(name) + " is not valid UTF-8 text");
  if (units > xls::kMaxCellTextUnits)
    throw SqlException(SqlErrorCode::Limit, "a column name is too long for a cell: " + WithThousands(units) +
                                                " characters (a cell holds at most 32,767)");
  for (const std::string& c : table.columns)
    if (SameName(c, name))
      throw SqlException(SqlErrorCode::InvalidName,
                         "table " + Quoted(table.name) + " already has a column " + Quoted(c));
  // The column index on the sheet, not in the table: a table of 3 columns from C (2) gets its
  // fourth in F (5).
  const uint32_t column = table.firstColumn + static_cast<uint32_t>(table.ColumnCount());
  if (column >= xls::kMaxColumns)
    throw SqlException(SqlErrorCode::Limit,
                       "table " + Quoted(table.name) + " cannot take another column: a sheet holds at most 256");
  xls::Sheet& sheet = m_workbook.GetSheet(table.sheet);
  // The new column's cells must be free in the table's rows.
  for (uint32_t r = table.headerRow; r < table.endRow; ++r)
    if (const xls::Cell* c = sheet.FindCell(r, column); c && c->Type() != xls::CellType::Empty)
      throw SqlException(SqlErrorCode::Limit, "table " + Quoted(table.name) +
                                                  " cannot take another column: " + xls::ColumnLetters(column) +
                                                  std::to_string(r + 1) + " beside it holds a value");
  if (table.source == TableSource::Range)
    throw SqlException(SqlErrorCode::Limit, "a column cannot be added to the range " + Quoted(table.name) +
                                                ": name the worksheet or a defined name instead");
  sheet.SetText(table.headerRow, column, name);
  if (table.source == TableSource::DefinedName) {
    const std::optional<size_t> index = m_workbook.FindNameIndex(table.name);
    if (index) {
      // A copy is widened and handed back through SetName, which stores it under the same name;
      // the workbook's own entry is not changed in place.
      xls::DefinedName n = m_workbook.Names()[*index];
      n.areas[0].lastColumn = static_cast<uint16_t>(column);
      m_workbook.SetName(n);
      table.nameIndex = *index;
    }
  }
  table.columns.emplace_back(name);
  table.kinds.push_back(kind);
  // Traits are either absent or one for each column, so an entry is added only where the list is
  // in use; otherwise it would no longer line up with the columns.
  if (!table.traits.empty()) table.traits.push_back(ColumnTraits{});
}

namespace {

// Records of a sheet that hold cell positions and would not follow rows that move.
const char* PositionalRecord(xls::RecordId id) {
  // The words returned follow "holds" in DeleteRows' message, so a new case needs its article.
  // Null means the record does not stand in the way of a delete.
  switch (id) {
    case xls::RecordId::MergeCells:
      return "merged cells";
    case xls::RecordId::Note:
      return "a note";
    case xls::RecordId::HLink:
    case xls::RecordId::HLinkTooltip:
      return "a hyperlink";
    case xls::RecordId::MsoDrawing:
    case xls::RecordId::Obj:
    case xls::RecordId::Txo:
      return "a drawing or comment";
    case xls::RecordId::CondFmt:
      return "a conditional format";
    case xls::RecordId::DVal:
    case xls::RecordId::Dv:
      return "a data validation";
    default:
      return nullptr;
  }
}

// Rows of `deleted` (ascending) before row r, and up to and including it.
uint32_t CountBefore(std::span<const uint32_t> deleted, uint32_t r) {
  // With rows 3 and 5 deleted, CountBefore of 5 is 1 and CountUpTo of 5 is 2. Both search by
  // halves and need the rows in ascending order.
  return static_cast<uint32_t>(std::lower_bound(deleted.begin(), deleted.end(), r) - deleted.begin());
}
uint32_t CountUpTo(std::span<const uint32_t> deleted, uint32_t r) {
  return static_cast<uint32_t>(std::upper_bound(deleted.begin(), deleted.end(), r) - deleted.begin());
}

}  // namespace

// Removes the given sheet rows and closes the gaps. `rows` must be ascending, without duplicates
// and below the header: the first is taken as the smallest, and the moving loops step through the
// list once, so a repeated row would stop them from skipping the later ones. All checks, and the
// new areas of the names, are done before the first cell moves.
void TableStore::DeleteRows(TableRef& table, std::span<const uint32_t> rows) {
  if (rows.empty()) return;
  CheckWritable();
  xls::Sheet& sheet = m_workbook.GetSheet(table.sheet);
  const std::string refused = "cannot delete rows of table " + Quoted(table.name) + ": ";
  const std::string sheetName = "'" + sheet.Name() + "'";
  const uint32_t first = rows.front();
  // The rows that move: every row below the first deleted one when the table has all their
  // cells (a sheet, or a name over whole rows as CREATE TABLE makes it), as Excel deletes rows;
  // otherwise the table's own cells, within its rows and columns.
  const uint32_t sheetEnd = std::max<uint32_t>(sheet.EndRow(), table.endRow);
  const uint32_t lastColumn = table.firstColumn + static_cast<uint32_t>(table.ColumnCount()) - 1;
  bool wholeRows = true;
  // Only rows from the first deleted one down are looked at, since those above stay put. One cell
  // outside the table's columns there means whole rows cannot move.
  for (uint32_t r = first; r < sheetEnd && r < sheet.Rows().size() && wholeRows; ++r)
    for (const xls::Cell& c : sheet.Rows()[r].cells)
      if (c.Column() < table.firstColumn || c.Column() > lastColumn) wholeRows = false;
  const uint32_t regionEnd = wholeRows ? sheetEnd : table.endRow;

  // Formulas on the sheet: their references would not follow the rows.
  std::optional<uint32_t> formula;
  // The key holds the row in its upper bits and the column in the lowest 8, so the smallest key is
  // the topmost, then leftmost formula, and the message names the same cell whatever the order of
  // the container. Key 0x0302 is row 3, column 2: C4.
  for (const auto& [key, f] : sheet.Formulas()) {
    const xls::Cell* cell = sheet.FindCell(key >> 8, key & 0xFF);
    // An entry counts only while its cell still takes its value from a formula.
    if (cell && cell->FromFormula() && (!formula || key < *formula)) formula = key;
  }
  if (formula)
    throw SqlException(SqlErrorCode::ReadOnly,
                       refused + "the formula in " + sheetName + "!" + xls::ColumnLetters(*formula & 0xFF) +
                           std::to_string((*formula >> 8) + 1) + " would keep pointing at the rows as they were");
  if (std::optional<std::string> user = m_workbook.FindReferenceTo(table.sheet))
    throw SqlException(SqlErrorCode::ReadOnly, refused + *user + " refers to the sheet " + sheetName +
                                                   " and would keep pointing at the rows as they were");
  for (const xls::SheetRecord& r : sheet.CarriedRecords()) {
    if (const char* what = PositionalRecord(r.id))
      throw SqlException(SqlErrorCode::ReadOnly,
                         refused + "the sheet " + sheetName + " holds " + what + " that would not move with the rows");
    // Catches references that sit inside chart records, which the test by record type above does
    // not look for.
    if (!xls::records::FormulaOf(static_cast<uint16_t>(r.id), r.data).empty())
      throw SqlException(SqlErrorCode::ReadOnly, refused + "a chart on the sheet " + sheetName +
                                                     " would keep pointing at the rows as they were");
  }

  // The names over the rows that move, as they will be.
  const uint32_t count = static_cast<uint32_t>(rows.size());
  // Collected here and stored after the move, so that a refusal for a later name leaves both the
  // cells and the names as they were.
  std::vector<xls::DefinedName> renamed;
  const std::vector<xls::DefinedName>& names = m_workbook.Names();
  for (size_t i = 0; i < names.size(); ++i) {
    const xls::DefinedName& n = names[i];
    if (n.removed || n.areas.empty()) continue;
    xls::DefinedName changed = n;
    bool touched = false;
    // The table's own name is handled apart: the deleted rows all lie inside it and its header
    // stays, so its end moves up by their number and it cannot run empty.
    const bool own = table.source == TableSource::DefinedName && SameName(n.name, table.name) && !n.localSheet;
    for (xls::Area& a : changed.areas) {
      // An area on another sheet, or one that ends above the first deleted row, is not affected.
      if (a.sheet != table.sheet || a.lastRow < first) continue;
      if (own) {
        a.lastRow -= count;
        touched = true;
        continue;
      }
      if (!wholeRows) {
        // Only the table's cells move: a name beside them stays, one over part of them cannot
        // follow.
        if (a.firstRow >= regionEnd || a.lastColumn < table.firstColumn || a.firstColumn > lastColumn) continue;
        if (a.firstColumn < table.firstColumn || a.lastColumn > lastColumn || a.lastRow >= regionEnd)
          throw SqlException(SqlErrorCode::ReadOnly,
                             refused + "the defined name \"" + n.name + "\" covers part of the cells that move");
      }
      const uint32_t above = CountBefore(rows, a.firstRow);
      const uint32_t upToLast = CountUpTo(rows, a.lastRow);
      // The difference is the number of deleted rows inside the area. If it reaches the area's
      // height nothing would be left to name, and the subtractions below would put the last row
      // before the first.
      if (upToLast - above >= a.lastRow - a.firstRow + 1)
        throw SqlException(SqlErrorCode::ReadOnly,
                           refused + "the defined name \"" + n.name + "\" would lose all its rows");
      // The start moves up by the rows deleted above it, the end by those up to and including it.
      // An area over rows 4 to 9 with rows 2 and 6 deleted becomes 3 to 7: six rows are now five.
      a.firstRow -= above;
      a.lastRow -= upToLast;
      touched = true;
    }
    if (touched) renamed.push_back(std::move(changed));
  }

  // Move the rows up.
  if (wholeRows) {
    // `from` reads each row and `to` is where the next kept row goes. With rows 3 and 5 deleted
    // and an end of 8, row 4 goes to 3, 6 to 4 and 7 to 5. As `to` stays behind `from`, no row is
    // overwritten before it is read.
    uint32_t to = first;
    size_t next = 0;
    const uint32_t end = std::min<uint32_t>(regionEnd, static_cast<uint32_t>(sheet.Rows().size()));
    for (uint32_t from = first; from < end; ++from) {
      if (next < rows.size() && rows[next] == from) {
        ++next;
        continue;
      }
      if (to != from) sheet.RowAt(to) = std::move(sheet.RowAt(from));
      ++to;
    }
    // The rows left over at the end have been moved from or deleted and are set to empty ones;
    // there are as many as were deleted above `end`.
    for (uint32_t r = to; r < end; ++r) sheet.RowAt(r) = xls::Row{};
  } else {
    const uint32_t end = std::min<uint32_t>(regionEnd, static_cast<uint32_t>(sheet.Rows().size()));
    uint32_t to = first;
    size_t next = 0;
    for (uint32_t from = first; from < end; ++from) {
      if (next < rows.size() && rows[next] == from) {
        ++next;
        continue;
      }
      if (to != from) {
        for (uint32_t c = table.firstColumn; c <= lastColumn; ++c) {
          const xls::Cell* found = sheet.FindCell(from, c);
          // The cell is copied before the sheet is changed, because `found` points into the
          // sheet's own storage.
          const std::optional<xls::Cell> cell = found ? std::optional<xls::Cell>(*found) : std::nullopt;
          // Clearing first matters where the source cell is missing: the target must end up empty
          // instead of keeping its old value.
          sheet.ClearCell(to, c);
          if (cell) sheet.PutCellUnchecked(to, *cell);
        }
      }
      ++to;
    }
    for (uint32_t r = to; r < end; ++r)
      for (uint32_t c = table.firstColumn; c <= lastColumn; ++c) sheet.ClearCell(r, c);
  }
  for (const xls::DefinedName& n : renamed) m_workbook.SetName(n);
  // The end moves up by the number of deleted rows but stops one past the header, so the header
  // row always remains part of the table.
  table.endRow -= std::min(count, table.endRow - table.headerRow - 1);
}

// The part of the day is rounded to whole milliseconds first, so the small errors of a double do
// not count as a fraction: 0.5 gives 43,200,000 and so false.
bool HasMilliseconds(double serial) {
  return std::llround((serial - std::floor(serial)) * kMillisecondsADay) % 1000 != 0;
}

// Gives the cell format for a date style, adding it to the workbook at first use and remembering
// it, so that many date cells share one format.
uint16_t TableStore::DateFormat(DateStyle style, bool milliseconds) {
  // A date alone shows no time, so no milliseconds either.
  milliseconds = milliseconds && style != DateStyle::Date;
  // The first three places are the styles without milliseconds, the next three the same styles
  // with them. The order of kFormats must follow the values of DateStyle.
  const size_t index = static_cast<size_t>(style) + (milliseconds ? 3 : 0);
  std::optional<uint16_t>& format = m_dateFormats[index];
  if (!format) {
    static constexpr const char* kFormats[] = {"yyyy-mm-dd hh:mm:ss",     "yyyy-mm-dd", "hh:mm:ss",
                                               "yyyy-mm-dd hh:mm:ss.000", "yyyy-mm-dd", "hh:mm:ss.000"};
    // Starts from the default cell format and changes nothing but the number format, so date cells
    // otherwise look like the rest.
    xls::CellFormat f = m_workbook.Formats().GetCellFormat(xls::kDefaultCellFormat);
    f.numberFormatIndex = m_workbook.Formats().AddNumberFormat(kFormats[index]);
    format = m_workbook.AddCellFormat(f);
  }
  return *format;
}

DateStyle DateStyleOf(std::string_view typeName) {
  if (SameName(typeName, "date")) return DateStyle::Date;
  if (SameName(typeName, "time")) return DateStyle::Time;
  // Any type name other than date and time gets the full form, which loses neither part of a
  // value.
  return DateStyle::DateTime;
}

// Judges by the signs in the text alone and does not check that it is a valid date: "2024-01-05"
// is Date, "10:30" is Time, and a text with both or neither is DateTime.
DateStyle DateStyleOfValue(std::string_view text) {
  text = TrimView(text, kBlanks);
  const bool hasTime = text.find(':') != std::string_view::npos;
  // Searching from the second character keeps the minus of a negative time such as "-01:00:00"
  // from counting as a date.
  const bool hasDate = text.find('-', 1) != std::string_view::npos;
  if (hasDate && !hasTime) return DateStyle::Date;
  if (hasTime && !hasDate) return DateStyle::Time;
  return DateStyle::DateTime;
}

bool KeepsValueKinds(std::string_view typeName) { return SameName(typeName, "variant"); }

// Compares the whole name without regard to case, as the two functions below do, so a type must
// come without a length or precision: "float(53)" is not recognised.
bool IsFloatingType(std::string_view typeName) {
  for (std::string_view name : {"single", "real", "float4", "ieeesingle", "double", "float", "float8", "ieeedouble"})
    if (SameName(typeName, name)) return true;
  return false;
}

NumberRange NumberRangeOf(std::string_view typeName) {
  for (std::string_view name : {"long", "integer", "int", "integer4", "counter", "autoincrement"})
    if (SameName(typeName, name)) return NumberRange::Long;
  for (std::string_view name : {"short", "smallint", "integer2"})
    if (SameName(typeName, name)) return NumberRange::Short;
  for (std::string_view name : {"byte", "tinyint", "integer1"})
    if (SameName(typeName, name)) return NumberRange::Byte;
  for (std::string_view name : {"currency", "money"})
    if (SameName(typeName, name)) return NumberRange::Currency;
  // Any other name, floating and decimal types among them, sets no integer or currency range.
  return NumberRange::Any;
}

bool IsDecimalType(std::string_view typeName) {
  for (std::string_view name : {"decimal", "numeric", "dec", "number"})
    if (SameName(typeName, name)) return true;
  return false;
}

}  // namespace transita::sql
