// The rules by which the ODBC provider keeps the rows of one table when the catalog functions
// give more: an exact name before one without case, one schema of several (the login's
// default, else the first listed), one catalog as spelt, and the session's catalog listed. The
// test server has no schemas, so the rules are shown here on rows as the catalog functions
// give them.
#include <gtest/gtest.h>

#include <array>

#include "dataaccess/odbc/OdbcObjects.h"

namespace transita::odbc {
namespace {

using Row = MemoryRowset::Row;

// Rows of catalog, schema, table and column, as SQLColumns gives them.
std::vector<Row> Rows(std::initializer_list<std::array<const char*, 4>> rows) {
  std::vector<Row> out;
  for (const auto& r : rows) {
    Row row;
    for (const char* v : r) row.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> Names(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r[1].value_or("-") + "." + r[2].value_or("-") + "." + r[3].value_or("-"));
  return out;
}

TEST(OdbcSchemaRulesTest, OneTableNameAndOneSchema) {
  const struct {
    const char* what;
    std::vector<Row> rows;
    std::string table;
    std::optional<std::string> defaultSchema;
    std::vector<std::string> kept;
  } cases[] = {
      {"case-only twins: the exact name",
       Rows({{"db", nullptr, "Orders", "A"}, {"db", nullptr, "orders", "B"}, {"db", nullptr, "orders", "C"}}),
       "orders",
       std::nullopt,
       {"-.orders.B", "-.orders.C"}},
      {"no exact name: the first in byte order of those without case",
       Rows({{"db", nullptr, "orders", "B"}, {"db", nullptr, "ORDERS", "A"}}),
       "Orders",
       std::nullopt,
       {"-.ORDERS.A"}},
      {"a pattern match that is no match at all",
       Rows({{"db", nullptr, "aXb", "A"}, {"db", nullptr, "a_b", "B"}}),
       "a_b",
       std::nullopt,
       {"-.a_b.B"}},
      {"two schemas: the login's default",
       Rows(
           {{"db", "audit", "Orders", "Changed"}, {"db", "dbo", "Orders", "OrderID"}, {"db", "dbo", "Orders", "Ship"}}),
       "Orders",
       std::string("DBO"),
       {"dbo.Orders.OrderID", "dbo.Orders.Ship"}},
      {"two schemas, the default not among them: the first listed",
       Rows({{"db", "audit", "Orders", "Changed"}, {"db", "sales", "Orders", "OrderID"}}),
       "Orders",
       std::string("dbo"),
       {"audit.Orders.Changed"}},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = c.rows;
    KeepOneTableName(rows, 2, c.table);
    KeepOneSchema(rows, 1, c.defaultSchema);
    EXPECT_EQ(Names(rows), c.kept) << c.what;
  }
}

// A driver that compares catalog names without case gives the rows of "saleseu" when asked for
// "SalesEU", and lists the two as one; a server that keeps the case of names holds them apart.
TEST(OdbcSchemaRulesTest, OneCatalogAsSpeltAndTheSessionsOwnListed) {
  const struct {
    const char* what;
    std::vector<Row> rows;
    std::string catalog;
    std::vector<std::string> kept;
  } cases[] = {
      {"twins: the catalog as spelt",
       Rows({{"SalesEU", nullptr, "Regions", "Name"}, {"saleseu", nullptr, "Regions", "Code"}}),
       "SalesEU",
       {"-.Regions.Name"}},
      {"no row spells it so: every row stays",
       Rows({{"sales", nullptr, "Orders", "A"}, {"sales", nullptr, "Orders", "B"}}),
       "Sales",
       {"-.Orders.A", "-.Orders.B"}},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = c.rows;
    KeepOneCatalog(rows, 0, c.catalog);
    EXPECT_EQ(Names(rows), c.kept) << c.what;
  }

  const auto catalogs = [](std::vector<Row> rows, const std::string& current) {
    ListCurrentCatalog(rows, 0, current);
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r[0].value_or("-"));
    return out;
  };
  const std::vector<Row> listed = Rows({{"inventory", nullptr, nullptr, nullptr},
                                        {"saleseu", nullptr, nullptr, nullptr},
                                        {"sys", nullptr, nullptr, nullptr}});
  EXPECT_EQ(catalogs(listed, "SalesEU"), (std::vector<std::string>{"inventory", "SalesEU", "saleseu", "sys"}));
  EXPECT_EQ(catalogs(listed, "saleseu"), (std::vector<std::string>{"inventory", "saleseu", "sys"}));
  EXPECT_EQ(catalogs(listed, "zoo"), (std::vector<std::string>{"inventory", "saleseu", "sys", "zoo"}));
  EXPECT_EQ(catalogs({}, "sales"), std::vector<std::string>{"sales"});
}

}  // namespace
}  // namespace transita::odbc
