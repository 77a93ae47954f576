// The schema rowsets of the test server's sample database: catalogs, tables, views, columns and
// indexes (an index over two columns is listed once per column), names that need quoting.
#include <algorithm>

#include "support/TestDbSession.h"

namespace transita::test {
namespace {

// Checks the schema rowsets against the known contents of the sample databases, over a session
// opened anew for each test. Every check goes through Read, which opens the rowset for one schema
// and its restrictions, copies the records out and closes it; TableNames builds sorted name lists
// on top of it. The session carries state within a test: after a "use" statement, reads that leave
// the catalog unset see the new catalog, so the order of statements and reads matters.
class SchemaTest : public TestDbTest {
 protected:
  void SetUp() override {
    TestDbTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before a session is opened.
    if (HasFatalFailure()) return;
    m_session = OpenDsnSession();
    ASSERT_TRUE(m_session);
  }

  template <typename Record>
  std::vector<Record> Read(SchemaId schema, const Restrictions& restrictions) {
    std::vector<Record> records;
    SchemaRowset rowset;
    const HResult hr = OpenSchemaRowset(*m_session, schema, restrictions, rowset);
    // ASSERT_EQ returns without a value and so cannot be used in a function that returns the
    // records; a failure is recorded and the test goes on.
    EXPECT_EQ(hr, S_OK) << ProviderErrorText(m_session.get(), InterfaceId::IDBSchemaRowset);
    // One record is filled again by each fetch; push_back stores a copy, so earlier rows keep
    // their values.
    Record record;
    while (FetchNext(rowset, record)) records.push_back(record);
    CloseRowset(rowset);
    return records;
  }

  std::vector<std::string> TableNames(const std::string& type) {
    std::vector<std::string> names;
    for (const TableRecord& r : Read<TableRecord>(SchemaId::Tables, TableTypeRestriction(type))) {
      EXPECT_EQ(r.tableType, type);
      names.push_back(r.tableName);
    }
    // Sorting by bytes frees the expected lists from the order in which the server gives the
    // tables.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<Session> m_session;
};

TEST_F(SchemaTest, CatalogsListTheSampleDatabases) {
  std::vector<std::string> names;
  for (const CatalogRecord& r : Read<CatalogRecord>(SchemaId::Catalogs, {})) names.push_back(r.catalogName);
  // Only the presence of the two names is checked, so further databases on the server do no harm.
  EXPECT_NE(std::find(names.begin(), names.end(), "sales"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "inventory"), names.end());
}

TEST_F(SchemaTest, TablesAndViewsOfTheCurrentCatalog) {
  // The list has to be in byte order, as TableNames sorts that way: "Order Details" stands before
  // "Orders" because a blank sorts before "s".
  EXPECT_EQ(TableNames("TABLE"), (std::vector<std::string>{"Customers", "Employees", "Order Details", "Orders",
                                                           "Products", "Quarterly \"Targets\"", "Ship-Regions"}));
  EXPECT_EQ(TableNames("VIEW"), (std::vector<std::string>{"Active Products", "Order Summary"}));
  // After a switch the unset catalog restriction means the new current catalog.
  TestController controller;
  ASSERT_TRUE(ExecuteSql(controller, m_session, "use \"inventory\";", Report::Quiet));
  EXPECT_EQ(TableNames("TABLE"), (std::vector<std::string>{"Stock", "Warehouses"}));
  // Slot 0 of the restrictions is the catalog. Naming it reaches the 7 tables of "sales" listed
  // above although "inventory" is now current.
  Restrictions salesTables = TableTypeRestriction("TABLE");
  salesTables[0] = std::string("sales");
  EXPECT_EQ(Read<TableRecord>(SchemaId::Tables, salesTables).size(), 7u);
}

TEST_F(SchemaTest, ColumnsInTheirOrderWithTypesAndFlags) {
  const auto columns = Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable("Customers"));
  std::vector<std::string> names;
  for (const ColumnRecord& c : columns) names.push_back(c.columnName);
  // The names are left unsorted on purpose: this comparison also proves the order of the columns.
  EXPECT_EQ(names, (std::vector<std::string>{"CustomerID", "CompanyName", "ContactName", "City", "Country", "Phone",
                                             "CreditLimit", "CustomerSince", "Notes"}));
  // Fatal, because the checks below index up to columns[8].
  ASSERT_EQ(columns.size(), 9u);
  EXPECT_EQ(columns[0].tableName, "Customers");
  // Ordinals count from 1, the vector from 0.
  EXPECT_EQ(columns[0].ordinalPosition, 1u);
  EXPECT_EQ(columns[0].dataType, DBTYPE_I4);
  EXPECT_FALSE(columns[0].isNullable);
  // Nullability is given twice, as a field and as a flag bit, and the two have to agree.
  EXPECT_EQ(columns[0].columnFlags & DBCOLUMNFLAGS_ISNULLABLE, 0u);
  EXPECT_TRUE(columns[0].columnFlags & DBCOLUMNFLAGS_ISFIXEDLENGTH);
  EXPECT_EQ(columns[1].characterMaximumLength, 80u);
  EXPECT_TRUE(columns[2].isNullable);
  EXPECT_TRUE(columns[2].columnFlags & DBCOLUMNFLAGS_ISNULLABLE);
  EXPECT_EQ(columns[6].dataType, DBTYPE_NUMERIC);
  EXPECT_EQ(columns[6].numericPrecision, 12u);
  EXPECT_EQ(columns[6].numericScale, 2);
  EXPECT_EQ(columns[7].dataType, DBTYPE_DBDATE);
  EXPECT_TRUE(columns[8].columnFlags & DBCOLUMNFLAGS_ISLONG);

