// What a wide database costs in catalog calls (each one a round trip to the server), counted
// through the ODBC provider: the tree reads a table's fields and indexes only when asked, once,
// and a task of one table reads that table's columns alone, so a database of a thousand tables
// costs a task no more calls than one of ten.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/odbc/OdbcProvider.h"
#include "session/MigrationController.h"
#include "sqlserver/SqlServer.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

// A database of `tables` tables "T0000", "T0001"... of two columns and a primary key, the
// first ten with a few rows.
std::string WideDatabaseSql(const std::string& database, int tables) {
  std::string sql = "DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database + "; USE " + database + ";";
  for (int i = 0; i < tables; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "T%04d", i);
    sql += std::string(" CREATE TABLE ") + name + " (Id INT PRIMARY KEY, Label VARCHAR(20)) ENGINE=MEMORY;";
    if (i < 10) sql += std::string(" INSERT INTO ") + name + " VALUES (1, 'one'), (2, 'two');";
  }
  return sql;
}

class CatalogCallsTest : public MigrationTest {
 protected:
  // A database of 10 tables and one of 1,000, named after the test (tests run side by side).
  void MakeDatabases(const std::string& suffix) {
    m_narrow = "erp_narrow_" + suffix;
    m_wide = "erp_wide_" + suffix;
    ASSERT_TRUE(RunOnTestServer(WideDatabaseSql(m_narrow, 10)));
    ASSERT_TRUE(RunOnTestServer(WideDatabaseSql(m_wide, 1000)));
  }
  void TearDown() override {
    if (!m_wide.empty()) RunOnTestServer("DROP DATABASE IF EXISTS " + m_narrow + "; DROP DATABASE IF EXISTS " + m_wide);
    MigrationTest::TearDown();
  }

  // The catalog calls `work` makes.
  template <typename Work>
  static uint64_t CallsOf(Work&& work) {
    const uint64_t before = odbc::CatalogCallsMade();
    work();
    return odbc::CatalogCallsMade() - before;
  }

  // Runs ConvertTable tasks of `tables` tables of `database` from "T<first>" on, one after
  // another into the workbook; all must succeed.
  void MigrateEach(const std::string& database, int first, int tables) {
    for (int i = first; i < first + tables; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "T%04d", i);
      ASSERT_EQ(Run(TaskKind::ConvertTable, database, name, m_targetDatabase), TaskState::Success) << name;
    }
  }

  std::string m_narrow;
  std::string m_wide;
};

TEST_F(CatalogCallsTest, TasksOfATableCostTheSameCallsInAWideDatabaseAsInANarrowOne) {
  MakeDatabases("tasks");
  struct Case {
    const char* what;
    int tasks;
  };
  for (const Case& c : {Case{"one table", 1}, Case{"ten tables as ten tasks", 10}}) {
    SCOPED_TRACE(c.what);
    // Each into a workbook of its own, from "sales", so that its first task switches to the
    // database as a user's does.
    ConnectSides(std::string("calls") + std::to_string(c.tasks));
    const uint64_t narrow = CallsOf([&] { MigrateEach(m_narrow, 0, c.tasks); });
    ASSERT_TRUE(m_controller->Sides().Settle(kSourceSide, MSSQL_UseDatabase(*m_controller, "sales", kSourceSide)));
    const uint64_t wide = CallsOf([&] { MigrateEach(m_wide, 100, c.tasks); });
    EXPECT_EQ(wide, narrow);
    // The switch's reload (the catalogs, the tables and the views), then per task the table's
    // columns: no call per table of the database, and the table list the tree read serves
    // every task.
    EXPECT_EQ(narrow, 3u + c.tasks);
  }
  // The tasks of the database the source is in reload nothing.
  const uint64_t generation = m_controller->Tree(kSourceSide).Items()->generation;
  MigrateEach(m_wide, 200, 2);
  EXPECT_EQ(m_controller->Tree(kSourceSide).Items()->generation, generation);
}

TEST_F(CatalogCallsTest, TheTreeReadsATablesFieldsAndIndexesWhenAskedAndOnce) {
  MakeDatabases("tree");
  ConnectSides();
  SchemaTreeModel& tree = m_controller->Tree(kSourceSide);
  for (const std::string& database : {m_narrow, m_wide}) {
    SCOPED_TRACE(database);
    const uint64_t switched = CallsOf([&] {
      ASSERT_TRUE(m_controller->Sides().Settle(kSourceSide, MSSQL_UseDatabase(*m_controller, database, kSourceSide)));
    });
    // The catalogs and the current database's tables and views.
    EXPECT_LE(switched, 3u);
    const std::shared_ptr<const TreeItems> items = tree.Items();
    const std::string root = items->items[items->root].text;
    const std::optional<int> table = items->FindPath({root, database, "Tables", "T0005"});
    ASSERT_TRUE(table);
    const std::optional<int> fields = items->FindPath({root, database, "Tables", "T0005", "Fields"});
    const std::optional<int> indexes = items->FindPath({root, database, "Tables", "T0005", "Indexes"});
    ASSERT_TRUE(fields && indexes);
    // Shown with their folders, not read yet.
    EXPECT_TRUE(tree.ChildLabels(*fields).empty());
    EXPECT_TRUE(items->DetailsPending(*table));
    EXPECT_TRUE(items->DetailsPending(*fields));

    // Asked for through its folder: the columns, the primary key and the indexes of it alone;
    // the ids shown stay valid.
    EXPECT_EQ(CallsOf([&] { EXPECT_TRUE(tree.LoadDetails(*fields)); }), 3u);
    EXPECT_EQ(tree.Items()->generation, items->generation);
    EXPECT_EQ(tree.ChildLabels(*fields), (std::vector<std::string>{"Id", "Label"}));
    EXPECT_EQ(tree.ChildLabels(*indexes), (std::vector<std::string>{"PRIMARY"}));
    // Once per connection: again, through the table or a path into it, costs nothing.
    EXPECT_EQ(CallsOf([&] {
                EXPECT_TRUE(tree.LoadDetails(*table));
                EXPECT_TRUE(tree.SelectPath({root, database, "Tables", "T0005", "Fields", "Label"}));
              }),
              0u);
    // A path into another table's fields reads that table's.
    EXPECT_EQ(CallsOf([&] {
                EXPECT_TRUE(tree.SelectPath({root, database, "Tables", "T0006", "Indexes", "PRIMARY"}));
              }),
              3u);
    EXPECT_FALSE(tree.SelectPath({root, database, "Tables", "T0007", "Fields", "Nothing"}));
    // Only the tables asked for were read.
    const std::shared_ptr<const TreeItems> after = tree.Items();
    int pending = 0;
    for (const TreeItem& item : after->items) pending += item.detailsPending ? 1 : 0;
    EXPECT_EQ(pending, (database == m_wide ? 1000 : 10) - 3);
  }
}

}  // namespace
}  // namespace transita::test
