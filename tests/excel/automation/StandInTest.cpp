// The automation stand-in on its own: what its members do to real workbooks, how they fail
// (result code and description), the writer lock while a workbook is open, and the start path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AutomationTestSupport.h"
#include "excel/automation/ExcelObjects.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

using namespace transita::automation;
using autotest::TempDir;

// Runs the call and hands back the error its AutomationException carries, so a test can compare
// code and description in one expression. A call that returns normally is recorded as a non-fatal
// failure and yields a default AutomationError, so the test goes on. An exception of another type
// is not caught here and leaves the helper.
template <class F>
AutomationError FailureOf(F&& call) {
  try {
    call();
  } catch (const AutomationException& e) {
    return e.Error();
  }
  ADD_FAILURE() << "the call did not fail";
  return {};
}

TEST(StandInTest, NewWorkbookHasThreeSheetsAndKeepsTheLastOne) {
  Application app = Application::Start();
  Workbook book = app.GetWorkbooks().Add();
  Sheets sheets = book.GetSheets();
  ASSERT_EQ(sheets.Count(), 3);
  EXPECT_EQ(sheets.Item(1).Name(), "Sheet1");
  EXPECT_EQ(sheets.Item(3).Name(), "Sheet3");
  EXPECT_EQ(sheets.Item("sheet2").Name(), "Sheet2");  // names without regard to case

  // Positions count from 1, so with three sheets 0, 4 and -1 are all out of range; none wraps
  // round or is clamped to a sheet.
  for (int32_t bad : {0, 4, -1}) {
    AutomationError e = FailureOf([&] { sheets.Item(bad); });
    EXPECT_EQ(e.code, kBadIndex);
    EXPECT_EQ(e.description, "Unable to get the Item property of the Sheets class");
  }
  EXPECT_EQ(FailureOf([&] { sheets.Item("Nope"); }).code, kBadIndex);

  // The object is fetched before Sheet2 goes, which shows that it stays bound to its sheet while
  // the collection shrinks. The same Sheets object then counts one sheet, so it reads the workbook
  // afresh and not a list taken earlier.
  Worksheet first = sheets.Item(1);
  sheets.Item(2).Delete();
  first.Delete();
  ASSERT_EQ(sheets.Count(), 1);
  EXPECT_EQ(sheets.Item(1).Name(), "Sheet3");
  // The deleted sheet's object is gone; the last sheet cannot be deleted.
  EXPECT_EQ(FailureOf([&] { first.Name(); }).code, kDisconnected);
  AutomationError last = FailureOf([&] { sheets.Item(1).Delete(); });
  EXPECT_EQ(last.code, kExcelFailure);
  EXPECT_EQ(last.description, "Delete method of Worksheet class failed");
  app.Quit();
  // Quit cuts off objects fetched earlier as well as the application object itself; both answer
  // with the disconnected code instead of touching a closed workbook.
  EXPECT_EQ(FailureOf([&] { sheets.Count(); }).code, kDisconnected);
  EXPECT_EQ(FailureOf([&] { app.GetWorkbooks(); }).code, kDisconnected);
}

TEST(StandInTest, OpenWorkbookHoldsTheWriterLockUntilClosed) {
  TempDir dir;
  const std::string path = dir.File("held.xls");
  autotest::WriteWorkbook(path, {{"Data", {{"a", "b"}}}});

  Application app = Application::Start();
  Workbooks books = app.GetWorkbooks();
  Workbook book = books.Open(path);
  EXPECT_THROW(xls::WriterLock::Acquire(path), xls::Error);  // a second writer is refused
  // A second application (another thread's call) cannot open it for editing either.
  Application other = Application::Start();
  AutomationError e = FailureOf([&] { other.GetWorkbooks().Open(path); });
  EXPECT_EQ(e.code, kExcelFailure);
  EXPECT_THAT(e.description, HasSubstr("held.xls"));
  other.Quit();

  book.Close(false);
  xls::WriterLock lock = xls::WriterLock::Acquire(path);  // released by Close
  EXPECT_TRUE(lock.Held());
  // The test's own lock has to go before the next Open, which would otherwise be refused as a
  // second writer.
  lock.Release();

  // This object is still in scope when the lock is tried again below, so the release must come
  // from Quit and not from the object's destructor.
  Workbook again = books.Open(path);
  app.Quit();  // Quit releases what is open
  EXPECT_TRUE(xls::WriterLock::Acquire(path).Held());
}

