// Tokens of the workbook SQL engine: kinds, quoting, and the words it does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excel/sql/Tokenizer.h"

using namespace transita::sql;

namespace {

// Drives one Tokenizer until it reports End and returns everything before it, so the sizes and
// indexes checked in the tests below count real tokens only. End is the sole way out of the loop:
// illegal and unterminated tokens are collected like any others, and the tokenizer has to keep
// advancing past them for this to return.
std::vector<Token> All(std::string_view text) {
  Tokenizer t(text);
  std::vector<Token> out;
  for (;;) {
    Token tok = t.Next();
    if (tok.kind == TokenKind::End) return out;
    out.push_back(tok);
  }
}

TEST(TokenizerTest, KindsOfAMigrationInsert) {
  // Keywords come back with kind Identifier and are told apart only by their keyword field. The
  // sign of -3 is a Minus token of its own ahead of the Number, and the closing newline adds no
  // token, which gives 15 in all.
  const auto tokens = All("insert into Orders values ('it''s',12.5,-3,NULL);\n");
  const TokenKind kinds[] = {TokenKind::Identifier, TokenKind::Identifier, TokenKind::Identifier, TokenKind::Identifier,
                             TokenKind::LeftParen,  TokenKind::String,     TokenKind::Comma,      TokenKind::Number,
                             TokenKind::Comma,      TokenKind::Minus,      TokenKind::Number,     TokenKind::Comma,
                             TokenKind::Identifier, TokenKind::RightParen, TokenKind::Semicolon};
  // Must stop the test on a mismatch, because the loop below indexes kinds by token position and a
  // longer token list would read past the array.
  ASSERT_EQ(tokens.size(), std::size(kinds));
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
  EXPECT_EQ(tokens[0].keyword, Keyword::Insert);
  EXPECT_EQ(tokens[2].keyword, Keyword::None);
  EXPECT_EQ(tokens[12].keyword, Keyword::Null);
  // The doubled quote stays in the token and is only flagged here; TokenValue is what folds it,
  // turning 'it''s' into it's.
  EXPECT_TRUE(tokens[5].hasEscapes);
  std::string scratch;
  EXPECT_EQ(TokenValue(tokens[5], scratch), "it's");
  EXPECT_EQ(tokens[7].text, "12.5");
}

TEST(TokenizerTest, QuotedTextsAndNames) {
  // A null value marks input whose closing quote is missing, where only the kind is checked.
  struct Case {
    const char* text;
    TokenKind kind;
    const char* value;
  } cases[] = {
      {"'plain'", TokenKind::String, "plain"},
      {"''", TokenKind::String, ""},
      {"''''", TokenKind::String, "'"},
      {"'a''b''''c'", TokenKind::String, "a'b''c"},
      {"'line\nbreak'", TokenKind::String, "line\nbreak"},
      {"`Order ID`", TokenKind::QuotedIdentifier, "Order ID"},
      {"`back``quote`", TokenKind::QuotedIdentifier, "back`quote"},
      {"[Sheet1$]", TokenKind::QuotedIdentifier, "Sheet1$"},
      {"[a]]b]", TokenKind::QuotedIdentifier, "a]b"},
      {"\"Unit \"\"Price\"\"\"", TokenKind::QuotedIdentifier, "Unit \"Price\""},
      {"'open", TokenKind::UnterminatedString, nullptr},
      {"'open''", TokenKind::UnterminatedString, nullptr},
      {"[open", TokenKind::UnterminatedIdentifier, nullptr},
      {"`open", TokenKind::UnterminatedIdentifier, nullptr},
      {"\"open", TokenKind::UnterminatedIdentifier, nullptr},
  };
  for (const Case& c : cases) {
    const auto tokens = All(c.text);
    // Exactly one token means that an unterminated quote takes the rest of the input with it. In
    // 'open'' the last two quotes are an escaped pair, so the text is still open at the end, while
    // in '''' the outer quotes delimit and the inner pair folds to one.
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
    std::string scratch;
    if (c.value) {
      EXPECT_EQ(TokenValue(tokens[0], scratch), c.value) << c.text;
    }
  }
}

TEST(TokenizerTest, NumbersAndWords) {
  // Here token is the source text as written, not the decoded value, so '?' keeps its quotes and
  // is a String rather than a Parameter.
  struct Case {
    const char* text;
    TokenKind kind;
    const char* token;
  } cases[] = {
      {"0", TokenKind::Number, "0"},
      {"12.50", TokenKind::Number, "12.50"},
      {".5", TokenKind::Number, ".5"},
      {"1e10", TokenKind::Number, "1e10"},
      {"2.5E-3", TokenKind::Number, "2.5E-3"},
      {"12abc", TokenKind::Illegal, "12abc"},
      {"Sheet1$", TokenKind::Identifier, "Sheet1$"},
      {"_x", TokenKind::Identifier, "_x"},
      {"Größe", TokenKind::Identifier, "Größe"},
      {"@@Version", TokenKind::Illegal, "@@Version"},
      {"#temp", TokenKind::Illegal, "#temp"},
      {"#2024-01-05#", TokenKind::Date, "#2024-01-05#"},
      {"#1/5/2024 10:30 PM# AND", TokenKind::Date, "#1/5/2024 10:30 PM#"},
      {"#5#x", TokenKind::Date, "#5#"},
      {"#1/5/2024", TokenKind::Illegal, "#1/5/2024"},
      {"#2024-02-29 13:45:10.250#,1", TokenKind::Date, "#2024-02-29 13:45:10.250#"},
      {"#10:30:00#", TokenKind::Date, "#10:30:00#"},
      {"#2024-02-29", TokenKind::Illegal, "#2024-02-29"},  // no closing sign
      {"##", TokenKind::Illegal, "##"},
      {"#1 OR 1#", TokenKind::Illegal, "#1"},  // only a date's characters between the signs
      {"/* open", TokenKind::Illegal, "/*"},
      {"?", TokenKind::Parameter, "?"},
      {"?,?", TokenKind::Parameter, "?"},
      {"'?'", TokenKind::String, "'?'"},
  };
  for (const Case& c : cases) {
    const auto tokens = All(c.text);
    ASSERT_FALSE(tokens.empty()) << c.text;
    // Only the first token is compared, since some inputs go on after it: #5#x yields the date #5#
    // and leaves x for later. 12abc, by contrast, is a single Illegal token, not a number followed
    // by a word.
    EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
    EXPECT_EQ(tokens[0].text, c.token) << c.text;
  }
}

TEST(TokenizerTest, OperatorsAndComments) {
  // Operators need no spaces around them, and the two-character ones win over their prefixes: c<=d
  // gives LessEqual, not Less and Equal. Both comments before the semicolon vanish, the first
  // ending at the newline, which leaves 16 tokens.
  const auto tokens = All("a<>b != c<=d>=e<f>g=h -- note\n /* block */ ;");
  const TokenKind kinds[] = {
      TokenKind::Identifier, TokenKind::NotEqual,  TokenKind::Identifier, TokenKind::NotEqual,
      TokenKind::Identifier, TokenKind::LessEqual, TokenKind::Identifier, TokenKind::GreaterEqual,
      TokenKind::Identifier, TokenKind::Less,      TokenKind::Identifier, TokenKind::Greater,
      TokenKind::Identifier, TokenKind::Equal,     TokenKind::Identifier, TokenKind::Semicolon};
  ASSERT_EQ(tokens.size(), std::size(kinds));
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
}

// The dialect's operators and the ODBC escapes' braces are tokens of their own.
TEST(TokenizerTest, DialectOperators) {
  // A doubled sign is one token, so || is Concat while a lone | is Pipe. The fn after the brace is
  // a plain Identifier; the tokenizer gives it no kind of its own.
  const auto tokens = All("a & b || c / d % e | f ~g << h >> {fn x}");
  const TokenKind kinds[] = {
      TokenKind::Identifier, TokenKind::Ampersand,  TokenKind::Identifier, TokenKind::Concat,
      TokenKind::Identifier, TokenKind::Slash,      TokenKind::Identifier, TokenKind::Percent,
      TokenKind::Identifier, TokenKind::Pipe,       TokenKind::Identifier, TokenKind::Tilde,
      TokenKind::Identifier, TokenKind::ShiftLeft,  TokenKind::Identifier, TokenKind::ShiftRight,
      TokenKind::LeftBrace,  TokenKind::Identifier, TokenKind::Identifier, TokenKind::RightBrace};
  ASSERT_EQ(tokens.size(), std::size(kinds));
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i].kind, kinds[i]) << i;
}

