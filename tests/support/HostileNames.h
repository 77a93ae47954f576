// Table names that real schemas hold and that a program which builds SQL or sheet names by
// pasting text drops or breaks on: blanks, "$" at the end and at the start, quotes of each
// side's dialect, a dot, brackets, CJK and Cyrillic with blanks, and a name that reads as SQL.
// Each comes with the sheet its table is written to. The tests create them in a database of
// their own on the test server, so that tests running at the same time do not share one.
#pragma once

#include <string>
#include <vector>

namespace transita::test {

struct HostileTable {
  std::string table;
  std::string sheet;  // the worksheet a migration writes the table to
};

// Every table, in no particular order. Each has the columns Id (INT), "Item Name"
// (VARCHAR(80)) and "Cost$" (INT) and the rows (1, <the table's own name>, 10) and
// (2, 'second', 20).
const std::vector<HostileTable>& HostileTables();

// Drops and creates `database` on the test server with every table of HostileTables(). False
// when the server refused a statement.
bool CreateHostileDatabase(const std::string& database);

// `name` quoted as a MariaDB identifier (backquotes, doubled inside).
std::string BackquotedName(const std::string& name);

}  // namespace transita::test
