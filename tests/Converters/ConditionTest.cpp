// Migration conditions: the file, the dialog's Test and Save, the tooltip, and a stored
// condition limiting (or, when invalid, failing) a ConvertTable task end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <set>

#include "Converters/Conditions.h"
#include "Converters/MsExcelConversion.h"
#include "platform/Profile.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/widgets/Controls.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ConditionTest = MigrationTest;

// Null when the dialog has no control with this id or the control is of another class, because
// qobject_cast checks the type at run time.
QPlainTextEdit* Edit(CConditionDlg& dialog, int id) {
  return qobject_cast<QPlainTextEdit*>(ui::FindControl(&dialog, id));
}
QPushButton* Button(CConditionDlg& dialog, int id) { return qobject_cast<QPushButton*>(ui::FindControl(&dialog, id)); }

TEST_F(ConditionTest, FileKeepsOneConditionPerDatabaseAndTableAndTheTooltipShowsIt) {
  const std::string file = m_controller->ConditionFilePath;
  // The file is there before the first write, and a table with no entry in it reads as "Convert
  // All".
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(ConditionTooltipText(file, "sales", "Orders"), "Convert All");
  ASSERT_TRUE(WriteCondition(file, "sales", "Orders", "CustomerID = 3"));
  // The same table name under a second database: both reads below must return their own text, so
  // the key is the pair and not the table alone.
  ASSERT_TRUE(WriteCondition(file, "inventory", "Orders", "ShipCity = 'Bern'"));
  EXPECT_EQ(ReadCondition(file, "sales", "Orders"), "CustomerID = 3");
  EXPECT_EQ(ReadCondition(file, "inventory", "Orders"), "ShipCity = 'Bern'");
  EXPECT_EQ(ConditionTooltipText(file, "sales", "Orders"), "Condition : CustomerID = 3");
  // Saving an empty tested condition means no condition again.
  ASSERT_TRUE(WriteCondition(file, "sales", "Orders", ""));
  EXPECT_EQ(ConditionTooltipText(file, "sales", "Orders"), "Convert All");
  // Lines become one line; the longest condition the dialog takes comes back whole.
  ASSERT_TRUE(WriteCondition(file, "sales", "Customers", "Country = 'France'\r\nor\nCountry = 'Spain'"));
  // The CR LF pair counts as one line break and gives one blank, just as the lone LF does, so "or"
  // ends up with a single blank on each side.
  EXPECT_EQ(ReadCondition(file, "sales", "Customers"), "Country = 'France' or Country = 'Spain'");
  // The two keys are Customers and the emptied Orders: writing an empty condition leaves the key
  // in place with an empty value. The line breaks in the Customers text added no key.
  EXPECT_EQ(GetPrivateProfileKeys("sales", file).size(), 2u);
  // "CustomerID in (" is 15 characters and ")" one more, so filling with the maximum less 17 gives
  // one below the maximum; the "9" appended below reaches it exactly.
  const std::string longest = "CustomerID in (" + std::string(kMaxConditionLength - 17, '1') + ")";
  ASSERT_EQ(longest.size(), kMaxConditionLength - 1);
  ASSERT_TRUE(WriteCondition(file, "sales", "Long", longest + "9"));
  EXPECT_EQ(ReadCondition(file, "sales", "Long"), longest + "9");
  // Wide characters are not cut either (1,024 characters are 3,072 bytes here).
  std::string wide;
  // Each of these characters takes three bytes in UTF-8. With the 10 characters around them the
  // text is 6 characters below the maximum but nearly three times that in bytes, so a limit or
  // buffer counted in bytes would cut it.
  for (size_t i = 0; i < kMaxConditionLength - 16; ++i) wide += "北";
  ASSERT_TRUE(WriteCondition(file, "sales", "Wide", "City <> '" + wide + "'"));
  EXPECT_EQ(ReadCondition(file, "sales", "Wide"), "City <> '" + wide + "'");
}

TEST_F(ConditionTest, NamesWithTheFilesOwnCharactersKeepTheirOwnConditions) {
  const std::string file = m_controller->ConditionFilePath;
  // Each name holds a character that an ini-style file or the escaping itself uses, beside a plain
  // neighbour it could collide with. Unescaped, the key "a=b" would read back as key "a" with a
  // value starting "b=", and the section "db]x" could end at its first bracket and become "db".
  const std::pair<std::string, std::string> names[] = {
      {"sales", "a=b"},   {"sales", "a"},    {"sales", "[x]"}, {"sales", ";note"},
      {"sales", " pad "}, {"sales", "100%"}, {"db]x", "T"},    {"db", "T"},
  };
  // All eight are written before the first is read, each with its own number, so a name that
  // overwrote another's entry shows up as a wrong number.
  int n = 0;
  for (const auto& [database, table] : names)
    ASSERT_TRUE(WriteCondition(file, database, table, "id = " + std::to_string(++n)));
  n = 0;
  for (const auto& [database, table] : names)
    EXPECT_EQ(ReadCondition(file, database, table), "id = " + std::to_string(++n)) << database << "/" << table;
  EXPECT_EQ(ConditionFileName("Orders"), "Orders");
  EXPECT_EQ(ConditionFileName("Order Details"), "Order Details");
  // "=" is written as a percent sign and its hex code, 3D; a blank inside a name needs no escape.
  EXPECT_EQ(ConditionFileName("a=b"), "a%3Db");
}

