// Round trips of the workbook library: what is written is read back the same by our reader
// and by the independent readers (xlrd for values, names, formats, panes, widths; ssconvert
// for values).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "XlsTestSupport.h"
#include "support/FileFaults.h"
#include "support/TempDir.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Reader.h"
#include "xls/Strings.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

using xlstest::RunXlrd;

// A value with what each side must make of it. The input is compared with our reader's result, the
// other two fields with xlrd's cell type and the text printed for its value. Numbers appear as
// Python floats, so 42 is expected as "42.0", and errors as their code, 7 for #DIV/0! and 42 for
// #N/A.
struct ValueCase {
  const char* label;
  xls::CellInput input;
  int xlrdType;           // xlrd's ctype
  std::string xlrdValue;  // as support/xlrd_dump.py prints it
};

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Gives each test a directory of its own for the files it saves. m_tmp must stay declared before
// m_dir: members are initialised in the order of declaration, and m_dir asks m_tmp for its path.
class RoundTrip : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return m_dir + "/" + name; }
  transita::test::TempDir m_tmp{"xlstest"};
  std::string m_dir = m_tmp.Path();
};

TEST_F(RoundTrip, ValuesReadBackByOurReaderXlrdAndGnumeric) {
  static const std::string longText = Repeat("x", 32767);
  // 6000 characters of two bytes each need 12000 bytes, more than the 8224 of one record, so this
  // text has to be split.
  static const std::string cjkLong = Repeat("漢字", 3000);
  // The numbers cover the ways BIFF8 can hold one. An RK value has 30 bits for its number: 42 fits
  // as an integer and 12.34 as 1234 hundredths, while 123456789012 and 1.0 / 3 fit in none of its
  // forms and need a full double.
  const std::vector<ValueCase> cases = {
      {"ascii", xls::CellInput::Text("hello world"), 1, "hello world"},
      {"accents", xls::CellInput::Text("café Ünïcødé ñ"), 1, "café Ünïcødé ñ"},
      {"cjk", xls::CellInput::Text("日本語のテキスト"), 1, "日本語のテキスト"},
      {"outside BMP", xls::CellInput::Text("sushi 🍣 and 😀"), 1, "sushi 🍣 and 😀"},
      {"tab and newline", xls::CellInput::Text("a\tb\nc"), 1, "a\tb\nc"},
      {"empty text", xls::CellInput::Text(""), 1, ""},
      {"longest text", xls::CellInput::Text(longText), 1, longText},
      {"long wide text over CONTINUE", xls::CellInput::Text(cjkLong), 1, cjkLong},
      {"integer", xls::CellInput::Number(42), 2, "42.0"},
      {"negative", xls::CellInput::Number(-7), 2, "-7.0"},
      {"cents", xls::CellInput::Number(12.34), 2, "12.34"},
      {"fraction", xls::CellInput::Number(0.1), 2, "0.1"},
      {"big", xls::CellInput::Number(1e300), 2, "1e+300"},
      {"beyond RK", xls::CellInput::Number(123456789012.0), 2, "123456789012.0"},
      {"third", xls::CellInput::Number(1.0 / 3), 2, "0.3333333333333333"},
      {"true", xls::CellInput::Boolean(true), 4, "1"},
      {"false", xls::CellInput::Boolean(false), 4, "0"},
      {"div0", xls::CellInput::ErrorValue(xls::CellError::Div0), 5, "7"},
      {"na", xls::CellInput::ErrorValue(xls::CellError::NA), 5, "42"},
      {"blank", xls::CellInput::Blank(), 6, ""},
  };
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("Values");
  // Case i goes to row i of column 1; the checks below find each case again by its row.
  for (size_t i = 0; i < cases.size(); ++i) s.SetCell(static_cast<uint32_t>(i), 1, cases[i].input);
  // Many distinct strings, so the SST spans several CONTINUE records in both forms.
  for (uint32_t i = 0; i < 3000; ++i) {
    // Columns 3 and 4 get one-byte and two-byte texts in turn, so strings of both widths meet the
    // borders between records.
    s.SetText(i, 3, "row " + std::to_string(i) + " text to fill the shared string table");
    s.SetText(i, 4, "行 " + std::to_string(i) + " 共有文字列テーブル");
  }
  std::string path = Path("values.xls");
  xls::SaveWorkbook(wb, path);

  xls::Workbook back = xls::LoadWorkbook(path);
  EXPECT_FALSE(back.IsReadOnly());
  const xls::Sheet& b = back.GetSheet(0);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok) << x.errorClass << " " << x.errorText;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    xls::CellValue v = b.GetCell(static_cast<uint32_t>(i), 1);
    // For a blank cell the type is all there is to compare, hence the empty default branch below.
    EXPECT_EQ(v.type, cases[i].input.type);
    switch (v.type) {
      case xls::CellType::Text:
        EXPECT_EQ(v.text, cases[i].input.text);
        break;
      case xls::CellType::Number:
        // The comparison is exact on purpose: a value stored in a shorter form must come back as
        // the same double, not merely a near one.
        EXPECT_EQ(v.number, cases[i].input.number);
        break;
      case xls::CellType::Boolean:
        EXPECT_EQ(v.boolean, cases[i].input.boolean);
        break;
      case xls::CellType::Error:
        EXPECT_EQ(v.error, cases[i].input.error);
        break;
      default:
        break;
    }
    // xlrd's cells are keyed by sheet, row and column. Finding the key also proves that the blank
    // and the empty text were written as cells and not dropped.
    auto it = x.cells.find({0, static_cast<int>(i), 1});
    ASSERT_NE(it, x.cells.end());
    EXPECT_EQ(it->second.type, cases[i].xlrdType);
    EXPECT_EQ(it->second.value, cases[i].xlrdValue);
  }
  // A step of 7 samples the whole table, from row 0 to row 2996, without comparing all 6000 texts.
  for (uint32_t i = 0; i < 3000; i += 7) {
    std::string a = "row " + std::to_string(i) + " text to fill the shared string table";
    std::string w = "行 " + std::to_string(i) + " 共有文字列テーブル";
    EXPECT_EQ(b.GetCell(i, 3).text, a);
    EXPECT_EQ(b.GetCell(i, 4).text, w);
    EXPECT_EQ((x.cells[{0, static_cast<int>(i), 3}].value), a);
    EXPECT_EQ((x.cells[{0, static_cast<int>(i), 4}].value), w);
  }
  // Gnumeric reads the same values (its CSV of the sheet names each text).
  auto csv = xlstest::RunSsconvert(path);
  // One CSV per sheet is expected, and the workbook has one sheet.
  ASSERT_EQ(csv.size(), 1u);
  for (const char* expect : {"hello world", "café Ünïcødé ñ", "日本語のテキスト", "sushi 🍣 and 😀", "12.34", "TRUE",
                             "#DIV/0!", "row 2999 text", "行 2998 共有文字列テーブル"})
    EXPECT_THAT(csv[0], HasSubstr(expect)) << expect;
}

