// Log lines: colour by prefix, one formatting pass, the 1024-character cap.
#include <gtest/gtest.h>

#include "support/TestController.h"

using namespace transita;

TEST(LogLine, ColourByPrefix) {
  struct Case {
    const char* message;
    const char* shown;
    std::optional<Rgb> color;
  } cases[] = {
      {"E::abc", "abc", 0xFF0000},        {"S::done", "done", 0x00FF00},    {"T::warn", "warn", 0xFF8000},
      {"e::abc", "e::abc", std::nullopt}, {"plain", "plain", std::nullopt}, {"E:", "E:", std::nullopt},
  };
  for (const auto& c : cases) {
    LogLine line = ColorByPrefix(c.message);
    EXPECT_EQ(line.text, c.shown) << c.message;
    ASSERT_EQ(line.color.has_value(), c.color.has_value()) << c.message;
    if (c.color) {
      EXPECT_EQ(line.color->text, *c.color);
      EXPECT_EQ(line.color->background, 0xFFFFFFu);
    }
  }
}

TEST(LogLine, PercentFromArgumentIsShownAsIs) {
  test::TestController c;
  c.OutputMessage("T::%s", "100% done %d %s");
  ASSERT_EQ(c.Messages().size(), 1u);
  EXPECT_EQ(c.Messages()[0], "100% done %d %s");
  EXPECT_EQ(c.Lines()[0].color->text, 0xFF8000u);
}

TEST(LogLine, TimestampShapeAndLengthCap) {
  test::TestController c;
  c.OutputMessage("%s", std::string(5000, 'x').c_str());
  const std::string text = c.Lines()[0].text;
  // "YYYY/MM/DD HH:MM:SS:mmm " then the message, cut to 1024 characters.
  ASSERT_GE(text.size(), 24u);
  EXPECT_EQ(text[4], '/');
  EXPECT_EQ(text[19], ':');
  EXPECT_EQ(text[23], ' ');
  EXPECT_EQ(c.Messages()[0].size(), kMaxLogMessage);
}
