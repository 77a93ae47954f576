// The workbook dialect's functions and comparisons inside SQLite: Jet's and ODBC's scalar
// functions (UCASE, MID, IIF's friends NZ and ISNULL, YEAR, DATEADD, FORMAT, CLNG, ... under
// the names the Dialect translation gives them, jet_ucase, ...), the text concatenation of `&`
// (jet_concat: a null is an empty text, numbers are written as the engine writes them), and
// the collations the workbook's columns compare by: "wbtext" (without case, as the workbook
// compares names) and "wbdate" (dates as dates, whether written with a time or without).
// Dates inside SQL are texts "yyyy-mm-dd hh:mm:ss" (a time alone "hh:mm:ss"), as the tables
// give them; the functions read those, date serial numbers and Jet's m/d/yyyy.
// Not responsible for: the tables (SqliteTables), what the statement text is (Dialect).
// Thread: registering and running touch only the connection given.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace transita::sql {

// Registers the functions and collations on `db`. Returns false when SQLite refused one.
bool RegisterJetFunctions(sqlite3* db);

// The key a text of a "wbtext" column compares by: texts that compare equal have equal keys.
std::string TextKey(std::string_view text);

// A number written with plain digits, never with an exponent: at most `decimals` digits after
// the point (rounded, trailing zeros dropped), or as many as the shortest exact form needs
// when `decimals` is negative. For CURRENCY (4 decimals) and DECIMAL columns.
std::string PlainNumber(double value, int decimals);

// Errors the functions raise begin with this, so the executor can tell them by their text.
inline constexpr std::string_view kMismatchPrefix = "data type mismatch";
inline constexpr std::string_view kRangePrefix = "numeric value out of range";

}  // namespace transita::sql
