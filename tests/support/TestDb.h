// The test database of tests/fixtures: a private MariaDB server started by the CTest fixture
// "TestDb", which writes its connection values to an env file. A test that needs the server
// calls LoadTestDbEnvironment() first and fails (never skips) when it returns false.
// Thread: call from the test's main thread before starting others (it calls setenv).
#pragma once

#include <string>

namespace transita::test {

// The values of the env file (see tests/fixtures/testdb).
struct TestDbSettings {
  std::string dsn;        // "TransitaTest": an ODBC data source with server, port and database
  std::string host;       // "127.0.0.1"
  std::string port;       // the server's TCP port
  std::string user;       // "transita" (all rights)
  std::string password;   // random, new at each start of the server
  std::string database;   // "sales"
  std::string database2;  // "inventory"
  std::string socket;     // the server's Unix socket
};

// Reads the env file named by TRANSITA_TESTDB_ENV and setenv()s each KEY=VALUE line (among them
// ODBCSYSINI and ODBCINI, so unixODBC finds the test driver "SQL Server" and the DSN, and
// MYSQL_TCP_PORT / MYSQL_UNIX_PORT, so a connection string without a port reaches the server).
// Returns false with a message in *error when the variable is unset or the file is unreadable
// or incomplete. Loads the file once per process; later calls return the first result.
bool LoadTestDbEnvironment(std::string* error);

// The values loaded by LoadTestDbEnvironment() (empty before a successful load).
const TestDbSettings& TestDb();

// "DSN=<dsn>;UID=<user>;PWD=<password>;" for SQLDriverConnect.
std::string TestDbDsnConnectionString();

}  // namespace transita::test
