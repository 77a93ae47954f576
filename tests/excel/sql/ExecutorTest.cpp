// The executor against the workbook model: limits at N and N+1, the defined name over exactly
// the rows written, tables that are sheets or names, drops, read-only workbooks, prepared
// statements run many times with values bound to their markers, cursors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "excel/sql/Executor.h"
#include "excel/sql/TableStore.h"
#include "xls/Reader.h"
#include "xls/Workbook.h"

using namespace transita::sql;
using ::testing::HasSubstr;

namespace {

// A workbook in memory with an executor over it.
class Engine {
 public:
  // Each run overwrites m_result, so Error() and the rows a test looks at belong to the latest
  // statement.
  bool Try(const std::string& sql) { return m_executor.Execute(sql, m_result); }
  // ASSERT_TRUE returns from MustRun alone. The calling test goes on after a failure unless it
  // asks HasFatalFailure itself.
  void MustRun(const std::string& sql) { ASSERT_TRUE(Try(sql)) << sql << "\n  " << m_result.error.message; }
  std::string Error() const { return m_result.error.message; }
  // Replaces m_result with that of the count. A failed count gives an empty text, so the caller's
  // comparison fails too instead of reading a row that is not there.
  std::string Count(const std::string& table) {
    EXPECT_TRUE(Try("SELECT COUNT(*) FROM " + table)) << m_result.error.message;
    return m_result.ok ? m_result.rows.Text(0, 0) : std::string();
  }
  // Returns a copy of the name's first area, which does not follow later inserts: fetch it again
  // after a change. A missing name fails the test but yields a default area, so no null pointer is
  // followed.
  xls::Area NameArea(const std::string& name) {
    const xls::DefinedName* n = m_book.FindName(name);
    EXPECT_NE(n, nullptr) << name;
    return n ? n->areas.at(0) : xls::Area{};
  }

  // The workbook has to stay declared before the executor, whose initializer takes it. Members are
  // built in this order and destroyed in reverse.
  xls::Workbook m_book;
  Executor m_executor{m_book};
  ExecuteResult m_result;
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty workbook and an
// executor that has run nothing.
class ExecutorTest : public ::testing::Test, public Engine {};

TEST_F(ExecutorTest, CreateMakesSheetHeaderAndNameOverExactlyTheRowsWritten) {
  MustRun("CREATE TABLE Orders (`ID` TEXT, `Name` TEXT)");
  ASSERT_EQ(m_book.SheetCount(), 1u);
  const xls::Sheet& sheet = m_book.GetSheet(0);
  EXPECT_EQ(sheet.Name(), "Orders");
  EXPECT_EQ(sheet.GetCell(0, 0).text, "ID");
  EXPECT_EQ(sheet.GetCell(0, 1).text, "Name");
  // Rows count from 0 and the header belongs to the area, so a table without data has firstRow and
  // lastRow both 0. Three inserts then fill rows 1 to 3, which puts the third value, '2', into row
  // 3.
  xls::Area a = NameArea("Orders");
  EXPECT_EQ(a.firstRow, 0u);
  EXPECT_EQ(a.lastRow, 0u);
  EXPECT_EQ(a.lastColumn, 1u);
  for (int i = 0; i < 3; ++i) MustRun("INSERT INTO Orders VALUES ('" + std::to_string(i) + "', 'n')");
  a = NameArea("Orders");
  EXPECT_EQ(a.lastRow, 3u);
  EXPECT_EQ(sheet.GetCell(3, 0).text, "2");
  // The digits stay text because the column was declared TEXT.
  EXPECT_EQ(sheet.GetCell(3, 0).type, xls::CellType::Text);
  // The header is not counted: one CREATE and three inserts give 3.
  EXPECT_EQ(m_executor.RowsWritten(), 3u);
}

// Each limit of the format at N (accepted) and N+1 (refused with a Limit error that says so,
// nothing of the refused statement written), each on a fresh workbook.
struct LimitCase {
  const char* limit;
  std::function<void(Engine&)> fillToTheLimit;  // statements that must all run
  std::vector<std::string> oneTooMany;          // each refused
  // Looked for as a part of the error text of each statement in oneTooMany, so one message has to
  // suit them all.
  const char* message;
  std::function<void(Engine&)> check;  // what the workbook holds afterwards
};

// Builds columns named by position: two columns give "CREATE TABLE name (c0 TEXT, c1 TEXT)".
std::string CreateWithColumns(const std::string& name, int columns) {
  std::string sql = "CREATE TABLE " + name + " (";
  for (int i = 0; i < columns; ++i) sql += (i ? ", c" : "c") + std::to_string(i) + " TEXT";
  return sql + ")";
}

// The row case tries its extra row twice, through the defined name and through the sheet, since
// both ways must meet the same limit.
const LimitCase kLimits[] = {
    {"65,536 rows a sheet",
     [](Engine& t) {
       // The header takes the first row, so the loop inserts 65,535 rows, not 65,536: 1 + 65,535
       // fills the sheet exactly.
       t.MustRun("CREATE TABLE big (a TEXT)");
       ExecuteResult r;
       for (int i = 1; i < 65536; ++i)
         ASSERT_TRUE(t.m_executor.Execute("INSERT INTO big VALUES ('v')", r)) << i << r.error.message;
     },
     {"INSERT INTO big VALUES ('one too many')", "INSERT INTO [big$] VALUES ('x')"},
     "is full: a sheet holds at most 65,536 rows",
     [](Engine& t) {
       EXPECT_EQ(t.NameArea("big").lastRow, 65535u);  // the sheet's 65,536th row
       // COUNT(*) leaves out the header, hence one less than the rows of the sheet.
       EXPECT_EQ(t.Count("big"), "65535");
     }},
    {"256 columns a sheet",
     [](Engine& t) {
       t.MustRun(CreateWithColumns("wide", 256));
       std::string insert = "INSERT INTO wide VALUES (";
       for (int i = 0; i < 256; ++i) insert += i ? ",'x'" : "'x'";
       t.MustRun(insert + ")");
     },
     {CreateWithColumns("wider", 257)},
     "too many columns: 257 (a sheet holds at most 256)",
     [](Engine& t) {
       // Column 255 is the 256th, and row 1 is the first below the header.
       EXPECT_EQ(t.m_book.GetSheet(0).GetCell(1, 255).text, "x");
       // The refused CREATE must not leave a sheet for "wider" behind.
       EXPECT_EQ(t.m_book.SheetCount(), 1u);
     }},
    {"32,767 characters a cell",
     [](Engine& t) {
       t.MustRun("CREATE TABLE t (a TEXT, b TEXT)");
       t.MustRun("INSERT INTO t VALUES ('" + std::string(32767, 'x') + "', 'first')");
       // Characters, not bytes: 32,767 two-byte characters fit.
       std::string umlauts;
       // Each pair of bytes is one character in UTF-8, so the value has 65,534 bytes but 32,767
       // characters. A limit that counted bytes would refuse it.
       for (int i = 0; i < 32767; ++i) umlauts += "\xc3\xa4";
       t.MustRun("INSERT INTO t VALUES ('" + umlauts + "', 'second')");
     },
     {"INSERT INTO t VALUES ('ok', '" + std::string(32768, 'y') + "')"},
     "value too long for a cell: 32,768 characters in column \"b\"",
     [](Engine& t) {
       EXPECT_EQ(t.Count("t"), "2");  // nothing of the refused row was written
       // Rows 0 to 2 are the header and the two accepted rows. The refused row began with 'ok',
       // which fits by itself, so a value written before the whole row was checked would show up
       // here as a fourth row.
       EXPECT_EQ(t.m_book.GetSheet(0).EndRow(), 3u);
     }},
};

TEST(ExecutorLimitTest, EachLimitTakesNAndRefusesNPlusOne) {
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.limit);
    // A new Engine per case, because the check functions count sheets and rows from an empty
    // workbook.
    Engine t;
    c.fillToTheLimit(t);
    // A failed assertion inside the lambda leaves only the lambda. Without this test the loop
    // would go on with a workbook that never reached its limit.
    if (::testing::Test::HasFatalFailure()) return;
    for (const std::string& sql : c.oneTooMany) {
      // The statement can be longer than 32,768 characters, so a failure shows just its start.
      EXPECT_FALSE(t.Try(sql)) << sql.substr(0, 80);
      EXPECT_EQ(t.m_result.error.code, SqlErrorCode::Limit) << t.Error();
      EXPECT_THAT(t.Error(), HasSubstr(c.message));
    }
    c.check(t);
  }
}

