// The program's ODBC targets over the workbook ODBC driver, end to end: "Microsoft Excel
// Driver", "Driver do Microsoft Excel" and the ODBC provider by name, each connected through
// the data source "Excel Files" with the workbook as catalog (SQL_ATTR_CURRENT_CATALOG), the
// target tree, a migration of "sales".Orders read back by xlrd, Test Connections, and the
// driver check listing the registered driver as installed and usable.
// The driver is registered for the test's own user files: $HOME/.odbcinst.ini, and a copy of
// the test server's odbc.ini with "Excel Files" added (set before the first ODBC call).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/ConnectionDialogLogic.h"
#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/DataAccess.h"
#include "drivercheck/ProviderProbe.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "excel/provider/JetProvider.h"
#include "platform/OdbcInstall.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"
#include "support/TestDb.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

std::string g_books;  // the folder of "Excel Files"

// A short name of a provider for the test's workbook names.
std::string Short(const std::string& provider) {
  if (provider == "Microsoft Excel Driver") return "ms";
  if (provider == "Driver do Microsoft Excel") return "pt";
  return "oledb";
}

class OdbcTargetTest : public MigrationTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Connects the source to "sales" and the target through the provider under test to a new
  // workbook `name`.xls of the data source's folder.
  void ConnectOdbcSides(const std::string& name) {
    ConnectSides(name + "-seed");  // the source, and the program directory's folders
    m_workbook = g_books + "/" + name + ".xls";
    m_targetDatabase = g_books + "/" + name;
    ASSERT_TRUE(MSEXCEL_CreateDatabase(*m_controller, m_workbook, CreateDatabaseMode::ByName));
    m_controller->UpdateSettings([this](AcceptedSettings& settings) {
      ConnectionSettings& target = settings.Target;
      target.Provider = GetParam();
      target.ProviderProgID = ResolveProviderProgID(target.Provider);
      target.SourceName = "Excel Files";
      target.CatalogName = m_workbook;
    });
    ASSERT_TRUE(m_controller->ConnectTarget());
  }
};

TEST_P(OdbcTargetTest, ConnectsShowsTheTreeAndMigratesOrders) {
  ConnectOdbcSides("orders-" + Short(GetParam()));
  EXPECT_EQ(m_controller->TargetDbmsName, "EXCEL[08.00.0000]");

  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  EXPECT_GE(IndexOf("[Orders] 4500 records converted, convertion completed SUCCESSFULLY!"), 0);
  EXPECT_TRUE(LinesWith("ERROR").empty());

  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  const SheetRead* orders = book.Sheet("Orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->rows, 4501);
  EXPECT_TRUE(orders->headerBold);

  // The tree (reloaded by the task): the folder's workbooks as databases, the table under the
  // current one.
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return !m_controller->Tree(kTargetSide).IsLoading(); }));
  const auto items = m_controller->Tree(kTargetSide).Items();
  ASSERT_NE(items, nullptr);
  std::vector<std::string> texts;
  for (const TreeItem& item : items->items) texts.push_back(item.text);
  EXPECT_THAT(texts, ::testing::Contains(m_targetDatabase));
  EXPECT_THAT(texts, ::testing::Contains("Orders"));

  // The backup's definition names the driver's column types with the ODBC table.
  ASSERT_TRUE(m_controller->ConnectTarget());
  const std::string definition =
      MSEXCEL_GetTableDefinition(*m_controller, m_controller->SideSession(kTargetSide), "Orders", "");
  EXPECT_THAT(definition, HasSubstr("CREATE TABLE Orders(\n"));
  EXPECT_THAT(definition, HasSubstr(" TEXT "));
  EXPECT_THAT(definition, ::testing::Not(HasSubstr("USERDEFINE")));

  // An object command: the table dropped through the automation stand-in while the driver's
  // connection is released, and the side connected again afterwards.
  ASSERT_TRUE(MSEXCEL_DropTable(*m_controller, m_targetDatabase, "Orders"));
  EXPECT_NE(m_controller->SideSession(kTargetSide), nullptr);
  const WorkbookRead dropped = ReadWithXlrd(m_workbook, true);
  ASSERT_TRUE(dropped.error.empty()) << dropped.error;
  EXPECT_EQ(dropped.Sheet("Orders"), nullptr);
}

