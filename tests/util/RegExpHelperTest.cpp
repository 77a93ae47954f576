// The path patterns the program rewrites, and patterns that cannot be used.
#include <gtest/gtest.h>

#include "util/RegExpHelper.h"

using namespace transita;

namespace {

// Runs tables of source texts and patterns through RegExpReplace, which rewrites every match, and
// RegExpLastMatch, which returns the final match or an empty text. Both report a pattern that
// cannot be used, or a source that is too long, by returning the text "Error" instead of throwing.
struct ReplaceCase {
  const char* source;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

TEST(RegExpHelperTest, ReplaceGivesExpectedText) {
  // The greedy `.*` runs to the last separator, so "/var/lib/db/pubs" leaves "pubs". The dot in
  // ".xls$" is not escaped and matches any character, which is why "bookAxls" becomes "book". "x*"
  // matches the empty text at all three positions of "ab", giving "-a-b-".
  const ReplaceCase cases[] = {
      // Last path component of a database name.
      {R"(C:\data\pubs)", R"(.*(\\|/))", "", "pubs"},
      {"pubs", R"(.*(\\|/))", "", "pubs"},
      {"/var/lib/db/pubs", R"(.*(\\|/))", "", "pubs"},
      // Drive prefix before a backup folder name.
      {"d:/work/book.xls", R"([a-zA-Z]:[\\|/])", "", "work/book.xls"},
      {R"(C:\data)", R"([a-zA-Z]:[\\|/])", "", "data"},
      {"C|data", R"([a-zA-Z]:[\\|/])", "", "C|data"},
      {"/home/u/book", R"([a-zA-Z]:[\\|/])", "", "/home/u/book"},
      // The workbook ending, matched with case.
      {"/tmp/sales.xls", ".xls$", "", "/tmp/sales"},
      {"/tmp/sales.XLS", ".xls$", "", "/tmp/sales.XLS"},
      {"bookAxls", ".xls$", "", "book"},
      // Global, with group references.
      {"a-b-c", "-", "+", "a+b+c"},
      {"john smith", "(\\w+) (\\w+)", "$2 $1", "smith john"},
      {"ab", "x*", "-", "-a-b-"},
  };
  for (const ReplaceCase& c : cases)
    EXPECT_EQ(RegExpReplace(c.source, c.pattern, c.replacement), c.expected)
        << "source " << c.source << " pattern " << c.pattern;
}

struct MatchCase {
  const char* source;
  const char* pattern;
  const char* expected;
};

TEST(RegExpHelperTest, LastMatchGivesLastMatchOrEmptyText) {
  // In "a.xls.xlsx" the second match is the start of ".xlsx", so the result is ".xls". An empty
  // source gives the same empty text as no match.
  const MatchCase cases[] = {
      {"sales.xls", ".xls$", ".xls"}, {"sales.XLS", ".xls$", ""},
      {"bookAxls", ".xls$", "Axls"},  {"", ".xls$", ""},
      {"a1b22c333", "[0-9]+", "333"}, {"a.xls.xlsx", "\\.xls", ".xls"},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(RegExpLastMatch(c.source, c.pattern), c.expected) << "source " << c.source << " pattern " << c.pattern;
}

TEST(RegExpHelperTest, InvalidPatternGivesNoText) {
  for (const char* bad : {"(", "[a-", "a{2,1}", "*", "(?<"}) {
    EXPECT_EQ(RegExpReplace("text", bad, ""), std::nullopt) << bad;
    EXPECT_EQ(RegExpLastMatch("text", bad), std::nullopt) << bad;
  }
}

TEST(RegExpHelperTest, LongSourceIsRefusedNotACrash) {
  const std::string longest = std::string(kMaxRegExpSource - 2, 'a') + "/b";
  EXPECT_EQ(RegExpReplace(longest, R"(.*(\\|/))", ""), "b");
  EXPECT_EQ(RegExpLastMatch(longest, "a/b$"), "a/b");
  const std::string tooLong = std::string(200000, 'a') + "/b";
  EXPECT_EQ(RegExpReplace(tooLong, R"(.*(\\|/))", ""), std::nullopt);
  EXPECT_EQ(RegExpLastMatch(tooLong, ".xls$"), std::nullopt);
}

}  // namespace
