// The Excel target's data access operations: initialisation properties and the catalog
// derivation, switching a side to another workbook, the version query, table definitions with
// both type-name tables, and the data backup of a table into its ".data" file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProviderTestSupport.h"
#include "dataaccess/MemoryRowset.h"
#include "dataaccess/Provider.h"
#include "excel/MsExcelData.h"
#include "platform/ProgramDirectory.h"
#include "support/TempDir.h"
#include "support/TestController.h"
#include "util/RegExpHelper.h"
#include "xls/XlsTestSupport.h"

using namespace transita;

namespace {

using ::testing::HasSubstr;

class TestHost : public SideHost {
 public:
  TestHost() {
    sides[1].ProviderProgID = "Microsoft.Jet.OLEDB.4.0";
    sides[0].ProviderProgID = "SQLOLEDB";
  }
  Controller& GetController() override { return controller; }
  std::shared_ptr<Session> SideSession(Side) const override { return nullptr; }
  ConnectionSettings SideSettings(Side side) const override { return sides[side]; }
  void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) override {
    change(sides[side]);
  }
  std::string SideCurrentDatabase(Side side) const override { return current[side]; }
  void SetSideCurrentDatabase(Side side, const std::string& name) override {
    current[side] = name;
    calls.push_back("current " + std::to_string(side) + " " + name);
  }
  std::string ConnectedDatabase(Side side) const override { return current[side]; }
  std::string SelectedTableDatabase(Side) const override { return {}; }
  void ReleaseSideConnection(Side side) override { calls.push_back("release " + std::to_string(side)); }
  bool ConnectSide(Side side) override {
    calls.push_back("connect " + std::to_string(side) + " source=" + sides[side].SourceName +
                    " catalog=" + sides[side].CatalogName);
    return false;
  }

  test::TestController controller;
  ConnectionSettings sides[2];
  std::string current[2];
  std::vector<std::string> calls;
};

// Flattens a property set to "id=value;" in the order the properties were added, with strings in
// quotes and other values as integers. Comparing the text therefore checks order and absence too:
// a catalog that is not sent shows as a missing 233 between 59 and 63.
std::string Describe(const PropertySet& set) {
  std::string out;
  for (const Property& p : set.properties) {
    out += std::to_string(p.id) + "=";
    out += p.value.type == VT_BSTR ? "'" + p.value.text + "'" : std::to_string(p.value.integer);
    out += ";";
  }
  return out;
}