TEST_F(ConditionTest, FileNamesOfObjectsStayInTheirFolderAndNeverShareAFile) {
  struct Case {
    std::string name;
    std::string file;
  };
  // The percent sign has to be escaped too: otherwise a table really named "a%2Fb" would get the
  // same file as "a/b". Letters outside ASCII stay as they are.
  const Case cases[] = {
      {"Orders", "Orders"},   {"Ship-Regions", "Ship-Regions"}, {"a/b", "a%2Fb"},   {"..", "%2E%2E"}, {".", "%2E"},
      {"X.data", "X%2Edata"}, {"tab\there", "tab%09here"},      {"100%", "100%25"}, {"北京", "北京"},
  };
  std::set<std::string> files;
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionFileName(c.name), c.file) << c.name;
    EXPECT_THAT(ConversionFileName(c.name), Not(HasSubstr("/")));
    files.insert(ConversionFileName(c.name));
  }
  EXPECT_EQ(files.size(), std::size(cases));
  // Long names are cut, stay apart and keep within a file name's limit.
  const std::string a = std::string(300, 'a'), b = std::string(300, 'a') + "b";
  // Both names begin with the same 300 letters, so cutting alone would make them equal; the result
  // has to depend on the part cut off as well.
  EXPECT_NE(ConversionFileName(a), ConversionFileName(b));
  // The 60 slashes grow to three characters each, which makes 200 + 180 = 380, so the limit has to
  // hold for the escaped name and not just for the original 260 characters.
  EXPECT_LE(ConversionFileName(std::string(200, 'x') + std::string(60, '/')).size(), 240u);
}

TEST_F(ConditionTest, TestCountsTheRowsAndSaveStoresOnlyTheTestedCondition) {
  ConnectSides();
  CConditionDlg dialog(*m_controller, "sales", "Orders");
  EXPECT_EQ(dialog.SelectLabelText(), "select * from Orders where");
  ASSERT_NE(Edit(dialog, kConditionEdit), nullptr);
  EXPECT_TRUE(Edit(dialog, kConditionEdit)->toPlainText().isEmpty());
  // Save stays disabled until a Test has passed, even for the empty condition.
  EXPECT_FALSE(Button(dialog, kConditionSave)->isEnabled());
  EXPECT_TRUE(Button(dialog, kConditionTest)->isDefault());

  // An empty condition is tested as no filter, so the count is the whole table.
  Button(dialog, kConditionTest)->click();
  EXPECT_EQ(dialog.ResultText(), "Test successfully!\r\n  4500 Records can be converted.");
  EXPECT_TRUE(Button(dialog, kConditionSave)->isEnabled());

  Edit(dialog, kConditionEdit)->setPlainText("CustomerID = 3");
  Button(dialog, kConditionTest)->click();
  EXPECT_EQ(dialog.ResultText(), "Test successfully!\r\n  180 Records can be converted.");
  // The box now holds text that was never tested, and Save has not been clicked since the Test of
  // "CustomerID = 3". What reaches the file must be that tested text, not what the box shows.
  Edit(dialog, kConditionEdit)->setPlainText("CustomerID = 4");
  Button(dialog, kConditionSave)->click();
  EXPECT_FALSE(Button(dialog, kConditionSave)->isEnabled());
  EXPECT_EQ(ReadCondition(m_controller->ConditionFilePath, "sales", "Orders"), "CustomerID = 3");

  // The stored condition limits the copy to the rows the Test counted.
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  // The log names the condition that filtered the rows, before the rows.
  const long filtered = IndexOf("[Orders] only the rows where CustomerID = 3 (the condition stored in Condition.cfg)");
  // This check has to come first: a negative index for a missing line would let the order check
  // below pass.
  EXPECT_GE(filtered, 0);
  EXPECT_GT(IndexOf("[Orders] 180 records converted, convertion completed SUCCESSFULLY!"), filtered);
  EXPECT_TRUE(LinesWith("[Customers] only the rows").empty());
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  // 180 rows of data plus the header row.
  EXPECT_EQ(book.Sheet("Orders")->rows, 181);
  size_t customer = 0;
  for (size_t c = 0; c < book.Sheet("Orders")->cells[0].size(); ++c)
    if (book.Sheet("Orders")->cells[0][c].second == "CustomerID") customer = c;
  // Starts at 1 because row 0 holds the column names searched above.
  for (size_t r = 1; r < book.Sheet("Orders")->cells.size(); ++r)
    ASSERT_EQ(book.Sheet("Orders")->cells[r][customer].second, "3");
}

