// Bound columns whose driver understates their size: SQLite's ODBC driver reports a VARCHAR(10)
// column as ten characters wide but hands back whatever the row holds, so a bound slot is
// overrun by the driver's own measure. The value must still arrive whole, as an unbound long
// value does, and the columns after it must not suffer.
#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/DataAccess.h"
#include "support/TempDir.h"

namespace transita {
namespace {

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class UnderstatedSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kSqliteDriver)) << kSqliteDriver << " (package libsqliteodbc) is missing";
    RegisterBuiltInProviders();
    PropertySet init;
    AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING,
                    std::string("DRIVER=") + kSqliteDriver + ";Database=" + m_dir.File("understated.db"));
    OpenDataSourceResult opened = OpenDataSource("MSDASQL", init);
    ASSERT_TRUE(opened) << opened.errorText;
    ASSERT_EQ(OpenSession(opened.dataSource, m_session), S_OK);
  }

  void Run(const std::string& sql) {
    StatementRun run = RunStatement(*m_session, sql);
    ASSERT_TRUE(run.ran) << sql << ": " << run.errorText;
  }

  test::TempDir m_dir{"understated"};
  std::shared_ptr<Session> m_session;
};

TEST_F(UnderstatedSizeTest, AValueLongerThanItsColumnSaysArrivesWholeAndTheNextColumnsToo) {
  ASSERT_NO_FATAL_FAILURE(Run("create table t (id integer, body varchar(10), after varchar(10))"));
  const std::string longText(20000, 'x');
  std::string euros;
  for (int i = 0; i < 4000; ++i) euros += "\xE2\x82\xAC";  // 12,000 bytes
  ASSERT_NO_FATAL_FAILURE(Run("insert into t values (1, '" + longText + "', 'z1')"));
  ASSERT_NO_FATAL_FAILURE(Run("insert into t values (2, 'short', 'z2')"));
  ASSERT_NO_FATAL_FAILURE(Run("insert into t values (3, '" + euros + "', null)"));

  StatementRun run = RunStatement(*m_session, "select id, body, after from t order by id");
  ASSERT_TRUE(run.ran && run.rowset) << run.errorText;
  TextRow row;
  ASSERT_EQ(BindAsText(*run.rowset, 3, row), S_OK);
  struct Expected {
    std::string body;
    uint32_t bodyStatus;
    std::string after;
    uint32_t afterStatus;
  };
  const Expected expected[] = {
      {longText, DBSTATUS_S_TRUNCATED, "z1", DBSTATUS_S_OK},
      {"short", DBSTATUS_S_OK, "z2", DBSTATUS_S_OK},
      {euros, DBSTATUS_S_TRUNCATED, "", DBSTATUS_S_ISNULL},
  };
  size_t rows = 0;
  HResult end = S_OK;
  while (FetchNext(*run.rowset, row, &end)) {
    ASSERT_LT(rows, std::size(expected));
    const Expected& e = expected[rows++];
    SCOPED_TRACE("row " + std::to_string(rows));
    EXPECT_EQ(row.Text(0), std::to_string(rows));
    EXPECT_EQ(row[1].status, e.bodyStatus);
    if (row.IsTruncated(1)) {
      // The slot holds a whole-character prefix; the rest was read in pieces.
      EXPECT_EQ(e.body.compare(0, row[1].length, row.Text(1)), 0);
      EXPECT_LE(row[1].length, kTextValueBytes - 1);
      const std::optional<LongValue> whole = run.rowset->GetLongValue(1);
      ASSERT_TRUE(whole.has_value());
      EXPECT_TRUE(whole->text == e.body) << whole->text.size() << " bytes";
      EXPECT_FALSE(whole->cut);
    } else {
      EXPECT_EQ(row.Text(1), e.body);
    }
    EXPECT_EQ(row.Text(2), e.after);
    EXPECT_EQ(row[2].status, e.afterStatus);
  }
  EXPECT_EQ(end, DB_S_ENDOFROWSET);
  EXPECT_EQ(rows, std::size(expected));
}

}  // namespace
}  // namespace transita
