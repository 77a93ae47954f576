// The workbook ODBC driver through unixODBC's driver manager, as C applications (PHP's odbc
// extension, R's RODBC, Perl's DBD::ODBC) call it: SQLDescribeParam for the markers of a
// prepared statement, the catalog functions a workbook answers with empty results, the keys
// SQLPrimaryKeys and SQLStatistics report, SQL_ATTR_ACCESS_MODE set and read back, and what
// SQLGetInfo says of transactions.
// The driver is registered in an odbcinst.ini of the test's own (ODBCSYSINI, set before the
// first ODBC call).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace {

// A text as the ODBC calls take it.
SQLCHAR* Sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
SQLCHAR* Sql(const std::string& text) { return Sql(text.c_str()); }

using ::testing::HasSubstr;

transita::test::TempDir* g_dir = nullptr;

class Registered : public ::testing::Environment {
 public:
  void SetUp() override {
    g_dir = new transita::test::TempDir("xlsodbc-api");
    std::ofstream(g_dir->Path() + "/odbcinst.ini") << "[Workbook]\nDriver = " << XLSODBC_DRIVER << "\n";
    std::ofstream(g_dir->Path() + "/odbc.ini");
    ::setenv("ODBCSYSINI", g_dir->Path().c_str(), 1);
    ::setenv("ODBCINI", (g_dir->Path() + "/odbc.ini").c_str(), 1);
  }
  void TearDown() override { delete g_dir; }
};
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Registered);

// The first diagnostic of a handle: "STATE message".
std::string Diag(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {}, text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) return "";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// One connection, its handles freed at the end.
class Connection {
 public:
  // Attributes set before connecting: (attribute, value).
  explicit Connection(const std::string& workbook, const std::string& extra = "",
                      std::vector<std::pair<SQLINTEGER, SQLULEN>> before = {}) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    for (const auto& [attribute, value] : before)
      SQLSetConnectAttr(m_dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    const std::string text = "Driver={Workbook};DBQ=" + workbook + ";" + extra;
    m_connected =
        SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, Sql(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (!m_connected) m_error = Diag(SQL_HANDLE_DBC, m_dbc);
  }
  ~Connection() {
    if (m_connected) SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return m_connected; }
  const std::string& Error() const { return m_error; }
  SQLHDBC Dbc() const { return m_dbc; }

  // Runs `sql` on a new statement; "" when it succeeded, otherwise its diagnostic.
  std::string Exec(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    const SQLRETURN rc = SQLExecDirect(stmt, Sql(sql), SQL_NTS);
    const std::string error = SQL_SUCCEEDED(rc) ? "" : Diag(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return error;
  }

 private:
  SQLHENV m_env = SQL_NULL_HENV;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  bool m_connected = false;
  std::string m_error;
};

// A statement handle freed at the end.
struct Statement {
  explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle); }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  std::vector<std::string> ColumnNames() {
    SQLSMALLINT count = 0;
    SQLNumResultCols(handle, &count);
    std::vector<std::string> names;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[128] = {};
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(handle, i, name, sizeof name, &length, &type, &size, &digits, &nullable);
      names.push_back(reinterpret_cast<char*>(name));
    }
    return names;
  }
  size_t CountRows() {
    size_t rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(handle))) ++rows;
    return rows;
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
};

class DriverApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    m_path = g_dir->Path() + "/book" + std::to_string(++n) + ".xls";
    xls::Workbook book;
    book.AddSheet("Sheet1");
    xls::SaveWorkbook(book, m_path);
  }
  std::string m_path;
};

// The driver is registered under an Excel 2007+ name too: an .xlsb is refused at connecting,
// saying which provider writes such workbooks, and an .xlsx or .xlsm that is no workbook says
// it cannot be opened; each file is left as it was.
TEST_F(DriverApiTest, AnExcel2007WorkbookThatCannotBeReadIsRefusedAndKept) {
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"book.xlsb", "is an Excel 2007+ workbook, which this driver does not open yet"},
      {"book.xlsx", "The workbook cannot be opened:"},
      {"book.xlsm", "The workbook cannot be opened:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = g_dir->Path() + "/" + c.name;
    std::ofstream(path) << "PK";
    Connection connection(path);
    EXPECT_FALSE(connection.Connected());
    EXPECT_THAT(connection.Error(), HasSubstr(c.error));
    if (std::string_view(c.name).ends_with(".xlsb")) {
      EXPECT_THAT(connection.Error(), HasSubstr("Microsoft Office 12.0 Access Database Engine OLE DB Provider"));
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PK");
  }
}

