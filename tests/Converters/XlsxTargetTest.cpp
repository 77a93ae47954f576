// Migrations into Excel 2007+ workbooks (.xlsx, .xlsm) end to end: the test server's "sales" as
// source, the provider "Microsoft.ACE.OLEDB.12.0" as the file name chooses it, the workbook
// read back by openpyxl, Gnumeric's ssconvert and LibreOffice; workbooks other programs made
// taking a migration with every part it does not change kept byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../xlsx/XlsxTestSupport.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/XlsxTarget.h"
#include "session/MigrationController.h"
#include "session/SchemaTreeModel.h"
#include "support/MigrationTestSupport.h"
#include "support/MissingTool.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"

namespace transita::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

bool Has(const std::vector<std::string>& facts, const std::string& fact) {
  return std::find(facts.begin(), facts.end(), fact) != facts.end();
}

std::vector<std::string> FactsStartingWith(const std::vector<std::string>& facts, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& f : facts)
    if (f.rfind(prefix, 0) == 0) out.push_back(f);
  return out;
}

class XlsxTargetTest : public MigrationTest {
 protected:
  // The openpyxl facts of the target workbook (xlsx_tools.py read).
  std::vector<std::string> Facts() const {
    const std::vector<std::string> facts = xlsx::test::OpenpyxlFacts(m_workbook);
    EXPECT_FALSE(facts.empty());
    return facts;
  }
};

TEST_F(XlsxTargetTest, OrdersArriveInAnXlsxWithTheLogOfTheXlsRoadAndAFormattedHeader) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  ConnectSides("orders", ".xlsx");
  EXPECT_EQ(m_controller->Settings().Target.ProviderProgID, kAceProgId);
  const std::shared_ptr<TaskRecord> task = Queue(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(task), TaskState::Success);
  EXPECT_EQ(task->rowsWritten.load(), 4500u);
  EXPECT_EQ(task->rowsRefused.load(), 0u);
  // The same lines as into an .xls, in the same order.
  const long created = IndexOf("Create table [Orders] SUCCESSFULLY!!!");
  const long at2000 = IndexOf("[Orders] 2000 records converted!");
  const long at4000 = IndexOf("[Orders] 4000 records converted!");
  const long final = IndexOf("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!");
  EXPECT_GE(created, 0);
  EXPECT_GT(at2000, created);
  EXPECT_GT(at4000, at2000);
  EXPECT_GT(final, at4000);
  EXPECT_GE(IndexOf("MSEXCEL_SetTableHead of [" + m_targetDatabase + "]"), 0);
  EXPECT_TRUE(LinesWith("ERROR").empty());
  EXPECT_GT(IndexOf("Operation completed SUCCESSFULLY!"), final);

  const std::vector<std::string> facts = Facts();
  // The first row frozen, the header bold, centred, framed and filled as the .xls road does.
  EXPECT_TRUE(Has(facts, "sheet\tOrders\tA2"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tA1\tstr\tOrderID"));
  EXPECT_TRUE(Has(facts, "style\tOrders\tA1\tbold=1\tfill=solid:FF00FFFF\tborder=thin/thin/thin/thin\talign=center"));
  EXPECT_TRUE(Has(facts, "style\tOrders\tJ1\tbold=1\tfill=solid:FF00FFFF\tborder=thin/thin/thin/thin\talign=center"));
  // Widths from the names, as the header step sizes them.
  EXPECT_EQ(FactsStartingWith(facts, "width\tOrders\t").size(), 10u);
  // Text cells (no typed cells asked for), the first order and an apostrophe's.
  EXPECT_TRUE(Has(facts, "cell\tOrders\tA2\tstr\t10001"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tA4501\tstr\t14500"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tH12\tstr\tO'Brien & Sons"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tH16\tstr\t北京贸易有限公司"));
  EXPECT_TRUE(FactsStartingWith(facts, "cell\tOrders\tA4502\t").empty());
  // The table's name covers its rows.
  EXPECT_TRUE(Has(facts, "name\tOrders\t'Orders'!$A$1:$J$4501"));

  // Gnumeric and LibreOffice read the same rows.
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("ssconvert"), "ssconvert (package gnumeric)");
  const std::vector<std::string> sheets = xlsx::test::SsconvertSheets(m_workbook, m_home + "ssconvert");
  ASSERT_FALSE(sheets.empty());
  const std::string& orders = sheets.back();
  EXPECT_THAT(orders, HasSubstr("OrderID,CustomerID"));
  EXPECT_THAT(orders, HasSubstr("\n10001,"));
  EXPECT_THAT(orders, HasSubstr("\n14500,"));
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("soffice"), "LibreOffice (package libreoffice-calc-nogui)");
  const std::map<std::string, std::string> office = xlsx::test::LibreOfficeSheets(m_workbook, m_home + "office");
  ASSERT_EQ(office.count("Orders"), 1u);
  EXPECT_EQ(xlsx::test::Lines(office.at("Orders")).size(), 4501u);
  EXPECT_THAT(office.at("Orders"), HasSubstr("O'Brien & Sons"));
}

TEST_F(XlsxTargetTest, TypedCellsLandAsNumbersDatesAndTextAsOnTheXlsRoad) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  ConnectSides("typed", ".xlsx");
  m_controller->UpdateSettings([](AcceptedSettings& s) { s.TypedCells = true; });
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  const std::vector<std::string> facts = Facts();
  // OrderID INT, OrderDate DATETIME (2021-01-01 08:00 + 7 hours), RequiredDate DATE,
  // ShippedDate NULL for order 10050, Freight DECIMAL(10,2) 0.37, ShipName text.
  EXPECT_TRUE(Has(facts, "cell\tOrders\tA2\tint\t10001"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tD2\tdatetime\t2021-01-01T15:00:00"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tG2\tfloat\t0.37"));
  EXPECT_TRUE(Has(facts, "cell\tOrders\tH2\tstr\t" + std::string("Bon app'")) ||
              !FactsStartingWith(facts, "cell\tOrders\tH2\tstr\t").empty());
  EXPECT_TRUE(FactsStartingWith(facts, "cell\tOrders\tF51\t").empty());
  EXPECT_FALSE(FactsStartingWith(facts, "cell\tOrders\tF50\tdatetime\t").empty());
}