TEST_F(RoundTrip, SheetOperationsKeepOrderNamesAndActiveSheet) {
  xls::Workbook wb;
  for (const char* n : {"First", "Données 2", "日本語", "It's here", "Last"}) wb.AddSheet(n);
  wb.GetSheet(0).SetText(0, 0, "a");
  // This text marks the sheet "Last", which moves from index 4 to 1. Finding it at index 1 after
  // loading shows that cells travel with their sheet.
  wb.GetSheet(4).SetText(0, 0, "e");
  wb.MoveSheet(4, 1);            // First, Last, Données 2, 日本語, It's here
  wb.RenameSheet(2, "Renamed");  // First, Last, Renamed, 日本語, It's here
  wb.RemoveSheet(3);             // First, Last, Renamed, It's here
  // Set after the moves, so index 2 means "Renamed" and index 3 below means "It's here".
  wb.SetActiveSheet(2);
  wb.GetSheet(3).SetVisibility(xls::SheetVisibility::Hidden);
  std::string path = Path("sheets.xls");
  xls::SaveWorkbook(wb, path);
  const std::vector<std::string> expected = {"First", "Last", "Renamed", "It's here"};
  auto back = xls::LoadWorkbook(path);
  ASSERT_EQ(back.SheetCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back.GetSheet(i).Name(), expected[i]);
  EXPECT_EQ(back.ActiveSheet(), 2u);
  EXPECT_EQ(back.GetSheet(1).GetCell(0, 0).text, "e");
  EXPECT_EQ(back.GetSheet(3).Visibility(), xls::SheetVisibility::Hidden);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok);
  EXPECT_EQ(x.sheets, expected);
}

TEST_F(RoundTrip, FormatsSeenByXlrd) {
  // One combination of font, alignment, border and fill; the same border style goes on all four
  // sides.
  struct FormatCase {
    const char* label;
    bool bold;
    xls::HorizontalAlignment align;
    xls::BorderStyle border;
    uint8_t pattern, colour;
  };
  const std::vector<FormatCase> cases = {
      {"plain", false, xls::HorizontalAlignment::General, xls::BorderStyle::None, 0, 0x40},
      {"bold header", true, xls::HorizontalAlignment::Center, xls::BorderStyle::Thin, 1, 22},
      {"right medium", false, xls::HorizontalAlignment::Right, xls::BorderStyle::Medium, 1, 44},
      {"left thick yellow", true, xls::HorizontalAlignment::Left, xls::BorderStyle::Thick, 1, 13},
  };
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("Formats");
  for (size_t i = 0; i < cases.size(); ++i) {
    xls::Font font;
    font.SetBold(cases[i].bold);
    xls::CellFormat f;
    // The font comes first, since the cell format refers to it by the index AddFont returns. The
    // format is then added in turn, and its index is what the cell stores.
    f.fontIndex = wb.Formats().AddFont(font);
    f.horizontal = cases[i].align;
    f.left.style = f.right.style = f.top.style = f.bottom.style = cases[i].border;
    f.fillPattern = cases[i].pattern;
    f.patternColorIndex = cases[i].colour;
    s.SetText(0, static_cast<uint32_t>(i), cases[i].label, wb.AddCellFormat(f));
  }
  std::string path = Path("formats.xls");
  xls::SaveWorkbook(wb, path);
  auto back = xls::LoadWorkbook(path);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const auto& fx = x.formats[{0, 0, static_cast<int>(i)}];
    EXPECT_EQ(fx.bold, cases[i].bold ? 1 : 0);
    EXPECT_EQ(fx.horizontal, static_cast<int>(cases[i].align));
    EXPECT_EQ(fx.left, static_cast<int>(cases[i].border));
    EXPECT_EQ(fx.bottom, static_cast<int>(cases[i].border));
    EXPECT_EQ(fx.pattern, cases[i].pattern);
    // xlrd's colour is compared only where there is a fill pattern; our own reader must return the
    // colour in every case, also the 0x40 of the plain one.
    if (cases[i].pattern) {
      EXPECT_EQ(fx.patternColour, cases[i].colour);
    }
    // The format is reached through the index of the cell that was read, and the font through that
    // format, so the test follows the references and does not expect the indexes to stay the same.
    const auto& ours = back.Formats().GetCellFormat(back.GetSheet(0).GetCell(0, static_cast<uint32_t>(i)).formatIndex);
    EXPECT_EQ(back.Formats().GetFont(ours.fontIndex).Bold(), cases[i].bold);
    EXPECT_EQ(ours.horizontal, cases[i].align);
    EXPECT_EQ(ours.top.style, cases[i].border);
    EXPECT_EQ(ours.patternColorIndex, cases[i].colour);
  }
}