TEST(MsExcelInitPropertiesTest, JetTargetAndTheDerivedCatalog) {
  struct Case {
    std::string source, catalog, expectedProperties, derived;
  } cases[] = {
      // The path ends in ".xls": the catalog is the path without it, and the next connect sends
      // no catalog because the path is the catalog followed by ".xls".
      {"/d/Book.xls", "", "6=0;8=0;9='pw';12='me';59='/d/Book.xls';63=16;64=4;160='Excel 8.0;HDR=Yes;';", "/d/Book"},
      {"/d/Book.xls", "/d/Book", "6=0;8=0;9='pw';12='me';59='/d/Book.xls';63=16;64=4;160='Excel 8.0;HDR=Yes;';",
       "/d/Book"},
      // ".XLS" is not matched (with case): the catalog is the whole path, and it is sent next time.
      {"/d/Book.XLS", "", "6=0;8=0;9='pw';12='me';59='/d/Book.XLS';63=16;64=4;160='Excel 8.0;HDR=Yes;';",
       "/d/Book.XLS"},
      {"/d/Book.XLS", "/d/Book.XLS",
       "6=0;8=0;9='pw';12='me';59='/d/Book.XLS';233='/d/Book.XLS';63=16;64=4;160='Excel 8.0;HDR=Yes;';", "/d/Book.XLS"},
      // Any character followed by "xls" at the end goes.
      {"/d/Daxls", "", "6=0;8=0;9='pw';12='me';59='/d/Daxls';63=16;64=4;160='Excel 8.0;HDR=Yes;';", "/d/D"},
      // No path: no data source property, the catalog is the empty path.
      {"", "", "6=0;8=0;9='pw';12='me';63=16;64=4;160='Excel 8.0;HDR=Yes;';", ""},
      // A relative path (a settings file written by hand), and a relative catalog with it, name
      // the work folder's workbook: the same file whatever the current directory is.
      {"Book.xls", "", "6=0;8=0;9='pw';12='me';59='/w/Book.xls';63=16;64=4;160='Excel 8.0;HDR=Yes;';", "/w/Book"},
      {"sub/Book.xls", "sub/Book", "6=0;8=0;9='pw';12='me';59='/w/sub/Book.xls';63=16;64=4;160='Excel 8.0;HDR=Yes;';",
       "/w/sub/Book"},
  };
  SetProgramDirectoryForTesting("/w");
  for (const Case& k : cases) {
    TestHost host;
    host.sides[1].SourceName = k.source;
    host.sides[1].CatalogName = k.catalog;
    host.sides[1].UserID = "me";
    host.sides[1].PassWord = "pw";
    PropertySet set;
    EXPECT_TRUE(MSEXCEL_BuildInitProperties(host, set));
    EXPECT_EQ(Describe(set), k.expectedProperties) << k.source;
    EXPECT_EQ(host.sides[1].CatalogName, k.derived) << k.source;
  }
  SetProgramDirectoryForTesting("");
  // A path longer than the pattern takes is its own catalog, never a text of its own.
  const std::string longPath = "/" + std::string(kMaxRegExpSource, 'd') + "/Book.xls";
  EXPECT_EQ(MSEXCEL_CatalogOfPath(longPath), longPath);
}

// With the ODBC provider the catalog goes out as property 233 and is not derived from the source,
// which is a data source name here and no path. An unset user or password is still sent, as an
// empty string.
TEST(MsExcelInitPropertiesTest, OdbcTargetAndTestConnections) {
  TestHost host;
  host.sides[1].ProviderProgID = "MSDASQL";
  host.sides[1].SourceName = "Excel Files";
  host.sides[1].CatalogName = "/d/Book";
  PropertySet set;
  MSEXCEL_BuildInitProperties(host, set);
  EXPECT_EQ(Describe(set),
            "6=0;8=0;9='';12='';59='Excel Files';233='/d/Book';63=16;64=4;"
            "160='Driver={Microsoft Excel Driver (*.xls)};DriverId=790;ReadOnly=0;';");
  EXPECT_EQ(host.sides[1].CatalogName, "/d/Book");  // left as it is

  // The test variant takes the settings themselves instead of a host, as there may be no connected
  // side behind them. Its provider string differs from the one above in lacking "ReadOnly=0;".
  ConnectionSettings dialog = host.sides[1];
  PropertySet test;
  MSEXCEL_BuildTestInitProperties(dialog, test);
  EXPECT_EQ(Describe(test),
            "6=0;8=0;9='';12='';59='Excel Files';233='/d/Book';63=16;64=4;"
            "160='Driver={Microsoft Excel Driver (*.xls)};DriverId=790;';");

  // Test Connections with Jet sends the catalog whenever it is set and derives it afterwards.
  ConnectionSettings jet;
  // The ProgID in lower case still selects the Jet properties, so the comparison ignores case.
  jet.ProviderProgID = "microsoft.jet.oledb.4.0";
  jet.SourceName = "/d/Book.xls";
  // This pair of path and catalog makes MSEXCEL_BuildInitProperties leave 233 out, as its second
  // case shows; here 233 is expected.
  jet.CatalogName = "/d/Book";
  PropertySet jetSet;
  MSEXCEL_BuildTestInitProperties(jet, jetSet);
  EXPECT_EQ(Describe(jetSet), "6=0;8=0;9='';12='';59='/d/Book.xls';233='/d/Book';63=16;64=4;160='Excel 8.0;HDR=Yes;';");
  EXPECT_EQ(jet.CatalogName, "/d/Book");
}

