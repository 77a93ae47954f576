// The conversion procedures over the source's table and view lists.
#include "Converters/TableConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Converters/ExistingSheets.h"
#include "Converters/MsExcelConversion.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/Files.h"
#include "session/MigrationController.h"

namespace transita {
namespace {

constexpr const char* kCharacterSetHint = "Perhaps CHARACTER SET not correct!\nPlease change and try again.";

// Writes `contents` to the file, replacing it; false when it cannot be opened.
bool WriteScriptFile(const std::string& fileName, const std::string& contents) {
  UniqueFile file = UniqueFile::CreatePrivate(fileName);
  if (!file) return false;
  std::fwrite(contents.data(), 1, contents.size(), file.Get());
  return true;
}

std::vector<TableRecord> ReadTableList(const std::shared_ptr<Session>& source, HResult& hr) {
  std::vector<TableRecord> records;
  SchemaRowset rowset;
  hr = source ? OpenSchemaRowset(*source, SchemaId::Tables, TableTypeRestriction("TABLE"), rowset) : E_FAIL;
  if (hr != S_OK) return records;
  TableRecord record;
  while (FetchNext(rowset, record))
    if (record.tableType != "VIEW") records.push_back(record);
  CloseRowset(rowset);
  return records;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "[" : ", [") + n + "]";
  return out;
}

// The source's tables of `database` described: from the list its tree read (described once
// for as long as the tree keeps that list), else from a list read now.
SourceTables TablesOf(MigrationController& controller, const std::shared_ptr<Session>& source,
                      const std::string& database) {
  const std::shared_ptr<const std::vector<TableRecord>> shown = controller.Tree(kSourceSide).TableList(database);
  if (!shown) {
    HResult hr = S_OK;
    return DescribeTables(ReadTableList(source, hr));
  }
  static std::mutex mutex;
  static std::shared_ptr<const std::vector<TableRecord>> described;
  static SourceTables tables;
  std::lock_guard<std::mutex> lock(mutex);
  if (described != shown) {
    std::vector<TableRecord> records;
    for (const TableRecord& record : *shown)
      if (record.tableType != "VIEW") records.push_back(record);
    tables = DescribeTables(records);
    described = shown;
  }
  return tables;
}

// The rules every table of a conversion is planned with, over the source's tables.
PlanRules RulesFor(MigrationController& controller, SourceTables tables, bool finalLineAfterSave) {
  PlanRules rules;
  rules.tables = std::move(tables);
  rules.conditionFile = controller.ConditionFilePath;
  rules.typedCells = controller.Settings().TypedCells;
  rules.ifExists = controller.Settings().IfExists;
  rules.dataCache = controller.Settings().DataCache;
  rules.finalLineAfterSave = finalLineAfterSave;
  rules.openXmlTarget = XlsxTargetOfSession(controller.SideSession(kTargetSide)) != nullptr;
  return rules;
}

// The plan of one table, its columns read on `source`.
TablePlan Plan(const PlanRules& rules, const std::shared_ptr<Session>& source, const std::string& database,
               const std::string& table, const std::string& targetWorkbook) {
  return PlanTable(rules, database, table, ReadSourceColumns(source, table), targetWorkbook);
}

// `copiedOut` (a task of this one table, whose plan leaves the row copy's final line to the
// caller): the result of the row copy is put here; left unset when no rows were copied.
int ConvertTableTo(MigrationController& controller, const TablePlan& plan,
                   std::optional<CopyRowsResult>* copiedOut = nullptr) {
  const char* database = plan.database.c_str();
  const char* table = plan.table.c_str();
  if (!UniqueFile::CreatePrivate(plan.scriptFile)) {
    const int error = errno;
    controller.OutputMessage("%s", kCharacterSetHint);
    controller.OutputMessage(Severity::Error, "TABLE: [%s].[%s] ERROR: the script file \"%s\" cannot be created: %s",
                             database, table, plan.scriptFile.c_str(), std::strerror(error));
    return kTableScriptFailed;
  }
  controller.OutputMessage("TABLE: [%s].[%s] Migrating..... ", database, table);
  if (plan.sheet != plan.table) controller.OutputMessage("[%s] is written to sheet [%s]", table, plan.sheet.c_str());
  const std::string statement = MSEXCEL_CreateTableStatement(controller, plan);
  if (plan.sourceMissing) {
    // No statement to run: say why, rather than what an empty statement gives.
    controller.OutputMessage(Severity::Error,
                             "TABLE: Create [%s].[%s] ERROR: its columns could not be read from the source (the "
                             "connection to the source is lost, or the source does not answer)",
                             database, table);
    return kTableCreateFailed;
  }
  if (plan.schemas.size() > 1)
    controller.OutputMessage(Severity::Warning,
                             "[%s] is held by the schemas %s: the columns and rows of [%s] are migrated", table,
                             Joined(plan.schemas).c_str(), plan.schema.c_str());
  WriteScriptFile(plan.scriptFile, statement);
  const std::shared_ptr<Session> target = controller.SideSession(kTargetSide);
  const std::optional<uint64_t> existing = ExistingSheetRows(controller, target, plan, plan.sheet);
  if (!ExecuteSql(controller, target, statement, Report::Outcome)) {
    controller.OutputMessage(Severity::Error, "TABLE: Create [%s].[%s] ERROR !", database, table);
    return kTableCreateFailed;
  }
  controller.OutputMessage("Create table [%s] SUCCESSFULLY!!!", table);
  const uint64_t rowsInSheet = existing ? TookExistingSheet(controller, plan, plan.sheet, *existing) : 0;
  if (!plan.leftOut.empty())
    controller.OutputMessage(
        Severity::Error, "TABLE: [%s].[%s] has %zu columns, a sheet holds %zu: the columns %s are left out", database,
        table, plan.header.size() + plan.leftOut.size(), plan.header.size(), Joined(plan.leftOut).c_str());
  const CopyRowsResult copied =
      MSEXCEL_CopyRows(controller, controller.SideSession(kSourceSide), target, plan, rowsInSheet);
  if (copiedOut) *copiedOut = copied;
  // A sheet of the table's last migration that this one did not fill would keep that one's rows.
  const bool leftOverDropped = DropLeftOverSheets(controller, target, plan, std::max(1u, copied.sheets));
  // A copy a stop request ended left the rest of the table's rows behind; columns left out
  // are data lost too.
  return copied.Complete() && !copied.stopped && plan.leftOut.empty() && leftOverDropped ? kTableConverted
                                                                                         : kTableRowsLost;
}

}  // namespace