TEST_F(RoundTrip, NamesPanesWidthsAndDateModeSeenByXlrd) {
  xls::Workbook wb;
  xls::Sheet& data = wb.AddSheet("Data sheet");
  wb.AddSheet("Other");
  data.SetText(0, 0, "h");
  // The arguments are the numbers of rows and columns kept in place. xlrd's tuples below start
  // with the frozen flag, so (1, 2, 3) is the second sheet's pane.
  data.FreezePanes(1, 0);
  wb.GetSheet(1).FreezePanes(2, 3);
  data.SetColumnWidth(0, 0, 5000);
  // Sets columns 2 to 4 at once. Our reader is asked for column 3 and xlrd for column 4, which
  // covers the middle of the range and its last column.
  data.SetColumnWidth(2, 4, 3000);
  wb.SetUses1904Dates(true);
  // The third field is the scope: without a value the name belongs to the whole workbook, which
  // xlrd shows as -1; with one it belongs to the sheet at that index.
  wb.SetName({"Table1", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "'Data sheet'!$A$1:$B$10")}});
  wb.SetName({"Local", xls::BuiltInName::None, uint16_t{1}, false, {xls::ParseArea(wb, "Other!$C$3")}});
  // A built-in name is given by its kind with the text left empty, and is found below as
  // "Print_Area".
  wb.SetName({"", xls::BuiltInName::PrintArea, uint16_t{0}, false, {xls::ParseArea(wb, "'Data sheet'!$A$1:$D$20")}});
  std::string path = Path("names.xls");
  xls::SaveWorkbook(wb, path);

  auto back = xls::LoadWorkbook(path);
  ASSERT_EQ(back.Names().size(), 3u);
  // Looked up in lower case although it was set as "Table1": names are found regardless of case.
  EXPECT_EQ(xls::FormatArea(back, back.FindName("table1")->areas[0]), "'Data sheet'!$A$1:$B$10");
  EXPECT_EQ(xls::FormatArea(back, back.FindName("Local", 1)->areas[0]), "Other!$C$3");
  EXPECT_EQ(back.FindName("Print_Area", 0)->builtIn, xls::BuiltInName::PrintArea);
  EXPECT_TRUE(back.Uses1904Dates());
  EXPECT_TRUE(back.GetSheet(1).GetPane().frozen);
  EXPECT_EQ(back.GetSheet(0).ColumnWidth(3), 3000);

  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok);
  EXPECT_EQ(x.datemode, 1);
  EXPECT_EQ(x.panes[0], std::make_tuple(1, 1, 0));
  EXPECT_EQ(x.panes[1], std::make_tuple(1, 2, 3));
  EXPECT_EQ((x.widths[{0, 0}]), 5000);
  EXPECT_EQ((x.widths[{0, 4}]), 3000);
  ASSERT_EQ(x.names.size(), 3u);
  std::map<std::string, xlstest::XlrdName> byName;
  // Collected by name, so the checks do not depend on the order in which the names were written.
  for (const auto& n : x.names) byName[n.name] = n;
  EXPECT_EQ(byName["Table1"].scope, -1);
  EXPECT_TRUE(byName["Table1"].hasArea);
  // xlrd counts from 0 and its upper bounds are exclusive: $A$1:$B$10 becomes rows 0 to 10 and
  // columns 0 to 2. In the same way the print area down to row 20 gives a rowHi of 20.
  EXPECT_EQ(std::make_tuple(byName["Table1"].sheet, byName["Table1"].rowLo, byName["Table1"].rowHi,
                            byName["Table1"].colLo, byName["Table1"].colHi),
            std::make_tuple(0, 0, 10, 0, 2));
  EXPECT_EQ(byName["Local"].scope, 1);
  EXPECT_EQ(std::make_tuple(byName["Local"].sheet, byName["Local"].rowLo, byName["Local"].colLo),
            std::make_tuple(1, 2, 2));
  EXPECT_EQ(byName["Print_Area"].scope, 0);
  EXPECT_EQ(byName["Print_Area"].rowHi, 20);
}

