// The schema tree widget: showing the model, the menu state, the context menus, the double
// click, label editing and drag and drop between the two trees.
#include "window/trees/CDBTreeView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <unordered_map>
#include <unordered_set>

#include "backup/Restore.h"
#include "objects/TargetObjectCommands.h"
#include "session/MigrationController.h"
#include "window/trees/TreeImages.h"
#include "window/widgets/Controls.h"
#include "window/widgets/MainWindowPort.h"

namespace transita {
namespace {

// Shows one side's schema as a tree widget and turns mouse, keyboard and drag input into model
// selections and commands. Snapshots from the model arrive through a listener as queued calls, and
// ShowItems makes the widget items match them. Each widget item carries its level and model id,
// which lead from a click back to the model's item. m_shown is the snapshot on display; ids have
// meaning only together with its generation. Context menus, double clicks and drops put their item
// into the model's selection before asking for a command.
constexpr int kIdRole = Qt::UserRole + 1;  // the model's item id; Qt::UserRole holds the level
constexpr const char* kDragFormat = "application/x-transita-tree-item";

// The one drag in progress in the process.
struct DragState {
  // Turns null by itself if the tree is destroyed during the drag.
  QPointer<CDBTreeView> tree;
  bool inProgress = false;
};
DragState& Drag() {
  static DragState state;
  return state;
}

// Strips spaces only, not tabs. A text of nothing but spaces gives an empty string, for which
// BuildContextMenu offers no menu.
std::string TrimLeft(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Ends a label edit through the tree: the new label is taken only when the rename succeeds.
class RenameDelegate : public QStyledItemDelegate {
 public:
  explicit RenameDelegate(CDBTreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && m_tree->EndRename(line->text())) QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  CDBTreeView* m_tree;
};

}  // namespace

CDBTreeView::CDBTreeView(MainWindowPort& window, SchemaTreeModel& model, Side side, QWidget* parent)
    : QTreeWidget(parent), m_window(window), m_model(model), m_side(side) {
  ui::SetControlId(this, side == kTargetSide ? kTargetTreeId : kSourceTreeId);
  setHeaderHidden(true);
  // A field's type in a second column, beside the longest name shown; the first column keeps
  // the bare names the commands and the label edit use.
  setColumnCount(2);
  header()->setStretchLastSection(true);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);  // buttons and lines at the root
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // Rename Table starts an edit
  setProperty("renameConfirmed", 0);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
  setExpandsOnDoubleClick(true);
  if (side == kTargetSide) {
    auto* delegate = new RenameDelegate(this);
    setItemDelegate(delegate);
    // However the editor closes, the mark is cleared, so a confirmation cannot carry over to the
    // next edit.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { setProperty("renameConfirmed", 0); });
  }
  connect(this, &QTreeWidget::itemSelectionChanged, this, &CDBTreeView::OnSelectionChanged);
  // Clicking the item that is already selected changes no selection, so the click is connected as
  // well to refresh the model's selection and the menus.
  connect(this, &QTreeWidget::itemClicked, this, [this] { OnSelectionChanged(); });
  connect(this, &QTreeWidget::itemExpanded, this, &CDBTreeView::OnItemExpanded);

  // The model may publish from another thread, while widgets may be touched only on their own; the
  // queued call makes that switch. The captured pointer keeps the snapshot alive until it is
  // shown.
  m_listener = std::make_shared<SchemaTreeModel::Listener>([this](std::shared_ptr<const TreeItems> items) {
    QMetaObject::invokeMethod(
        this,
        [this, items] {
          // A later snapshot may already have been queued; each is shown in turn.
          ShowItems(items);
        },
        Qt::QueuedConnection);
  });
  // The listener is set before the first showing, so a snapshot published in between is queued and
  // not missed. ShowItems drops whichever of the two is older by generation.
  m_model.SetListener(m_listener);
  ShowItems(m_model.Items());
}

CDBTreeView::~CDBTreeView() = default;

QTreeWidgetItem* CDBTreeView::RootItem() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }

// Gives -1 for a null item or one that carries no id.
int CDBTreeView::ItemId(const QTreeWidgetItem* item) const {
  return item && item->data(0, kIdRole).isValid() ? item->data(0, kIdRole).toInt() : -1;
}

