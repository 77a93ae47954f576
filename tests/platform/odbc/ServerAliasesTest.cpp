// SQL Server client aliases from FreeTDS's freetds.conf files.
#include "platform/ServerAliases.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/odbc/TestFiles.h"

namespace transita {
namespace {

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// Keeps order and repeats, so a comparison with the result also checks the order of the aliases
// and that none is listed twice.
std::vector<std::string> Names(const std::vector<ServerAlias>& aliases) {
  std::vector<std::string> names;
  for (const auto& a : aliases) names.push_back(a.name);
  return names;
}

TEST(ServerAliasesTest, ServerSectionsOfOneFile) {
  TempDir dir;
  std::string path = dir.Write("freetds.conf",
                               "#   $Id: a FreeTDS configuration $\n"
                               "[global]\n"
                               "\ttds version = 7.3\n"
                               "\tport = 1433\n"
                               "; a commented section\n"
                               ";[hidden]\n"
                               "[egServer50]\n"
                               "\thost = symachine.domain.com\n"
                               "\tport = 5000\n"
                               "\ttds version = 5.0\n"
                               "  [Sales   Box]\n"
                               "  HOST=sales.example.com ; the sales server\n"
                               "  TDS    Version = 7.4#newest\n"
                               "[named]\n"
                               "\thost = db.example.com\n"
                               "\tinstance = SQLEXPRESS\n"
                               "[GLOBAL]\n"
                               "\tclient charset = UTF-8\n"
                               "[EGSERVER50]\n"
                               "\thost = shadowed.example.com\n");
  auto aliases = ReadFreeTdsConfig(path);
  // Runs of spaces inside a section name shrink to one, so "[Sales   Box]" is listed as "Sales
  // Box". The size has to be right before the loop below indexes want.
  ASSERT_EQ(Names(aliases), (std::vector<std::string>{"egServer50", "Sales Box", "named"}))
      << "[global] in any case is no server; a repeated section is read once";
  // A key missing in a section takes its value from [global], as the version 7.3 of the last row
  // does, while the section's own value wins, as port 5000 does. The later [EGSERVER50] does not
  // change the first one's host.
  struct Want {
    std::string host, port, instance, tdsVersion;
  } want[] = {
      {"symachine.domain.com", "5000", "", "5.0"},
      {"sales.example.com", "1433", "", "7.4"},  // the port from [global]; values end at ; and #
      {"db.example.com", "1433", "SQLEXPRESS", "7.3"},
  };
  for (size_t i = 0; i < aliases.size(); ++i) {
    SCOPED_TRACE(aliases[i].name);
    EXPECT_EQ(aliases[i].host, want[i].host);
    EXPECT_EQ(aliases[i].port, want[i].port);
    EXPECT_EQ(aliases[i].instance, want[i].instance);
    EXPECT_EQ(aliases[i].tdsVersion, want[i].tdsVersion);
    EXPECT_EQ(aliases[i].file, path);
  }
}

TEST(ServerAliasesTest, MissingOrEmptyFiles) {
  TempDir dir;
  EXPECT_TRUE(ReadFreeTdsConfig(dir / "absent.conf").empty());
  // A folder can often be opened like a file, so the reader has to cope with a path that exists
  // but holds no lines.
  EXPECT_TRUE(ReadFreeTdsConfig(dir.Path()).empty()) << "a folder is not a file";
  EXPECT_TRUE(ReadFreeTdsConfig(dir.Write("only-global.conf", "[global]\nport = 1433\n")).empty());
  EXPECT_TRUE(ListServerAliases({dir / "absent.conf", dir / "also-absent.conf"}).empty());
}

TEST(ServerAliasesTest, FilesInFreeTdsSearchOrder) {
  TempDir dir;
  struct passwd* pw = ::getpwuid(::getuid());
  const std::string home = pw && pw->pw_dir ? pw->pw_dir : "";
  ScopedEnv env;
  env.Set("HOME", dir.Path());  // FreeTDS takes the home folder from the password database
  // The order of files is the order of precedence: FREETDSCONF, then etc/freetds.conf below
  // FREETDS, then the home folder's file, then the system's. An unset variable drops its entry and
  // leaves no gap.
  struct Case {
    std::optional<std::string> conf, root;
    std::vector<std::string> files;
  } cases[] = {
      {std::nullopt, std::nullopt, {home + "/.freetds.conf", kFreeTdsSystemConfigFile}},
      {dir / "my.conf", std::nullopt, {dir / "my.conf", home + "/.freetds.conf", kFreeTdsSystemConfigFile}},
      {dir / "my.conf",
       dir / "root",
       {dir / "my.conf", dir / "root/etc/freetds.conf", home + "/.freetds.conf", kFreeTdsSystemConfigFile}},
  };
  // Neither my.conf nor root is ever created here, so the list names the places to look and not
  // the files found. One ScopedEnv serves the whole loop, as it saves a variable's value on the
  // first Set only.
  for (const auto& c : cases) {
    env.Set("FREETDSCONF", c.conf);
    env.Set("FREETDS", c.root);
    EXPECT_EQ(FreeTdsConfigFiles(), c.files);
  }
}

TEST(ServerAliasesTest, EarlierFileDefinesAServer) {
  TempDir dir;
  std::string first = dir.Write("first.conf", "[Alpha]\nhost = first.example.com\n[beta]\nhost = b1\n");
  std::string second = dir.Write("second.conf", "[global]\nport = 2000\n[BETA]\nhost = b2\n[gamma]\nhost = g2\n");
  ScopedEnv env;
  env.Set("FREETDSCONF", first);
  env.Set("FREETDS", dir / "root");
  dir.Write("root/etc/freetds.conf", "[delta]\nhost = d3\n[alpha]\nhost = shadowed\n");

  // The first file is given twice, and its second reading adds nothing. [BETA] in the second file
  // is the same server as [beta], so the earlier spelling and host b1 stay.
  auto aliases = ListServerAliases({first, second, first});
  ASSERT_EQ(Names(aliases), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(aliases[1].host, "b1");
  EXPECT_EQ(aliases[1].port, "") << "[global] of another file does not apply";
  EXPECT_EQ(aliases[2].port, "2000");
  EXPECT_EQ(aliases[2].file, second);

  // Without arguments the files come from the environment: first.conf through FREETDSCONF, then
  // the file below FREETDS, whose [alpha] is hidden by [Alpha] and which adds delta.
  std::vector<std::string> fromEnv = Names(ListServerAliases());
  // The machine's own configuration may add servers after these, so the count is a lower bound and
  // the first three names are compared.
  ASSERT_GE(fromEnv.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(fromEnv.begin(), fromEnv.begin() + 3),
            (std::vector<std::string>{"Alpha", "beta", "delta"}));
}

TEST(ServerAliasesTest, AliasOfThisComputer) {
  auto make = [](std::vector<std::string> names) {
    std::vector<ServerAlias> aliases;
    // Only the name is filled in, since the choice depends on names and their order.
    for (auto& n : names) aliases.push_back({n, "", "", "", "", ""});
    return aliases;
  };
  // An alias matches when the computer's name begins with it, and the result is the index of the
  // last match, or -1 for none. The last one wins even over a longer match: with WORKSTATION
  // before WORK the answer is 1.
  struct Case {
    std::vector<std::string> names;
    std::string computer;
    int selected;
  } cases[] = {
      {{"WORKSTATION"}, "WORKSTATION", 0},
      {{"WORK", "other", "WORKST"}, "WORKSTATION", 2},  // the last that matches
      {{"WORKSTATION", "WORK"}, "WORKSTATION", 1},
      {{"workstation"}, "WORKSTATION", -1},    // compared with case
      {{"WORKSTATION-2"}, "WORKSTATION", -1},  // longer than the name
      {{}, "WORKSTATION", -1},
      {{"A"}, "", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectServerAlias(make(c.names), c.computer), c.selected) << c.computer;

  // The zeroed buffer and the length one below its size keep the name terminated even if
  // gethostname cuts it short.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(ComputerName(), host);
}

}  // namespace
}  // namespace transita
