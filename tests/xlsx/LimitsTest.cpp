// The format's limits at the library's edge, each at N and N+1: rows, columns, a cell's text,
// sheet names (as Excel allows them), defined names; and whole sheets of 1,048,576 rows and of
// 16,384 columns written, saved and read back by the library and by openpyxl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/MissingTool.h"
#include "support/TempDir.h"
#include "xlsx/Error.h"
#include "xlsx/Limits.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"
#include "xlsx/XlsxTestSupport.h"

namespace {

using ::testing::HasSubstr;
using xlsx::CellInput;
using xlsx::ErrorCode;

// Runs the library's checks and writers just inside and just past each limit, and compares the
// outcome with what a LimitCase states. Expect carries out one case: either the call goes through,
// or it throws xlsx::Error with the given code and message part. Calls take zero-based rows and
// columns while messages count from one, so index 1048576 is reported as row 1048577. Tests that
// share a workbook depend on the order of their steps, since a later case builds on what earlier
// ones added or were refused.
struct LimitCase {
  const char* what;
  // Several cases capture locals of the test by reference, so a case has to be run while those
  // locals are still alive.
  std::function<void()> call;
  std::optional<ErrorCode> error;  // nullopt: accepted
  // Needs to be only a part of the error's text; not looked at for an accepted call, where Expect
  // returns before the comparison.
  const char* message = "";
};

// SCOPED_TRACE puts the case's name on each failure below, which is what tells table rows apart.
// An exception of a type other than xlsx::Error is not caught in the refusal branch and fails the
// test.
void Expect(const LimitCase& c) {
  SCOPED_TRACE(c.what);
  if (!c.error) {
    EXPECT_NO_THROW(c.call());
    return;
  }
  try {
    c.call();
    ADD_FAILURE() << "accepted";
  } catch (const xlsx::Error& e) {
    EXPECT_EQ(e.code(), *c.error) << e.what();
    EXPECT_THAT(e.what(), HasSubstr(c.message));
  }
}

// Repeats a whole string, which std::string(n, c) cannot do for a character of several bytes: 31
// times the two-byte "\xC3\xA9" gives 62 bytes but 31 characters.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(XlsxLimits, EachLimitAtItsEdge) {
  // Four bytes here, yet two units towards the text limit: 32,765 letters plus this make 32,767
  // and pass, 32,766 plus this make 32,768 and fail. A check that counted bytes or code points
  // would get one of the two wrong.
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // Names that look alike fall on different sides: "AB12" is a cell and so no defined name, while
  // "XFE1" lies one column past XFD and is free to be one. An apostrophe is refused at the start
  // of a sheet name but not inside it, and "history" is refused in lower case too.
  const LimitCase cases[] = {
      {"last row", [] { xlsx::CheckCellAddress(1048575, 0); }, std::nullopt},
      {"row past the last", [] { xlsx::CheckCellAddress(1048576, 0); }, ErrorCode::Limit, "row 1048577"},
      {"last column", [] { xlsx::CheckCellAddress(0, 16383); }, std::nullopt},
      {"column past the last", [] { xlsx::CheckCellAddress(0, 16384); }, ErrorCode::Limit, "column 16385"},
      {"32,767 characters", [] { xlsx::CheckCellText(std::string(32767, 'x')); }, std::nullopt},
      {"32,768 characters", [] { xlsx::CheckCellText(std::string(32768, 'x')); }, ErrorCode::Limit, "32768"},
      {"32,767 units with a surrogate pair", [&] { xlsx::CheckCellText(std::string(32765, 'x') + smile); },
       std::nullopt},
      {"32,768 units with a surrogate pair", [&] { xlsx::CheckCellText(std::string(32766, 'x') + smile); },
       ErrorCode::Limit, "32768"},
      {"invalid UTF-8 text", [] { xlsx::CheckCellText("a\xC3"); }, ErrorCode::InvalidArgument, "UTF-8"},
      {"31-character sheet name", [] { xlsx::CheckSheetName(std::string(31, 'n')); }, std::nullopt},
      {"32-character sheet name", [] { xlsx::CheckSheetName(std::string(32, 'n')); }, ErrorCode::Limit,
       "32 characters"},
      {"31 non-ASCII characters", [] { xlsx::CheckSheetName(Repeat("\xC3\xA9", 31)); }, std::nullopt},
      {"empty sheet name", [] { xlsx::CheckSheetName(""); }, ErrorCode::InvalidArgument, "empty"},
      {"sheet name with a slash", [] { xlsx::CheckSheetName("a/b"); }, ErrorCode::InvalidArgument, "'/'"},
      {"sheet name with a bracket", [] { xlsx::CheckSheetName("[a"); }, ErrorCode::InvalidArgument, "'['"},
      {"sheet name with a star", [] { xlsx::CheckSheetName("a*"); }, ErrorCode::InvalidArgument, "'*'"},
      {"sheet name with a colon", [] { xlsx::CheckSheetName("a:b"); }, ErrorCode::InvalidArgument, "':'"},
      {"leading apostrophe", [] { xlsx::CheckSheetName("'a"); }, ErrorCode::InvalidArgument, "apostrophe"},
      {"inner apostrophe", [] { xlsx::CheckSheetName("O'Brien"); }, std::nullopt},
      {"History", [] { xlsx::CheckSheetName("history"); }, ErrorCode::InvalidArgument, "reserved"},
      {"defined name", [] { xlsx::CheckDefinedName("Order_Ids.2024"); }, std::nullopt},
      {"defined name like a cell", [] { xlsx::CheckDefinedName("AB12"); }, ErrorCode::InvalidArgument,
       "cell reference"},
      {"defined name like R1C1", [] { xlsx::CheckDefinedName("R2C3"); }, ErrorCode::InvalidArgument, "cell reference"},
      {"defined name past XFD is a name", [] { xlsx::CheckDefinedName("XFE1"); }, std::nullopt},
      {"defined name with a space", [] { xlsx::CheckDefinedName("a b"); }, ErrorCode::InvalidArgument, "' '"},
      {"255-character defined name", [] { xlsx::CheckDefinedName(std::string(255, 'n')); }, std::nullopt},
      {"256-character defined name", [] { xlsx::CheckDefinedName(std::string(256, 'n')); }, ErrorCode::Limit, "256"},
  };
  for (const LimitCase& c : cases) Expect(c);
}

