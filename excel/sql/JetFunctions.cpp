// Jet's and ODBC's scalar functions and the workbook's collations, registered on a SQLite
// connection.
#include "excel/sql/JetFunctions.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

#include "excel/sql/TableStore.h"
#include "platform/Text.h"
#include "xls/Strings.h"

namespace transita::sql {
namespace {

// ---- values ------------------------------------------------------------------------------

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// The view points into memory SQLite holds for the value, so it is good only while the value is in
// use. A null pointer from SQLite becomes an empty view.
std::string_view RawText(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  // The byte count is asked for after the text, because sqlite3_value_text may convert the value
  // to UTF-8 first and the count has to be that of the converted form.
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// The text of a value as the engine writes it: numbers in their shortest exact form.
std::string TextOf(sqlite3_value* v) {
  // The type is read before any conversion, since asking SQLite for the text of a number would
  // give SQLite's own spelling and not FormatNumber's. A null gives an empty text, so callers that
  // must tell null from empty test IsNull first. A blob lands in the default case and its bytes
  // are taken as text.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return FormatNumber(sqlite3_value_double(v));
    case SQLITE_NULL:
      return {};
    default:
      return std::string(RawText(v));
  }
}

// Returns false for a null, a blob and a text that is neither a number nor one of the four words.
// Callers handle null beforehand, so that a null argument gives a null result and not a mismatch
// error.
bool NumberOf(sqlite3_value* v, double& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out = static_cast<double>(sqlite3_value_int64(v));
      return true;
    case SQLITE_FLOAT:
      out = sqlite3_value_double(v);
      return true;
    case SQLITE_TEXT: {
      const std::string_view s = RawText(v);
      if (ParseNumber(s, out)) return true;
      // Words are tried after ParseNumber has refused the text. They are compared without case and
      // outer blanks, so " Yes " gives -1.
      const std::string_view t = TrimView(s, kBlanks);
      if (EqualNoCase(t, "true") || EqualNoCase(t, "yes")) {
        out = -1;  // Jet's True
        return true;
      }
      if (EqualNoCase(t, "false") || EqualNoCase(t, "no")) {
        out = 0;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// A moment as the functions work with it: days since 1970-01-01 and seconds into the day.
struct Moment {
  // Days may be negative, for dates before 1970. Seconds stay within 0 to 86399, and code that
  // moves a moment carries the excess into days to keep it so. When timeOnly is set, MomentText
  // leaves the date out, although days still holds one.
  int64_t days = 0;
  int64_t seconds = 0;
  bool timeOnly = false;
  int64_t Year() const {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    return y;
  }
  unsigned Month() const {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    return m;
  }
  unsigned Day() const {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    return d;
  }
  // The remainder of a negative day count is negative in C++, hence the added 7. Day 0 gives 4 + 1
  // = 5, a Thursday; day -1 gives (-1 + 7 + 4) % 7 + 1 = 4, a Wednesday.
  int Weekday() const { return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1; }  // Sunday 1 (1970-01-01: Thursday)
};

// The 1900 date system's day 0 (1899-12-30) in days since 1970.
constexpr int64_t kSerialEpoch = -25569;

// Splits a date serial into whole days and seconds, working in whole seconds so that fractions
// such as 1/3 of a day do not lose one. 1.5 gives 129600 seconds, thus 1 day and 43200 seconds:
// noon on 1899-12-31.
Moment FromSerial(double serial) {
  const int64_t total = std::llround(serial * 86400.0);
  // Division in C++ cuts toward zero, so negative totals are divided by hand to round down. -21600
  // seconds gives -1 day, which leaves 64800 seconds and keeps the seconds part from going
  // negative.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  Moment m;
  m.seconds = total - days * 86400;
  m.days = days + kSerialEpoch;
  // A serial from 0 up to but not including 1 has no date part, so it prints as a time alone: 0.5
  // becomes 12:00:00.
  m.timeOnly = serial >= 0 && serial < 1;
  return m;
}

// Tries three shapes in turn: year-month-day, month/day/year, and a time alone. The numbers are
// collected in locals and checked at the end, so out is written only when the function returns
// true.
bool ParseMoment(std::string_view text, Moment& out) {
  const std::string_view s = TrimView(text, kBlanks);
  // yyyy-mm-dd[ hh:mm[:ss]] and hh:mm[:ss] (any year, any date: the text decides)
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // Room for seven characters and the closing zero. The zero fill matters because strncpy adds no
  // terminator when it has to cut the text.
  char tail[8] = {0};
  int n = 0;
  const std::string copy(s);
  // %n stores how many characters were read and is not counted in sscanf's result, hence 3 for
  // three numbers. The shortest full form, 2024-1-5, takes 8 characters; 24-1-5 takes 6 and is
  // turned away here.
  if (std::sscanf(copy.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &n) == 3 && n >= 8) {
    std::string_view rest = std::string_view(copy).substr(static_cast<size_t>(n));
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == 'T')) {
      int m2 = 0;
      const std::string r(rest.substr(1));
      // Once a blank or a T follows the date, hour and minute are required. Seconds stay optional
      // and keep their 0 when absent.
      if (std::sscanf(r.c_str(), "%2u:%2u%n", &h, &mi, &m2) < 2) return false;
      std::string_view more = std::string_view(r).substr(static_cast<size_t>(m2));
      if (!more.empty() && more[0] == ':') {
        int m3 = 0;
        const std::string r2(more.substr(1));
        if (std::sscanf(r2.c_str(), "%2u%n", &sec, &m3) < 1) return false;
        more = std::string_view(r2).substr(static_cast<size_t>(m3));
        // Digits of a fraction are skipped, as a moment counts whole seconds. DateKey goes back to
        // the original text for them. This shape is the one that accepts a fraction; the other two
        // refuse it.
        if (!more.empty() && more[0] == '.') {
          size_t i = 1;
          while (i < more.size() && more[i] >= '0' && more[i] <= '9') ++i;
          more.remove_prefix(i);
        }
        if (!TrimView(more, kBlanks).empty()) return false;
      } else if (!TrimView(more, kBlanks).empty()) {
        return false;
      }
    } else if (!TrimView(rest, kBlanks).empty()) {
      return false;
    }
  } else if (std::sscanf(copy.c_str(), "%2u/%2u/%4u%n", &mo, &d, &y, &n) == 3) {
    // With nothing after the date the time stays 0:00:00. Otherwise hour and minute are required
    // here too, and the text after them goes into tail as a possible am or pm.
    std::string_view rest = TrimView(std::string_view(copy).substr(static_cast<size_t>(n)), kBlanks);
    if (!rest.empty()) {
      int m2 = 0;
      const std::string r(rest);
      if (std::sscanf(r.c_str(), "%2u:%2u%n", &h, &mi, &m2) < 2) return false;
      std::string_view more = std::string_view(r).substr(static_cast<size_t>(m2));
      if (!more.empty() && more[0] == ':') {
        int m3 = 0;
        const std::string r2(more.substr(1));
        if (std::sscanf(r2.c_str(), "%2u%n", &sec, &m3) < 1) return false;
        more = std::string_view(r2).substr(static_cast<size_t>(m3));
        std::strncpy(tail, std::string(TrimView(more, kBlanks)).c_str(), sizeof tail - 1);
      } else {
        std::strncpy(tail, std::string(TrimView(more, kBlanks)).c_str(), sizeof tail - 1);
      }
      // Turns the 12-hour clock into 24 hours: 1:30 pm becomes 13:30, 12:05 am becomes 0:05, and
      // 12:05 pm stays 12:05. An hour already above 12 is left alone with pm. Text other than the
      // two markers makes the whole value no date.
      const std::string_view t = tail;
      if (EqualNoCase(t, "pm") && h < 12)
        h += 12;
      else if (EqualNoCase(t, "am") && h == 12)
        h = 0;
      else if (!t.empty() && !EqualNoCase(t, "am") && !EqualNoCase(t, "pm"))
        return false;
    }
  } else if (std::sscanf(copy.c_str(), "%2u:%2u%n", &h, &mi, &n) == 2) {
    // A time alone takes neither am/pm nor a fraction; whatever is left after the minutes or
    // seconds, apart from blanks, refuses the text.
    std::string_view more = std::string_view(copy).substr(static_cast<size_t>(n));
    if (!more.empty() && more[0] == ':') {
      int m3 = 0;
      const std::string r2(more.substr(1));
      if (std::sscanf(r2.c_str(), "%2u%n", &sec, &m3) < 1) return false;
      more = std::string_view(r2).substr(static_cast<size_t>(m3));
      if (!TrimView(more, kBlanks).empty()) return false;
    } else if (!TrimView(more, kBlanks).empty()) {
      return false;
    }
    if (h > 23 || mi > 59 || sec > 59) return false;
    out = Moment{};
    // A time alone sits on the serial system's day 0, just as FromSerial places 0.5, so date
    // arithmetic gives the same answer for both spellings.
    out.days = kSerialEpoch;
    out.seconds = h * 3600 + mi * 60 + sec;
    out.timeOnly = true;
    return true;
  } else {
    return false;
  }
  // February has 29 here and the leap test below takes the 29th away in common years, so
  // 1900-02-29 is refused and 2000-02-29 accepted.
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is checked before it is used as an index; the order of these tests keeps the lookup
  // inside the table.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  // This comes after the am/pm change, so it sees the 24-hour value.
  if (h > 23 || mi > 59 || sec > 59) return false;
  out = Moment{};
  out.days = DaysFromCivil(y, mo, d);
  out.seconds = h * 3600 + mi * 60 + sec;
  return true;
}

// Numbers are read as date serials, texts must have one of ParseMoment's shapes. A text of bare
// digits such as '45292' is therefore no date, while the number 45292 is 2024-01-01.
bool MomentOf(sqlite3_value* v, Moment& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      out = FromSerial(sqlite3_value_double(v));
      return true;
    case SQLITE_TEXT:
      return ParseMoment(RawText(v), out);
    default:
      return false;
  }
}

// The text form in which the date functions hand their results to SQLite. ParseMoment reads both
// spellings back, so calls can be nested. With a four-digit year the long one has the 19-character
// layout that CompareDate compares byte by byte.
std::string MomentText(const Moment& m) {
  char buf[40];
  const int64_t h = m.seconds / 3600, mi = m.seconds / 60 % 60, s = m.seconds % 60;
  if (m.timeOnly) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(mi),
                  static_cast<long long>(s));
    return buf;
  }
  int64_t y;
  unsigned mo, d;
  CivilFromDays(m.days, y, mo, d);
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), mo, d,
                static_cast<long long>(h), static_cast<long long>(mi), static_cast<long long>(s));
  return buf;
}