// Walks the whole tree, so the cost grows with the number of items; null when the id is not on
// display. The cast is there because the iterator takes a non-const tree.
QTreeWidgetItem* CDBTreeView::ItemOf(int id) const {
  for (QTreeWidgetItemIterator it(const_cast<CDBTreeView*>(this)); *it; ++it)
    if (ItemId(*it) == id) return *it;
  return nullptr;
}

// Follows the labels down from the top level, one level per label, comparing the first column
// exactly. Among siblings with equal labels the first is taken. An empty list, or a label with no
// match, gives null.
QTreeWidgetItem* CDBTreeView::ItemAtPath(const QStringList& labels) const {
  QTreeWidgetItem* found = nullptr;
  for (const QString& label : labels) {
    const int count = found ? found->childCount() : topLevelItemCount();
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < count && !next; ++i) {
      QTreeWidgetItem* child = found ? found->child(i) : topLevelItem(i);
      if (child->text(0) == label) next = child;
    }
    if (!next) return nullptr;
    found = next;
  }
  return found;
}

// Either output may be null when the caller does not need it. Without a selection both are left
// untouched.
bool CDBTreeView::GetSelectedLevel(QTreeWidgetItem** item, int* level) const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return false;
  if (item) *item = selected.front();
  if (level) *level = selected.front()->data(0, Qt::UserRole).toInt();
  return true;
}

// Keeps the widget's and the model's selections in step; null clears both.
void CDBTreeView::SelectItem(QTreeWidgetItem* item) {
  if (!item) {
    clearSelection();
    m_model.ClearSelection();
    return;
  }
  setCurrentItem(item);
  item->setSelected(true);
  // The model is told directly because selecting an item that is already selected sends no signal,
  // and OnSelectionChanged does nothing while the model is loading.
  if (m_shown) m_model.Select(m_shown->generation, ItemId(item));
}

// Brings the widget to the given snapshot in one of two ways. The same generation is patched in
// place, so the surviving items keep their expansion and selection. Another generation may use the
// ids for different items, so the tree is cleared and built anew.
void CDBTreeView::ShowItems(std::shared_ptr<const TreeItems> items) {
  if (!items) return;
  // Two threads may publish at once (a reload on the runner, one here): the older snapshot's
  // queued call can arrive last. Generations only grow, so an older one is never shown over a
  // newer one, whose ids the model's selection expects.
  if (m_shown && items->generation < m_shown->generation) return;
  // While items are changed, the blocked signals and this flag keep the widget's own selection and
  // expansion changes from reaching the model or starting a read of a table's details.
  m_showing = true;
  const bool wasBlocked = blockSignals(true);
  // The highlight points at a widget item that may be deleted below, so it is dropped first.
  SetDropHighlight(nullptr);
  if (m_shown && m_shown->generation == items->generation) {
    // The same items less the removed ones, with their current labels.
    std::vector<QTreeWidgetItem*> gone;
    // Removed items are only collected here, because deleting one during the walk would leave the
    // iterator on a dead item.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
      const int id = ItemId(*it);
      if (!items->Contains(id))
        gone.push_back(*it);
      else {
        (*it)->setText(0, QString::fromStdString(items->items[id].text));
        (*it)->setText(1, QString::fromStdString(items->items[id].type));
      }
    }
    // Only the outermost removed items are deleted; each takes its children with it.
    std::unordered_set<QTreeWidgetItem*> goneSet(gone.begin(), gone.end());
    std::vector<QTreeWidgetItem*> outermost;
    for (QTreeWidgetItem* item : gone) {
      bool underGone = false;
      // Looks for a removed ancestor at any depth. If a table, its fields folder and a field are
      // all gone, only the table is deleted here; deleting the folder afterwards would free it a
      // second time.
      for (QTreeWidgetItem* p = item->parent(); p && !underGone; p = p->parent()) underGone = goneSet.count(p) != 0;
      if (!underGone) outermost.push_back(item);
    }
    for (QTreeWidgetItem* item : outermost) delete item;
    // The fields and indexes of a table read since (LoadDetails): new ids, each after its parent.
    if (items->items.size() > m_shown->items.size()) {
      std::unordered_map<int, QTreeWidgetItem*> shown;
      for (QTreeWidgetItemIterator it(this); *it; ++it) shown.emplace(ItemId(*it), *it);
      // Within a generation new items are appended, so their ids start at the old size: going from
      // 40 items to 46 adds ids 40 to 45. Each new widget joins the map at once, so that a later
      // item can find it as its parent.
      for (size_t id = m_shown->items.size(); id < items->items.size(); ++id) {
        const TreeItem& source = items->items[id];
        const auto parent = shown.find(source.parent);
        // An item whose parent is not on display is skipped, and so are its own children, since it
        // never enters the map.
        if (parent == shown.end() || !items->Contains(static_cast<int>(id))) continue;
        shown.emplace(static_cast<int>(id), NewItem(source, parent->second));
      }
    }
    // Reading a table's details changes which folders are still pending, so each item's expand
    // button is set again.
    for (QTreeWidgetItemIterator it(this); *it; ++it) ShowIndicator(*it, *items);
  } else {
    clear();
    std::vector<QTreeWidgetItem*> widgets(items->items.size(), nullptr);
    // Adds an item and then its children, depth first, in the snapshot's order. The widgets are
    // also filed by id, so that the expanded ids can be looked up afterwards.
    const std::function<void(int, QTreeWidgetItem*)> add = [&](int id, QTreeWidgetItem* parent) {
      QTreeWidgetItem* item = NewItem(items->items[id], parent);
      ShowIndicator(item, *items);
      widgets[id] = item;
      for (int child : items->items[id].children) add(child, item);
    };
    for (int id : items->topLevel) add(id, nullptr);
    for (int id : items->expanded)
      if (id >= 0 && id < static_cast<int>(widgets.size()) && widgets[id]) widgets[id]->setExpanded(true);
  }
  // Replaced only now, because the patching above compares the new snapshot with the previous one.
  m_shown = items;
  blockSignals(wasBlocked);
  m_showing = false;
  viewport()->update();
}

