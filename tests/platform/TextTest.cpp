// The shared text helpers: trimming, comparing without case, grouping digits, numbers.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/Text.h"

namespace transita {
namespace {

TEST(Text, TrimTakesWhiteSpaceOrTheBlanksGiven) {
  EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(Trim(""), "");
  // Carriage return and newline are outside kBlanks, so they stop the trimming at both ends and
  // shield the blanks between them.
  EXPECT_EQ(Trim("\r a \n", kBlanks), "\r a \n");
  EXPECT_EQ(Trim(" \ta\t ", kBlanks), "a");
  const std::string text = "  kept  ";
  const std::string_view view = TrimView(text);
  EXPECT_EQ(view, "kept");
  // The view points into `text` two characters in, which shows that nothing is copied; it is valid
  // only as long as `text` lives.
  EXPECT_EQ(view.data(), text.data() + 2);
}

TEST(Text, EqualNoCaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualNoCase("Microsoft.Jet.OLEDB.4.0", "microsoft.jet.oledb.4.0"));
  EXPECT_TRUE(EqualNoCase("", ""));
  EXPECT_FALSE(EqualNoCase("abc", "abcd"));
  EXPECT_FALSE(EqualNoCase("a[", "A{"));  // '[' and '{' are 32 apart but not letters
  // The second bytes, 0xA9 and 0x89, are also 32 apart, as a letter's two cases are, but they are
  // not ASCII letters and stay different.
  EXPECT_FALSE(EqualNoCase("\xc3\xa9", "\xc3\x89"));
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

TEST(Text, ShortestNumberTextReadsBackAsTheSameValue) {
  // In this table plain digits reach from 1e-7 to 1e20, while 1.5e-8 and 1e21 take an exponent.
  // Negative zero loses its sign, which the read-back check accepts because -0.0 == 0.0.
  const struct {
    double value;
    const char* text;
  } doubles[] = {{0.1, "0.1"},
                 {-2.5, "-2.5"},
                 {100000, "100000"},
                 {0.0001, "0.0001"},
                 {1e-7, "0.0000001"},
                 {1.5e-8, "1.5e-08"},
                 {1e20, "100000000000000000000"},
                 {1e21, "1e+21"},
                 {1e300, "1e+300"},
                 {-2.5e-300, "-2.5e-300"},
                 {0.0, "0"},
                 {-0.0, "0"},
                 {0.30000000000000004, "0.30000000000000004"},
                 {123456.7890625, "123456.7890625"}};
  for (const auto& c : doubles) {
    EXPECT_EQ(ShortestNumberText(c.value), c.text) << c.text;
    EXPECT_EQ(std::stod(ShortestNumberText(c.value)), c.value) << c.text;
  }
  // A float's shortest text is that of the float, not of the double it widens to.
  const struct {
    // 16777217 is 2^24 + 1, which a float cannot hold: the literal is already 16777216 when the
    // helper gets it.
    float value;
    const char* text;
  } floats[] = {{123456.789f, "123456.79"}, {0.1f, "0.1"}, {16777217.0f, "16777216"}, {3.4028235e38f, "3.4028235e+38"}};
  for (const auto& c : floats) {
    EXPECT_EQ(ShortestNumberText(c.value), c.text) << c.text;
    EXPECT_EQ(std::stof(ShortestNumberText(c.value)), c.value) << c.text;
  }
  // NaN equals nothing, itself included, so it would fail the table's read-back check and is
  // tested by its text alone.
  EXPECT_EQ(ShortestNumberText(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(ShortestNumberText(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace transita