TEST(AreaReferences, ParseAndFormat) {
  xls::Workbook wb;
  wb.AddSheet("Data");
  wb.AddSheet("It's mine");
  struct Case {
    const char* in;
    const char* out;
  };
  // Formatting gives the normal form of what was parsed. A leading "=" is dropped, the sheet is
  // found in any case but written with its own spelling, corners are put in order (B10:A1 becomes
  // A1:B10), and the $ signs stay as given. A doubled apostrophe inside quotes stands for one.
  const std::vector<Case> good = {
      {"Data!$A$1:$B$10", "Data!$A$1:$B$10"},
      {"=Data!$A$1:$B$10", "Data!$A$1:$B$10"},
      {"data!B10:A1", "Data!A1:B10"},
      {"'It''s mine'!$IV$65536", "'It''s mine'!$IV$65536"},
      {"Data!$C$3", "Data!$C$3"},
  };
  for (const Case& c : good) EXPECT_EQ(xls::FormatArea(wb, xls::ParseArea(wb, c.in)), c.out) << c.in;
  // In order: no sheet, an unknown sheet, a column past IV, a row past 65536, row 0, a quote never
  // closed, and a sheet without a cell.
  for (const char* bad : {"$A$1:$B$2", "Nope!$A$1", "Data!$IW$1", "Data!$A$65537", "Data!A0", "'Data!$A$1", "Data!"})
    EXPECT_THROW(xls::ParseArea(wb, bad), xls::Error) << bad;
}

TEST_F(RoundTrip, NamesFollowMovedAndRemovedSheets) {
  xls::Workbook wb;
  wb.AddSheet("A");
  wb.AddSheet("B");
  wb.AddSheet("C");
  wb.SetName({"OnC", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "C!$A$1:$A$2")}});
  wb.SetName({"OnA", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "A!$A$1")}});
  // C goes from index 2 to 0 and pushes A and B up by one. The area must still print as C, so the
  // sheet it refers to has to be renumbered with the move.
  wb.MoveSheet(2, 0);  // C, A, B
  EXPECT_EQ(xls::FormatArea(wb, wb.FindName("OnC")->areas[0]), "C!$A$1:$A$2");
  // Index 1 is A by now, and B takes its place. C stands before the removed sheet, so its name
  // must stay untouched.
  wb.RemoveSheet(1);  // C, B: the name on A goes with it
  EXPECT_EQ(wb.FindName("OnA"), nullptr);
  EXPECT_EQ(xls::FormatArea(wb, wb.FindName("OnC")->areas[0]), "C!$A$1:$A$2");
}

// Long strings cross the SST's record boundaries in pieces, each CONTINUE going on with the
// option byte of its string's form: ASCII and Latin-1 texts in the 8-bit form, others in the
// 16-bit form, a surrogate pair never split; each starts at another place in its record (the
// short strings before it move it on), and xlrd and the library read every one back whole.
TEST_F(RoundTrip, LongStringsCrossRecordBoundariesInBothForms) {
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  std::vector<std::string> texts;
  for (size_t shift = 0; shift < 4; ++shift) {
    const std::string lead = repeat("ab", shift);
    texts.push_back(lead + repeat("0123456789", 2000));                // ASCII, 8-bit
    texts.push_back(lead + repeat("\xC3\xA9t\xC3\xA9 ", 3000));        // Latin-1 "été ", 8-bit
    texts.push_back(lead + repeat("\xE5\x85\xB1\xE6\x9C\x89", 4500));  // CJK, 16-bit
    texts.push_back(lead + "x" + repeat("\xF0\x9F\x8D\xA3", 3000));    // pairs from an odd place
    texts.push_back(lead + repeat("\xF0\x9F\x98\x80", 3000));          // pairs from an even place
    texts.push_back(lead + "z" + repeat("\xC3\xBC", 8221));            // a Latin-1 run to a record's end
  }
  xls::Workbook wb;
  xls::Sheet& sheet = wb.AddSheet("Long");
  for (size_t i = 0; i < texts.size(); ++i) {
    // Short strings in between, of every length mod 4, so each long one starts elsewhere.
    sheet.SetText(static_cast<uint32_t>(i), 0, std::string(i % 7 + 1, 'k') + std::to_string(i));
    sheet.SetText(static_cast<uint32_t>(i), 1, texts[i]);
  }
  const std::string path = Path("long-strings.xls");
  xls::SaveWorkbook(wb, path);
  const xls::Workbook back = xls::LoadWorkbook(path);
  const auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok) << x.errorClass << " " << x.errorText;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.GetSheet(0).GetCell(static_cast<uint32_t>(i), 1).text, texts[i]);
    const auto it = x.cells.find({0, static_cast<int>(i), 1});
    ASSERT_NE(it, x.cells.end());
    EXPECT_TRUE(it->second.value == texts[i]) << it->second.value.size() << " bytes, not " << texts[i].size();
  }
}

