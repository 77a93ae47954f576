// Tokenizer of the workbook SQL engine: one pass over the text, tokens as views into it.
#include "excel/sql/Tokenizer.h"

namespace transita::sql {
namespace {

// Hands out one token per call of Next, scanning the text left to right; m_pos is the only state
// that moves. Next skips blanks and comments, then chooses by the first byte: words, numbers,
// quoted forms through Quoted, then operators, and what fits none becomes Illegal. Tokens leave
// through Make, which cuts the view and moves m_pos past it. KeywordOf marks the bare words,
// TokenValue later undoes quoting and QuoteName applies it. Bytes from 0x80 count as letters, so
// UTF-8 names pass undecoded, and '$' inside a word keeps Orders$ one token.
bool IsIdentStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsIdentPart(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// What may stand between the # signs of a date: #2024-02-29 13:45:10.250#, #2024-02-29T10:00#,
// #1/5/2024 10:00 AM#.
bool IsDateCharacter(unsigned char c) {
  return IsDigit(c) || c == '-' || c == '/' || c == ':' || c == '.' || c == ' ' || c == 'T' || c == 'a' || c == 'A' ||
         c == 'p' || c == 'P' || c == 'm' || c == 'M';
}
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Folds ASCII letters only, whatever the locale; the bytes of a UTF-8 character come back
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only `word` is folded, so `lower` must already be in lower case: a capital in it would match
// nothing.
bool EqualsLower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(word[i]) != lower[i]) return false;
  return true;
}

struct KeywordEntry {
  std::string_view text;
  Keyword keyword;
};

// An entry has to be in lower case and 2 to 6 characters long, or KeywordOf cannot find it.
constexpr KeywordEntry kKeywords[] = {
    {"and", Keyword::And},       {"count", Keyword::Count},   {"create", Keyword::Create}, {"drop", Keyword::Drop},
    {"false", Keyword::False},   {"from", Keyword::From},     {"insert", Keyword::Insert}, {"into", Keyword::Into},
    {"is", Keyword::Is},         {"like", Keyword::Like},     {"not", Keyword::Not},       {"null", Keyword::Null},
    {"or", Keyword::Or},         {"select", Keyword::Select}, {"table", Keyword::Table},   {"true", Keyword::True},
    {"values", Keyword::Values}, {"where", Keyword::Where},
};

}  // namespace

Keyword KeywordOf(std::string_view word) {
  // The bounds are the shortest keywords ("is", "or") and the longest ("create", "select"), so a
  // longer keyword in kKeywords needs the upper bound raised with it. The check also keeps word[0]
  // below from reading an empty word.
  if (word.size() < 2 || word.size() > 6) return Keyword::None;
  const char first = Lower(word[0]);
  for (const KeywordEntry& k : kKeywords)
    if (k.text[0] == first && EqualsLower(word, k.text)) return k.keyword;
  return Keyword::None;
}

std::string QuoteName(std::string_view name) {
  std::string out;
  // Room for the two enclosing backquotes; a backquote doubled inside may still make the string
  // grow.
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  out += '`';
  return out;
}

