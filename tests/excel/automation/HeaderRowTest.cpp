// The header rows of MSEXCEL_SetTableHead on real workbooks, read back with xlrd (bold, centred,
// borders, fill colour, frozen first row, column widths), the column-letter walk and the width
// formula.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AutomationTestSupport.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/OpenWorkbook.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Reader.h"
#include "xls/RecordIds.h"
#include "xls/Writer.h"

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

// What tells a file written again from one left alone: its bytes, its inode (a save replaces
// the file) and its modification time.
struct FileState {
  std::vector<unsigned char> bytes;
  ino_t inode = 0;
  struct timespec mtime {};
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = autotest::FileBytes(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    state.inode = st.st_ino;
    state.mtime = st.st_mtim;
  }
  return state;
}

// The tables the program made (a sheet with a defined name of its name, or of the name CREATE
// TABLE makes of it, over an area from A1) get their header rows; the user's own sheets, with
// data in their first row or a name of their own elsewhere, are left as they were.
TEST(SetTableHeadTest, FormatsTheHeaderRowOfEveryTableTheProgramMade) {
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
                           {"Empty", {}},
                           {"Ship-Regions", {{"region", "ships"}}},
                           {"Notes", {{"2024-01-05", "paid"}, {"2024-02-11", "open"}}},
                           {"Report", {{"Totals"}, {}, {"", "north", "12"}, {"", "south", "7"}}}},
                          {{"Wide", "Wide!$A$1:$AD$2"},
                           {"Gap", "Gap!$A$1:$E$2"},
                           {"Example", "Example!$A$1:$C$1"},
                           {"Full", "Full!$A$1:$IV$1"},
                           {"Ship_Regions", "'Ship-Regions'!$A$1:$B$1"},
                           {"Report", "Report!$B$3:$C$4"}});
  const std::vector<int> tables = {0, 1, 2, 3, 5};
  const std::vector<int> userSheets = {4, 6, 7};
  TestHost host;
  host.catalogName = database;
  host.controller.ControllerState = RunnerState::Processing;
  MSEXCEL_SetTableHead(host, "Orders");

  EXPECT_TRUE(host.controller.Scripted().Records().empty()) << host.controller.Scripted().MessageTexts()[0];
  EXPECT_TRUE(host.controller.Logged("MSEXCEL_SetTableHead of [Orders]"));
  EXPECT_EQ(host.controller.ControllerState.load(), RunnerState::Processing);  // the tasks go on
  EXPECT_TRUE(host.waits.empty());
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "SetCatalog[]", "Connect"}));

  autotest::XlrdBook x = autotest::ReadWithXlrd(database + ".xls");
  ASSERT_TRUE(x.ok) << x.error;
  ASSERT_EQ(x.sheets.size(), 8u);
  for (int sheet : tables) {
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
  EXPECT_EQ(x.widths.at({5, 0}), HeaderColumnWidth(6, 10.0f) * 256);
  // The user's sheets: no frozen row, no widths, no formatted first row.
  for (int sheet : userSheets) {
    EXPECT_EQ(x.panes.at(sheet), std::make_tuple(0, 0, 0)) << sheet;
    EXPECT_EQ(x.rowFormats.count({sheet, 0}), 0u) << sheet;
    for (int col = 0; col < 3; ++col) {
      EXPECT_EQ(x.widths.count({sheet, col}), 0u) << sheet << "," << col;
      if (x.formats.count({sheet, 0, col})) {
        EXPECT_EQ(x.formats.at({sheet, 0, col}).bold, 0) << sheet << "," << col;
        EXPECT_EQ(x.formats.at({sheet, 0, col}).pattern, 0) << sheet << "," << col;
      }
    }
  }
  EXPECT_EQ(x.cells.at({6, 0, 0}), "2024-01-05");

  // Formatting again changes nothing: equal formats are shared, the freeze stays at row 1, and
  // the file is not written at all.
  const size_t fileSize = autotest::FileBytes(database + ".xls").size();
  const FileState formatted = StateOf(database + ".xls");
  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_TRUE(host.controller.Scripted().Records().empty());
  EXPECT_EQ(autotest::FileBytes(database + ".xls").size(), fileSize);
  EXPECT_TRUE(StateOf(database + ".xls") == formatted);
  autotest::XlrdBook again = autotest::ReadWithXlrd(database + ".xls");
  EXPECT_EQ(again.widths, x.widths);
  EXPECT_EQ(again.panes, x.panes);
  EXPECT_EQ(again.cells, x.cells);

  const std::vector<std::string> csv = autotest::ReadWithSsconvert(database + ".xls");
  ASSERT_EQ(csv.size(), 8u);
  EXPECT_EQ(csv[1], "one,two,three,,five\n1,2,3,4,5\n");
  EXPECT_EQ(csv[2].rfind("ABCDEFGHIJ,abc,Größe", 0), 0u) << csv[2];
}

