// Workbooks the SQL engine writes, saved by the workbook library and read back by xlrd (an
// independent reader) and by the library itself: sheets, header rows, values of each kind,
// and defined names over exactly the rows written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "excel/sql/Executor.h"
#include "support/TempDir.h"
#include "xls/Reader.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"
#include "xls/XlsTestSupport.h"

using namespace transita::sql;

namespace {

// Builds workbooks through SQL, saves them to a temporary directory and checks the file from
// outside the engine. Statements go through an Executor bound to a Workbook, SaveWorkbook writes
// that book, and RunXlrd returns the cells and defined names found in the file. The first test
// also loads the file again and queries it, while the second fills a sheet to its last row. The
// statements of a test share one result member, so its rows must be checked before the next
// statement runs.
class WorkbookRoundTripTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper only, and the
  // calling test carries on.
  void MustRun(Executor& e, const std::string& sql) {
    ASSERT_TRUE(e.Execute(sql, m_result)) << sql << "\n  " << m_result.error.message;
  }
  // The pointer refers into v.names, so it is good only while v lives; null when no name matches
  // exactly, case included.
  const xlstest::XlrdName* FindName(const xlstest::XlrdView& v, const std::string& name) {
    for (const auto& n : v.names)
      if (n.name == name) return &n;
    return nullptr;
  }

  // Must stay declared before m_dir, whose initializer asks it for the path.
  transita::test::TempDir m_tmp{"xlstest"};
  std::string m_dir = m_tmp.Path();
  ExecuteResult m_result;
};

TEST_F(WorkbookRoundTripTest, XlrdReadsTablesValuesAndNames) {
  const std::string path = m_dir + "/book.xls";
  {
    xls::Workbook book;
    Executor e(book);
    MustRun(e, "CREATE TABLE Orders (`ID` TEXT, `Name` TEXT, `Qty` LONG, `At` DATETIME, `Ok` BIT)");
    MustRun(e, "INSERT INTO Orders VALUES ('1', 'O''Brien', 12, '2024-02-29 12:00:00', TRUE)");
    MustRun(e, "INSERT INTO Orders VALUES ('2', NULL, -0.5, NULL, FALSE)");
    MustRun(e, "INSERT INTO Orders VALUES ('3', 'Zoë', NULL, '1999-12-31', NULL)");
    MustRun(e, "CREATE TABLE [Order Details] (`Unit Price` TEXT)");
    MustRun(e, "INSERT INTO [Order Details] VALUES ('9.99')");
    xls::SaveWorkbook(book, path);
  }
  const xlstest::XlrdView v = xlstest::RunXlrd(path);
  ASSERT_TRUE(v.ok) << v.errorClass << ": " << v.errorText;
  EXPECT_EQ(v.sheets, (std::vector<std::string>{"Orders", "Order Details"}));
  // A cell absent from the file reads as type 0 and "(none)", so a missing cell fails a comparison
  // instead of ending the test.
  auto cell = [&](int s, int r, int c) {
    auto it = v.cells.find({s, r, c});
    return it == v.cells.end() ? xlstest::XlrdCell{0, "(none)"} : it->second;
  };
  const char* header[] = {"ID", "Name", "Qty", "At", "Ok"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(cell(0, 0, c).value, header[c]);
  EXPECT_EQ(cell(0, 1, 0).type, 1);  // text, as the column is TEXT
  EXPECT_EQ(cell(0, 1, 0).value, "1");
  EXPECT_EQ(cell(0, 1, 1).value, "O'Brien");
  EXPECT_EQ(cell(0, 1, 2).type, 2);
  // xlrd holds numbers as floating point, hence 12 reads as 12.0.
  EXPECT_EQ(cell(0, 1, 2).value, "12.0");
  EXPECT_EQ(cell(0, 1, 3).type, 3);  // a date to xlrd
  // Day 45351 is 2024-02-29, and noon adds half a day.
  EXPECT_EQ(cell(0, 1, 3).value, "45351.5");
  EXPECT_EQ(cell(0, 1, 4).type, 4);
  EXPECT_EQ(cell(0, 1, 4).value, "1");
  EXPECT_EQ(cell(0, 2, 1).value, "(none)");  // NULL leaves the cell empty
  EXPECT_EQ(cell(0, 2, 2).value, "-0.5");
  EXPECT_EQ(cell(0, 3, 1).value, "Zoë");
  EXPECT_EQ(cell(1, 1, 0).value, "9.99");

  const xlstest::XlrdName* orders = FindName(v, "Orders");
  ASSERT_NE(orders, nullptr);
  ASSERT_TRUE(orders->hasArea);
  EXPECT_EQ(orders->sheet, 0);
  EXPECT_EQ(orders->rowLo, 0);
  // The upper bounds are exclusive: rows 0 to 3 give 4, and columns 0 to 4 give 5.
  EXPECT_EQ(orders->rowHi, 4);  // header and three rows
  EXPECT_EQ(orders->colLo, 0);
  EXPECT_EQ(orders->colHi, 5);
  // The sheet keeps the blank of its table name, but the defined name has an underscore in its
  // place.
  const xlstest::XlrdName* details = FindName(v, "Order_Details");
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->sheet, 1);
  EXPECT_EQ(details->rowHi, 2);

  // Opened again, the tables answer the same, their kinds guessed from the rows.
  xls::Workbook again = xls::LoadWorkbook(path);
  Executor e(again);
  MustRun(e, "SELECT * FROM Orders WHERE Qty < 100");
  // 12 and -0.5 match; the row whose Qty is NULL does not.
  ASSERT_EQ(m_result.rows.RowCount(), 2u);
  EXPECT_EQ(m_result.rows.Text(0, 3), "2024-02-29 12:00:00");
  EXPECT_EQ(m_result.rows.kinds[2], ColumnKind::Number);
  EXPECT_EQ(m_result.rows.kinds[3], ColumnKind::DateTime);
  EXPECT_EQ(m_result.rows.kinds[4], ColumnKind::Boolean);
  // The texts '7' and 'yes' go into columns now taken as number and boolean, and 'yes' has to be
  // stored as true for the count below.
  MustRun(e, "INSERT INTO Orders VALUES ('4', 'later', '7', '2001-01-01', 'yes')");
  MustRun(e, "SELECT COUNT(*) FROM [Orders$] WHERE Ok = TRUE");
  // Rows 1 and 4 count; FALSE and NULL do not. [Orders$] reaches the same table as Orders.
  EXPECT_EQ(m_result.rows.Text(0, 0), "2");
}