TEST_F(ExecutorTest, TablesAreSheetsAndNamesOfOneArea) {
  MustRun("CREATE TABLE a (x TEXT)");
  MustRun("CREATE TABLE [b$] (y TEXT)");
  std::vector<std::string> listed;
  for (const TableListing& t : m_executor.Store().ListTables()) listed.push_back(t.name);
  // Sheets come first, with a $ after their names, then the defined names. Creating "a" makes a
  // sheet and a name; creating "b$" makes the sheet alone, so no plain "b" is listed.
  EXPECT_EQ(listed, (std::vector<std::string>{"a$", "b$", "a"}));
}

TEST_F(ExecutorTest, ANameOverPartOfASheetIsATable) {
  xls::Sheet& s = m_book.AddSheet("Data");
  s.SetText(0, 0, "title");
  s.SetText(2, 1, "code");
  s.SetText(2, 2, "qty");
  s.SetText(3, 1, "A");
  s.SetNumber(3, 2, 4);
  s.SetText(4, 1, "B");
  s.SetNumber(4, 2, 2.5);
  s.SetText(6, 1, "below");
  xls::DefinedName n;
  n.name = "Stock";
  // Sheet 0, rows 2 to 4, columns 1 to 2: the header "code" and "qty" with two data rows. The
  // title above and the text in row 6 lie outside the table.
  n.areas.push_back(xls::Area{0, 2, 4, 1, 2});
  m_book.SetName(n);

  // Row A with 4 passes the condition and row B with 2.5 does not.
  MustRun("SELECT code, qty FROM Stock WHERE qty > 3");
  ASSERT_EQ(m_result.rows.RowCount(), 1u);
  EXPECT_EQ(m_result.rows.Text(0, 0), "A");
  EXPECT_EQ(m_result.rows.Text(0, 1), "4");
  EXPECT_EQ(m_result.rows.kinds[1], ColumnKind::Number);  // guessed from the rows

  // The name grows into row 6, which is empty, and then cannot grow over "below".
  MustRun("INSERT INTO Stock VALUES ('C', '7')");
  // The value was given as the text '7' but is stored as a number, following the kind guessed for
  // the column.
  EXPECT_EQ(s.GetCell(5, 2).type, xls::CellType::Number);
  EXPECT_EQ(NameArea("Stock").lastRow, 5u);
  EXPECT_FALSE(Try("INSERT INTO Stock VALUES ('D', 1)"));
  // The message counts rows from 1, the cell calls from 0: "below" sits at index 6 and is reported
  // as row 7.
  EXPECT_THAT(Error(), HasSubstr("cannot grow: row 7 below it already holds cells"));

  // The sheet as a table: the used range, its first row the header.
  MustRun("SELECT * FROM [Data$]");
  // The used range starts in column 0, and row 0 has text there only. The other two columns get
  // names from their position counted from 1, F2 and F3.
  EXPECT_EQ(m_result.rows.columns, (std::vector<std::string>{"title", "F2", "F3"}));
  // Rows 1 to 6 count, including the empty row 1 and the row for 'C' just inserted at index 5.
  EXPECT_EQ(m_result.rows.RowCount(), 6u);

  // Dropping the name clears its cells and keeps the rest of the sheet.
  MustRun("DROP TABLE Stock");
  // The sheet stays because the name covered just a part of it. A name over its own whole sheet
  // takes the sheet along when dropped, as a later test shows.
  EXPECT_EQ(m_book.FindName("Stock"), nullptr);
  EXPECT_EQ(m_book.SheetCount(), 1u);
  EXPECT_EQ(s.GetCell(3, 1).type, xls::CellType::Empty);
  EXPECT_EQ(s.GetCell(0, 0).text, "title");
  EXPECT_EQ(s.GetCell(6, 1).text, "below");
}

TEST_F(ExecutorTest, InsertIntoASheetAppendsAfterItsLastRow) {
  xls::Sheet& s = m_book.AddSheet("Log");
  s.SetText(0, 0, "when");
  s.SetText(0, 1, "what");
  s.SetText(1, 0, "monday");
  // Rows 0 and 1 are in use, so the two inserts go to rows 2 and 3. The sheet name is accepted
  // with brackets and without.
  MustRun("INSERT INTO [Log$] VALUES ('tuesday', 'rain')");
  MustRun("INSERT INTO Log$ (what) VALUES ('sun')");
  EXPECT_EQ(s.GetCell(2, 0).text, "tuesday");
  EXPECT_EQ(s.GetCell(3, 1).text, "sun");
  // The second insert gave no value for `when`, and the cell left out reads as null.
  MustRun("SELECT * FROM Log$ WHERE when IS NULL");
  ASSERT_EQ(m_result.rows.RowCount(), 1u);
  EXPECT_EQ(m_result.rows.Text(0, 1), "sun");
}

