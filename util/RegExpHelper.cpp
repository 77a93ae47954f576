// Regular expressions over std::regex with the ECMAScript grammar.
#include "util/RegExpHelper.h"

#include <regex>

namespace transita {
namespace {

// std::regex needs no object to be created, so an unavailable expression object cannot happen
// here. What can fail is the pattern itself (std::regex_error at construction) or the matcher
// giving up on a pathological input (error_complexity / error_stack); both give no text.
std::regex Compile(const std::string& pattern) { return std::regex(pattern, std::regex::ECMAScript); }

}  // namespace

std::optional<std::string> RegExpReplace(const std::string& source, const std::string& pattern,
                                         const std::string& replacement) {
  if (source.size() > kMaxRegExpSource) return std::nullopt;
  try {
    return std::regex_replace(source, Compile(pattern), replacement);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> RegExpLastMatch(const std::string& source, const std::string& pattern) {
  if (source.size() > kMaxRegExpSource) return std::nullopt;
  try {
    const std::regex re = Compile(pattern);
    std::string last;
    for (std::sregex_iterator it(source.begin(), source.end(), re), end; it != end; ++it) last = it->str();
    return last;
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

}  // namespace transita
