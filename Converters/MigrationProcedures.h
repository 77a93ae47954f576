// The migration task procedures, one per migration kind: clone a source database into a new
// workbook, convert a database's tables (ConvertDatabase, ConvertTables), one table, and the
// view kinds a workbook cannot hold. Each selects the two sides' databases, runs the
// conversion, raises the task's progress in fixed steps, reloads the target tree and ends with
// the end-of-task step. A task ends "FAILURE" when a step fails and also when the conversion
// did not bring every row over (a table not created, a source query refused, rows refused).
// Thread: the task runner, which holds TaskListLock while a procedure runs.
#pragma once

#include <string>

#include "tasks/TaskContext.h"

namespace transita {

class MigrationController;

inline constexpr const char* kNoViewsToConvert = "Excel Datafiles have no Views to convert !!!";

// Selects the target workbook (MSEXCEL_UseDatabase); true when the target is connected to it
// afterwards.
bool SelectTargetDatabase(MigrationController& controller, const std::string& database);

void CloneDatabase(TaskContext& context);
void ConvertDatabase(TaskContext& context);
void ConvertTables(TaskContext& context);
void ConvertViews(TaskContext& context);
void ConvertTable(TaskContext& context);
void ConvertView(TaskContext& context);

// Registers the six procedures above for their kinds in the controller's registry.
void RegisterMigrationProcedures(MigrationController& controller);

}  // namespace transita
