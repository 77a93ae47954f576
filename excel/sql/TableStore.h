// Storage of the workbook SQL engine: where tables live in the workbook model.
// Responsible for: finding a table by name (a worksheet written "Name$", a range of one
// written "Name$A1:C10" or "Name$A:C", or a defined name that refers to one area of one
// sheet), listing the tables, reading the header row as column names, guessing column kinds
// from the first rows, creating a table (a worksheet with its header row and a defined name
// over it), appending a row (and extending the name), adding a column, deleting rows (the rows
// below move up, the names over the sheet follow them; refused, naming the cell, where a
// formula, a chart or a record of the sheet would be left pointing at other rows), dropping a
// table, and the format's limits on names and rows with clear errors.
// Not responsible for: SQL text, value conversion (the executor hands it cell inputs), saving
// the file or locking it (the provider does that).
// Not thread-safe: one thread at a time, as the workbook model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Ast.h"
#include "xls/Workbook.h"

namespace transita::sql {

enum class TableSource : uint8_t { Sheet, DefinedName, Range };

// How the cells of a date column are shown, by the type it was declared with: DATE as
// yyyy-mm-dd, TIME as hh:mm:ss, any other date type as yyyy-mm-dd hh:mm:ss.
enum class DateStyle : uint8_t { DateTime, Date, Time };
DateStyle DateStyleOf(std::string_view typeName);
// Whether a date serial number holds a part of a second (to the millisecond).
bool HasMilliseconds(double serial);
// Whether a declared number type holds approximate values (SINGLE, DOUBLE, FLOAT, REAL, ...):
// such a column takes the nearest double of every number; any other number column keeps a
// number that a double cannot hold exactly as text (see NumberFitsDouble).
bool IsFloatingType(std::string_view typeName);

// The values a declared number type holds: LONG (and INTEGER, COUNTER, ...) 32 bits, SHORT
// 16, BYTE 0 to 255, CURRENCY a 64-bit count of ten-thousandths.
enum class NumberRange : uint8_t { Any, Long, Short, Byte, Currency };
NumberRange NumberRangeOf(std::string_view typeName);
// Whether a declared number type is an exact decimal (DECIMAL, NUMERIC, DEC): its values are
// written with plain digits, never with an exponent.
bool IsDecimalType(std::string_view typeName);
// The style of a date a VARIANT column is given, by what the text holds: a date alone, a time
// alone, or both.
DateStyle DateStyleOfValue(std::string_view text);
// Whether a declared type keeps the kind each value is written with (VARIANT, a text column
// otherwise): a quoted text lands as text, a number as a number, TRUE or FALSE as a yes/no
// value, a #date# as a date, so the cells of one column may be of every kind (as a backup of
// such a column writes them).
bool KeepsValueKinds(std::string_view typeName);

// What a column's declared type adds to its kind.
struct ColumnTraits {
  bool floating = false;
  DateStyle dateStyle = DateStyle::DateTime;
  NumberRange range = NumberRange::Any;
  bool decimal = false;
  bool keepsKinds = false;  // VARIANT: see KeepsValueKinds
};

// A table as the storage found it. The header row is the table's first row; data rows follow
// up to endRow (exclusive).
struct TableRef {
  TableSource source = TableSource::Sheet;
  std::string name;  // as listed: "Orders$" for a sheet, "Orders" for a defined name
  size_t sheet = 0;  // index of the sheet in the workbook
  uint32_t headerRow = 0;
  uint32_t endRow = 0;  // one past the last row; headerRow when the table has no header
  uint16_t firstColumn = 0;
  std::vector<std::string> columns;  // header texts ("F3" for an empty header cell)
  std::vector<ColumnKind> kinds;     // one per column
  std::vector<ColumnTraits> traits;  // one per declared column; empty for a table not declared
  // Where the defined name was in the workbook's names when last seen (a defined-name table),
  // so a run of appends does not search the names for every row.
  size_t nameIndex = 0;
  // One past the last row the table may hold: the sheet's end, or the last row of a range + 1.
  uint32_t limitRow = 65536;