// The machine's local time in whole seconds. tm_year counts from 1900 and tm_mon from 0, hence the
// two corrections. timeOnly stays false, so the result carries its date.
Moment Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  Moment m;
  m.days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
  m.seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return m;
}

// ---- results -----------------------------------------------------------------------------

void ResultText(sqlite3_context* ctx, std::string_view s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. Callers pass local and
  // temporary strings that are gone a moment later, so a static lifetime flag would leave SQLite
  // with a dead pointer.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Turns the result of the running function into an error that quotes the offending value. The
// caller must return right afterwards, since a later sqlite3_result call would replace the error.
void Mismatch(sqlite3_context* ctx, const char* function, sqlite3_value* v) {
  std::string shown = TextOf(v);
  // Keeps the message short when the argument is a long text: at most 40 bytes are quoted,
  // followed by three dots.
  if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
  const std::string message = std::string(kMismatchPrefix) + " in " + function + ": '" + shown + "'";
  sqlite3_result_error(ctx, message.c_str(), -1);
}

// For values that could be read but do not fit the function. The range is a ready-made phrase for
// the message; the check itself has been done by the caller.
void OutOfRange(sqlite3_context* ctx, const char* function, double v, const char* range) {
  const std::string message =
      std::string(kRangePrefix) + " in " + function + ": " + FormatNumber(v) + " (it takes " + range + ")";
  sqlite3_result_error(ctx, message.c_str(), -1);
}

// Banker's rounding, as Jet's conversions round.
double RoundHalfEven(double v) {
  // 2.5 gives 2 and 3.5 gives 4. The result depends on the floating-point rounding mode of the
  // thread, so code that changes the mode has to restore it.
  const double r = std::nearbyint(v);  // the default rounding mode rounds half to even
  return r;
}

// ---- text helpers ------------------------------------------------------------------------

// Code points of UTF-8 text (invalid bytes count one each).
std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte tell the length: 110 means two bytes, 1110 three, 11110 four.
    // 0xC3 shifted right by 5 is 6, so it opens a pair.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence that would run past the end is taken as a single byte, which keeps the substring
    // inside the text.
    if (i + n > s.size()) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

size_t CharacterCount(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes (binary 10xxxxxx), so a two-byte letter adds
  // one. ByteOfCharacter steps by the same rule, which is why lengths and offsets of the two
  // agree.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The byte offset of character `index` (0-based), or s.size() past the end.
size_t ByteOfCharacter(std::string_view s, size_t index) {
  // Walks to the lead byte with the wanted number. In "aéb" the letters start at bytes 0, 1 and 3,
  // so index 2 gives 3. Returning the size past the end lets callers cut a substring without a
  // check of their own.
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == index) return i;
    ++chars;
  }
  return s.size();
}

