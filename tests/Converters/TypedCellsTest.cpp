// "Keep number and date types" end to end: a table of every kind of source column on the test
// server migrated with typed cells and without, read back by xlrd; a SUM over a migrated number
// column computed by LibreOffice; the values at the edges of what a cell holds (MariaDB's times
// past a day, zero dates, the last microsecond of 9999-12-31, FLOAT and DOUBLE digits).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dataaccess/DataAccess.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "support/XlrdDump.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

// xlrd's cell types.
constexpr int kEmpty = 0, kText = 1, kNumber = 2, kDate = 3, kBoolean = 4;

// A database of its own per test (the tests may run at the same time), with one table "Kinds":
// a column of each kind of type, row 1 values every type holds, row 2 values a cell cannot hold
// as they are (past 2^53, 28 significant digits, dates before 1900), row 3 nulls.
std::string KindsSql(const std::string& db) {
  return "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
         ".Kinds (Id INT, Big BIGINT, Price DECIMAL(10,2), Precise DECIMAL(38,10), Ratio FLOAT, "
         "Money DECIMAL(19,4), Day DATE, Stamp DATETIME, Clock TIME, Flag BIT, Name VARCHAR(20), Note TEXT); "
         "INSERT INTO " +
         db +
         ".Kinds VALUES "
         "(1, 9007199254740992, 12.50, 12345.6789, 0.5, 1234.5678, '2024-02-29', '2024-02-29 13:45:10', "
         "'10:30:00', 1, 'one', 'a long note'), "
         "(2, 9007199254740993, -0.01, 123456789012345678.1234567891, -1.25, -0.0001, '1850-03-04', "
         "'1899-12-31 23:59:59', '23:59:59', 0, 'two', 'b'), "
         "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);";
}

class TypedCellsTest : public MigrationTest {
 protected:
  void TearDown() override {
    if (!m_db.empty()) RunOnTestServer("DROP DATABASE IF EXISTS " + m_db + ";");
    MigrationTest::TearDown();
  }

  // Creates the database `db`, connects the sides and migrates it with the option as given.
  void MigrateKinds(const std::string& db, bool typed) {
    m_db = db;
    ASSERT_TRUE(RunOnTestServer(KindsSql(db)));
    ConnectSides(db);
    m_controller->UpdateSettings([typed](AcceptedSettings& s) { s.TypedCells = typed; });
    ASSERT_EQ(Run(TaskKind::ConvertDatabase, db, "", m_targetDatabase), TaskState::Success);
  }

  // The create statement the migration wrote into data_cache.
  std::string CreateScript() const {
    std::ifstream create(m_home + "data_cache/Kinds");
    return std::string((std::istreambuf_iterator<char>(create)), {});
  }

  static std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string m_db;
};

// One cell as xlrd reads it: its type and its text, or its number (within 1e-9).
struct Expected {
  int row;
  const char* column;
  int type;
  const char* text;  // for text and boolean cells
  double number;     // for number and date cells
};

void ExpectCells(const SheetRead& sheet, const std::vector<Expected>& cases) {
  const auto& header = sheet.cells.at(0);
  for (const Expected& e : cases) {
    size_t c = 0;
    while (c < header.size() && header[c].second != e.column) ++c;
    ASSERT_LT(c, header.size()) << e.column;
    const auto& row = sheet.cells.at(static_cast<size_t>(e.row));
    const std::pair<int, std::string> cell = c < row.size() ? row[c] : std::pair<int, std::string>{kEmpty, ""};
    EXPECT_EQ(cell.first, e.type) << "row " << e.row << " column " << e.column << ": " << cell.second;
    if (e.type == kNumber || e.type == kDate) {
      EXPECT_NEAR(std::stod(cell.second), e.number, 1e-9) << "row " << e.row << " column " << e.column;
    } else if (e.type != kEmpty) {
      EXPECT_EQ(cell.second, e.text) << "row " << e.row << " column " << e.column;
    }
  }
}

