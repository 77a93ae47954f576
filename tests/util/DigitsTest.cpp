// The digit test that tells a row count from an error text.
#include <gtest/gtest.h>

#include "util/Digits.h"

using namespace transita;

TEST(DigitsTest, TellsCountsFromOtherTexts) {
  struct Case {
    const char* text;
    bool digits;
  } cases[] = {
      {"0", true},    {"", true},     {"65536", true},  {"12 ", false},   {"-5", false},       {"+5", false},
      {" 12", false}, {"1.5", false}, {"1,000", false}, {"Error", false}, {"\xd9\xa3", false},  // an Arabic-Indic digit
                                                                                                // is not 0 to 9
  };
  for (const Case& c : cases) EXPECT_EQ(IsAllDigits(c.text), c.digits) << '"' << c.text << '"';
}
