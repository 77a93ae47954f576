// The migration task procedures.
#include "Converters/MigrationProcedures.h"
#include "Converters/TableConversion.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "session/MigrationController.h"
#include "sqlserver/SqlServer.h"

namespace transita {
namespace {

// Every procedure begins by letting the window show its task as started; it waits for nothing.
void Begin(TaskContext& context) { context.controller->ShowTaskStarted(); }

void End(TaskContext& context, bool success) { context.controller->EndOfTask(context, success); }

// Ends a task that wrote to the target: it succeeds only when the target is saved too.
void EndAfterSave(TaskContext& context, bool success) {
  const bool saved = SaveTargetWorkbook(*context.controller);
  End(context, success && saved);
}

void LogSelectSourceError(MigrationController& controller, const std::string& database) {
  controller.OutputMessage("Select Source Database[%s] Error!", database.c_str());
}

// ConvertDatabase and ConvertTables: the tables of the source database into the current target.
void ConvertDatabaseTablesTask(TaskContext& context, int32_t progressAfterTables) {
  Begin(context);
  MigrationController& controller = *context.controller;
  SelectTargetDatabase(controller, context.targetDatabase);
  controller.SetSideCurrentDatabase(kSourceSide, context.sourceDatabase);
  if (!ExecuteSql(controller, controller.SideSession(kSourceSide), MSSQL_UseStatement(context.sourceDatabase),
                  Report::Quiet)) {
    LogSelectSourceError(controller, context.sourceDatabase);
    End(context, false);
    return;
  }
  const int tables = ConvertDatabaseTables(controller, controller.SideSession(kSourceSide), context.sourceDatabase,
                                           progressAfterTables);
  const bool cut = RunnerStopRequested(controller);
  if (!cut) context.SetProgress(progressAfterTables);
  controller.ReloadSideTree(kTargetSide);
  if (!cut) context.SetProgress(100);
  EndAfterSave(context, tables == kDatabaseConverted);
}

}  // namespace

bool SelectTargetDatabase(MigrationController& controller, const std::string& database) {
  return MSEXCEL_UseDatabase(controller, database, kTargetSide) && controller.SideSession(kTargetSide) != nullptr;
}

void CloneDatabase(TaskContext& context) {
  Begin(context);
  MigrationController& controller = *context.controller;
  // The source database first: a database the server does not know leaves no empty workbook.
  if (!controller.Sides().Settle(kSourceSide, MSSQL_UseDatabase(controller, context.sourceDatabase, kSourceSide))) {
    LogSelectSourceError(controller, context.sourceDatabase);
    End(context, false);
    return;
  }
  // The workbook is named after the source database, beside the current target; a name that
  // holds a separator or is "." or ".." cannot lead elsewhere.
  const std::string workbook = MSEXCEL_ObjectFileName(context.targetDatabase);
  if (!MSEXCEL_CreateDatabase(controller, workbook, CreateDatabaseMode::ByName)) {
    controller.OutputMessage("Create Target Database[%s] Error!", context.targetDatabase.c_str());
    End(context, false);
    return;
  }
  if (!SelectTargetDatabase(controller, workbook)) {
    controller.OutputMessage("Use Target Database[%s] Error!", context.targetDatabase.c_str());
    End(context, false);
    return;
  }
  const int tables = ConvertDatabaseTables(controller, controller.SideSession(kSourceSide), context.sourceDatabase, 50);
  const bool cut = RunnerStopRequested(controller);
  if (!cut) context.SetProgress(50);
  const int views = ConvertDatabaseViews(controller, controller.SideSession(kSourceSide), context.sourceDatabase);
  if (!cut && !RunnerStopRequested(controller)) context.SetProgress(100);
  controller.ReloadSideTree(kTargetSide);
  EndAfterSave(context, tables == kDatabaseConverted && views == kDatabaseConverted);
}

void ConvertDatabase(TaskContext& context) { ConvertDatabaseTablesTask(context, 50); }

void ConvertTables(TaskContext& context) { ConvertDatabaseTablesTask(context, 90); }

void ConvertViews(TaskContext& context) {
  Begin(context);
  context.controller->OutputMessage("%s", kNoViewsToConvert);
  End(context, false);
}

void ConvertView(TaskContext& context) { ConvertViews(context); }

void ConvertTable(TaskContext& context) {
  Begin(context);
  MigrationController& controller = *context.controller;
  if (!SelectTargetDatabase(controller, context.targetDatabase)) {
    controller.OutputMessage("Select Target Database[%s] Error!", context.targetDatabase.c_str());
    End(context, false);
    return;
  }
  if (!controller.Sides().Settle(kSourceSide, MSSQL_UseDatabase(controller, context.sourceDatabase, kSourceSide))) {
    LogSelectSourceError(controller, context.sourceDatabase);
    End(context, false);
    return;
  }
  bool saved = false;
  const int table = ConvertOneTable(controller, controller.SideSession(kSourceSide), context.sourceDatabase,
                                    context.sourceObject, context.targetDatabase, saved);
  // A table cut by a stop keeps the bar where its rows stopped.
  const bool cut = RunnerStopRequested(controller);
  if (!cut) context.SetProgress(90);
  controller.ReloadSideTree(kTargetSide);
  if (!cut) context.SetProgress(100);
  End(context, table == kTableConverted && saved);
}

void RegisterMigrationProcedures(MigrationController& controller) {
  TaskProcedureRegistry& registry = controller.Procedures();
  registry.Register(TaskKind::CloneDatabase, CloneDatabase);
  registry.Register(TaskKind::ConvertDatabase, ConvertDatabase);
  registry.Register(TaskKind::ConvertTables, ConvertTables);
  registry.Register(TaskKind::ConvertViews, ConvertViews);
  registry.Register(TaskKind::ConvertTable, ConvertTable);
  registry.Register(TaskKind::ConvertView, ConvertView);
}

}  // namespace transita
