// The workbook operations of the Excel module on real workbooks, read back with xlrd: create
// (by name and asking), drop database, drop table, rename table, the failure boxes, the stop
// request, a second writer, and Excel being unavailable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "AutomationTestSupport.h"
#include "excel/MsExcelAutomation.h"
#include "xls/FileIo.h"
#include "xlsx/Reader.h"

namespace {

using ::testing::HasSubstr;

using namespace transita;
using autotest::TempDir;
using autotest::TestHost;

const std::vector<std::string> kOnlySheet3 = {"Sheet3"};

// Runs in a folder of its own, so a bare relative name lands there.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(m_old); }

 private:
  std::filesystem::path m_old;
};

TEST(CreateDatabaseTest, ByNamePathRules) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("sub"));
  InFolder cwd(dir.Path());
  const struct {
    std::string currentDatabase;
    std::string name;
    std::string expectedPath;
  } cases[] = {
      // A bare name goes into the folder of the current database.
      {dir.File("sub/current"), "fresh", dir.File("sub/fresh.xls")},
      // Not connected: the bare name, handed over as it is (relative to the working folder).
      {"", "bare", "bare.xls"},
      // A name with a folder is the path itself, relative or absolute.
      {dir.File("sub/current"), "sub/nested", "sub/nested.xls"},
      {dir.File("sub/current"), dir.File("absolute"), dir.File("absolute.xls")},
      // ".xls" is appended only when missing (with case).
      {dir.File("sub/current"), "named.xls", dir.File("sub/named.xls")},
      {dir.File("sub/current"), "upper.XLS", dir.File("sub/upper.XLS.xls")},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.currentDatabase = c.currentDatabase;
    ASSERT_TRUE(MSEXCEL_CreateDatabase(host, c.name, CreateDatabaseMode::ByName)) << c.name;
    EXPECT_TRUE(host.controller.Logged("Create Excel xls File [" + c.expectedPath + "]")) << c.name;
    autotest::XlrdBook x = autotest::ReadWithXlrd(c.expectedPath);
    ASSERT_TRUE(x.ok) << c.name << ": " << x.error;
    EXPECT_EQ(x.sheets, kOnlySheet3) << c.name;
    EXPECT_TRUE(host.steps.empty()) << c.name;  // the target is left as it was
    EXPECT_TRUE(host.controller.Scripted().Records().empty());
  }
}

// Beside an Excel 2007+ target, or named so, a new workbook is an .xlsx with the one sheet a new
// .xls workbook has; an .xlsb is refused without a file.
TEST(CreateDatabaseTest, OpenXmlWorkbooksByTheirNameOrTheCurrentTargets) {
  TempDir dir;
  const struct {
    std::string currentDatabase;
    std::string name;
    std::string expectedPath;  // empty: refused
  } cases[] = {
      {dir.File("current.xlsx"), "fresh", dir.File("fresh.xlsx")},
      {dir.File("current.xlsm"), "plain", dir.File("plain.xlsx")},
      {dir.File("current"), "named.xlsx", dir.File("named.xlsx")},
      {dir.File("current"), "macros.xlsm", dir.File("macros.xlsm")},
      {dir.File("current.xlsx"), "binary.xlsb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.currentDatabase = c.currentDatabase;
    EXPECT_EQ(MSEXCEL_CreateDatabase(host, c.name, CreateDatabaseMode::ByName), !c.expectedPath.empty());
    if (c.expectedPath.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir.File(c.name)));
      EXPECT_TRUE(host.controller.Logged(
          "The workbook '" + dir.File(c.name) +
          "' is an Excel binary workbook (.xlsb), which this provider does not open: save it as an Excel workbook "
          "(.xlsx) or a macro-enabled workbook (.xlsm) and name that file."));
      continue;
    }
    EXPECT_TRUE(host.controller.Logged("Create Excel xls File [" + c.expectedPath + "]"));
    const xlsx::Workbook book = xlsx::LoadWorkbook(c.expectedPath);
    ASSERT_EQ(book.Sheets().size(), 1u);
    EXPECT_EQ(book.Sheets()[0].name, "Sheet3");
  }
}

