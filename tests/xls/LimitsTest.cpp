// The format's limits, each tested at N and N+1.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xls/Error.h"
#include "xls/Strings.h"
#include "xls/Workbook.h"

namespace {

// Repeats a whole string rather than one byte, so a character of several UTF-8 bytes can be
// repeated too.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// An empty code means that the call must succeed. Only xls::Error is caught below; an exception of
// another type leaves this function and fails the test.
void ExpectCode(const std::function<void()>& f, std::optional<xls::ErrorCode> code) {
  if (!code) {
    EXPECT_NO_THROW(f());
    return;
  }
  try {
    f();
    // Does not end the test, so the remaining cases of the caller's loop still run.
    ADD_FAILURE() << "no error";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), *code) << e.what();
  }
}

TEST(Limits, CellsRowsColumnsAndText) {
  using C = std::optional<xls::ErrorCode>;
  const C ok;
  const C limit = xls::ErrorCode::Limit;
  struct Case {
    const char* label;
    uint32_t row, col;
    std::string text;
    C expect;
  };
  // Text is measured in UTF-16 units, not bytes or characters. The emoji takes two units, so 16383
  // of them and one "a" make 32767, and 16384 make 32768. In the last case 0xC3 opens a two-byte
  // sequence that "(" cannot complete, which is a bad argument and not a limit.
  const std::vector<Case> cases = {
      {"last row", 65535, 0, "x", ok},
      {"row past the end", 65536, 0, "x", limit},
      {"last column", 0, 255, "x", ok},
      {"column past the end", 0, 256, "x", limit},
      {"32767 characters", 1, 1, Repeat("a", 32767), ok},
      {"32768 characters", 1, 1, Repeat("a", 32768), limit},
      {"32767 UTF-16 units with pairs", 2, 1, Repeat("😀", 16383) + "a", ok},
      {"32768 UTF-16 units with pairs", 2, 1, Repeat("😀", 16384), limit},
      {"invalid UTF-8", 3, 1, "\xC3(", C(xls::ErrorCode::InvalidArgument)},
  };
  // All cases share one sheet, so a refused call must leave it fit for the next.
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectCode([&] { s.SetText(c.row, c.col, c.text); }, c.expect);
  }
  // Columns run from 0 to 255, so 256 cells fill a row and the 257th would fall on column 256.
  std::vector<xls::CellInput> row256(256, xls::CellInput::Number(1));
  std::vector<xls::CellInput> row257(257, xls::CellInput::Number(1));
  ExpectCode([&] { s.SetRow(10, row256); }, ok);
  ExpectCode([&] { s.SetRow(11, row257); }, limit);
}

TEST(Limits, AppendRowStopsAtTheLastRow) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  std::vector<xls::CellInput> row{xls::CellInput::Number(1)};
  // Puts the last used row one short of the end without filling those before it. The first append
  // then takes 65535, and the second would need 65536.
  s.SetRow(65534, row);
  EXPECT_EQ(s.AppendRow(row), 65535u);
  ExpectCode([&] { s.AppendRow(row); }, xls::ErrorCode::Limit);
}

TEST(Limits, SheetNames) {
  using C = std::optional<xls::ErrorCode>;
  const C bad = xls::ErrorCode::InvalidArgument;
  struct Case {
    std::string name;
    C expect;
  };
  // The length counts characters, not bytes: 31 of "日" are 93 bytes in UTF-8 and still pass. An
  // apostrophe is refused at the ends but allowed inside. The order matters, since accepted names
  // stay in the workbook: "üNÏCODE" is refused only because "Ünïcode" went in just before it.
  const std::vector<Case> cases = {
      {Repeat("n", 31), C()},
      {Repeat("n", 32), C(xls::ErrorCode::Limit)},
      {Repeat("日", 31), C()},
      {Repeat("日", 32), C(xls::ErrorCode::Limit)},
      {"", bad},
      {"a[b", bad},
      {"a]b", bad},
      {"a:b", bad},
      {"a*b", bad},
      {"a?b", bad},
      {"a/b", bad},
      {"a\\b", bad},
      {"'quoted'", bad},
      {"It's fine", C()},
      {"existing", bad},
      {"EXISTING", bad},
      {"Ünïcode", C()},
      {"üNÏCODE", bad},
  };
  xls::Workbook wb;
  wb.AddSheet("Existing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCode([&] { wb.AddSheet(c.name); }, c.expect);
  }
  // A rename must not take the sheet's present name for a duplicate, though adding "existing" was
  // refused above.
  ExpectCode([&] { wb.RenameSheet(0, "existing"); }, C());  // its own name in another case
}

