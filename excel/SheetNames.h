// The worksheet a source table is written to. A table whose name can be a sheet name keeps
// it; any other gets one that can: `[ ] : * ? / \`, control characters, invalid bytes and a
// leading or trailing apostrophe become "_", the name is cut to 31 characters without
// splitting one, and the "$"s at its end go (the engine reads "Price$" as the worksheet
// Price). Names stay unique without regard to case (sheet names and the defined names the
// engine gives them): a name taken already gets a suffix "~2", "~3"... The mapping depends
// only on the set of table names, so a second migration of a table finds the same sheet.
// Rows past one sheet's capacity go on in "<sheet> (2)", "<sheet> (3)"...
// Thread: any (pure functions).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace transita {

// `name` made a valid sheet name (empty gives "_").
std::string ValidSheetName(std::string_view name);

// The sheet of every table of `tables` (duplicates allowed): the tables whose names are valid
// sheet names claim them first, in byte order of the names (of case-only twins the first in
// byte order keeps its name), then the others in byte order take their valid form, with a
// suffix where it is taken.
std::map<std::string, std::string> MapSheetNames(std::vector<std::string> tables);

// The sheet that `table` is written to, given every table of its database.
std::string SheetNameFor(const std::string& table, const std::vector<std::string>& tables);

// The name of the `part`-th sheet (2, 3, ...) of a table's rows: "<sheet> (part)", the sheet
// name cut so that the whole stays within 31 characters.
std::string ContinuationSheetName(std::string_view sheet, unsigned part);

}  // namespace transita
