// Workbooks the library writes, read back by the library and by three independent readers:
// openpyxl (values, types, the header's bold, fill, borders and alignment, the frozen row,
// column widths, defined names), Gnumeric's ssconvert and LibreOffice (values as text). Run
// once with inline strings and once with the shared string table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/MissingTool.h"
#include "support/TempDir.h"
#include "xlsx/Error.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"
#include "xlsx/XlsxTestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using xlsx::CellInput;
using xlsx::CellType;

// Writes one small workbook with known values and formats, then compares what different readers
// make of the saved file. AddFormats registers the styles, WriteOrders fills two sheets and two
// defined names, and the XlsxRoundTrip fixture saves the result before each of its tests, once per
// way of storing text. The tests after the fixture work without it: one saves repeatedly while
// rows are still being appended, the other checks that a workbook without sheets is refused.
struct Formats {
  uint32_t head, date, dateTime;
};

Formats AddFormats(xlsx::Workbook& book) {
  xlsx::Styles& st = book.GetStyles();
  xlsx::Font bold;
  bold.bold = true;
  xlsx::CellFormat head;
  // Fonts, fills, borders and number formats are registered first, each call giving back the index
  // that a CellFormat refers to; only the finished CellFormat is then registered itself, and its
  // index is what cells carry.
  head.font = st.AddFont(bold);
  head.fill = st.AddFill({"solid", "FFC0C0C0"});
  head.border = st.AddBorder(xlsx::Border::All(xlsx::BorderStyle::Thin));
  head.horizontal = xlsx::HorizontalAlignment::Center;
  xlsx::CellFormat date;
  date.numberFormat = st.AddNumberFormat("yyyy-mm-dd");
  xlsx::CellFormat dateTime;
  dateTime.numberFormat = st.AddNumberFormat("yyyy-mm-dd hh:mm:ss");
  // The order must follow the fields of Formats: all three are uint32_t, so a swap would compile
  // and merely give cells the wrong look.
  return {st.AddCellFormat(head), st.AddCellFormat(date), st.AddCellFormat(dateTime)};
}

// The rows every reader must see; the texts hold XML's special characters, non-ASCII letters,
// white space at the ends, a line break, a control character and a literal "_x0041_" (those
// two written as Excel's _xHHHH_ escapes, which not every other reader decodes).
void WriteOrders(xlsx::Workbook& book, xlsx::TextCells text) {
  const Formats f = AddFormats(book);
  xlsx::SheetLayout layout;
  layout.frozenRows = 1;
  // Each entry is first column, last column and width, counted from zero: column A gets 12 and
  // column B gets 30, as the openpyxl test expects.
  layout.widths = {{0, 0, 12}, {1, 1, 30}};
  layout.text = text;
  xlsx::SheetWriter w = book.AddSheet("Orders", layout);
  const std::vector<CellInput> head{CellInput::Text("Id", f.head),     CellInput::Text("Name", f.head),
                                    CellInput::Text("Amount", f.head), CellInput::Text("Paid", f.head),
                                    CellInput::Text("When", f.head),   CellInput::Text("Note", f.head)};
  w.AppendRow(head);
  // Dates are day counts with the time as a fraction: 45000.5 is noon on 2023-03-15. Only the
  // number format tells it from a plain number.
  w.AppendRow(std::vector<CellInput>{CellInput::Number(1), CellInput::Text("Ann & <Bob>"), CellInput::Number(2.5),
                                     CellInput::Boolean(true), CellInput::Date(45000.5, f.dateTime),
                                     CellInput::Text("  padded  ")});
  // 36526 is 2000-01-01. The last cell has a format but no value, so it must be stored and come
  // back as Blank, unlike the Empty cells in the next row.
  w.AppendRow(std::vector<CellInput>{CellInput::Number(-3), CellInput::Text("na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC"),
                                     CellInput::Number(0.1), CellInput::Boolean(false), CellInput::Date(36526, f.date),
                                     CellInput::Blank(f.head)});
  // The three Empty cells are not stored, so the row reads back with three cells, the last still
  // at column index 5. The first number has 13 digits and has to come back exact, not rounded or
  // in exponent form.
  w.AppendRow(std::vector<CellInput>{CellInput::Number(1234567890123), CellInput::Text("line\nbreak"),
                                     CellInput::Empty(), CellInput::Empty(), CellInput::Empty(),
                                     CellInput::Text("_x0041_ and \x01")});
  w.Finish();
  xlsx::SheetWriter second = book.AddSheet("Second sheet");
  second.AppendRow(std::vector<CellInput>{CellInput::Text("only"), CellInput::Number(7)});
  book.SetName({"OrderIds", std::nullopt, "Orders!$A$2:$A$4", false});
  // The second field limits the name to one sheet, by zero-based index: 1 is "Second sheet". Its
  // name holds a space and so needs quotes in the formula.
  book.SetName({"Local", 1u, "'Second sheet'!$A$1", false});
}