// With IMEX=1 a column of mixed values is text: every cell reads as its text.
TEST_F(ExecutorTest, ValuesReadBackAsText) {
  m_executor.SetOptions(ExecutorOptions{true});
  xls::Sheet& s = m_book.AddSheet("V");
  s.SetText(0, 0, "v");
  s.SetNumber(1, 0, 3);
  s.SetNumber(2, 0, 0.1);
  s.SetNumber(3, 0, -1234567.25);
  s.SetBoolean(4, 0, true);
  s.SetError(5, 0, xls::CellError::NA);
  s.SetBlank(6, 0);
  s.SetText(7, 0, "");
  MustRun("SELECT v FROM [V$]");
  ASSERT_EQ(m_result.rows.RowCount(), 7u);
  const char* texts[] = {"3", "0.1", "-1234567.25", "1", "#N/A", "", ""};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(m_result.rows.Text(i, 0), texts[i]) << i;
  EXPECT_TRUE(m_result.rows.IsNull(5, 0));
  EXPECT_FALSE(m_result.rows.IsNull(6, 0));
}

TEST_F(ExecutorTest, DatesRoundTripThroughTheSerialNumber) {
  MustRun("CREATE TABLE d (at DATETIME)");
  // The second and third dates lie on both sides of the 29 February 1900 that Excel counts
  // although it never existed. Serial 59 is 28 February, 60 is the day that was not, and 61 is 1
  // March. Without that step, dates on one side would be off by a day.
  const char* dates[] = {"1900-01-01 00:00:00", "1900-02-28 23:59:59", "1900-03-01 00:00:00", "2024-02-29 12:30:00",
                         "9999-12-31 00:00:00"};
  for (const char* d : dates) MustRun(std::string("INSERT INTO d VALUES ('") + d + "')");
  MustRun("SELECT at FROM d");
  ASSERT_EQ(m_result.rows.RowCount(), std::size(dates));
  for (size_t i = 0; i < std::size(dates); ++i) EXPECT_EQ(m_result.rows.Text(i, 0), dates[i]);
  // Row 3 holds the third date, since the header is row 0.
  EXPECT_DOUBLE_EQ(m_book.GetSheet(0).GetCell(3, 0).number, 61.0);  // Excel's serial of 1900-03-01
  // The cell stores a plain number; its date format is what marks it as a date.
  EXPECT_TRUE(m_book.Formats().IsDateFormat(m_book.GetSheet(0).GetCell(1, 0).formatIndex));
  // The text in the condition is compared as a date: 2024 and 9999 are later than 2000, the three
  // dates of 1900 are not.
  MustRun("SELECT COUNT(*) FROM d WHERE at > '2000-01-01'");
  EXPECT_EQ(m_result.rows.Text(0, 0), "2");
}

// A workbook another program wrote without FONT records (its cell formats refer to font 0):
// a date cell's format is still made, and the workbook gets the four fonts every one holds.
TEST_F(ExecutorTest, ADateIntoAWorkbookWithoutFontsGetsItsFormat) {
  const xls::FormatTable usual;
  xls::FormatTable fontless = xls::FormatTable::Empty();
  for (const xls::CellFormat& xf : usual.CellFormats()) fontless.AppendCellFormat(xf);
  m_book.Formats() = fontless;
  MustRun("CREATE TABLE d (at DATETIME, n Text)");
  MustRun("INSERT INTO d VALUES ('2024-02-29 12:30:00', 'x')");
  EXPECT_TRUE(m_book.Formats().IsDateFormat(m_book.GetSheet(0).GetCell(1, 0).formatIndex));
  EXPECT_EQ(m_book.Formats().FontCount(), 4u);
  MustRun("SELECT at FROM d");
  EXPECT_EQ(m_result.rows.Text(0, 0), "2024-02-29 12:30:00");
}

// Dates and times are held to the millisecond a cell holds: a finer part is cut, never rounded
// into the next second, day or year, and shows again as it was written to the millisecond.
TEST_F(ExecutorTest, DatesKeepTheirMillisecondsAndTheLastInstantOfADayStaysInIt) {
  MustRun("CREATE TABLE d (at DATETIME, t TIME)");
  struct Case {
    const char* written;
    const char* shown;
    double serial;
  } cases[] = {
      {"9999-12-31 23:59:59.999999", "9999-12-31 23:59:59.999", 2958465 + 86399999 / 86400000.0},
      {"1900-02-28 23:59:59.999999", "1900-02-28 23:59:59.999", 59 + 86399999 / 86400000.0},
      {"2024-02-29 13:45:10.25", "2024-02-29 13:45:10.250", 45351 + 49510250 / 86400000.0},
      {"23:59:59.999999", "23:59:59.999", 86399999 / 86400000.0},
      {"00:00:00.0005", "00:00:00", 0},
      {"2024-02-29T08:00:00.100", "2024-02-29 08:00:00.100", 45351 + 28800100 / 86400000.0},
      {"1900-02-29 12:00:00", "1900-02-29 12:00:00", 60.5},  // Excel's day that never was
  };
  for (const Case& c : cases) MustRun(std::string("INSERT INTO d VALUES ('") + c.written + "', NULL)");
  MustRun("SELECT at FROM d");
  ASSERT_EQ(m_result.rows.RowCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(m_result.rows.Text(i, 0), cases[i].shown) << cases[i].written;
    EXPECT_EQ(m_book.GetSheet(0).GetCell(static_cast<uint32_t>(i + 1), 0).number, cases[i].serial) << cases[i].written;
  }
  // A serial just below midnight that no text made shows as the last millisecond of its day.
  EXPECT_EQ(FormatDateTime(std::nextafter(2958466.0, 0.0), false), "9999-12-31 23:59:59.999");
  EXPECT_EQ(FormatDateTime(std::nextafter(1.0, 0.0), false), "23:59:59.999");
  EXPECT_EQ(FormatDateTime(45351.5 + 0.4 / 86400000, false), "2024-02-29 12:00:00");
}

