// xlrd's view of a workbook for the tests: runs tests/support/xlrd_dump.py (python3-xlrd, an
// independent BIFF reader) and gives its lines, each split at its tabs with every field
// unescaped. What the line kinds hold is said at the top of the script.
#pragma once

#include <string>
#include <vector>

namespace transita::test {

using XlrdLine = std::vector<std::string>;  // the kind ("ok", "sheet", "cell", ...), then the fields

// `options` are the script's ("--plain --sheet T --edges"); they and `path` are quoted for the
// shell. Never empty: a script that printed nothing gives one "error" line saying so.
std::vector<XlrdLine> RunXlrdDump(const std::string& path, const std::vector<std::string>& options = {});

}  // namespace transita::test