// Upper or lower case of ASCII and Latin-1 letters.
std::string ChangeCase(std::string_view s, bool upper) {
  // The result has as many bytes as the input, since letters change within one or two bytes. Find
  // and FnInstrRev rely on this: they search a lowered copy and use the offset on text of the same
  // layout.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (upper && c >= 'a' && c <= 'z')
        out += static_cast<char>(c - 32);
      else if (!upper && c >= 'A' && c <= 'Z')
        out += static_cast<char>(c + 32);
      else
        out += static_cast<char>(c);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // The letters U+00C0 to U+00FF are 0xC3 followed by 0x80 to 0xBF, with the two cases 0x20
      // apart: é (C3 A9) becomes É (C3 89). ß and ÿ lie outside both ranges and stay as they are.
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // U+00C0..U+00DE and U+00E0..U+00FE, without the multiplication and division signs.
      if (upper && d >= 0xA0 && d <= 0xBE && d != 0xB7)
        d = static_cast<unsigned char>(d - 0x20);
      else if (!upper && d >= 0x80 && d <= 0x9E && d != 0x97)
        d = static_cast<unsigned char>(d + 0x20);
      out += static_cast<char>(c);
      out += static_cast<char>(d);
      // Steps over the second byte of the pair, which has just been written.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// 1-based position of `needle` in `hay` from character `start` (1-based), 0 when absent.
int64_t Find(std::string_view hay, std::string_view needle, int64_t start, bool noCase) {
  if (start < 1) start = 1;
  // The start counts characters while std::string::find counts bytes, so it is translated first
  // and the answer is translated back below.
  const size_t from = ByteOfCharacter(hay, static_cast<size_t>(start - 1));
  // An empty needle counts as found at the start position itself.
  if (needle.empty()) return from <= hay.size() ? start : 0;
  std::string h(hay), n(needle);
  if (noCase) h = ChangeCase(h, false), n = ChangeCase(n, false);
  const size_t at = h.find(n, from);
  // Counts the characters in front of the match. For "lan" in "Élan" the match is at byte 2, one
  // character precedes it, and the result is 2.
  return at == std::string::npos ? 0 : static_cast<int64_t>(CharacterCount(hay.substr(0, at))) + 1;
}

// ---- the functions -----------------------------------------------------------------------

#define ARGS sqlite3_context *ctx, int argc, sqlite3_value **argv

void FnUcase(ARGS) {
  // Null in gives null out. The test has to come first, because TextOf would turn the null into an
  // empty text. Most functions below open the same way.
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  ResultText(ctx, ChangeCase(TextOf(argv[0]), true));
}
void FnLcase(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  ResultText(ctx, ChangeCase(TextOf(argv[0]), false));
}
void FnLen(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  // Numbers are measured by their written form, so the length of 123 is 3. The unit is characters,
  // not bytes.
  sqlite3_result_int64(ctx, static_cast<int64_t>(CharacterCount(TextOf(argv[0]))));
}

// Reads a whole-number argument. When it returns false the mismatch error is already set on the
// context, and the caller must return without setting another result.
bool IntArg(sqlite3_context* ctx, const char* function, sqlite3_value* v, int64_t& out) {
  double d = 0;
  if (!NumberOf(v, d)) {
    Mismatch(ctx, function, v);
    return false;
  }
  // Halves go upward here, unlike in RoundHalfEven: 2.5 gives 3 and -2.5 gives -2. Positions and
  // counts go through this, the conversion functions do not.
  out = static_cast<int64_t>(std::floor(d + 0.5));
  return true;
}

void FnMid(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || (argc > 2 && IsNull(argv[2]))) return sqlite3_result_null(ctx);
  // A length of -1 stands for "to the end" and can come only from the two-argument form, as a
  // negative length given by the caller is refused below.
  int64_t start = 0, length = -1;
  if (!IntArg(ctx, "MID", argv[1], start)) return;
  if (argc > 2 && !IntArg(ctx, "MID", argv[2], length)) return;
  // The start is looked at first, and the message quotes whichever argument was at fault.
  if (start < 1 || (argc > 2 && length < 0)) return Mismatch(ctx, "MID", argv[start < 1 ? 1 : 2]);
  const std::string s = TextOf(argv[0]);
  const size_t b = ByteOfCharacter(s, static_cast<size_t>(start - 1));
  // Both ends are turned into byte offsets. For 'abcde' with start 2 and length 3 they are
  // characters 1 and 4, which gives 'bcd'. A start past the end makes both equal to the size, and
  // the result is an empty text.
  const size_t e = length < 0 ? s.size() : ByteOfCharacter(s, static_cast<size_t>(start - 1 + length));
  ResultText(ctx, std::string_view(s).substr(b, e - b));
}
void FnLeft(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "LEFT", argv[1], n)) return;
  if (n < 0) return Mismatch(ctx, "LEFT", argv[1]);
  const std::string s = TextOf(argv[0]);
  // A count beyond the length gives the whole text, as ByteOfCharacter stops at the end.
  ResultText(ctx, std::string_view(s).substr(0, ByteOfCharacter(s, static_cast<size_t>(n))));
}
void FnRight(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "RIGHT", argv[1], n)) return;
  if (n < 0) return Mismatch(ctx, "RIGHT", argv[1]);
  const std::string s = TextOf(argv[0]);
  const int64_t count = static_cast<int64_t>(CharacterCount(s));
  // Translates "the last n" into "skip the first ones": 2 of 5 characters skips 3. When n reaches
  // the length nothing is skipped.
  const int64_t skip = n >= count ? 0 : count - n;
  ResultText(ctx, std::string_view(s).substr(ByteOfCharacter(s, static_cast<size_t>(skip))));
}
// INSTR(s1, s2), INSTR(start, s1, s2[, compare]): where s2 is found in s1.
void FnInstr(ARGS) {
  // With three or more arguments the start comes first and pushes the two texts along by one, so
  // first is the index of the text to search.
  int first = argc >= 3 ? 1 : 0;
  int64_t start = 1;
  for (int i = 0; i < argc; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  if (first && !IntArg(ctx, "INSTR", argv[0], start)) return;
  // Case is ignored unless a fourth argument of 0 asks for an exact comparison.
  bool noCase = true;
  if (argc == 4) {
    int64_t compare = 1;
    if (!IntArg(ctx, "INSTR", argv[3], compare)) return;
    noCase = compare != 0;
  }
  sqlite3_result_int64(ctx, Find(TextOf(argv[first]), TextOf(argv[first + 1]), start, noCase));
}
void FnInstrRev(ARGS) {
  for (int i = 0; i < argc; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  // This search ignores case throughout. Lowering keeps byte positions, so counting characters in
  // the lowered copy gives the same position as in the original.
  const std::string hay = ChangeCase(TextOf(argv[0]), false), needle = ChangeCase(TextOf(argv[1]), false);
  size_t limit = std::string::npos;
  if (argc > 2) {
    // Zero and negative starts leave limit at npos, and the search then covers the whole text from
    // its end.
    int64_t start = -1;
    if (!IntArg(ctx, "INSTRREV", argv[2], start)) return;
    if (start > 0) limit = ByteOfCharacter(hay, static_cast<size_t>(start - 1));
  }
  const size_t at = hay.rfind(needle, limit);
  sqlite3_result_int64(ctx, at == std::string::npos ? 0 : static_cast<int64_t>(CharacterCount(hay.substr(0, at))) + 1);
}
// LOCATE(s1, s2[, start]) of ODBC: where s1 is found in s2.
void FnLocate(ARGS) {
  for (int i = 0; i < argc; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  int64_t start = 1;
  if (argc > 2 && !IntArg(ctx, "LOCATE", argv[2], start)) return;
  // ODBC names the wanted text first, so the two arguments are swapped on the way to Find.
  sqlite3_result_int64(ctx, Find(TextOf(argv[1]), TextOf(argv[0]), start, true));
}
void FnSpace(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "SPACE", argv[0], n)) return;
  // The check comes before the string is built, so a huge count costs nothing.
  if (n < 0 || n > 32767) return OutOfRange(ctx, "SPACE", static_cast<double>(n), "0 to 32,767");
  ResultText(ctx, std::string(static_cast<size_t>(n), ' '));
}
void FnString(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "STRING", argv[0], n)) return;
  if (n < 0 || n > 32767) return OutOfRange(ctx, "STRING", static_cast<double>(n), "0 to 32,767");
  std::string unit;
  if (sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
    // A number is taken as a character code, so STRING(3, 65) gives AAA. The mask keeps the low
    // seven bits, which leaves one ASCII byte and a result that is well-formed UTF-8.
    unit = std::string(1, static_cast<char>(sqlite3_value_int(argv[1]) & 0x7F));
  } else {
    const std::vector<std::string_view> chars = Characters(TextOf(argv[1]));
    if (chars.empty()) return Mismatch(ctx, "STRING", argv[1]);
    unit = std::string(chars[0]);
  }
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += unit;
  ResultText(ctx, out);
}
void FnRepeat(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "REPEAT", argv[1], n)) return;
  const std::string unit = TextOf(argv[0]);
  // The size is worked out in doubles because the product of a large count and the byte length
  // could overflow 64 bits. It is checked before anything is allocated.
  if (n < 0 || static_cast<double>(n) * static_cast<double>(unit.size()) > 1e7)
    return OutOfRange(ctx, "REPEAT", static_cast<double>(n), "a text of at most 10,000,000 bytes");
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += unit;
  ResultText(ctx, out);
}
void FnStrReverse(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  std::vector<std::string_view> chars = Characters(TextOf(argv[0]));
  std::string out;
  for (size_t i = chars.size(); i > 0; --i) out += chars[i - 1];
  ResultText(ctx, out);
}
void FnStrComp(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  // Without a third argument the comparison is by bytes and case matters; a nonzero one compares
  // the folded keys of TextKey.
  bool noCase = false;
  if (argc > 2) {
    int64_t compare = 0;
    if (!IntArg(ctx, "STRCOMP", argv[2], compare)) return;
    noCase = compare != 0;
  }
  std::string a = TextOf(argv[0]), b = TextOf(argv[1]);
  if (noCase) a = TextKey(a), b = TextKey(b);
  const int c = a.compare(b);
  // std::string::compare promises only a sign, while the function's result is exactly -1, 0 or 1.
  sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
}
void FnAsc(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  const std::string s = TextOf(argv[0]);
  if (s.empty()) return Mismatch(ctx, "ASC", argv[0]);
  // The code point of the first character.
  const unsigned char c = static_cast<unsigned char>(s[0]);
  // Plain ASCII, a stray continuation byte and a lead byte with nothing after it keep the value of
  // the byte itself.
  uint32_t cp = c;
  if (c >= 0xC0 && s.size() >= 2) {
    const size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For é (C3 A9) that leaves 3, and the next line makes 3 * 64 + 0x29 = 233.
    cp = c & (0xFF >> (n + 1));
    for (size_t i = 1; i < n && i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  sqlite3_result_int64(ctx, cp);
}
void FnChr(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  int64_t cp = 0;
  if (!IntArg(ctx, "CHR", argv[0], cp)) return;
  // The surrogates D800 to DFFF are no characters by themselves and have no valid UTF-8 form, so
  // they are refused together with codes past the end of Unicode.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return OutOfRange(ctx, "CHR", static_cast<double>(cp), "a character code");
  std::string out;
  // From here the code point is spread over one to four bytes, six bits in each byte after the
  // first. 233 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9, the reverse of FnAsc.
  const uint32_t c = static_cast<uint32_t>(cp);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  ResultText(ctx, out);
}
void FnCstr(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  ResultText(ctx, TextOf(argv[0]));
}
void FnStr(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "STR", argv[0]);
  // The leading blank holds the place of the sign, so 5 gives " 5" and -5 gives "-5". Zero gets
  // the blank too.
  ResultText(ctx, (d >= 0 ? " " : "") + FormatNumber(d));
}
// a & b & ...: a null counts as an empty text; all nulls give a null.
void FnConcat(ARGS) {
  std::string out;
  // Tells "nothing but nulls" from "texts that happen to be empty": the first gives null, the
  // second an empty text.
  bool any = false;
  for (int i = 0; i < argc; ++i) {
    if (IsNull(argv[i])) continue;
    any = true;
    out += TextOf(argv[i]);
  }
  if (!any) return sqlite3_result_null(ctx);
  ResultText(ctx, out);
}

// ---- conversions -------------------------------------------------------------------------

void FnCdbl(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "CDBL", argv[0]);
  sqlite3_result_double(ctx, d);
}
void FnCsng(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "CSNG", argv[0]);
  const float f = static_cast<float>(d);
  // A double beyond the float range, such as 1e39, turns into infinity in the cast and is reported
  // instead of stored.
  if (std::isinf(f)) return OutOfRange(ctx, "CSNG", d, "a single-precision number");
  // The float's shortest form, as a double.
  char buf[32];
  // Widening the float directly would show its binary tail: 0.1 would come back as
  // 0.10000000149011612. Writing the shortest digits that identify the float and reading them as a
  // double gives 0.1.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, f);
  double back = 0;
  std::from_chars(buf, p, back);
  sqlite3_result_double(ctx, back);
}
// Shared by CLNG, CINT and CBYTE, which differ in their limits and in the name and range shown in
// errors.
void IntegerConversion(sqlite3_context* ctx, sqlite3_value* v, const char* name, double lo, double hi,
                       const char* range) {
  if (IsNull(v)) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(v, d)) return Mismatch(ctx, name, v);
  const double r = RoundHalfEven(d);
  // The limits apply to the rounded value and are tested while it is still a double, because
  // casting one that does not fit is undefined. For CINT 32767.4 passes as 32767, while 32767.5
  // rounds to 32768 and is refused. The message shows the value as given.
  if (r < lo || r > hi) return OutOfRange(ctx, name, d, range);
  sqlite3_result_int64(ctx, static_cast<int64_t>(r));
}
void FnClng(ARGS) {
  IntegerConversion(ctx, argv[0], "CLNG", -2147483648.0, 2147483647.0, "-2,147,483,648 to 2,147,483,647");
}
void FnCint(ARGS) { IntegerConversion(ctx, argv[0], "CINT", -32768.0, 32767.0, "-32,768 to 32,767"); }
void FnCbyte(ARGS) { IntegerConversion(ctx, argv[0], "CBYTE", 0.0, 255.0, "0 to 255"); }
void FnCcur(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "CCUR", argv[0]);
  if (std::fabs(d) > 922337203685477.5807)
    return OutOfRange(ctx, "CCUR", d, "-922,337,203,685,477.5808 to 922,337,203,685,477.5807");
  // Currency keeps four decimals: 2.71828 becomes 27182.8, rounds to 27183 and returns as 2.7183.
  // The result is still a double.
  sqlite3_result_double(ctx, RoundHalfEven(d * 10000.0) / 10000.0);
}
void FnCbool(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "CBOOL", argv[0]);
  // Nonzero numbers of either sign give 1, so the text "true", which NumberOf reads as -1, comes
  // out as 1 as well.
  sqlite3_result_int(ctx, d != 0 ? 1 : 0);
}
void FnCdate(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  Moment m;
  if (!MomentOf(argv[0], m)) return Mismatch(ctx, "CDATE", argv[0]);
  // The result is text in MomentText's layout, not a serial number: 45292 gives 2024-01-01
  // 00:00:00 and 0.5 gives 12:00:00.
  ResultText(ctx, MomentText(m));
}
void FnCvar(ARGS) { sqlite3_result_value(ctx, argv[0]); }
// VAL: the number at the start of a text, 0 when there is none.
void FnVal(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  // Numbers are handed back unchanged and keep their type; the scan below is for texts.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
  // Blanks and tabs are dropped wherever they stand, so "1 615 198th" is read as 1615198.
  std::string s;
  for (char c : RawText(argv[0]))
    if (c != ' ' && c != '\t') s += c;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // When strtod consumed nothing the answer is 0. Infinity and NaN, which strtod also reads from
  // words or from an overflow, become 0 too.
  sqlite3_result_double(ctx, end == s.c_str() || !std::isfinite(d) ? 0.0 : d);
}
// {fn CONVERT(value, SQL_type)}.
void FnConvert(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  const std::string type = TextOf(argv[1]);
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (EqualNoCase(type, n)) return true;
    return false;
  };
  if (is({"sql_integer", "sql_smallint", "sql_tinyint", "sql_bigint"})) {
    double d = 0;
    if (!NumberOf(argv[0], d)) return Mismatch(ctx, "CONVERT", argv[0]);
    // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2, where CLNG would round. All four integer
    // types share this branch, without a range check by type.
    return sqlite3_result_int64(ctx, static_cast<int64_t>(std::trunc(d)));
  }
  // The remaining groups hand over to the matching conversion with an argument count of 1, so that
  // the type name is not taken for a further argument. Errors found there carry that function's
  // name, for example CDBL.
  if (is({"sql_double", "sql_float", "sql_real", "sql_numeric", "sql_decimal"})) return FnCdbl(ctx, 1, argv);
  if (is({"sql_bit"})) return FnCbool(ctx, 1, argv);
  if (is({"sql_date", "sql_type_date", "sql_timestamp", "sql_type_timestamp", "sql_time", "sql_type_time"}))
    return FnCdate(ctx, 1, argv);
  if (is({"sql_char", "sql_varchar", "sql_longvarchar", "sql_wchar", "sql_wvarchar", "sql_wlongvarchar"}))
    return FnCstr(ctx, 1, argv);
  // Reached by type names outside the lists. A null type is read as an empty text and ends here
  // too.
  const std::string message = std::string(kMismatchPrefix) + " in CONVERT: unknown type " + type;
  sqlite3_result_error(ctx, message.c_str(), -1);
}
void FnNz(ARGS) {
  // A value that is not null passes through with its type intact. The replacement is returned as
  // given, even when it is itself null.
  if (!IsNull(argv[0])) return sqlite3_result_value(ctx, argv[0]);
  if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
  ResultText(ctx, "");
}
void FnIsNull(ARGS) { sqlite3_result_int(ctx, IsNull(argv[0]) ? 1 : 0); }
void FnIsNumeric(ARGS) {
  double d = 0;
  // ParseNumber is asked directly and not through NumberOf, so the words true, yes, false and no
  // do not count as numeric. A null gives 0.
  const int t = sqlite3_value_type(argv[0]);
  sqlite3_result_int(
      ctx, t == SQLITE_INTEGER || t == SQLITE_FLOAT || (t == SQLITE_TEXT && ParseNumber(RawText(argv[0]), d)));
}
void FnIsDate(ARGS) {
  Moment m;
  // Texts alone can count as dates here. A number gives 0, although CDATE would read it as a
  // serial.
  sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_TEXT && ParseMoment(RawText(argv[0]), m));
}