// What a date column takes: a date, or a text of a date's shape the workbook cannot hold (kept
// as text, as a database may hold it), or nothing else.
TEST(DateValueTest, DatesTheWorkbookCannotHoldAreToldFromTextsThatAreNoDates) {
  struct Case {
    const char* text;
    DateFit fit;
  } cases[] = {
      {"2024-02-29", DateFit::Fits},
      {"2024-02-29 23:59:59.999999", DateFit::Fits},
      {"23:59:59", DateFit::Fits},
      {"00:00", DateFit::Fits},
      {"0000-00-00", DateFit::OutOfRange},
      {"0000-00-00 00:00:00", DateFit::OutOfRange},
      {"2024-00-15", DateFit::OutOfRange},
      {"2024-05-00", DateFit::OutOfRange},
      {"2024-02-30", DateFit::OutOfRange},
      {"2023-02-29", DateFit::OutOfRange},
      {"1900-02-29", DateFit::Fits},  // serial 60, as Excel counts
      {"1899-12-31 23:59:59", DateFit::OutOfRange},
      {"24:00:00", DateFit::OutOfRange},
      {"838:59:59", DateFit::OutOfRange},
      {"-838:59:59", DateFit::OutOfRange},
      {"-00:00:01", DateFit::OutOfRange},
      {"2024-01-01 24:00:00", DateFit::OutOfRange},
      {"2024-13-01", DateFit::NotADate},
      {"2024-01-32", DateFit::NotADate},
      {"25:00:61", DateFit::NotADate},
      {"12:60", DateFit::NotADate},
      {"1:30", DateFit::NotADate},
      {"soon", DateFit::NotADate},
      {"2024-01-01 10:00:00.", DateFit::NotADate},
  };
  for (const Case& c : cases) {
    double serial = -1;
    EXPECT_EQ(ParseDateValue(c.text, false, serial), c.fit) << c.text;
  }
}

// A VARIANT column keeps each value as the kind it is written with, and a cursor tells each
// cell's own kind whatever its column's: the way a backup's mixed column comes back.
TEST_F(ExecutorTest, AVariantColumnKeepsEachValuesKindAndACursorTellsIt) {
  MustRun("CREATE TABLE m (v VARIANT, t TEXT)");
  struct Case {
    const char* literal;
    CellKind kind;
    const char* text;
  } cases[] = {
      {"'12'", CellKind::Text, "12"},
      {"12.5", CellKind::Number, "12.5"},
      {"0.30000000000000004", CellKind::Number, "0.30000000000000004"},  // the nearest double, no text
      {"#2024-02-29 13:45:10.250#", CellKind::Date, "2024-02-29 13:45:10.250"},
      {"#23:59:59.999#", CellKind::Date, "23:59:59.999"},
      {"#0000-00-00#", CellKind::Text, "0000-00-00"},  // a date the workbook cannot hold stays text
      {"TRUE", CellKind::Boolean, "1"},
      {"''", CellKind::Text, ""},
      {"NULL", CellKind::Null, ""},
  };
  for (const Case& c : cases) MustRun(std::string("INSERT INTO m VALUES (") + c.literal + ", " + c.literal + ")");
  std::unique_ptr<RowCursor> cursor;
  SqlError error;
  ASSERT_TRUE(m_executor.OpenCursor("SELECT * FROM m", cursor, error)) << error.message;
  for (const Case& c : cases) {
    ASSERT_TRUE(cursor->Next()) << c.literal;
    EXPECT_EQ(cursor->Kind(0), c.kind) << c.literal;
    EXPECT_EQ(cursor->Text(0), c.text) << c.literal;
    // A text column makes each value text, as it always did (a date as written).
    EXPECT_EQ(cursor->Kind(1), c.kind == CellKind::Null ? CellKind::Null : CellKind::Text) << c.literal;
  }
  EXPECT_FALSE(cursor->Next());
  const xls::Sheet& sheet = m_book.GetSheet(0);
  EXPECT_TRUE(m_book.Formats().IsDateFormat(sheet.GetCell(4, 0).formatIndex));
  EXPECT_EQ(sheet.GetCell(4, 1).type, xls::CellType::Text);

  // A #date# is a date where a date goes, and compares as one; no number or yes/no value.
  MustRun("CREATE TABLE d (at DATETIME, n DOUBLE, b BIT)");
  MustRun("INSERT INTO d VALUES (#2024-02-29#, 1, TRUE)");
  EXPECT_EQ(Count("d WHERE at = #2024-02-29 00:00:00#"), "1");
  EXPECT_FALSE(Try("INSERT INTO d VALUES (NULL, #2024-02-29#, NULL)"));
  EXPECT_THAT(Error(), HasSubstr("is not a number"));
  EXPECT_FALSE(Try("INSERT INTO d VALUES (NULL, NULL, #2024-02-29#)"));
  EXPECT_THAT(Error(), HasSubstr("is not a yes/no value"));
  EXPECT_FALSE(Try("INSERT INTO m VALUES (#2024-13-01#, NULL)"));
  EXPECT_THAT(Error(), HasSubstr("is not a date"));
}

TEST_F(ExecutorTest, ReadOnlyWorkbookRefusesChanges) {
  MustRun("CREATE TABLE t (a TEXT)");
  // Added after the CREATE, which still needs a workbook that can be changed. The reason's text
  // has to appear in each refusal.
  m_book.AddReadOnlyReason("macros");
  for (const char* sql : {"INSERT INTO t VALUES ('x')", "CREATE TABLE u (a TEXT)", "DROP TABLE t"}) {
    EXPECT_FALSE(Try(sql)) << sql;
    EXPECT_EQ(m_result.error.code, SqlErrorCode::ReadOnly) << sql;
    EXPECT_THAT(Error(), HasSubstr("macros"));
  }
  // Reading goes on working while changes are refused. The table is also still there, so the
  // refused DROP removed nothing.
  MustRun("SELECT * FROM t");
}

TEST_F(ExecutorTest, CancelFlagStopsASelect) {
  MustRun("CREATE TABLE t (a TEXT)");
  for (int i = 0; i < 3000; ++i) MustRun("INSERT INTO t VALUES ('x')");
  // Set before the SELECT starts, so the test needs no second thread. The executor watches the
  // flag through the pointer, so the flag has to live as long as statements run with it.
  std::atomic<bool> cancel{true};
  m_executor.SetCancelFlag(&cancel);
  EXPECT_FALSE(Try("SELECT * FROM t"));
  EXPECT_EQ(m_result.error.code, SqlErrorCode::Interrupted);
  // An interrupted SELECT hands over no partial rows.
  EXPECT_FALSE(m_result.hasRows);
  // Clearing the flag is enough to run again; the executor needs no reset.
  cancel = false;
  MustRun("SELECT * FROM t");
  EXPECT_EQ(m_result.rows.RowCount(), 3000u);
}