// The result may point into `scratch`, so it holds only until the caller reuses that string: two
// values needed at once need two scratch strings.
std::string_view TokenValue(const Token& token, std::string& scratch) {
  // Without two quote characters there is nothing to unwrap, and size() - 2 would wrap around to a
  // huge length.
  if (token.text.size() < 2) return {};
  std::string_view inner = token.text.substr(1, token.text.size() - 2);
  if (!token.hasEscapes) return inner;
  // The closing character comes from the token itself, so one loop serves ', `, " and ].
  const char close = token.text.back();
  scratch.clear();
  for (size_t i = 0; i < inner.size(); ++i) {
    scratch += inner[i];
    // Copies the first of a doubled pair and steps over the second: the inner text it''s gives
    // it's.
    if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return scratch;
}

void Tokenizer::SkipSpaceAndComments() {
  for (;;) {
    while (m_pos < m_text.size() && IsSpace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    // Checked before any token is read, so two minus signs in a row start a comment and never
    // become two Minus tokens. The line end is left for the blank skipping of the next round.
    if (m_pos + 1 < m_text.size() && m_text[m_pos] == '-' && m_text[m_pos + 1] == '-') {
      while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
      continue;
    }
    if (m_pos + 1 < m_text.size() && m_text[m_pos] == '/' && m_text[m_pos + 1] == '*') {
      const size_t end = m_text.find("*/", m_pos + 2);
      if (end == std::string_view::npos) return;  // left for Next() to report as Illegal
      m_pos = end + 2;
      continue;
    }
    return;
  }
}

// Offset and text come from the same `start`, and moving m_pos here is what makes the next call go
// on behind this token.
Token Tokenizer::Make(TokenKind kind, size_t start, size_t end) {
  Token t;
  t.kind = kind;
  t.offset = static_cast<uint32_t>(start);
  t.text = m_text.substr(start, end - start);
  m_pos = end;
  return t;
}

Token Tokenizer::Quoted(TokenKind kind, TokenKind unterminated, size_t start, char close) {
  bool escapes = false;
  size_t i = start + 1;
  for (;;) {
    const size_t found = m_text.find(close, i);
    // The unterminated token takes the whole rest of the text, so the call after it returns End.
    if (found == std::string_view::npos) return Make(unterminated, start, m_text.size());
    // A doubled closing character belongs to the text, and the search resumes behind the pair. In
    // 'it''s' the quote at 3 is followed by one at 4, so it goes on from 5 and ends at the quote
    // at 6. An empty '' ends at once, as no third quote follows.
    if (found + 1 < m_text.size() && m_text[found + 1] == close) {
      escapes = true;
      i = found + 2;
      continue;
    }
    Token t = Make(kind, start, found + 1);
    t.hasEscapes = escapes;
    return t;
  }
}

Token Tokenizer::Next() {
  SkipSpaceAndComments();
  const size_t start = m_pos;
  // An empty token at the end of the text leaves m_pos there, so further calls return End again.
  if (start >= m_text.size()) return Make(TokenKind::End, m_text.size(), m_text.size());
  const unsigned char c = static_cast<unsigned char>(m_text[start]);

  if (IsIdentStart(c)) {
    size_t end = start + 1;
    while (end < m_text.size() && IsIdentPart(static_cast<unsigned char>(m_text[end]))) ++end;
    Token t = Make(TokenKind::Identifier, start, end);
    t.keyword = KeywordOf(t.text);
    return t;
  }
  // A point starts a number only when a digit follows (".5"); otherwise it falls through to the
  // switch and becomes a Dot.
  if (IsDigit(c) || (c == '.' && start + 1 < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[start + 1])))) {
    size_t end = start;
    while (end < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[end]))) ++end;
    if (end < m_text.size() && m_text[end] == '.') {
      ++end;
      while (end < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[end]))) ++end;
    }
    if (end < m_text.size() && (m_text[end] == 'e' || m_text[end] == 'E')) {
      size_t exp = end + 1;
      if (exp < m_text.size() && (m_text[exp] == '+' || m_text[exp] == '-')) ++exp;
      // The exponent is taken only when a digit follows it: "1e+5" is one number. In "1e+" `end`
      // stays at the 'e', which the check below then reports as the Illegal word "1e", and the '+'
      // is read as a token of its own.
      if (exp < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[exp]))) {
        end = exp;
        while (end < m_text.size() && IsDigit(static_cast<unsigned char>(m_text[end]))) ++end;
      }
    }
    // "12abc" is not a number followed by a name: report the whole word.
    if (end < m_text.size() && IsIdentPart(static_cast<unsigned char>(m_text[end]))) {
      while (end < m_text.size() && IsIdentPart(static_cast<unsigned char>(m_text[end]))) ++end;
      return Make(TokenKind::Illegal, start, end);
    }
    return Make(TokenKind::Number, start, end);
  }

  // The zero byte stands for "no next character" and equals none of the characters compared below.
  const char next = start + 1 < m_text.size() ? m_text[start + 1] : '\0';
  switch (c) {
    case '\'':
      return Quoted(TokenKind::String, TokenKind::UnterminatedString, start, '\'');
    case '`':
      return Quoted(TokenKind::QuotedIdentifier, TokenKind::UnterminatedIdentifier, start, '`');
    case '[':
      return Quoted(TokenKind::QuotedIdentifier, TokenKind::UnterminatedIdentifier, start, ']');
    case '"':
      return Quoted(TokenKind::QuotedIdentifier, TokenKind::UnterminatedIdentifier, start, '"');
    case '&':
      return Make(TokenKind::Ampersand, start, start + 1);
    case '|':
      return Make(next == '|' ? TokenKind::Concat : TokenKind::Pipe, start, start + (next == '|' ? 2 : 1));
    case '/':
      if (next == '*') break;  // a comment left open
      return Make(TokenKind::Slash, start, start + 1);
    case '%':
      return Make(TokenKind::Percent, start, start + 1);
    case '~':
      return Make(TokenKind::Tilde, start, start + 1);
    case '{':
      return Make(TokenKind::LeftBrace, start, start + 1);
    case '}':
      return Make(TokenKind::RightBrace, start, start + 1);
    case '#': {
      // A date between two # signs on one line, as Jet writes one (#2024-02-29 13:45:10.250#,
      // #10:30:00#, #1/5/2024 10:00 AM#): only a date's or a time's characters between the signs,
      // a digit first. "#temp" is no such literal.
      size_t end = start + 1;
      while (end < m_text.size() && IsDateCharacter(static_cast<unsigned char>(m_text[end]))) ++end;
      // The digit required after the first sign also rules out "##". Without the closing sign the
      // text goes to the Illegal case below, as "#12" does.
      if (end < m_text.size() && m_text[end] == '#' && end > start + 1 &&
          IsDigit(static_cast<unsigned char>(m_text[start + 1])))
        return Make(TokenKind::Date, start, end + 1);
      break;
    }
    case '*':
      return Make(TokenKind::Star, start, start + 1);
    case ',':
      return Make(TokenKind::Comma, start, start + 1);
    case '(':
      return Make(TokenKind::LeftParen, start, start + 1);
    case ')':
      return Make(TokenKind::RightParen, start, start + 1);
    case ';':
      return Make(TokenKind::Semicolon, start, start + 1);
    case '?':
      return Make(TokenKind::Parameter, start, start + 1);
    case '.':
      return Make(TokenKind::Dot, start, start + 1);
    case '-':
      return Make(TokenKind::Minus, start, start + 1);
    case '+':
      return Make(TokenKind::Plus, start, start + 1);
    case '=':
      // Both "=" and "==" give Equal; the token text still shows which was written.
      return Make(TokenKind::Equal, start, start + (next == '=' ? 2 : 1));
    case '<':
      if (next == '>') return Make(TokenKind::NotEqual, start, start + 2);
      if (next == '=') return Make(TokenKind::LessEqual, start, start + 2);
      if (next == '<') return Make(TokenKind::ShiftLeft, start, start + 2);
      return Make(TokenKind::Less, start, start + 1);
    case '>':
      if (next == '=') return Make(TokenKind::GreaterEqual, start, start + 2);
      if (next == '>') return Make(TokenKind::ShiftRight, start, start + 2);
      return Make(TokenKind::Greater, start, start + 1);
    case '!':
      if (next == '=') return Make(TokenKind::NotEqual, start, start + 2);
      break;
    default:
      break;
  }
  // Something no token starts with ("@@Version", "#temp", "/*" left open): report it with what
  // sticks to it, so the message shows the word the user wrote.
  size_t end = start + 1;
  // At least the first character is already taken, so an Illegal token is not empty and the scan
  // moves on.
  while (end < m_text.size()) {
    const unsigned char d = static_cast<unsigned char>(m_text[end]);
    // These characters end the word so that they are read as usual afterwards: "@@Version, a"
    // gives Illegal "@@Version" and then a Comma.
    if (IsSpace(d) || d == ',' || d == '(' || d == ')' || d == ';' || d == '\'') break;
    ++end;
  }
  return Make(TokenKind::Illegal, start, end);
}

}  // namespace transita::sql
