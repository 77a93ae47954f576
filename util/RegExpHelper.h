// Regular expressions for the few path patterns the program rewrites (drive prefixes, the last
// path component, the ".xls" ending). ECMAScript syntax, case-sensitive, every match (global).
// Thread: any; the helpers keep no state between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace transita {

// The longest source text the helpers take (a path's limit on Linux). The standard library's
// matcher recurses once per character, so much longer texts would exhaust a thread's stack;
// they are refused as an unusable pattern is.
inline constexpr size_t kMaxRegExpSource = 4096;

// Both helpers return no text when the pattern cannot be used: it does not compile, matching
// gives up on it, or the source is longer than kMaxRegExpSource. The caller decides what to go
// on with then (usually the source as it was).

// `source` with every match of `pattern` replaced by `replacement`, in which $1, $2, ... stand
// for the groups, $& for the whole match and $$ for a dollar sign.
std::optional<std::string> RegExpReplace(const std::string& source, const std::string& pattern,
                                         const std::string& replacement);

// The text of the last match of `pattern` in `source`; an empty text when there is none.
std::optional<std::string> RegExpLastMatch(const std::string& source, const std::string& pattern);

}  // namespace transita
