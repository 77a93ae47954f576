// The statements SQLite runs over the workbook: column kinds as an Excel driver gives them
// (guessed from the first rows, with and without IMEX=1), the ranges of declared number types,
// CURRENCY and DECIMAL as plain digits, failed statements that leave the workbook as it was,
// DELETE beside formulas and names, cursors while the workbook changes, and what is described
// before a row is read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "excel/sql/Executor.h"
#include "xls/Workbook.h"

using namespace transita::sql;
using ::testing::HasSubstr;

namespace {

class QueryEngineTest : public ::testing::Test {
 protected:
  bool Try(const std::string& sql) { return m_executor.Execute(sql, m_result); }
  void MustRun(const std::string& sql) { ASSERT_TRUE(Try(sql)) << sql << "\n  " << m_result.error.message; }
  // The rows of a query, each as its cells joined by '|' (NULL for a null).
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(Try(sql)) << sql << "\n  " << m_result.error.message;
    for (size_t r = 0; r < m_result.rows.RowCount(); ++r) {
      std::string row;
      for (size_t c = 0; c < m_result.rows.columns.size(); ++c)
        row += (c ? "|" : "") + (m_result.rows.IsNull(r, c) ? std::string("NULL") : m_result.rows.Text(r, c));
      out.push_back(row);
    }
    return out;
  }

  xls::Workbook m_book;
  Executor m_executor{m_book};
  ExecuteResult m_result;
};

// A sheet "Mixed" with a column per way of mixing values, written as a user's workbook holds
// them: `late` has numbers in its first 8 rows and a text below them, `most` mostly numbers in
// its first rows and two texts among them, `texts` mostly texts and one number.
void FillMixed(xls::Workbook& book) {
  xls::Sheet& s = book.AddSheet("Mixed");
  s.SetText(0, 0, "late");
  s.SetText(0, 1, "most");
  s.SetText(0, 2, "texts");
  for (uint32_t r = 1; r <= 10; ++r) {
    if (r <= 8)
      s.SetNumber(r, 0, r);
    else
      s.SetText(r, 0, r == 9 ? "abc" : "10");
    if (r == 2 || r == 5)
      s.SetText(r, 1, "n/a");
    else
      s.SetNumber(r, 1, r * 1.5);
    if (r == 3)
      s.SetNumber(r, 2, 42);
    else
      s.SetText(r, 2, "t" + std::to_string(r));
  }
}