namespace {

void ReportRowsNotOnDisk(MigrationController& controller,
                         const std::vector<std::pair<std::string, uint64_t>>& writtenInOrder, uint64_t notOnDisk) {
  // A save writes the whole workbook as it is in memory: the rows not on disk are the last
  // ones the task wrote, so they are counted off the tables from the last one back.
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> lost;  // table, {lost, written}
  for (auto it = writtenInOrder.rbegin(); it != writtenInOrder.rend() && notOnDisk > 0; ++it) {
    const uint64_t off = std::min(notOnDisk, it->second);
    notOnDisk -= off;
    if (off > 0) lost.push_back({it->first, {off, it->second}});
  }
  for (auto it = lost.rbegin(); it != lost.rend(); ++it)
    controller.OutputMessage(Severity::Error,
                             "[%s] %llu of its %llu records converted are not on disk: the workbook's final save "
                             "failed",
                             it->first.c_str(), static_cast<unsigned long long>(it->second.first),
                             static_cast<unsigned long long>(it->second.second));
}

}  // namespace

bool SaveTargetWorkbook(MigrationController& controller, uint64_t* notOnDiskOut) {
  uint64_t notOnDisk = 0;
  const bool saved = CommitTarget(controller, controller.SideSession(kTargetSide), notOnDisk);
  if (notOnDiskOut) *notOnDiskOut = notOnDisk;
  if (saved) return true;
  // The task's count of rows written holds only what is on disk.
  if (const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand())
    inHand->rowsWritten -= std::min<uint64_t>(notOnDisk, inHand->rowsWritten);
  return false;
}

bool FormatHeadersAndSave(MigrationController& controller, const std::string& name, uint64_t* notOnDisk) {
  // A workbook the engine holds in this process gets its header rows in memory, and the one
  // save after them writes both; any other target is saved before the header step releases
  // it, so that a failed save still reaches the task.
  const bool inMemory = WorkbookOfSession(controller.SideSession(kTargetSide)) != nullptr;
  bool saved = inMemory || SaveTargetWorkbook(controller, notOnDisk);
  MSEXCEL_SetTableHead(controller, name);
  if (inMemory) saved = SaveTargetWorkbook(controller, notOnDisk);
  return saved;
}

