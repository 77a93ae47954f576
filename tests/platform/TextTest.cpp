// The shared text helpers: trimming, comparing without case, grouping digits.
#include <gtest/gtest.h>

#include "platform/Text.h"

namespace transita {
namespace {

TEST(Text, TrimTakesWhiteSpaceOrTheBlanksGiven) {
  EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(Trim(""), "");
  // kBlanks leaves carriage return and line feed alone, so the outer characters stop the trimming
  // at once and the spaces inside them stay.
  EXPECT_EQ(Trim("\r a \n", kBlanks), "\r a \n");
  EXPECT_EQ(Trim(" \ta\t ", kBlanks), "a");
  const std::string text = "  kept  ";
  const std::string_view view = TrimView(text);
  EXPECT_EQ(view, "kept");
  // The view points into text, two bytes past its start, so it copies nothing and must not outlive
  // the string.
  EXPECT_EQ(view.data(), text.data() + 2);
}

TEST(Text, EqualNoCaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualNoCase("Microsoft.Jet.OLEDB.4.0", "microsoft.jet.oledb.4.0"));
  EXPECT_TRUE(EqualNoCase("", ""));
  EXPECT_FALSE(EqualNoCase("abc", "abcd"));
  EXPECT_FALSE(EqualNoCase("a[", "A{"));  // '[' and '{' are 32 apart but not letters
  EXPECT_FALSE(EqualNoCase("\xc3\xa9", "\xc3\x89"));
  // Both views carry their length of 3, so the comparison has to go on past the zero byte, where b
  // and c differ. A comparison that stopped at the zero would call them equal.
  EXPECT_FALSE(EqualNoCase(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(Text, WithThousandsGroupsByThree) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
               {65535, "65,535"}, {1234567, "1,234,567"}, {18446744073709551615ull, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(WithThousands(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace transita