// Constructing the item with its parent appends it as the last child, so the order of calls is the
// order shown. Only the target side's items can be edited, as only there a label edit can rename a
// table.
QTreeWidgetItem* CDBTreeView::NewItem(const TreeItem& source, QTreeWidgetItem* parent) {
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
                              (m_side == kTargetSide ? Qt::ItemIsEditable : Qt::NoItemFlags);
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(source.text));
  if (!source.type.empty()) {
    item->setText(1, QString::fromStdString(source.type));
    item->setForeground(1, palette().brush(QPalette::PlaceholderText));
  }
  item->setIcon(0, TreeImage(source.level));
  item->setData(0, Qt::UserRole, source.level);
  item->setData(0, kIdRole, source.id);
  item->setFlags(flags);
  return item;
}

void CDBTreeView::ShowIndicator(QTreeWidgetItem* item, const TreeItems& items) {
  // A folder whose table is not read yet shows its expand button all the same.
  const int level = item->data(0, Qt::UserRole).toInt();
  // Other levels keep Qt's usual rule, a button only when there are children.
  if (level != kLevelFieldsFolder && level != kLevelIndexesFolder) return;
  item->setChildIndicatorPolicy(items.DetailsPending(ItemId(item)) ? QTreeWidgetItem::ShowIndicator
                                                                   : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Reads a table's fields and indexes the first time one of its pending folders is opened. The
// items read do not come back through this call; they arrive as a new snapshot in ShowItems.
void CDBTreeView::OnItemExpanded(QTreeWidgetItem* item) {
  if (m_showing || !m_shown) return;
  const int id = ItemId(item);
  if (!m_shown->DetailsPending(id)) return;
  // The read may wait on a server that stopped answering (up to its request timeout): it runs
  // away from the window's thread, with the busy box and its Cancel.
  SchemaTreeModel& model = m_model;
  const TreeItem* owner = m_shown->Find(m_shown->OwningTable(id));
  // The name is copied before the wait: RunAwayFromUi serves events, and a newer snapshot may
  // replace m_shown meanwhile, leaving the owner pointer without its item.
  const std::string table = owner ? owner->text : std::string();
  if (m_window.Controller().RunAwayFromUi(
          kBusyReadingTable, [&model, id](const CancelToken& token) { model.LoadDetails(id, &token.cancelled); }))
    return;
  // Cancelled: the item closes again, and the next expansion reads the table anew.
  const bool wasBlocked = blockSignals(true);
  // Signals are blocked here so that closing the item is not reported as a user's action.
  item->setExpanded(false);
  blockSignals(wasBlocked);
  m_window.Controller().OutputMessage(Severity::Warning, "[%s] %s", table.c_str(), kReadCancelledLog);
}

// Passes the user's selection to the model and then refreshes the menus from it. Changes made by
// ShowItems, or arriving during a load, are ignored.
void CDBTreeView::OnSelectionChanged() {
  if (m_showing || m_model.IsLoading()) return;
  QTreeWidgetItem* item = nullptr;
  int level = -1;
  if (!GetSelectedLevel(&item, &level)) return;  // no selection: the menu state stays
  if (m_shown) m_model.Select(m_shown->generation, ItemId(item));
  UpdateMenuState();
}

void CDBTreeView::UpdateMenuState() {
  std::optional<SelectedTreeItem> selected = m_model.SelectedItem();
  if (!selected) return;
  const TreeMenuState state = MenuStateForSelection(selected->level, m_model.Connection().side);
  // At most one of the menus at positions 2 to 4 is visible; a state naming none of them hides all
  // three.
  for (int position = 2; position <= 4; ++position)
    m_window.SetTopMenuVisible(position, position == state.visibleTopMenu);
  for (const auto& [command, enabled] : state.items) m_window.EnableCommand(command, enabled);
}

// Chooses a menu by the item's level and this tree's side, then removes the entries that do not
// apply. Null means that no menu opens, as for folders, fields and a database on the source side.
std::unique_ptr<QMenu> CDBTreeView::BuildContextMenu(const SelectedTreeItem& item) {
  int resource = 0;
  if (item.level == kLevelRoot)
    resource = kMenuDataSources;
  else if (item.level == kLevelDatabase && m_side == kTargetSide)
    resource = kMenuDatabase;
  else if (item.level == kLevelTable || item.level == kLevelView)
    resource = kMenuTable;
  if (resource == 0) return nullptr;
  const std::string name = TrimLeft(item.text);
  if (name.empty()) return nullptr;

  struct Entry {
    int id;
    QString text;
  };
  std::vector<Entry> entries;
  QString title;
  const int dbmsType = m_model.Connection().dbmsType;
  if (resource == kMenuDataSources) {
    title = "None";
    entries = {{32775, "New Database"}, {32774, "Change Charset"}, {32794, "Storage Engines"}};
    // Change Charset and Storage Engines stay only for type 2, and New Database only on the target
    // side. A source root of another type thus loses all three entries and gets no menu, while a
    // target root of another type offers New Database and the restore entry.
    std::erase_if(entries, [&](const Entry& e) {
      if ((e.id == 32774 || e.id == 32794) && dbmsType != 2) return true;
      return e.id == 32775 && m_side == kSourceSide;
    });
    if (m_side == kTargetSide) entries.push_back({kCmdRestoreBackup, kRestoreMenuText});
  } else if (resource == kMenuDatabase) {
    title = "Database";
    entries = {{32772, "Delete Database"}, {32773, "Clear all tables"}, {32790, "Clear all Data"}};
    entries.push_back({kCmdRestoreBackup, kRestoreMenuText});
  } else {
    title = "Table";
    entries = {{32776, "Migration Condition"}, {32787, "Drop Table"}, {32788, "Drop View"}, {32789, "Rename Table"}};
    const QString label = QString::fromStdString(item.text);
    if (m_side == kSourceSide) {
      // The source side offers the migration condition alone, for tables and views alike.
      std::erase_if(entries, [](const Entry& e) { return e.id != 32776; });
    } else if (item.level == kLevelTable) {
      // A target table keeps Drop Table and Rename Table, both completed with its label; for a
      // table "users" they read "Drop Table users" and "Rename Table users".
      std::erase_if(entries, [](const Entry& e) { return e.id == 32776 || e.id == 32788; });
      for (Entry& e : entries) e.text = (e.id == 32787 ? "Drop Table " : "Rename Table ") + label;
    } else {
      std::erase_if(entries, [](const Entry& e) { return e.id != 32788; });
      entries.front().text = "Drop View " + label;
    }
  }
  if (entries.empty()) return nullptr;

  auto menu = std::make_unique<QMenu>(title, this);
  menu->setProperty("menuResource", resource);
  for (const Entry& e : entries) {
    QAction* action = menu->addAction(e.text);
    ui::SetCommandId(action, e.id);
    // The id is copied because the entry list is gone when the action is triggered.
    const int id = e.id;
    connect(action, &QAction::triggered, this, [this, id] { m_commands.Dispatch(id); });
  }
  return menu;
}

// A click on empty space counts as one on the root. The item is selected first, since the menu is
// built from the model's selection and its commands act on that.
std::unique_ptr<QMenu> CDBTreeView::PrepareContextMenu(const QPoint& viewportPos) {
  QTreeWidgetItem* item = itemAt(viewportPos);
  if (!item) item = RootItem();
  if (!item) return nullptr;
  SelectItem(item);
  std::optional<SelectedTreeItem> info = m_model.SelectedItem();
  return info ? BuildContextMenu(*info) : nullptr;
}

void CDBTreeView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint global = event->globalPos();
  // From the keyboard the menu opens at the selected item, not wherever the pointer is.
  if (event->reason() == QContextMenuEvent::Keyboard && currentItem())
    global = viewport()->mapToGlobal(visualItemRect(currentItem()).center());
  // The global point is mapped back into the view, so a keyboard request finds the selected item
  // at its centre just as a click there would.
  std::unique_ptr<QMenu> menu = PrepareContextMenu(viewport()->mapFromGlobal(global));
  if (menu) menu->exec(global);
  event->accept();
}

// A key that is handled here is accepted and returns at once; everything else, including a listed
// key whose condition fails, goes to the tree's own handling.
void CDBTreeView::keyPressEvent(QKeyEvent* event) {
  QTreeWidgetItem* item = currentItem();
  const bool database = item && item->data(0, Qt::UserRole).toInt() == kLevelDatabase;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return on a database acts as a double click, but during a label edit the key is left to
      // the editor.
      if (database && state() != QAbstractItemView::EditingState) {
        SelectItem(item);
        OnDoubleClick();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Right:
      // Only a database without children is opened this way. One that has children keeps Right's
      // usual meaning of expanding or moving into it.
      if (database && item->childCount() == 0 && event->modifiers() == Qt::NoModifier) {
        SelectItem(item);
        OnDoubleClick();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Delete:
      if (m_side == kTargetSide && item && state() != QAbstractItemView::EditingState) {
        m_window.Dispatch(kCmdDeleteSelected);
        event->accept();
        return;
      }
      break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
      // F10 counts only together with Shift; the menu key needs no modifier.
      if ((event->key() == Qt::Key_Menu || event->modifiers() == Qt::ShiftModifier) && item) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, visualItemRect(item).center(),
                               viewport()->mapToGlobal(visualItemRect(item).center()));
        contextMenuEvent(&menu);
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QTreeWidget::keyPressEvent(event);
}

void CDBTreeView::OnDoubleClick() { m_window.Controller().Sides().DoubleClickSelected(m_side); }

void CDBTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item && item->data(0, Qt::UserRole).toInt() == kLevelDatabase) {
    // The selection is made at once and the action runs in a later turn, so DoubleClickSelected
    // finds this item selected.
    SelectItem(item);
    // After the control's own handling; the reload that follows arrives queued.
    QTimer::singleShot(0, this, [this] { OnDoubleClick(); });
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

// Acts only on a table of the target tree. The edit ends in RenameDelegate, which calls EndRename.
void CDBTreeView::BeginRename() {
  if (m_side != kTargetSide) return;
  QTreeWidgetItem* item = currentItem();
  if (item && item->data(0, Qt::UserRole).toInt() == kLevelTable) editItem(item, 0);
}

// The mark is read and cleared before anything else, so one confirmation serves one edit. Any
// value but 1 refuses the edit, and with false the delegate leaves the old label in place.
bool CDBTreeView::EndRename(const QString& newText) {
  const int confirmed = property("renameConfirmed").toInt();
  setProperty("renameConfirmed", 0);
  if (confirmed != 1) return false;
  return RenameSelectedTable(m_window.Controller(), newText.toStdString());
}

// Moves the highlight from one item to another, or removes it when given null. At most one item is
// coloured at a time, and an empty brush gives the old one its normal background back.
void CDBTreeView::SetDropHighlight(QTreeWidgetItem* item) {
  if (m_dropHighlight == item) return;
  if (m_dropHighlight) m_dropHighlight->setBackground(0, QBrush());
  m_dropHighlight = item;
  if (item) item->setBackground(0, palette().highlight().color().lighter(160));
}

// Runs the whole drag: the exec call returns only after the drop or its cancellation, and the drag
// events of the trees are handled inside it.
void CDBTreeView::startDrag(Qt::DropActions) {
  QTreeWidgetItem* item = currentItem();
  if (!item) return;
  SelectItem(item);
  SetDropHighlight(item);
  Drag().tree = this;
  Drag().inProgress = true;
  // Both are noted before the drag because events are served during it and the tree may be
  // rebuilt. The widget item could then be gone, so it is not used after exec.
  const int draggedId = ItemId(item);
  const uint64_t generation = m_shown ? m_shown->generation : 0;

  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  // The format name alone marks the drag as one between these trees. The dragged item travels as
  // the source model's selection, so the data stays empty.
  mime->setData(kDragFormat, QByteArray());
  drag->setMimeData(mime);
  const QString text = item->text(0);
  // The icon takes 16 pixels with a margin of 1, and the text starts at 20. A text 60 pixels wide
  // gives an image of 84, leaving 4 spare on the right, and the height is at least 18 so that the
  // icon fits.
  QPixmap image(fontMetrics().horizontalAdvance(text) + 24, std::max(18, fontMetrics().height() + 2));
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    item->icon(0).paint(&p, QRect(1, 1, 16, 16));
    p.setPen(palette().text().color());
    p.drawText(QRect(20, 0, image.width() - 20, image.height()), Qt::AlignVCenter, text);
  }
  drag->setPixmap(image);
  drag->setHotSpot(QPoint(8, 8));
  const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  Drag().inProgress = false;
  Drag().tree = nullptr;
  // After a move, the dragged item leaves this tree's model. A changed generation means the id may
  // now belong to another item, so nothing is removed then.
  if (result == Qt::MoveAction && m_shown && m_shown->generation == generation) m_model.RemoveItem(draggedId);
  SetDropHighlight(nullptr);
}

void CDBTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(kDragFormat)) {
    event->ignore();
    return;
  }
  // Shift makes the drag a move; without it the drag is a copy. The action set by the drop is what
  // exec returns in startDrag.
  event->setDropAction((event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

void CDBTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasFormat(kDragFormat)) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // The bottom 70 pixels of the view stand for the root, whatever item lies there. In a view 400
  // pixels high, y = 329 still picks the item and y = 330 the root; DropAt must use the same limit
  // so that the drop lands where the highlight was.
  if (item && pos.y() < viewport()->height() - 70) {
    const int level = item->data(0, Qt::UserRole).toInt();
    // The target's root and databases open under the pointer, so that the drag can reach the items
    // inside.
    if (m_side == kTargetSide && (level == kLevelRoot || level == kLevelDatabase)) item->setExpanded(true);
    SetDropHighlight(item);
  } else {
    SetDropHighlight(RootItem());
  }
  // Scroll by one line near an edge of the client area.
  const QRect area = viewport()->rect();
  // Each move event scrolls one step. In a view 400 pixels high bottom() is 399, so y from 390 on
  // scrolls down and y below 10 scrolls up.
  if (pos.y() > area.bottom() - 10)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  else if (pos.y() < area.top() + 10)
    verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
  if (pos.x() < area.left() + 10)
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - horizontalScrollBar()->singleStep());
  else if (pos.x() > area.right() - 10)
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + horizontalScrollBar()->singleStep());
  event->setDropAction((event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

void CDBTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  SetDropHighlight(nullptr);
  event->accept();
}

// Settles the drop's destination and asks for the migration. A point on no item, or in the bottom
// strip, means the root.
bool CDBTreeView::DropAt(const QPoint& viewportPos) {
  QTreeWidgetItem* item = itemAt(viewportPos);
  if (!item || viewportPos.y() >= viewport()->height() - 70) item = RootItem();
  SetDropHighlight(nullptr);
  if (item) SelectItem(item);
  Drag().inProgress = false;
  // OnMigrate builds its request from the selections of both trees, so the destination must have
  // been selected before this command runs.
  m_window.DispatchLater(kCmdMigrateButton);
  return true;
}

void CDBTreeView::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(kDragFormat)) {
    event->ignore();
    return;
  }
  DropAt(event->position().toPoint());
  // Reports copy or move back to the tree where the drag began, which removes its item only for a
  // move.
  event->setDropAction((event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
  event->accept();
}

}  // namespace transita
