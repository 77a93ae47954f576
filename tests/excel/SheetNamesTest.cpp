// Sheet names for source tables and cell texts for source values: the format's limits exactly
// at and past their edge, and a mapping that depends only on the set of names.
#include <gtest/gtest.h>

#include <algorithm>

#include "excel/CellText.h"
#include "excel/SheetNames.h"

namespace transita {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SheetNamesTest, ANameThatCannotNameASheetBecomesOneThatCan) {
  const struct {
    std::string table;
    std::string sheet;
  } cases[] = {
      {"Orders", "Orders"},
      {"Ship-Regions", "Ship-Regions"},
      {"a/b[c]:d*e?f\\g", "a_b_c__d_e_f_g"},
      {Repeat("x", 31), Repeat("x", 31)},
      {Repeat("x", 31) + "y", Repeat("x", 31)},
      {"Regional_Quarterly_Revenue_Summary_Table", "Regional_Quarterly_Revenue_Summ"},
      {Repeat("表", 40), Repeat("表", 31)},
      // Characters outside the BMP count two: fifteen fit, the sixteenth is not split.
      {Repeat("😀", 20), Repeat("😀", 15)},
      {"'quoted'", "_quoted_"},
      {"tab\there", "tab_here"},
      {"Caf\xE9", "Caf_"},
      {"", "_"},
      // A "$" at the end would make the name the worksheet's listing: it goes, one or several,
      // also when the cut leaves one at the end; elsewhere it stays.
      {"Price$", "Price"},
      {"Price$$", "Price"},
      {"$", "_"},
      {"'$", "_"},
      {"$Rate", "$Rate"},
      {"a$b", "a$b"},
      {Repeat("x", 30) + "$y", Repeat("x", 30)},
      {"Order Details", "Order Details"},
      {"Заказы клиентов", "Заказы клиентов"},
      {"dbo.Orders", "dbo.Orders"},
      {"it's \"quoted\"", "it's \"quoted\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidSheetName(c.table), c.sheet) << c.table;
}

TEST(SheetNamesTest, NamesStayUniqueWithoutCaseWhateverTheOrderTheyCameIn) {
  std::vector<std::string> tables = {"twins",
                                     "Twins",
                                     "TWINS",
                                     "a/b",
                                     "a_b",
                                     "Ship-Regions",
                                     "Ship_Regions",
                                     Repeat("L", 31) + "-one",
                                     Repeat("L", 31) + "-two",
                                     "Orders",
                                     "Price$",
                                     "Price"};
  const std::map<std::string, std::string> expected = {
      {"TWINS", "TWINS"},  // the first in byte order keeps its name
      {"Twins", "Twins~2"},
      {"twins", "twins~3"},
      {"a_b", "a_b"},  // a valid name wins over a mapped one
      {"a/b", "a_b~2"},
      {"Ship-Regions", "Ship-Regions"},  // its defined name is Ship_Regions
      {"Ship_Regions", "Ship_Regions~2"},
      {Repeat("L", 31) + "-one", Repeat("L", 31)},  // cut, then kept within 31 with the suffix
      {Repeat("L", 31) + "-two", Repeat("L", 29) + "~2"},
      {"Orders", "Orders"},
      {"Price", "Price"},  // the sheet "Price" of the table "Price$" would be the same sheet
      {"Price$", "Price~2"},
  };
  EXPECT_EQ(MapSheetNames(tables), expected);
  std::reverse(tables.begin(), tables.end());
  EXPECT_EQ(MapSheetNames(tables), expected);
  EXPECT_EQ(SheetNameFor("twins", tables), "twins~3");
  EXPECT_EQ(SheetNameFor("Sales/2024", {}), "Sales_2024");
}

TEST(SheetNamesTest, ContinuationSheetsStayWithinThirtyOneCharacters) {
  EXPECT_EQ(ContinuationSheetName("Tall", 2), "Tall (2)");
  EXPECT_EQ(ContinuationSheetName(Repeat("x", 31), 3), Repeat("x", 27) + " (3)");
  EXPECT_EQ(ContinuationSheetName(Repeat("x", 31), 10), Repeat("x", 26) + " (10)");
  EXPECT_EQ(ContinuationSheetName(Repeat("表", 30), 2), Repeat("表", 27) + " (2)");
}

TEST(CellTextTest, BytesThatAreNotUtf8BecomeReplacementCharactersOneByOne) {
  const struct {
    std::string in;
    std::string out;
    size_t replaced;
  } cases[] = {
      {"plain", "plain", 0},
      {"Crème", "Crème", 0},
      {"Caf\xE9", "Caf\uFFFD", 1},
      {"\xC0\xAF", "\uFFFD\uFFFD", 2},                      // an overlong form
      {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx", 3},          // a surrogate
      {"ab\xE2\x82", "ab\uFFFD\uFFFD", 2},                  // a sequence cut at the end
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // past U+10FFFF
      {"😀\xFF😀", "😀\uFFFD😀", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.in), c.replaced == 0) << c.in;
    std::string out;
    EXPECT_EQ(AppendRepairedUtf8(c.in, out), c.replaced) << c.in;
    EXPECT_EQ(out, c.out);
  }
}

TEST(CellTextTest, TextIsCutToTheCellsLimitOnACharacterBoundary) {
  EXPECT_EQ(CellTextPrefix(Repeat("a", 32767)), 32767u);
  EXPECT_EQ(CellTextPrefix(Repeat("a", 32768)), 32767u);
  EXPECT_EQ(CellTextPrefix(Repeat("€", 32767)), 3u * 32767);
  EXPECT_EQ(CellTextPrefix(Repeat("€", 40000)), 3u * 32767);
  // 40,000 UTF-16 units of characters outside the BMP: 16,383 of them fit, none is split.
  EXPECT_EQ(CellTextPrefix(Repeat("😀", 20000)), 4u * 16383);
  EXPECT_EQ(CellTextPrefix(""), 0u);
}

}  // namespace
}  // namespace transita