TEST_F(WorkbookRoundTripTest, AFullSheetIsReadWhole) {
  const std::string path = m_dir + "/full.xls";
  {
    xls::Workbook book;
    Executor e(book);
    MustRun(e, "CREATE TABLE Full (`n` TEXT)");
    // An .xls sheet has 65536 rows. The header takes one, leaving 65535 for data, so value i lands
    // in zero-based row i.
    for (int i = 1; i < 65536; ++i)
      ASSERT_TRUE(e.Execute("INSERT INTO Full VALUES ('" + std::to_string(i) + "')", m_result));
    // With the sheet full, one more row must be refused, and the book must still save.
    EXPECT_FALSE(e.Execute("INSERT INTO Full VALUES ('x')", m_result));
    xls::SaveWorkbook(book, path);
  }
  const xlstest::XlrdView v = xlstest::RunXlrd(path);
  ASSERT_TRUE(v.ok) << v.errorClass << ": " << v.errorText;
  auto last = v.cells.find({0, 65535, 0});
  ASSERT_NE(last, v.cells.end());
  EXPECT_EQ(last->second.value, "65535");
  const xlstest::XlrdName* n = FindName(v, "Full");
  ASSERT_NE(n, nullptr);
  // Exclusive again: one past the last row index, 65535.
  EXPECT_EQ(n->rowHi, 65536);
}

// UPDATE changes cells in place and DELETE moves the rows below up: what xlrd reads is the
// table as SELECT gave it, with the defined name over exactly its rows and a second table
// below it on the same sheet moved up with them.
TEST_F(WorkbookRoundTripTest, XlrdReadsTheRowsUpdateAndDeleteLeave) {
  const std::string path = m_dir + "/changed.xls";
  std::vector<std::string> selected;
  {
    xls::Workbook book;
    Executor e(book);
    MustRun(e, "CREATE TABLE Stock (Item TEXT, Qty LONG, Price CURRENCY, Seen DATETIME)");
    const char* rows[] = {"('bolt', 10, 0.25, '2024-01-02')", "('nut', 0, 0.1, NULL)",
                          "('gear', 3, 12.5, '2024-03-04')", "('cog', 0, 7, '2023-12-31')", "('axle', 8, 99.99, NULL)"};
    for (const char* r : rows) MustRun(e, std::string("INSERT INTO Stock VALUES ") + r);
    // A second table on the sheet, two rows below the first: it follows the rows that move.
    xls::Sheet& sheet = book.GetSheet(0);
    sheet.SetText(8, 0, "Note");
    sheet.SetText(9, 0, "kept below");
    xls::DefinedName notes;
    notes.name = "Notes";
    notes.areas.push_back(xls::Area{0, 8, 9, 0, 0});
    book.SetName(notes);

    MustRun(e, "UPDATE Stock SET Price = Price * 2, Seen = '2024-05-06 07:08:09' WHERE Qty > 5");
    EXPECT_EQ(m_result.rowsAffected, 2u);
    MustRun(e, "DELETE FROM Stock WHERE Qty = 0");
    EXPECT_EQ(m_result.rowsAffected, 2u);
    MustRun(e, "SELECT Item, Qty, Price, Seen FROM Stock");
    for (size_t r = 0; r < m_result.rows.RowCount(); ++r) selected.push_back(m_result.rows.Text(r, 0));
    xls::SaveWorkbook(book, path);
  }
  EXPECT_EQ(selected, (std::vector<std::string>{"bolt", "gear", "axle"}));
  const xlstest::XlrdView v = xlstest::RunXlrd(path);
  ASSERT_TRUE(v.ok) << v.errorClass << ": " << v.errorText;
  auto cell = [&](int r, int c) {
    auto it = v.cells.find({0, r, c});
    return it == v.cells.end() ? xlstest::XlrdCell{0, "(none)"} : it->second;
  };
  const char* items[] = {"bolt", "gear", "axle"};
  const char* prices[] = {"0.5", "12.5", "199.98"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(cell(r + 1, 0).value, items[r]) << r;
    EXPECT_EQ(cell(r + 1, 2).value, prices[r]) << r;
  }
  EXPECT_EQ(cell(1, 3).type, 3);           // a date, changed in place
  EXPECT_EQ(cell(2, 3).value, "45355.0");  // 2024-03-04 as it was
  EXPECT_EQ(cell(4, 0).value, "(none)");   // the rows left at the end are empty
  EXPECT_EQ(cell(5, 0).value, "(none)");
  EXPECT_EQ(cell(6, 0).value, "Note");  // moved up two rows
  EXPECT_EQ(cell(7, 0).value, "kept below");
  const xlstest::XlrdName* stock = FindName(v, "Stock");
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(stock->rowHi, 4);  // header and three rows
  const xlstest::XlrdName* below = FindName(v, "Notes");
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(below->rowLo, 6);
  EXPECT_EQ(below->rowHi, 8);
}

}  // namespace
