// Tables that a worksheet cannot take as they are, migrated from the test server's "oddities"
// (tests/fixtures/oddities.sql) and read back with xlrd and ssconvert: binary values, case-only
// twins, long texts, names that cannot be sheet names, more rows and more columns than a sheet
// holds, text that is not UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "Converters/Conditions.h"
#include "dataaccess/DataAccess.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using OddTablesTest = MigrationTest;

// Runs migrations of awkward tables to their end state and then compares three things with exact
// expectations: the log lines, the sheets as xlrd reads them and the CSV that ssconvert makes. One
// test converts the whole database in a single task and walks a list of cases, one per sheet; the
// others convert single tables to look closer at continuation, renamed sheets, twins and bad text.
// A side must be connected before a task is queued, and the workbook is read once the task has
// ended. Cells are looked up through a helper that gives an empty text for a position outside what
// was read.
std::string CellAt(const SheetRead& sheet, size_t row, size_t column) {
  if (row >= sheet.cells.size() || column >= sheet.cells[row].size()) return std::string();
  return sheet.cells[row][column].second;
}

// Counts pieces, not bytes: "AB" 20,000 times is 40,000 characters, and "€" 12,000 times is 36,000
// bytes of UTF-8. Zero times gives an empty text.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One source table and what xlrd reads of its sheet afterwards.
struct Case {
  std::string table;
  // Differs from the table when the name cannot be used: "/", "[" and "]" become "_", a long name
  // is cut to 31 characters, and "twins" becomes "twins~2" because sheet names that differ in case
  // alone would clash.
  std::string sheet;
  // An .xls sheet holds 65,536 rows. Of Tall's 70,000 records, 65,535 fit below the header; the
  // other 4,465 go under a second header on "Tall (2)", which makes 4,466 rows there.
  int rows;  // with the header row
  // At most 256, so the last column kept of Wide300 is c256, at index 255, and 44 of its 300 are
  // lost.
  int columns;
  // Positions count from 0 and row 0 is the header, so the last row of a five-row sheet is row 4.
  std::vector<std::tuple<size_t, size_t, std::string>> cells;  // row, column, text
  std::vector<std::string> lines;                              // log lines, each exactly once
};

