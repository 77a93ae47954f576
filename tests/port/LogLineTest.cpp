// Log lines: a severity's colours and mark, a plain line whatever its text, one formatting
// pass, the 1024-character cap.
#include <gtest/gtest.h>

#include "support/TestController.h"

using namespace transita;

TEST(LogLine, SeverityGivesColourAndMark) {
  struct Case {
    Severity severity;
    std::optional<Rgb> color;
    const char* prefix;
  } cases[] = {
      {Severity::Error, 0xFF0000, "E::"},
      {Severity::Success, 0x00FF00, "S::"},
      {Severity::Warning, 0xFF8000, "T::"},
      {Severity::Plain, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<LogColor> color = SeverityColor(c.severity);
    ASSERT_EQ(color.has_value(), c.color.has_value()) << c.prefix;
    if (c.color) {
      EXPECT_EQ(color->text, *c.color);
      EXPECT_EQ(color->background, 0xFFFFFFu);
    }
    EXPECT_STREQ(SeverityPrefix(c.severity), c.prefix);
  }
}

TEST(LogLine, APlainLineIsNeverColouredByWhatItsTextBeginsWith) {
  // A table or value named "E::x" is data, not a severity.
  test::TestController c;
  c.OutputMessage("%s", "E::x");
  c.OutputMessage("S::%s", "y");
  ASSERT_EQ(c.Messages().size(), 2u);
  EXPECT_EQ(c.Messages()[0], "E::x");
  EXPECT_EQ(c.Messages()[1], "S::y");
  EXPECT_EQ(c.Lines()[0].severity, Severity::Plain);
  EXPECT_FALSE(c.Lines()[1].Color().has_value());
}

TEST(LogLine, PercentFromArgumentIsShownAsIs) {
  test::TestController c;
  c.OutputMessage(Severity::Warning, "%s", "100% done %d %s");
  ASSERT_EQ(c.Messages().size(), 1u);
  EXPECT_EQ(c.Messages()[0], "100% done %d %s");
  EXPECT_EQ(c.Lines()[0].Color()->text, 0xFF8000u);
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