// For Jet, a bare name takes its folder from the side's current database and gets ".xls" added:
// "/data/books/Old" and "Sales" give "/data/books/Sales.xls".
TEST(MsExcelUseDatabaseTest, CompletesTheNameAndReconnectsTheSide) {
  {
    TestHost host;
    host.current[1] = "/data/books/Old";
    EXPECT_TRUE(MSEXCEL_UseDatabase(host, "Sales", kTargetSide));
    EXPECT_EQ(host.sides[1].SourceName, "/data/books/Sales.xls");
    // The catalog is emptied so that none belonging to the old workbook goes along with the new
    // path; building the connect properties derives it again.
    EXPECT_EQ(host.sides[1].CatalogName, "");
    // The old connection is released first and the new name is set before the connect, which
    // already sees the new source.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"release 1", "current 1 /data/books/Sales.xls",
                                                    "connect 1 source=/data/books/Sales.xls catalog="}));
  }
  {
    TestHost host;
    host.current[1] = "/data/books/Old";
    host.sides[1].SourceName = "/data/books/Old.xls";
    EXPECT_TRUE(MSEXCEL_UseDatabase(host, "/other/Sales.xls", kTargetSide));  // a path is kept as it is
    EXPECT_EQ(host.sides[1].SourceName, "/other/Sales.xls");
  }
  {
    TestHost host;  // any other provider: the name becomes the catalog
    host.sides[1].ProviderProgID = "MSDASQL";
    host.sides[1].SourceName = "Excel Files";
    host.sides[1].CatalogName = "/x/Old";
    host.current[1] = "Old";  // no folder in front
    EXPECT_TRUE(MSEXCEL_UseDatabase(host, "Sales", kTargetSide));
    EXPECT_EQ(host.sides[1].SourceName, "Excel Files");
    EXPECT_EQ(host.sides[1].CatalogName, "Sales");
    EXPECT_EQ(host.calls.back(), "connect 1 source=Excel Files catalog=Sales");
  }
  {
    TestHost host;
    // A side outside the two known ones is ignored but still counts as success. The function has
    // to leave before it asks the host anything, since TestHost indexes its arrays with the side
    // unchecked.
    EXPECT_TRUE(MSEXCEL_UseDatabase(host, "Sales", static_cast<Side>(7)));
    EXPECT_TRUE(host.calls.empty());
  }
}