TEST_F(OddTablesTest, EveryTableArrivesWholeOrWithWhatWasLeftOutReported) {
  ConnectSides();
  // Wide300 keeps only 256 of its columns: that loss fails the task.
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTables, "oddities", "", m_targetDatabase);
  // Failure does not mean an empty workbook: the cases below expect all the other tables in it,
  // and the first 256 columns of Wide300.
  EXPECT_EQ(WaitForEnd(task), TaskState::Failure);
  // The two values cut are counted on the task, summed over its tables.
  EXPECT_EQ(task->valuesCut.load(), 2u);
  EXPECT_EQ(task->rowsRefused.load(), 0u);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;

  // The 40,000 digits are cut to the 32,767 characters a cell can hold. That is an odd number, so
  // the text ends on "A", halfway through a byte.
  const std::string hexOfPic = Repeat("AB", 20000).substr(0, 32767);
  // The cell limit counts characters, not bytes: 12,000 "€" take 36,000 bytes and still arrive
  // whole. One cut in Pic and one in Body make the two counted on the task. In a LIKE pattern "%"
  // and "_" are wildcards, so "pct%_rate" would also match "pctX_rate"; their different headers
  // show that each table got its own columns.
  const std::vector<Case> cases = {
      {"Blobs",
       "Blobs",
       5,
       3,
       {{0, 1, "Bin"},
        {1, 1, "00FF10AB"},
        {1, 2, "89504E47"},
        {2, 1, ""},
        {3, 1, ""},
        {4, 1, "DEADBEEF"},
        {4, 2, hexOfPic}},
       {"[Blobs] column [Pic]: 1 values cut to 32,767 characters"}},
      {"Twins", "Twins", 3, 2, {{0, 0, "TwinId"}, {0, 1, "Upper"}, {2, 1, "UP-2"}}, {}},
      {"twins",
       "twins~2",
       4,
       3,
       {{0, 0, "twin_key"}, {0, 1, "lower"}, {0, 2, "extra"}, {3, 1, "low-3"}},
       {"[twins] is written to sheet [twins~2]"}},
      {"LongTexts",
       "LongTexts",
       4,
       2,
       {{1, 1, Repeat("0123456789", 4000).substr(0, 32767)},
        {2, 1, Repeat("abcdefghij", 3277).substr(0, 32767)},
        {3, 1, Repeat("€", 12000)}},
       {"[LongTexts] column [Body]: 1 values cut to 32,767 characters"}},
      {"Regional_Quarterly_Revenue_Summary_Table",
       "Regional_Quarterly_Revenue_Summ",
       3,
       2,
       {{2, 0, "South"}},
       {"[Regional_Quarterly_Revenue_Summary_Table] is written to sheet [Regional_Quarterly_Revenue_Summ]"}},
      {"Sales/2024[draft]",
       "Sales_2024_draft_",
       3,
       2,
       {{1, 0, "pens"}, {2, 1, "3"}},
       {"[Sales/2024[draft]] is written to sheet [Sales_2024_draft_]"}},
      {"pct%_rate", "pct%_rate", 2, 1, {{0, 0, "Rate"}, {1, 0, "5"}}, {}},
      {"pctX_rate", "pctX_rate", 2, 2, {{0, 0, "Other"}, {0, 1, "Unrelated"}}, {}},
      {"Tall",
       "Tall",
       65536,
       2,
       {{1, 0, "1"}, {65535, 1, "row 65535"}},
       {"[Tall] is continued on sheet [Tall (2)]",
        "[Tall] 70000 records converted, convertion completed SUCCESSFULLY!"}},
      {"Tall", "Tall (2)", 4466, 2, {{0, 1, "Label"}, {1, 0, "65536"}, {4465, 1, "row 70000"}}, {}},
      {"Wide300",
       "Wide300",
       3,
       256,
       {{0, 255, "c256"}, {1, 0, "r1c001"}, {2, 255, "r2c256"}},
       {"TABLE: [oddities].[Wide300] has 300 columns, a sheet holds 256: the columns [c257], [c258]"}},
      {"Accents", "Accents", 3, 2, {{1, 1, "Crème brûlée"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " -> " + c.sheet);
    const SheetRead* sheet = book.Sheet(c.sheet);
    // A missing sheet ends the whole test here, as the checks below dereference it.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->rows, c.rows);
    EXPECT_EQ(sheet->columns, c.columns);
    EXPECT_TRUE(sheet->headerBold);
    EXPECT_TRUE(sheet->headerFramed);
    EXPECT_TRUE(sheet->frozen);
    for (const auto& [row, column, text] : c.cells) {
      const std::string got = CellAt(*sheet, row, column);
      // The sizes, in bytes, are compared first, and a differing text is printed only up to 80
      // bytes, because some of these run to tens of thousands.
      EXPECT_EQ(got.size(), text.size()) << "row " << row << " column " << column;
      EXPECT_TRUE(got == text) << "row " << row << " column " << column << ": " << got.substr(0, 80);
    }
    // The text may be just part of a line: the one for Wide300 stops after the first two lost
    // columns, and the end of that list is checked further down.
    for (const std::string& line : c.lines) EXPECT_EQ(LinesWith(line).size(), 1u) << line;
  }
  // Beside the workbook's own first sheet, only these.
  EXPECT_EQ(book.sheets.size(), cases.size() + 1);
  ASSERT_EQ(LinesWith("has 300 columns").size(), 1u);
  EXPECT_THAT(LinesWith("has 300 columns")[0], HasSubstr("[c299], [c300] are left out"));
  // Only what the format cannot hold was cut; no row was refused.
  EXPECT_EQ(LinesWith("values cut").size(), 2u);
  EXPECT_TRUE(LinesWith("refused").empty());
  EXPECT_TRUE(LinesWith("Create [").empty()) << "every create ran";
}

// Continuing on a second sheet loses nothing, so the task succeeds, unlike one that drops columns.
TEST_F(OddTablesTest, ATableOfMoreRowsThanASheetHoldsEndsInSuccessOverTwoSheets) {
  ConnectSides();
  EXPECT_EQ(Run(TaskKind::ConvertTable, "oddities", "Tall", m_targetDatabase), TaskState::Success);
  // The first sheet is full after record 65,535, so the notice must fall between the progress
  // lines for 64,000 and 66,000.
  const long next = IndexOf("[Tall] is continued on sheet [Tall (2)]");
  EXPECT_GT(next, IndexOf("[Tall] 64000 records converted!"));
  EXPECT_LT(next, IndexOf("[Tall] 66000 records converted!"));
  EXPECT_GE(IndexOf("[Tall] 70000 records converted, convertion completed SUCCESSFULLY!"), 0);
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Tall"), nullptr);
  ASSERT_NE(book.Sheet("Tall (2)"), nullptr);
  // The 70,000 records and one header on each of the two sheets.
  EXPECT_EQ(book.Sheet("Tall")->rows + book.Sheet("Tall (2)")->rows, 70002);
  EXPECT_TRUE(book.Sheet("Tall (2)")->headerBold);
  // Gnumeric reads the active sheet, the last one formatted: the continuation.
  const std::vector<std::string> csv = ReadWithSsconvert(m_workbook);
  ASSERT_EQ(csv.size(), 4466u);
  EXPECT_EQ(csv[0], "Id,Label");
  EXPECT_EQ(csv.back(), "70000,\"row 70000\"");
}

TEST_F(OddTablesTest, AMappedNameFindsItsSheetAgainAndItsCondition) {
  ConnectSides();
  // Stored under the table's own name, not the sheet's, and before the run that has to apply it.
  // Of the amounts 12 and 3 it lets through the 12, hence one record.
  ASSERT_TRUE(WriteCondition(m_controller->ConditionFilePath, "oddities", "Sales/2024[draft]", "Amount > 5"));
  EXPECT_EQ(Run(TaskKind::ConvertTable, "oddities", "Sales/2024[draft]", m_targetDatabase), TaskState::Success);
  EXPECT_EQ(LinesWith("[Sales/2024[draft]] is written to sheet [Sales_2024_draft_]").size(), 1u);
  EXPECT_GE(IndexOf("[Sales/2024[draft]] 1 records converted, convertion completed SUCCESSFULLY!"), 0);
  const std::vector<std::string> csv = ReadWithSsconvert(m_workbook);
  EXPECT_EQ(csv, (std::vector<std::string>{"Item,Amount", "pens,12"}));

  // The second migration meets the same sheet and is refused as any existing table is.
  EXPECT_EQ(Run(TaskKind::ConvertTable, "oddities", "Sales/2024[draft]", m_targetDatabase), TaskState::Failure);
  // Two, because the log still holds the line from the first run: the sheet's name is worked out
  // and reported before the create is refused.
  EXPECT_EQ(LinesWith("[Sales/2024[draft]] is written to sheet [Sales_2024_draft_]").size(), 2u);
  ASSERT_EQ(LinesWith("already exists").size(), 1u);
  EXPECT_THAT(LinesWith("already exists")[0], HasSubstr("Sales_2024_draft_"));
  EXPECT_EQ(LinesWith("TABLE: Create [oddities].[Sales/2024[draft]] ERROR !").size(), 1u);
  const WorkbookRead book = ReadWithXlrd(m_workbook, true);
  ASSERT_NE(book.Sheet("Sales_2024_draft_"), nullptr);
  // Still the header and the one row of the first run, so the refused migration added nothing.
  EXPECT_EQ(book.Sheet("Sales_2024_draft_")->rows, 2);
}

// The "~2" comes from the twin in the source database, not from a sheet in the way: this run
// converts "twins" alone and still expects the suffix.
TEST_F(OddTablesTest, OneTwinAloneGetsItsOwnColumnsAndTheSameSheetAsInTheWholeDatabase) {
  ConnectSides();
  EXPECT_EQ(Run(TaskKind::ConvertTable, "oddities", "twins", m_targetDatabase), TaskState::Success);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* sheet = book.Sheet("twins~2");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->rows, 4);
  EXPECT_EQ(sheet->columns, 3);
  // The other twin's first column is "TwinId", so this header shows that the columns were read
  // with the case of the name respected.
  EXPECT_EQ(CellAt(*sheet, 0, 0), "twin_key");
}

