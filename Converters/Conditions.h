// Migration conditions: the per-table WHERE texts of "Condition.cfg" (section = source
// database, key = table, value = the condition without the word "where"), the count test the
// condition dialog runs, and the tooltip text of the source tree. No widgets.
// Thread: any; each call reads or rewrites the file (the profile functions serialise writers).
#pragma once

#include <memory>
#include <string>

#include "dataaccess/Provider.h"

namespace transita {

class Controller;

inline constexpr const char* kConditionFileName = "Condition.cfg";
// The longest condition the dialog accepts (characters). Readers read a stored condition whole,
// so it is never cut into a different WHERE clause.
inline constexpr size_t kMaxConditionLength = 1024;

inline constexpr const char* kConditionConvertAll = "Convert All";
inline constexpr const char* kConditionTooltipPrefix = "Condition : ";
inline constexpr const char* kConditionTestSucceeded = "Test successfully!\r\n  ";
inline constexpr const char* kConditionTestRecords = " Records can be converted.";
inline constexpr const char* kConditionTestFailed = "Test failed!\r\n  Because:  ";

// `directory` (ending in '/') followed by "Condition.cfg"; the file is created empty when it
// is missing. Returns the full path.
std::string EnsureConditionFile(const std::string& directory);
// The settings folder's "Condition.cfg" (SettingsFileToWrite: an installed program's own file
// is copied into the user's folder first), created empty when it is missing. Returns its path.
std::string EnsureConditionFile();

// A database or table name as it is written for a section or key: characters with a meaning in
// the file ("%", "=", "[", "]", line breaks, a leading ";" or "#", blanks at either end) as %XX,
// so such a name keeps its own condition; every other name stands as it is.
std::string ConditionFileName(const std::string& name);

// The condition of `table` in `database`, or empty text (all rows) when none is stored. The
// value is read whole.
std::string ReadCondition(const std::string& conditionFile, const std::string& database, const std::string& table);

// Why a condition is refused: it holds a NUL byte (the rest would be dropped on its way to the
// server, leaving another WHERE clause) or is not valid UTF-8; or it is more than a filter of
// the table's rows: outside its strings and quoted names it holds a statement separator (;),
// a comment that runs to its end (--, #, an open /*), a parenthesis or quote left open or
// closed too often, a backslash before a quote inside a string (servers read it differently),
// or the word UNION (rows of other tables) or INTO (rows written elsewhere). A condition may
// come from a Condition.cfg written elsewhere, so the rule holds for the stored ones too.
// Empty when it is usable.
std::string ConditionProblem(const std::string& condition);

// The condition as the statements send it: " where (" condition ")", empty for no condition.
std::string ConditionWhereClause(const std::string& condition);

// Stores `condition` (as NormalizeCondition gives it) under database and table. False when the
// file could not be written.
bool WriteCondition(const std::string& conditionFile, const std::string& database, const std::string& table,
                    const std::string& condition);

// A profile value ends with its line, so a condition typed over several lines is kept as one:
// every line break (CR, LF or CR LF) becomes a blank. The test and the file both use this form.
std::string NormalizeCondition(const std::string& condition);

// The source tree's tooltip over a table: "Convert All" without a condition, otherwise
// "Condition : " followed by it.
std::string ConditionTooltipText(const std::string& conditionFile, const std::string& database,
                                 const std::string& table);

// A source-side table name as a delimited identifier: in double quotes, a double quote inside
// doubled. The source runs with quoted identifiers (SQL Server; MariaDB with ANSI_QUOTES).
std::string QuoteSourceName(const std::string& name);

// "select count(*) from <table>" with the condition's where clause (ConditionWhereClause).
std::string ConditionCountStatement(const std::string& table, const std::string& condition);

// The outcome of a condition's test: the result box's text and whether Save may store it.
struct ConditionTestResult {
  std::string text;
  bool succeeded = false;
};

// Counts the rows the condition selects on the source session (QueryFirstValue): a text of
// digits only gives "Test successfully!\r\n  " N " Records can be converted.", anything else
// (the provider's error text) "Test failed!\r\n  Because:  " and that text. `condition` is
// taken as NormalizeCondition gives it; a condition ConditionProblem refuses fails without
// reaching the server ("Test failed!\r\n  Because:  the condition is refused: " the reason).
ConditionTestResult TestCondition(Controller& controller, const std::shared_ptr<Session>& session,
                                  const std::string& table, const std::string& condition);

}  // namespace transita