// The flags are matched as whole values and pick a group of names; the type then picks within it.
// Type 3 is LONG under 0x5A, COUNTER under 0x18 and USERDEFINE under 0x4A. Only the 0x4A names
// carry the length, and they end in a blank that shows up again in the table definitions.
TEST(MsExcelTypeNameTest, JetTable) {
  struct Case {
    uint32_t flags;
    DBType type;
    uint32_t length;
    const char* name;
  } cases[] = {
      {0xEA, 128, 0, "LONGBINARY"},
      {0xEA, 130, 0, "LONGTEXT"},
      {0xEA, 3, 0, "LONG"},
      {0xEA, 11, 0, "BIT"},
      {0xEA, 129, 0, "USERDEFINE"},
      {0x5A, 2, 0, "SHORT"},
      {0x5A, 3, 0, "LONG"},
      {0x7A, 4, 0, "SINGLE"},
      {0x5A, 5, 0, "NUMERIC"},
      {0x5A, 6, 0, "CURRENCY"},
      {0x7A, 7, 0, "DATETIME"},
      {0x5A, 17, 0, "BYTE"},
      {0x5A, 72, 0, "GUID"},
      {0x5A, 11, 0, "BIT"},
      {0x5A, 130, 255, "TEXT"},
      {0x18, 3, 0, "COUNTER"},
      {0x18, 11, 0, "BIT"},
      {0x18, 128, 0, "BINARY"},
      {0x6A, 128, 0, "BINARY"},
      {0x6A, 130, 0, "TEXT"},
      {0x6A, 5, 0, "USERDEFINE"},
      {0x4A, 128, 16, "CHAR(16) "},
      {0x4A, 130, 255, "VARCHAR(255) "},
      {0x4A, 3, 0, "USERDEFINE"},
      {0x20, 3, 0, "USERDEFINE"},
      {0x78, 3, 0, "USERDEFINE"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(MSEXCEL_JetTypeName(k.flags, k.type, k.length), k.name)
        << std::hex << k.flags << " " << std::dec << k.type;
}

// The flag values here lack the 0x02 bit of the Jet ones: 0xE8 for 0xEA, 0x78 for 0x7A, 0x68 for
// 0x6A. The two tables are not interchangeable: 0x5A and 0x4A give USERDEFINE here, as 0x78 does
// in the Jet table. Some type numbers differ as well, such as 131 instead of 6 for CURRENCY.
TEST(MsExcelTypeNameTest, OdbcTable) {
  struct Case {
    uint32_t flags;
    DBType type;
    const char* name;
  } cases[] = {
      {0xE8, 128, "LONGBINARY"}, {0xE8, 130, "LONGTEXT"},   {0xE8, 3, "LONG"},       {0x78, 2, "SHORT"},
      {0x78, 3, "LONG"},         {0x78, 4, "SINGLE"},       {0x78, 5, "NUMERIC"},    {0x78, 16, "BYTE"},
      {0x78, 72, "GUID"},        {0x78, 128, "BINARY"},     {0x78, 131, "CURRENCY"}, {0x78, 135, "DATETIME"},
      {0x78, 130, "TEXT"},       {0x78, 11, "BIT"},         {0x18, 3, "COUNTER"},    {0x18, 11, "BIT"},
      {0x18, 128, "VARBINARY"},  {0x68, 128, "VARBINARY"},  {0x68, 130, "TEXT"},     {0x68, 3, "USERDEFINE"},
      {0x5A, 3, "USERDEFINE"},   {0x4A, 130, "USERDEFINE"},
  };
  // The length is the same for each case because no name in this table contains it.
  for (const Case& k : cases)
    EXPECT_EQ(MSEXCEL_TypeName(k.flags, k.type, 255), k.name) << std::hex << k.flags << " " << std::dec << k.type;
}

class MsExcelWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir + "/book.xls";
    jettest::MakeEmptyWorkbook(m_path);
    m_connection = jettest::Connect(m_path);
    ASSERT_TRUE(m_connection) << m_connection.error;
    char cwd[4096];
    m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(m_oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << m_oldCwd;
    m_connection.Release();
  }
  void Run(const std::string& sql) {
    ASSERT_TRUE(ExecuteSql(m_host.controller, m_connection.session, sql, Report::Quiet))
        << sql << ": " << jettest::RunQuery(*m_connection.session, sql).error;
  }
  std::vector<std::string> FileLines(const std::string& name) {
    std::ifstream in(m_dir + "/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> LinesContaining(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& m : m_host.controller.Messages())
      if (m.find(text) != std::string::npos) out.push_back(m);
    return out;
  }

  // Declared first because m_dir is initialised from it, and so destroyed last, after the
  // connection to the workbook inside it.
  transita::test::TempDir m_tmp{"xlstest"};
  std::string m_dir = m_tmp.Path(), m_path, m_oldCwd;
  jettest::Connection m_connection;
  TestHost m_host;
};

TEST_F(MsExcelWorkbookTest, WithoutASessionEachOperationSaysNoConnection) {
  std::shared_ptr<Session> none;
  EXPECT_EQ(MSEXCEL_GetVersion(m_host, none), "No Connection!");
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, none, "T", "show create table %s;"), "No Connection!");
  const RowsResult backup = MSEXCEL_BackupTableData(m_host, none, "db", "T");
  EXPECT_EQ(backup.error.failure, RowsFailure::NoSession);
  EXPECT_EQ(backup.error.text, "No Connection!");
  EXPECT_EQ(LinesContaining("No Connection! \r\n failed with error code:").size(), 3u);
  EXPECT_EQ(MSEXCEL_GetViewDefinition(m_host, m_connection.session, "a", "b"), "");
}