// What a .xls sheet cannot hold fits an .xlsx one: 300 columns whole, 70,000 rows on one sheet.
TEST_F(XlsxTargetTest, ColumnsPast256AndRowsPast65535StayOnOneSheet) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  ConnectSides("oddities", ".xlsx");
  const std::shared_ptr<TaskRecord> wide = Queue(TaskKind::ConvertTable, "oddities", "Wide300", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(wide), TaskState::Success);
  const std::shared_ptr<TaskRecord> tall = Queue(TaskKind::ConvertTable, "oddities", "Tall", m_targetDatabase);
  ASSERT_EQ(WaitForEnd(tall), TaskState::Success);
  EXPECT_TRUE(LinesWith("are left out").empty());
  EXPECT_TRUE(LinesWith("is continued on sheet").empty());
  EXPECT_GE(IndexOf("[Tall] 70000 records converted, convertion completed SUCCESSFULLY!"), 0);
  const std::vector<std::string> facts = Facts();
  EXPECT_TRUE(Has(facts, "cell\tWide300\tKN1\tstr\tc300"));
  EXPECT_TRUE(Has(facts, "cell\tWide300\tKN3\tstr\tr2c300"));
  EXPECT_TRUE(Has(facts, "cell\tTall\tB70001\tstr\trow 70000"));
  EXPECT_TRUE(FactsStartingWith(facts, "sheet\tTall (2)").empty());
}

