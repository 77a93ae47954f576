// The SQL Server module: the initialisation properties of the three source forms, the version
// query, and the database switch (path-like names, a double quote inside the name).
#include <gmock/gmock.h>

#include <fstream>

#include "sqlserver/SqlServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestController.h"
#include "support/TestDbSession.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

// One property the builder should produce. Lists of these are compared with the result by
// position, so their order is part of the expectation.
struct Expected {
  PropertyId id;
  Variant value;
};

// Each case checks the complete list: the shared head, the case's own middle, then the shared
// tail. A property that is missing, extra or out of order therefore fails even when the values are
// right. No request timeout is expected, so the settings file that the process finds must not set
// one.
TEST(MssqlInitPropertiesTest, TheThreeSourceForms) {
  const std::vector<Expected> head = {
      {DBPROP_AUTH_ENCRYPT_PASSWORD, Variant::Bool(false)},
      {DBPROP_AUTH_MASK_PASSWORD, Variant::Bool(false)},
      {DBPROP_AUTH_PASSWORD, Variant::Bstr("pw")},
      {DBPROP_AUTH_USERID, Variant::Bstr("sa")},
  };
  const std::vector<Expected> tail = {
      {DBPROP_INIT_MODE, Variant::I4(16)},
      {DBPROP_INIT_PROMPT, Variant::I2(4)},
  };
  struct Case {
    const char* name;
    const char* provider;
    const char* sourceName;
    const char* catalog;
    // Holds what depends on the provider, source name and catalog. The first two providers get
    // separate data source and catalog properties, and an empty value leaves its property out. The
    // TCP/IP form gets a single provider string instead.
    std::vector<Expected> middle;
  };
  // In the TCP/IP form the text before the first colon is the server and the rest is the port:
  // "db1:2000" gives Server=db1 and Address=db1,2000, while "srv" without a colon gets port 1433.
  // An empty catalog leaves out the Database keyword. A catalog with a semicolon is wrapped in
  // braces, so "x;PWD=y" stays one value.
  const Case cases[] = {
      {"SQLOLEDB with server and catalog",
       "Microsoft OLE DB Provider for SQL Server",
       "db1",
       "sales",
       {{DBPROP_INIT_DATASOURCE, Variant::Bstr("db1")}, {DBPROP_INIT_CATALOG, Variant::Bstr("sales")}}},
      {"empty source name: the provider's default server",
       "Microsoft OLE DB Provider for SQL Server",
       "",
       "sales",
       {{DBPROP_INIT_CATALOG, Variant::Bstr("sales")}}},
      {"DSN without catalog",
       "Microsoft OLE DB Provider for ODBC Divers",
       "TransitaTest",
       "",
       {{DBPROP_INIT_DATASOURCE, Variant::Bstr("TransitaTest")}}},
      {"TCP/IP with port and catalog",
       "TCP/IP:Port",
       "db1:2000",
       "sales",
       {{DBPROP_INIT_PROVIDERSTRING,
         Variant::Bstr(";Driver={SQL Server};Server=db1;Address=db1,2000;Network=DBMSSOCN;Database=sales")}}},
      {"TCP/IP without port and catalog",
       "TCP/IP:Port",
       "srv",
       "",
       {{DBPROP_INIT_PROVIDERSTRING,
         Variant::Bstr(";Driver={SQL Server};Server=srv;Address=srv,1433;Network=DBMSSOCN;")}}},
      {"split at the first colon",
       "TCP/IP:Port",
       "srv:1500:x",
       "",
       {{DBPROP_INIT_PROVIDERSTRING,
         Variant::Bstr(";Driver={SQL Server};Server=srv;Address=srv,1500:x;Network=DBMSSOCN;")}}},
      {"display name in other letter case",
       "tcp/IP:PORT",
       "srv",
       "",
       {{DBPROP_INIT_PROVIDERSTRING,
         Variant::Bstr(";Driver={SQL Server};Server=srv;Address=srv,1433;Network=DBMSSOCN;")}}},
      {"a catalog cannot add keywords",
       "TCP/IP:Port",
       "srv",
       "x;PWD=y",
       {{DBPROP_INIT_PROVIDERSTRING,
         Variant::Bstr(";Driver={SQL Server};Server=srv;Address=srv,1433;Network=DBMSSOCN;Database={x;PWD=y}")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionSettings settings;
    settings.Provider = c.provider;
    settings.SourceName = c.sourceName;
    settings.CatalogName = c.catalog;
    settings.UserID = "sa";
    settings.PassWord = "pw";
    PropertySet set;
    MSSQL_BuildInitProperties(settings, set);
    std::vector<Expected> expected = head;
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    // This has to stop the test on a mismatch, because the loop below indexes the result by the
    // expected length.
    ASSERT_EQ(set.properties.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(set.properties[i].id, expected[i].id) << i;
      EXPECT_EQ(set.properties[i].value, expected[i].value) << i;
      // A required property makes the provider fail the initialisation when it cannot honour the
      // value, instead of ignoring it.
      EXPECT_EQ(set.properties[i].options, DBPROPOPTIONS_REQUIRED);
    }
  }
}

// Empty credentials are treated differently from an empty source name or catalog: the first two
// are passed on as empty strings, the last two are left out.
TEST(MssqlInitPropertiesTest, EmptyUserAndPasswordAreStillAdded) {
  ConnectionSettings settings;
  settings.Provider = "Microsoft OLE DB Provider for SQL Server";
  PropertySet set;
  MSSQL_BuildInitProperties(settings, set);
  // Find returns null for a property that is absent, so this must abort before the next line
  // dereferences the result.
  ASSERT_NE(set.Find(DBPROP_AUTH_PASSWORD), nullptr);
  EXPECT_EQ(set.Find(DBPROP_AUTH_PASSWORD)->value, Variant::Bstr(""));
  EXPECT_EQ(set.Find(DBPROP_AUTH_USERID)->value, Variant::Bstr(""));
  EXPECT_EQ(set.Find(DBPROP_INIT_DATASOURCE), nullptr);
  EXPECT_EQ(set.Find(DBPROP_INIT_CATALOG), nullptr);
}

// The source's request timeout comes from migrator.cfg's [Source] RequestTimeout when it is a
// number of seconds; otherwise no property is added and the provider's default holds.
TEST(MssqlInitPropertiesTest, TheRequestTimeoutComesFromTheSettingsFile) {
  // The first two cases show that section and key match in any letter case and that blanks around
  // the equals sign are ignored. An empty, negative or non-numeric value counts as no setting,
  // just like an absent file.
  const struct {
    const char* file;  // migrator.cfg's text; nullptr: no file
    int seconds;       // 0: no property
  } cases[] = {
      {"[Source]\nRequestTimeout=7\n", 7},    {"[source]\nrequesttimeout = 600\n", 600},
      {"[Source]\nRequestTimeout=\n", 0},     {"[Source]\nRequestTimeout=-3\n", 0},
      {"[Source]\nRequestTimeout=soon\n", 0}, {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    // Each case gets its own directory, so a settings file from one case cannot reach the next.
    // The environment override is declared after the directory and so is destroyed before it.
    TempDir home("timeout-settings");
    ScopedEnv env("TRANSITA_HOME", home.Path());
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the builder reads it.
    if (c.file) std::ofstream(home.Path() + "/migrator.cfg") << c.file;
    ConnectionSettings settings;
    settings.Provider = "Microsoft OLE DB Provider for SQL Server";
    PropertySet set;
    MSSQL_BuildInitProperties(settings, set);
    const Property* timeout = set.Find(DBPROP_INIT_GENERALTIMEOUT);
    if (c.seconds == 0) {
      EXPECT_EQ(timeout, nullptr);
    } else {
      ASSERT_NE(timeout, nullptr);
      EXPECT_EQ(timeout->value, Variant::I4(c.seconds));
    }
  }
}

// Doubling each inner quote keeps the whole text one identifier: a"b becomes "a""b". In the last
// case the quote after x no longer ends the name, so the drop statement remains part of it.
TEST(MssqlUseStatementTest, TheNameIsQuotedWithInnerQuotesDoubled) {
  EXPECT_EQ(MSSQL_UseStatement("sales"), "use \"sales\";");
  EXPECT_EQ(MSSQL_UseStatement("a\"b"), "use \"a\"\"b\";");
  EXPECT_EQ(MSSQL_UseStatement("x\"; drop database y; --"), "use \"x\"\"; drop database y; --\";");
}

// Runs against a live server with a session on the source side only. The target side stays
// unconnected, which the test of failures and other sides relies on.
class MssqlTest : public TestDbTest {
 protected:
  void SetUp() override {
    TestDbTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to
    // check for it before it opens a session.
    if (HasFatalFailure()) return;
    m_sides.sessions[kSourceSide] = OpenDsnSession();
    ASSERT_TRUE(m_sides.sessions[kSourceSide]);
  }

  // Asks the server which database the session is in, which gives a check independent of the name
  // recorded in m_sides.currentDatabase.
  std::string CurrentCatalog() { return QueryFirstValueText("select database()"); }
  // Returns the first column of the first row as text. A failure at any step, or a result without
  // rows, gives "<failed>". Two failed queries therefore compare equal, so a caller that compares
  // two results must first rule that text out.
  std::string QueryFirstValueText(const std::string& sql) {
    std::unique_ptr<Command> command;
    std::unique_ptr<Rowset> rowset;
    PropertySet properties = CommandRowsetProperties();
    if (CreateCommand(*m_sides.sessions[kSourceSide], sql, command) != S_OK) return "<failed>";
    if (ExecuteCommand(*command, properties, rowset) != S_OK || !rowset) return "<failed>";
    TextRow row;
    if (BindAsText(*rowset, 1, row) != S_OK || !FetchNext(*rowset, row)) return "<failed>";
    return std::string(row.Text(0));
  }

  TestSideHost m_sides;
  // Refers to a member of m_sides, which must stay declared before it.
  TestController& m_controller = m_sides.controller;
};

TEST_F(MssqlTest, GetVersionGivesTheServersVersionText) {
  const std::string version = MSSQL_GetVersion(m_controller, m_sides.sessions[kSourceSide]);
  EXPECT_THAT(version, HasSubstr("MariaDB"));
  // The log has to be empty here so that the single message counted below can only come from the
  // call without a session.
  EXPECT_TRUE(m_controller.Messages().empty());

  EXPECT_EQ(MSSQL_GetVersion(m_controller, nullptr), "");
  ASSERT_EQ(m_controller.Messages().size(), 1u);
  // Searching backwards from position 0 matches only at the start, so this is a prefix test. The
  // digits of the error code are left open.
  EXPECT_EQ(m_controller.Messages()[0].rfind("No Connection! \r\n failed with error code:[0x", 0), 0u);
}

TEST_F(MssqlTest, UseDatabaseWithPathLikeNames) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Only the part after the last slash or backslash names the database, even when both are mixed:
  // "a/b\sales" gives sales. Neighbouring cases name different databases, so each one is a real
  // switch that asks for a reload. Two equal ones in a row would give no follow-up.
  const Case cases[] = {{"C:\\data\\inventory", "inventory"}, {"a/b\\sales", "sales"}, {"x/inventory", "inventory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SideResult used = MSSQL_UseDatabase(m_sides, c.name, kSourceSide);
    EXPECT_TRUE(used.ok);
    EXPECT_EQ(used.followUp, SideFollowUp::ReloadTree);
    EXPECT_EQ(m_sides.currentDatabase[kSourceSide], c.expected);
    EXPECT_EQ(CurrentCatalog(), c.expected);
  }
  EXPECT_TRUE(m_controller.Messages().empty());
}

TEST_F(MssqlTest, UseDatabaseWithADoubleQuoteInTheName) {
  // The database may be left over from a run that stopped early, so its existence is accepted.
  ASSERT_TRUE(ExecuteSql(m_controller, m_sides.sessions[kSourceSide], "create database if not exists \"tr\"\"quote\"",
                         Report::Outcome));
  EXPECT_EQ(MSSQL_UseDatabase(m_sides, "tr\"quote", kSourceSide).followUp, SideFollowUp::ReloadTree);
  EXPECT_EQ(CurrentCatalog(), "tr\"quote");
  // A name that tries to end the identifier is only a name that does not exist.
  const SideResult refused = MSSQL_UseDatabase(m_sides, "sales\"; drop database \"tr\"\"quote", kSourceSide);
  // With its inner quotes doubled, the name reaches the server as one identifier, and the switch
  // fails because no such database exists.
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.followUp, SideFollowUp::None);  // nothing changed: no reload
  EXPECT_EQ(m_sides.currentDatabase[kSourceSide], "sales\"; drop database \"tr\"\"quote");
  // The count is still 1, which shows that the drop statement inside the name was not executed.
  EXPECT_EQ(QueryFirstValueText("select count(*) from information_schema.schemata where schema_name = 'tr\"quote'"),
            "1");
  ASSERT_TRUE(ExecuteSql(m_controller, m_sides.sessions[kSourceSide], "drop database \"tr\"\"quote\"", Report::Quiet));
}

// A switch to the database the source is in already sends nothing (the server counts every
// switch of the session); a switch to another one is sent as before.
TEST_F(MssqlTest, UseDatabaseSendsNothingForTheDatabaseTheSourceIsIn) {
  // Reads the session's own counter of database switches. The reading is a plain select, so it
  // does not raise the count it reports.
  const auto switches = [this] {
    return QueryFirstValueText(
        "select variable_value from information_schema.session_status where variable_name = 'COM_CHANGE_DB'");
  };
  const std::string at = CurrentCatalog();
  ASSERT_FALSE(at.empty());
  const std::string before = switches();
  // Without this check, a query that fails each time would make the later comparisons pass.
  ASSERT_NE(before, "<failed>");
  // Makes the recorded name differ from the session's real database. The session's database
  // decides whether a switch is sent, and the recorded name decides whether the tree is reloaded,
  // so this call sends nothing but still asks for a reload.
  m_sides.currentDatabase[kSourceSide] = "";  // the tree shows no database yet
  const SideResult same = MSSQL_UseDatabase(m_sides, at, kSourceSide);
  EXPECT_TRUE(same.ok);
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(m_sides.currentDatabase[kSourceSide], at);
  EXPECT_EQ(same.followUp, SideFollowUp::ReloadTree);  // the tree is reloaded to show it
  // Now that the tree shows it, a task's switch to it reloads nothing either.
  const SideResult shown = MSSQL_UseDatabase(m_sides, at, kSourceSide);
  EXPECT_TRUE(shown.ok);
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(shown.followUp, SideFollowUp::None);

  // Picks whichever of the two databases the session is not in, so that the next switch has to be
  // sent.
  const std::string other = at == "inventory" ? "sales" : "inventory";
  EXPECT_TRUE(MSSQL_UseDatabase(m_sides, other, kSourceSide).ok);
  // Exactly one more switch than at the start: a count of 3 must now be 4.
  EXPECT_EQ(switches(), std::to_string(std::stoll(before) + 1));
  EXPECT_EQ(CurrentCatalog(), other);
  // The path is cut off before the comparison, so "path/to/sales" counts as the current database
  // sales and the counter stays where it was.
  const SideResult again = MSSQL_UseDatabase(m_sides, "path/to/" + other, kSourceSide);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(switches(), std::to_string(std::stoll(before) + 1));
  EXPECT_EQ(again.followUp, SideFollowUp::None);
  EXPECT_TRUE(m_controller.Messages().empty());
}

TEST_F(MssqlTest, UseDatabaseFailuresAndOtherSides) {
  const SideResult missing = MSSQL_UseDatabase(m_sides, "NoSuchDatabase", kSourceSide);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(m_sides.currentDatabase[kSourceSide], "NoSuchDatabase");  // set before the switch runs
  EXPECT_EQ(missing.followUp, SideFollowUp::None);
  // A switch that the server refuses shows only in the result and leaves no message, unlike the
  // unconnected side below.
  EXPECT_TRUE(m_controller.Messages().empty());

  const SideResult unconnected = MSSQL_UseDatabase(m_sides, "sales", kTargetSide);
  EXPECT_FALSE(unconnected.ok);
  EXPECT_EQ(unconnected.followUp, SideFollowUp::None);
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"No Connection!"});
  // A side that is neither source nor target counts as success with nothing done.
  const SideResult elsewhere = MSSQL_UseDatabase(m_sides, "sales", static_cast<Side>(7));
  EXPECT_TRUE(elsewhere.ok);
  EXPECT_EQ(elsewhere.followUp, SideFollowUp::None);
  // Uses count because indexing the map would itself create the entry whose absence is checked.
  EXPECT_EQ(m_sides.currentDatabase.count(7), 0u);
}

}  // namespace
}  // namespace transita::test