TEST_F(ExecutorTest, DropOfANameOverItsOwnSheetRemovesTheSheet) {
  MustRun("CREATE TABLE first (a TEXT)");
  MustRun("CREATE TABLE [Order Details] (a TEXT)");
  MustRun("INSERT INTO [Order Details] VALUES ('x')");
  MustRun("DROP TABLE [Order Details]");
  EXPECT_EQ(m_book.SheetCount(), 1u);
  // A defined name cannot hold a space, so the lookup uses an underscore where the table name has
  // one.
  EXPECT_EQ(m_book.FindName("Order_Details"), nullptr);
  // Creating the table again works only if the drop left neither the sheet nor its name behind.
  MustRun("CREATE TABLE [Order Details] (b TEXT)");
}

// What CREATE TABLE declared holds for its sheet under either name, until the table is dropped
// or its header changes.
TEST_F(ExecutorTest, DeclaredColumnsAreKeptForTheSheetCreateTableMade) {
  MustRun("CREATE TABLE Orders (id LONG, name VARCHAR(40))");
  // The first spelling finds the defined name and the second the sheet. Both must lead to the same
  // declarations.
  for (const char* name : {"Orders", "Orders$"}) {
    const std::optional<TableRef> table = m_executor.Store().Find(name);
    ASSERT_TRUE(table) << name;
    const std::vector<DeclaredColumn>* declared = m_executor.DeclaredColumnsOf(*table);
    ASSERT_NE(declared, nullptr) << name;
    ASSERT_EQ(declared->size(), 2u);
    EXPECT_EQ((*declared)[0].typeName, "LONG");
    EXPECT_EQ((*declared)[1].length, 40u);
  }
  // The sheet holds no data rows yet, so the refusal of 'many' comes from the declared LONG and
  // not from a guess over the rows.
  EXPECT_FALSE(Try("INSERT INTO [Orders$] VALUES ('many', 'x')"));
  EXPECT_THAT(Error(), HasSubstr("'many' is not a number"));

  m_book.GetSheet(0).SetText(0, 1, "renamed");  // the header changed under the executor
  // The test writes to the workbook directly, past the executor, so it has to tell the executor to
  // look again. With "renamed" in the header the declaration no longer fits, and the lookup gives
  // null.
  m_executor.InvalidateCache();
  EXPECT_EQ(m_executor.DeclaredColumnsOf(*m_executor.Store().Find("Orders$")), nullptr);
  m_book.GetSheet(0).SetText(0, 1, "name");
  // With this second table, Orders is not the only sheet when it is dropped.
  MustRun("CREATE TABLE other (a TEXT)");
  MustRun("DROP TABLE Orders");
  // The new `id` is TEXT where the old one was LONG. If the dropped table's declaration were still
  // found by its sheet name and header, the kind would be Number.
  MustRun("CREATE TABLE [Orders$] (id TEXT, name TEXT)");  // the same sheet name and header, made anew
  EXPECT_EQ((*m_executor.DeclaredColumnsOf(*m_executor.Store().Find("Orders$")))[0].kind, ColumnKind::Text);
}

// CREATE OR REPLACE puts the new sheet where the old one was, the workbook's only sheet too;
// IF NOT EXISTS takes a sheet of the same columns with its rows, sets the table's name over
// them (so rows go on below the last, even when the name had fallen behind) and converts the
// rows written next by the types it declares.
TEST_F(ExecutorTest, OrReplaceKeepsTheSheetsPlaceAndIfNotExistsItsRows) {
  MustRun("CREATE TABLE first (a TEXT)");
  MustRun("CREATE TABLE t (id LONG, name TEXT)");
  MustRun("CREATE TABLE last (a TEXT)");
  for (int i = 1; i <= 3; ++i) MustRun("INSERT INTO t VALUES (" + std::to_string(i) + ", 'n')");
  m_book.SetActiveSheet(2);

  // A hand-typed row below the rows, the name left behind: the name is set over all of them.
  m_book.GetSheet(1).SetNumber(4, 0, 4);
  MustRun("CREATE TABLE IF NOT EXISTS t (ID TEXT, Name TEXT)");
  EXPECT_EQ(NameArea("t").lastRow, 4u);
  MustRun("INSERT INTO t VALUES ('5', 'n')");
  EXPECT_EQ(m_book.GetSheet(1).GetCell(5, 0).type, xls::CellType::Text) << "converted as declared: TEXT";
  EXPECT_EQ(Count("t"), "5");
  EXPECT_EQ(m_executor.DeclaredColumnsOf(*m_executor.Store().Find("t"))->at(0).typeName, "TEXT");

  MustRun("CREATE OR REPLACE TABLE t (x LONG)");
  ASSERT_EQ(m_book.SheetCount(), 3u);
  EXPECT_EQ(m_book.GetSheet(0).Name(), "first");
  EXPECT_EQ(m_book.GetSheet(1).Name(), "t");
  EXPECT_EQ(m_book.GetSheet(2).Name(), "last");
  EXPECT_EQ(m_book.ActiveSheet(), 2u);
  EXPECT_EQ(m_book.GetSheet(1).GetCell(0, 0).text, "x");
  EXPECT_EQ(m_book.GetSheet(1).EndRow(), 1u);
  const xls::Area area = NameArea("t");
  EXPECT_EQ(area.sheet, 1u);
  EXPECT_EQ(area.lastRow, 0u);
  EXPECT_EQ(area.lastColumn, 0u);
  EXPECT_FALSE(Try("INSERT INTO t VALUES ('many')"));
  EXPECT_THAT(Error(), HasSubstr("'many' is not a number"));

  // An empty sheet of the name takes the table where it is.
  m_book.InsertSheet(0, "Empty");
  MustRun("CREATE TABLE IF NOT EXISTS Empty (e TEXT)");
  EXPECT_EQ(m_book.FindSheetIndex("Empty"), std::optional<size_t>(0));
  EXPECT_EQ(m_book.GetSheet(0).GetCell(0, 0).text, "e");
  EXPECT_EQ(NameArea("Empty").sheet, 0u);

  // A defined name of the table's name over another sheet is never taken or dropped.
  xls::DefinedName other;
  other.name = "last";
  other.areas.push_back(xls::Area{1, 0, 0, 0, 0});  // on "first"
  m_book.RemoveName("last");
  m_book.SetName(other);
  for (const char* sql : {"CREATE OR REPLACE TABLE last (a TEXT)", "CREATE TABLE IF NOT EXISTS last (a TEXT)"}) {
    EXPECT_FALSE(Try(sql)) << sql;
    EXPECT_THAT(Error(), HasSubstr("its defined name \"last\" is taken")) << sql;
  }
  EXPECT_EQ(m_book.SheetCount(), 4u);

  // The workbook's only sheet can be replaced (a drop of it is refused).
  Engine alone;
  alone.MustRun("CREATE TABLE only (a TEXT)");
  alone.MustRun("INSERT INTO only VALUES ('x')");
  EXPECT_FALSE(alone.Try("DROP TABLE only"));
  alone.MustRun("CREATE OR REPLACE TABLE only (b TEXT)");
  EXPECT_EQ(alone.m_book.SheetCount(), 1u);
  EXPECT_EQ(alone.Count("only"), "0");
}