// The error text takes the place of the version in the return value, so a caller cannot tell a
// refusal from a version except by reading it.
TEST_F(MsExcelWorkbookTest, VersionQueryGivesTheProvidersRefusal) {
  const std::string text = MSEXCEL_GetVersion(m_host, m_connection.session);
  EXPECT_THAT(text, HasSubstr("@@Version"));
  EXPECT_THAT(text, HasSubstr("syntax error"));
  EXPECT_TRUE(m_host.controller.Messages().empty());  // nothing is logged
}

TEST_F(MsExcelWorkbookTest, TableDefinitionOfTheExample) {
  Run("CREATE TABLE T (ID LONG, Name VARCHAR(255))");
  // The provider reports Name with flags 0x4A, type 130 and length 255, which gives "VARCHAR(255)
  // " with its own blank; the blank before the closing bracket makes two. LONG has none of its
  // own, hence the single blank after it.
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, m_connection.session, "T", "show create table %s;"),
            "CREATE TABLE T(\nID LONG ,\nName VARCHAR(255)  )");
  // The trailing "$" decides, not whether the table exists: T was created just above and is still
  // refused under its worksheet name.
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, m_connection.session, "T$", ""), "User Defined Name!");
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, m_connection.session, "Sheet3$", ""), "User Defined Name!");
  // A "$" that is not the last character is not a worksheet listing.
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, m_connection.session, "A$B", ""), "CREATE TABLE `A$B`(\n)");
  // Names that are not plain words are quoted, so the script reads back as the same names.
  Run("CREATE TABLE [Order Details] (`Unit Price` CURRENCY, `Note` MEMO)");
  // MEMO comes back as LONGTEXT, since the definition is built from the column's flags and type
  // and not from the words of the CREATE. Note is a plain word and stays unquoted.
  EXPECT_EQ(MSEXCEL_GetTableDefinition(m_host, m_connection.session, "Order Details", ""),
            "CREATE TABLE `Order Details`(\n`Unit Price` CURRENCY ,\nNote LONGTEXT )");
}