  size_t ColumnCount() const { return columns.size(); }
};

struct TableListing {
  std::string name;  // "Orders$" or "Orders"
  TableSource source = TableSource::Sheet;
};

// How many data rows the kind guess looks at (as many as Jet's TypeGuessRows default).
inline constexpr uint32_t kGuessRows = 8;

// How the kind of a column is guessed from its first rows. A column whose guessed rows all
// hold one kind of value has that kind. One that mixes kinds takes the kind most of them hold
// (numbers before dates, dates before yes/no, yes/no before texts when as many rows hold
// each). With `mixedAsText` (IMEX=1) a column whose cells mix kinds, in those rows or below
// them, is text. With `guessedMixAsText` (the program's own reads) one whose guessed rows mix
// kinds is text, so a value of any kind fits it.
struct GuessOptions {
  uint32_t rows = kGuessRows;
  bool mixedAsText = false;
  bool guessedMixAsText = false;
};

class TableStore {
 public:
  explicit TableStore(xls::Workbook& workbook) : m_workbook(workbook) {}

  xls::Workbook& Workbook() { return m_workbook; }
  const xls::Workbook& Workbook() const { return m_workbook; }

  // Every worksheet as "Name$", in sheet order, then every workbook-wide defined name that
  // refers to one area of one sheet (built-in names are not tables).
  std::vector<TableListing> ListTables() const;

  // The table a name refers to: "Name$" is the worksheet Name; any other name is a defined
  // name, also in the form CREATE TABLE gives a name that is not a valid defined name
  // ("Order Details" -> "Order_Details", when that name lies on the sheet "Order Details").
  // Compared without case. nullopt when there is none.
  std::optional<TableRef> Find(std::string_view name) const;

  // Creates the table `name` with the header row `columns` (kinds as given). "Name$" makes
  // only the worksheet; a plain name makes the worksheet and a defined name over the header.
  // When a sheet of the name exists, `mode` says what happens (anything else of the name, a
  // defined name over another sheet, is refused in every mode):
  // - Create: TableExists.
  // - OrReplace: the sheet is dropped and the table created in its place among the tabs;
  //   refused, as Drop is, while formulas, names or charts elsewhere use the sheet (the
  //   workbook's only sheet may be replaced).
  // - IfNotExists: the sheet is the table, its rows kept, when its header row names the same
  //   columns without regard to case, in order (else TableExists naming the columns that
  //   differ); the defined name is set over its rows. An empty sheet gets the header row.
  // Throws SqlException: TableExists, InvalidName, Limit, ReadOnly.
  TableRef Create(std::string_view name, std::span<const std::string> columns, std::span<const ColumnKind> kinds,
                  CreateMode mode = CreateMode::Create);

  // Writes `values` (one per column of the table, Empty for a null) into the row after the
  // table's last row and extends the table (its defined name). Throws SqlException Limit when
  // the sheet is full or when the row below a named table already holds cells (the name cannot
  // grow over them). `table` is updated to its new end.
  void Append(TableRef& table, std::span<const xls::CellInput> values);

  // Adds the column `name` after the table's last one: its header cell, and the defined name
  // grows over it. Throws SqlException: InvalidName (empty, taken), Limit (256 columns, or a
  // cell beside the header already holds a value). `table` is updated.
  void AddColumn(TableRef& table, std::string_view name, ColumnKind kind);

  // Deletes the data rows `rows` (sheet row numbers, ascending, each once, all of the table):
  // the rows below them within the table move up (whole rows for a table that has every cell
  // of them, otherwise the table's columns only), defined names over the rows that move follow
  // them, and the table's own name shrinks. Refused (SqlException ReadOnly, naming what would
  // break, nothing changed) when a formula on the sheet, a formula, name or chart elsewhere
  // that refers to the sheet, a merged cell, note, hyperlink, drawing, conditional format or
  // validation of the sheet would stay behind, or a name would lose all its rows.
  void DeleteRows(TableRef& table, std::span<const uint32_t> rows);

  // Removes the table: a worksheet is deleted (refused for the workbook's only sheet); a
  // defined name is removed with the cells of its area, and when it covered everything on a
  // sheet of its own name (as CREATE TABLE made it) that sheet is deleted with it. The
  // workbook's only sheet is never deleted: that drop is refused. Throws SqlException.
  void Drop(const TableRef& table);