// ---- dates -------------------------------------------------------------------------------

bool MomentArg(sqlite3_context* ctx, const char* function, sqlite3_value* v, Moment& m) {
  // The date counterpart of IntArg: on false the error is already set and the caller just returns.
  if (MomentOf(v, m)) return true;
  Mismatch(ctx, function, v);
  return false;
}

void FnNow(ARGS) { ResultText(ctx, MomentText(Now())); }
void FnDate(ARGS) {
  if (argc == 0) {
    Moment m = Now();
    m.seconds = 0;
    return ResultText(ctx, MomentText(m));
  }
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  Moment m;
  if (!MomentArg(ctx, "DATE", argv[0], m)) return;
  // Cuts the moment back to midnight. Clearing timeOnly forces the long form, so a time alone
  // comes out as 1899-12-30 00:00:00.
  m.seconds = 0;
  m.timeOnly = false;
  ResultText(ctx, MomentText(m));
}
void FnTime(ARGS) {
  // Now() serves the form without arguments and is overwritten when there is one. Setting timeOnly
  // further down is what removes the date from the output.
  Moment m = Now();
  if (argc > 0) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    if (!MomentArg(ctx, "TIME", argv[0], m)) return;
  }
  m.timeOnly = true;
  ResultText(ctx, MomentText(m));
}
// One body for nine functions. The number selects both the name in kNames and the case in the
// switch, and the table of registrations uses the same numbers, so the three have to change
// together.
template <int Part>
void FnPart(ARGS) {
  static constexpr const char* kNames[] = {"YEAR",   "MONTH",   "DAY",       "HOUR",   "MINUTE",
                                           "SECOND", "WEEKDAY", "DAYOFYEAR", "QUARTER"};
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  Moment m;
  if (!MomentArg(ctx, kNames[Part], argv[0], m)) return;
  int64_t v = 0;
  switch (Part) {
    case 0:
      v = m.Year();
      break;
    case 1:
      v = m.Month();
      break;
    case 2:
      v = m.Day();
      break;
    case 3:
      v = m.seconds / 3600;
      break;
    case 4:
      v = m.seconds / 60 % 60;
      break;
    case 5:
      v = m.seconds % 60;
      break;
    case 6:
      v = m.Weekday();
      break;
    case 7:
      // Days since the first of January, counting that day as 1: 2024-03-01 gives 31 + 29 + 1 =
      // 61.
      v = m.days - DaysFromCivil(m.Year(), 1, 1) + 1;
      break;
    case 8:
      // Months 1 to 3 give 1, 4 to 6 give 2 and so on: for May, (5 - 1) / 3 + 1 = 2.
      v = (m.Month() - 1) / 3 + 1;
      break;
  }
  sqlite3_result_int64(ctx, v);
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void FnMonthName(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  // A text has to be a date and gives its month; a number is the month itself. Both '2024-05-01'
  // and 5 give May.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    Moment m;
    if (!MomentArg(ctx, "MONTHNAME", argv[0], m)) return;
    n = m.Month();
  } else if (!IntArg(ctx, "MONTHNAME", argv[0], n)) {
    return;
  }
  if (n < 1 || n > 12) return OutOfRange(ctx, "MONTHNAME", static_cast<double>(n), "1 to 12");
  std::string name = kMonthNames[n - 1];
  // A nonzero second argument asks for the first three letters. A null there reads as 0 and gives
  // the full name.
  if (argc > 1 && sqlite3_value_int(argv[1]) != 0) name = name.substr(0, 3);
  ResultText(ctx, name);
}
void FnWeekdayName(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  int64_t n = 0;
  if (!IntArg(ctx, "WEEKDAYNAME", argv[0], n)) return;
  // The check protects the table lookup below, where 1 is Sunday.
  if (n < 1 || n > 7) return OutOfRange(ctx, "WEEKDAYNAME", static_cast<double>(n), "1 to 7");
  std::string name = kDayNames[n - 1];
  if (argc > 1 && sqlite3_value_int(argv[1]) != 0) name = name.substr(0, 3);
  ResultText(ctx, name);
}
void FnDayName(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  Moment m;
  if (!MomentArg(ctx, "DAYNAME", argv[0], m)) return;
  ResultText(ctx, kDayNames[m.Weekday() - 1]);
}

// The interval names of DATEADD, DATEDIFF and DATEPART ("yyyy", "q", "m", "y", "d", "w",
// "ww", "h", "n", "s").
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, None };
// Compares whole names without case, so "m" is the month and minutes are "n". Unknown names give
// None, which the three callers refuse before their switch.
Interval IntervalOf(std::string_view s) {
  const std::string l(TrimView(s, kBlanks));
  if (EqualNoCase(l, "yyyy")) return Interval::Year;
  if (EqualNoCase(l, "q")) return Interval::Quarter;
  if (EqualNoCase(l, "m")) return Interval::Month;
  if (EqualNoCase(l, "y")) return Interval::DayOfYear;
  if (EqualNoCase(l, "d")) return Interval::Day;
  if (EqualNoCase(l, "w")) return Interval::Weekday;
  if (EqualNoCase(l, "ww")) return Interval::Week;
  if (EqualNoCase(l, "h")) return Interval::Hour;
  if (EqualNoCase(l, "n")) return Interval::Minute;
  if (EqualNoCase(l, "s")) return Interval::Second;
  return Interval::None;
}

