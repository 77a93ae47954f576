// Regular expressions for the few path patterns the program rewrites (drive prefixes, the last
// path component, the ".xls" ending). ECMAScript syntax, case-sensitive, every match (global).
// Thread: any; the helpers keep no state between calls.
#pragma once

#include <cstddef>
#include <string>

namespace transita {

// The text every helper returns when the pattern cannot be used (it does not compile, or
// matching gives up on it). Callers go on with this text, as they do when the expression object
// cannot be created.
inline constexpr const char* kRegExpErrorText = "Error";

// The longest source text the helpers take (a path's limit on Linux). The standard library's
// matcher recurses once per character, so much longer texts would exhaust a thread's stack;
// they give "Error" instead.
inline constexpr size_t kMaxRegExpSource = 4096;

// Returns `source` with every match of `pattern` replaced by `replacement`, in which $1, $2, ...
// stand for the groups, $& for the whole match and $$ for a dollar sign.
// An invalid pattern, or a source longer than kMaxRegExpSource, gives "Error".
std::string RegExpReplace(const std::string& source, const std::string& pattern, const std::string& replacement);

// Returns the text of the last match of `pattern` in `source`, or an empty text when there is
// none. An invalid pattern, or a source longer than kMaxRegExpSource, gives "Error".
std::string RegExpLastMatch(const std::string& source, const std::string& pattern);

}  // namespace transita