// Header rows formatted already, with the user's own sheet shown: the step activates each
// table's sheet to freeze its first row, finds nothing to change and shows the user's sheet
// again, so the file is not written. A table added since gets its header row and is shown.
TEST(SetTableHeadTest, HeaderRowsFormattedAlreadyLeaveTheFileAndTheSheetShownAlone) {
  TempDir dir;
  const std::string database = dir.File("book");
  const std::string file = database + ".xls";
  autotest::WriteWorkbook(file, {{"Orders", {{"id", "customer"}, {"1", "Ann"}}}, {"Notes", {{"a note"}}}},
                          {{"Orders", "Orders!$A$1:$B$2"}});
  TestHost host;
  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Orders");
  {
    xls::Workbook wb = xls::LoadWorkbook(file);
    ASSERT_EQ(wb.ActiveSheet(), 0u);  // the table formatted last
    wb.SetActiveSheet(1);
    xls::SaveWorkbook(wb, file);
  }
  const FileState before = StateOf(file);

  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_TRUE(host.controller.Scripted().Records().empty());
  EXPECT_TRUE(StateOf(file) == before);
  EXPECT_EQ(xls::LoadWorkbook(file).ActiveSheet(), 1u);

  {
    xls::Workbook wb = xls::LoadWorkbook(file);
    wb.AddSheet("Items").SetText(0, 0, "sku");
    wb.SetName({"Items", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Items!$A$1")}});
    xls::SaveWorkbook(wb, file);
  }
  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Items");
  EXPECT_EQ(xls::LoadWorkbook(file).ActiveSheet(), 2u);
  const autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.formats.at({2, 0, 0}).bold, 1);
  EXPECT_EQ(x.formats.at({0, 0, 0}).bold, 1);
}

// The Workbook stream of `book` without its FONT records, as some programs write a workbook:
// the sheets' positions in BOUNDSHEET are moved by the bytes taken out before them.
std::vector<uint8_t> StreamWithoutFonts(const xls::Workbook& book) {
  const std::vector<uint8_t> stream = xls::WriteWorkbookStream(book);
  std::vector<uint8_t> out;
  std::vector<size_t> boundSheets;  // where each BOUNDSHEET's data starts in `out`
  size_t removed = 0, firstSheet = stream.size();
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint16_t id = static_cast<uint16_t>(stream[at] | (stream[at + 1] << 8));
    const size_t length = static_cast<size_t>(stream[at + 2] | (stream[at + 3] << 8));
    if (id == static_cast<uint16_t>(xls::RecordId::Font)) {
      removed += 4 + length;
    } else {
      if (id == static_cast<uint16_t>(xls::RecordId::BoundSheet)) boundSheets.push_back(out.size() + 4);
      if (id == static_cast<uint16_t>(xls::RecordId::Bof) && at > 0 && firstSheet == stream.size()) firstSheet = at;
      out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    }
    at += 4 + length;
  }
  EXPECT_GT(removed, 0u);
  EXPECT_LT(firstSheet, stream.size());
  for (size_t pos : boundSheets) {
    uint32_t sheet =
        out[pos] | (out[pos + 1] << 8) | (out[pos + 2] << 16) | (static_cast<uint32_t>(out[pos + 3]) << 24);
    sheet -= static_cast<uint32_t>(removed);
    for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<uint8_t>(sheet >> (8 * i));
  }
  return out;
}