TEST(XlsxLimits, References) {
  EXPECT_EQ(xlsx::ColumnName(0), "A");
  EXPECT_EQ(xlsx::ColumnName(25), "Z");
  EXPECT_EQ(xlsx::ColumnName(26), "AA");
  // Letters count in base 26 without a zero: X=24, F=6, D=4 give 24*676 + 6*26 + 4 = 16384, the
  // 16,384th column, index 16383.
  EXPECT_EQ(xlsx::ColumnName(16383), "XFD");
  // The dollar signs of an absolute reference are skipped, and the result is zero-based, one less
  // than the reference says.
  const auto last = xlsx::ParseCellReference("$XFD$1048576");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->row, 1048575u);
  EXPECT_EQ(last->col, 16383u);
  EXPECT_FALSE(xlsx::ParseCellReference("XFE1"));
  EXPECT_FALSE(xlsx::ParseCellReference("A1048577"));
  EXPECT_FALSE(xlsx::ParseCellReference("A0"));
}

TEST(XlsxLimits, SheetNamesAreUniqueWithoutCase) {
  xlsx::Workbook book;
  book.AddSheet("Orders");
  Expect({"same name other case", [&] { book.AddSheet("ORDERS"); }, ErrorCode::InvalidArgument, "already has"});
  // "Other" gets index 1 only because the refused "ORDERS" above left no sheet behind; index 0 is
  // still "Orders", the name that "orders" collides with.
  Expect({"rename onto another",
          [&] {
            book.AddSheet("Other");
            book.RenameSheet(1, "orders");
          },
          ErrorCode::InvalidArgument, "already has"});
  // The comparison has to leave out the sheet being renamed, or a mere change of case would
  // collide with itself.
  Expect({"rename to its own name in other case", [&] { book.RenameSheet(0, "ORDERS"); }, std::nullopt});
}