TEST(CreateDatabaseTest, AskingModeUsesTheSaveDialogAndReconnectsAJetTarget) {
  TempDir dir;
  TestHost host;
  host.catalogName = "stale";
  host.controller.Scripted().QueuePath(dir.File("picked"));
  ASSERT_TRUE(MSEXCEL_CreateDatabase(host, dir.Path(), CreateDatabaseMode::AskUser));
  const auto records = host.controller.Scripted().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, PromptRecord::Kind::SaveFile);
  EXPECT_EQ(records[0].file.title, "Create Excel Database As");
  EXPECT_EQ(records[0].file.directory, dir.Path());
  EXPECT_EQ(records[0].file.fileName, "");
  ASSERT_EQ(records[0].file.filters.size(), 1u);
  EXPECT_EQ(records[0].file.filters[0],
            (std::pair<std::string, std::string>{"Excel Data File", "*.xls;*.XLS;*.xlsx;*.xlsm"}));
  const std::string path = dir.File("picked.xls");
  EXPECT_EQ(autotest::ReadWithXlrd(path).sheets, kOnlySheet3);
  EXPECT_EQ(host.steps, (std::vector<std::string>{"SetSource[" + path + "]", "SetCatalog[]", "Connect"}));

  // An existing workbook picked with its ending is replaced without a question.
  autotest::WriteWorkbook(path, {{"Old", {{"x"}}}});
  TestHost other;
  other.providerProgId = "MSDASQL";  // not Jet: the target is left alone
  other.controller.Scripted().QueuePath(path);
  ASSERT_TRUE(MSEXCEL_CreateDatabase(other, dir.Path(), CreateDatabaseMode::AskUser));
  EXPECT_EQ(autotest::ReadWithXlrd(path).sheets, kOnlySheet3);
  EXPECT_TRUE(other.steps.empty());
  EXPECT_EQ(other.controller.Scripted().Records().size(), 1u);

  // Cancelled: false, nothing logged or written.
  TestHost cancelled;
  EXPECT_FALSE(MSEXCEL_CreateDatabase(cancelled, dir.Path(), CreateDatabaseMode::AskUser));
  EXPECT_TRUE(cancelled.controller.Messages().empty());
  EXPECT_TRUE(cancelled.steps.empty());
}

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = dir.File("shop");
    file = database + ".xls";
    host.currentDatabase = database;
    host.selectedDatabase = database;
    host.catalogName = database;
  }
  std::vector<std::string> Boxes() { return host.controller.Scripted().MessageTexts(); }

  TempDir dir;
  TestHost host;
  std::string database;
  std::string file;
};

TEST_F(WorkbookTest, DropTheOnlySheetIsRefusedWithBothBoxes) {
  ASSERT_TRUE(MSEXCEL_CreateDatabase(host, database, CreateDatabaseMode::ByName));
  const auto before = autotest::FileBytes(file);
  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "Sheet3$"));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unknown error 0x800A03EC", "Delete method of Worksheet class failed"}));
  EXPECT_FALSE(host.connected);  // released and not connected again
  EXPECT_EQ(host.Count("Connect"), 0);
  EXPECT_EQ(host.catalogName, "");
  EXPECT_FALSE(host.controller.Logged("Drop Table SUCCESSFULLY!!!"));
  EXPECT_EQ(autotest::FileBytes(file), before);
  EXPECT_TRUE(xls::WriterLock::Acquire(file).Held());  // nothing left holding the workbook
}

TEST_F(WorkbookTest, DropTableListedWithDollar) {
  autotest::WriteWorkbook(file, {{"Orders", {{"id", "item"}, {"1", "tea"}}}, {"Customers", {{"name"}}}},
                          {{"Orders", "Orders!$A$1:$B$2"}, {"Customers", "Customers!$A$1:$A$1"}});
  ASSERT_TRUE(MSEXCEL_DropTable(host, database, "Orders$"));
  autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Customers"}));
  EXPECT_EQ(x.names.count("Orders"), 0u);
  EXPECT_EQ(x.names.at("Customers"), (autotest::XlrdArea{0, 0, 1, 0, 1}));
  EXPECT_TRUE(host.controller.Logged("Drop Table SUCCESSFULLY!!!"));
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "SetCatalog[]", "Connect"}));
  EXPECT_TRUE(Boxes().empty());

  // A quoted sheet name as Jet lists it; then one that does not exist.
  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "'Missing$'"));
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Invalid index.", "Unable to get the Item property of the Sheets class"}));
  EXPECT_EQ(autotest::ReadWithXlrd(file).sheets, (std::vector<std::string>{"Customers"}));
}

