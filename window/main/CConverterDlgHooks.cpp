// The main window's commands that hand over to the program's logic: the connection dialog,
// connecting, migrating and backing up (with the requests of the trees' selections), deleting,
// the driver check, the tree commands and the tree items' levels; each only calls the part
// that owns it.
#include <QTimer>
#include <QTreeWidget>

#include "Converters/MigrateCommand.h"
#include "Converters/MigrationProcedures.h"
#include "backup/Backup.h"
#include "backup/BackupCommand.h"
#include "backup/Restore.h"
#include "objects/TargetObjectCommands.h"
#include "session/ObjectRequests.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/dialogs/CConfigDlg.h"
#include "window/dialogs/CDriverCheckDlg.h"
#include "window/main/CConverterDlg.h"
#include "window/main/ObjectCommandHandlers.h"
#include "window/main/WindowController.h"
#include "window/trees/CDBTreeView.h"

namespace transita {

// The migration, backup and restore procedures for their kinds, the source tree's "Migration
// Condition" (from its context menu and from the main menu), which opens the condition dialog,
// the target object commands of both trees, and the target tree's "Restore Backup...".
void CConverterDlg::InstallTaskProcedures() {
  RegisterMigrationProcedures(*m_controller);
  RegisterBackupProcedures(*m_controller, m_backupDirectory);
  TargetTreeView()->Commands().Add({kCmdRestoreBackup}, [this] { RestoreCommand(*m_controller); });
  SourceTreeView()->Commands().Add({kCmdMigrationCondition},
                                   [this] { CConditionDlg::OpenForSourceSelection(*m_controller, SourceTreeView()); });
  InstallObjectCommands(*this);
}

// The connection dialog, run modally; accepting it hands the settings over and posts Connect.
void CConverterDlg::OnConfigure() {
  CConfigDlg dialog(*this);
  dialog.exec();
}

void CConverterDlg::OnConnect() { m_controller->ConnectCommand(); }

// The Migrate button, the menu item and a drop between the trees: the request of the two
// trees' selections.
void CConverterDlg::OnMigrate() {
  MigrateCommand(*m_controller,
                 MigrationRequestFor(m_controller->SelectedItem(kSourceSide), m_controller->SelectedItem(kTargetSide)));
}

void CConverterDlg::OnDeleteSelected() { DeleteSelected(*m_controller); }

// The Backup button and the menu item: the request of the target tree's selection.
void CConverterDlg::OnBackup() {
  BackupCommand(*m_controller, m_backupDirectory, BackupRequestFor(m_controller->SelectedItem(kTargetSide)));
}

// The driver check, run modally; "Open Config" posts the Config command.
void CConverterDlg::OnDriverCheck() {
  CDriverCheckDlg dialog(
      RunDriverCheck(), [this](const QString& address) { OpenUrl(address); }, this);
  if (dialog.exec() == QDialog::Accepted) QTimer::singleShot(0, this, [this] { Dispatch(kCmdConfigureButton); });
}

CDBTreeView* CConverterDlg::SourceTreeView() const { return static_cast<CDBTreeView*>(m_sourceTree); }

CDBTreeView* CConverterDlg::TargetTreeView() const { return static_cast<CDBTreeView*>(m_targetTree); }

void CConverterDlg::SendToTargetTree(int commandId) { TargetTreeView()->Commands().Dispatch(commandId); }

void CConverterDlg::SendToSourceTree(int commandId) { SourceTreeView()->Commands().Dispatch(commandId); }

// The item's level and label from the source tree's model; a table's database is its
// grandparent (the item above its Tables folder).
std::optional<TreeItemInfo> CConverterDlg::SourceTreeItemAt(const QPoint& viewportPos) const {
  CDBTreeView* tree = SourceTreeView();
  std::optional<SelectedTreeItem> item = tree->Model().ItemInfo(tree->ItemId(tree->itemAt(viewportPos)));
  if (!item) return std::nullopt;
  TreeItemInfo info;
  info.level = item->level;
  info.text = item->text;
  info.database = item->grandparentText;
  return info;
}

bool CConverterDlg::TargetRootSelected() const {
  std::optional<SelectedTreeItem> item = m_controller->SelectedItem(kTargetSide);
  return item && item->id == m_controller->Tree(kTargetSide).Items()->root;
}

}  // namespace transita