TEST(XlsxLimits, RowsAndColumnsOfAWriter) {
  xlsx::Workbook book;
  xlsx::SheetWriter w = book.AddSheet("Edge");
  const std::vector<CellInput> wide(16384, CellInput::Number(1));
  std::vector<CellInput> wider = wide;
  wider.push_back(CellInput::Number(2));
  Expect({"16,384 cells", [&] { w.AppendRow(wide); }, std::nullopt});
  Expect({"16,385 cells", [&] { w.AppendRow(wider); }, ErrorCode::Limit, "16385 cells"});
  const std::vector<CellInput> one{CellInput::Number(1)};
  // Jumps from row 0 to the last one, leaving the rows between unwritten; the plain AppendRow that
  // follows then aims at index 1048576 and is refused.
  Expect({"the last row", [&] { w.AppendRowAt(1048575, one); }, std::nullopt});
  Expect({"a row past the last", [&] { w.AppendRow(one); }, ErrorCode::Limit, "row 1048577"});
  Expect({"a row before the last written", [&] { w.AppendRowAt(3, one); }, ErrorCode::InvalidArgument, "in order"});
  // 99 is the index of a cell format that was never added to this workbook's styles.
  const std::vector<CellInput> badStyle{CellInput::Number(1, 99)};
  xlsx::SheetWriter other = book.AddSheet("Styled");
  Expect({"a cell format the workbook lacks", [&] { other.AppendRow(badStyle); }, ErrorCode::InvalidArgument,
          "cell format 99"});
  // The refused row must not be counted, so the format is checked before the row is taken.
  EXPECT_EQ(other.RowCount(), 0u);
}

// A whole sheet at the edges, written row by row: 1,048,576 rows (the 1,048,577th refused at
// the edge), then a row of 16,384 columns; the saved file is read back by the library, and by
// openpyxl in read-only mode (its dimensions and last cells).
TEST(XlsxLimits, FullSheetsSaveAndReadBack) {
  transita::test::TempDir dir("xlsx-limits");
  const std::string path = dir / "edge.xlsx";
  {
    xlsx::Workbook book;
    xlsx::SheetWriter rows = book.AddSheet("Rows");
    std::vector<CellInput> row(1);
    for (uint32_t r = 0; r < xlsx::kMaxRows; ++r) {
      // Each value is its row's one-based number, so the last value read back also shows that no
      // row was lost or shifted.
      row[0] = CellInput::Number(r + 1);
      rows.AppendRow(row);
    }
    try {
      rows.AppendRow(row);
      FAIL() << "row 1,048,577 was taken";
    } catch (const xlsx::Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::Limit);
      EXPECT_THAT(e.what(), HasSubstr("row 1048577 is past the last row of a sheet (1,048,576)"));
    }
    xlsx::SheetWriter cols = book.AddSheet("Columns");
    std::vector<CellInput> wide;
    for (uint32_t c = 0; c < xlsx::kMaxColumns; ++c) wide.push_back(CellInput::Number(c + 1));
    cols.AppendRow(wide);
    // One cell too many, 16,385; the refused row must leave no trace, which the single row
    // expected of this sheet after loading confirms.
    wide.push_back(CellInput::Number(0));
    EXPECT_THROW(cols.AppendRow(wide), xlsx::Error);
    xlsx::SaveWorkbook(book, path);
  }
  xlsx::Workbook back = xlsx::LoadWorkbook(path);
  uint32_t count = 0, lastRow = 0;
  double lastValue = 0;
  // Rows are handed over one at a time, so a million of them need not be held at once; returning
  // true asks for the next.
  xlsx::ReadSheetRows(back, 0, [&](const xlsx::RowValues& r) {
    ++count;
    lastRow = r.row;
    lastValue = r.cells.at(0).number;
    return true;
  });
  EXPECT_EQ(count, xlsx::kMaxRows);
  EXPECT_EQ(lastRow, xlsx::kMaxRows - 1);
  EXPECT_EQ(lastValue, 1048576.0);
  const std::vector<xlsx::RowValues> wideBack = xlsx::LoadSheetRows(back, 1);
  ASSERT_EQ(wideBack.size(), 1u);
  ASSERT_EQ(wideBack[0].cells.size(), xlsx::kMaxColumns);
  EXPECT_EQ(wideBack[0].cells.back().col, 16383u);
  EXPECT_EQ(wideBack[0].cells.back().number, 16384.0);

  // Stands after the library's own checks, so those have run even where openpyxl is missing.
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  // Unpacking "(v,)" raises an error unless the row has exactly one cell, so the script also
  // checks the width of "Rows".
  const std::string script =
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
      "rows = wb['Rows']\n"
      "last = None\n"
      "n = 0\n"
      "for (v,) in rows.iter_rows(values_only=True):\n"
      "    n += 1\n"
      "    last = v\n"
      "cols = next(wb['Columns'].iter_rows(values_only=True))\n"
      "print(n, last, len(cols), cols[-1])\n";
  const std::string scriptPath = dir.Write("edge.py", script);
  // With stderr joined to the output, a Python traceback shows up in the failed comparison.
  const xlsx::test::CommandResult r = xlsx::test::Run("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1");
  EXPECT_EQ(r.output, "1048576 1048576 16384 16384\n");
}

}  // namespace