// A workbook the library could not keep whole (a digital signature) is refused before anything
// is written, saying what it holds; the file keeps its bytes.
TEST_F(XlsxTargetTest, AWorkbookThatCannotBeKeptWholeIsRefusedBeforeAnythingIsWritten) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  ConnectSides("signed", ".xlsx");
  m_controller->ReleaseSideConnection(kTargetSide);
  const std::string made = m_home + "made.xlsx";
  ASSERT_EQ(xlsx::test::Tools("make-openpyxl " + xlsx::test::Quote(made)).status, 0);
  ASSERT_EQ(xlsx::test::Tools("sign " + xlsx::test::Quote(made) + " " + xlsx::test::Quote(m_workbook)).status, 0);
  std::ifstream in(m_workbook, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(m_controller->ConnectTarget());
  EXPECT_EQ(Run(TaskKind::ConvertTable, "sales", "Employees", m_targetDatabase), TaskState::Failure);
  EXPECT_FALSE(LinesWith("is open for reading only: it cannot be kept whole when saved").empty());
  EXPECT_FALSE(LinesWith("digitally signed").empty());
  m_controller->ReleaseSideConnection(kTargetSide);
  std::ifstream again(m_workbook, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(after == before);
}

// Workbooks other programs made take a migration: every part the migration does not change is
// byte-identical, the changed ones keep every element; the new sheet reads back.
TEST_F(XlsxTargetTest, WorkbooksOfOtherProgramsKeepEveryPartTheyHad) {
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
  TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("xlsxwriter"), "XlsxWriter (package python3-xlsxwriter)");
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("soffice"), "LibreOffice (package libreoffice-calc-nogui)");
  TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("ssconvert"), "ssconvert (package gnumeric)");
  using xlsx::test::Quote;
  const std::string vba = m_home + "vbaProject.bin";
  {
    // A VBA project's bytes as XlsxWriter takes them: any OLE2 file the library copies whole.
    std::ofstream out(vba, std::ios::binary);
    const unsigned char head[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    out.write(reinterpret_cast<const char*>(head), 8);
    out << std::string(504, '\0');
  }
  // openpyxl's workbook (sheets, a chart, comments, a table, names) as each program writes it.
  const std::string made = m_home + "made.xlsx";
  ASSERT_EQ(xlsx::test::Tools("make-openpyxl " + Quote(made)).status, 0);
  const std::string profile = m_home + "office-profile";
  struct Case {
    const char* name;
    const char* ending;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"openpyxl", ".xlsx", [&](const std::string& path) { std::filesystem::copy_file(made, path); }},
      {"xlsxwriter", ".xlsm",
       [&](const std::string& path) {
         ASSERT_EQ(xlsx::test::Tools("make-xlsxwriter " + Quote(path) + " " + Quote(vba)).status, 0);
       }},
      {"libreoffice", ".xlsx",
       [&](const std::string& path) {
         const std::string out = m_home + "office-out";
         xlsx::test::Run("HOME=" + Quote(profile) + " soffice --headless --norestore -env:UserInstallation=file://" +
                         profile + " --convert-to xlsx --outdir " + Quote(out) + " " + Quote(made) +
                         " >/dev/null 2>&1");
         std::filesystem::rename(out + "/made.xlsx", path);
       }},
      {"gnumeric", ".xlsx",
       [&](const std::string& path) {
         xlsx::test::Run("ssconvert " + Quote(made) + " " + Quote(path) + " >/dev/null 2>&1");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectSides(c.name, c.ending);
    m_controller->ReleaseSideConnection(kTargetSide);
    std::filesystem::remove(m_workbook);
    c.make(m_workbook);
    ASSERT_TRUE(std::filesystem::exists(m_workbook));
    const std::string original = m_home + c.name + ".original" + c.ending;
    std::filesystem::copy_file(m_workbook, original, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(m_controller->ConnectTarget());
    ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Employees", m_targetDatabase), TaskState::Success);
    const xlsx::test::CommandResult kept =
        xlsx::test::Tools("kept " + Quote(original) + " " + Quote(m_workbook) +
                          " xl/workbook.xml xl/_rels/workbook.xml.rels '[Content_Types].xml' xl/styles.xml "
                          "docProps/app.xml");
    EXPECT_EQ(kept.output, "ok\n");
    const std::vector<std::string> facts = Facts();
    EXPECT_TRUE(Has(facts, "cell\tEmployees\tA1\tstr\tEmployeeID"));
    EXPECT_FALSE(FactsStartingWith(facts, "cell\tEmployees\tA7\t").empty());
    EXPECT_TRUE(FactsStartingWith(facts, "cell\tEmployees\tA8\t").empty());
    // The sheets the workbook had read as before.
    const xlsx::Workbook before = xlsx::LoadWorkbook(original);
    const xlsx::Workbook after = xlsx::LoadWorkbook(m_workbook);
    ASSERT_EQ(after.Sheets().size(), before.Sheets().size() + 1);
    for (size_t i = 0; i < before.Sheets().size(); ++i) EXPECT_EQ(after.Sheets()[i].name, before.Sheets()[i].name);
    EXPECT_EQ(after.HasMacros(), before.HasMacros());
  }
}

// The tables of the tree's Tables folder, in order.
std::vector<std::string> TreeTables(const SchemaTreeModel& tree) {
  std::vector<std::string> out;
  const std::shared_ptr<const TreeItems> items = tree.Items();
  if (!items || items->tablesFolder < 0) return out;
  for (int child : items->items[items->tablesFolder].children) out.push_back(items->items[child].text);
  return out;
}

// The tree, Rename Table and Drop Table on an Excel 2007+ workbook: the sheets the user had stay
// as they were, the renamed sheet's name and formulas follow it.
TEST_F(XlsxTargetTest, TheTreeRenameAndDropWorkOnAnXlsx) {
  ConnectSides("objects", ".xlsx");
  for (const char* table : {"Orders", "Employees", "Customers"})
    ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", table, m_targetDatabase), TaskState::Success) << table;
  m_controller->ReloadSideTree(kTargetSide);
  EXPECT_EQ(TreeTables(m_controller->Tree(kTargetSide)),
            (std::vector<std::string>{"Orders", "Employees", "Customers"}));

  ASSERT_TRUE(m_controller->Tree(kTargetSide).SelectPath({m_workbook, m_workbook, "Tables", "Employees"}));
  ASSERT_TRUE(MSEXCEL_RenameTable(*m_controller, "Employees", "Staff"));
  ASSERT_TRUE(MSEXCEL_DropTable(*m_controller, m_workbook, "Customers"));
  EXPECT_GE(IndexOf("Drop Table SUCCESSFULLY!!!"), 0);
  EXPECT_EQ(TreeTables(m_controller->Tree(kTargetSide)), (std::vector<std::string>{"Orders", "Staff"}));
  // A table that is not there: the reason, and the workbook as it was.
  EXPECT_FALSE(MSEXCEL_DropTable(*m_controller, m_workbook, "Nowhere"));
  EXPECT_FALSE(LinesWith("Drop Table [" + m_workbook + "] ERROR: no such table: \"Nowhere\"").empty());
  m_controller->ReleaseSideConnection(kTargetSide);

  const xlsx::Workbook book = xlsx::LoadWorkbook(m_workbook);
  std::vector<std::string> sheets;
  for (const xlsx::SheetInfo& info : book.Sheets()) sheets.push_back(info.name);
  EXPECT_EQ(sheets, (std::vector<std::string>{"Sheet3", "Orders", "Staff"}));
  std::vector<std::string> names;
  for (const xlsx::DefinedName& name : book.Names()) names.push_back(name.name + "=" + name.formula);
  EXPECT_THAT(names, Contains("Staff=Staff!$A$1:$F$7"));
  EXPECT_THAT(names, Contains("Orders='Orders'!$A$1:$J$4501"));
  EXPECT_EQ(names.size(), 2u);
  const std::vector<xlsx::RowValues> staff = xlsx::LoadSheetRows(book, *book.FindSheet("Staff"));
  ASSERT_EQ(staff.size(), 7u);
  EXPECT_EQ(staff[0].cells[0].text, "EmployeeID");
  EXPECT_EQ(staff[1].cells[2].text, "Andrew");
}

// The workbook's name decides what the provider does with it.
TEST_F(XlsxTargetTest, TheFileNameDecidesTheFormatAndAnXlsbIsRefused) {
  RegisterAllProviders();
  struct Case {
    const char* file;
    bool opens;
    const char* said;
  };
  const std::string dir = m_home + "names/";
  std::filesystem::create_directories(dir);
  {
    xlsx::Workbook book;
    book.AddSheet("Only").Finish();
    xlsx::SaveWorkbook(book, dir + "made.xlsx");
  }
  std::ofstream(dir + "book.xlsb") << "PK";
  const Case cases[] = {
      {"made.xlsx", true, ""},      {"NEW.XLSX", true, ""},
      {"new.xlsm", true, ""},       {"book.xlsb", false, "Excel binary workbook (.xlsb)"},
      {"made.xlsx.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PropertySet properties;
    properties.set = PropertySetId::DBInit;
    AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, dir + c.file);
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 12.0 Xml;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kAceProgId, properties);
    EXPECT_EQ(opened.result == S_OK, c.opens) << opened.errorText;
    if (*c.said) {
      EXPECT_THAT(opened.errorText, HasSubstr(c.said));
    }
  }
}

}  // namespace
}  // namespace transita::test
