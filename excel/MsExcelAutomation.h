// The workbook operations of the Excel module that drive Excel through automation (here the
// stand-in of excel/automation): create a workbook, drop a worksheet, rename a worksheet,
// format the header rows of the program's worksheets; plus the two file-level operations (drop a
// workbook, the empty view drop) and the steps they share (stopping running tasks, starting
// Excel, opening a workbook for editing, saving and quitting, reporting a failed call).
//
// The operations take the main window's sides as a SideHost: the log and prompts (its
// Controller), the target's settings and tree, and the target connection steps; what is left
// to the window afterwards they return (SideResult) and never do themselves. They run on the calling thread (the UI
// thread for tree commands and the connection dialog, the task runner for the CloneDatabase task and the header rows);
// each starts its own application and quits it before returning.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/Sides.h"
#include "excel/automation/ExcelObjects.h"
#include "port/Controller.h"

namespace transita {

inline constexpr const char* kExcelNotInstalled = "Excel not installed, some functions not supported!!!";
inline constexpr const char* kConnectedDatabaseDropped = "Connected Database Dropped, Please Connect Another!";
inline constexpr const char* kUserDefinedNameClear = "User Define Names, Not A Table Name, Clear?";
inline constexpr const char* kCreateDatabaseTitle = "Create Excel Database As";

// The objects one operation holds; whatever is held is closed by AutomationFailure and
// released when the operation ends.
struct ExcelSession {
  std::optional<automation::Application> application;
  std::optional<automation::Workbooks> workbooks;
  std::optional<automation::Workbook> workbook;
  std::optional<automation::Sheets> sheets;
};

// Processing becomes StopRequested, followed by a wait of one second; any other state is left
// alone and nothing is waited for.
void StopRunningTasks(SideHost& host);

// Starts Excel into session.application. On failure logs kExcelNotInstalled (no colour) and
// returns false, the application left empty.
bool StartExcel(SideHost& host, ExcelSession& session);

// Visible false, alerts off, Workbooks.Open(path), exclusive access when asked for and the
// workbook is shared, then its sheets. Throws AutomationException.
void OpenWorkbookForEdit(ExcelSession& session, const std::string& path, bool exclusive);

// Workbook.Save, Application.Save, Workbook.Close(0), Workbooks.Close, Application.Quit, and
// the references released. Throws AutomationException.
void SaveAndQuit(ExcelSession& session);

// Closes what the session holds (workbook without saving, workbooks, application), ignoring
// failures of those calls, and releases it; then the two message boxes of the failed call (the
// message text of the code, then Excel's description) and an "E::" log line with the
// description (the code's text without one). Closing first means nothing stays open while the
// boxes wait for the user. Returns false.
bool AutomationFailure(SideHost& host, ExcelSession& session, const automation::AutomationError& error);

// The walk over column names: A, B, ..., Z, AA, AB, ..., AZ, BA, ... up to IV, the last
// column of a worksheet.
class ColumnLetters {
 public:
  std::string Text() const;      // "A", "AB"
  std::string CellText() const;  // "A1:A1", "AB1:AB1"
  void Advance();
  bool PastLastColumn() const;  // true after IV
  uint32_t Index() const { return m_index; }

 private:
  char m_first = 0;  // unset for a one-letter column
  char m_second = 'A';
  uint32_t m_index = 0;
};

// The length of a header text as the width formula counts it: the characters of its narrow
// (single/double-byte code page) form, 1 for each character and 2 for each East Asian wide
// character.
size_t NarrowTextLength(std::string_view utf8);
// w = length × size × 1.3333334 truncated; the width is w / 12 + 1, at most 255 characters.
int32_t HeaderColumnWidth(size_t length, float fontSize);

// Where MSEXCEL_CreateDatabase takes the new workbook's file from.
//   AskUser  the save dialog asks for it (`name` is the folder it starts in); with the
//            workbook provider the target is then connected to the new workbook.
//   ByName   `name` is the file (a bare name goes into the folder of the target's current
//            database); the target's connection is left as it is.
enum class CreateDatabaseMode : uint8_t { AskUser, ByName };

// Creates a workbook that keeps only its third default sheet "Sheet3", its file chosen as
// `mode` says. ".xls" is appended when missing. True when the file was written.
bool MSEXCEL_CreateDatabase(SideHost& sides, const std::string& name, CreateDatabaseMode mode);
// Deletes the workbook file database + ".xls"; ok when it is gone. A workbook the target was
// (or is still) connected to leaves the connection dialog to be opened once it is gone, after
// the box that says so; with `recreated` (Clear all tables, which makes the workbook again at
// once) neither: the caller connects the new workbook.
SideResult MSEXCEL_DropDatabase(SideHost& sides, const std::string& database, bool recreated = false);
// Deletes the worksheet of the table ("$" and "'" removed) and saves; true on success.
bool MSEXCEL_DropTable(SideHost& sides, const std::string& database, const std::string& table);
// A workbook holds no views: nothing to do; true.
bool MSEXCEL_DropView(SideHost& sides, const std::string& view);
// Renames the worksheet of a table and its defined name, or offers to clear a user-defined
// name; true unless an automation call failed or Excel could not be started.
bool MSEXCEL_RenameTable(SideHost& sides, const std::string& oldName, const std::string& newName);
// Formats the first row of every worksheet of the target workbook that holds a table the
// program made (a defined name of the sheet's name over an area from A1) as a header row and
// sizes its columns; the user's own sheets are left as they are. The last sheet formatted is
// shown; when every header row was formatted so already, nothing changes (the sheet shown
// before stays shown) and nothing is saved. `name` only appears in the log line. A workbook the target session holds in
// this process is formatted in memory and taken up again by the reconnect (nothing is saved or read: the caller's
// Commit saves it); any other target is released (which saves it), loaded, formatted, saved and reconnected.
void MSEXCEL_SetTableHead(SideHost& sides, const std::string& name);

}  // namespace transita