TEST(StandInTest, SecondWriterIsRefusedAndTheFileIsLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.File("engine.xls");
  autotest::WriteWorkbook(path, {{"Orders", {{"id"}, {"1"}}}});
  const auto before = autotest::FileBytes(path);
  // The workbook engine's session holds the file.
  xls::WriterLock session = xls::WriterLock::Acquire(path);

  Application app = Application::Start();
  AutomationError open = FailureOf([&] { app.GetWorkbooks().Open(path); });
  EXPECT_EQ(open.code, kExcelFailure);
  EXPECT_FALSE(open.description.empty());

  // A new workbook has no path yet, so it meets the lock only when SaveAs names the held file. The
  // description must equal the one Open gave, so both routes report the refusal in the same words.
  Workbook fresh = app.GetWorkbooks().Add();
  AutomationError save = FailureOf([&] { fresh.SaveAs(path, xlWorkbookNormal); });
  EXPECT_EQ(save.code, kExcelFailure);
  EXPECT_EQ(save.description, open.description);
  app.Quit();
  // The session lock is still held here, so the comparison covers the refused Open, the refused
  // SaveAs and the Quit that dropped the unsaved workbook.
  EXPECT_EQ(autotest::FileBytes(path), before);
}

TEST(StandInTest, SaveAsArgumentsAndSharedWorkbooks) {
  TempDir dir;
  Application app = Application::Start();
  Workbook book = app.GetWorkbooks().Add();
  EXPECT_FALSE(book.MultiUserEditing());
  EXPECT_EQ(FailureOf([&] { book.Save(); }).code, kExcelFailure);  // no file name yet
  EXPECT_EQ(FailureOf([&] { book.SaveAs(dir.File("a.xls"), 51); }).code, kExcelFailure);
  EXPECT_EQ(FailureOf([&] { book.SaveAs(dir.File("a.xls"), xlWorkbookNormal, "secret"); }).code, kExcelFailure);
  // The refused format and the refused password must both fail before anything is written, leaving
  // no empty or partial file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.xls")));

  book.SaveAs(dir.File("a.xls"), xlWorkbookNormal, "", "", 0, 0, xlShared);
  EXPECT_TRUE(book.MultiUserEditing());
  // ExclusiveAccess changes state as well as answering: it ends the sharing that xlShared began,
  // which is why MultiUserEditing is asked on both sides of it.
  EXPECT_TRUE(book.ExclusiveAccess());
  EXPECT_FALSE(book.MultiUserEditing());
  EXPECT_EQ(book.FullName(), dir.File("a.xls"));
  app.Quit();
  autotest::XlrdBook x = autotest::ReadWithXlrd(dir.File("a.xls"));
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
}

TEST(StandInTest, ReadOnlyWorkbookFailsOnSaveWithTheLibrarysReason) {
  TempDir dir;
  // A workbook with a stream beside its Workbook stream that cannot be read (its first sector
  // is past the end of the file), which the library cannot keep.
  xls::Workbook made;
  made.AddSheet("Data").SetText(0, 0, "a");
  // The second stream is 5000 bytes because a compound file keeps streams below 4096 bytes in its
  // mini stream. At this size the start sector in the directory entry refers to an ordinary sector
  // of the file.
  std::vector<uint8_t> file =
      xls::WriteCompoundFile({{"Workbook", xls::WriteWorkbookStream(made)}, {"Broken", std::vector<uint8_t>(5000)}});
  const std::u16string name = u"Broken";
  // Directory entries store their names in UTF-16LE, so the bytes of the u"" literal can be
  // searched for directly on a little-endian machine. The name is the first field, so the match is
  // also the start of the entry.
  const auto entry = std::search(file.begin(), file.end(), reinterpret_cast<const uint8_t*>(name.data()),
                                 reinterpret_cast<const uint8_t*>(name.data() + name.size()));
  ASSERT_NE(entry, file.end());
  const size_t startSector = static_cast<size_t>(entry - file.begin()) + 116;  // in the directory entry
  // The four bytes F0 F0 F0 00 read little-endian as sector 0x00F0F0F0, about 15.8 million, far
  // beyond this small file. The zero top byte keeps the value clear of the reserved markers near
  // 0xFFFFFFFF, so it still counts as a sector number.
  for (size_t i = 0; i < 4; ++i) file[startSector + i] = i < 3 ? 0xF0 : 0x00;
  const std::string copy = dir.File("broken.xls");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is loaded below.
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(xls::LoadWorkbook(copy).IsReadOnly());
  const auto before = autotest::FileBytes(copy);

  Application app = Application::Start();
  Workbook book = app.GetWorkbooks().Open(copy);
  // Opening and editing in memory both work on a read-only workbook; only Save fails.
  book.GetSheets().Item(1).GetRange("A1").SetHorizontalAlignment(xlCenter);
  AutomationError e = FailureOf([&] { book.Save(); });
  EXPECT_EQ(e.code, kExcelFailure);
  std::string reason;
  // The expected text is taken from the library itself by loading and saving the same file
  // directly. Were that save to succeed, reason would stay empty and the substring check below
  // would fail.
  try {
    xls::Workbook wb = xls::LoadWorkbook(copy);
    xls::SaveWorkbook(wb, dir.File("other.xls"));
  } catch (const xls::Error& le) {
    reason = le.what();
  }
  EXPECT_THAT(reason, HasSubstr("a stream that cannot be read (\"Broken\")"));
  EXPECT_EQ(e.description, reason);
  app.Quit();
  EXPECT_EQ(autotest::FileBytes(copy), before);
}

