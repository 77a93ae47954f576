// Names as they travel from the server to the workbook: tables with hostile names
// (support/HostileNames.h) shown by the source tree, found by their names and migrated whole to
// the sheets the rename rules give them, each sheet read back by xlrd; and the catalog's case
// on a server whose database names keep it (MariaDB on Linux holds "SalesEU" and "saleseu" side
// by side).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "session/MigrationController.h"
#include "session/ObjectRequests.h"
#include "sqlserver/SqlServer.h"
#include "support/HostileNames.h"
#include "support/MigrationTestSupport.h"
#include "support/TreeTestSupport.h"

namespace transita::test {
namespace {

using ::testing::UnorderedElementsAreArray;

class NamesTest : public MigrationTest {
 protected:
  // Makes `database` the source's current database, as a double click on it does.
  void UseSourceDatabase(const std::string& database) {
    ASSERT_TRUE(m_controller->Sides().Settle(kSourceSide, MSSQL_UseDatabase(*m_controller, database, kSourceSide)));
  }

  // Connects the source again with `catalog` typed as its database.
  void ConnectSourceTo(const std::string& catalog) {
    m_controller->UpdateSettings([&](AcceptedSettings& settings) { settings.Source.CatalogName = catalog; });
    m_controller->ConnectSource();
  }

  // The labels below the source tree's "Tables" folder.
  std::vector<std::string> SourceTables() const {
    const std::shared_ptr<const TreeItems> items = m_controller->Tree(kSourceSide).Items();
    std::vector<std::string> labels;
    if (const TreeItem* folder = items->Find(items->tablesFolder))
      for (int child : folder->children) labels.push_back(items->Find(child)->text);
    return labels;
  }

  size_t Count(const std::string& text) const { return LinesWith(text).size(); }
};

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const HostileTable& t : HostileTables()) names.push_back(t.table);
  return names;
}

TEST_F(NamesTest, TheSourceTreeShowsEveryTableAndFindsItAsSpelt) {
  ASSERT_TRUE(CreateHostileDatabase("hostile tree"));
  ConnectSides();
  UseSourceDatabase("hostile tree");
  EXPECT_EQ(CurrentDatabaseName(m_controller->Tree(kSourceSide)), "hostile tree");
  EXPECT_THAT(SourceTables(), UnorderedElementsAreArray(TableNames()));
  SchemaTreeModel& tree = m_controller->Tree(kSourceSide);
  const std::shared_ptr<const TreeItems> items = tree.Items();
  const std::string root = items->items[items->root].text;
  for (const HostileTable& t : HostileTables()) {
    SCOPED_TRACE(t.table);
    EXPECT_EQ(CurrentDatabaseObject(tree, t.table), (NamedObject{ObjectKind::Table, "hostile tree", t.table}));
    // Its columns were read from this table alone (a pattern character or a quote in the name
    // would bring another table's or none).
    const std::optional<int> fields = items->FindPath({root, "hostile tree", "Tables", t.table, "Fields"});
    ASSERT_TRUE(fields);
    ASSERT_TRUE(tree.LoadDetails(*fields));
    EXPECT_EQ(tree.ChildLabels(*fields), (std::vector<std::string>{"Id", "Item Name", "Cost$"}));
  }
}

TEST_F(NamesTest, AWholeDatabaseMigrationTakesEveryTableToItsSheetWithTheLineThatSaysSo) {
  ASSERT_TRUE(CreateHostileDatabase("hostile migrate"));
  ConnectSides();
  ASSERT_EQ(Run(TaskKind::ConvertDatabase, "hostile migrate", "", m_targetDatabase), TaskState::Success);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  // A sheet for each table beside the new workbook's own.
  EXPECT_EQ(book.sheets.size(), HostileTables().size() + 1);
  for (const HostileTable& t : HostileTables()) {
    SCOPED_TRACE(t.table);
    EXPECT_EQ(Count("[" + t.table + "] 2 records converted, convertion completed SUCCESSFULLY!"), 1u);
    // A table whose name is not its sheet's says where it went, once; the others say nothing.
    EXPECT_EQ(Count("[" + t.table + "] is written to sheet ["), t.sheet == t.table ? 0u : 1u);
    if (t.sheet != t.table) {
      EXPECT_EQ(Count("[" + t.table + "] is written to sheet [" + t.sheet + "]"), 1u);
    }
    const SheetRead* sheet = book.Sheet(t.sheet);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->rows, 3);
    ASSERT_EQ(sheet->cells[0].size(), 3u);
    EXPECT_EQ(sheet->cells[0][1].second, "Item Name");
    EXPECT_EQ(sheet->cells[0][2].second, "Cost$");
    // Its own rows: the first names the table it came from.
    EXPECT_EQ(sheet->cells[1][1].second, t.table);
    EXPECT_EQ(sheet->cells[2][1].second, "second");
  }
  EXPECT_TRUE(LinesWith("already exists").empty());
  // The name that reads as SQL was only ever a name: the table it names is still there.
  EXPECT_TRUE(RunOnTestServer("DO (SELECT Id FROM `hostile migrate`.`Price` WHERE Id = 2)"));
}