TEST_F(TypedCellsTest, EachSourceTypeBecomesItsCellAndWhatACellCannotHoldStaysText) {
  MigrateKinds("typed_kinds", true);
  // The create statement names each column's type in the engine's own names.
  EXPECT_EQ(CreateScript(),
            "Create Table `Kinds` (`Id` Long ,`Big` BigInt ,`Price` Decimal ,`Precise` Decimal ,`Ratio` Single ,"
            "`Money` Currency ,`Day` Date ,`Stamp` DateTime ,`Clock` Time ,`Flag` Bit ,`Name` Text ,`Note` LongText)");
  // The .data script keeps numbers unquoted and nulls as NULL.
  const std::vector<std::string> data = FileLines(m_home + "data_cache/Kinds.data");
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0],
            "insert into `Kinds` values (1,9007199254740992,12.50,12345.6789000000,0.5,1234.5678,'2024-02-29',"
            "'2024-02-29 13:45:10','10:30:00',1,'one','a long note');");
  EXPECT_EQ(data[2], "insert into `Kinds` values (3,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL);");

  // What a cell cannot hold is counted and reported; the rows are all written.
  EXPECT_EQ(LinesWith("[Kinds] column [Big]: 1 values kept as text: a number cell holds at most 15 "
                      "significant digits")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("[Kinds] column [Precise]: 1 values kept as text").size(), 1u);
  EXPECT_EQ(LinesWith("[Kinds] column [Day]: 1 dates kept as text: a workbook holds dates from 1900-01-01 "
                      "to 9999-12-31")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("[Kinds] column [Stamp]: 1 dates kept as text").size(), 1u);
  EXPECT_EQ(LinesWith("kept as text").size(), 4u);
  EXPECT_GE(IndexOf("[Kinds] 3 records converted, convertion completed SUCCESSFULLY!"), 0);

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* kinds = book.Sheet("Kinds");
  ASSERT_NE(kinds, nullptr);
  ASSERT_EQ(kinds->rows, 4);
  EXPECT_TRUE(kinds->headerBold);
  const double leapDay = 45351;  // 2024-02-29 as a 1900-system serial
  ExpectCells(*kinds, {
                          {1, "Id", kNumber, "", 1},
                          {1, "Big", kNumber, "", 9007199254740992.0},
                          {1, "Price", kNumber, "", 12.5},
                          {1, "Precise", kNumber, "", 12345.6789},
                          {1, "Ratio", kNumber, "", 0.5},
                          {1, "Money", kNumber, "", 1234.5678},
                          {1, "Day", kDate, "", leapDay},
                          {1, "Stamp", kDate, "", leapDay + (13 * 3600 + 45 * 60 + 10) / 86400.0},
                          {1, "Clock", kDate, "", 10.5 / 24},
                          {1, "Flag", kBoolean, "1", 0},
                          {1, "Name", kText, "one", 0},
                          {1, "Note", kText, "a long note", 0},
                          {2, "Big", kText, "9007199254740993", 0},
                          {2, "Price", kNumber, "", -0.01},
                          {2, "Precise", kText, "123456789012345678.1234567891", 0},
                          {2, "Ratio", kNumber, "", -1.25},
                          {2, "Money", kNumber, "", -0.0001},
                          {2, "Day", kText, "1850-03-04", 0},
                          {2, "Stamp", kText, "1899-12-31 23:59:59", 0},
                          {2, "Clock", kDate, "", (86400 - 1) / 86400.0},
                          {2, "Flag", kBoolean, "0", 0},
                          {3, "Id", kNumber, "", 3},
                      });
  // A null leaves no cell at all.
  EXPECT_EQ(kinds->cells[3].size(), 1u);

  // The date cells carry the format of their source type.
  const std::string script = m_home + "formats.py";
  std::ofstream(script) << "import sys, xlrd\n"
                           "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                           "s = b.sheet_by_name('Kinds')\n"
                           "for c in (6, 7, 8):\n"
                           "    print(b.format_map[b.xf_list[s.cell_xf_index(1, c)].format_key].format_str)\n";
  FILE* pipe = ::popen(("/usr/bin/python3 '" + script + "' '" + m_workbook + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string formats;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) formats += buffer;
  ::pclose(pipe);
  EXPECT_EQ(formats, "yyyy-mm-dd\nyyyy-mm-dd hh:mm:ss\nhh:mm:ss\n");
}

