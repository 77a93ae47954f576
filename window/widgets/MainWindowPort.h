// The main window as the trees and the dialogs beneath it see it: its controller, its command
// IDs and dispatch, the menu state, and its output tabs. CConverterDlg implements it; the trees
// and dialogs hold it instead of the window class, so they build below the main window.
// Thread: UI thread only.
#pragma once

#include <QWidget>

namespace transita {

class MigrationController;

// Command IDs of the main window.
enum MainCommand : int {
  kCmdExit = 2,
  kCmdSysAbout = 16,
  kCmdConfigureButton = 1026,
  kCmdConnectButton = 1028,
  kCmdDeleteButton = 1030,
  kCmdAboutButton = 1032,
  kCmdBackupButton = 1034,
  kCmdMigrateButton = 1035,
  kCmdDeleteDatabase = 32772,
  kCmdClearAllTables = 32773,
  kCmdChangeCharset = 32774,
  kCmdNewDatabase = 32775,
  kCmdMigrationCondition = 32776,
  kCmdConfig = 32777,
  kCmdMigrate = 32778,
  kCmdDeleteSelected = 32779,
  kCmdConnect = 32780,
  kCmdBackup = 32782,
  kCmdManual = 32783,
  kCmdWebsite = 32785,
  kCmdDropTable = 32787,
  kCmdDropView = 32788,
  kCmdRenameTable = 32789,
  kCmdClearAllData = 32790,
  kCmdDriverCheck = 32793,
  kCmdChangeStorageEngine = 32794,
};

// Control IDs of the two trees.
inline constexpr int kSourceTreeId = 10002;
inline constexpr int kTargetTreeId = 10004;

// The output tabs of the main window, by position.
enum class OutputTab : int { Log = 0, TaskList = 1 };

class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;

  virtual MigrationController& Controller() = 0;
  // Runs the command's handler; false for an ID the window does not know.
  virtual bool Dispatch(int commandId) = 0;
  // Enables or grays the menu item of `commandId`.
  virtual void EnableCommand(int commandId, bool enabled) = 0;
  // Shows or hides the top-level menu at `position` (0 "&Connect" ... 6 "&About").
  virtual void SetTopMenuVisible(int position, bool visible) = 0;
  // Adds or removes the "Tips" tab (the Display Tips option).
  virtual void ShowTipsTab(bool show) = 0;
  // Brings an output tab to the front.
  virtual void ShowOutputTab(OutputTab tab) = 0;
  // The window itself: the parent of dialogs and the context of queued calls.
  virtual QWidget* Window() = 0;

  // Dispatches `commandId` later on the UI thread, after the current event.
  void DispatchLater(int commandId);
};

}  // namespace transita
