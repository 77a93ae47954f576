// Migration conditions in "Condition.cfg" and their count test.
#include "Converters/Conditions.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "dataaccess/QueryReport.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "util/Digits.h"
#include "xls/Strings.h"

namespace transita {

// Keeps WHERE conditions in a profile file and tests them with a row count. ReadCondition and
// WriteCondition both pass the names through ConditionFileName, so what one stores the other
// finds. WriteCondition and TestCondition both normalise the text, so the form that was tested is
// the form that is stored.
std::string EnsureConditionFile(const std::string& directory) {
  const std::string path = directory + kConditionFileName;
  std::error_code ec;
  // Append mode creates the file but does not truncate it, so content written between the check
  // and this open survives. An error in the check counts as missing and does no harm for the same
  // reason.
  if (!std::filesystem::exists(path, ec)) std::ofstream(path, std::ios::binary | std::ios::app);
  return path;
}

std::string EnsureConditionFile() {
  const std::string path = SettingsFileToWrite(kConditionFileName);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) std::ofstream(path, std::ios::binary | std::ios::app);
  return path;
}

// "%" is escaped too, which keeps different names apart: "a=b" becomes "a%3Db", while a name that
// really is "a%3Db" becomes "a%253Db". A blank inside the name stays; only one at either end is
// escaped.
std::string ConditionFileName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool edge = i == 0 || i + 1 == name.size();
    if (c == '%' || c == '=' || c == '[' || c == ']' || c == '\r' || c == '\n' || (i == 0 && (c == ';' || c == '#')) ||
        (edge && (c == ' ' || c == '\t'))) {
      // Room for the percent sign, two hex digits and the terminating NUL.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$'; }

// The word starting at `at` when it is `word` (any case) as a whole word.
bool WordAt(std::string_view text, size_t at, std::string_view word) {
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return at + word.size() == text.size() || !IsWordChar(text[at + word.size()]);
}

// What makes a condition more than a filter of the table's rows, outside its strings and quoted
// names: a statement separator, a comment that runs to the end, a parenthesis or quote left
// open or closed once too often, and the words that fetch other rows (UNION) or write them
// elsewhere (INTO). Empty when it is a filter.
std::string FilterProblem(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= text.size()) return std::string("it leaves a quote (") + c + ") open";
        // A backslash before a quote ends a string on one server and not on another.
        if (c == '\'' && text[j] == '\\' && j + 1 < text.size() && text[j + 1] == '\'')
          return "it holds a backslash before a quote in a string, which servers read differently";
        if (text[j] == close) {
          if (close != ']' && j + 1 < text.size() && text[j + 1] == close) {
            ++j;  // a doubled quote stays in the string
            continue;
          }
          break;
        }
      }
      i = j;
      continue;
    }
    if (c == ']') return "it closes a quote (]) it did not open";
    if (c == ';') return "it holds a statement separator (;)";
    if (c == '#' || (c == '-' && i + 1 < text.size() && text[i + 1] == '-'))
      return "it holds a comment that runs to its end";
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return "it holds a comment that runs to its end";
      i = end + 1;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return "it closes a parenthesis it did not open";
    if (WordAt(text, i, "UNION")) return "it holds UNION, which would add rows of other tables";
    if (WordAt(text, i, "INTO")) return "it holds INTO, which would write the rows elsewhere";
  }
  if (depth > 0) return "it leaves a parenthesis open";
  return {};
}

}  // namespace

std::string ConditionProblem(const std::string& condition) {
  if (condition.find('\0') != std::string::npos) return "it holds a NUL byte, which would cut it short";
  if (xls::Utf16Length(condition) < 0) return "it is not valid UTF-8 text";
  return FilterProblem(condition);
}

std::string ConditionWhereClause(const std::string& condition) {
  return condition.empty() ? std::string() : " where (" + condition + ")";
}

std::string ReadCondition(const std::string& conditionFile, const std::string& database, const std::string& table) {
  // Read whole: a cut WHERE clause would select other rows than the one the user tested.
  return GetPrivateProfileString(ConditionFileName(database), ConditionFileName(table), "", conditionFile);
}

bool WriteCondition(const std::string& conditionFile, const std::string& database, const std::string& table,
                    const std::string& condition) {
  return WritePrivateProfileString(ConditionFileName(database), ConditionFileName(table), NormalizeCondition(condition),
                                   conditionFile);
}

// Text without line breaks comes back unchanged, so normalising twice is harmless and each caller
// can do it for itself.
std::string NormalizeCondition(const std::string& condition) {
  std::string out;
  out.reserve(condition.size());
  for (size_t i = 0; i < condition.size(); ++i) {
    const char c = condition[i];
    if (c == '\r') {
      // Steps over the LF of a pair, so "a\r\nb" gives one blank, while "a\n\nb" gives two.
      if (i + 1 < condition.size() && condition[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string ConditionTooltipText(const std::string& conditionFile, const std::string& database,
                                 const std::string& table) {
  const std::string condition = ReadCondition(conditionFile, database, table);
  return condition.empty() ? std::string(kConditionConvertAll) : kConditionTooltipPrefix + condition;
}

std::string QuoteSourceName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string ConditionCountStatement(const std::string& table, const std::string& condition) {
  std::string statement = "select count(*) from " + QuoteSourceName(table);
  return statement + ConditionWhereClause(condition);
}

ConditionTestResult TestCondition(Controller& controller, const std::shared_ptr<Session>& session,
                                  const std::string& table, const std::string& condition) {
  ConditionTestResult result;
  const std::string normal = NormalizeCondition(condition);
  if (const std::string problem = ConditionProblem(normal); !problem.empty()) {
    // Refused before it reaches the server.
    result.text = kConditionTestFailed + ("the condition is refused: " + problem);
    return result;
  }
  const std::string text = QueryFirstValue(controller, session, ConditionCountStatement(table, normal), Report::Quiet);
  result.succeeded = IsAllDigits(text);
  result.text = result.succeeded ? kConditionTestSucceeded + text + kConditionTestRecords : kConditionTestFailed + text;
  return result;
}

}  // namespace transita
