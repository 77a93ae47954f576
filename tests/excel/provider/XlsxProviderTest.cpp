// The provider "Microsoft.ACE.OLEDB.12.0" on Excel 2007+ workbooks, through the data access
// layer: the limits of a sheet at N and N+1, the values of typed columns by the rules of the
// .xls engine, and what a SELECT of a sheet read from the file gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/DataAccess.h"
#include "excel/provider/JetProvider.h"
#include "excel/sql/Tokenizer.h"
#include "support/TempDir.h"
#include "xlsx/Reader.h"

namespace transita {
namespace {

using ::testing::HasSubstr;

class XlsxProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAllProviders(); }

  // A session on the workbook `name` of the test's folder.
  std::shared_ptr<Session> Open(const std::string& name) {
    PropertySet properties;
    properties.set = PropertySetId::DBInit;
    AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, m_dir.Path() + "/" + name);
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 12.0 Xml;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kAceProgId, properties);
    EXPECT_TRUE(opened) << opened.errorText;
    if (!opened) return nullptr;
    std::shared_ptr<Session> session;
    EXPECT_EQ(opened.dataSource->CreateSession(session), S_OK);
    return session;
  }
  // Runs a statement; its error text, empty when it ran.
  static std::string Run(Session& session, const std::string& statement) {
    StatementRun run = RunStatement(session, statement);
    CloseRowset(run.rowset, run.command);
    return run.ran ? std::string() : run.errorText;
  }
  std::string Path(const std::string& name) const { return m_dir.Path() + "/" + name; }
  // The rows of a SELECT as texts ("NULL" for a null), or its error text as the only row.
  static std::vector<std::vector<std::string>> Rows(Session& session, const std::string& statement) {
    StatementRun run = RunStatement(session, statement);
    if (!run.ran) return {{run.errorText}};
    std::vector<ColumnInfo> columns;
    EXPECT_EQ(GetColumnInfo(*run.rowset, columns), S_OK);
    std::vector<TextSlot> slots(columns.size());
    std::vector<std::vector<std::string>> rows;
    while (run.rowset->NextRowAsText(slots) == S_OK) {
      std::vector<std::string>& row = rows.emplace_back();
      for (const TextSlot& slot : slots)
        row.push_back(slot.status == DBSTATUS_S_ISNULL ? "NULL" : std::string(slot.value, slot.length));
    }
    CloseRowset(run.rowset, run.command);
    return rows;
  }

  test::TempDir m_dir{"xlsx-provider"};
};

std::string CreateOfColumns(const std::string& table, size_t columns) {
  std::string statement = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < columns; ++i) statement += (i ? ", c" : "c") + std::to_string(i) + " TEXT";
  return statement + ")";
}

TEST_F(XlsxProviderTest, ASheetTakes16384ColumnsAndRefusesOneMore) {
  std::shared_ptr<Session> session = Open("wide.xlsx");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(Run(*session, CreateOfColumns("Widest", 16384)), "");
  EXPECT_THAT(Run(*session, CreateOfColumns("TooWide", 16385)),
              HasSubstr("table \"TooWide\" has 16385 columns; a sheet holds at most 16,384"));
  EXPECT_EQ(session->Commit(), S_OK);
  session.reset();
  const xlsx::Workbook book = xlsx::LoadWorkbook(Path("wide.xlsx"));
  ASSERT_TRUE(book.FindSheet("Widest"));
  EXPECT_FALSE(book.FindSheet("TooWide"));
  const std::vector<xlsx::RowValues> rows = xlsx::LoadSheetRows(book, *book.FindSheet("Widest"));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].cells.size(), 16384u);
  EXPECT_EQ(rows[0].cells.back().text, "c16383");
}