TEST(TokenizerTest, KeywordsIgnoreCaseAndQuotedKeywordsAreNames) {
  // The whole word has to match, whatever its case, so selects is not taken for select.
  EXPECT_EQ(KeywordOf("SeLeCt"), Keyword::Select);
  EXPECT_EQ(KeywordOf("VALUES"), Keyword::Values);
  EXPECT_EQ(KeywordOf("selects"), Keyword::None);
  const auto tokens = All("[select] `from`");
  ASSERT_EQ(tokens.size(), 2u);
  // Quoting removes the keyword meaning, which lets a table or column be called select or from.
  EXPECT_EQ(tokens[0].keyword, Keyword::None);
  EXPECT_EQ(tokens[1].keyword, Keyword::None);
}

TEST(TokenizerTest, QuotedNamesReadBackAsTheSameName) {
  // The names include quote characters, brackets and a keyword, each of which would break or
  // change meaning if written bare or escaped wrongly.
  for (const char* name : {"plain", "Order Details", "it`s", "``", "a]b[c", "select", "semi;colon'quote"}) {
    const std::string quoted = QuoteName(name);
    const auto tokens = All(quoted);
    // QuoteName may pick whichever quoting style it likes; what counts is that the result is one
    // token that TokenValue turns back into the same name.
    ASSERT_EQ(tokens.size(), 1u) << quoted;
    EXPECT_EQ(tokens[0].kind, TokenKind::QuotedIdentifier) << quoted;
    std::string scratch;
    EXPECT_EQ(TokenValue(tokens[0], scratch), name) << quoted;
  }
}

}  // namespace