Moment AddMonths(Moment m, int64_t months) {
  int64_t y;
  unsigned mo, d;
  CivilFromDays(m.days, y, mo, d);
  // Months are counted from year 0, so adding is plain arithmetic. 2024-01 plus 1 is 24289, which
  // is year 2024 and month 2; minus 1 it is 24287, which is 2023 and month 12.
  int64_t total = y * 12 + (mo - 1) + months;
  // Rounds down for totals below zero as well, which keeps the month computed next within 1 to 12.
  y = total >= 0 ? total / 12 : -((-total + 11) / 12);
  mo = static_cast<unsigned>(total - y * 12 + 1);
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned last = kDays[mo - 1];
  if (mo == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) last = 29;
  // A day the target month lacks is pulled back to its last one: 2024-01-31 plus one month gives
  // 2024-02-29. The time of day is kept.
  m.days = DaysFromCivil(y, mo, std::min(d, last));
  m.timeOnly = false;
  return m;
}

void FnDateAdd(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
  const Interval in = IntervalOf(TextOf(argv[0]));
  double count = 0;
  if (in == Interval::None) return Mismatch(ctx, "DATEADD", argv[0]);
  if (!NumberOf(argv[1], count)) return Mismatch(ctx, "DATEADD", argv[1]);
  Moment m;
  if (!MomentArg(ctx, "DATEADD", argv[2], m)) return;
  // A fractional count is cut toward zero, so 1.9 days adds one day.
  const int64_t n = static_cast<int64_t>(std::trunc(count));
  int64_t seconds = 0;
  switch (in) {
    case Interval::Year:
      m = AddMonths(m, n * 12);
      break;
    case Interval::Quarter:
      m = AddMonths(m, n * 3);
      break;
    case Interval::Month:
      m = AddMonths(m, n);
      break;
    case Interval::Week:
      m.days += n * 7, m.timeOnly = false;
      break;
    case Interval::Hour:
      seconds = n * 3600;
      break;
    case Interval::Minute:
      seconds = n * 60;
      break;
    case Interval::Second:
      seconds = n;
      break;
    default:
      // Day, day of year and weekday all land here and move the date by n days.
      m.days += n, m.timeOnly = false;
      break;
  }
  // Shifts in hours, minutes and seconds go through one total so that they carry over midnight:
  // 23:30 plus one hour is 0:30 the next day. A shift of zero skips this, and a time alone then
  // stays a time alone.
  if (seconds) {
    int64_t total = m.days * 86400 + m.seconds + seconds;
    m.days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    m.seconds = total - m.days * 86400;
    m.timeOnly = false;
  }
  ResultText(ctx, MomentText(m));
}
void FnDateDiff(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
  const Interval in = IntervalOf(TextOf(argv[0]));
  if (in == Interval::None) return Mismatch(ctx, "DATEDIFF", argv[0]);
  Moment a, b;
  if (!MomentArg(ctx, "DATEDIFF", argv[1], a) || !MomentArg(ctx, "DATEDIFF", argv[2], b)) return;
  int64_t v = 0;
  // Both moments as seconds since 1970, negative before it. The result is the second minus the
  // first, so it is negative when the second is earlier.
  const int64_t sa = a.days * 86400 + a.seconds, sb = b.days * 86400 + b.seconds;
  // Rounds down on both sides of 1970. Cutting toward zero would put the minutes just before and
  // just after that point into the same slot: -1 second belongs to minute -1, not 0.
  auto floorDiv = [](int64_t x, int64_t y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
  switch (in) {
    case Interval::Year:
      // Differences count the boundaries crossed, not the time elapsed: from 2023-12-31 to
      // 2024-01-01 is one year. The quarter, month, hour and minute cases work the same way, so
      // 10:59 to 11:01 is one hour.
      v = b.Year() - a.Year();
      break;
    case Interval::Quarter:
      v = (b.Year() * 4 + (b.Month() - 1) / 3) - (a.Year() * 4 + (a.Month() - 1) / 3);
      break;
    case Interval::Month:
      v = (b.Year() * 12 + b.Month()) - (a.Year() * 12 + a.Month());
      break;
    case Interval::Week:
      // Adding 4 makes the day number a multiple of 7 on Sundays: 1970-01-04 is day 3, and 3 + 4 =
      // 7. The quotient therefore steps on a Sunday, and Saturday to Sunday counts as one week.
      v = floorDiv(b.days + 4, 7) - floorDiv(a.days + 4, 7);
      break;  // Sundays between
    case Interval::Hour:
      v = floorDiv(sb, 3600) - floorDiv(sa, 3600);
      break;
    case Interval::Minute:
      v = floorDiv(sb, 60) - floorDiv(sa, 60);
      break;
    case Interval::Second:
      v = sb - sa;
      break;
    default:
      v = b.days - a.days;
      break;
  }
  sqlite3_result_int64(ctx, v);
}
void FnDatePart(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const Interval in = IntervalOf(TextOf(argv[0]));
  Moment m;
  if (in == Interval::None) return Mismatch(ctx, "DATEPART", argv[0]);
  if (!MomentArg(ctx, "DATEPART", argv[1], m)) return;
  int64_t v = 0;
  switch (in) {
    case Interval::Year:
      v = m.Year();
      break;
    case Interval::Quarter:
      v = (m.Month() - 1) / 3 + 1;
      break;
    case Interval::Month:
      v = m.Month();
      break;
    case Interval::DayOfYear:
      v = m.days - DaysFromCivil(m.Year(), 1, 1) + 1;
      break;
    case Interval::Day:
      v = m.Day();
      break;
    case Interval::Weekday:
      v = m.Weekday();
      break;
    case Interval::Week: {
      const int64_t jan1 = DaysFromCivil(m.Year(), 1, 1);
      const int64_t jan1Weekday = ((jan1 % 7) + 7 + 4) % 7;  // 0 Sunday
      // Week 1 holds the first of January and weeks begin on Sunday. 2024 began on a Monday, so
      // the offset is 1: January 6 gives (5 + 1) / 7 + 1 = 1 and January 7 gives 2.
      v = (m.days - jan1 + jan1Weekday) / 7 + 1;
      break;
    }
    case Interval::Hour:
      v = m.seconds / 3600;
      break;
    case Interval::Minute:
      v = m.seconds / 60 % 60;
      break;
    case Interval::Second:
      v = m.seconds % 60;
      break;
    // Already refused above; listed so that the switch names the whole enum.
    case Interval::None:
      break;
  }
  sqlite3_result_int64(ctx, v);
}
void FnWeek(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  Moment m;
  if (!MomentArg(ctx, "WEEK", argv[0], m)) return;
  // The same reckoning as DATEPART with "ww"; a change to one has to be made in the other.
  const int64_t jan1 = DaysFromCivil(m.Year(), 1, 1);
  const int64_t jan1Weekday = ((jan1 % 7) + 7 + 4) % 7;  // 0: Sunday
  sqlite3_result_int64(ctx, (m.days - jan1 + jan1Weekday) / 7 + 1);
}
void FnDateSerial(ARGS) {
  for (int i = 0; i < 3; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  int64_t y = 0, mo = 0, d = 0;
  if (!IntArg(ctx, "DATESERIAL", argv[0], y) || !IntArg(ctx, "DATESERIAL", argv[1], mo) ||
      !IntArg(ctx, "DATESERIAL", argv[2], d))
    return;
  // Two-digit years are windowed: 0 to 29 mean 2000 to 2029, 30 to 99 mean 1930 to 1999. Other
  // years are taken literally.
  if (y >= 0 && y < 30)
    y += 2000;
  else if (y >= 30 && y < 100)
    y += 1900;
  Moment m;
  // Starts at January 1 and moves by months, then by days, so numbers out of range carry over.
  // Year 2024, month 14, day 0 goes to 2025-02-01 and back one day to 2025-01-31. Being on day 1,
  // AddMonths has nothing to shorten.
  m.days = DaysFromCivil(y, 1, 1);
  m = AddMonths(m, mo - 1);
  m.days += d - 1;
  ResultText(ctx, MomentText(m));
}
void FnTimeSerial(ARGS) {
  for (int i = 0; i < 3; ++i)
    if (IsNull(argv[i])) return sqlite3_result_null(ctx);
  int64_t h = 0, mi = 0, s = 0;
  if (!IntArg(ctx, "TIMESERIAL", argv[0], h) || !IntArg(ctx, "TIMESERIAL", argv[1], mi) ||
      !IntArg(ctx, "TIMESERIAL", argv[2], s))
    return;
  int64_t total = h * 3600 + mi * 60 + s;
  // Wraps into one day and drops whole days: 25 hours gives 01:00:00 and -1 hour gives 23:00:00.
  // The second remainder is needed because the first may be negative.
  total = ((total % 86400) + 86400) % 86400;
  Moment m;
  m.seconds = total;
  m.timeOnly = true;
  ResultText(ctx, MomentText(m));
}
// The argument count of 0 selects the branch that reads the clock, so argv is not touched.
void FnCurDate(ARGS) { FnDate(ctx, 0, argv); }
void FnCurTime(ARGS) { FnTime(ctx, 0, argv); }

// ---- numbers -----------------------------------------------------------------------------

double Floor(double d) { return std::floor(d); }
// These thin wrappers have the exact signature FnMath takes as its template argument.
double Ceil(double d) { return std::ceil(d); }
double Trunc(double d) { return std::trunc(d); }
double Sqrt(double d) { return std::sqrt(d); }
double Exp(double d) { return std::exp(d); }
double Ln(double d) { return std::log(d); }
double Log10(double d) { return std::log10(d); }

// A function of one number; `Integral` ones give a whole number as an integer.
template <double (*F)(double), bool Integral>
void FnMath(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "a numeric function", argv[0]);
  const double r = F(d);
  // The square root of -1, the logarithm of 0 and an exponential that overflows end here as
  // errors. SQLite would store a NaN as null and hide the cause.
  if (std::isnan(r) || std::isinf(r)) return OutOfRange(ctx, "a numeric function", d, "numbers it is defined for");
  // Below 9e15 a double still holds whole numbers exactly, so the integer is the true value.
  // Larger results stay doubles. INT uses Floor and gives -3 for -2.5, while FIX uses Trunc and
  // gives -2.
  if (Integral && std::fabs(r) < 9e15) return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
  sqlite3_result_double(ctx, r);
}
double Sign(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }
void FnSgn(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  double d = 0;
  if (!NumberOf(argv[0], d)) return Mismatch(ctx, "SGN", argv[0]);
  sqlite3_result_int(ctx, static_cast<int>(Sign(d)));
}
void FnMod(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  double a = 0, b = 0;
  if (!NumberOf(argv[0], a)) return Mismatch(ctx, "MOD", argv[0]);
  if (!NumberOf(argv[1], b)) return Mismatch(ctx, "MOD", argv[1]);
  // Both operands are rounded to whole numbers first, halves to even, so 10.5 MOD 3 is 10 % 3 = 1.
  const int64_t x = static_cast<int64_t>(RoundHalfEven(a)), y = static_cast<int64_t>(RoundHalfEven(b));
  // A zero divisor gives null. The test follows the rounding because 0.4 also becomes 0, and an
  // integer remainder by zero would stop the process.
  if (y == 0) return sqlite3_result_null(ctx);
  // The sign follows the dividend: -7 and 3 give -1.
  sqlite3_result_int64(ctx, x % y);
}
void FnPower(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  double a = 0, b = 0;
  if (!NumberOf(argv[0], a)) return Mismatch(ctx, "POWER", argv[0]);
  if (!NumberOf(argv[1], b)) return Mismatch(ctx, "POWER", argv[1]);
  const double r = std::pow(a, b);
  // Catches a negative base with a fractional exponent, zero to a negative power, and overflow.
  // The message shows the base.
  if (std::isnan(r) || std::isinf(r)) return OutOfRange(ctx, "POWER", a, "numbers it is defined for");
  sqlite3_result_double(ctx, r);
}
void FnTruncate(ARGS) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  double a = 0, b = 0;
  if (!NumberOf(argv[0], a)) return Mismatch(ctx, "TRUNCATE", argv[0]);
  if (!NumberOf(argv[1], b)) return Mismatch(ctx, "TRUNCATE", argv[1]);
  const double scale = std::pow(10.0, std::trunc(b));
  // Moves the wanted decimals in front of the point, cuts, and moves back: 2.789 with 1 becomes
  // 27.89, then 27, then 2.7. A negative count clears digits left of the point.
  sqlite3_result_double(ctx, std::trunc(a * scale) / scale);
}
void FnPi(ARGS) { sqlite3_result_double(ctx, 3.14159265358979323846); }
void FnRand(ARGS) {
  // One generator per thread, seeded on first use, so calls need no lock and do not reseed. An
  // argument, where given, is ignored.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  sqlite3_result_double(ctx, std::uniform_real_distribution<double>(0.0, 1.0)(generator));
}
void FnUser(ARGS) { ResultText(ctx, "admin"); }
void FnDatabase(ARGS) { ResultText(ctx, ""); }