// A sheet that a formula elsewhere uses is not replaced, as it is not dropped; the workbook
// stays as it was. Another sheet of the same workbook is.
TEST(ExecutorRealWorldTest, OrReplaceIsRefusedForASheetAFormulaElsewhereUses) {
  xls::Workbook book = xls::LoadWorkbook(std::string(TRANSITA_TESTDATA_DIR) + "/xls/poi_44861.xls");
  Executor executor(book);
  ExecuteResult result;
  const size_t sheets = book.SheetCount();
  const size_t data = *book.FindSheetIndex("data");
  const size_t cells = book.GetSheet(data).Rows().size();
  EXPECT_FALSE(executor.Execute("CREATE OR REPLACE TABLE [data$] (a TEXT)", result));
  EXPECT_EQ(result.error.message,
            "cannot replace table \"data$\": its sheet \"data\" is used by the formula in 'reporting'!A1");
  EXPECT_EQ(book.SheetCount(), sheets);
  EXPECT_EQ(book.GetSheet(data).Rows().size(), cells);
  const size_t feuil3 = *book.FindSheetIndex("Feuil3");
  ASSERT_TRUE(executor.Execute("CREATE OR REPLACE TABLE Feuil3 (a TEXT)", result)) << result.error.message;
  EXPECT_EQ(book.FindSheetIndex("Feuil3"), std::optional<size_t>(feuil3));
  EXPECT_EQ(book.SheetCount(), sheets);
}