// A condition with a NUL byte or bytes that are not UTF-8 is refused whole, never cut short.
TEST_F(ConditionTest, AConditionWithANulByteOrInvalidUtf8FailsItsTaskUncut) {
  // The length is given because a plain literal would end at the NUL. 15 characters, the NUL and 9
  // more make 25. Cut at the NUL, "OrderID > 10010" would still be a valid condition and would
  // quietly select other rows. In the second case, the bytes FF and FE occur nowhere in valid
  // UTF-8.
  const struct {
    std::string condition, reason;
  } cases[] = {
      {std::string("OrderID > 10010\0 or 1 = 1", 25), "NUL byte"},
      {"ShipName = '\xff\xfe'", "not valid UTF-8"},
  };
  int workbook = 0;
  for (const auto& c : cases) {
    ConnectSides("target" + std::to_string(++workbook));  // a fresh workbook for each case
    {
      // Written directly, in binary mode, so the bytes arrive unchanged; truncating drops the
      // previous case's entry. The enclosing block closes the stream, which flushes it before the
      // file is read.
      std::ofstream file(m_controller->ConditionFilePath, std::ios::binary | std::ios::trunc);
      file << "[sales]\nOrders=" << c.condition << "\n";
    }
    // Reading hands the bytes back whole, so the refusal checked below comes from the task and not
    // from a damaged read.
    ASSERT_EQ(ReadCondition(m_controller->ConditionFilePath, "sales", "Orders"), c.condition);
    // The log can already hold the previous case's error, so the check is for exactly one line
    // more.
    const size_t before = LinesWith("TABLE: Select [sales].[Orders] ERROR: ").size();
    EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure) << c.reason;
    const std::vector<std::string> errors = LinesWith("TABLE: Select [sales].[Orders] ERROR: ");
    ASSERT_EQ(errors.size(), before + 1) << c.reason;
    EXPECT_THAT(errors.back(), HasSubstr("Condition.cfg"));
    EXPECT_THAT(errors.back(), HasSubstr(c.reason));
  }
  EXPECT_TRUE(LinesWith("records converted").empty());
}

TEST_F(ConditionTest, AnInvalidConditionFailsItsTestAndItsTaskWithTheProvidersText) {
  ConnectSides();
  CConditionDlg dialog(*m_controller, "sales", "Orders");
  Edit(dialog, kConditionEdit)->setPlainText("NoSuchColumn = 1");
  Button(dialog, kConditionTest)->click();
  // Only the fixed 26 characters in front are compared exactly, since the rest is the provider's
  // own wording.
  EXPECT_EQ(dialog.ResultText().left(26), "Test failed!\r\n  Because:  ");
  EXPECT_TRUE(dialog.ResultText().contains("NoSuchColumn")) << dialog.ResultText().toStdString();
  EXPECT_FALSE(Button(dialog, kConditionSave)->isEnabled());
  // Qt ignores a click on a disabled button, so nothing is stored and the read gives an empty
  // text.
  Button(dialog, kConditionSave)->click();
  EXPECT_EQ(ReadCondition(m_controller->ConditionFilePath, "sales", "Orders"), "");

  // Stored by hand, the condition makes the source refuse the query: the task fails and the
  // log carries the provider's text.
  ASSERT_TRUE(WriteCondition(m_controller->ConditionFilePath, "sales", "Orders", "NoSuchColumn = 1"));
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Failure);
  const std::vector<std::string> errors = LinesWith("TABLE: Select [sales].[Orders] ERROR: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("NoSuchColumn"));
  EXPECT_GE(IndexOf("Operation FAILURE!"), 0);
}

TEST_F(ConditionTest, WithoutASourceSessionTheEmptyCountPassesAsTheDialogAlwaysDid) {
  CConditionDlg dialog(*m_controller, "sales", "Orders");
  Button(dialog, kConditionTest)->click();
  // With no session the count is an empty text, which leaves three blanks in a row: two before the
  // number's place and one after it. It still counts as a passed Test, so Save is enabled.
  EXPECT_EQ(dialog.ResultText(), "Test successfully!\r\n   Records can be converted.");
  EXPECT_TRUE(Button(dialog, kConditionSave)->isEnabled());
}

TEST_F(ConditionTest, TheConditionBoxTakesAtMostTheLongestCondition) {
  CConditionDlg dialog(*m_controller, "sales", "Orders");
  // The limit also applies to text set by code, and text that is too long is cut to exactly the
  // maximum instead of being refused.
  Edit(dialog, kConditionEdit)->setPlainText(QString(kMaxConditionLength + 50, QChar('x')));
  EXPECT_EQ(static_cast<size_t>(Edit(dialog, kConditionEdit)->toPlainText().size()), kMaxConditionLength);
}

}  // namespace
}  // namespace transita::test
