// A migration's sheets that the target workbook holds already; see ExistingSheets.h.
#include "Converters/ExistingSheets.h"

#include <cstdlib>

#include "dataaccess/DataAccess.h"
#include "dataaccess/QueryReport.h"
#include "excel/SheetNames.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "session/MigrationController.h"
#include "util/Digits.h"

namespace transita {
namespace {

// The sheet as a table of the engine: "Orders (2)$", quoted.
std::string SheetTable(const std::string& sheet) { return sql::QuoteName(sheet + "$"); }

// Whether the sheet's header row names the plan's columns (without case, in order).
bool HoldsThePlansHeader(const std::shared_ptr<Session>& target, const TablePlan& plan, const std::string& sheet) {
  // The bare name with "$" goes in here, without the quoting SheetTable adds for statement text.
  const std::optional<std::vector<ColumnRecord>> columns = ReadSourceColumns(target, sheet + "$");
  // A failed read counts as no match, so DropLeftOverSheets keeps a sheet whose columns it cannot
  // read. The equal sizes also keep the index below in range for both lists.
  if (!columns || columns->size() != plan.header.size()) return false;
  for (size_t i = 0; i < plan.header.size(); ++i)
    if (!sql::SameName((*columns)[i].columnName, plan.header[i])) return false;
  return true;
}

}  // namespace

std::optional<uint64_t> ExistingSheetRows(MigrationController& controller, const std::shared_ptr<Session>& target,
                                          const TablePlan& plan, const std::string& sheet) {
  if (plan.ifExists == IfSheetExists::Fail || !target) return std::nullopt;
  // One query answers both questions: its first value is either the count or the error text, and
  // the digit test below tells them apart.
  const std::string rows =
      QueryFirstValue(controller, target, "select count(*) from " + SheetTable(sheet), Report::Quiet);
  if (!IsAllDigits(rows)) return std::nullopt;  // no such sheet: the engine's "no such table"
  return std::strtoull(rows.c_str(), nullptr, 10);
}

uint64_t TookExistingSheet(MigrationController& controller, const TablePlan& plan, const std::string& sheet,
                           uint64_t rows) {
  // The messages print with %llu through variadic arguments, which need exactly this type;
  // uint64_t may be another one on some platforms.
  const auto count = static_cast<unsigned long long>(rows);
  if (plan.ifExists == IfSheetExists::Append) {
    controller.OutputMessage("Sheet [%s] exists with the same columns: the rows of [%s] are added below its %llu rows",
                             sheet.c_str(), plan.table.c_str(), count);
    return rows;
  }
  controller.OutputMessage("Sheet [%s] exists: dropped with its %llu rows and created again in its place",
                           sheet.c_str(), count);
  return 0;
}

bool DropLeftOverSheets(MigrationController& controller, const std::shared_ptr<Session>& target, const TablePlan& plan,
                        unsigned used) {
  if (plan.ifExists != IfSheetExists::Replace || !target) return true;
  const std::string& first = plan.sheet.empty() ? plan.table : plan.sheet;
  // Numbering goes on after the filled sheets: with used = 2, "Orders" and "Orders (2)" hold the
  // new rows, so the search begins at "Orders (3)".
  for (unsigned part = used + 1;; ++part) {
    const std::string sheet = ContinuationSheetName(first, part);
    // The first missing number or foreign header ends the search, so sheets beyond such a gap
    // stay. Only the presence of a count matters: a sheet with 0 rows still yields a value and is
    // dropped.
    if (!ExistingSheetRows(controller, target, plan, sheet) || !HoldsThePlansHeader(target, plan, sheet)) return true;
    StatementRun run = RunStatement(*target, "Drop Table " + SheetTable(sheet));
    // Closed before the outcome is looked at, so the failure return below releases them too.
    CloseRowset(run.rowset, run.command);
    if (!run.ran) {
      controller.OutputMessage(Severity::Error,
                               "Sheet [%s] of an earlier migration of [%s] could not be dropped, its rows stay: %s",
                               sheet.c_str(), plan.table.c_str(), run.errorText.c_str());
      // Sheets dropped in earlier rounds stay dropped, and higher numbers are not tried.
      return false;
    }
    controller.OutputMessage("Sheet [%s] of an earlier migration of [%s] is dropped: the rows fit on fewer sheets now",
                             sheet.c_str(), plan.table.c_str());
  }
}

}  // namespace transita
