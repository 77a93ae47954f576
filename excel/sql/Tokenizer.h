// Tokenizer of the workbook SQL engine: splits one statement text into tokens.
// Responsible for: keywords (without case), identifiers bare, in `backquotes`, [brackets] or
// "double quotes" (the closing character doubled inside stands for itself), text literals in
// single quotes (a doubled quote inside), numbers, parameter markers (?), #date# literals,
// operators and punctuation (those of the workbook dialect too: & | { } / %), comments, and
// marking characters it does not know as an Illegal token that the parser reports with its
// position.
// Not responsible for: what a statement means or whether tokens are in a valid order.
// Tokens are views into the statement text, which must outlive them; no allocation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace transita::sql {

enum class TokenKind : uint8_t {
  End,
  Identifier,        // bare; `keyword` says whether it is one of the engine's keywords
  QuotedIdentifier,  // `name`, [name] or "name"; never a keyword
  String,            // 'text'
  Number,            // 12, 1.5, .5, 1e3
  Date,              // #2024-02-29 13:45:10#, #10:30:00#, #1/5/2024 10:00 PM#: the signs included
  Star,
  Comma,
  LeftParen,
  RightParen,
  Semicolon,
  Parameter,  // ?, a value bound when the statement runs
  Dot,
  Minus,
  Plus,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Ampersand,               // & (text concatenation in the workbook dialect)
  Concat,                  // ||
  Slash,                   // /
  Percent,                 // %
  Pipe,                    // |
  Tilde,                   // ~
  ShiftLeft,               // <<
  ShiftRight,              // >>
  LeftBrace,               // { of an ODBC escape
  RightBrace,              // }
  Illegal,                 // characters that start no token, with what sticks to them
  UnterminatedString,      // a quote without its closing quote
  UnterminatedIdentifier,  // a ` or [ without its closing character
};

enum class Keyword : uint8_t {
  None,
  And,
  Count,
  Create,
  Drop,
  False,
  From,
  Insert,
  Into,
  Is,
  Like,
  Not,
  Null,
  Or,
  Select,
  Table,
  True,
  Values,
  Where,
};

struct Token {
  TokenKind kind = TokenKind::End;
  Keyword keyword = Keyword::None;
  bool hasEscapes = false;  // a doubled quote (or closing bracket) inside a quoted token
  uint32_t offset = 0;      // byte offset in the statement text
  std::string_view text;    // the token as written, quotes included
};

// The text a String or QuotedIdentifier token stands for: the quotes removed and doubled
// quotes made single. Returns a view into the statement when there is nothing to undo,
// otherwise a view into `scratch`.
std::string_view TokenValue(const Token& token, std::string& scratch);

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : m_text(text) {}

  // The next token; End at the end of the text (and every time after).
  Token Next();

  std::string_view Text() const { return m_text; }

 private:
  void SkipSpaceAndComments();
  Token Make(TokenKind kind, size_t start, size_t end);
  Token Quoted(TokenKind kind, TokenKind unterminated, size_t start, char close);

  std::string_view m_text;
  size_t m_pos = 0;
};

// A name quoted for this dialect: in backquotes, a backquote inside doubled ("Order`s" ->
// "`Order``s`"). Whatever the name holds, the tokenizer reads it back as one name.
std::string QuoteName(std::string_view name);

// The keyword a bare word is, or None.
Keyword KeywordOf(std::string_view word);

}  // namespace transita::sql