TEST(StandInTest, RangesNamesAndValues) {
  Application app = Application::Start();
  Workbook book = app.GetWorkbooks().Add();
  Worksheet sheet = book.GetSheets().Item(1);
  // Each text breaks one rule of an .xls reference: rows run from 1 to 65536 and columns from A to
  // IV (256). IW is 9 * 26 + 23 = 257, one too many, and ABC is 731. "A1:B" lacks a row in its
  // second half, and "1A" has its parts reversed.
  for (const char* bad : {"A0", "IW1", "A1:B", "1A", "", "A65537", "ABC1"})
    EXPECT_EQ(FailureOf([&] { sheet.GetRange(bad); }).code, kExcelFailure) << bad;
  Range range = sheet.GetRange("$A$1:$C$10");
  // CellRange is zero-based with inclusive ends, in the order first row, last row, first column,
  // last column, so rows 1 to 10 and columns A to C become 0, 9, 0, 2.
  EXPECT_EQ(range.Cells(), (xls::CellRange{0, 9, 0, 2}));
  range.SetName("Orders");
  EXPECT_EQ(book.GetNames().Item("orders").Value(), "=Sheet1!$A$1:$C$10");
  AutomationError missing = FailureOf([&] { book.GetNames().Item("Nothing"); });
  EXPECT_EQ(missing.code, kBadIndex);
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").SetName("has space"); }).code, kExcelFailure);
  book.GetNames().Item("Orders").Delete();
  EXPECT_EQ(book.GetNames().Count(), 0);

  EXPECT_EQ(sheet.GetRange("B2").Value().type, Variant::Type::Empty);
  EXPECT_EQ(VariantToText(sheet.GetRange("B2").Value()), "");
  // A range of several cells gives its value as rows, unlike the single cell above, so turning it
  // into text is a type mismatch.
  EXPECT_EQ(sheet.GetRange("A1:B2").Value().rows.size(), 2u);
  EXPECT_EQ(FailureOf([&] { VariantToText(sheet.GetRange("A1:B2").Value()); }).code, kTypeMismatch);
  EXPECT_EQ(VariantToText(Variant::FromNumber(12.5)), "12.5");
  EXPECT_EQ(VariantToText(Variant::FromNumber(3)), "3");
  EXPECT_FLOAT_EQ(VariantToSingle(Variant::FromText("10")), 10.0f);
  EXPECT_EQ(FailureOf([&] { VariantToSingle(Variant::MakeNull()); }).code, kTypeMismatch);

  EXPECT_DOUBLE_EQ(sheet.GetRange("A1:A2").GetFont().Size().number, 10.0);
  sheet.GetRange("A2").GetFont().SetSize(14);
  EXPECT_EQ(sheet.GetRange("A1:A2").GetFont().Size().type, Variant::Type::Null);  // mixed sizes
  // The values from here on lie just outside what Excel takes: column widths end at 255, border
  // indexes at 12 and palette colours at 56.
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").SetColumnWidth(256); }).code, kExcelFailure);
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").SetHorizontalAlignment(99); }).code, kExcelFailure);
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").GetBorders().Item(13); }).code, kBadIndex);
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").GetInterior().SetColorIndex(57); }).code, kExcelFailure);
  EXPECT_EQ(FailureOf([&] { sheet.GetRange("A1").GetFont().SetFontStyle("Heavy"); }).code, kExcelFailure);
  EXPECT_EQ(FailureOf([&] { sheet.SetName("bad/name"); }).code, kExcelFailure);
  app.Quit();
}