TEST_F(QueryEngineTest, MixedColumnsReadAsAnExcelDriverReadsThemWithAndWithoutImex) {
  FillMixed(m_book);
  struct Case {
    bool imex;
    std::vector<ColumnKind> kinds;
    std::vector<std::string> late, most, texts;  // rows 8..10 of late, rows 1..3 of most and texts
    std::vector<std::string> greaterThan5;       // late > 5
  };
  const Case cases[] = {
      // Without IMEX a cell that does not fit its column's kind is a null, and never compares.
      {false,
       {ColumnKind::Number, ColumnKind::Number, ColumnKind::Text},
       {"8", "NULL", "NULL"},
       {"1.5", "NULL", "4.5"},
       {"t1", "t2", "NULL"},
       {"6", "7", "8"}},
      // IMEX=1: a column of mixed values is text, each cell its text, and it compares as
      // text: 5 is '5' there, which 'abc' sorts after and '10' before.
      {true,
       {ColumnKind::Text, ColumnKind::Text, ColumnKind::Text},
       {"8", "abc", "10"},
       {"1.5", "n/a", "4.5"},
       {"t1", "t2", "42"},
       {"6", "7", "8", "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imex ? "IMEX=1" : "IMEX=0");
    m_executor.SetOptions(ExecutorOptions{c.imex});
    ASSERT_TRUE(Try("SELECT * FROM [Mixed$]")) << m_result.error.message;
    EXPECT_EQ(m_result.rows.kinds, c.kinds);
    auto column = [&](size_t col, size_t from, size_t count) {
      std::vector<std::string> out;
      for (size_t r = from; r < from + count; ++r)
        out.push_back(m_result.rows.IsNull(r, col) ? "NULL" : m_result.rows.Text(r, col));
      return out;
    };
    EXPECT_EQ(column(0, 7, 3), c.late);
    EXPECT_EQ(column(1, 0, 3), c.most);
    EXPECT_EQ(column(2, 0, 3), c.texts);
    EXPECT_EQ(Rows("SELECT late FROM [Mixed$] WHERE late > 5"), c.greaterThan5);
  }
}

TEST_F(QueryEngineTest, TheKindIsGuessedFromAsManyRowsAsTypeGuessRowsSays) {
  FillMixed(m_book);
  // `texts` from its first 2 rows: two texts. From 3: a number among them, texts still most.
  // `most` from 2: a number and a text, as many of each: numbers win the tie.
  m_executor.SetOptions(ExecutorOptions{false, 2});
  ASSERT_TRUE(Try("SELECT texts, most FROM [Mixed$]"));
  EXPECT_EQ(m_result.rows.kinds, (std::vector<ColumnKind>{ColumnKind::Text, ColumnKind::Number}));
  // With IMEX=1 the mix below the rows guessed from makes a column text as well.
  m_executor.SetOptions(ExecutorOptions{true, 2});
  ASSERT_TRUE(Try("SELECT late FROM [Mixed$]"));
  EXPECT_EQ(m_result.rows.kinds[0], ColumnKind::Text);
  m_executor.SetOptions(ExecutorOptions{false, 2});
  ASSERT_TRUE(Try("SELECT late FROM [Mixed$]"));
  EXPECT_EQ(m_result.rows.kinds[0], ColumnKind::Number);
}

TEST_F(QueryEngineTest, DeclaredNumberTypesKeepToTheirRanges) {
  MustRun("CREATE TABLE r (l LONG, s SHORT, b BYTE, c CURRENCY, d DOUBLE)");
  struct Case {
    const char* column;
    const char* fits;
    const char* tooLarge;
    const char* range;
  };
  const Case cases[] = {
      {"l", "2147483647", "2147483648", "a LONG holds -2,147,483,648 to 2,147,483,647"},
      {"l", "-2147483648", "-2147483649", "a LONG holds"},
      {"s", "32767", "32768", "a SHORT holds -32,768 to 32,767"},
      {"b", "255", "256", "a BYTE holds 0 to 255"},
      {"b", "0", "-1", "a BYTE holds 0 to 255"},
      {"c", "922337203685477", "922337203685478", "a CURRENCY holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.tooLarge);
    const std::string column = c.column;
    MustRun("INSERT INTO r (" + column + ") VALUES (" + c.fits + ")");
    // Refused as a literal, as a bound value, from an expression, and by UPDATE.
    EXPECT_FALSE(Try("INSERT INTO r (" + column + ") VALUES (" + c.tooLarge + ")"));
    EXPECT_EQ(m_result.error.code, SqlErrorCode::TypeMismatch);
    EXPECT_THAT(m_result.error.message, HasSubstr(c.range));
    PreparedStatement bound;
    SqlError error;
    ASSERT_TRUE(bound.Prepare("INSERT INTO r (" + column + ") VALUES (?)", error));
    ASSERT_TRUE(bound.BindNumberText(1, c.tooLarge));
    EXPECT_FALSE(m_executor.Execute(bound, m_result));
    EXPECT_THAT(m_result.error.message, HasSubstr("numeric value out of range"));
    EXPECT_FALSE(
        Try("INSERT INTO r (" + column + ") VALUES (" + c.fits + " + (" + c.tooLarge + ") - (" + c.fits + "))"));
    EXPECT_THAT(m_result.error.message, HasSubstr(c.range));
    EXPECT_FALSE(Try("UPDATE r SET " + column + " = " + c.tooLarge + " WHERE " + column + " = " + c.fits));
    EXPECT_THAT(m_result.error.message, HasSubstr(c.range));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM r WHERE " + column + " = " + c.fits), (std::vector<std::string>{"1"}));
  }
  MustRun("INSERT INTO r (d) VALUES (1e300)");  // a DOUBLE has no such range
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM r"), (std::vector<std::string>{"7"}));
}

TEST_F(QueryEngineTest, CurrencyAndDecimalReadWithPlainDigits) {
  MustRun("CREATE TABLE m (c CURRENCY, d DECIMAL(28, 10), f DOUBLE)");
  MustRun("INSERT INTO m VALUES (0.0001, 0.0001, 0.0001)");
  MustRun("INSERT INTO m VALUES (123456789012.3456, 1e16, 1e16)");
  MustRun("INSERT INTO m VALUES (0.00004, -0.000002, -2)");  // a CURRENCY holds ten-thousandths
  MustRun("INSERT INTO m VALUES (-922337203685477, 5e-7, 1.5)");
  EXPECT_EQ(Rows("SELECT * FROM m"), (std::vector<std::string>{
                                         "0.0001|0.0001|1e-04",
                                         "123456789012.3456|10000000000000000|1e+16",
                                         "0|-0.000002|-2",
                                         "-922337203685477|0.0000005|1.5",
                                     }));
  // Aggregates of a CURRENCY column read as CURRENCY.
  EXPECT_EQ(Rows("SELECT SUM(c), MAX(c) FROM m WHERE c > 0"),
            (std::vector<std::string>{"123456789012.3457|123456789012.3456"}));
}

// A statement that fails on one row leaves every row as it was, the rows it already changed too.
TEST_F(QueryEngineTest, AFailedStatementLeavesTheWorkbookAsItWas) {
  MustRun("CREATE TABLE t (id LONG, v SHORT, note TEXT)");
  for (int i = 1; i <= 6; ++i)
    MustRun("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(i * 5000) + ", 'n" +
            std::to_string(i) + "')");
  const std::vector<std::string> before = Rows("SELECT * FROM t");
  const std::vector<std::string> failing = {
      "UPDATE t SET v = v + 10000, note = 'changed'",         // row 5 leaves SHORT's range
      "INSERT INTO t SELECT id + 10, v + 7000, note FROM t",  // the last new row does
      "UPDATE t SET id = 'many' WHERE id > 4",                // no number
  };
  for (const std::string& sql : failing) {
    EXPECT_FALSE(Try(sql)) << sql;
    EXPECT_EQ(Rows("SELECT * FROM t"), before) << sql;
    EXPECT_EQ(m_book.GetSheet(0).EndRow(), 7u) << sql;
    EXPECT_EQ(m_book.FindName("t")->areas[0].lastRow, 6u) << sql;
  }
  MustRun("INSERT INTO t SELECT id + 10, v, note FROM t WHERE id < 3");
  EXPECT_EQ(m_result.rowsAffected, 2u);
  EXPECT_EQ(m_book.FindName("t")->areas[0].lastRow, 8u);
  EXPECT_EQ(m_executor.RowsWritten(), 8u);
}

TEST_F(QueryEngineTest, DeleteRefusesWhereAFormulaOrANameWouldNotFollowTheRows) {
  xls::Sheet& s = m_book.AddSheet("Data");
  s.SetText(0, 0, "k");
  for (uint32_t r = 1; r <= 4; ++r) s.SetNumber(r, 0, r);
  // A total below the data, as a formula: it would keep pointing at the old rows.
  xls::Cell total = xls::Cell::Number(2, 10, 15);
  total.MarkFromFormula();
  s.PutCellUnchecked(5, total);
  s.KeepFormula(5, 2, xls::KeptFormula{});
  EXPECT_FALSE(Try("DELETE FROM [Data$A1:A5] WHERE k = 2"));
  EXPECT_EQ(m_result.error.code, SqlErrorCode::ReadOnly);
  EXPECT_THAT(m_result.error.message, HasSubstr("the formula in 'Data'!C6"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM [Data$A1:A5]"), (std::vector<std::string>{"4"}));
  s.SetNumber(5, 2, 15);  // the formula replaced by its value

  // A name over two of the rows: they all go, so the name would lose its rows.
  xls::DefinedName pair;
  pair.name = "Pair";
  pair.areas.push_back(xls::Area{0, 2, 3, 0, 0});
  m_book.SetName(pair);
  EXPECT_FALSE(Try("DELETE FROM [Data$] WHERE k IN (2, 3)"));
  EXPECT_THAT(m_result.error.message, HasSubstr("the defined name \"Pair\" would lose all its rows"));
  // One of them goes: the name shrinks to the other, moved up.
  MustRun("DELETE FROM [Data$] WHERE k = 2");
  EXPECT_EQ(m_result.rowsAffected, 1u);
  EXPECT_EQ(m_book.FindName("Pair")->areas[0].firstRow, 2u);
  EXPECT_EQ(m_book.FindName("Pair")->areas[0].lastRow, 2u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Pair"), (std::vector<std::string>{"0"}));  // its one row is its header
  EXPECT_EQ(Rows("SELECT k FROM [Data$]"), (std::vector<std::string>{"1", "3", "4", "NULL"}));
  EXPECT_EQ(s.GetCell(4, 2).number, 15);  // the total moved up with its row
}

TEST_F(QueryEngineTest, ARangeTakesRowsUntilItIsFull) {
  xls::Sheet& s = m_book.AddSheet("Grid");
  s.SetText(1, 1, "name");
  s.SetText(1, 2, "qty");
  s.SetText(2, 1, "a");
  s.SetNumber(2, 2, 1);
  s.SetText(0, 5, "elsewhere");
  EXPECT_EQ(Rows("SELECT * FROM [Grid$B2:C4]"), (std::vector<std::string>{"a|1"}));
  MustRun("INSERT INTO [Grid$B2:C4] VALUES ('b', 2)");
  EXPECT_EQ(s.GetCell(3, 1).text, "b");
  EXPECT_FALSE(Try("INSERT INTO [Grid$B2:C4] VALUES ('c', 3)"));
  EXPECT_THAT(m_result.error.message, HasSubstr("is full: its range ends at row 4"));
  // Columns only: the header is the first row holding a cell in them.
  EXPECT_EQ(Rows("SELECT qty FROM [Grid$B:C] WHERE name = 'B'"), (std::vector<std::string>{"2"}));
  EXPECT_FALSE(Try("SELECT * FROM [Nowhere$A1:B2]"));
  EXPECT_EQ(m_result.error.code, SqlErrorCode::NoSuchTable);
}

// A cursor reads the rows its table had when it opened, and says at opening what fails.
TEST_F(QueryEngineTest, ACursorReadsTheRowsOfItsTableWhenItOpened) {
  MustRun("CREATE TABLE t (a LONG)");
  MustRun("INSERT INTO t VALUES (1)");
  std::unique_ptr<RowCursor> cursor;
  SqlError error;
  ASSERT_TRUE(m_executor.OpenCursor("SELECT a FROM t", cursor, error)) << error.message;
  MustRun("INSERT INTO t VALUES (2)");
  std::vector<std::string> seen;
  while (cursor->Next()) seen.push_back(cursor->Text(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"1"}));
  EXPECT_FALSE(m_executor.OpenCursor("SELECT CLNG(a * 3000000000) FROM t", cursor, error));
  EXPECT_THAT(error.message, HasSubstr("numeric value out of range in CLNG"));
  ASSERT_TRUE(m_executor.OpenCursor("SELECT a FROM t WHERE a > 5", cursor, error));
  EXPECT_FALSE(cursor->Next());
  EXPECT_FALSE(cursor->Failed());
}

TEST_F(QueryEngineTest, CursorsReadOnWhileTheWorkbookChangesAndEndWhenTheirTableChangesShape) {
  MustRun("CREATE TABLE t (a LONG)");
  MustRun("CREATE TABLE u (b LONG)");
  for (int i = 0; i < 5; ++i) MustRun("INSERT INTO t VALUES (" + std::to_string(i) + ")");
  std::unique_ptr<RowCursor> cursor;
  SqlError error;
  ASSERT_TRUE(m_executor.OpenCursor("SELECT a FROM t ORDER BY a DESC", cursor, error)) << error.message;
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->Text(0), "4");
  // Other statements run meanwhile, SQLite's too, and the read goes on.
  MustRun("INSERT INTO u SELECT a FROM t WHERE a > 2");
  MustRun("UPDATE u SET b = b * 10");
  EXPECT_EQ(Rows("SELECT b FROM u ORDER BY b"), (std::vector<std::string>{"30", "40"}));
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->Text(0), "3");
  // A column added to its table: the read ends, it does not go on over another shape.
  MustRun("ALTER TABLE t ADD COLUMN c TEXT");
  EXPECT_EQ(Rows("SELECT COUNT(c) FROM t"), (std::vector<std::string>{"0"}));
  EXPECT_FALSE(cursor->Next());
  EXPECT_TRUE(cursor->Failed());
  EXPECT_EQ(cursor->Error().code, SqlErrorCode::Interrupted);
}

TEST_F(QueryEngineTest, ResultsAndMarkersAreDescribedBeforeARowIsRead) {
  MustRun("CREATE TABLE o (id LONG, who TEXT, total CURRENCY)");
  MustRun("CREATE TABLE cust (who TEXT, since DATE)");
  SqlError error;
  std::shared_ptr<PreparedStatement> join = PrepareStatement(
      "SELECT o.id, c.since, o.total * 2 AS twice, COUNT(*) FROM o INNER JOIN cust c ON o.who = c.who "
      "WHERE o.total > ? AND c.since BETWEEN ? AND ? AND o.id IN (?, ?) GROUP BY o.id, c.since",
      error);
  ASSERT_NE(join, nullptr) << error.message;
  ResultDescription d;
  ASSERT_TRUE(m_executor.Describe(*join, d, error)) << error.message;
  ASSERT_EQ(d.columns.size(), 4u);
  EXPECT_EQ(d.table.name, "o");
  EXPECT_EQ(d.columns[0].tableColumn, 0);
  EXPECT_EQ(d.columns[1].name, "since");
  EXPECT_EQ(d.columns[1].kind, ColumnKind::DateTime);
  EXPECT_EQ(d.columns[1].tableColumn, -1);  // of the other table
  EXPECT_EQ(d.columns[1].sourceTable, "cust");
  EXPECT_EQ(d.columns[1].sourceColumn, 1);
  EXPECT_EQ(d.columns[2].name, "twice");
  EXPECT_EQ(d.columns[2].kind, ColumnKind::Number);
  EXPECT_EQ(d.columns[3].name, "Expr1000");
  EXPECT_FALSE(d.count);
  std::vector<ParameterDescription> markers;
  ASSERT_TRUE(m_executor.DescribeParameters(*join, markers, error)) << error.message;
  std::vector<std::string> columns;
  for (const ParameterDescription& p : markers) columns.push_back(p.column);
  EXPECT_EQ(columns, (std::vector<std::string>{"total", "since", "since", "id", "id"}));
  EXPECT_EQ(markers[0].kind, ColumnKind::Currency);
  EXPECT_EQ(markers[1].kind, ColumnKind::DateTime);

  struct Case {
    const char* sql;
    std::vector<int32_t> columns;  // per marker, in the statement's table; -1: none
  };
  const Case cases[] = {
      {"UPDATE o SET total = ?, who = ? WHERE id = ?", {2, 1, 0}},
      {"DELETE FROM o WHERE ? > id OR who LIKE ?", {0, 1}},
      {"INSERT INTO o (total, id) SELECT ?, ? FROM cust", {-1, -1}},
      {"INSERT INTO o VALUES (?, ?, ? + 1)", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    PreparedStatement st;
    ASSERT_TRUE(st.Prepare(c.sql, error)) << c.sql << ": " << error.message;
    ASSERT_TRUE(m_executor.DescribeParameters(st, markers, error)) << c.sql << ": " << error.message;
    std::vector<int32_t> got;
    for (const ParameterDescription& p : markers) got.push_back(p.tableColumn);
    EXPECT_EQ(got, c.columns) << c.sql;
  }
  // SELECT ? has the kind of the value bound to it when it runs.
  std::shared_ptr<PreparedStatement> values = PrepareStatement("SELECT ?, ? AS t, ?", error);
  ASSERT_NE(values, nullptr) << error.message;
  ASSERT_TRUE(values->BindNumber(1, 2.5) && values->BindText(2, "x") && values->BindBoolean(3, true));
  std::unique_ptr<RowCursor> cursor;
  ASSERT_TRUE(m_executor.OpenCursor(values, cursor, error)) << error.message;
  EXPECT_EQ(cursor->Kinds(), (std::vector<ColumnKind>{ColumnKind::Number, ColumnKind::Text, ColumnKind::Boolean}));
  EXPECT_EQ(cursor->Columns(), (std::vector<std::string>{"Expr1000", "t", "Expr1001"}));
  ASSERT_TRUE(cursor->Next());
  EXPECT_EQ(cursor->Text(0), "2.5");
  EXPECT_EQ(cursor->Text(2), "1");

  EXPECT_FALSE(m_executor.Describe(*PrepareStatement("SELECT x.a FROM o", error), d, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchColumn);
  EXPECT_FALSE(m_executor.Describe(*PrepareStatement("SELECT * FROM o, nowhere", error), d, error));
  EXPECT_EQ(error.code, SqlErrorCode::NoSuchTable);
  EXPECT_EQ(error.message, "no such table: \"nowhere\"");
}

// A statement reads and writes the workbook's tables and nothing else of SQLite's.
TEST_F(QueryEngineTest, OnlyTheWorkbooksTablesAreReachable) {
  MustRun("CREATE TABLE t (a TEXT)");
  for (const char* sql : {"SELECT * FROM sqlite_master", "SELECT * FROM temp.sqlite_master",
                          "SELECT load_extension('x')", "SELECT * FROM pragma_table_info('t')"}) {
    EXPECT_FALSE(Try(sql)) << sql;
  }
  MustRun("SELECT * FROM t");
}

}  // namespace