TEST_F(DriverApiTest, DescribeParamTellsWhatEachMarkerStandsFor) {
  Connection c(m_path, "", {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
  ASSERT_TRUE(c.Connected()) << c.Error();
  ASSERT_EQ(c.Exec("CREATE TABLE P (T VARCHAR(40), N DOUBLE, L LONG, C CURRENCY, D DATETIME, B BIT)"), "");
  struct Marker {
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
  };
  struct Case {
    const char* sql;
    std::vector<Marker> markers;
  };
  const Case cases[] = {
      {"INSERT INTO P VALUES (?, ?, ?, ?, ?, ?)",
       {{SQL_WVARCHAR, 40, 0},
        {SQL_DOUBLE, 15, 0},
        {SQL_INTEGER, 10, 0},
        {SQL_NUMERIC, 19, 4},
        {SQL_TYPE_TIMESTAMP, 19, 0},
        {SQL_BIT, 1, 0}}},
      {"SELECT * FROM P WHERE N > ? AND T = ?", {{SQL_DOUBLE, 15, 0}, {SQL_WVARCHAR, 40, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    Statement st(c.Dbc());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(st.handle, Sql(k.sql), SQL_NTS))) << Diag(SQL_HANDLE_STMT, st.handle);
    SQLSMALLINT count = 0;
    SQLNumParams(st.handle, &count);
    ASSERT_EQ(static_cast<size_t>(count), k.markers.size());
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLSMALLINT type = 0, digits = -1, nullable = -1;
      SQLULEN size = 0;
      ASSERT_EQ(SQLDescribeParam(st.handle, i, &type, &size, &digits, &nullable), SQL_SUCCESS)
          << Diag(SQL_HANDLE_STMT, st.handle);
      EXPECT_EQ(type, k.markers[i - 1].type) << "marker " << i;
      EXPECT_EQ(size, k.markers[i - 1].size) << "marker " << i;
      EXPECT_EQ(digits, k.markers[i - 1].digits) << "marker " << i;
      EXPECT_EQ(nullable, SQL_NULLABLE);
    }
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeParam(st.handle, static_cast<SQLUSMALLINT>(count + 1), &type, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_THAT(Diag(SQL_HANDLE_STMT, st.handle), HasSubstr("07009"));
  }
}

TEST_F(DriverApiTest, CatalogFunctionsAnswerWithTheirStandardColumns) {
  Connection c(m_path, "", {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
  ASSERT_TRUE(c.Connected()) << c.Error();
  ASSERT_EQ(c.Exec("CREATE TABLE K (A VARCHAR(10), B DOUBLE)"), "");
  SQLCHAR* table = Sql("K");
  struct Case {
    const char* what;
    std::function<SQLRETURN(SQLHSTMT)> call;
    size_t columns;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"SQLForeignKeys",
       [&](SQLHSTMT h) {
         return SQLForeignKeys(h, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
       },
       14, "PKTABLE_CAT", "DEFERRABILITY"},
      {"SQLProcedures", [&](SQLHSTMT h) { return SQLProcedures(h, nullptr, 0, nullptr, 0, nullptr, 0); }, 8,
       "PROCEDURE_CAT", "PROCEDURE_TYPE"},
      {"SQLProcedureColumns",
       [&](SQLHSTMT h) { return SQLProcedureColumns(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, 19,
       "PROCEDURE_CAT", "IS_NULLABLE"},
      {"SQLTablePrivileges", [&](SQLHSTMT h) { return SQLTablePrivileges(h, nullptr, 0, nullptr, 0, table, SQL_NTS); },
       7, "TABLE_CAT", "IS_GRANTABLE"},
      {"SQLColumnPrivileges",
       [&](SQLHSTMT h) { return SQLColumnPrivileges(h, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0); }, 8,
       "TABLE_CAT", "IS_GRANTABLE"},
      // A table without a declared PRIMARY KEY has no key and no index.
      {"SQLPrimaryKeys", [&](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, table, SQL_NTS); }, 6,
       "TABLE_CAT", "PK_NAME"},
      {"SQLStatistics",
       [&](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, table, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
       13, "TABLE_CAT", "FILTER_CONDITION"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Statement st(c.Dbc());
    ASSERT_EQ(k.call(st.handle), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, st.handle);
    const std::vector<std::string> names = st.ColumnNames();
    ASSERT_EQ(names.size(), k.columns);
    EXPECT_EQ(names.front(), k.first);
    EXPECT_EQ(names.back(), k.last);
    EXPECT_EQ(st.CountRows(), 0u);
  }
}

SQLULEN AccessMode(SQLHDBC dbc) {
  SQLUINTEGER mode = 99;
  SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, sizeof mode, nullptr);
  return mode;
}

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT type) {
  char text[64] = {};
  SQLSMALLINT length = 0;
  SQLGetInfo(dbc, type, text, sizeof text, &length);
  return text;
}

TEST_F(DriverApiTest, AccessModeReadOnlyIsHonouredAndReportedBack) {
  {
    Connection writer(m_path, "", {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
    ASSERT_TRUE(writer.Connected()) << writer.Error();
    ASSERT_EQ(writer.Exec("CREATE TABLE A (X VARCHAR(10))"), "");
    ASSERT_EQ(writer.Exec("INSERT INTO A VALUES ('kept')"), "");
    EXPECT_EQ(AccessMode(writer.Dbc()), static_cast<SQLULEN>(SQL_MODE_READ_WRITE));
    EXPECT_EQ(InfoText(writer.Dbc(), SQL_DATA_SOURCE_READ_ONLY), "N");

    // Set before connecting: no writer lock, so it opens beside the writer.
    Connection reader(m_path, "",
                      {{SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY}, {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
    ASSERT_TRUE(reader.Connected()) << reader.Error();
    EXPECT_EQ(AccessMode(reader.Dbc()), static_cast<SQLULEN>(SQL_MODE_READ_ONLY));
    EXPECT_EQ(InfoText(reader.Dbc(), SQL_DATA_SOURCE_READ_ONLY), "Y");
    EXPECT_THAT(reader.Exec("INSERT INTO A VALUES ('no')"), HasSubstr("SQL_ATTR_ACCESS_MODE"));
    Statement st(reader.Dbc());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st.handle, Sql("SELECT * FROM A"), SQL_NTS)));
    EXPECT_EQ(st.CountRows(), 1u);
  }
  // Set once connected: writes are refused until it is set back.
  Connection c(m_path, "", {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
  ASSERT_TRUE(c.Connected()) << c.Error();
  ASSERT_EQ(SQLSetConnectAttr(c.Dbc(), SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
            SQL_SUCCESS);
  EXPECT_EQ(AccessMode(c.Dbc()), static_cast<SQLULEN>(SQL_MODE_READ_ONLY));
  EXPECT_THAT(c.Exec("INSERT INTO A VALUES ('no')"), HasSubstr("read-only (SQL_ATTR_ACCESS_MODE)"));
  ASSERT_EQ(SQLSetConnectAttr(c.Dbc(), SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_WRITE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(c.Exec("INSERT INTO A VALUES ('yes')"), "");
  EXPECT_EQ(SQLSetConnectAttr(c.Dbc(), SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
}

TEST_F(DriverApiTest, TransactionsAreWhatGetInfoSays) {
  Connection c(m_path);
  ASSERT_TRUE(c.Connected()) << c.Error();
  SQLUSMALLINT capable = 0, rollback = 0;
  SQLGetInfo(c.Dbc(), SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr);
  SQLGetInfo(c.Dbc(), SQL_CURSOR_ROLLBACK_BEHAVIOR, &rollback, sizeof rollback, nullptr);
  EXPECT_EQ(capable, SQL_TC_ALL);  // DDL and DML alike
  EXPECT_EQ(rollback, SQL_CB_CLOSE);
  ASSERT_EQ(SQLSetConnectAttr(c.Dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_ROLLBACK), SQL_SUCCESS) << "nothing to undo";
  ASSERT_EQ(c.Exec("CREATE TABLE T (X VARCHAR(10))"), "");
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES ('a')"), "");
  // An open cursor closes at the rollback.
  Statement st(c.Dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st.handle, Sql("SELECT * FROM T"), SQL_NTS)));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_ROLLBACK), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, c.Dbc());
  // The driver manager knows it from SQL_CURSOR_ROLLBACK_BEHAVIOR: a fetch is out of sequence.
  EXPECT_EQ(SQLFetch(st.handle), SQL_ERROR);
  EXPECT_THAT(Diag(SQL_HANDLE_STMT, st.handle), HasSubstr("HY010"));
  EXPECT_THAT(c.Exec("SELECT * FROM T"), HasSubstr("42S02"));  // the table went with the rollback
  // The DDL of a transaction is in the file only once it is committed.
  ASSERT_EQ(c.Exec("CREATE TABLE T (X VARCHAR(10))"), "");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_COMMIT), SQL_SUCCESS);
  Connection other(m_path, "ReadOnly=1");
  ASSERT_TRUE(other.Connected()) << other.Error();
  EXPECT_EQ(other.Exec("SELECT * FROM T"), "");
}

// A save that fails when the last connection leaves (the workbook made read-only, replaced by a
// FIFO or by another file meanwhile) is the client's to hear of: SQLDisconnect fails with the
// reason, never SUCCESS, and what stands at the path is left as it is.
TEST_F(DriverApiTest, AFailedSaveAtDisconnectIsReportedToTheClient) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* reason;
  } cases[] = {
      {"made read-only", [](const std::string& path) { ::chmod(path.c_str(), 0444); }, "read-only (mode 0444)"},
      {"replaced by a FIFO",
       [](const std::string& path) {
         std::filesystem::rename(path, path + ".away");
         ::mkfifo(path.c_str(), 0600);
       },
       "was replaced by another"},
      {"replaced by another file",
       [](const std::string& path) {
         std::filesystem::copy_file(path, path + ".other");
         std::filesystem::rename(path + ".other", path);
       },
       "was replaced by another"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = g_dir->Path() + "/gone" + std::to_string(++n) + ".xls";
    {
      xls::Workbook book;
      book.AddSheet("Sheet1");
      xls::SaveWorkbook(book, path);
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    const std::string text = "Driver={Workbook};DBQ=" + path + ";";
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Sql(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Sql("CREATE TABLE A (X VARCHAR(10))"), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Sql("INSERT INTO A VALUES ('row')"), SQL_NTS)));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    struct stat before {};
    ::lstat(path.c_str(), &before);
    c.change(path);
    struct stat changed {};
    ::lstat(path.c_str(), &changed);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    const std::string diag = Diag(SQL_HANDLE_DBC, dbc);
    EXPECT_THAT(diag, HasSubstr("could not be saved"));
    EXPECT_THAT(diag, HasSubstr(c.reason));
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, changed.st_ino);
    EXPECT_EQ(after.st_mode, changed.st_mode);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

// Text in UTF-16 that is not valid UTF-16 (a lone surrogate) is refused as invalid UTF-8 text
// is, with SQLSTATE 22018, in a statement's text and in a bound parameter alike: nothing is
// made of it (no sheet named U+FFFD).
TEST_F(DriverApiTest, ALoneSurrogateIsRefusedNotReplaced) {
  Connection c(m_path, "", {{SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}});
  ASSERT_TRUE(c.Connected()) << c.Error();
  const std::u16string statements[] = {u"CREATE TABLE [x\xD800] (A VARCHAR(10))", u"CREATE TABLE [\xDC00] (A TEXT)"};
  for (const std::u16string& text : statements) {
    Statement st(c.Dbc());
    EXPECT_EQ(SQLExecDirectW(st.handle, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())), SQL_NTS),
              SQL_ERROR);
    EXPECT_THAT(Diag(SQL_HANDLE_STMT, st.handle), HasSubstr("22018"));
  }
  ASSERT_EQ(c.Exec("CREATE TABLE T (A VARCHAR(10))"), "");
  Statement insert(c.Dbc());
  std::u16string value = u"ab\xD801";
  SQLLEN length = static_cast<SQLLEN>(value.size() * sizeof(char16_t));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(insert.handle, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0,
                                             value.data(), length, &length)));
  EXPECT_EQ(SQLExecDirect(insert.handle, Sql("INSERT INTO T VALUES (?)"), SQL_NTS), SQL_ERROR);
  EXPECT_THAT(Diag(SQL_HANDLE_STMT, insert.handle), HasSubstr("22018"));
  Statement tables(c.Dbc());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(tables.handle, Sql("SELECT * FROM T"), SQL_NTS)));
  EXPECT_EQ(tables.CountRows(), 0u);
}

}  // namespace