TEST_F(OddTablesTest, TextThatIsNotUtf8ArrivesWithEachBadByteReplacedAndCounted) {
  ConnectSides();
  // The server now sends its texts in Latin-1: "è", "û" and "é" arrive as single bytes.
  ASSERT_TRUE(ExecuteSql(*m_controller, m_controller->SideSession(kSourceSide), "SET character_set_results = latin1",
                         Report::Quiet));
  // The character set belongs to the source's session, so it is changed after connecting and
  // before this run, which has to go on with that same session to meet the Latin-1 bytes.
  EXPECT_EQ(Run(TaskKind::ConvertTable, "oddities", "Accents", m_targetDatabase), TaskState::Success);
  EXPECT_EQ(LinesWith("[Accents] column [Word]: 3 bytes in 1 values were not UTF-8 text, each became U+FFFD").size(),
            1u);
  EXPECT_GE(IndexOf("[Accents] 2 records converted, convertion completed SUCCESSFULLY!"), 0);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Accents"), nullptr);
  EXPECT_EQ(CellAt(*book.Sheet("Accents"), 1, 1), "Cr\uFFFDme br\uFFFDl\uFFFDe");
  // Plain ASCII is the same in Latin-1 and UTF-8, so this value is untouched and the log counts
  // one value, not two.
  EXPECT_EQ(CellAt(*book.Sheet("Accents"), 2, 1), "plain");
}

}  // namespace
}  // namespace transita::test
