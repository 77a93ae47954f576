// The plan of a table's migration (PlanTable): the names it resolves from the table, its
// database's table list and the condition file, and the header it makes of the columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Converters/Conditions.h"
#include "Converters/MsExcelConversion.h"
#include "session/MigrationController.h"
#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

using TablePlanTest = MigrationTest;

// Builds an entry for a database's table list. The type is fixed, so the tests vary only what the
// names depend on: the schema and the spelling of the name.
TableRecord Table(const std::string& schema, const std::string& name) {
  TableRecord record;
  record.tableSchema = schema;
  record.tableName = name;
  record.tableType = "TABLE";
  return record;
}

// Builds a source column for a plan. The defaults give a text column of schema "dbo", so a test
// states a type or schema only where its result depends on it.
ColumnRecord Column(const std::string& name, DBType type = DBTYPE_WSTR, const std::string& schema = "dbo") {
  ColumnRecord column;
  column.tableSchema = schema;
  column.columnName = name;
  column.dataType = type;
  return column;
}

// Resolves names from the rules alone: no side is connected, and PlanTable gets the table list and
// the condition file's path through PlanRules.
TEST_F(TablePlanTest, NamesOfATableFromItsDatabasesListAndTheConditionFile) {
  PlanRules rules;
  // The list is passed whole because a name can depend on its neighbours: "twins" gets a suffix
  // only because "Twins" is listed too, and "Shared" collects its schemas from two entries.
  rules.tables = DescribeTables({Table("dbo", "Orders"), Table("dbo", "Twins"), Table("dbo", "twins"),
                                 Table("dbo", "Sales/2024[draft]"), Table("dbo", "v1.2"), Table("dbo", "Odd\"Name"),
                                 Table("dbo", "Shared"), Table("audit", "Shared")});
  rules.conditionFile = m_controller->ConditionFilePath;
  // Only the first condition belongs to database "sales", which every case below plans for. The
  // second shares just its table name with a case, so it must not reach that select.
  ASSERT_TRUE(WriteCondition(rules.conditionFile, "sales", "Orders", "CustomerID = 3"));
  ASSERT_TRUE(WriteCondition(rules.conditionFile, "inventory", "v1.2", "Qty > 0"));
  struct Case {
    std::string table;
    std::string sheet;
    std::string file;    // below data_cache
    std::string select;  // of the rows, in database "sales"
    std::vector<std::string> schemas;
  };
  // One table name is made fit for three places, each with its own rule. "Sales/2024[draft]" has
  // the slash and brackets replaced by "_" for the sheet, only the slash percent-encoded for the
  // file, and nothing changed inside the quotes of the select. A double quote is doubled in the
  // select alone, and the dot of "v1.2" is encoded in the file name alone.
  const Case cases[] = {
      {"Orders", "Orders", "Orders", "select * from \"Orders\" where (CustomerID = 3)", {"dbo"}},
      // Of case-only twins the first in byte order keeps its name.
      {"Twins", "Twins", "Twins", "select * from \"Twins\"", {"dbo"}},
      {"twins", "twins~2", "twins", "select * from \"twins\"", {"dbo"}},
      {"Sales/2024[draft]", "Sales_2024_draft_", "Sales%2F2024[draft]", "select * from \"Sales/2024[draft]\"", {"dbo"}},
      // The condition of another database's table of the same name is not this one's.
      {"v1.2", "v1.2", "v1%2E2", "select * from \"v1.2\"", {"dbo"}},
      {"Odd\"Name", "Odd\"Name", "Odd\"Name", "select * from \"Odd\"\"Name\"", {"dbo"}},
      {"Shared", "Shared", "Shared", "select * from \"Shared\"", {"dbo", "audit"}},
      // A table the list does not hold is planned by its own name alone.
      {"Not:Listed", "Not_Listed", "Not:Listed", "select * from \"Not:Listed\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // An empty column list is not the same as none: it stands for a source that was read and gave
    // no columns, while std::nullopt marks the source as missing.
    const TablePlan plan = PlanTable(rules, "sales", c.table, std::vector<ColumnRecord>{}, "target");
    EXPECT_EQ(plan.database, "sales");
    EXPECT_EQ(plan.table, c.table);
    EXPECT_EQ(plan.targetWorkbook, "target");
    EXPECT_EQ(plan.sheet, c.sheet);
    EXPECT_EQ(plan.scriptFile, m_home + "data_cache/" + c.file);
    EXPECT_EQ(plan.dataFile, m_home + "data_cache/" + c.file + ".data");
    EXPECT_EQ(plan.select, c.select);
    EXPECT_EQ(plan.schemas, c.schemas);
    EXPECT_TRUE(plan.conditionProblem.empty());
  }
}

TEST_F(TablePlanTest, ARefusedConditionLeavesNoSelectAndTheCopySaysWhy) {
  PlanRules rules;
  rules.conditionFile = m_controller->ConditionFilePath;
  // The byte 0xFF never occurs in valid UTF-8. Writing the condition still succeeds, so the
  // refusal comes at planning, which keeps the text as stored and gives the reason separately.
  ASSERT_TRUE(WriteCondition(rules.conditionFile, "sales", "Orders", "ShipCity = '\xff'"));
  const TablePlan plan = PlanTable(rules, "sales", "Orders", std::vector<ColumnRecord>{Column("OrderID")}, "target");
  EXPECT_EQ(plan.condition, "ShipCity = '\xff'");
  EXPECT_THAT(plan.conditionProblem, HasSubstr("not valid UTF-8"));
  EXPECT_THAT(plan.select, IsEmpty());
  // The copy refuses the plan before it reads a row.
  ConnectSides();
  const CopyRowsResult copied = MSEXCEL_CopyRows(*m_controller, m_controller->SideSession(kSourceSide),
                                                 m_controller->SideSession(kTargetSide), plan);
  EXPECT_EQ(copied.error.failure, RowsFailure::Condition);
  EXPECT_FALSE(copied.Complete());
  EXPECT_EQ(copied.written, 0u);
  // One line exactly: the copy reports the refusal once, under the source's database and table.
  EXPECT_EQ(LinesWith("TABLE: Select [sales].[Orders] ERROR: the condition stored in Condition.cfg is refused").size(),
            1u);
}

// A statement that gives no result set at all (not even an empty one) copies nothing: the copy
// fails with that reason (and the server's text when the driver passes one on).
TEST_F(TablePlanTest, AStatementWithoutAResultSetFailsTheCopyWithItsReason) {
  PlanRules rules;
  rules.conditionFile = m_controller->ConditionFilePath;
  ConnectSides();
  // Both statements run without producing rows: SET assigns a variable, and DO evaluates its
  // expression and discards the result.
  for (const char* select : {"SET @transita_x = 1", "DO CAST('12abc' AS UNSIGNED)"}) {
    SCOPED_TRACE(select);
    TablePlan plan = PlanTable(rules, "sales", "Orders", std::vector<ColumnRecord>{Column("OrderID")}, "target");
    // Replaces the select after planning, so the rest of the plan is an ordinary one and only the
    // statement can make the copy fail.
    plan.select = select;
    // Both passes log to the same controller. Searching from this index keeps the second pass from
    // being satisfied by the first one's line.
    const long from = static_cast<long>(m_controller->Messages().size());
    const CopyRowsResult copied = MSEXCEL_CopyRows(*m_controller, m_controller->SideSession(kSourceSide),
                                                   m_controller->SideSession(kTargetSide), plan);
    EXPECT_EQ(copied.error.failure, RowsFailure::NoRowset);
    EXPECT_FALSE(copied.Complete());
    EXPECT_THAT(copied.error.text, HasSubstr("the statement gave no result set"));
    const long line = IndexOf("TABLE: Select [sales].[Orders] ERROR: the statement gave no result set", from);
    EXPECT_GE(line, 0);
    // A negative index means not found: no success line may follow the failure.
    EXPECT_LT(IndexOf("SUCCESSFULLY", from), 0);
  }
}

TEST_F(TablePlanTest, TheHeaderOfTheColumns) {
  PlanRules rules;
  rules.conditionFile = m_controller->ConditionFilePath;
  struct Case {
    const char* what;
    std::vector<ColumnRecord> columns;
    bool typed;
    std::vector<std::string> header;
    std::vector<std::string> types;
    std::string create;
  };
  // In the first case "id" equals "ID" without case and becomes "id~2"; the unnamed third column
  // becomes "F3"; "Id~2" then clashes with the name just given out, not with a source column, and
  // becomes "Id~2~2". Types are filled only for typed cells; otherwise the statement declares each
  // column as Text.
  const Case cases[] = {
      {"names equal without case get a suffix, a column without a name its place",
       {Column("ID"), Column("id"), Column(""), Column("Id~2"), Column("Name")},
       false,
       {"ID", "id~2", "F3", "Id~2~2", "Name"},
       {},
       "Create Table `T` (`ID` Text ,`id~2` Text ,`F3` Text ,`Id~2~2` Text ,`Name` Text)"},
      {"typed cells take the columns' types",
       {Column("n", DBTYPE_I4), Column("when", DBTYPE_DBTIMESTAMP), Column("t")},
       true,
       {"n", "when", "t"},
       {"Long", "DateTime", "Text"},
       "Create Table `T` (`n` Long ,`when` DateTime ,`t` Text)"},
      {"no columns: no statement", {}, false, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules.typedCells = c.typed;
    const TablePlan plan = PlanTable(rules, "sales", "T", c.columns, "target");
    EXPECT_EQ(plan.header, c.header);
    EXPECT_EQ(plan.types, c.types);
    EXPECT_THAT(plan.leftOut, IsEmpty());
    EXPECT_EQ(MSEXCEL_CreateTableStatement(*m_controller, plan), c.create);
  }
  // Checked after all cases, the last included: an empty column list yields an empty statement
  // without the message that a missing source logs.
  EXPECT_TRUE(LinesWith("No Connection!").empty());
}

// A .xls sheet holds 256 columns and 65,535 rows under its header, an .xlsx one 16,384 and
// 1,048,575.
TEST_F(TablePlanTest, ASheetHolds256ColumnsAndTheRestAreLeftOut) {
  // The counts sit at each format's limit and just past it, and 300 is in both lists: it leaves 44
  // columns out of a .xls sheet and none out of an .xlsx one.
  const struct {
    bool openXml;
    size_t limit;
    uint64_t rows;
    std::vector<size_t> counts;
  } formats[] = {{false, 256, 65535, {256, 257, 300}}, {true, 16384, 1048575, {300, 16384, 16385}}};
  for (const auto& format : formats) {
    PlanRules rules;
    rules.conditionFile = m_controller->ConditionFilePath;
    rules.openXmlTarget = format.openXml;
    for (const size_t count : format.counts) {
      SCOPED_TRACE(count);
      std::vector<ColumnRecord> columns;
      // Numbering from 1 makes each name tell its column's place, so the checks below can find the
      // cut by name.
      for (size_t i = 1; i <= count; ++i) columns.push_back(Column("c" + std::to_string(i), DBTYPE_WSTR, "s"));
      const TablePlan plan = PlanTable(rules, "sales", "Wide", columns, "target");
      EXPECT_EQ(plan.rowsPerSheet, format.rows);
      // With 257 columns and a limit of 256, the header ends at "c256" and "c257" is the one
      // column left out.
      const size_t kept = std::min(count, format.limit);
      ASSERT_EQ(plan.header.size(), kept);
      EXPECT_EQ(plan.header.back(), "c" + std::to_string(kept));
      ASSERT_EQ(plan.leftOut.size(), count - kept);
      // front() on an empty vector is undefined, so the first column left out is looked at only
      // when there is one.
      if (count > kept) {
        EXPECT_EQ(plan.leftOut.front(), "c" + std::to_string(kept + 1));
      }
      // These rules hold no table list, so the schema can come only from the columns.
      EXPECT_EQ(plan.schema, "s");
    }
  }
}

// Passing std::nullopt for the columns says that there was no source to read them from. The plan
// is still made, with an empty header.
TEST_F(TablePlanTest, WithoutASourceTheCreateStatementSaysNoConnection) {
  PlanRules rules;
  rules.conditionFile = m_controller->ConditionFilePath;
  const TablePlan plan = PlanTable(rules, "sales", "Orders", std::nullopt, "target");
  EXPECT_TRUE(plan.sourceMissing);
  EXPECT_THAT(plan.header, IsEmpty());
  EXPECT_EQ(plan.sheet, "Orders");  // the names are resolved all the same
  EXPECT_EQ(MSEXCEL_CreateTableStatement(*m_controller, plan), "");
  // PlanTable is given no controller to log to, so this line comes from the call for the create
  // statement, which returns an empty string.
  EXPECT_EQ(LinesWith("No Connection! \r\n failed with error code:").size(), 1u);
}

}  // namespace
}  // namespace transita::test