// A workbook of many names finds each by its name in any case, within its scope, at its
// position, also after a name before it was removed (the positions after it move) and after a
// name was replaced by one spelt in another case.
TEST_F(RoundTrip, ManyNamesAreFoundByNameScopeAndPositionAfterRemovals) {
  xls::Workbook wb;
  wb.AddSheet("S");
  wb.AddSheet("T");
  constexpr int kNames = 600;
  for (int i = 0; i < kNames; ++i)
    wb.SetName({"Name" + std::to_string(i),
                xls::BuiltInName::None,
                std::nullopt,
                false,
                {xls::ParseArea(wb, "S!$A$" + std::to_string(i + 1))}});
  wb.SetName({"Name7", xls::BuiltInName::None, uint16_t{1}, false, {xls::ParseArea(wb, "T!$B$2")}});
  wb.SetName({"ÉTÉ", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "T!$C$3")}});
  ASSERT_TRUE(wb.RemoveName("name3"));
  wb.SetName({"NAME5", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "T!$D$4")}});
  const struct {
    std::string name;
    std::optional<uint16_t> scope;
    std::string area;  // empty: not found
  } cases[] = {
      {"Name0", std::nullopt, "S!$A$1"}, {"name599", std::nullopt, "S!$A$600"}, {"NAME2", std::nullopt, "S!$A$3"},
      {"Name3", std::nullopt, ""},       {"Name4", std::nullopt, "S!$A$5"},     {"name5", std::nullopt, "T!$D$4"},
      {"Name7", std::nullopt, "S!$A$8"}, {"name7", uint16_t{1}, "T!$B$2"},      {"Name8", uint16_t{1}, ""},
      {"été", std::nullopt, "T!$C$3"},   {"Name600", std::nullopt, ""},         {"Name", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const xls::DefinedName* found = wb.FindName(c.name, c.scope);
    if (c.area.empty()) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(xls::FormatArea(wb, found->areas[0]), c.area);
    const std::optional<size_t> index = wb.FindNameIndex(c.name, c.scope);
    ASSERT_TRUE(index);
    EXPECT_EQ(&wb.Names()[*index], found);
  }
  EXPECT_EQ(wb.Names().size(), static_cast<size_t>(kNames + 1));  // one removed, two added
}

// Records the model does not interpret are written back byte for byte, CONTINUEs included.
TEST_F(RoundTrip, CarriedRecordsAreWrittenBackUnchanged) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  s.SetText(0, 0, "x");
  // The body is one range in 16-bit little-endian numbers: count 1, rows 0 to 1, columns 0 to 2.
  // xlrd reports it below with the sheet first and exclusive ends, as "0 0 2 0 3".
  xls::SheetRecord merge{
      xls::RecordId::MergeCells, xls::SheetPhase::View, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0}, {}};  // MERGECELLS A1:C2
  std::vector<uint8_t> big(9000);
  // Neighbouring bytes differ, so bytes lost or moved at the split would show up in the
  // comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  // pieceStarts names the offsets in the data where a CONTINUE begins. With 9000 bytes and a split
  // at 8224, the record holds 8224 bytes and the CONTINUE the other 776.
  xls::SheetRecord unknown{
      xls::RecordId{0x0999}, xls::SheetPhase::Start, big, {8224}};  // an id the library does not know, continued
  s.CarriedRecords().push_back(merge);
  s.CarriedRecords().push_back(unknown);
  std::string path = Path("carried.xls");
  xls::SaveWorkbook(wb, path);
  auto back = xls::LoadWorkbook(path);
  const auto& carried = back.GetSheet(0).CarriedRecords();
  ASSERT_EQ(carried.size(), 2u);
  // The order is now that of the file, not that of the calls above: the record of the Start phase
  // is written before the one of the View phase, although it was added second.
  EXPECT_EQ(carried[0].id, xls::RecordId{0x0999});
  EXPECT_EQ(carried[0].data, big);
  EXPECT_EQ(carried[0].pieceStarts, std::vector<uint32_t>{8224});
  EXPECT_EQ(carried[1].id, xls::RecordId::MergeCells);
  EXPECT_EQ(carried[1].data, merge.data);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok);
  EXPECT_EQ(x.merged, std::vector<std::string>{"0 0 2 0 3"});
}

// Dropping the lookup gives up only the means of finding a text. The texts and their indexes stay,
// and the next Add or AddBatch must find the earlier ones again.
TEST(StringPool, ADroppedLookupIsBuiltAgainByTheNextAdd) {
  xls::StringPool pool;
  const uint32_t a = pool.Add("alpha");
  const uint32_t rich = pool.Add("rich");
  // From here on this string carries extra data, so a plain "rich" must not be given its index.
  pool.SetExtra(rich, {1, 0, 0, 0, 0, 0, 0, 0});
  const uint32_t b = pool.Add("beta");
  pool.DropLookup();
  EXPECT_EQ(pool.Add("beta"), b);
  pool.DropLookup();
  // "gamma" is new and appears twice, so the batch must also find texts that it added itself a
  // moment before.
  const std::string_view texts[] = {"alpha", "gamma", "beta", "gamma"};
  uint32_t indexes[4];
  pool.AddBatch(texts, indexes);
  EXPECT_EQ(indexes[0], a);
  EXPECT_EQ(indexes[2], b);
  EXPECT_EQ(indexes[1], indexes[3]);
  EXPECT_EQ(pool.Get(indexes[1]), "gamma");
  pool.DropLookup();
  EXPECT_NE(pool.Add("rich"), rich);  // a text with extra data is still never handed out
  // The five are alpha, the first rich, beta, gamma and the second rich.
  EXPECT_EQ(pool.Size(), 5u);
}