// Sheets are found by name without regard to case after every kind of change, each at its
// index of now: names of now, names of before, in other cases.
TEST(Limits, SheetsAreFoundByNameAfterEachChange) {
  struct Step {
    const char* what;
    std::function<void(xls::Workbook&)> change;
    std::vector<std::string> sheets;  // the names in order after it
  };
  // The steps build on each other in one workbook, so each list holds the state after all steps so
  // far, and a step put in between changes the lists after it.
  const std::vector<Step> steps = {
      {"added at the end", [](xls::Workbook& wb) { wb.AddSheet("Orders"); }, {"Data", "Notes", "Orders"}},
      {"inserted first",
       [](xls::Workbook& wb) { wb.InsertSheet(0, "Ünïcode"); },
       {"Ünïcode", "Data", "Notes", "Orders"}},
      {"renamed", [](xls::Workbook& wb) { wb.RenameSheet(2, "Memo"); }, {"Ünïcode", "Data", "Memo", "Orders"}},
      {"moved", [](xls::Workbook& wb) { wb.MoveSheet(3, 0); }, {"Orders", "Ünïcode", "Data", "Memo"}},
      {"removed", [](xls::Workbook& wb) { wb.RemoveSheet(1); }, {"Orders", "Data", "Memo"}},
      {"replaced", [](xls::Workbook& wb) { wb.ReplaceSheet(1, "DATA"); }, {"Orders", "DATA", "Memo"}},
      {"appended unchecked",
       [](xls::Workbook& wb) { wb.AppendSheetUnchecked("Last"); },
       {"Orders", "DATA", "Memo", "Last"}},
  };
  // Some names match only for part of the run: "NOTES" is found until the rename to "Memo" and
  // must then be gone. "Missing" never matches.
  const std::vector<std::string> asked = {"data", "NOTES", "orders", "üNÏCODE", "memo", "Memo", "last", "Missing"};
  xls::Workbook wb;
  wb.AddSheet("Data");
  wb.AddSheet("Notes");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(wb);
    // Stops the test on a wrong count, as the indexes below are taken from the expected list.
    ASSERT_EQ(wb.SheetCount(), step.sheets.size());
    for (const std::string& name : asked) {
      // The expected index comes from a plain scan of the list, independent of the workbook's own
      // lookup. It stays empty when no name matches.
      std::optional<size_t> expected;
      for (size_t i = 0; i < step.sheets.size() && !expected; ++i)
        if (xls::EqualsIgnoreCase(step.sheets[i], name)) expected = i;
      EXPECT_EQ(wb.FindSheetIndex(name), expected) << name;
      if (expected) {
        // Compares addresses: both calls must give the very same sheet object, not just one with
        // an equal name.
        EXPECT_EQ(wb.FindSheet(name), &wb.GetSheet(*expected)) << name;
      }
    }
  }
}

}  // namespace

namespace {

TEST(Limits, CellFormatsAndFonts) {
  xls::Workbook wb;
  // A new workbook already holds some formats, so the loop fills up from there. Each number format
  // index is different; an equal format would be found instead of added, and the table would end
  // short of 4050.
  size_t have = wb.Formats().CellFormatCount();
  for (uint16_t i = 0; have < 4050; ++i, ++have) {
    xls::CellFormat f;
    f.numberFormatIndex = static_cast<uint16_t>(1000 + i);
    wb.AddCellFormat(f);
  }
  xls::CellFormat again;
  again.numberFormatIndex = 1000;
  EXPECT_NO_THROW(wb.AddCellFormat(again));  // an equal format is found, not added
  xls::CellFormat one_more;
  // The loop stays below 1000 + 4050, so 9999 is a format the full table does not hold.
  one_more.numberFormatIndex = 9999;
  ExpectCode([&] { wb.AddCellFormat(one_more); }, xls::ErrorCode::Limit);

  size_t fonts = wb.Formats().FontCount();
  for (uint16_t i = 0; fonts < 511; ++i, ++fonts) {
    xls::Font f;
    // The heights differ for the same reason as the number formats above. They stay below 300 +
    // 511, so the 5000 tried afterwards is a new font.
    f.heightTwips = static_cast<uint16_t>(300 + i);
    wb.Formats().AddFont(f);
  }
  xls::Font extra;
  extra.heightTwips = 5000;
  ExpectCode([&] { wb.Formats().AddFont(extra); }, xls::ErrorCode::Limit);
}

}  // namespace