TEST_F(MsExcelWorkbookTest, BackupOf2500RowsWithProgressLines) {
  Run("CREATE TABLE Orders (`ID` LONG, `Name` TEXT)");
  for (int i = 1; i <= 2500; ++i)
    Run("INSERT INTO Orders VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) + "')");
  const RowsResult backup = MSEXCEL_BackupTableData(m_host, m_connection.session, "db", "Orders");
  EXPECT_FALSE(backup.error) << backup.error.text;
  EXPECT_EQ(backup.written, 2500u);
  EXPECT_EQ(LinesContaining("records backuped!"),
            (std::vector<std::string>{"[Orders] 1000 records backuped!", "[Orders] 2000 records backuped!",
                                      "[Orders]    2500 records backuped!"}));
  const std::vector<std::string> lines = FileLines("Orders.data");
  ASSERT_EQ(lines.size(), 2500u);
  EXPECT_EQ(lines[0], "insert into Orders values (1,'N1')");  // every column, none left out
  EXPECT_EQ(lines[2499], "insert into Orders values (2500,'N2500')");
}

TEST_F(MsExcelWorkbookTest, BackupValues) {
  Run("CREATE TABLE V (`T` TEXT, `N` DOUBLE, `D` DATETIME, `B` BIT)");
  Run("INSERT INTO V VALUES ('It''s', 1.5, '2024-02-29 12:00:00', TRUE)");
  Run("INSERT INTO V VALUES (NULL, NULL, NULL, NULL)");
  Run("INSERT INTO V VALUES ('', -3, NULL, FALSE)");
  EXPECT_TRUE(MSEXCEL_BackupTableData(m_host, m_connection.session, "db", "V").Complete());
  // Each value is written as the kind of cell it is: a null (no cell) as NULL, an empty text
  // as ''.
  EXPECT_EQ(FileLines("V.data"), (std::vector<std::string>{
                                     "insert into V values ('It''s',1.5,#2024-02-29 12:00:00#,TRUE)",
                                     "insert into V values (NULL,NULL,NULL,NULL)",
                                     "insert into V values ('',-3,NULL,FALSE)",
                                 }));
  // The lines read back into a table of the same shape as the same values; so do the lines a
  // backup of the previous version wrote (a null text as '', a date quoted, a bit as 1 or 0),
  // as they did then.
  struct Case {
    const char* table;
    std::vector<std::string> lines;
    std::optional<std::string> nullText;  // what the null text of row 2 reads back as
  } cases[] = {
      {"W", FileLines("V.data"), std::nullopt},
      {"Old",
       {"insert into Old values ('It''s',1.5,'2024-02-29 12:00:00',1)", "insert into Old values ('',NULL,NULL,NULL)",
        "insert into Old values ('',-3,NULL,0)"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Run(std::string("CREATE TABLE ") + c.table + " (`T` TEXT, `N` DOUBLE, `D` DATETIME, `B` BIT)");
    for (std::string line : c.lines) {
      if (line.find(" V ") != std::string::npos) line.replace(line.find(" V "), 3, std::string(" ") + c.table + " ");
      Run(line);
    }
    const auto rows = jettest::RunQuery(*m_connection.session, std::string("SELECT * FROM ") + c.table).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::optional<std::string>>{"It's", "1.5", "2024-02-29 12:00:00", "1"}));
    // A null number, date or yes/no value comes back empty, not as 0 (or the day 1900-01-00).
    EXPECT_EQ(rows[1], (std::vector<std::optional<std::string>>{c.nullText, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(rows[2], (std::vector<std::optional<std::string>>{"", "-3", std::nullopt, "0"}));
  }
}

TEST_F(MsExcelWorkbookTest, BackupStopsOnRequest) {
  Run("CREATE TABLE Stop (`X` TEXT)");
  for (int i = 0; i < 30; ++i) Run("INSERT INTO Stop VALUES ('x')");
  m_host.controller.ControllerState = RunnerState::StopRequested;
  // The script of an earlier backup stays as it was: a stopped backup holds only part of the rows.
  std::ofstream(m_dir + "/Stop.data") << "insert into Stop values ('earlier')\n";
  const RowsResult backup = MSEXCEL_BackupTableData(m_host, m_connection.session, "db", "Stop");
  EXPECT_FALSE(backup.error) << backup.error.text;
  EXPECT_TRUE(backup.stopped);
  EXPECT_EQ(backup.written, 1u);
  const std::vector<std::string> messages = m_host.controller.Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "Data Backup Terminaled!");
  EXPECT_EQ(messages.back(), "[Stop]       1 records backuped!");
  EXPECT_EQ(FileLines("Stop.data"), (std::vector<std::string>{"insert into Stop values ('earlier')"}));
}

TEST_F(MsExcelWorkbookTest, BackupFileThatCannotBeOpenedIsAnError) {
  Run("CREATE TABLE T (`X` TEXT)");
  std::filesystem::create_directory(m_dir + "/T.data");  // a folder where the file should go
  const RowsResult backup = MSEXCEL_BackupTableData(m_host, m_connection.session, "db", "T");
  EXPECT_EQ(backup.error.failure, RowsFailure::ScriptFile);
  EXPECT_TRUE(BackupFailureLogged(backup.error.failure));
  const std::string& text = backup.error.text;
  EXPECT_THAT(text, HasSubstr("T.data"));
  EXPECT_THAT(text, HasSubstr("failed with error code"));
  EXPECT_EQ(m_host.controller.Messages().back(), text);  // "E::" is the colour, cut off
}

// A source whose rows end with a read error after two rows (a connection lost mid-read).
class FailingRowset : public Rowset {
 public:
  HResult GetColumnInfo(std::vector<ColumnInfo>& columns) override {
    columns = {ColumnInfo{"X", 1, DBTYPE_STR, 10, 0}};
    return S_OK;
  }
  HResult NextRow() override {
    // The counter stays at 2, so further calls keep failing and the rowset never reports a normal
    // end of rows. A reader that takes any result other than S_OK for the end would miss the loss.
    if (m_rows == 2) return Fail(E_FAIL, "the link to the server was lost");
    ++m_rows;
    return S_OK;
  }
  HResult GetDataAsText(std::span<TextSlot> slots) override {
    // Fills the first slot only, matching the single column reported by GetColumnInfo.
    CopyTextToSlot("x", 1, slots[0]);
    return S_OK;
  }

 private:
  int m_rows = 0;
};

// Accepts whatever text it is given and hands out a new FailingRowset at each Execute, so the two
// good rows are counted afresh every time.
class FailingReadCommand : public Command {
 public:
  HResult SetCommandText(const std::string&) override { return S_OK; }
  HResult SetProperties(PropertySet&) override { return S_OK; }
  HResult Execute(std::unique_ptr<Rowset>& rowset) override {
    rowset = std::make_unique<FailingRowset>();
    return S_OK;
  }
};

// Leads the backup to the failing rowset through the ordinary path of session, command and rowset.
// It offers neither schema rowsets nor a data source.
class FailingReadSession : public Session {
 public:
  HResult CreateCommand(std::unique_ptr<Command>& command) override {
    command = std::make_unique<FailingReadCommand>();
    return S_OK;
  }
  HResult OpenSchemaRowset(SchemaId, const Restrictions&, std::unique_ptr<Rowset>&) override { return E_FAIL; }
  std::shared_ptr<DataSource> GetDataSource() const override { return nullptr; }
};

TEST_F(MsExcelWorkbookTest, BackupWhoseSourceFailsMidReadIsAnError) {
  std::ofstream(m_dir + "/Lost.data") << "insert into Lost values ('earlier')\n";
  const RowsResult backup = MSEXCEL_BackupTableData(m_host, std::make_shared<FailingReadSession>(), "db", "Lost");
  EXPECT_EQ(backup.error.failure, RowsFailure::Read);
  EXPECT_TRUE(BackupFailureLogged(backup.error.failure));
  EXPECT_EQ(backup.written, 2u);
  const std::string& text = backup.error.text;
  EXPECT_THAT(text, HasSubstr("after 2 records"));
  EXPECT_THAT(text, HasSubstr("the link to the server was lost"));
  EXPECT_EQ(m_host.controller.Messages().back(), text);
  // The file holds the earlier backup's rows, never the two of an incomplete one.
  EXPECT_EQ(FileLines("Lost.data"), (std::vector<std::string>{"insert into Lost values ('earlier')"}));
}

// Slashes, control characters and the percent sign become % and two hex digits. Encoding the
// percent sign keeps names apart: "a/b" gives "a%2Fb", while a table really called "a%2Fb" gives
// "a%252Fb". Dots are encoded only when they are the whole name, "." or ".."; in "../x" encoding
// the slash is enough. Letters outside ASCII pass unchanged.
TEST(MsExcelObjectFileNameTest, NamesStayInTheirFolder) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"Orders", "Orders"}, {"a/b", "a%2Fb"}, {"..", "%2E%2E"},     {".", "%2E"},
               {"../x", "..%2Fx"},   {"50%", "50%25"}, {"a%2Fb", "a%252Fb"}, {"tab\there", "tab%09here"},
               {"Zoë", "Zoë"}};
  for (const Case& k : cases) EXPECT_EQ(MSEXCEL_ObjectFileName(k.name), k.file) << k.name;
}

}  // namespace