// A table "Edges" of the values at the edges of what a cell holds: MariaDB's TIME limits and a
// time of 24:00:00, zero dates and a day no calendar has, the last microsecond of a day and of
// 9999-12-31, FLOAT and DOUBLE values whose server text keeps fewer digits than they hold.
std::string EdgesSql(const std::string& db) {
  return "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
         "; SET SESSION sql_mode = CONCAT(@@sql_mode, ',ALLOW_INVALID_DATES'); CREATE TABLE " + db +
         ".Edges (Id INT, Clock TIME(6), Day DATE, Stamp DATETIME(6), Ratio FLOAT, Exact DOUBLE, Tiny REAL); "
         "INSERT INTO " +
         db +
         ".Edges VALUES "
         "(1, '838:59:59', '0000-00-00', '9999-12-31 23:59:59.999999', 123456.789, 3.141592653589793, 0.1), "
         "(2, '-838:59:59', '2024-00-15', '0000-00-00 00:00:00', 0.1, 1e300, -2.5e-300), "
         "(3, '24:00:00', '2024-02-30', '1900-02-28 23:59:59.999999', -1.25, 0.30000000000000004, 100000), "
         "(4, '23:59:59.999999', '1850-03-04', '2024-02-29 13:45:10.25', 16777217, 0.1, NULL), "
         "(5, '00:00:00', '2024-02-29', NULL, NULL, NULL, 1);";
}

