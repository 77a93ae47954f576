// The conversion procedures of a migration: the tables of a source database, its views, one
// table, one view. A table becomes a worksheet of text columns named like the source's and
// receives the source's rows; a view is only walked (a workbook holds none). Each object leaves
// a script file in "data_cache" below the program's directory (by absolute path): the create
// statement under the table's file name, the inserts in "<name>.data", an empty "<name>.vw".
// The results tell the task procedures whether everything was converted, so a migration that
// lost anything ends "FAILURE".
// Thread: the task runner, inside a task (they read ControllerState for stop requests).
#pragma once

#include <memory>
#include <string>

#include "dataaccess/Provider.h"

namespace transita {

class MigrationController;

// Results of ConvertOneTable.
inline constexpr int kTableConverted = 1;      // created, every row copied (or a stop came)
inline constexpr int kTableCreateFailed = -1;  // the create statement failed: no rows copied
inline constexpr int kTableScriptFailed = -2;  // the script file could not be opened: skipped
inline constexpr int kTableRowsLost = -3;      // created, but rows did not all arrive: the
                                               // source query failed or rows were refused

// Results of ConvertDatabaseTables and ConvertDatabaseViews.
inline constexpr int kDatabaseConverted = 0;       // the list was read and every object converted
inline constexpr int kDatabaseListFailed = -1;     // the TABLES schema rowset could not be opened
inline constexpr int kDatabaseObjectsFailed = -2;  // at least one table failed (see above)

// Saves what the target session wrote (Session::Commit), so a task's result includes its save:
// false after an "E::" line with the reason (and the rows that ran but are not on disk), which
// the task's count of rows written then leaves out.
// `notOnDisk`, when given, receives those rows (0 after a save).
bool SaveTargetWorkbook(MigrationController& controller, uint64_t* notOnDisk = nullptr);

// Formats the header rows of the target workbook (MSEXCEL_SetTableHead, with `name` for its
// log line) and saves the target once, the header rows included: true when it is on disk.
// `notOnDisk` as for SaveTargetWorkbook.
bool FormatHeadersAndSave(MigrationController& controller, const std::string& name, uint64_t* notOnDisk = nullptr);

// Converts every table of the source session's current database (names with a blank skipped),
// then formats the header rows of the target workbook and saves it (also after a stop
// request). A failed save fails the database. The task in hand's progress moves after each
// table, from 0 to `progressAfterTables` percent at the last.
int ConvertDatabaseTables(MigrationController& controller, const std::shared_ptr<Session>& source,
                          const std::string& database, int32_t progressAfterTables = 0);

// True when a stop of the runner is requested: a task cut by it does not show a full bar.
bool RunnerStopRequested(MigrationController& controller);

// Walks the views of the database (those of "sys" and "INFORMATION_SCHEMA" skipped): each
// leaves an empty ".vw" file and a "T::" line that views are not supported.
int ConvertDatabaseViews(MigrationController& controller, const std::shared_ptr<Session>& source,
                         const std::string& database);

// Creates the target worksheet of one table, copies its rows (with its condition), formats the
// header rows of the target `targetDatabase` and saves it (FormatHeadersAndSave); the row copy's
// final line comes after the save, so it counts only rows that are on disk. `saved` is false
// after a failed save. The create statement is read on `source`; the rows are copied between
// the two trees' sessions.
int ConvertOneTable(MigrationController& controller, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& table, const std::string& targetDatabase,
                    bool& saved);

// Walks one view; false when its script file could not be opened.
bool ConvertOneView(MigrationController& controller, const std::shared_ptr<Session>& source,
                    const std::string& database, const std::string& view);

}  // namespace transita