int ConvertDatabaseTables(MigrationController& controller, const std::shared_ptr<Session>& source,
                          const std::string& database, int32_t progressAfterTables) {
  controller.OutputMessage("Convert Tables of database [%s]", database.c_str());
  HResult hr = S_OK;
  const std::vector<TableRecord> records = ReadTableList(source, hr);
  if (hr != S_OK) {
    controller.OutputMessage("%s", OleDbErrorText(hr, "Open tables Error: ").c_str());
    return kDatabaseListFailed;
  }
  const PlanRules rules = RulesFor(controller, DescribeTables(records), false);
  const std::string workbook = controller.SideCurrentDatabase(kTargetSide);
  int result = kDatabaseConverted;
  std::set<std::string> converted;  // a name held by several schemas is migrated once
  std::set<std::string> names;
  for (const TableRecord& record : records) names.insert(record.tableName);
  const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand();
  // The rows each table's copy wrote, in the order they were written.
  std::vector<std::pair<std::string, uint64_t>> written;
  for (const TableRecord& record : records) {
    if (!converted.insert(record.tableName).second) continue;
    std::optional<CopyRowsResult> copied;
    if (ConvertTableTo(controller, Plan(rules, source, database, record.tableName, workbook), &copied) !=
        kTableConverted)
      result = kDatabaseObjectsFailed;
    if (copied) written.emplace_back(record.tableName, copied->written);
    // The task's bar moves table by table.
    if (inHand)
      inHand->progress = static_cast<int32_t>(progressAfterTables * static_cast<int64_t>(converted.size()) /
                                              static_cast<int64_t>(names.size()));
    if (RunnerStopRequested(controller)) {
      controller.OutputMessage("Tables Converting Terminaled!");
      // The tables after this one are not converted: the database was not converted whole.
      result = kDatabaseObjectsFailed;
      break;
    }
  }
  uint64_t notOnDisk = 0;
  if (!FormatHeadersAndSave(controller, database, &notOnDisk)) {
    result = kDatabaseObjectsFailed;
    ReportRowsNotOnDisk(controller, written, notOnDisk);
  }
  return result;
}

int ConvertDatabaseViews(MigrationController& controller, const std::shared_ptr<Session>& source,
                         const std::string& database) {
  controller.OutputMessage("Convert Views of database [%s]", database.c_str());
  SchemaRowset rowset;
  const HResult hr =
      source ? OpenSchemaRowset(*source, SchemaId::Tables, TableTypeRestriction("VIEW"), rowset) : E_FAIL;
  if (hr != S_OK) {
    controller.OutputMessage("%s", OleDbErrorText(hr, "Open views Error: ").c_str());
    return kDatabaseListFailed;
  }
  TableRecord record;
  while (FetchNext(rowset, record)) {
    if (record.tableType == "VIEW" && record.tableSchema != "sys" && record.tableSchema != "INFORMATION_SCHEMA")
      ConvertOneView(controller, source, database, record.tableName);
    if (RunnerStopRequested(controller)) {
      controller.OutputMessage("Views Converting Terminaled!");
      break;
    }
  }
  CloseRowset(rowset);
  return kDatabaseConverted;
}

bool RunnerStopRequested(MigrationController& controller) {
  return controller.ControllerState.load() == RunnerState::StopRequested;
}

int ConvertOneTable(MigrationController& controller, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& table, const std::string& targetDatabase,
                    bool& saved) {
  // The sheet name depends on the other tables of the database; without the list, on the
  // table's own name alone. The list the source tree shows of this database serves every task
  // of it (the tables of its items), described once; else it is read.
  const TablePlan plan =
      Plan(RulesFor(controller, TablesOf(controller, source, database), true), source, database, table, targetDatabase);
  std::optional<CopyRowsResult> copied;
  const int result = ConvertTableTo(controller, plan, &copied);
  uint64_t notOnDisk = 0;
  saved = FormatHeadersAndSave(controller, plan.targetWorkbook, &notOnDisk);
  // The final line of the row copy: the rows that ran, less those a failed save left off the disk.
  if (copied && copied->finalLineDue)
    controller.OutputMessage(copied->stopped ? kConversionStoppedAt : kConversionTexts.done, plan.table.c_str(),
                             static_cast<unsigned long long>(copied->written - std::min(notOnDisk, copied->written)));
  return result;
}

bool ConvertOneView(MigrationController& controller, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& view) {
  const std::string viewScript = DataCachePath(ConversionFileName(view) + ".vw");
  if (!WriteScriptFile(viewScript, std::string())) {
    const int error = errno;
    controller.OutputMessage("%s", kCharacterSetHint);
    controller.OutputMessage(Severity::Error, "VIEW: [%s].[%s] ERROR: the script file \"%s\" cannot be created: %s",
                             database.c_str(), view.c_str(), viewScript.c_str(), std::strerror(error));
    return false;
  }
  controller.OutputMessage("VIEW: [%s].[%s] Converting..... ", database.c_str(), view.c_str());
  const std::string statement = MSEXCEL_CreateViewStatement(controller, source, database, view);
  if (statement.find("NO SUPPORT!") != std::string::npos)
    controller.OutputMessage(Severity::Warning, "%s", statement.c_str());
  return true;
}

}  // namespace transita