// GoogleTest makes a new fixture for each test and parameter, so every run writes its own file
// into its own directory.
class XlsxRoundTrip : public ::testing::TestWithParam<xlsx::TextCells> {
 protected:
  void SetUp() override {
    xlsx::Workbook book;
    WriteOrders(book, GetParam());
    xlsx::SaveWorkbook(book, m_path);
  }
  transita::test::TempDir m_dir{"xlsx-roundtrip"};
  // Must stay below m_dir: members are initialized in order of declaration, and this path is built
  // from the directory.
  std::string m_path = m_dir / "orders.xlsx";
};

TEST_P(XlsxRoundTrip, TheLibraryReadsWhatItWrote) {
  xlsx::Workbook book = xlsx::LoadWorkbook(m_path);
  ASSERT_EQ(book.Sheets().size(), 2u);
  EXPECT_EQ(book.Sheets()[0].name, "Orders");
  EXPECT_EQ(book.Sheets()[1].name, "Second sheet");
  const std::vector<xlsx::RowValues> rows = xlsx::LoadSheetRows(book, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].cells[1].text, "Name");
  const auto& r1 = rows[1].cells;
  // Checked with ASSERT, because the indexing below would run past the end if cells were missing.
  ASSERT_EQ(r1.size(), 6u);
  EXPECT_EQ(r1[0].number, 1);
  EXPECT_EQ(r1[1].text, "Ann & <Bob>");
  EXPECT_EQ(r1[2].number, 2.5);
  EXPECT_EQ(r1[3].type, CellType::Boolean);
  // A boolean's value comes back in the number field, 1 for true.
  EXPECT_EQ(r1[3].number, 1);
  EXPECT_TRUE(r1[4].date);
  EXPECT_EQ(r1[4].number, 45000.5);
  // 2.5 has no date format, so it must not be flagged although it is stored as a number just like
  // the date beside it.
  EXPECT_FALSE(r1[2].date);
  EXPECT_EQ(r1[5].text, "  padded  ");
  const auto& r2 = rows[2].cells;
  EXPECT_EQ(r2[1].text, "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(r2[2].number, 0.1);
  EXPECT_EQ(r2[5].type, CellType::Blank);
  const auto& r3 = rows[3].cells;
  ASSERT_EQ(r3.size(), 3u);
  EXPECT_EQ(r3[0].number, 1234567890123.0);
  EXPECT_EQ(r3[1].text, "line\nbreak");
  // The position comes from the cell's own column, not from its place in the vector: this is the
  // third cell returned, but column F.
  EXPECT_EQ(r3[2].col, 5u);
  EXPECT_EQ(r3[2].text, "_x0041_ and \x01");
  const std::vector<xlsx::DefinedName> names = book.Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "OrderIds");
  EXPECT_EQ(names[0].formula, "Orders!$A$2:$A$4");
  EXPECT_EQ(names[1].localSheet, std::optional<uint32_t>(1));
}

TEST_P(XlsxRoundTrip, OpenpyxlReadsValuesAndFormatting) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  const std::vector<std::string> facts = xlsx::test::OpenpyxlFacts(m_path);
  // Tab-separated facts, each looked for on its own, so their order and further facts do not
  // matter. "A2" in the first line is the top left cell that still scrolls, which means that one
  // row is frozen.
  const std::vector<std::string> expected = {
      "sheet\tOrders\tA2",
      "width\tOrders\tA\t12",
      "width\tOrders\tB\t30",
      "cell\tOrders\tA1\tstr\tId",
      "style\tOrders\tA1\tbold=1\tfill=solid:FFC0C0C0\tborder=thin/thin/thin/thin\talign=center",
      "cell\tOrders\tA2\tint\t1",
      "cell\tOrders\tB2\tstr\tAnn & <Bob>",
      "cell\tOrders\tC2\tfloat\t2.5",
      "cell\tOrders\tD2\tbool\tTrue",
      "cell\tOrders\tE2\tdatetime\t2023-03-15T12:00:00",
      "cell\tOrders\tF2\tstr\t  padded  ",
      "cell\tOrders\tB3\tstr\tna\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC",
      "cell\tOrders\tD3\tbool\tFalse",
      "cell\tOrders\tE3\tdatetime\t2000-01-01T00:00:00",
      "cell\tOrders\tA4\tint\t1234567890123",
      "cell\tOrders\tB4\tstr\tline\\nbreak",
      "sheet\tSecond sheet\t",
      "cell\tSecond sheet\tA1\tstr\tonly",
      "name\tOrderIds\tOrders!$A$2:$A$4",
  };
  for (const std::string& e : expected) EXPECT_THAT(facts, Contains(e));
}

TEST_P(XlsxRoundTrip, GnumericReadsTheValues) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("ssconvert"), "Gnumeric's ssconvert (package gnumeric)");
  const std::vector<std::string> sheets = xlsx::test::SsconvertSheets(m_path, m_dir / "gnumeric");
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_THAT(sheets[0], HasSubstr("Id,Name,Amount,Paid,When,Note\n"));
  // Gnumeric quotes texts with spaces and shows the date with slashes, while the LibreOffice test
  // expects the same row without quotes and with dashes; the expected strings cannot be shared.
  EXPECT_THAT(sheets[0], HasSubstr("1,\"Ann & <Bob>\",2.5,TRUE,\"2023/03/15 12:00:00\",\"  padded  \"\n"));
  EXPECT_THAT(sheets[0], HasSubstr("-3,\"na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC\",0.1,FALSE,2000/01/01"));
  // Stops before the Note column, whose escaped text a reader may show undecoded.
  EXPECT_THAT(sheets[0], HasSubstr("1234567890123,\"line\nbreak\""));
  EXPECT_THAT(sheets[1], HasSubstr("only,7"));
}