// ---- FORMAT ------------------------------------------------------------------------------

std::string Grouped(const std::string& digits) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2 and
    // the 5. Testing i first avoids a leading comma for 123.
    if (i && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A number by a pattern of 0 and # placeholders, a point, thousands commas, % and literals.
std::string FormatByPattern(double v, std::string_view pattern) {
  bool percent = pattern.find('%') != std::string_view::npos;
  // The % sign is not consumed here; it remains in the literal text around the number. 0.256 with
  // "0.0%" becomes 25.6%.
  if (percent) v *= 100;
  const size_t point = pattern.find('.');
  std::string_view intPart = point == std::string_view::npos ? pattern : pattern.substr(0, point);
  std::string_view fracPart = point == std::string_view::npos ? std::string_view() : pattern.substr(point + 1);
  // A 0 after the point demands a digit and a # merely permits one, so minFrac is what must be
  // shown and maxFrac where rounding happens.
  int minFrac = 0, maxFrac = 0;
  for (char c : fracPart) {
    if (c == '0')
      ++minFrac, ++maxFrac;
    else if (c == '#')
      ++maxFrac;
  }
  int minInt = 0;
  bool grouping = false;
  for (char c : intPart) {
    if (c == '0') ++minInt;
    if (c == ',') grouping = true;
  }
  const double scale = std::pow(10.0, maxFrac);
  // Rounds the size of the number and leaves the sign to the end. std::round sends halves away
  // from zero, unlike the conversions above.
  const double rounded = std::round(std::fabs(v) * scale) / scale;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", maxFrac, rounded);
  std::string text = buf;
  std::string whole = text, frac;
  // Prints to maxFrac digits, then trailing zeros beyond minFrac go. With "0.##" 5 is printed as
  // 5.00 and cut to 5, while "0.00" keeps both zeros.
  if (const size_t dot = text.find('.'); dot != std::string::npos)
    whole = text.substr(0, dot), frac = text.substr(dot + 1);
  while (static_cast<int>(frac.size()) > minFrac && !frac.empty() && frac.back() == '0') frac.pop_back();
  // Without a 0 before the point a lone zero is dropped, so 0.5 with "#.00" gives .50.
  if (whole == "0" && minInt == 0) whole.clear();
  while (static_cast<int>(whole.size()) < minInt) whole.insert(whole.begin(), '0');
  // Commas go in after the zero padding, so padded digits are grouped as well. 1234.5 with
  // "#,##0.00" gives 1,234.50.
  if (grouping) whole = Grouped(whole);
  std::string number = whole;
  if (!frac.empty() || minFrac > 0) number += "." + frac;
  // Literal characters around the placeholders stay where they are.
  std::string prefix, suffix;
  // Commas and the point count as placeholders, so a literal part is what lies before the first or
  // after the last of these four characters.
  const size_t firstPlace = pattern.find_first_of("0#.,");
  const size_t lastPlace = pattern.find_last_of("0#.,");
  if (firstPlace != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, firstPlace));
    suffix = std::string(pattern.substr(lastPlace + 1));
  }
  auto clean = [](std::string s) {
    std::string out;
    for (char c : s)
      if (c != '"' && c != '\\') out += c;
    return out;
  };
  // The sign goes before the literal prefix: -5 with "$0" gives -$5. Testing the rounded value
  // keeps -0.001 with "0.00" from printing as -0.00.
  return (v < 0 && rounded != 0 ? "-" : "") + clean(prefix) + number + clean(suffix);
}