  // A name with a double quote and blanks; a name with a dash; a view.
  const auto targets = Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable("Quarterly \"Targets\""));
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[2].columnName, "Target Amount");
  EXPECT_EQ(Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable("Ship-Regions")).size(), 2u);
  EXPECT_EQ(Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable("Order Summary")).size(), 5u);
  // An unknown table is no error: Read still expects S_OK, and there are simply no rows.
  EXPECT_TRUE(Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable("NoSuchTable")).empty());
}

TEST_F(SchemaTest, IndexesAreListedOncePerColumn) {
  std::vector<std::string> names;
  // Without this flag the checks inside the loop would pass unnoticed if no PRIMARY row came at
  // all.
  bool primarySeen = false;
  for (const IndexRecord& r : Read<IndexRecord>(SchemaId::Indexes, IndexesOfTable("Orders"))) {
    EXPECT_EQ(r.tableName, "Orders");
    names.push_back(r.indexName);
    if (r.indexName == "PRIMARY") {
      primarySeen = true;
      EXPECT_TRUE(r.primaryKey);
      EXPECT_TRUE(r.unique);
      EXPECT_EQ(r.columnName, "OrderID");
    }
    if (r.indexName == "IX_Orders_Customer_Date") {
      EXPECT_FALSE(r.unique);
    }
  }
  EXPECT_TRUE(primarySeen);
  std::sort(names.begin(), names.end());
  // Three indexes give four rows, as the index over customer and date has two columns.
  EXPECT_EQ(names, (std::vector<std::string>{"IX_Orders_Customer_Date", "IX_Orders_Customer_Date", "IX_Orders_Employee",
                                             "PRIMARY"}));

  const auto details = Read<IndexRecord>(SchemaId::Indexes, IndexesOfTable("Order Details"));
  // The primary key here covers two columns, hence two PRIMARY rows.
  EXPECT_EQ(
      std::count_if(details.begin(), details.end(), [](const IndexRecord& r) { return r.indexName == "PRIMARY"; }), 2);
  const auto products = Read<IndexRecord>(SchemaId::Indexes, IndexesOfTable("Products"));
  EXPECT_TRUE(std::any_of(products.begin(), products.end(),
                          [](const IndexRecord& r) { return r.indexName == "UQ_Products_Name" && r.unique; }));
}

// Tables whose names differ only in case, or hold the pattern characters "_" and "%": each
// name gives that one table's columns.
TEST_F(SchemaTest, ColumnsOfOneTableOnlyWhenNamesDifferInCaseOrHoldPatternCharacters) {
  TestController controller;
  ASSERT_TRUE(ExecuteSql(controller, m_session, "use \"oddities\";", Report::Quiet));
  // The table name is put before each column so that a row from a wrong table shows up: a lookup
  // of "twins" that ignored case would also yield "Twins.TwinId".
  auto columnsOf = [&](const std::string& table) {
    std::vector<std::string> names;
    for (const ColumnRecord& c : Read<ColumnRecord>(SchemaId::Columns, ColumnsOfTable(table)))
      names.push_back(c.tableName + "." + c.columnName);
    return names;
  };
  EXPECT_EQ(columnsOf("Twins"), (std::vector<std::string>{"Twins.TwinId", "Twins.Upper"}));
  EXPECT_EQ(columnsOf("twins"), (std::vector<std::string>{"twins.twin_key", "twins.lower", "twins.extra"}));
  // Without an exact match, a match without case.
  EXPECT_EQ(columnsOf("blobs"), (std::vector<std::string>{"Blobs.Id", "Blobs.Bin", "Blobs.Pic"}));
  // Taken as a pattern, this name would match "pctX_rate" as well and bring in its two columns.
  EXPECT_EQ(columnsOf("pct%_rate"), (std::vector<std::string>{"pct%_rate.Rate"}));
  EXPECT_EQ(columnsOf("pctX_rate"), (std::vector<std::string>{"pctX_rate.Other", "pctX_rate.Unrelated"}));
  // As a pattern this would match both pct tables; as a plain name it matches none.
  EXPECT_TRUE(columnsOf("pct%").empty());

  // Slot 2 is the table name. The other slots stay unset, so the type does not narrow the result.
  Restrictions twins(4);
  twins[2] = std::string("twins");
  const std::vector<TableRecord> tables = Read<TableRecord>(SchemaId::Tables, twins);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].tableName, "twins");
  std::vector<std::string> indexes;
  for (const IndexRecord& r : Read<IndexRecord>(SchemaId::Indexes, IndexesOfTable("twins")))
    indexes.push_back(r.indexName + "." + r.columnName);
  EXPECT_EQ(indexes, (std::vector<std::string>{"PRIMARY.twin_key"}));
}

}  // namespace
}  // namespace transita::test