TEST_P(XlsxRoundTrip, LibreOfficeReadsTheValues) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("soffice"), "LibreOffice (package libreoffice-calc-nogui)");
  const std::map<std::string, std::string> sheets = xlsx::test::LibreOfficeSheets(m_path, m_dir / "office");
  // Asserted first, as at() below throws for a sheet that is not in the map.
  ASSERT_EQ(sheets.count("Orders"), 1u) << "LibreOffice did not open the workbook";
  const std::string& orders = sheets.at("Orders");
  EXPECT_THAT(orders, HasSubstr("Id,Name,Amount,Paid,When,Note\n"));
  EXPECT_THAT(orders, HasSubstr("1,Ann & <Bob>,2.5,TRUE,2023-03-15 12:00:00,  padded  \n"));
  EXPECT_THAT(orders, HasSubstr("2000-01-01"));
  EXPECT_THAT(orders, HasSubstr("1234567890123,\"line\nbreak\""));
  ASSERT_EQ(sheets.count("Second sheet"), 1u);
  EXPECT_THAT(sheets.at("Second sheet"), HasSubstr("only,7"));
}

// Runs the four fixture tests for both kinds of text storage, eight runs in all; the lambda gives
// each run a readable suffix instead of a number.
INSTANTIATE_TEST_SUITE_P(Text, XlsxRoundTrip, ::testing::Values(xlsx::TextCells::Inline, xlsx::TextCells::Shared),
                         [](const auto& param) {
                           return param.param == xlsx::TextCells::Inline ? "Inline" : "Shared";
                         });

// A save point: the workbook saved while rows still arrive is whole, with the rows so far;
// the writer goes on and the final save has them all.
TEST(XlsxSavePoint, SavedWithTheRowsSoFarThenAll) {
  transita::test::TempDir dir("xlsx-savepoint");
  const std::string path = dir / "points.xlsx";
  xlsx::Workbook book;
  xlsx::SheetWriter w = book.AddSheet("Rows");
  std::vector<CellInput> row(2);
  std::vector<uint32_t> seen;
  for (uint32_t r = 0; r < 3000; ++r) {
    // The padding grows from 0 to 49 letters and starts over, so the rows differ in length as well
    // as in content.
    const std::string text = "row " + std::to_string(r) + std::string(r % 50, 'x');
    row[0] = CellInput::Number(r);
    row[1] = CellInput::Text(text);
    w.AppendRow(row);
    // r counts from zero, so after r == 999 exactly 1000 rows are in, and after r == 1999 there
    // are 2000. Both saves go to the same path, each replacing the one before.
    if (r == 999 || r == 1999) {
      xlsx::SaveWorkbook(book, path);
      xlsx::Workbook back = xlsx::LoadWorkbook(path);
      // Only the row count is kept here; all three counts are compared together after the final
      // save.
      seen.push_back(static_cast<uint32_t>(xlsx::LoadSheetRows(back, 0).size()));
    }
  }
  w.Finish();
  xlsx::SaveWorkbook(book, path);
  xlsx::Workbook back = xlsx::LoadWorkbook(path);
  const std::vector<xlsx::RowValues> rows = xlsx::LoadSheetRows(back, 0);
  seen.push_back(static_cast<uint32_t>(rows.size()));
  EXPECT_EQ(seen, (std::vector<uint32_t>{1000, 2000, 3000}));
  EXPECT_EQ(rows.back().cells[1].text, "row 2999" + std::string(2999 % 50, 'x'));
  // A plain condition, so a missing openpyxl only leaves out this last cross-check.
  if (xlsx::test::HavePythonModule("openpyxl")) {
    const xlsx::test::CommandResult r = xlsx::test::Run(
        "/usr/bin/python3 -c 'import sys,openpyxl; print(openpyxl.load_workbook(sys.argv[1])[\"Rows\"].max_row)' " +
        path);
    EXPECT_EQ(r.output, "3000\n");
  }
}

TEST(XlsxSave, RefusesWhatCannotBeSaved) {
  transita::test::TempDir dir("xlsx-refuse");
  xlsx::Workbook empty;
  try {
    xlsx::SaveWorkbook(empty, dir / "none.xlsx");
    FAIL() << "a workbook without sheets was saved";
  } catch (const xlsx::Error& e) {
    EXPECT_EQ(e.code(), xlsx::ErrorCode::InvalidArgument);
    EXPECT_THAT(e.what(), HasSubstr("at least one sheet"));
  }
  // The refusal has to come before the target file is created, or an empty or partial file would
  // be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.xlsx"));
}

}  // namespace
