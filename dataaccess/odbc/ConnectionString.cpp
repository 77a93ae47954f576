// The connection string reader; see ConnectionString.h.
#include "dataaccess/odbc/ConnectionString.h"

#include <string_view>
#include <utility>

#include "platform/Text.h"

namespace transita::odbc {

// Reads the string from left to right, one part per round, and moves the position past the next
// ';' each time. The two lookups below parse the whole string again on every call.
std::vector<std::pair<std::string, std::string>> ParseConnectionString(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    // The next '=' belongs to a later part, so this one is skipped: in "A;B=1" the ';' at 1 comes
    // before the '=' at 3, and reading goes on at 2.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      if (semi == std::string::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Trim(std::string_view(text).substr(i, eq - i), kBlanks);
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && text[j] == '{') {
      ++j;
      while (j < text.size()) {
        if (text[j] == '}') {
          // A doubled brace is one literal brace, so "{a}}b;c}" gives "a}b;c".
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      // Text between the closing brace and the next ';' is dropped.
      size_t next = text.find(';', j);
      i = next == std::string::npos ? text.size() : next + 1;
    } else {
      size_t next = text.find(';', j);
      value = Trim(std::string_view(text).substr(j, (next == std::string::npos ? text.size() : next) - j), kBlanks);
      i = next == std::string::npos ? text.size() : next + 1;
    }
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

bool HasConnectionKeyword(const std::string& connectionString, const std::string& keyword) {
  return ConnectionKeywordValue(connectionString, keyword).has_value();
}

std::optional<std::string> ConnectionKeywordValue(const std::string& connectionString, const std::string& keyword) {
  // The first match wins. The parsed vector belongs to this loop alone, so its value can be moved
  // out.
  for (auto& [key, value] : ParseConnectionString(connectionString))
    if (EqualNoCase(key, keyword)) return std::move(value);
  return std::nullopt;
}

}  // namespace transita::odbc
