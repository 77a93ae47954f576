// The hostile table names and the database that holds them.
#include "support/HostileNames.h"

#include "support/MigrationTestSupport.h"

namespace transita::test {
namespace {

// Doubles single quotes, so it's becomes 'it''s'. Backslashes are copied as they are, and MariaDB
// reads them as escapes by default, so the names must not contain one.
std::string QuotedLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Price has to be listed before Price$, whose expected sheet Price~2 depends on Price being taken.
const std::vector<HostileTable>& HostileTables() {
  static const std::vector<HostileTable> tables = {
      {"Order Lines", "Order Lines"},
      {" Leading blank", " Leading blank"},
      {"Price", "Price"},
      // Listed as "Price$", a table would be the worksheet Price: it takes the next free name.
      {"Price$", "Price~2"},
      {"$Rate", "$Rate"},
      {"$", "_"},
      {"it's \"quoted\"", "it's \"quoted\""},
      {"back`tick", "back`tick"},
      {"dbo.Orders", "dbo.Orders"},
      {"tab]le [x]", "tab_le _x_"},
      {"x\"; drop table \"Price", "x\"; drop table \"Price"},
      {"受注 明細", "受注 明細"},
      {"Заказы клиентов", "Заказы клиентов"},
  };
  return tables;
}

std::string BackquotedName(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

// Everything goes to the server as one batch. The character set comes first so that the CJK and
// Cyrillic names arrive intact, and USE lets the unqualified table names land in the new database.
bool CreateHostileDatabase(const std::string& database) {
  const std::string db = BackquotedName(database);
  std::string sql = "SET NAMES utf8mb4; DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
                    " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci; USE " + db + "; ";
  for (const HostileTable& t : HostileTables()) {
    const std::string table = BackquotedName(t.table);
    sql += "CREATE TABLE " + table + " (Id INT NOT NULL PRIMARY KEY, `Item Name` VARCHAR(80), `Cost$` INT); ";
    sql += "INSERT INTO " + table + " VALUES (1, " + QuotedLiteral(t.table) + ", 10), (2, 'second', 20); ";
  }
  return RunOnTestServer(sql);
}

}  // namespace transita::test