  const xls::Sheet& SheetOf(const TableRef& table) const { return m_workbook.GetSheet(table.sheet); }

  // The cell format the engine gives date values of a style (created on first use); with
  // `milliseconds` (a time with a part of a second) one that shows them ("hh:mm:ss.000"), so
  // no reader rounds 23:59:59.999 into the next day when it shows the cell.
  uint16_t DateFormat(DateStyle style = DateStyle::DateTime, bool milliseconds = false);

  // Throws ReadOnly when the workbook holds content the library cannot keep.
  void CheckWritable() const;

  void SetGuessOptions(const GuessOptions& options) { m_guess = options; }
  const GuessOptions& Guess() const { return m_guess; }

 private:
  TableRef Describe(TableSource source, std::string listedName, size_t sheet, uint32_t headerRow, uint32_t endRow,
                    uint16_t firstColumn, uint16_t columnCount) const;

  std::optional<TableRef> FindRange(std::string_view name, size_t sheet, std::string_view range) const;

  xls::Workbook& m_workbook;
  GuessOptions m_guess;
  std::optional<uint16_t> m_dateFormats[6];  // by DateStyle, then with milliseconds
  std::vector<xls::CellInput> m_rowBuffer;
};

// The defined name CREATE TABLE gives a table name: the name itself when Excel takes it,
// otherwise with every character other than letters, digits, '_' and '.' made '_', and a
// leading '_' when it would begin with a digit or read as a cell address.
std::string DefinedNameFor(std::string_view tableName);

// Compares names as the workbook does (without case).
bool SameName(std::string_view a, std::string_view b);

// Parses a number as the engine reads one ("12", "-3.5", "1e3", blanks around it); false for
// any other text and for a number past a double's range.
bool ParseNumber(std::string_view text, double& value);

// The text of a number as the engine shows it: integers without a fraction, other values in
// the shortest form that reads back the same.
std::string FormatNumber(double value);
void AppendNumber(std::string& out, double value);

// A date serial number (1900 or 1904 date system) as "yyyy-mm-dd hh:mm:ss"; in the 1900
// system a serial from 0 to below 1 (a time of day without a date) as "hh:mm:ss", and serial
// 60 as Excel's 1900-02-29 (a day the 1900 system counts though it never was). A time with
// a part of a second ends in ".fff": to the nearest millisecond, but never past the end of its
// day (a serial just below midnight shows as 23:59:59.999 of its own day).
std::string FormatDateTime(double serial, bool uses1904);

// Days from 1970-01-01 of a civil date (proleptic Gregorian), and the date of such a day.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
// Parses "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]" (a 'T' may stand for the blank) and
// "hh:mm[:ss[.fff]]" into a date serial number; false when the text is none of these, or a
// date the workbook cannot hold (see ParseDateValue). A part of a second is cut to the
// millisecond a cell holds: "23:59:59.999999" is 23:59:59.999, never the next day.
bool ParseDateTime(std::string_view text, bool uses1904, double& serial);

// ParseDateTime telling a text that is no date from a date the workbook cannot hold: one
// before the first day of its date system (1900-01-01, or 1904-01-01) or past 9999-12-31, a
// day no calendar has (a zero year, month or day as in "0000-00-00" and "2024-00-15", or a day
// past its month's end as in "2024-02-30"), or a time that is no time of day (past 23:59:59,
// such as "24:00:00" and MariaDB's "838:59:59", or negative). A month past 12, a day past 31,
// minutes or seconds past 59 make a text that is no date.
enum class DateFit : uint8_t { Fits, NotADate, OutOfRange };
DateFit ParseDateValue(std::string_view text, bool uses1904, double& serial);

// Whether a number written as text ("-12.50", "9007199254740993", "1e3") is one a double
// holds exactly, so a number cell shows it as it was: at most 15 significant digits, or an
// integer no larger than 2^53 in magnitude. False for a text that is no number.
bool NumberFitsDouble(std::string_view text);

}  // namespace transita::sql
