// ShowQueryResult and QueryFirstValue over the data access operations.
#include "dataaccess/QueryReport.h"

#include <cstdlib>

#include "dataaccess/DataAccess.h"
#include "port/Controller.h"

namespace transita {
namespace {

constexpr const char* kNull = "(NULL)";

}  // namespace

void ShowQueryResult(Controller& controller, const std::shared_ptr<Session>& session, const std::string& statement,
                     Report report) {
  if (!session) {
    controller.AppendPlainLine(kNoConnection);
    return;
  }
  WaitCursor wait(controller);
  StatementRun run = RunStatement(*session, statement);
  if (!run.ran) {
    controller.OutputMessage("%s", run.errorText.c_str());
    return;
  }
  if (!run.rowset) {
    if (report == Report::Outcome) controller.AppendPlainLine(kOperationSucceeded);
    return;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*run.rowset, columns) != S_OK) {
    controller.OutputMessage("%s", ProviderErrorText(run.rowset.get(), InterfaceId::IColumnsInfo).c_str());
    CloseRowset(run.rowset, run.command);
    return;
  }
  TextRow row;
  if (!columns.empty() && BindAsText(*run.rowset, columns.size(), row) == S_OK) {
    size_t rowsRead = 0;
    while (FetchNext(*run.rowset, row)) {
      if (rowsRead++ >= kQueryRowsShown) continue;
      for (size_t i = 0; i < row.ColumnCount(); ++i)
        controller.AppendPlainLine(row.IsNull(i) ? std::string(kNull) : std::string(row.Text(i)));
    }
  }
  CloseRowset(run.rowset, run.command);
}

std::string QueryFirstValue(Controller& controller, const std::shared_ptr<Session>& session,
                            const std::string& statement, Report report) {
  if (!session) {
    controller.AppendPlainLine(kNoConnection);
    return {};
  }
  WaitCursor wait(controller);
  StatementRun run = RunStatement(*session, statement);
  if (!run.ran) return run.errorText;
  if (!run.rowset) {
    if (report == Report::Outcome) controller.AppendPlainLine(kOperationSucceeded);
    return kOperationSucceeded;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*run.rowset, columns) != S_OK) {
    std::string text = ProviderErrorText(run.rowset.get(), InterfaceId::IColumnsInfo);
    controller.OutputMessage("%s", text.c_str());
    return text;
  }
  TextRow row;
  if (columns.empty() || BindAsText(*run.rowset, columns.size(), row) != S_OK) return kOperationSucceeded;
  size_t rowsRead = 0;
  while (rowsRead < kQueryRowsShown && FetchNext(*run.rowset, row)) {
    ++rowsRead;
    for (size_t i = 0; i < row.ColumnCount(); ++i) {
      if (row.IsNull(i)) {
        controller.AppendPlainLine(kNull);
        continue;
      }
      if (report == Report::Outcome) controller.AppendPlainLine(kOperationSucceeded);
      const long long value = std::strtoll(row[i].value, nullptr, 10);
      if (value >= 0) return std::to_string(value);
    }
  }
  return kOperationSucceeded;
}

}  // namespace transita
