// The target object commands without a window: New Database, Delete Database, Clear all tables,
// Clear all Data, Drop Table, Drop View, the end of Rename Table, and Delete Selected. Each
// reads the selection of a tree model, asks its confirmations through the controller's
// prompter, calls the Excel module's operation and keeps the tree in step with the workbook.
// The tree widget and the main window route their menu items and the Delete button here.
//
// Responsible for: which command acts on which selection, the questions and their order, the
// log lines, stopping running tasks before a workbook is changed, and the tree afterwards.
// Not responsible for: the workbook changes themselves (excel/MsExcelAutomation.h), the menus
// (window/trees/CDBTreeView.cpp) or starting the label edit of a rename (the widget does).
// Thread: the UI thread (they ask questions and wait with the UI thread's events processed).
#pragma once

#include <string>

#include "dataaccess/Sides.h"

namespace transita {

class MigrationController;

inline constexpr const char* kNoTargetDatabaseSelected = "No Database in TARGET Side be Selected!";
inline constexpr const char* kDeleteHintNoConnection = "Press Config button, and get a successful target Connection!";
inline constexpr const char* kDeleteBoxNoConnection = "No Target DataSource Connection!";
inline constexpr const char* kDeleteBoxCaption = "Delete";
inline constexpr const char* kDeleteHintNoSelection =
    "Please select a table, tables, views or database on target Database Tree!";
inline constexpr const char* kDeleteBoxNoSelection = "No selected Object to delete!";

// What a command came to.
enum class ObjectOutcome {
  Ignored,         // the source tree, a command never offered, or a selection it does not act on
  WrongSelection,  // the message about the selection was shown
  Cancelled,       // Cancel at the first question or No at the second: nothing changed
  Done,            // the operation succeeded (for a folder: every drop)
  Failed,          // the operation (or one of a folder's) failed and said why
  StopAsked,       // Delete Selected while tasks run: only the stop question was asked
  Stopping,        // Delete Selected while a stop is under way
  NoConnection,    // Delete Selected without a target session
  NothingSelected  // Delete Selected without a selection in the target tree
};

// The tree commands. `side` is the tree the command reached; every one of them acts on the target tree only and ignores
// the source tree.
ObjectOutcome NewDatabase(MigrationController& controller, Side side);
ObjectOutcome DeleteDatabase(MigrationController& controller, Side side);
ObjectOutcome ClearAllTables(MigrationController& controller, Side side);
ObjectOutcome ClearAllData(MigrationController& controller, Side side);
ObjectOutcome DropTable(MigrationController& controller, Side side);
ObjectOutcome DropView(MigrationController& controller, Side side);

// The end of a confirmed label edit of the table selected in the target tree: renames its
// worksheet to `newName`. Returns whether the new label is taken (the reload that follows a
// rename shows the new name either way). An unchanged name changes nothing and returns false.
bool RenameSelectedTable(MigrationController& controller, const std::string& newName);

// Delete Selected (the Delete button and "Delete Selected"): by the target tree's selection
// a database, a table, a "Tables" folder, a view or a "Views" folder, after two questions.
ObjectOutcome DeleteSelected(MigrationController& controller);

// The stop that comes before a workbook is changed under running tasks: while tasks are being
// processed the stop is requested, and the UI thread then waits (its events processed) until
// the runner has ended or `limit` has passed, so no task still holds the workbook. A stop
// already under way is waited for the same way. Returns true when no runner is left.
bool StopTasksBeforeChange(MigrationController& controller, int limitMilliseconds = 30000);

}  // namespace transita