TEST(StandInTest, StartFailsWhenExcelIsUnavailable) {
  // The two failures differ: a program name that is not known is an invalid class string, while a
  // well-formed class id that nothing answers to is not registered. Excel's own class id starts it
  // just as the default does.
  EXPECT_EQ(FailureOf([] { Application::Start("Word.Application"); }).code, kInvalidClassString);
  EXPECT_EQ(FailureOf([] { Application::Start("{00000000-0000-0000-0000-000000000000}"); }).code, kClassNotRegistered);
  Application::Start("{00024500-0000-0000-C000-000000000046}").Quit();

  ::setenv("TRANSITA_NO_EXCEL", "1", 1);
  EXPECT_EQ(FailureOf([] { Application::Start(); }).code, kClassNotRegistered);
  ::setenv("TRANSITA_NO_EXCEL", "0", 1);
  // A value of "0" leaves Excel available, so setting the variable is not enough to block the
  // start. It belongs to the whole process and is removed afterwards so that later tests can start
  // Excel.
  Application::Start().Quit();
  ::unsetenv("TRANSITA_NO_EXCEL");

  // An error returned by the hook becomes the failure of Start. The hook is static and outlives
  // this test unless it is cleared, so the last Start checks that clearing it works.
  Application::SetStartHook([] { return std::optional<AutomationError>(AutomationError{kOutOfMemory, ""}); });
  EXPECT_EQ(FailureOf([] { Application::Start(); }).code, kOutOfMemory);
  Application::SetStartHook(nullptr);
  Application::Start().Quit();
}

TEST(StandInTest, ResultCodeMessages) {
  // Codes from 0x80040201 to 0x8004FFFF are numbered by their distance from 0x80040200: 0x8004FFFF
  // gives 0xFFFF - 0x0200 = 65023. The last two rows lie just outside either end of that range and
  // fall back to the hexadecimal text.
  const struct {
    ResultCode code;
    const char* text;
  } cases[] = {
      {kExcelFailure, "Unknown error 0x800A03EC"},
      {kBadIndex, "Invalid index."},
      {kTypeMismatch, "Type mismatch."},
      {kOutOfMemory, "Not enough storage is available to complete this operation."},
      {kClassNotRegistered, "Class not registered."},
      {0x80040201, "IDispatch error #1"},
      {0x8004FFFF, "IDispatch error #65023"},
      {0x80040200, "Unknown error 0x80040200"},
      {0x80050000, "Unknown error 0x80050000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultCodeMessage(c.code), c.text) << std::hex << c.code;
}

}  // namespace

namespace {

// The program drops a table through Worksheet.Delete: a sheet that another sheet's formulas
// use stays, and the failure says which cell uses it; a sheet nothing uses goes.
TEST(StandInTest, DeleteKeepsASheetThatFormulasUse) {
  const std::filesystem::path source = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "poi_44861.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  TempDir dir;
  const std::string copy = dir.File("report.xls");
  std::filesystem::copy_file(source, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);  // the test data is read-only
  Application app = Application::Start();
  Workbook book = app.GetWorkbooks().Open(copy);
  AutomationError e = FailureOf([&] { book.GetSheets().Item("data").Delete(); });
  EXPECT_EQ(e.code, kExcelFailure);
  EXPECT_THAT(e.description, HasSubstr("the formula in 'reporting'!A1"));
  // The refused delete must leave the workbook usable, so the same open workbook drops an unused
  // sheet and is saved.
  book.GetSheets().Item("Feuil3").Delete();
  book.Save();
  app.Quit();
  const xls::Workbook saved = xls::LoadWorkbook(copy);
  ASSERT_EQ(saved.SheetCount(), 2u);
  // The first sheet must still have formulas after the save, so dropping the other sheet did not
  // strip them.
  EXPECT_GT(saved.GetSheet(0).Formulas().size(), 0u);
}

}  // namespace