// Typed values a cell cannot hold stay text in their cells and are counted and named per column
// in the "T::" line; no row is refused; the last instant of a day stays in that day (to the
// millisecond); FLOAT and DOUBLE values land whole, as numbers with typed cells and as their
// full text without.
TEST_F(TypedCellsTest, EdgeValuesStayTextInTheirCellsAndTheLineNamesThem) {
  m_db = "typed_edges";
  ASSERT_TRUE(RunOnTestServer(EdgesSql(m_db)));
  ConnectSides(m_db);
  m_controller->UpdateSettings([](AcceptedSettings& s) { s.TypedCells = true; });
  ASSERT_EQ(Run(TaskKind::ConvertTable, m_db, "Edges", m_targetDatabase), TaskState::Success);
  EXPECT_GE(IndexOf("[Edges] 5 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_TRUE(LinesWith("refused").empty());
  EXPECT_EQ(LinesWith("[Edges] column [Clock]: 3 dates kept as text: a workbook holds dates from 1900-01-01 to "
                      "9999-12-31 and times of day to 23:59:59 (838:59:59.000000, -838:59:59.000000, 24:00:00.000000)")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("[Edges] column [Day]: 4 dates kept as text: a workbook holds dates from 1900-01-01 to "
                      "9999-12-31 and times of day to 23:59:59 (0000-00-00, 2024-00-15, 2024-02-30, ...)")
                .size(),
            1u);
  EXPECT_EQ(LinesWith("[Edges] column [Stamp]: 1 dates kept as text").size(), 1u);
  EXPECT_THAT(LinesWith("[Edges] column [Stamp]: 1 dates kept as text").at(0),
              HasSubstr("(0000-00-00 00:00:00.000000)"));
  EXPECT_EQ(LinesWith("kept as text").size(), 3u);

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* edges = book.Sheet("Edges");
  ASSERT_NE(edges, nullptr);
  ASSERT_EQ(edges->rows, 6);
  const double ms = 1 / 86400000.0;
  ExpectCells(*edges, {
                          {1, "Clock", kText, "838:59:59.000000", 0},  // the server's text of a TIME(6)
                          {2, "Clock", kText, "-838:59:59.000000", 0},
                          {3, "Clock", kText, "24:00:00.000000", 0},
                          {4, "Clock", kDate, "", 86399999 * ms},
                          {5, "Clock", kDate, "", 0},
                          {1, "Day", kText, "0000-00-00", 0},
                          {2, "Day", kText, "2024-00-15", 0},
                          {3, "Day", kText, "2024-02-30", 0},
                          {4, "Day", kText, "1850-03-04", 0},
                          {5, "Day", kDate, "", 45351},
                          {1, "Stamp", kDate, "", 2958465 + 86399999 * ms},  // not 2958466, the year 10000
                          {2, "Stamp", kText, "0000-00-00 00:00:00.000000", 0},
                          {3, "Stamp", kDate, "", 59 + 86399999 * ms},  // 1900-02-28, not 1900-03-01
                          {4, "Stamp", kDate, "", 45351 + 49510250 * ms},
                          {1, "Ratio", kNumber, "", 123456.79},  // a FLOAT's 7 digits, not the server's 123457
                          {2, "Ratio", kNumber, "", 0.1},
                          {4, "Ratio", kNumber, "", 16777216},
                          {1, "Exact", kNumber, "", 3.141592653589793},
                          {2, "Exact", kNumber, "", 1e300},
                          {3, "Exact", kNumber, "", 0.30000000000000004},
                          {1, "Tiny", kNumber, "", 0.1},
                          {2, "Tiny", kNumber, "", -2.5e-300},
                          {3, "Tiny", kNumber, "", 100000},
                      });
  // The serials themselves, past ExpectCells' 1e-9: the last millisecond, not the next day.
  EXPECT_LT(std::stod(edges->cells[1][3].second), 2958466.0);
  EXPECT_LT(std::stod(edges->cells[3][3].second), 60.0);
  EXPECT_EQ(std::stod(edges->cells[1][4].second), 123456.79);
  EXPECT_EQ(std::stod(edges->cells[3][5].second), 0.30000000000000004);
  EXPECT_EQ(std::stod(edges->cells[2][6].second), -2.5e-300);

  // LibreOffice shows the last instant of 9999-12-31 as a date of that day (its cell shows the
  // milliseconds), not as an error or the year 10000.
  size_t sheet = 0;
  while (sheet < book.sheets.size() && book.sheets[sheet].name != "Edges") ++sheet;
  const std::string profile = m_home + "lo-profile";
  const std::string filter =
      "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false," + std::to_string(sheet + 1);
  ASSERT_EQ(std::system(("timeout 300 soffice -env:UserInstallation=file://" + profile + " --headless --convert-to '" +
                         filter + "' --outdir '" + m_home + "' '" + m_workbook + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<std::string> csv = FileLines(m_home + m_db + "-Edges.csv");  // one sheet, named
  ASSERT_GE(csv.size(), 2u);
  EXPECT_THAT(csv[1], HasSubstr(",9999-12-31 23:59:59.999,"));
}

// Without typed cells the same values arrive as their full text: a FLOAT's and a DOUBLE's
// shortest exact text, not the server's 6 digits; times and dates as the server gives them.
TEST_F(TypedCellsTest, EdgeValuesWithoutTypedCellsArriveAsTheirFullText) {
  m_db = "typed_edges_off";
  ASSERT_TRUE(RunOnTestServer(EdgesSql(m_db)));
  ConnectSides(m_db);
  ASSERT_EQ(Run(TaskKind::ConvertTable, m_db, "Edges", m_targetDatabase), TaskState::Success);
  EXPECT_TRUE(LinesWith("kept as text").empty());
  const std::vector<std::string> data = FileLines(m_home + "data_cache/Edges.data");
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(data[0],
            "insert into `Edges` values ('1','838:59:59.000000','0000-00-00','9999-12-31 23:59:59.999999','123456.79',"
            "'3.141592653589793','0.1');");
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* edges = book.Sheet("Edges");
  ASSERT_NE(edges, nullptr);
  ExpectCells(*edges, {
                          {1, "Ratio", kText, "123456.79", 0},
                          {2, "Exact", kText, "1e+300", 0},
                          {3, "Exact", kText, "0.30000000000000004", 0},
                          {2, "Tiny", kText, "-2.5e-300", 0},
                          {4, "Ratio", kText, "16777216", 0},
                          {3, "Day", kText, "2024-02-30", 0},
                      });
}

// Without the option the workbook is exactly today's: every column Text, every value the
// source's text, a null an empty text, the same statements in the scripts.
TEST_F(TypedCellsTest, OptionOffGivesTheAllTextWorkbook) {
  MigrateKinds("typed_off", false);
  EXPECT_EQ(CreateScript(),
            "Create Table `Kinds` (`Id` Text ,`Big` Text ,`Price` Text ,`Precise` Text ,`Ratio` Text ,`Money` Text ,"
            "`Day` Text ,`Stamp` Text ,`Clock` Text ,`Flag` Text ,`Name` Text ,`Note` Text)");
  const std::vector<std::string> data = FileLines(m_home + "data_cache/Kinds.data");
  ASSERT_EQ(data.size(), 3u);
  // A bit is the text 0 or 1, though MariaDB's driver gives it as its byte.
  EXPECT_EQ(data[1],
            "insert into `Kinds` values ('2','9007199254740993','-0.01','123456789012345678.1234567891','-1.25',"
            "'-0.0001','1850-03-04','1899-12-31 23:59:59','23:59:59','0','two','b');");
  EXPECT_EQ(data[2], "insert into `Kinds` values ('3','','','','','','','','','','','');");
  EXPECT_TRUE(LinesWith("kept as text").empty());

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* kinds = book.Sheet("Kinds");
  ASSERT_NE(kinds, nullptr);
  ASSERT_EQ(kinds->rows, 4);
  for (size_t r = 1; r < kinds->cells.size(); ++r)
    for (const auto& cell : kinds->cells[r]) EXPECT_EQ(cell.first, kText) << r << " " << cell.second;
  ExpectCells(*kinds, {
                          {1, "Id", kText, "1", 0},
                          {1, "Price", kText, "12.50", 0},
                          {1, "Precise", kText, "12345.6789000000", 0},
                          {1, "Day", kText, "2024-02-29", 0},
                          {1, "Stamp", kText, "2024-02-29 13:45:10", 0},
                          {1, "Flag", kText, "1", 0},
                          {3, "Id", kText, "3", 0},
                          {3, "Big", kText, "", 0},
                      });
}

// Rows past a sheet's capacity go on in a continuation sheet made with the same column types.
TEST_F(TypedCellsTest, AContinuationSheetHasTheSameTypes) {
  ConnectSides("tall");
  m_controller->UpdateSettings([](AcceptedSettings& s) { s.TypedCells = true; });
  ASSERT_EQ(Run(TaskKind::ConvertTable, "oddities", "Tall", m_targetDatabase), TaskState::Success);
  EXPECT_GE(IndexOf("[Tall] is continued on sheet [Tall (2)]"), 0);
  std::vector<std::vector<std::string>> cells;
  for (const XlrdLine& line : RunXlrdDump(m_workbook, {"--plain", "--sheet", "Tall (2)", "--edges"}))
    if (line[0] == "cell") cells.push_back(line);
  // Row 0 the header, row 1 Id 65536 (a number) beside its label (a text), the last row 70000.
  ASSERT_GE(cells.size(), 4u);
  EXPECT_EQ(cells[0][5], "Id");
  EXPECT_EQ(cells[2][3] + " " + cells[2][4] + " " + cells[2][5], "0 2 65536.0");
  EXPECT_EQ(cells[3][3] + " " + cells[3][4] + " " + cells[3][5], "1 1 row 65536");
  EXPECT_EQ(cells[cells.size() - 2][4] + " " + cells[cells.size() - 2][5], "2 70000.0");
}

// A SUM over the migrated Freight column, computed by LibreOffice in a copy of the sheet with
// the formula added by xlwt, equals the source's SUM.
TEST_F(TypedCellsTest, LibreOfficeSumsAMigratedNumberColumnAsTheSourceDoes) {
  ConnectSides("freight");
  m_controller->UpdateSettings([](AcceptedSettings& s) { s.TypedCells = true; });
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);

  std::string sourceSum;
  {
    StatementRun run = RunStatement(*m_controller->SideSession(kSourceSide), "select sum(Freight) from Orders");
    ASSERT_TRUE(run.ran) << run.errorText;
    ASSERT_TRUE(run.rowset);
    TextRow row;
    ASSERT_EQ(BindAsText(*run.rowset, 1, row), S_OK);
    ASSERT_TRUE(FetchNext(*run.rowset, row));
    sourceSum = std::string(row.Text(0));
    row.Release();
    CloseRowset(run.rowset, run.command);
  }

  const std::string copy = m_home + "with-sum.xls";
  const std::string script = m_home + "add_sum.py";
  std::ofstream(script) << "import sys, xlrd, xlwt\n"
                           "src = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Orders')\n"
                           "out = xlwt.Workbook()\n"
                           "sh = out.add_sheet('Orders')\n"
                           "for r in range(src.nrows):\n"
                           "    for c in range(src.ncols):\n"
                           "        cell = src.cell(r, c)\n"
                           "        if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):\n"
                           "            sh.write(r, c, cell.value)\n"
                           "        elif cell.ctype == xlrd.XL_CELL_TEXT:\n"
                           "            sh.write(r, c, cell.value)\n"
                           "col = [src.cell_value(0, c) for c in range(src.ncols)].index('Freight')\n"
                           "letter = chr(ord('A') + col)\n"
                           "sh.write(src.nrows, 0, xlwt.Formula('SUM(%s2:%s%d)' % (letter, letter, src.nrows)))\n"
                           "out.save(sys.argv[2])\n";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + m_workbook + "' '" + copy + "'").c_str()), 0);
  const std::string profile = m_home + "lo-profile";
  const std::string command = "timeout 300 soffice -env:UserInstallation=file://" + profile +
                              " --headless --convert-to csv --outdir '" + m_home + "' '" + copy + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<std::string> csv = FileLines(m_home + "with-sum.csv");
  ASSERT_EQ(csv.size(), 4502u);
  const std::string computed = csv.back().substr(0, csv.back().find(','));
  EXPECT_NEAR(std::stod(computed), std::stod(sourceSum), 1e-6) << computed << " vs " << sourceSum;
  EXPECT_GT(std::stod(sourceSum), 0);
}

}  // namespace
}  // namespace transita::test
