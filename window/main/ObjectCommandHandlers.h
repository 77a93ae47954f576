// The schema trees' handlers of the target object commands (objects/TargetObjectCommands.h): the command table of each
// tree gets the handlers of its context menus' commands (which the main window also sends on from its menus), acting on
// that tree's selection. Thread: UI thread.
#pragma once

namespace transita {

class CConverterDlg;

// Fills both trees' command tables: New Database, Delete Database, Clear all tables, Clear all
// Data, Drop Table, Drop View and Rename Table (the label edit), and the never offered Change
// Charset and Storage Engines, which do nothing. Commands reaching the source tree are ignored.
void InstallObjectCommands(CConverterDlg& window);

}  // namespace transita