// A sheet name a defined name cannot hold: CREATE TABLE named the table "Ship_Regions" over the
// sheet "Ship-Regions", and the tree lists it so. A name that was not made from its sheet's name
// is no table.
TEST_F(WorkbookTest, ATableWhoseNameWasMadeFromItsSheetNameIsDroppedAndRenamedThroughIt) {
  autotest::WriteWorkbook(
      file, {{"Ship-Regions", {{"id"}, {"1"}}}, {"Orders", {{"n"}}}, {"Keep", {{"k"}}}},
      {{"Ship_Regions", "'Ship-Regions'!$A$1:$A$2"}, {"Orders", "Orders!$A$1:$A$1"}, {"Totals", "Keep!$A$1:$A$1"}});
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Ship_Regions", "Regions")) << ::testing::PrintToString(Boxes());
  autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Regions", "Orders", "Keep"}));
  EXPECT_EQ(x.names.count("Ship_Regions"), 0u);
  EXPECT_EQ(x.names.count("Regions"), 1u);

  autotest::WriteWorkbook(
      file, {{"Ship-Regions", {{"id"}, {"1"}}}, {"Orders", {{"n"}}}, {"Keep", {{"k"}}}},
      {{"Ship_Regions", "'Ship-Regions'!$A$1:$A$2"}, {"Orders", "Orders!$A$1:$A$1"}, {"Totals", "Keep!$A$1:$A$1"}});
  ASSERT_TRUE(MSEXCEL_DropTable(host, database, "Ship_Regions")) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(autotest::ReadWithXlrd(file).sheets, (std::vector<std::string>{"Orders", "Keep"}));
  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "Totals"));
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Invalid index.", "Unable to get the Item property of the Sheets class"}));
  EXPECT_TRUE(host.controller.Logged("Unable to get the Item property of the Sheets class"));
  EXPECT_EQ(autotest::ReadWithXlrd(file).sheets, (std::vector<std::string>{"Orders", "Keep"}));
}

TEST_F(WorkbookTest, DropTableWhileATaskRunsRequestsTheStop) {
  autotest::WriteWorkbook(file, {{"A", {{"x"}}}, {"B", {{"y"}}}});
  host.controller.ControllerState = RunnerState::Processing;
  ASSERT_TRUE(MSEXCEL_DropTable(host, database, "A$"));
  EXPECT_EQ(host.controller.ControllerState.load(), RunnerState::StopRequested);
  ASSERT_EQ(host.waits.size(), 1u);
  EXPECT_EQ(host.waits[0], std::chrono::milliseconds(1000));
  EXPECT_EQ(host.steps.front(), "Wait");  // before the target is released

  // Idle or already stopping: nothing is changed or waited for.
  for (RunnerState state : {RunnerState::Idle, RunnerState::StopRequested}) {
    TestHost idle;
    idle.controller.ControllerState = state;
    StopRunningTasks(idle);
    EXPECT_EQ(idle.controller.ControllerState.load(), state);
    EXPECT_TRUE(idle.waits.empty());
  }
}

TEST_F(WorkbookTest, RenameThroughItsDefinedName) {
  autotest::WriteWorkbook(file, {{"Orders", {{"id", "item"}, {"1", "tea"}, {"2", "rice"}}}},
                          {{"Orders", "Orders!$A$1:$B$3"}});
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Orders", "Sales"));
  autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  ASSERT_TRUE(x.ok) << x.error;
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Sales"}));
  EXPECT_EQ(x.names.count("Orders"), 0u);
  EXPECT_EQ(x.names.at("Sales"), (autotest::XlrdArea{0, 0, 3, 0, 2}));
  EXPECT_EQ(x.cells.at({0, 2, 1}), "rice");
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release", "SetCatalog[]", "Connect"}));
  EXPECT_TRUE(Boxes().empty());

  // A sheet name may hold a blank, a defined name may not: the sheet takes the name as given
  // and the table the name CREATE TABLE would give it, with no error box.
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Sales$", "New Sales")) << ::testing::PrintToString(Boxes());
  EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
  x = autotest::ReadWithXlrd(file);
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"New Sales"}));
  EXPECT_EQ(x.names.count("Sales"), 0u);
  EXPECT_EQ(x.names.at("New_Sales"), (autotest::XlrdArea{0, 0, 3, 0, 2}));

  // A name no sheet may have (a colon): nothing is saved, and the box gives the reason.
  const auto before = autotest::FileBytes(file);
  EXPECT_FALSE(MSEXCEL_RenameTable(host, "New Sales$", "Sales:2024"));
  EXPECT_FALSE(Boxes().empty());
  EXPECT_EQ(autotest::FileBytes(file), before);
  EXPECT_FALSE(host.connected);
  host.controller.Scripted().Clear();
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "New Sales$", "Sales"));

  // Only the letter case changes: the table keeps a name.
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Sales$", "SALES"));
  x = autotest::ReadWithXlrd(file);
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"SALES"}));
  ASSERT_EQ(x.names.size(), 1u);
  EXPECT_EQ(x.names.begin()->second, (autotest::XlrdArea{0, 0, 3, 0, 2}));
}

