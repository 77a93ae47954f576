// What a migration does with a sheet of its table that the target workbook holds already, by
// the settings' rule (IfSheetExists): the rows such a sheet holds, the line saying what became
// of it once its create statement ran (CreateSheetStatement says how), and, after a replace,
// the continuation sheets an earlier migration of the table left past the ones this run
// filled. With the rule Fail none of this asks the workbook anything: a sheet that exists
// fails its create statement ("already exists"), as it always did.
// Thread: the task runner (inside a task); the calls use the target session they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Converters/MsExcelConversion.h"

namespace transita {

class MigrationController;

// The data rows of the worksheet `sheet` of the target (the rows below its header, as the
// engine counts them); nothing when the workbook holds no such sheet or the plan's rule is
// Fail. Called before the sheet's create statement runs.
std::optional<uint64_t> ExistingSheetRows(MigrationController& controller, const std::shared_ptr<Session>& target,
                                          const TablePlan& plan, const std::string& sheet);

// After the create statement of a sheet that held `rows` rows ran: logs what became of it
// (dropped and made again in its place, or the rows going on below its own) and returns the
// rows the table's rows go below (`rows` when appended to, else 0).
uint64_t TookExistingSheet(MigrationController& controller, const TablePlan& plan, const std::string& sheet,
                           uint64_t rows);

// After the rows of a replacing migration went to `used` sheets (the first and its
// continuations): drops the continuation sheets "<sheet> (n)" after them that an earlier
// migration of the table left (those with the plan's header; a sheet of other columns is the
// user's and stays), each with a line, so the workbook holds the source's rows only. False
// after an "E::" line when one of them cannot be dropped. Nothing for another rule.
bool DropLeftOverSheets(MigrationController& controller, const std::shared_ptr<Session>& target, const TablePlan& plan,
                        unsigned used);

}  // namespace transita