// A workbook another program wrote without FONT records: its formats refer to fonts it does
// not hold. The header step gives it the fonts, as Excel does, and formats the header row
// without a failure.
TEST(SetTableHeadTest, AWorkbookWithoutFontRecordsGetsTheFontsItsHeaderRowNeeds) {
  TempDir dir;
  const std::string database = dir.File("fontless");
  xls::Workbook book;
  xls::Sheet& orders = book.AddSheet("Orders");
  orders.SetText(0, 0, "id");
  orders.SetText(0, 1, "customer name");
  orders.SetText(1, 0, "1");
  book.AddSheet("Notes").SetText(0, 0, "a note");
  book.SetName({"Orders", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(book, "Orders!$A$1:$B$2")}});
  const std::vector<uint8_t> file = xls::WriteCompoundFile({{"Workbook", StreamWithoutFonts(book)}});
  xls::SaveFileAtomically(database + ".xls", file);
  ASSERT_EQ(xls::LoadWorkbook(database + ".xls").Formats().FontCount(), 0u);

  TestHost host;
  host.catalogName = database;
  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_TRUE(host.controller.Scripted().Records().empty()) << host.controller.Scripted().MessageTexts()[0];
  for (const LogLine& line : host.controller.Lines()) EXPECT_NE(line.severity, Severity::Error) << line.text;

  const xls::Workbook back = xls::LoadWorkbook(database + ".xls");
  EXPECT_GE(back.Formats().FontCount(), 5u);  // the four of every workbook and the bold one
  const autotest::XlrdBook x = autotest::ReadWithXlrd(database + ".xls");
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.formats.at({0, 0, 1}).bold, 1);
  EXPECT_EQ(x.formats.at({0, 0, 1}).fontHeight, 200);
  EXPECT_EQ(x.formats.at({0, 1, 0}).bold, 0);
  EXPECT_EQ(x.widths.at({0, 1}), HeaderColumnWidth(13, 10.0f) * 256);
  EXPECT_EQ(x.panes.at(0), std::make_tuple(1, 1, 0));
  EXPECT_EQ(x.cells.at({1, 0, 0}), "a note");
}

