// The one reader of ODBC connection strings, and the builder's values read back through it: a
// value that holds a separator, a brace or outer white space is braced, so it stays one value.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dataaccess/odbc/ConnectionString.h"
#include "dataaccess/odbc/OdbcProvider.h"

using namespace transita::odbc;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ConnectionString, PairsInOrder) {
  const struct {
    const char* text;
    Pairs pairs;
  } cases[] = {
      {"DBQ=/a/b.xls;ReadOnly=1", {{"DBQ", "/a/b.xls"}, {"ReadOnly", "1"}}},
      {";Driver={SQL Server};Server=s", {{"Driver", "SQL Server"}, {"Server", "s"}}},
      {" UID = u ;\tPWD=\tp\t", {{"UID", "u"}, {"PWD", "p"}}},
      {"PWD={a;b}}c}; X=1", {{"PWD", "a;b}c"}, {"X", "1"}}},
      {"PWD={ p }", {{"PWD", " p "}}},
      {"A=1;;noequals;=x;B=", {{"A", "1"}, {"B", ""}}},
      {"A={unterminated;B=2", {{"A", "unterminated;B=2"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseConnectionString(c.text), c.pairs) << c.text;
}

TEST(ConnectionString, KeywordLookUpRespectsBraces) {
  const std::string text = "DSN={x;PWD=y};uid=u";
  EXPECT_FALSE(HasConnectionKeyword(text, "PWD"));
  EXPECT_TRUE(HasConnectionKeyword(text, "UID"));
  EXPECT_EQ(ConnectionKeywordValue(text, "dsn"), "x;PWD=y");
  EXPECT_EQ(ConnectionKeywordValue("A=1;a=2", "A"), "1");
  EXPECT_EQ(ConnectionKeywordValue(";Driver={SQL Server}", "DRIVER"), "SQL Server");
}

TEST(ConnectionString, BuiltValuesReadBackAsTyped) {
  for (const std::string value : {"plain", "a;b", "{x}", " lead", "trail ", "\ttab", "tab\t", "=", "}"}) {
    OdbcInitSettings settings;
    settings.dataSource = "srv";
    settings.userId = value;
    settings.password = value;
    Pairs pairs = ParseConnectionString(BuildConnectionString(OdbcProviderKind::Sqloledb, settings));
    // What the machine's "SQL Server" driver adds (FreeTDS: its protocol version) is not asked.
    std::erase_if(pairs, [](const auto& pair) { return pair.first == "TDS_Version"; });
    EXPECT_EQ(pairs, (Pairs{{"DRIVER", "SQL Server"}, {"SERVER", "srv"}, {"UID", value}, {"PWD", value}})) << value;
  }
}

}  // namespace
