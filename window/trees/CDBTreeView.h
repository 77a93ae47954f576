// The schema tree widget of one side: it shows the items of its SchemaTreeModel and turns the
// user's clicks, right clicks, double clicks, label edits and drags into the model's selection,
// the main window's menu state, the context menus 151, 153 and 160, the database switch, the
// rename of a worksheet and the Migrate command. Its own command table receives the context
// menus' commands (and those the main window sends on).
// Thread: UI thread. The model's changes arrive queued (ShowItems), whichever thread made them.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include "dataaccess/Sides.h"
#include "session/SchemaTreeModel.h"
#include "window/widgets/CommandTable.h"

namespace transita {

class MainWindowPort;

// Context menu resources.
inline constexpr int kMenuDataSources = 151;
inline constexpr int kMenuDatabase = 153;
inline constexpr int kMenuTable = 160;

// What the window says while an expanded table's fields and indexes are read, and the log line
// of a read the user cancelled (after the table's name in brackets).
inline constexpr const char* kBusyReadingTable = "Reading the table...";
inline constexpr const char* kReadCancelledLog =
    "reading cancelled: expand the table again to read its fields and indexes.";

class CDBTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  // `side` 0 makes the source tree (ID 10002), 1 the target tree (ID 10004, label editing).
  CDBTreeView(MainWindowPort& window, SchemaTreeModel& model, Side side, QWidget* parent = nullptr);
  ~CDBTreeView() override;

  Side TreeSide() const { return m_side; }
  SchemaTreeModel& Model() { return m_model; }
  ui::CommandTable& Commands() { return m_commands; }

  // Whether an item is selected; with one, the item and its level.
  bool GetSelectedLevel(QTreeWidgetItem** item, int* level) const;
  // The model's id of a shown item (-1 for none) and the shown item of an id (null for none).
  int ItemId(const QTreeWidgetItem* item) const;
  QTreeWidgetItem* ItemOf(int id) const;
  // The item of a label path from the top level, or null.
  QTreeWidgetItem* ItemAtPath(const QStringList& labels) const;
  // Selects an item in the control and the model (null clears the selection).
  void SelectItem(QTreeWidgetItem* item);

  // Replaces what is shown with `items` (a new generation rebuilds; the same generation drops
  // removed items, takes new labels and adds the fields and indexes read since; an older
  // generation than the one shown is ignored).
  void ShowItems(std::shared_ptr<const TreeItems> items);

  // The context menu for an item as the right click builds it, or null when none is shown.
  std::unique_ptr<QMenu> BuildContextMenu(const SelectedTreeItem& item);
  // Right click at a viewport point: selects the item there (or the root) and returns its menu.
  std::unique_ptr<QMenu> PrepareContextMenu(const QPoint& viewportPos);

  // The main menu's state for the selected item (click and selection change).
  void UpdateMenuState();
  // The double click on the selected item.
  void OnDoubleClick();

  // Starts editing the selected item's label (Rename Table; target tree only).
  void BeginRename();
  // The end of a label edit: renames the worksheet when the rename was confirmed with Return.
  // Returns whether the new label is accepted. Clears the rename-confirmed flag.
  bool EndRename(const QString& newText);

  // The drop onto this tree at a viewport point: selects the item there (or the root), posts
  // Migrate (1035) to the main window. Returns false when no drag of ours is in progress.
  bool DropAt(const QPoint& viewportPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The keyboard's ways to what the mouse does: Enter (and Right on a database not yet listed)
  // switches to the database as a double click does; Delete deletes the target's selection;
  // F2 renames (the menu's key); Shift+F10 and the Menu key open the item's menu at the item.
  void keyPressEvent(QKeyEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void OnSelectionChanged();
  // A table or folder expanded for the first time reads the table's fields and indexes, away
  // from the window's thread (RunAwayFromUi: the busy box after a moment, and Cancel, which
  // closes the item again and leaves the table to be read at its next expansion).
  void OnItemExpanded(QTreeWidgetItem* item);
  QTreeWidgetItem* NewItem(const TreeItem& source, QTreeWidgetItem* parent);
  void ShowIndicator(QTreeWidgetItem* item, const TreeItems& items);
  void SetDropHighlight(QTreeWidgetItem* item);
  QTreeWidgetItem* RootItem() const;

  MainWindowPort& m_window;
  SchemaTreeModel& m_model;
  const Side m_side;
  ui::CommandTable m_commands;
  std::shared_ptr<const TreeItems> m_shown;
  bool m_showing = false;
  QTreeWidgetItem* m_dropHighlight = nullptr;
  std::shared_ptr<SchemaTreeModel::Listener> m_listener;  // the model holds it weakly
};

}  // namespace transita