// Through the driver the rows go as bound values (one prepared INSERT a table): each cell,
// its kind included (numbers, texts, the NULL ship dates), is what the workbook provider writes.
TEST_P(OdbcTargetTest, BoundRowsAreTheCellsTheWorkbookProviderWrites) {
  ConnectSides("orders-direct-" + Short(GetParam()));
  const std::string direct = m_workbook;
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  ConnectOdbcSides("orders-bound-" + Short(GetParam()));
  ASSERT_EQ(Run(TaskKind::ConvertTable, "sales", "Orders", m_targetDatabase), TaskState::Success);
  EXPECT_TRUE(LinesWith("ERROR").empty());
  const WorkbookRead expected = ReadWithXlrd(direct);
  const WorkbookRead bound = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(expected.error.empty() && bound.error.empty()) << expected.error << bound.error;
  ASSERT_NE(expected.Sheet("Orders"), nullptr);
  ASSERT_NE(bound.Sheet("Orders"), nullptr);
  const auto& want = expected.Sheet("Orders")->cells;
  const auto& got = bound.Sheet("Orders")->cells;
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(got.size(), 4501u);
  size_t differing = 0;
  for (size_t r = 0; r < want.size(); ++r)
    if (got[r] != want[r] && differing++ < 3) ADD_FAILURE() << "row " << r << " differs";
  EXPECT_EQ(differing, 0u);
}

TEST_P(OdbcTargetTest, TestConnectionsReachesTheWorkbook) {
  ConnectOdbcSides("test-" + Short(GetParam()));
  ConfigFileState state;
  const AcceptedSettings accepted = m_controller->Settings();
  state.Source = accepted.Source;
  state.Target = accepted.Target;
  m_controller->ReleaseSideConnection(kTargetSide);
  const TestConnectionsResult result = TestConnections(*m_controller, state);
  EXPECT_TRUE(result.target);
  EXPECT_THAT(m_controller->Scripted().MessageTexts(), ::testing::Contains(HasSubstr("Target Connection Successful!")));
}

TEST_P(OdbcTargetTest, AWorkbookPathAsSourceNameIsTheDriversWorkbook) {
  ConnectSides("path-seed-" + Short(GetParam()));
  const std::string workbook = g_books + "/path-" + Short(GetParam()) + ".xls";
  ASSERT_TRUE(MSEXCEL_CreateDatabase(*m_controller, workbook, CreateDatabaseMode::ByName));
  m_controller->UpdateSettings([&](AcceptedSettings& settings) {
    settings.Target.Provider = GetParam();
    settings.Target.ProviderProgID = ResolveProviderProgID(settings.Target.Provider);
    settings.Target.SourceName = workbook;
    settings.Target.CatalogName.clear();
  });
  ASSERT_TRUE(m_controller->ConnectTarget());
  ASSERT_TRUE(
      ExecuteSql(*m_controller, m_controller->SideSession(kTargetSide), "CREATE TABLE Via (A TEXT)", Report::Outcome));
  m_controller->ReleaseSideConnection(kTargetSide);
  const WorkbookRead book = ReadWithXlrd(workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  EXPECT_NE(book.Sheet("Via"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Providers, OdbcTargetTest,
                         ::testing::Values("Microsoft Excel Driver", "Driver do Microsoft Excel",
                                           "Microsoft OLE DB Provider for ODBC Divers"));

TEST(OdbcDriverCheckTest, TheRegisteredDriverIsInstalledAndUsable) {
  RegisterAllProviders();
  std::string text;
  for (const ProbeEntry& e : ProbeExcelProviderEntries(ProbeSources::System()))
    text += e.name + "|" + e.installed + "|" + e.usable + "|";
  EXPECT_THAT(text, HasSubstr("Microsoft Excel Driver (*.xls)|Installed|Usable|"));
  EXPECT_THAT(text, HasSubstr("Driver do Microsoft Excel(*.xls)|Installed|Usable|"));
  // The connection dialog offers the driver's data source for an Excel target.
  EXPECT_THAT(ListOdbcDataSourceNames(DataSourceDriverPrefixes("Excel")), ::testing::Contains("Excel Files"));
}

}  // namespace
}  // namespace transita::test

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Without the test server (listing the tests) the tests fail in their own set-up.
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("xlsodbc-home-" + std::to_string(getpid()));
  std::string error;
  if (transita::test::LoadTestDbEnvironment(&error)) {
    // The driver for this user only, and "Excel Files" beside the test server's data source.
    fs::create_directories(home / "books");
    transita::test::g_books = (home / "books").string();
    std::ofstream drivers(home / ".odbcinst.ini");
    for (const char* name : {"Microsoft Excel Driver (*.xls)", "Driver do Microsoft Excel(*.xls)"})
      drivers << "[" << name << "]\nDriver = " << XLSODBC_DRIVER << "\n";
    std::ofstream sources(home / "odbc.ini");
    std::ifstream server(getenv("ODBCINI"));
    sources << server.rdbuf()
            << "\n[Excel Files]\nDriver = Microsoft Excel Driver (*.xls)\nDefaultDir = " << transita::test::g_books
            << "\n";
    setenv("HOME", home.c_str(), 1);
    setenv("ODBCINI", (home / "odbc.ini").c_str(), 1);
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return rc;
}