// Each value as the .xls engine takes it into a column of its declared type: what fits lands
// as its kind, what a cell cannot hold as it is stays text, what is no value of the type is
// refused with the engine's text.
TEST_F(XlsxProviderTest, TypedColumnsTakeValuesByTheRulesOfTheXlsEngine) {
  std::shared_ptr<Session> session = Open("typed.xlsx");
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(Run(*session,
                "CREATE TABLE T (n LONG, d DECIMAL(38,10), f DOUBLE, at DATETIME, day DATE, b BIT, "
                "m CURRENCY, s TEXT)"),
            "");
  struct Case {
    std::string values;
    std::string error;  // empty: the row is written
  };
  const Case cases[] = {
      {"1, 12.5, 0.5, '2024-02-29 13:45:10', '2024-02-29', 1, 1234.5678, 'one'", ""},
      {"NULL, 123456789012345678.1234567891, 1e300, '1850-03-04 00:00:00', '0000-00-00', 'yes', 0, ''", ""},
      {"'many', 1, 1, NULL, NULL, NULL, NULL, NULL", "data type mismatch: 'many' is not a number"},
      {"2147483648, 1, 1, NULL, NULL, NULL, NULL, NULL", "numeric value out of range: 2147483648 does not fit"},
      {"1, 1, 1, 'soon', NULL, NULL, NULL, NULL", "data type mismatch: 'soon' is not a date"},
      {"1, 1, 1, NULL, NULL, 'maybe', NULL, NULL", "data type mismatch: 'maybe' is not a yes/no value"},
      {"1, 2", "has 8 columns but 2 values were supplied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const std::string error = Run(*session, "INSERT INTO T VALUES (" + c.values + ")");
    if (c.error.empty())
      EXPECT_EQ(error, "");
    else
      EXPECT_THAT(error, HasSubstr(c.error));
  }
  EXPECT_EQ(session->Commit(), S_OK);
  session.reset();
  const xlsx::Workbook book = xlsx::LoadWorkbook(Path("typed.xlsx"));
  const std::vector<xlsx::RowValues> rows = xlsx::LoadSheetRows(book, *book.FindSheet("T"));
  ASSERT_EQ(rows.size(), 3u);  // the header and the two rows written
  const std::vector<xlsx::CellValue>& one = rows[1].cells;
  ASSERT_EQ(one.size(), 8u);
  EXPECT_EQ(one[0].type, xlsx::CellType::Number);
  EXPECT_EQ(one[0].number, 1);
  EXPECT_EQ(one[1].number, 12.5);
  EXPECT_TRUE(one[3].date);
  EXPECT_EQ(book.GetStyles().NumberFormatCode(book.GetStyles().NumberFormatOf(one[3].style)), "yyyy-mm-dd hh:mm:ss");
  EXPECT_EQ(book.GetStyles().NumberFormatCode(book.GetStyles().NumberFormatOf(one[4].style)), "yyyy-mm-dd");
  EXPECT_EQ(one[5].type, xlsx::CellType::Boolean);
  EXPECT_EQ(one[6].number, 1234.5678);
  EXPECT_EQ(one[7].text, "one");
  // Row 2: a null leaves its cell out; 28 digits and dates a workbook cannot hold stay text.
  const std::vector<xlsx::CellValue>& two = rows[2].cells;
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two[0].col, 1u);
  EXPECT_EQ(two[0].type, xlsx::CellType::Text);
  EXPECT_EQ(two[0].text, "123456789012345678.1234567891");
  EXPECT_EQ(two[1].number, 1e300);
  EXPECT_EQ(two[2].text, "1850-03-04 00:00:00");
  EXPECT_EQ(two[3].text, "0000-00-00");
  EXPECT_EQ(two[4].type, xlsx::CellType::Boolean);
}

// A sheet read from the file: its header row as the table's columns, SELECT of columns and
// COUNT(*); what the provider cannot do yet it refuses saying so.
TEST_F(XlsxProviderTest, ASheetReadFromTheFileAnswersSelectAndRefusesWhatIsNotDoneYet) {
  {
    std::shared_ptr<Session> session = Open("read.xlsx");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(Run(*session, "CREATE TABLE People (Name TEXT, Age LONG)"), "");
    ASSERT_EQ(Run(*session, "INSERT INTO People VALUES ('Ann', 31)"), "");
    ASSERT_EQ(Run(*session, "INSERT INTO People VALUES ('Bob', NULL)"), "");
    ASSERT_EQ(session->Commit(), S_OK);
  }
  std::shared_ptr<Session> session = Open("read.xlsx");
  ASSERT_NE(session, nullptr);
  StatementRun count = RunStatement(*session, "SELECT COUNT(*) FROM [People$]");
  ASSERT_TRUE(count.ran) << count.errorText;
  std::vector<TextSlot> slot(1);
  ASSERT_EQ(count.rowset->NextRowAsText(slot), S_OK);
  EXPECT_EQ(std::string(slot[0].value, slot[0].length), "2");
  CloseRowset(count.rowset, count.command);

  StatementRun select = RunStatement(*session, "SELECT Age, Name FROM People");
  ASSERT_TRUE(select.ran) << select.errorText;
  std::vector<TextSlot> slots(2);
  ASSERT_EQ(select.rowset->NextRowAsText(slots), S_OK);
  EXPECT_EQ(std::string(slots[0].value, slots[0].length), "31");
  EXPECT_EQ(select.rowset->GetValueType(0), DBTYPE_R8);
  EXPECT_EQ(select.rowset->GetValueType(1), DBTYPE_WSTR);
  ASSERT_EQ(select.rowset->NextRowAsText(slots), S_OK);
  EXPECT_EQ(select.rowset->GetValueType(0), DBTYPE_NULL);
  EXPECT_EQ(select.rowset->NextRowAsText(slots), DB_S_ENDOFROWSET);
  CloseRowset(select.rowset, select.command);

  EXPECT_THAT(Run(*session, "INSERT INTO People VALUES ('Cy', 4)"),
              HasSubstr("rows cannot be added to sheet \"People\" of an Excel 2007+ workbook read from its file yet"));
  EXPECT_THAT(Run(*session, "UPDATE People SET Age = 1"), HasSubstr("not supported on an Excel 2007+ workbook"));
  EXPECT_THAT(Run(*session, "SELECT * FROM Nobody"), HasSubstr("no such table: \"Nobody\""));
}