// One table at a time, as the window's Migrate of a table and transita-cli do: each finds the
// same sheet as the whole database's migration.
TEST_F(NamesTest, EachTableAloneFindsTheSameSheet) {
  ASSERT_TRUE(CreateHostileDatabase("hostile single"));
  ConnectSides();
  for (const HostileTable& t : HostileTables())
    EXPECT_EQ(Run(TaskKind::ConvertTable, "hostile single", t.table, m_targetDatabase), TaskState::Success) << t.table;
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  EXPECT_EQ(book.sheets.size(), HostileTables().size() + 1);
  for (const HostileTable& t : HostileTables()) {
    const SheetRead* sheet = book.Sheet(t.sheet);
    ASSERT_NE(sheet, nullptr) << t.table;
    EXPECT_EQ(sheet->rows, 3) << t.table;
    EXPECT_EQ(sheet->cells[1][1].second, t.table);
  }
}

// Two databases whose names differ in case only, as a case-sensitive server holds them: each is
// reached by its own spelling, in the tree and in a migration; a spelling the server does not
// know fails before a workbook is made for it.
TEST_F(NamesTest, TheCatalogIsSentAsTypedAndTheTreeMatchesItsSpellingFirst) {
  ASSERT_TRUE(RunOnTestServer(
      "DROP DATABASE IF EXISTS `SalesEU`; DROP DATABASE IF EXISTS `saleseu`; CREATE DATABASE `SalesEU`; "
      "CREATE DATABASE `saleseu`; CREATE TABLE `SalesEU`.`Regions` (Name VARCHAR(20)); "
      "INSERT INTO `SalesEU`.`Regions` VALUES ('upper'); "
      "CREATE TABLE `saleseu`.`Regions` (Name VARCHAR(20), Code INT); "
      "INSERT INTO `saleseu`.`Regions` VALUES ('lower', 1), ('lower', 2);"));
  ConnectSides();
  for (const char* catalog : {"SalesEU", "saleseu"}) {
    SCOPED_TRACE(catalog);
    ConnectSourceTo(catalog);
    ASSERT_NE(m_controller->SideSession(kSourceSide), nullptr);
    EXPECT_EQ(m_controller->Settings().Source.CatalogName, catalog);
    EXPECT_EQ(CurrentDatabaseName(m_controller->Tree(kSourceSide)), catalog)
        << Outline(*m_controller->Tree(kSourceSide).Items());
    EXPECT_EQ(SourceTables(), std::vector<std::string>{"Regions"});
  }

  // Connected to "saleseu", a task of "SalesEU" switches to it: the two are not the same.
  ASSERT_EQ(m_controller->Settings().Source.CatalogName, "saleseu");
  ASSERT_EQ(Run(TaskKind::ConvertTable, "SalesEU", "Regions", m_targetDatabase), TaskState::Success);
  const WorkbookRead book = ReadWithXlrd(m_workbook);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Regions"), nullptr);
  // Its one column and its one row, nothing of the twin's.
  EXPECT_EQ(book.Sheet("Regions")->rows, 2);
  EXPECT_EQ(book.Sheet("Regions")->columns, 1);
  EXPECT_EQ(book.Sheet("Regions")->cells[1][0].second, "upper");

  // A clone of a database the server does not know by that spelling: the task fails and leaves
  // no workbook behind.
  EXPECT_EQ(Run(TaskKind::CloneDatabase, "SALESEU", "", "SALESEU"), TaskState::Failure);
  EXPECT_EQ(Count("Select Source Database[SALESEU] Error!"), 1u);
  EXPECT_FALSE(std::filesystem::exists(m_home + "target/SALESEU.xls"));
  EXPECT_TRUE(LinesWith("Create Excel xls File [" + m_home + "target/SALESEU").empty());

  // A connection that names such a database fails.
  ConnectSourceTo("SALESEU");
  EXPECT_EQ(m_controller->SideSession(kSourceSide), nullptr);
}

}  // namespace
}  // namespace transita::test
