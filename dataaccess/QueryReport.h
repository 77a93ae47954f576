// Running one statement and reporting its outcome in the output log: ShowQueryResult shows the
// first 100 rows, QueryFirstValue returns the first non-negative integer value. Both take the
// controller (the main window) first. Thread: any (the log carries lines over to the window).
#pragma once

#include <memory>
#include <string>

#include "dataaccess/DataAccess.h"
#include "dataaccess/Provider.h"

namespace transita {

class Controller;

// The number of rows ShowQueryResult and QueryFirstValue look at.
inline constexpr size_t kQueryRowsShown = 100;

// Runs `statement` and appends its outcome: "No Connection!" without a session; the command's
// error text when it fails; "RESULT: The operation completed SUCCESSFULLY" (with Report::Outcome)
// when it returns no rows; otherwise one line per column of each of the first 100 rows, the
// value or "(NULL)". Later rows are read but not shown.
void ShowQueryResult(Controller& controller, const std::shared_ptr<Session>& session, const std::string& statement,
                     Report report);

// Runs `statement` and returns the first non-null value, among the first 100 rows, whose
// reading as a decimal integer is not negative, as that integer's text. Without a session
// appends "No Connection!" and returns an empty text; a failing command returns its error text
// (not logged); otherwise returns "RESULT: The operation completed SUCCESSFULLY" when no value
// was chosen. A null value appends "(NULL)"; with Report::Outcome each non-null value examined logs
// "RESULT: The operation completed SUCCESSFULLY", as does a statement without rows.
std::string QueryFirstValue(Controller& controller, const std::shared_ptr<Session>& session,
                            const std::string& statement, Report report);

}  // namespace transita