TEST_F(WorkbookTest, UserDefinedNameAnsweredNoOrYes) {
  autotest::WriteWorkbook(file, {{"Orders", {{"id"}, {"1"}}}, {"Customers", {{"name"}, {"Ann"}}}},
                          {{"Picked", "Customers!$A$1:$A$2"}});
  const auto before = autotest::FileBytes(file);
  host.controller.Scripted().QueueAnswer(PromptAnswer::No);
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Picked", "Other"));
  auto records = host.controller.Scripted().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "User Define Names, Not A Table Name, Clear?");
  EXPECT_EQ(records[0].buttons, PromptButtons::YesNo);
  EXPECT_EQ(host.Count("Connect"), 1);
  autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Orders", "Customers"}));
  EXPECT_EQ(x.names.at("Picked"), (autotest::XlrdArea{1, 0, 2, 0, 1}));
  EXPECT_EQ(autotest::FileBytes(file), before);  // answered No: nothing changed, nothing written

  host.controller.Scripted().QueueAnswer(PromptAnswer::Yes);
  ASSERT_TRUE(MSEXCEL_RenameTable(host, "Picked", "Other"));
  x = autotest::ReadWithXlrd(file);
  EXPECT_TRUE(x.names.empty());
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Orders", "Customers"}));

  // A name that is not defined: Names.Item fails.
  host.controller.Scripted().Clear();
  EXPECT_FALSE(MSEXCEL_RenameTable(host, "Orders$", "Other"));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Invalid index.", "Item method of Names class failed"}));
  EXPECT_EQ(host.Count("Connect"), 2);
}

TEST_F(WorkbookTest, DropDatabase) {
  // Not the connected one, and missing: the error line, no connection dialog.
  host.currentDatabase = dir.File("other");
  const SideResult missing = MSEXCEL_DropDatabase(host, database);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.followUp, SideFollowUp::None);
  const auto messages = host.controller.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Drop Database \r\n failed with error code:", 0), 0u) << messages[0];
  EXPECT_THAT(messages[0], HasSubstr("No such file or directory"));
  EXPECT_TRUE(host.steps.empty());

  // The connected workbook: the box first, released, deleted, logged, then the connection dialog
  // left to be opened.
  ASSERT_TRUE(MSEXCEL_CreateDatabase(host, database, CreateDatabaseMode::ByName));
  host.controller.ClearLog();
  std::string upper = database;
  upper.back() = 'P';  // compared without regard to case
  host.currentDatabase = upper;
  const SideResult dropped = MSEXCEL_DropDatabase(host, database);
  ASSERT_TRUE(dropped.ok);
  EXPECT_EQ(dropped.followUp, SideFollowUp::OpenConnectionDialog);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Connected Database Dropped, Please Connect Another!"}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(host.controller.Messages(), (std::vector<std::string>{"Drop Database SUCCESSFULLY!!!"}));
  EXPECT_EQ(host.steps, (std::vector<std::string>{"Release"}));
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path()),
            std::filesystem::directory_iterator());  // no lock file left
}