TEST_F(RoundTrip, SaveAndReleaseWritesTheSameWorkbook) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  for (uint32_t r = 0; r < 100; ++r)
    s.AppendRow(std::vector<xls::CellInput>{xls::CellInput::Text("t" + std::to_string(r)), xls::CellInput::Number(r)});
  // Streams kept from a file beside the Workbook stream: one in the mini stream, one regular.
  wb.OtherStreams().push_back({"\005SummaryInformation", std::vector<uint8_t>(300, 0x11)});
  // Compound files keep streams shorter than 4096 bytes in the mini stream, so 300 and 5000 bytes
  // take the two different paths.
  wb.OtherStreams().push_back({"Extra", std::vector<uint8_t>(5000, 0x22)});
  // Has to be built before the workbook is released below. It serves as the reference for both
  // ways of saving.
  std::vector<uint8_t> expected = xls::WriteWorkbookBytes(wb);
  const std::string kept = Path("kept.xls");
  xls::SaveWorkbook(wb, kept);
  EXPECT_EQ(xls::ReadFileBytes(kept), expected);
  std::string path = Path("released.xls");
  xls::SaveWorkbookAndRelease(std::move(wb), path);
  // Looks at wb after the move on purpose: releasing must leave it an empty workbook.
  EXPECT_EQ(wb.SheetCount(), 0u);
  auto back = xls::LoadWorkbook(path);
  EXPECT_EQ(back.GetSheet(0).GetCell(99, 0).text, "t99");
  EXPECT_EQ(back.GetSheet(0).GetCell(99, 1).number, 99);
  EXPECT_EQ(xls::ReadFileBytes(path), expected);
  // Writing what was read is stable: the second generation equals the first.
  std::vector<uint8_t> first = xls::WriteWorkbookBytes(back);
  // Uses the bytes of the loaded workbook as its input, so anything that changes with each reading
  // and writing would make the two differ.
  std::vector<uint8_t> second = xls::WriteWorkbookBytes(xls::ReadWorkbook(first));
  EXPECT_EQ(second, first);
}