std::string FormatMoment(const Moment& m, std::string_view pattern) {
  std::string out;
  int64_t y;
  unsigned mo, d;
  CivilFromDays(m.days, y, mo, d);
  const int64_t h = m.seconds / 3600, mi = m.seconds / 60 % 60, s = m.seconds % 60;
  // Looked up ahead of the loop because the hour is usually written before the marker is reached,
  // and it has to know which clock to use.
  const bool ampm = pattern.find("AM/PM") != std::string_view::npos || pattern.find("am/pm") != std::string_view::npos;
  char buf[16];
  bool lastWasHour = false;
  for (size_t i = 0; i < pattern.size();) {
    // Length of the run of one letter from the current position, upper and lower case mixed.
    auto run = [&](char c) {
      size_t n = 0;
      while (i + n < pattern.size() && (pattern[i + n] == c || pattern[i + n] == c - 32 || pattern[i + n] == c + 32))
        ++n;
      return n;
    };
    const char c = static_cast<char>(pattern[i] >= 'A' && pattern[i] <= 'Z' ? pattern[i] + 32 : pattern[i]);
    // Tested before the letters, since the M in the marker would otherwise be read as a month. The
    // first letter of the marker decides the case of the output.
    if (pattern.substr(i, 5) == "AM/PM" || pattern.substr(i, 5) == "am/pm") {
      out += h < 12 ? (pattern[i] == 'A' ? "AM" : "am") : (pattern[i] == 'A' ? "PM" : "pm");
      i += 5;
      continue;
    }
    size_t n = 0;
    switch (c) {
      case 'y':
        n = run('y');
        // Four or more letters print the full year, fewer print its last two digits.
        std::snprintf(buf, sizeof buf, n >= 4 ? "%04lld" : "%02lld", static_cast<long long>(n >= 4 ? y : y % 100));
        out += buf;
        break;
      case 'm': {
        n = run('m');
        // "m" right after an hour (or before seconds) is minutes, as VB reads it.
        const size_t next = pattern.find_first_not_of(" :", i + n);
        const bool minutes =
            lastWasHour || (next != std::string_view::npos && (pattern[next] == 's' || pattern[next] == 'S'));
        // Three or more letters still mean a month name, even next to an hour.
        if (minutes && n <= 2) {
          std::snprintf(buf, sizeof buf, n == 2 ? "%02lld" : "%lld", static_cast<long long>(mi));
          out += buf;
        } else if (n >= 4) {
          out += kMonthNames[mo - 1];
        } else if (n == 3) {
          out += std::string(kMonthNames[mo - 1]).substr(0, 3);
        } else {
          std::snprintf(buf, sizeof buf, n == 2 ? "%02u" : "%u", mo);
          out += buf;
        }
        break;
      }
      case 'd':
        n = run('d');
        if (n >= 4)
          out += kDayNames[m.Weekday() - 1];
        else if (n == 3)
          out += std::string(kDayNames[m.Weekday() - 1]).substr(0, 3);
        else {
          std::snprintf(buf, sizeof buf, n == 2 ? "%02u" : "%u", d);
          out += buf;
        }
        break;
      case 'h': {
        n = run('h');
        int64_t hour = h;
        // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        if (ampm) hour = h % 12 == 0 ? 12 : h % 12;
        std::snprintf(buf, sizeof buf, n >= 2 ? "%02lld" : "%lld", static_cast<long long>(hour));
        out += buf;
        i += n;
        lastWasHour = true;
        // Leaves the loop body early so that the reset of lastWasHour below does not undo the flag
        // just set.
        continue;
      }
      case 'n':
        n = run('n');
        std::snprintf(buf, sizeof buf, n >= 2 ? "%02lld" : "%lld", static_cast<long long>(mi));
        out += buf;
        break;
      case 's':
        n = run('s');
        std::snprintf(buf, sizeof buf, n >= 2 ? "%02lld" : "%lld", static_cast<long long>(s));
        out += buf;
        break;
      case 'q':
        n = 1;
        out += std::to_string((mo - 1) / 3 + 1);
        break;
      case '"': {
        // Copies quoted text without its quotes. When the closing quote is absent the rest of the
        // pattern is literal, and the step past the end simply finishes the loop.
        const size_t close = pattern.find('"', i + 1);
        const size_t end = close == std::string_view::npos ? pattern.size() : close;
        out += pattern.substr(i + 1, end - i - 1);
        n = end - i + 1;
        break;
      }
      case '\\':
        if (i + 1 < pattern.size()) out += pattern[i + 1];
        n = 2;
        break;
      default:
        out += pattern[i];
        n = 1;
        break;
    }
    // Blanks and colons keep the flag, so the mm in "h:mm" and "h mm" is read as minutes. Other
    // characters clear it.
    if (c != ' ' && c != ':') lastWasHour = false;
    i += n;
  }
  return out;
}

void FnFormat(ARGS) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  // With no pattern, or a null one, the value is returned in its ordinary text form.
  if (argc < 2 || IsNull(argv[1])) return ResultText(ctx, TextOf(argv[0]));
  const std::string pattern = TextOf(argv[1]);
  struct Named {
    const char* name;
    // Null for the general date, which uses MomentText's layout instead of a pattern.
    const char* datePattern;
  };
  static constexpr Named kDates[] = {
      {"general date", nullptr},  {"long date", "dddd, mmmm d, yyyy"}, {"medium date", "dd-mmm-yy"},
      {"short date", "m/d/yyyy"}, {"long time", "h:nn:ss AM/PM"},      {"medium time", "hh:nn AM/PM"},
      {"short time", "hh:nn"},
  };
  // Named date formats are matched first and require a date, a number being read as a serial.
  for (const Named& n : kDates) {
    if (!EqualNoCase(pattern, n.name)) continue;
    Moment m;
    if (!MomentArg(ctx, "FORMAT", argv[0], m)) return;
    return ResultText(ctx, n.datePattern ? FormatMoment(m, n.datePattern) : MomentText(m));
  }
  double v = 0;
  const bool isNumber = sqlite3_value_type(argv[0]) != SQLITE_TEXT && NumberOf(argv[0], v);
  if (EqualNoCase(pattern, "yes/no") || EqualNoCase(pattern, "true/false") || EqualNoCase(pattern, "on/off")) {
    // NumberOf is used for texts too, so "true" with "Yes/No" gives Yes.
    if (!NumberOf(argv[0], v)) return Mismatch(ctx, "FORMAT", argv[0]);
    const bool b = v != 0;
    const char* texts[][2] = {{"No", "Yes"}, {"False", "True"}, {"Off", "On"}};
    const int which = EqualNoCase(pattern, "yes/no") ? 0 : EqualNoCase(pattern, "true/false") ? 1 : 2;
    return ResultText(ctx, texts[which][b]);
  }
  bool namedNumber = false;
  for (const char* name : {"general number", "currency", "fixed", "standard", "percent", "scientific"})
    namedNumber = namedNumber || EqualNoCase(pattern, name);
  // A text that does not parse as a number is treated as a date from here on, whatever the pattern
  // says, unless the pattern is a named number format.
  const bool dateValue = sqlite3_value_type(argv[0]) == SQLITE_TEXT && !ParseNumber(RawText(argv[0]), v);
  // Without 0 or # a pattern holding a date letter is a date pattern, so the number 45292 with
  // "yyyy" is read as a serial and gives 2024.
  const bool datePattern =
      pattern.find_first_of("0#") == std::string::npos && pattern.find_first_of("ymdhnsqYMDHNSQ") != std::string::npos;
  if (!namedNumber && (dateValue || datePattern)) {
    Moment m;
    if (!MomentArg(ctx, "FORMAT", argv[0], m)) return;
    return ResultText(ctx, FormatMoment(m, pattern));
  }
  if (!isNumber && !NumberOf(argv[0], v)) return Mismatch(ctx, "FORMAT", argv[0]);
  std::string chosen = pattern;
  if (EqualNoCase(pattern, "general number")) return ResultText(ctx, FormatNumber(v));
  if (EqualNoCase(pattern, "currency"))
    chosen = "$#,##0.00";
  else if (EqualNoCase(pattern, "fixed"))
    chosen = "0.00";
  else if (EqualNoCase(pattern, "standard"))
    chosen = "#,##0.00";
  else if (EqualNoCase(pattern, "percent"))
    chosen = "0.00%";
  else if (EqualNoCase(pattern, "scientific")) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2E", v);
    return ResultText(ctx, buf);
  }
  // Sections: positive;negative;zero.
  std::vector<std::string> sections;
  size_t from = 0;
  // Runs one step past the end so that the last section is stored too. There is therefore at least
  // one section, even for an empty pattern, and sections[0] exists.
  for (size_t i = 0; i <= chosen.size(); ++i) {
    if (i == chosen.size() || chosen[i] == ';') {
      sections.push_back(chosen.substr(from, i - from));
      from = i + 1;
    }
  }
  std::string section = sections[0];
  double shown = v;
  // A negative number with a section of its own loses its sign, as the section supplies the
  // marking: -5 with "0;(0)" gives (5). With a single section the sign is written by
  // FormatByPattern.
  if (v < 0 && sections.size() > 1) section = sections[1], shown = -v;
  if (v == 0 && sections.size() > 2) section = sections[2];
  ResultText(ctx, FormatByPattern(shown, section));
}

// ---- collations --------------------------------------------------------------------------