TEST_F(WorkbookTest, SecondWriterIsRefusedAndReported) {
  autotest::WriteWorkbook(file, {{"Orders", {{"id"}}}, {"Customers", {{"name"}}}}, {{"Orders", "Orders!$A$1:$A$1"}});
  const auto before = autotest::FileBytes(file);
  xls::WriterLock session = xls::WriterLock::Acquire(file);  // the workbook engine's session

  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "Orders$"));
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Unknown error 0x800A03EC");
  EXPECT_THAT(boxes[1], HasSubstr("shop.xls"));

  host.controller.Scripted().Clear();
  EXPECT_FALSE(MSEXCEL_RenameTable(host, "Orders$", "Sales"));
  EXPECT_EQ(Boxes().size(), 2u);

  host.controller.Scripted().Clear();
  MSEXCEL_SetTableHead(host, "Orders");
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(host.Count("Connect"), 1);  // the header step reconnects even after a failure

  host.currentDatabase = dir.File("elsewhere");
  EXPECT_FALSE(MSEXCEL_CreateDatabase(host, database, CreateDatabaseMode::ByName));
  const SideResult locked = MSEXCEL_DropDatabase(host, database);
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(locked.followUp, SideFollowUp::None);
  EXPECT_TRUE(host.controller.Logged("Drop Database \r\n failed with error code:"));

  EXPECT_EQ(autotest::FileBytes(file), before);
}

TEST_F(WorkbookTest, TaskThreadAndTreeCommandMeetOnAWorkbook) {
  autotest::WriteWorkbook(file, {{"Orders", {{"id"}}}, {"Customers", {{"name"}}}});
  const std::string otherDatabase = dir.File("other");
  autotest::WriteWorkbook(otherDatabase + ".xls", {{"Items", {{"sku"}}}, {"Stock", {{"n"}}}},
                          {{"Items", "Items!$A$1:$A$1"}});

  // The runner formats another workbook meanwhile: both succeed.
  std::thread runner([&] {
    TestHost task;
    task.catalogName = otherDatabase;
    MSEXCEL_SetTableHead(task, "Items");
    EXPECT_TRUE(task.controller.Scripted().Records().empty());
  });
  EXPECT_TRUE(MSEXCEL_DropTable(host, database, "Customers$"));
  runner.join();
  EXPECT_EQ(autotest::ReadWithXlrd(otherDatabase + ".xls").rowFormats.at({0, 0}).bold, 1);

  // The runner's Excel holds this workbook open: the tree command is refused, nothing is lost.
  std::promise<void> opened, finished;
  std::thread holder([&] {
    using namespace automation;
    Application app = Application::Start();
    Workbook book = app.GetWorkbooks().Open(file);
    opened.set_value();
    finished.get_future().wait();
    book.GetSheets().Item(1).GetRange("A1").SetHorizontalAlignment(xlCenter);
    book.Save();
    app.Quit();
  });
  opened.get_future().wait();
  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "Orders$"));
  EXPECT_EQ(Boxes().size(), 2u);
  finished.set_value();
  holder.join();
  autotest::XlrdBook x = autotest::ReadWithXlrd(file);
  EXPECT_EQ(x.sheets, (std::vector<std::string>{"Orders"}));
  EXPECT_EQ(x.formats.at({0, 0, 0}).horizontal, 2);  // the holder's change was kept
}

TEST_F(WorkbookTest, ExcelUnavailable) {
  autotest::WriteWorkbook(file, {{"A", {{"x"}}}, {"B", {{"y"}}}});
  ::setenv("TRANSITA_NO_EXCEL", "1", 1);
  EXPECT_FALSE(MSEXCEL_DropTable(host, database, "A$"));
  EXPECT_FALSE(MSEXCEL_RenameTable(host, "A$", "C"));
  EXPECT_FALSE(MSEXCEL_CreateDatabase(host, "new", CreateDatabaseMode::ByName));
  MSEXCEL_SetTableHead(host, "A");
  ::unsetenv("TRANSITA_NO_EXCEL");

  const auto lines = host.controller.Lines();
  int notInstalled = 0;
  for (const LogLine& line : lines)
    if (line.text.size() > 24 && line.text.substr(24) == "Excel not installed, some functions not supported!!!") {
      ++notInstalled;
      EXPECT_EQ(line.severity, Severity::Plain);
    }
  EXPECT_EQ(notInstalled, 4);
  EXPECT_EQ(host.Count("Connect"), 0);  // nothing reconnects, the header step included
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(autotest::ReadWithXlrd(file).sheets, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(MSEXCEL_DropView(host, "v"));
}

}  // namespace