// SQL beyond the streamed SELECT runs in the .xls engine over the sheets a statement names:
// WHERE, ORDER BY, GROUP BY, joins, ranges and defined names, with markers bound, each cell of
// its own kind; a sheet past what that engine's model holds is refused saying so.
TEST_F(XlsxProviderTest, SqlOfTheXlsEngineRunsOverSheetsReadFromTheFile) {
  {
    std::shared_ptr<Session> session = Open("sql.xlsx");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(Run(*session, "CREATE TABLE People (Name TEXT, Age LONG, Town TEXT, Born DATETIME, Active BIT)"), "");
    for (const char* values :
         {"('Ann', 31, 'Oslo', #2001-02-03 04:05:06#, TRUE)", "('Bob', NULL, 'Rome', NULL, FALSE)",
          "('Cy', 17, 'Oslo', #1999-12-31#, TRUE)", "('Di', 45, 'Lima', #1980-06-30 12:00:00#, FALSE)"})
      ASSERT_EQ(Run(*session, std::string("INSERT INTO People VALUES ") + values), "");
    ASSERT_EQ(Run(*session, "CREATE TABLE [Town List] (Town TEXT, Country TEXT)"), "");
    ASSERT_EQ(Run(*session, "CREATE TABLE [Cost$Sheet] (Item TEXT, Cost DOUBLE)"), "");
    ASSERT_EQ(Run(*session, "INSERT INTO [Cost$Sheet] VALUES ('Tea', 2.5)"), "");
    for (const char* values : {"('Oslo', 'Norway')", "('Rome', 'Italy')"})
      ASSERT_EQ(Run(*session, std::string("INSERT INTO [Town List] VALUES ") + values), "");
    ASSERT_EQ(session->Commit(), S_OK);
  }
  std::shared_ptr<Session> session = Open("sql.xlsx");
  ASSERT_NE(session, nullptr);
  using Table = std::vector<std::vector<std::string>>;
  const struct {
    const char* statement;
    Table rows;
  } cases[] = {
      {"SELECT Name FROM People WHERE Age > 20 ORDER BY Age DESC", {{"Di"}, {"Ann"}}},
      {"SELECT Name, Age FROM [People$] WHERE Age IS NULL", {{"Bob", "NULL"}}},
      {"SELECT Town, COUNT(*) AS n FROM People GROUP BY Town ORDER BY Town",
       {{"Lima", "1"}, {"Oslo", "2"}, {"Rome", "1"}}},
      {"SELECT p.Name, t.Country FROM People AS p INNER JOIN [Town List] AS t ON p.Town = t.Town ORDER BY p.Name",
       {{"Ann", "Norway"}, {"Bob", "Italy"}, {"Cy", "Norway"}}},
      {"SELECT Name FROM People WHERE Town LIKE 'o%' AND Active = TRUE ORDER BY Name", {{"Ann"}, {"Cy"}}},
      {"SELECT Born FROM People WHERE Born < #2000-01-01# ORDER BY Born",
       {{"1980-06-30 12:00:00"}, {"1999-12-31 00:00:00"}}},
      {"SELECT * FROM [People$A1:B3]", {{"Ann", "31"}, {"Bob", "NULL"}}},
      {"SELECT TOP 1 UCASE(Name) & '!' FROM People ORDER BY Name DESC", {{"DI!"}}},
      {"SELECT SUM(Age), MAX(Town) FROM People", {{"93", "Rome"}}},
      {"SELECT Item FROM [Cost$Sheet$] WHERE Cost > 1", {{"Tea"}}},
      {"SELECT Cost FROM [Cost$Sheet$A1:B2] WHERE Item = 'Tea'", {{"2.5"}}},
      {"SELECT Name FROM Nobody WHERE 1 = 1", {{"no such table"}}},
  };
  for (const auto& c : cases) {
    Table rows = Rows(*session, c.statement);
    if (c.rows.size() == 1 && c.rows[0].size() == 1 && rows.size() == 1 && rows[0].size() == 1 &&
        rows[0][0].find(c.rows[0][0]) != std::string::npos)
      continue;  // an error text holding what it should
    EXPECT_EQ(rows, c.rows) << c.statement;
  }

  // Each cell tells its own kind, as the program's reads of a .xls sheet do.
  StatementRun typed = RunStatement(*session, "SELECT Age, Born, Active, Name FROM People WHERE Name = 'Ann'");
  ASSERT_TRUE(typed.ran) << typed.errorText;
  std::vector<TextSlot> slots(4);
  ASSERT_EQ(typed.rowset->NextRowAsText(slots), S_OK);
  EXPECT_EQ(typed.rowset->GetValueType(0), DBTYPE_R8);
  EXPECT_EQ(typed.rowset->GetValueType(1), DBTYPE_DATE);
  EXPECT_EQ(typed.rowset->GetValueType(2), DBTYPE_BOOL);
  EXPECT_EQ(typed.rowset->GetValueType(3), DBTYPE_WSTR);
  CloseRowset(typed.rowset, typed.command);

  // A sheet this session added is read once it is saved; what changes rows is not done yet.
  ASSERT_EQ(Run(*session, "CREATE TABLE Fresh (a LONG)"), "");
  EXPECT_THAT(Run(*session, "SELECT a FROM Fresh WHERE a > 1"),
              HasSubstr("are read from the file once the workbook has been saved"));
  // ... and a column of that name is still a column.
  ASSERT_EQ(Run(*session, "CREATE TABLE Name (x LONG)"), "");
  EXPECT_EQ(Rows(*session, "SELECT Name FROM People WHERE Name < 'B'"), (Table{{"Ann"}}));
  EXPECT_THAT(Run(*session, "DELETE FROM People WHERE Age > 1"), HasSubstr("not supported on an Excel 2007+ workbook"));
}

