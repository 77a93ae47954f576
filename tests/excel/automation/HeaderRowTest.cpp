// The header rows of MSEXCEL_SetTableHead on real workbooks, read back with xlrd (bold, centred,
// borders, fill colour, frozen first row, column widths), the column-letter walk and the width
// formula.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AutomationTestSupport.h"
#include "excel/MsExcelAutomation.h"

namespace {

using ::testing::HasSubstr;

using namespace transita;
using autotest::TempDir;
using autotest::TestHost;

TEST(ColumnLettersTest, WalksOneAndTwoLetterColumnsUpToIV) {
  std::vector<std::string> texts;
  ColumnLetters column;
  for (; !column.PastLastColumn(); column.Advance()) texts.push_back(column.Text());
  ASSERT_EQ(texts.size(), 256u);
  const std::pair<size_t, const char*> expected[] = {{0, "A"},   {1, "B"},   {25, "Z"},  {26, "AA"}, {27, "AB"},
                                                     {29, "AD"}, {51, "AZ"}, {52, "BA"}, {255, "IV"}};
  for (const auto& [index, text] : expected) EXPECT_EQ(texts[index], text) << index;
  ColumnLetters a;
  EXPECT_EQ(a.CellText(), "A1:A1");
  for (int i = 0; i < 27; ++i) a.Advance();
  EXPECT_EQ(a.CellText(), "AB1:AB1");
}

TEST(ColumnLettersTest, HeaderWidths) {
  const struct {
    size_t length;
    float size;
    int32_t width;
  } cases[] = {
      {10, 10.0f, 12},                       // w = 133
      {3, 10.0f, 4},                         // w = 40
      {1, 10.0f, 2},                         // w = 13
      {9, 10.0f, 11},                        // w = 120: exactly 10 twelfths
      {6, 11.0f, 8},                         // w = 88
      {0, 10.0f, 1},     {229, 10.0f, 255},  // w = 3053: the widest column
      {300, 10.0f, 255},                     // clamped to Excel's 255 characters
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderColumnWidth(c.length, c.size), c.width) << c.length << " at " << c.size;

  const std::pair<const char*, size_t> lengths[] = {{"Name", 4}, {"Größe", 5}, {"Счёт", 4},
                                                    {"名前", 4}, {"", 0},      {"\xff\xfe", 2}};
  for (const auto& [text, length] : lengths) EXPECT_EQ(NarrowTextLength(text), length) << text;
}

std::string Header(size_t length, char letter) { return std::string(length, letter); }

TEST(SetTableHeadTest, FormatsTheHeaderRowOfEverySheet) {
  TempDir dir;
  const std::string database = dir.File("book");
  std::vector<std::string> wide;
  for (size_t i = 0; i < 30; ++i) wide.push_back(Header(1 + (i * 7) % 40, static_cast<char>('a' + i % 26)));
  std::vector<std::string> full;
  for (size_t i = 0; i < 256; ++i) full.push_back("c" + std::to_string(i));
  autotest::WriteWorkbook(database + ".xls",
                          {{"Wide", {wide, std::vector<std::string>(30, "data")}},
                           {"Gap", {{"one", "two", "three", "", "five"}, {"1", "2", "3", "4", "5"}}},
                           {"Example", {{"ABCDEFGHIJ", "abc", "Größe"}}},
                           {"Full", {full}},
                           {"Empty", {}}},
                          {{"Wide", "Wide!$A$1:$AD$2"}});
  TestHost host;
  host.catalogName = database;
  host.controller.ControllerState = kStateProcessing;
  MSEXCEL_SetTableHead(host, "Orders");

  EXPECT_TRUE(host.controller.Scripted().Records().empty()) << host.controller.Scripted().MessageTexts()[0];
  EXPECT_TRUE(host.controller.Logged("MSEXCEL_SetTableHead of [Orders]"));
  EXPECT_EQ(host.controller.ControllerState.load(), kStateProcessing);  // the tasks go on
  EXPECT_TRUE(host.waits.empty());
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "SetCatalog[]", "Connect"}));

  autotest::XlrdBook x = autotest::ReadWithXlrd(database + ".xls");
  ASSERT_TRUE(x.ok) << x.error;
  ASSERT_EQ(x.sheets.size(), 5u);
  for (int sheet = 0; sheet < 5; ++sheet) {
    EXPECT_EQ(x.panes.at(sheet), std::make_tuple(1, 1, 0)) << sheet;  // the first row frozen
    // The row's own format: the empty cells of the header row read formatted too.
    const autotest::XlrdFormat& row = x.rowFormats.at({sheet, 0});
    EXPECT_EQ(row.bold, 1);
    EXPECT_EQ(row.horizontal, 2);
    EXPECT_EQ(std::make_tuple(row.left, row.right, row.top, row.bottom), std::make_tuple(1, 1, 1, 1));
    EXPECT_EQ(row.pattern, 1);
    EXPECT_EQ(row.patternColour, 15);  // ColorIndex 8 is palette entry 15
    EXPECT_EQ(row.rgb, "0,255,255");
  }
  for (int col = 0; col < 30; ++col) {
    const autotest::XlrdFormat& f = x.formats.at({0, 0, col});
    EXPECT_EQ(f.bold, 1) << col;
    EXPECT_EQ(f.horizontal, 2) << col;  // centred
    EXPECT_EQ(std::make_tuple(f.left, f.right, f.top, f.bottom), std::make_tuple(1, 1, 1, 1)) << col;
    EXPECT_EQ(f.pattern, 1) << col;
    EXPECT_EQ(f.patternColour, 15) << col;
    EXPECT_EQ(f.fontHeight, 200) << col;
    const int expected = HeaderColumnWidth(wide[col].size(), 10.0f);
    EXPECT_EQ(x.widths.at({0, col}), expected * 256) << col;
    // Data rows keep their format.
    const autotest::XlrdFormat& data = x.formats.at({0, 1, col});
    EXPECT_EQ(data.bold, 0);
    EXPECT_EQ(data.top + data.bottom + data.left + data.right, 0);
    EXPECT_EQ(data.pattern, 0);
  }
  EXPECT_EQ(x.widths.count({0, 30}), 0u);
  EXPECT_EQ(x.widths.at({0, 0}), 2 * 256);   // one character
  EXPECT_EQ(x.widths.at({0, 29}), 5 * 256);  // AD: four characters
  // The walk stops at the gap: D and E keep the default width.
  EXPECT_EQ(x.widths.at({1, 0}), 4 * 256);
  EXPECT_EQ(x.widths.at({1, 2}), HeaderColumnWidth(5, 10.0f) * 256);
  EXPECT_EQ(x.widths.count({1, 3}), 0u);
  EXPECT_EQ(x.widths.count({1, 4}), 0u);
  EXPECT_EQ(x.formats.at({1, 0, 4}).bold, 1);  // formatted all the same
  // 10 characters at 10 points give 12, 3 give 4; "Größe" counts five characters.
  EXPECT_EQ(x.widths.at({2, 0}), 12 * 256);
  EXPECT_EQ(x.widths.at({2, 1}), 4 * 256);
  EXPECT_EQ(x.widths.at({2, 2}), 6 * 256);
  // A header over every column: the walk ends after IV without a failure.
  EXPECT_EQ(x.widths.at({3, 255}), HeaderColumnWidth(4, 10.0f) * 256);
  EXPECT_EQ(x.names.at("Wide"), (autotest::XlrdArea{0, 0, 2, 0, 30}));
  EXPECT_EQ(x.cells.at({0, 1, 29}), "data");

  // Formatting again changes nothing: equal formats are shared, the freeze stays at row 1.
  const size_t fileSize = autotest::FileBytes(database + ".xls").size();
  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_TRUE(host.controller.Scripted().Records().empty());
  EXPECT_EQ(autotest::FileBytes(database + ".xls").size(), fileSize);
  autotest::XlrdBook again = autotest::ReadWithXlrd(database + ".xls");
  EXPECT_EQ(again.widths, x.widths);
  EXPECT_EQ(again.panes, x.panes);
  EXPECT_EQ(again.cells, x.cells);

  const std::vector<std::string> csv = autotest::ReadWithSsconvert(database + ".xls");
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(csv[1], "one,two,three,,five\n1,2,3,4,5\n");
  EXPECT_EQ(csv[2].rfind("ABCDEFGHIJ,abc,Größe", 0), 0u) << csv[2];
}

TEST(SetTableHeadTest, NonJetTargetKeepsItsCatalogAndAFailureStillReconnects) {
  TempDir dir;
  TestHost host;
  host.providerProgId = "MSDASQL";
  host.catalogName = dir.File("missing");
  MSEXCEL_SetTableHead(host, "T");
  const auto boxes = host.controller.Scripted().MessageTexts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Unknown error 0x800A03EC");
  EXPECT_THAT(boxes[1], HasSubstr("missing.xls"));
  EXPECT_EQ(host.catalogName, dir.File("missing"));
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "Connect"}));
}

}  // namespace