TEST_F(ExecutorTest, CursorReadsRowsOneAtATimeAndOwnsItsStatement) {
  MustRun("CREATE TABLE t (a TEXT, b LONG)");
  MustRun("CREATE TABLE log (x TEXT)");
  for (int i = 0; i < 5; ++i) MustRun("INSERT INTO t VALUES ('r" + std::to_string(i) + "', " + std::to_string(i) + ")");
  std::unique_ptr<RowCursor> cursor;
  SqlError error;
  {
    std::string sql = "SELECT b, a FROM t WHERE b >= 2";
    ASSERT_TRUE(m_executor.OpenCursor(sql, cursor, error)) << error.message;
    // A cursor that merely pointed into the caller's text would now see nothing but x.
    sql.assign(sql.size(), 'x');  // the cursor keeps its own copy of the text
  }
  EXPECT_EQ(cursor->Columns(), (std::vector<std::string>{"b", "a"}));
  std::vector<std::string> seen;
  // Next() returns false both at the end and on an error, so a reader has to ask Failed() after
  // the loop.
  while (cursor->Next()) {
    seen.push_back(cursor->Text(1));
    // Writes to another table while the cursor is open; the read of `t` must not be disturbed. The
    // rows with b from 2 to 4 give three log entries.
    MustRun("INSERT INTO log VALUES ('read " + cursor->Text(0) + "')");  // the executor goes on working
  }
  EXPECT_FALSE(cursor->Failed());
  EXPECT_EQ(seen, (std::vector<std::string>{"r2", "r3", "r4"}));
  EXPECT_EQ(Count("log"), "3");

  // A count is a cursor with exactly one row; r0 to r4 all match the pattern.
  ASSERT_TRUE(m_executor.OpenCursor("SELECT COUNT(*) FROM t WHERE a LIKE 'r%'", cursor, error));
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->Text(0), "5");
  EXPECT_FALSE(cursor->Next());

  EXPECT_FALSE(m_executor.OpenCursor("INSERT INTO t VALUES ('x', 1)", cursor, error));
  EXPECT_EQ(error.message, "only a SELECT returns rows");
  EXPECT_FALSE(m_executor.OpenCursor("SELECT * FROM missing", cursor, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchTable);
  EXPECT_FALSE(m_executor.OpenCursor("SELECT nope FROM t", cursor, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchColumn);
  // The variable held the count's cursor before, so a refused OpenCursor has to empty it and not
  // leave the old one in place.
  EXPECT_EQ(cursor, nullptr);

  // A table dropped under an open cursor ends the read with an error, not a read of another sheet.
  ASSERT_TRUE(m_executor.OpenCursor("SELECT * FROM t", cursor, error));
  ASSERT_TRUE(cursor->Next());
  MustRun("DROP TABLE t");
  EXPECT_FALSE(cursor->Next());
  EXPECT_TRUE(cursor->Failed());
  EXPECT_EQ(cursor->Error().code, SqlErrorCode::Interrupted);
}

// What a prepared statement says it is, read from its parse tree past comments and quotes.
TEST(PreparedStatementTest, AnswersWhatItIsBeforeItRuns) {
  struct Case {
    const char* sql;
    StatementKind kind;
    bool readOnly;
    const char* table;
    size_t parameters;
  };
  const Case cases[] = {
      {"/* a note */ SELECT a FROM [T$] WHERE a = ? OR b LIKE ?", StatementKind::Select, true, "T$", 2},
      {"-- a note\n\vINSERT INTO `Order``s` (a) VALUES (?)", StatementKind::Insert, false, "Order`s", 1},
      {"insert into t (`?`) values ('?')", StatementKind::Insert, false, "t", 0},
      {"CREATE TABLE [My T] (id LONG, name VARCHAR(40))", StatementKind::CreateTable, false, "My T", 0},
      {"DROP TABLE t;", StatementKind::DropTable, false, "t", 0},
      {"ALTER TABLE t ADD COLUMN c LONG NOT NULL", StatementKind::AlterTable, false, "t", 0},
      {"UPDATE [T$] SET a = ? WHERE b IN (?, ?)", StatementKind::Update, false, "T$", 3},
      {"DELETE FROM t WHERE a = ?", StatementKind::Delete, false, "t", 1},
      {"INSERT INTO t SELECT * FROM u WHERE a > ?", StatementKind::Insert, false, "t", 1},
      {"WITH x AS (SELECT 1 AS a) DELETE FROM t WHERE a IN (SELECT a FROM x)", StatementKind::Delete, false, "t", 0},
      {"WITH x AS (SELECT a FROM t) SELECT * FROM x", StatementKind::Select, true, "x", 0},
      {"(SELECT a FROM t) UNION SELECT b FROM u", StatementKind::Select, true, "t", 0},
      {"SELECT 1", StatementKind::Select, true, "", 0},
  };
  for (const Case& c : cases) {
    PreparedStatement st;
    SqlError error;
    ASSERT_TRUE(st.Prepare(c.sql, error)) << c.sql << ": " << error.message;
    EXPECT_EQ(st.Kind(), c.kind) << c.sql;
    EXPECT_EQ(st.IsReadOnly(), c.readOnly) << c.sql;
    EXPECT_EQ(st.ReturnsRows(), c.readOnly) << c.sql;
    EXPECT_EQ(st.TableName(), c.table) << c.sql;
    EXPECT_EQ(st.ParameterCount(), c.parameters) << c.sql;
    EXPECT_EQ(st.DeclaredColumns().empty(), c.kind != StatementKind::CreateTable && c.kind != StatementKind::AlterTable)
        << c.sql;
  }
  PreparedStatement create;
  SqlError error;
  ASSERT_TRUE(create.Prepare("CREATE TABLE t (`i d` LONG, name VARCHAR(40))", error));
  ASSERT_EQ(create.DeclaredColumns().size(), 2u);
  EXPECT_EQ(create.DeclaredColumns()[0].name, "i d");
  EXPECT_EQ(create.DeclaredColumns()[0].typeName, "LONG");
  EXPECT_EQ(create.DeclaredColumns()[0].kind, ColumnKind::Number);
  EXPECT_EQ(create.DeclaredColumns()[1].kind, ColumnKind::Text);
  EXPECT_EQ(create.DeclaredColumns()[1].length, 40u);
  // NOT NULL and PRIMARY KEY, of a column or of the table, are kept as the columns' declaration.
  ASSERT_TRUE(create.Prepare("CREATE TABLE k (a LONG NOT NULL, b TEXT PRIMARY KEY, c TEXT, PRIMARY KEY (a, c))", error))
      << error.message;
  ASSERT_EQ(create.DeclaredColumns().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(create.DeclaredColumns()[i].notNull) << i;
    EXPECT_TRUE(create.DeclaredColumns()[i].primaryKey) << i;
  }
  EXPECT_FALSE(create.Prepare("CREATE TABLE k (a LONG, PRIMARY KEY (b))", error));
  EXPECT_THAT(error.message, HasSubstr("the key names the column \"b\", which the table does not declare"));

  // A text that is no statement leaves the object empty, with the error and its position.
  EXPECT_FALSE(create.Prepare("VACUUM t", error));
  EXPECT_EQ(create.Kind(), StatementKind::None);
  EXPECT_EQ(create.ParameterCount(), 0u);
  EXPECT_EQ(error.code, SqlErrorCode::Syntax);
  EXPECT_EQ(error.column, 1u);
  EXPECT_FALSE(create.Prepare("UPDATE t SET a = ? WHERE", error));
  EXPECT_EQ(create.Kind(), StatementKind::None);
  EXPECT_EQ(create.ParameterCount(), 0u);
  EXPECT_EQ(error.message, "near end of text: syntax error at line 1, column 25");
  EXPECT_EQ(PrepareStatement("SELECT a b c FROM t", error), nullptr);
  EXPECT_THAT(error.message, HasSubstr("near \"c\": syntax error at line 1, column 12"));
}

TEST_F(ExecutorTest, APreparedStatementRunsManyTimesWithTheValuesBoundToIt) {
  MustRun("CREATE TABLE p (name TEXT, qty LONG, ok BIT)");
  PreparedStatement insert;
  SqlError error;
  ASSERT_TRUE(insert.Prepare("INSERT INTO p VALUES (?, ?, ?)", error));
  ASSERT_EQ(insert.ParameterCount(), 3u);
  const char* names[] = {"a", "it's", "'); DROP TABLE p; --"};  // a bound text is only ever a value
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(insert.BindText(1, names[i]));
    // Gives 0, 1.5 and 3; the third is read back below as "3", without decimals.
    ASSERT_TRUE(insert.BindNumber(2, i * 1.5));
    // True for the second row alone, which reads back as "1".
    ASSERT_TRUE(insert.BindBoolean(3, i == 1));
    ASSERT_TRUE(m_executor.Execute(insert, m_result)) << m_result.error.message;
    EXPECT_EQ(m_result.rowsAffected, 1u);
  }
  // Parameter 3 is not bound again: bindings outlast a run, so it keeps the false of the last
  // round.
  ASSERT_TRUE(insert.BindNull(1));
  // The text is stored as a number, so the sign and the closing zero are gone when it reads back
  // as "12.5".
  ASSERT_TRUE(insert.BindNumberText(2, "+12.50"));
  ASSERT_TRUE(m_executor.Execute(insert, m_result)) << m_result.error.message;

  MustRun("SELECT * FROM p");
  ASSERT_EQ(m_result.rows.RowCount(), 4u);
  EXPECT_EQ(m_result.rows.Text(1, 0), "it's");
  EXPECT_EQ(m_result.rows.Text(2, 0), "'); DROP TABLE p; --");
  EXPECT_EQ(m_result.rows.Text(2, 1), "3");
  EXPECT_EQ(m_result.rows.Text(1, 2), "1");
  EXPECT_TRUE(m_result.rows.IsNull(3, 0));
  EXPECT_EQ(m_result.rows.Text(3, 1), "12.5");

  // A value that does not fit its column is refused as a literal is.
  ASSERT_TRUE(insert.BindText(2, "many"));
  EXPECT_FALSE(m_executor.Execute(insert, m_result));
  EXPECT_EQ(m_result.error.code, SqlErrorCode::TypeMismatch);
  EXPECT_THAT(Error(), HasSubstr("'many' is not a number (column \"qty\" of table \"p\")"));

  // Bindings that cannot be made leave the statement as it was; a marker without a value is
  // refused before anything is written.
  EXPECT_FALSE(insert.BindText(0, "x"));
  EXPECT_FALSE(insert.BindText(4, "x"));
  EXPECT_FALSE(insert.BindNumber(2, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(insert.BindNumberText(2, "12abc"));
  // All three values are dropped and just the first is bound again, so the first marker without a
  // value is 2.
  insert.ClearBindings();
  ASSERT_TRUE(insert.BindText(1, "x"));
  EXPECT_FALSE(m_executor.Execute(insert, m_result));
  EXPECT_EQ(m_result.error.code, SqlErrorCode::Parameter);
  EXPECT_EQ(Error(), "no value is bound to parameter 2 (the statement has 3 ? markers)");
  // Three rows from the loop and the one with the null name; neither refused run added a row.
  EXPECT_EQ(Count("p"), "4");
}

TEST_F(ExecutorTest, ASelectIsDescribedBeforeItRunsAndItsCursorKeepsTheValuesItOpenedWith) {
  MustRun("CREATE TABLE t (a TEXT, b LONG)");
  for (int i = 0; i < 5; ++i) MustRun("INSERT INTO t VALUES ('r" + std::to_string(i) + "', " + std::to_string(i) + ")");
  SqlError error;
  std::shared_ptr<PreparedStatement> select = PrepareStatement("SELECT b, a FROM t WHERE b >= ?", error);
  ASSERT_NE(select, nullptr) << error.message;

  ResultDescription d;
  ASSERT_TRUE(m_executor.Describe(*select, d, error)) << error.message;  // nothing bound yet
  EXPECT_EQ(d.table.name, "t");
  ASSERT_EQ(d.columns.size(), 2u);
  EXPECT_EQ(d.columns[0].name, "b");
  EXPECT_EQ(d.columns[0].kind, ColumnKind::Number);
  // The position in the table counted from 0, not in the result: `b` is selected first but is the
  // table's second column.
  EXPECT_EQ(d.columns[0].tableColumn, 1);
  EXPECT_EQ(d.columns[1].tableColumn, 0);
  std::unique_ptr<RowCursor> cursor;
  // Unlike Describe, opening a cursor needs a value for the marker.
  EXPECT_FALSE(m_executor.OpenCursor(select, cursor, error));
  EXPECT_EQ(error.code, SqlErrorCode::Parameter);

  ASSERT_TRUE(select->BindNumber(1, 2));
  ASSERT_TRUE(m_executor.OpenCursor(select, cursor, error)) << error.message;
  // The cursor keeps the values from the moment it opened. If it read them from the shared
  // statement, it would now return r4 alone.
  ASSERT_TRUE(select->BindNumber(1, 4));  // the open cursor reads on with b >= 2
  ASSERT_TRUE(m_executor.Execute(*select, m_result));
  // The direct run does use the new value: b >= 4 leaves one row.
  EXPECT_EQ(m_result.rows.RowCount(), 1u);
  std::vector<std::string> seen;
  while (cursor->Next()) seen.push_back(cursor->Text(1));
  EXPECT_EQ(seen, (std::vector<std::string>{"r2", "r3", "r4"}));

  // A second error object, since PrepareStatement and Describe each take one within the same
  // expression.
  SqlError describeError;
  EXPECT_FALSE(m_executor.Describe(*PrepareStatement("INSERT INTO t VALUES (?, ?)", error), d, describeError));
  EXPECT_EQ(describeError.message, "only a SELECT returns rows");
  // Preparing this works although `c` does not exist, as the text is parsed without looking at the
  // workbook. Describe is what finds the column missing.
  EXPECT_FALSE(m_executor.Describe(*PrepareStatement("SELECT c FROM t", error), d, describeError));
  EXPECT_EQ(describeError.code, SqlErrorCode::NoSuchColumn);
  ASSERT_TRUE(m_executor.Describe(*PrepareStatement("SELECT COUNT(*) FROM [t$]", error), d, describeError));
  EXPECT_TRUE(d.count);
  // A count comes from no column of the table, which is shown as -1.
  EXPECT_EQ(d.columns[0].tableColumn, -1);
}

// What each marker stands for: the column its value goes into or is compared with.
TEST_F(ExecutorTest, MarkersAreDescribedByTheirColumns) {
  MustRun("CREATE TABLE t (a TEXT, b LONG, c DATETIME)");
  struct Case {
    const char* sql;
    std::vector<int32_t> columns;  // per marker; -1: no column
  };
  // Without a column list an INSERT goes by position, so the literal 'x' uses up column 1 and the
  // second marker lands on 2. With the list (c, a) the order of the list decides. In a condition
  // the marker takes the column on the other side, even when it stands first as in ? < b. Where no
  // column is compared, as in ? = ? or ? IS NULL, it gets -1.
  const Case cases[] = {
      {"INSERT INTO t VALUES (?, 'x', ?)", {0, 2}},
      {"INSERT INTO t (c, a) VALUES (?, ?)", {2, 0}},
      {"SELECT * FROM t WHERE ? < b AND a LIKE ? OR ? = ? OR ? IS NULL", {1, 0, -1, -1, -1}},
      {"SELECT COUNT(*) FROM t", {}},
  };
  for (const Case& c : cases) {
    SqlError error;
    PreparedStatement st;
    ASSERT_TRUE(st.Prepare(c.sql, error)) << c.sql << ": " << error.message;
    std::vector<ParameterDescription> parameters;
    ASSERT_TRUE(m_executor.DescribeParameters(st, parameters, error)) << c.sql << ": " << error.message;
    std::vector<int32_t> columns;
    for (const ParameterDescription& p : parameters) columns.push_back(p.tableColumn);
    EXPECT_EQ(columns, c.columns) << c.sql;
  }
  SqlError error;
  PreparedStatement st;
  ASSERT_TRUE(st.Prepare("INSERT INTO t (c) VALUES (?)", error));
  std::vector<ParameterDescription> parameters;
  ASSERT_TRUE(m_executor.DescribeParameters(st, parameters, error));
  EXPECT_EQ(parameters[0].column, "c");
  EXPECT_EQ(parameters[0].kind, ColumnKind::DateTime);
  // The statement object is used again, and each Prepare replaces what it held. Both texts parse,
  // and the missing column or table is reported only when the parameters are described against the
  // workbook.
  ASSERT_TRUE(st.Prepare("INSERT INTO t (nope) VALUES (?)", error));
  EXPECT_FALSE(m_executor.DescribeParameters(st, parameters, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchColumn);
  ASSERT_TRUE(st.Prepare("SELECT * FROM missing WHERE a = ?", error));
  EXPECT_FALSE(m_executor.DescribeParameters(st, parameters, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchTable);
}

}  // namespace
