// The main window's hooks for the commands whose parts arrive later: connecting, migrating,
// deleting, backing up, the driver check, the tree commands and the tree items' levels. Each
// hook stays empty (the command does nothing) until the part that owns it fills it in.
#include <QTreeWidget>

#include "app/CConverterDlg.h"
#include "app/WindowController.h"

namespace transita {

void CConverterDlg::InstallTaskProcedures() {}

void CConverterDlg::OnConfigure() {}

void CConverterDlg::OnConnect() { m_controller->ConnectCommand(); }

void CConverterDlg::OnMigrate() {}

void CConverterDlg::OnDeleteSelected() {}

void CConverterDlg::OnBackup() {}

void CConverterDlg::OnDriverCheck() {}

void CConverterDlg::SendToTargetTree(int commandId) {}

void CConverterDlg::SendToSourceTree(int commandId) {}

std::shared_ptr<Session> WindowController::SideSession(int side) const {
  return MigrationController::SideSession(side);
}

// Items carry their level in Qt::UserRole; a table's database is its grandparent (the item
// above its Tables folder).
std::optional<TreeItemInfo> CConverterDlg::SourceTreeItemAt(const QPoint& viewportPos) const {
  QTreeWidgetItem* item = m_sourceTree->itemAt(viewportPos);
  if (!item) return std::nullopt;
  TreeItemInfo info;
  info.level = item->data(0, Qt::UserRole).isValid() ? item->data(0, Qt::UserRole).toInt() : -1;
  info.text = item->text(0).toStdString();
  if (item->parent() && item->parent()->parent())
    info.database = item->parent()->parent()->text(0).toStdString();
  return info;
}

bool CConverterDlg::TargetRootSelected() const {
  QTreeWidgetItem* item = m_targetTree->currentItem();
  return item && item->isSelected() && !item->parent() &&
         m_targetTree->indexOfTopLevelItem(item) == 0;
}

}  // namespace transita