// The main window with a real workbook-provider target: the session, released and connected
// again as the Excel operations ask.
class JetHost : public TestHost {
 public:
  std::shared_ptr<Session> SideSession(Side) const override { return session; }
  void ReleaseSideConnection(Side side) override {
    session.reset();
    TestHost::ReleaseSideConnection(side);
  }
  bool ConnectSide(Side side) override {
    TestHost::ConnectSide(side);
    PropertySet init;
    AddBstrProperty(init, DBPROP_INIT_DATASOURCE, sourceName);
    AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kJetProgId, init);
    return opened && OpenSession(opened.dataSource, session) == S_OK;
  }
  std::shared_ptr<Session> session;
};

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A target the workbook provider holds in this process: the header rows are formatted on the
// workbook in memory, the reconnect takes that same workbook up again, and nothing is saved or
// read until the task commits, which writes it once with its rows and header rows.
TEST(SetTableHeadTest, AWorkbookTheSessionHoldsIsFormattedInMemoryAndSavedOnceByTheCommit) {
  RegisterWorkbookProvider();
  TempDir dir;
  const std::string database = dir.File("held");
  autotest::WriteWorkbook(database + ".xls", {{"Orders", {{"id", "customer"}}}, {"Notes", {{"a note"}}}},
                          {{"Orders", "Orders!$A$1:$B$1"}});
  JetHost host;
  host.catalogName = database;
  host.sourceName = database + ".xls";
  ASSERT_TRUE(host.ConnectSide(kTargetSide));
  host.steps.clear();
  ASSERT_TRUE(ExecuteSql(host.controller, host.session, "insert into Orders values ('1','Ann')", Report::Quiet));
  const std::shared_ptr<jet::OpenWorkbook> held = WorkbookOfSession(host.session);
  ASSERT_NE(held, nullptr);
  const uint64_t saves = held->SaveCount();
  const ino_t inode = InodeOf(database + ".xls");
  const std::vector<unsigned char> bytes = autotest::FileBytes(database + ".xls");

  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_TRUE(host.controller.Scripted().Records().empty()) << host.controller.Scripted().MessageTexts()[0];
  EXPECT_TRUE(host.controller.Logged("MSEXCEL_SetTableHead of [Orders]"));
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "SetCatalog[]", "Connect"}));
  EXPECT_EQ(WorkbookOfSession(host.session), held);  // taken up again, not read from the file
  EXPECT_EQ(held->SaveCount(), saves);
  EXPECT_EQ(InodeOf(database + ".xls"), inode);
  EXPECT_EQ(autotest::FileBytes(database + ".xls"), bytes);
  // The writer lock stayed with the workbook all along.
  EXPECT_THROW(xls::WriterLock::Acquire(database + ".xls"), xls::Error);
  // The session goes on with the same tables.
  ASSERT_TRUE(ExecuteSql(host.controller, host.session, "insert into Orders values ('2','Bo')", Report::Quiet));

  ASSERT_EQ(host.session->Commit(), S_OK);
  EXPECT_EQ(held->SaveCount(), saves + 1);
  autotest::XlrdBook x = autotest::ReadWithXlrd(database + ".xls");
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.rowFormats.at({0, 0}).bold, 1);
  EXPECT_EQ(x.panes.at(0), std::make_tuple(1, 1, 0));
  EXPECT_EQ(x.widths.at({0, 1}), HeaderColumnWidth(8, 10.0f) * 256);
  EXPECT_EQ(x.cells.at({0, 2, 1}), "Bo");
  EXPECT_EQ(x.names.at("Orders"), (autotest::XlrdArea{0, 0, 3, 0, 2}));
  EXPECT_EQ(x.panes.at(1), std::make_tuple(0, 0, 0));  // the user's sheet as it was
  EXPECT_EQ(x.rowFormats.count({1, 0}), 0u);
}

// A task refused before it changed anything (its CREATE TABLE met the sheet) formats header
// rows that are formatted already: nothing is handed to the engine, and neither the commit
// nor the release writes the file.
TEST(SetTableHeadTest, ARefusedCreateOnAHeldWorkbookSavesNothing) {
  RegisterWorkbookProvider();
  TempDir dir;
  const std::string database = dir.File("held");
  const std::string file = database + ".xls";
  autotest::WriteWorkbook(file, {{"Orders", {{"id", "customer"}, {"1", "Ann"}}}, {"Notes", {{"a note"}}}},
                          {{"Orders", "Orders!$A$1:$B$2"}});
  {
    TestHost plain;
    plain.catalogName = database;
    MSEXCEL_SetTableHead(plain, "Orders");
  }
  const FileState before = StateOf(file);
  {
    JetHost host;
    host.catalogName = database;
    host.sourceName = file;
    ASSERT_TRUE(host.ConnectSide(kTargetSide));
    EXPECT_FALSE(
        ExecuteSql(host.controller, host.session, "create table Orders (id Text, customer Text)", Report::Quiet));
    const std::shared_ptr<jet::OpenWorkbook> held = WorkbookOfSession(host.session);
    ASSERT_NE(held, nullptr);
    MSEXCEL_SetTableHead(host, "Orders");
    EXPECT_TRUE(host.controller.Scripted().Records().empty()) << host.controller.Scripted().MessageTexts()[0];
    EXPECT_EQ(WorkbookOfSession(host.session), held);
    ASSERT_EQ(host.session->Commit(), S_OK);
    EXPECT_EQ(held->SaveCount(), 0u);
  }  // the release
  EXPECT_TRUE(StateOf(file) == before);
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
