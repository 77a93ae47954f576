// The main window: menus, toolbar, the two trees in their folders, the output tabs (Log, Task
// List, optional Tips), the status bar, the one-second clock, the keyboard filter and the close
// path. Every menu item and button lands in its command table. It owns the migration controller
// (WindowController implements its sinks with this window's widgets) and only shows its model.
// Thread: UI thread, except PostToUi (any thread).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/BackupDirectory.h"
#include "session/MigrationController.h"
#include "window/widgets/CommandTable.h"
#include "window/widgets/MainWindowPort.h"

namespace transita {

namespace ui {
class FolderPanel;
class OutputList;
class TaskListView;
class TipsPane;
class QtPrompter;
}  // namespace ui

class WindowController;
class CDBTreeView;

// A tree item as the window's commands see it: its selection level (0 root, 1 database,
// 2 table, ... 9 Views folder), its label, and the database it belongs to.
struct TreeItemInfo {
  int level = -1;
  std::string text;
  std::string database;
};

class CConverterDlg : public QDialog, public MainWindowPort {
  Q_OBJECT

 public:
  // `prompter`: where questions go; null for the Qt prompter (tests pass a scripted one).
  explicit CConverterDlg(Prompter* prompter = nullptr, QWidget* parent = nullptr);
  ~CConverterDlg() override;

  MigrationController& Controller() override;
  ui::CommandTable& Commands() { return m_commands; }
  // Runs the command's handler; false for an ID the window does not know.
  bool Dispatch(int commandId) override { return m_commands.Dispatch(commandId); }
  void ShowOutputTab(OutputTab tab) override { m_tabs->setCurrentIndex(static_cast<int>(tab)); }
  QWidget* Window() override { return this; }

  // Runs `job` on the UI thread: at once when called there, else queued (the job must carry
  // copies of what it needs). Dropped when the window is gone. Thread: any.
  void PostToUi(std::function<void()> job);

  QTreeWidget* SourceTree() const { return m_sourceTree; }
  QTreeWidget* TargetTree() const { return m_targetTree; }
  // The same trees as schema tree views (their model, command table and handlers).
  CDBTreeView* SourceTreeView() const;
  CDBTreeView* TargetTreeView() const;
  ui::FolderPanel* SourceFolder() const { return m_sourceFolder; }
  ui::FolderPanel* TargetFolder() const { return m_targetFolder; }
  ui::OutputList* OutputList() const { return m_output; }
  ui::TipsPane* TipsPane() const { return m_tips; }
  ui::TaskListView* TaskListWindow() const { return m_taskList; }
  QTabWidget* OutputTabs() const { return m_tabs; }
  QMenuBar* MainMenuBar() const { return m_menuBar; }
  QToolBar* MainToolBar() const { return m_toolBar; }
  // Status pane 0 (title), 1 (controller text) or 2 (clock).
  QLabel* StatusPane(int index) const { return m_panes[index]; }

  // Adds or removes the "Tips" tab (the Display Tips option).
  void ShowTipsTab(bool show) override;
  // Shows a hint in the tips pane and brings the Tips tab to the front when it is present.
  void ShowTip(const QString& text);
  void SetStatusText(const QString& text);
  // Enables or grays the menu item of `commandId`.
  void EnableCommand(int commandId, bool enabled) override;
  // Shows or hides the top-level menu at `position` (0 "&Connect" ... 6 "&About").
  void SetTopMenuVisible(int position, bool visible) override;

  // The target tree's rename-confirmed flag: 1 after Return, 0 after Escape.
  int TargetRenameConfirmed() const;
  void SetTargetRenameConfirmed(int value);

  // Where manual and web pages are opened (the desktop's handler unless a test replaces it).
  void SetUrlOpener(std::function<void(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
  // Opens the manual beside the program (F1, "&Manual", the About box's Help).
  void OpenManual();
  void OpenUrl(const QString& address);

  // The source tree's tooltip for an item: "Condition : " and the table's condition from the
  // condition file, or "Convert All" without one, for a table (level 2); empty otherwise.
  static QString SourceTreeTooltipText(const TreeItemInfo& item, const std::string& conditionFile);

  // The one-second clock (also ticked at once by a redraw request).
  void OnClockTick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The log list's "Save Log...": the lines it holds, into a file the user picks.
  void SaveLog();
  static void SetMenuShortcut(QAction* action, int id);
  void BuildMenus();
  void BuildToolBar();
  void BuildBody();
  void BuildStatusBar();
  void BuildCommandTable();
  void CreateConditionFile();
  void ShowAbout();
  void OnNewDatabase();

  // The commands handed over to the program's logic (CConverterDlgHooks.cpp).
  void InstallTaskProcedures();          // the task procedures, into Controller().Procedures()
  void OnConfigure();                    // the connection dialog
  void OnConnect();                      // the Connect command
  void OnMigrate();                      // the Migrate command
  void OnDeleteSelected();               // Delete Selected
  void OnBackup();                       // the Backup command
  void OnDriverCheck();                  // the driver check dialog
  void SendToTargetTree(int commandId);  // a tree command, run on the target tree's selection
  void SendToSourceTree(int commandId);  // a tree command, run on the source tree's selection
  // The source-tree item under a point of its viewport.
  std::optional<TreeItemInfo> SourceTreeItemAt(const QPoint& viewportPos) const;
  // True when the target tree's selected item is its root item.
  bool TargetRootSelected() const;

  std::unique_ptr<ui::QtPrompter> m_qtPrompter;
  Prompter* m_prompter;
  std::unique_ptr<WindowController> m_controller;
  BackupDirectoryState m_backupDirectory;  // the Backup command's choice, read by the runner
  ui::CommandTable m_commands;

  QMenuBar* m_menuBar = nullptr;
  std::vector<QMenu*> m_topMenus;
  QToolBar* m_toolBar = nullptr;
  QTreeWidget* m_sourceTree = nullptr;
  QTreeWidget* m_targetTree = nullptr;
  ui::FolderPanel* m_sourceFolder = nullptr;
  ui::FolderPanel* m_targetFolder = nullptr;
  QTabWidget* m_tabs = nullptr;
  ui::OutputList* m_output = nullptr;
  ui::TaskListView* m_taskList = nullptr;
  ui::TipsPane* m_tips = nullptr;
  QLabel* m_panes[3] = {};
  QTimer m_clock;
  std::function<void(const QUrl&)> m_urlOpener;
  bool m_closeInProgress = false;
  bool m_closeAccepted = false;
};

}  // namespace transita