// The engine's SQL reads a sheet past the .xls format's 65,536 rows whole (whole-column ranges
// too); one past its 256 columns is refused saying so, while the streamed forms read it.
TEST_F(XlsxProviderTest, SqlReadsRowsPastTheXlsFormatsAndRefusesColumnsPastIt) {
  {
    std::shared_ptr<Session> session = Open("tall.xlsx");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(Run(*session, "CREATE TABLE Tall (n LONG, t TEXT)"), "");
    for (int i = 0; i < 70000; ++i)
      ASSERT_EQ(Run(*session, "INSERT INTO Tall VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i % 7) + "')"),
                "");
    ASSERT_EQ(Run(*session, CreateOfColumns("Wide", 257)), "");
    ASSERT_EQ(session->Commit(), S_OK);
  }
  std::shared_ptr<Session> session = Open("tall.xlsx");
  ASSERT_NE(session, nullptr);
  using Table = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Rows(*session, "SELECT n, t FROM Tall WHERE n >= 69998 ORDER BY n"),
            (Table{{"69998", "r5"}, {"69999", "r6"}}));
  EXPECT_EQ(Rows(*session, "SELECT COUNT(*), MAX(n) FROM [Tall$A:B] WHERE t = 'r0'"), (Table{{"10000", "69993"}}));
  EXPECT_EQ(Rows(*session, "SELECT COUNT(*) FROM [Tall$] WHERE n > 65535"), (Table{{"4464"}}));
  EXPECT_THAT(Run(*session, "SELECT c0 FROM Wide WHERE c0 = 'x'"),
              HasSubstr("sheet \"Wide\" has cells past column 256 (IV), more than this statement can read"));
  EXPECT_EQ(Rows(*session, "SELECT COUNT(*) FROM Wide"), (Table{{"0"}}));
}

}  // namespace
}  // namespace transita