int CompareText(void*, int na, const void* a, int nb, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  // Compares the shared length first; the lengths themselves decide at the end, the shorter text
  // sorting first.
  const int n = std::min(na, nb);
  for (int i = 0; i < n; ++i) {
    unsigned char cx = x[i], cy = y[i];
    // What came before was ASCII in both texts and equal without case, so position i starts a
    // character in each and the tails can be folded on their own.
    if (cx >= 0x80 || cy >= 0x80) {
      // Beyond ASCII the workbook's folding decides: compare what is left, folded.
      const std::string fx =
          xls::FoldedKey(std::string_view(reinterpret_cast<const char*>(x + i), static_cast<size_t>(na - i)));
      const std::string fy =
          xls::FoldedKey(std::string_view(reinterpret_cast<const char*>(y + i), static_cast<size_t>(nb - i)));
      const int c = fx.compare(fy);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Folds ASCII here without building strings, which keeps comparisons of plain texts free of
    // allocations.
    if (cx >= 'A' && cx <= 'Z') cx = static_cast<unsigned char>(cx + 32);
    if (cy >= 'A' && cy <= 'Z') cy = static_cast<unsigned char>(cy + 32);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

bool IsCanonicalDate(const unsigned char* s, int n) {
  // The length is tested first, so the positions read next exist. SQLite's collation texts need
  // not end in a zero byte.
  return n == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':';
}

// The key a text of a date column compares by: a date (with or without a time) as
// yyyy-mm-dd hh:mm:ss, a time alone after the year 0, any other text as it is.
std::string DateKey(const unsigned char* s, int n) {
  const std::string_view text(reinterpret_cast<const char*>(s), static_cast<size_t>(n));
  Moment m;
  // Makes different spellings comparable: '1/5/2024 1:30 pm' becomes 2024-01-05 13:30:00. Text
  // that is no date is its own key.
  if (!ParseMoment(text, m)) return std::string(text);
  // The zero year puts times alone ahead of real dates and orders them among themselves by the
  // clock.
  std::string key = m.timeOnly ? "0000-00-00 " + MomentText(m) : MomentText(m);
  // The milliseconds a date holds (a moment counts whole seconds): ".250" after the seconds,
  // nothing for none, so 23:59:59 sorts before 23:59:59.999.
  const size_t colon = text.rfind(':');
  // The point is looked for after the last colon, where the seconds are, so one elsewhere in the
  // text is not taken for a fraction.
  const size_t dot = colon == std::string_view::npos ? std::string_view::npos : text.find('.', colon);
  if (dot != std::string_view::npos) {
    std::string millis;
    for (size_t i = dot + 1; i < text.size() && millis.size() < 3 && text[i] >= '0' && text[i] <= '9'; ++i)
      millis += text[i];
    // Pads to three digits so that keys compare as text: .25 becomes 250 and sorts after .2, which
    // is 200. Digits past the third are dropped, and 000 adds nothing, which makes 10:00:00.000
    // equal to 10:00:00 in the key.
    millis.resize(3, '0');
    if (millis != "000") key += "." + millis;
  }
  return key;
}

int CompareDate(void*, int na, const void* a, int nb, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  int c = 0;
  if (IsCanonicalDate(x, na) && IsCanonicalDate(y, nb)) {
    // In this layout the fields run from largest to smallest at fixed width, so byte order is time
    // order and no parsing is needed.
    c = std::memcmp(x, y, 19);
  } else {
    c = DateKey(x, na).compare(DateKey(y, nb));
  }
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

#undef ARGS

// One row per name and argument count. SQLite picks the row by the number of arguments, so a
// function can index argv up to the counts it is listed with.
struct Registration {
  const char* name;
  int args;  // -1: any number
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  // Lets SQLite reuse a result for equal arguments. It has to be false for what reads the clock or
  // the random generator.
  bool deterministic;
};

// Several names share one function, and a name with optional arguments has a row per count.
// jet_date and jet_time are deterministic with an argument and not without, since the empty call
// reads the clock.
constexpr Registration kFunctions[] = {
    {"jet_ucase", 1, FnUcase, true},
    {"jet_lcase", 1, FnLcase, true},
    {"jet_len", 1, FnLen, true},
    {"jet_mid", 2, FnMid, true},
    {"jet_mid", 3, FnMid, true},
    {"jet_substring", 2, FnMid, true},
    {"jet_substring", 3, FnMid, true},
    {"jet_left", 2, FnLeft, true},
    {"jet_right", 2, FnRight, true},
    {"jet_instr", 2, FnInstr, true},
    {"jet_instr", 3, FnInstr, true},
    {"jet_instr", 4, FnInstr, true},
    {"jet_instrrev", 2, FnInstrRev, true},
    {"jet_instrrev", 3, FnInstrRev, true},
    {"jet_locate", 2, FnLocate, true},
    {"jet_locate", 3, FnLocate, true},
    {"jet_space", 1, FnSpace, true},
    {"jet_string", 2, FnString, true},
    {"jet_repeat", 2, FnRepeat, true},
    {"jet_strreverse", 1, FnStrReverse, true},
    {"jet_strcomp", 2, FnStrComp, true},
    {"jet_strcomp", 3, FnStrComp, true},
    {"jet_asc", 1, FnAsc, true},
    {"jet_ascii", 1, FnAsc, true},
    {"jet_chr", 1, FnChr, true},
    {"jet_char", 1, FnChr, true},
    {"jet_cstr", 1, FnCstr, true},
    {"jet_str", 1, FnStr, true},
    {"jet_format", 1, FnFormat, true},
    {"jet_format", 2, FnFormat, true},
    {"jet_concat", -1, FnConcat, true},
    {"jet_cdbl", 1, FnCdbl, true},
    {"jet_cdec", 1, FnCdbl, true},
    {"jet_csng", 1, FnCsng, true},
    {"jet_clng", 1, FnClng, true},
    {"jet_cint", 1, FnCint, true},
    {"jet_cbyte", 1, FnCbyte, true},
    {"jet_ccur", 1, FnCcur, true},
    {"jet_cbool", 1, FnCbool, true},
    {"jet_cdate", 1, FnCdate, true},
    {"jet_datevalue", 1, FnDate, true},
    {"jet_timevalue", 1, FnTime, true},
    {"jet_cvar", 1, FnCvar, true},
    {"jet_val", 1, FnVal, true},
    {"jet_convert", 2, FnConvert, true},
    {"jet_nz", 1, FnNz, true},
    {"jet_nz", 2, FnNz, true},
    {"jet_isnull", 1, FnIsNull, true},
    {"jet_isnumeric", 1, FnIsNumeric, true},
    {"jet_isdate", 1, FnIsDate, true},
    {"jet_now", 0, FnNow, false},
    {"jet_date", 0, FnDate, false},
    {"jet_date", 1, FnDate, true},
    {"jet_time", 0, FnTime, false},
    {"jet_time", 1, FnTime, true},
    {"jet_curdate", 0, FnCurDate, false},
    {"jet_curtime", 0, FnCurTime, false},
    {"jet_year", 1, FnPart<0>, true},
    {"jet_month", 1, FnPart<1>, true},
    {"jet_day", 1, FnPart<2>, true},
    {"jet_dayofmonth", 1, FnPart<2>, true},
    {"jet_hour", 1, FnPart<3>, true},
    {"jet_minute", 1, FnPart<4>, true},
    {"jet_second", 1, FnPart<5>, true},
    {"jet_weekday", 1, FnPart<6>, true},
    {"jet_dayofweek", 1, FnPart<6>, true},
    {"jet_dayofyear", 1, FnPart<7>, true},
    {"jet_quarter", 1, FnPart<8>, true},
    {"jet_week", 1, FnWeek, true},
    {"jet_monthname", 1, FnMonthName, true},
    {"jet_monthname", 2, FnMonthName, true},
    {"jet_weekdayname", 1, FnWeekdayName, true},
    {"jet_weekdayname", 2, FnWeekdayName, true},
    {"jet_dayname", 1, FnDayName, true},
    {"jet_dateadd", 3, FnDateAdd, true},
    {"jet_datediff", 3, FnDateDiff, true},
    {"jet_datepart", 2, FnDatePart, true},
    {"jet_dateserial", 3, FnDateSerial, true},
    {"jet_timeserial", 3, FnTimeSerial, true},
    {"jet_int", 1, FnMath<Floor, true>, true},
    {"jet_floor", 1, FnMath<Floor, true>, true},
    {"jet_ceiling", 1, FnMath<Ceil, true>, true},
    {"jet_fix", 1, FnMath<Trunc, true>, true},
    {"jet_sqr", 1, FnMath<Sqrt, false>, true},
    {"jet_sqrt", 1, FnMath<Sqrt, false>, true},
    {"jet_exp", 1, FnMath<Exp, false>, true},
    {"jet_log", 1, FnMath<Ln, false>, true},
    {"jet_log10", 1, FnMath<Log10, false>, true},
    {"jet_sgn", 1, FnSgn, true},
    {"jet_sign", 1, FnSgn, true},
    {"jet_mod", 2, FnMod, true},
    {"jet_power", 2, FnPower, true},
    {"jet_truncate", 2, FnTruncate, true},
    {"jet_pi", 0, FnPi, true},
    {"jet_rand", 0, FnRand, false},
    {"jet_rand", 1, FnRand, false},
    {"jet_rnd", 0, FnRand, false},
    {"jet_rnd", 1, FnRand, false},
    {"jet_user", 0, FnUser, true},
    {"jet_database", 0, FnDatabase, true},
};

}  // namespace

// The same folding that CompareText applies beyond ASCII, offered to callers that need a key to
// compare or store.
std::string TextKey(std::string_view text) { return xls::FoldedKey(text); }

std::string PlainNumber(double value, int decimals) {
  // Infinity and NaN have no digits to lay out, so they take FormatNumber's spelling.
  if (!std::isfinite(value)) return FormatNumber(value);
  // Large enough for the unlimited form below: the largest double has 309 digits, and the shortest
  // form of a tiny one needs fewer than 340 characters.
  char buf[400];
  if (decimals >= 0) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // Zeros are trimmed only behind a point, otherwise 100 would shrink to 1. 2.50 becomes 2.5,
    // and 3.00 becomes 3 once the bare point goes as well.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // A small negative number can round to nothing: -0.001 with two decimals prints -0.00, is
    // trimmed to -0 and ends as 0.
    if (s == "-0") s = "0";
    return s;
  }
  // A negative decimals asks for the shortest digits that read back as the same double, without an
  // exponent: 1e21 is written out with its 21 zeros.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, p);
  if (s == "-0") s = "0";
  return s;
}

bool RegisterJetFunctions(sqlite3* db) {
  for (const Registration& r : kFunctions) {
    // SQLITE_INNOCUOUS lets the functions be used in views and other schema objects even when the
    // connection restricts functions there.
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
    // Stops at the first failure. Rows registered before it stay on the connection, so false means
    // the set may be incomplete.
    if (sqlite3_create_function_v2(db, r.name, r.args, flags, nullptr, r.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
  }
  // The collations go in under the names that COLLATE clauses use. They get UTF-8 texts and keep
  // no state, hence the null context pointer.
  if (sqlite3_create_collation_v2(db, "wbtext", SQLITE_UTF8, nullptr, CompareText, nullptr) != SQLITE_OK) return false;
  if (sqlite3_create_collation_v2(db, "wbdate", SQLITE_UTF8, nullptr, CompareDate, nullptr) != SQLITE_OK) return false;
  return true;
}

}  // namespace transita::sql