// A Workbook stream of a megabyte or more is written into the file as it is built: the same
// bytes as the file built in memory, the stream from sector 0 on behind the header, read back
// by our reader and xlrd; a write that fails in the middle keeps the old file whole.
TEST_F(RoundTrip, ALargeWorkbookIsStreamedIntoItsFile) {
  xls::Workbook wb;
  constexpr uint32_t kRows = 40000;
  for (const char* name : {"First", "Second"}) {
    xls::Sheet& s = wb.AddSheet(name);
    for (uint32_t r = 0; r < kRows; ++r)
      s.AppendRow(std::vector<xls::CellInput>{xls::CellInput::Text(std::string(name) + " text " + std::to_string(r)),
                                              xls::CellInput::Number(r)});
  }
  wb.OtherStreams().push_back({"\005SummaryInformation", std::vector<uint8_t>(300, 0x11)});
  wb.OtherStreams().push_back({"Extra", std::vector<uint8_t>(5000, 0x22)});
  const std::vector<uint8_t> expected = xls::WriteWorkbookBytes(wb);
  // Guards the test's purpose: a file that became too small would no longer take the streamed
  // path, and the checks below would pass without testing it.
  ASSERT_GT(expected.size(), size_t{2} << 20);
  const std::string path = Path("large.xls");
  xls::SaveWorkbook(wb, path);
  const std::vector<uint8_t> saved = xls::ReadFileBytes(path);
  ASSERT_EQ(saved.size(), expected.size());
  // Compared with == inside EXPECT_TRUE, so that a difference does not print megabytes of bytes.
  EXPECT_TRUE(saved == expected);
  // The compound file header takes the first 512 bytes, which puts sector 0 at offset 512. The BOF
  // id 0x0809 is stored low byte first.
  EXPECT_EQ(saved[512], 0x09);  // the BOF of the Workbook stream in sector 0
  EXPECT_EQ(saved[513], 0x08);

  {
    // The block limits the fault object to this one save, so the reads and saves that follow run
    // without it.
    transita::test::FileFaults faults(transita::test::FaultCall::Write, ENOSPC);
    faults.Arm(3);
    try {
      xls::SaveWorkbook(wb, path);
      ADD_FAILURE() << "the save did not fail";
    } catch (const xls::Error& e) {
      EXPECT_EQ(e.code(), xls::ErrorCode::Io);
      EXPECT_THAT(e.what(), HasSubstr("cannot write"));
      // The message must also pass on the system's reason, here the text for a full disk.
      EXPECT_THAT(e.what(), HasSubstr(std::strerror(ENOSPC)));
    }
  }
  // The path still holds the first, successful save, so the failed one must not have touched it.
  EXPECT_TRUE(xls::ReadFileBytes(path) == expected);
  size_t entries = 0;
  // Counted before the next file is saved into the same directory, so large.xls is the one file
  // allowed here.
  for (const auto& e : std::filesystem::directory_iterator(m_dir)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left

  const std::string released = Path("released.xls");
  // The failed save must have left the workbook intact as well, since the same object is written
  // again and has to give the same bytes.
  xls::SaveWorkbookAndRelease(std::move(wb), released);
  EXPECT_TRUE(xls::ReadFileBytes(released) == expected);
  const xls::Workbook back = xls::LoadWorkbook(released);
  ASSERT_EQ(back.SheetCount(), 2u);
  EXPECT_EQ(back.GetSheet(1).GetCell(kRows - 1, 0).text, "Second text 39999");
  ASSERT_EQ(back.OtherStreams().size(), 2u);
  for (const xls::CompoundFileStream& other : back.OtherStreams())
    EXPECT_EQ(other.data,
              std::vector<uint8_t>(other.name == "Extra" ? 5000 : 300, other.name == "Extra" ? 0x22 : 0x11));
  const xlstest::XlrdView view = RunXlrd(released);
  ASSERT_TRUE(view.ok) << view.errorClass << ": " << view.errorText;
  EXPECT_EQ(view.sheets, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(view.cells.at({1, kRows - 1, 0}).value, "Second text 39999");
  EXPECT_EQ(view.cells.at({0, 0, 1}).value, "0.0");
}

// Rich-text runs and phonetic data of a shared string are written back with it, also where
// they continue into the next CONTINUE record; the plain text is still a string of its own.
TEST_F(RoundTrip, RichTextRunsAndPhoneticDataAreKept) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  xls::Font red;
  red.colorIndex = 10;
  uint16_t font = wb.Formats().AddFont(red);
  // The pool hands out strings in the order they are added, so this text comes first. With 8 bytes
  // of counts and 3 of string header it fills 8111 of the record's 8224 bytes, and the 300
  // characters of the next text cannot fit in the rest.
  s.SetText(2, 0, std::string(8100, 'f'));  // fills most of the SST record
  std::string longText(300, 'r');
  s.SetText(0, 0, longText);
  // Extra data belongs to a string of the pool, not to a cell, so the cell is asked which string
  // it uses.
  uint32_t index = s.FindCell(0, 0)->StringIndex();
  // The layout is a 16-bit run count, a 32-bit phonetic size, 4 bytes per run (first character,
  // font) and the phonetic bytes: 2 + 4 + 2 * 4 + 4 = 18 bytes. The font index is put in as a
  // single byte and must stay below 256.
  std::vector<uint8_t> extra = {2,    0,    4,
                                0,    0,    0,  // 2 runs, 4 bytes of phonetic data
                                0,    0,    static_cast<uint8_t>(font),
                                0,    5,    0,
                                0,    0,  // runs: char 0 red, char 5 font 0
                                0xAA, 0xBB, 0xCC,
                                0xDD};
  // Must come before the same text is set in row 1. As long as the string has no extra data, Add
  // would return its index again and both cells would share it.
  wb.Strings().SetExtra(index, extra);
  s.SetText(1, 0, longText);  // the plain text gets a string of its own
  EXPECT_NE(s.FindCell(1, 0)->StringIndex(), index);
  std::string path = Path("rich.xls");
  xls::SaveWorkbook(wb, path);
  auto back = xls::LoadWorkbook(path);
  EXPECT_FALSE(back.IsReadOnly());
  const xls::Sheet& b = back.GetSheet(0);
  const auto* kept = back.Strings().Extra(b.FindCell(0, 0)->StringIndex());
  ASSERT_NE(kept, nullptr);
  // The runs hold font indexes, so equal bytes mean that they still name the same fonts after
  // loading.
  EXPECT_EQ(*kept, extra);
  // Extra returns null for a string without such data; the plain cell must not have picked up the
  // runs of its equal text.
  EXPECT_EQ(back.Strings().Extra(b.FindCell(1, 0)->StringIndex()), nullptr);
  EXPECT_EQ(b.GetCell(0, 0).text, longText);
  EXPECT_EQ(b.GetCell(1, 0).text, longText);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok) << x.errorText;
  EXPECT_EQ((x.cells[{0, 0, 0}].value), longText);

  // A rich string longer than a record: its runs continue into the next CONTINUE.
  xls::Workbook big;
  // The 9000 characters alone exceed a record's 8224 bytes, so the runs after them fall into the
  // CONTINUE. This part goes through memory and needs no file.
  big.AddSheet("S").SetText(0, 0, std::string(9000, 'b'));
  big.Strings().SetExtra(big.GetSheet(0).FindCell(0, 0)->StringIndex(), extra);
  auto bigBack = xls::ReadWorkbook(xls::WriteWorkbookBytes(big));
  const auto* bigKept = bigBack.Strings().Extra(bigBack.GetSheet(0).FindCell(0, 0)->StringIndex());
  ASSERT_NE(bigKept, nullptr);
  EXPECT_EQ(*bigKept, extra);
  EXPECT_EQ(bigBack.GetSheet(0).GetCell(0, 0).text, std::string(9000, 'b'));
}

// A format index that names no cell format is written as the default one, never dangling.
TEST_F(RoundTrip, UnknownFormatIndexIsWrittenAsTheDefault) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  // A new workbook has far fewer cell formats than 3000. The index is accepted when the cell is
  // set and replaced when the workbook is written, and the value must stay.
  s.SetNumber(0, 0, 1, uint16_t{3000});
  std::string path = Path("xf.xls");
  xls::SaveWorkbook(wb, path);
  EXPECT_EQ(xls::LoadWorkbook(path).GetSheet(0).GetCell(0, 0).formatIndex, xls::kDefaultCellFormat);
  auto x = RunXlrd(path);
  ASSERT_TRUE(x.ok) << x.errorText;
  EXPECT_EQ((x.cells[{0, 0, 0}].value), "1.0");
}

TEST_F(RoundTrip, ReadOnlyWorkbookIsRefusedNamingItsContent) {
  xls::Workbook wb;
  wb.AddSheet("S");
  // One reason is enough to make the workbook read-only. The writer must refuse it and repeat the
  // reason in its message, so a user learns what stands in the way.
  wb.AddReadOnlyReason("macros (a VBA project)");
  try {
    xls::WriteWorkbookBytes(wb);
    FAIL() << "written";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::ReadOnly);
    EXPECT_THAT(e.what(), HasSubstr("macros"));
  }
  // A workbook without a single sheet is refused too.
  xls::Workbook empty;
  EXPECT_THROW(xls::WriteWorkbookBytes(empty), xls::Error);
}

}  // namespace

// Every way of adding finds equal texts and keeps indexes, in the narrow lookup and across the
// move to the wide one (here after 300 texts instead of 2^24).
TEST(StringPool, EqualTextsAreFoundAcrossGrowthAndTheWideLookup) {
  for (const uint32_t narrow : {300u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(narrow);
    xls::StringPool pool(narrow);
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
      texts.push_back("text " + std::to_string(i * 7919 % 5000) + std::string(i % 13, 'x'));
    std::vector<uint32_t> indexes(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i % 3 == 0) {
        indexes[i] = pool.Add(texts[i]);
      } else if (i % 3 == 1) {
        const std::string_view batch[] = {texts[i], texts[i]};
        uint32_t got[2];
        pool.AddBatch(batch, got);
        ASSERT_EQ(got[0], got[1]);
        indexes[i] = got[0];
      } else {
        indexes[i] = pool.AddUnique(texts[i]);  // every text differs, so unique is right here
      }
    }
    EXPECT_EQ(pool.Size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(pool.Get(indexes[i]), texts[i]);
      ASSERT_EQ(pool.Add(texts[i]), indexes[i]);
    }
    pool.DropLookup();
    EXPECT_EQ(pool.Add(texts[4999]), indexes[4999]);
    EXPECT_EQ(pool.Add(""), pool.Add(std::string()));
    EXPECT_EQ(pool.Get(pool.Add("")), "");
  }
}

// The pool's memory grows in place of copying: what it held stays, the bytes added are zero.
TEST(PageBuffer, GrowingKeepsTheBytesAndAddsZeros) {
  xls::PageBuffer buffer;
  buffer.Reserve(10);
  std::memcpy(buffer.Data(), "0123456789", 10);
  buffer.Populate(10);
  // Reserve may give more than the 10 bytes asked for, so the growth below is measured from the
  // real capacity.
  const size_t first = buffer.Capacity();
  // One byte more than eight times the old capacity forces the buffer to grow and makes offset
  // first * 8 valid for the check below.
  buffer.Reserve(first * 8 + 1);
  ASSERT_GT(buffer.Capacity(), first * 8);
  EXPECT_EQ(std::string(buffer.Data(), 10), "0123456789");
  EXPECT_EQ(buffer.Data()[first * 8], 0);
  buffer.Populate(buffer.Capacity() * 2);  // past the end: only up to the capacity
  EXPECT_EQ(buffer.Populated(), buffer.Capacity());
  xls::PageBuffer moved(std::move(buffer));
  // Moving hands over the memory and leaves the source without a pointer, so a single object owns
  // it.
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(std::string(moved.Data(), 10), "0123456789");
}

// The SST holds the texts cells use: every text of the pool (the SST is the pool as it is), or
// some of them (texts no cell uses any more are left out and the rest renumbered).
TEST_F(RoundTrip, TheSharedStringsAreTheTextsCellsUse) {
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    xls::Workbook wb;
    xls::Sheet& s = wb.AddSheet("S");
    for (uint32_t r = 0; r < 300; ++r) s.SetText(r, 0, "t" + std::to_string(r));
    if (overwrite)
      for (uint32_t r = 0; r < 300; r += 3) s.SetText(r, 0, "new " + std::to_string(r));  // t0, t3, ... unused
    s.SetText(0, 1, "t1");                                                                // a text used twice
    const std::string path = Path(overwrite ? "some.xls" : "all.xls");
    xls::SaveWorkbook(wb, path);
    const auto back = xls::LoadWorkbook(path);
    EXPECT_EQ(back.Strings().Size(), 300u);  // with overwrite, 100 texts of the pool were unused
    const auto x = RunXlrd(path);
    ASSERT_TRUE(x.ok) << x.errorText;
    for (uint32_t r = 0; r < 300; ++r) {
      const std::string expected = overwrite && r % 3 == 0 ? "new " + std::to_string(r) : "t" + std::to_string(r);
      ASSERT_EQ(back.GetSheet(0).GetCell(r, 0).text, expected) << r;
      ASSERT_EQ(x.cells.at({0, static_cast<int>(r), 0}).value, expected) << r;
    }
    EXPECT_EQ(x.cells.at({0, 0, 1}).value, "t1");
  }
}
