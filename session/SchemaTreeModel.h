// The model behind one schema tree: the side's DBConnection, the tree's items (root, databases,
// the "Tables" and "Views" folders with tables, views, fields and indexes), the loading flag and
// the selection. ReloadTree rebuilds the items from the side's connection: the databases and
// the current database's tables and views, each with its empty "Fields" (and "Indexes") folder;
// a table's fields and indexes are read when LoadDetails asks for them (its item expanded, or a
// path through them selected), once per connection. The widget (CDBTreeView) only shows the
// finished items, and the commands read the selection here, so the logic runs without a window.
//
// Threads: any. The connection, the items and the selection sit under the model's own short
// lock. ReloadTree reads the schema on the calling thread (the UI thread, or the runner for a
// task) without that lock and then swaps the finished items in at once; the listener is called
// afterwards, with no lock held, and must carry the items over to the UI thread itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/SchemaRecords.h"
#include "session/DBConnection.h"

namespace transita {

class Controller;

// The selection levels of tree items; an item's image index is its level.
enum TreeLevel : int {
  kLevelRoot = 0,
  kLevelDatabase = 1,
  kLevelTable = 2,
  kLevelTablesFolder = 3,
  kLevelField = 4,
  kLevelFieldsFolder = 5,
  kLevelIndex = 6,
  kLevelIndexesFolder = 7,
  kLevelView = 8,
  kLevelViewsFolder = 9,
};

inline constexpr const char* kTablesFolderLabel = "Tables";
inline constexpr const char* kViewsFolderLabel = "Views";
inline constexpr const char* kFieldsFolderLabel = "Fields";
inline constexpr const char* kIndexesFolderLabel = "Indexes";
inline constexpr const char* kDefaultRootLabel = "DATABASES";

struct TreeItem {
  int id = -1;      // index in TreeItems::items
  int parent = -1;  // -1 at the top level
  int level = 0;
  std::string text;
  // A field's type as its DBMS names it ("int", "varchar(80)", "TEXT"); empty for other items
  // and for a type the tree has no name for. The label stays the bare name the commands use.
  std::string type;
  std::vector<int> children;  // in order
  // A table or view whose fields and indexes are not read yet (its folders are empty).
  bool detailsPending = false;
};

// One finished set of items. Immutable once published; ids are valid within its generation
// (a reload starts a new generation; removing an item or renaming one keeps it).
struct TreeItems {
  uint64_t generation = 0;
  std::vector<TreeItem> items;
  std::vector<int> topLevel;
  std::vector<int> expanded;  // items shown expanded after the reload
  int root = -1;
  int currentDatabase = -1;
  int tablesFolder = -1;
  int viewsFolder = -1;

  const TreeItem* Find(int id) const { return id >= 0 && id < static_cast<int>(items.size()) ? &items[id] : nullptr; }
  // Whether the item is still in the tree (not removed).
  bool Contains(int id) const;
  // The first item reached by following labels from the top level (compared exactly).
  std::optional<int> FindPath(const std::vector<std::string>& labels) const;
  // The table or view an item is or belongs to (its folders, fields and indexes); -1 for none.
  int OwningTable(int id) const;
  // Whether the item is a table or view, or a folder of one, whose details are not read yet.
  bool DetailsPending(int id) const;
};

// What the commands need of an item: its level, label, and its parent's and grandparent's
// labels (empty when missing).
struct SelectedTreeItem {
  int id = -1;
  int level = -1;
  std::string text;
  std::string parentText;
  std::string grandparentText;
};

// The main menu after a click or selection in a tree: which of the top-level menus 2
// ("D&atabases"), 3 ("&Database") and 4 ("&Table") is shown (the other two are hidden; -1
// hides all three), and which items are enabled (true) or grayed (false); items not listed keep
// their state. `side` is the connection's side: 0 source, 1 target, -1 not connected.
struct TreeMenuState {
  int visibleTopMenu = -1;
  std::vector<std::pair<int, bool>> items;
};
TreeMenuState MenuStateForSelection(int level, int side);

class SchemaTreeModel {
 public:
  using Listener = std::function<void(std::shared_ptr<const TreeItems>)>;

  // `side`: 0 source tree, 1 target tree (the construction side, not DBConnection::side).
  SchemaTreeModel(Controller& owner, int side);

  int TreeSide() const { return m_side; }

  // A copy of the connection state. Thread: any.
  DBConnection Connection() const;
  void SetConnection(DBConnection connection);
  // Changes the connection under the lock.
  void UpdateConnection(const std::function<void(DBConnection&)>& change);
  void SetCurrentDatabase(const std::string& name);
  // Drops the side's references to its session and data source and sets side -1.
  void ReleaseConnection();

  // Rebuilds the items from the connection (see the rules in the .cpp).
  void ReloadTree();
  // Reads the fields and (for a table) the indexes of the table or view that `id` is or belongs
  // to, when they are not read yet: one COLUMNS and one INDEXES rowset of that table alone. The
  // new items keep the generation (the ids shown stay valid) and are handed to the listener.
  // False when `id` is no such item of the items shown now or the side is not connected, or
  // when `cancelled` was set before the read ended (what it read is dropped and the table stays
  // pending, so that a later expansion reads it again). May wait on the server (up to its
  // request timeout): the window calls it away from its thread.
  bool LoadDetails(int id, const std::atomic<bool>* cancelled = nullptr);

  // The items shown now (never null).
  std::shared_ptr<const TreeItems> Items() const;
  // The rows of the TABLES rowset (type TABLE) the last reload read, when the tree shows
  // `database` from them; null otherwise (another database, no list, not connected). A task
  // that plans one table's sheet takes them instead of reading the database's list again:
  // the tables a user can pick are those the tree lists.
  std::shared_ptr<const std::vector<TableRecord>> TableList(const std::string& database) const;
  bool IsLoading() const { return m_loading.load(); }

  // The selection (the item the tree control has selected). Select ignores an id of another
  // generation or one no longer in the tree and returns false then.
  bool Select(uint64_t generation, int id);
  // Selects the item of a label path; a path through a table's fields or indexes reads them
  // first (LoadDetails).
  bool SelectPath(const std::vector<std::string>& labels);
  void ClearSelection();
  std::optional<SelectedTreeItem> SelectedItem() const;
  // The remembered selection: the last selected item, or after a reload the current
  // database item.
  std::optional<SelectedTreeItem> RememberedItem() const;
  std::optional<SelectedTreeItem> ItemInfo(int id) const;
  // The labels of the children of an item, in order.
  std::vector<std::string> ChildLabels(int id) const;

  // Removes an item with its children (a dragged item moved away); false when not found.
  bool RemoveItem(int id);
  // Changes an item's label (an accepted rename).
  bool SetItemText(int id, const std::string& text);

  // Called after every change of the items, on the thread that made it, with no lock held.
  // The model keeps only a weak reference: the listener's owner ends it by dropping it (the
  // widget may outlive the model at the window's end).
  void SetListener(const std::shared_ptr<Listener>& listener);

 private:
  std::shared_ptr<TreeItems> BuildItems(const DBConnection& connection, std::string& currentDatabase,
                                        bool& sourceNameFailed,
                                        std::shared_ptr<const std::vector<TableRecord>>& tables);
  void Publish(std::shared_ptr<const TreeItems> items);
  std::optional<SelectedTreeItem> InfoLocked(const TreeItems& items, int id) const;

  Controller& m_owner;
  const int m_side;
  mutable std::mutex m_mutex;
  DBConnection m_connection;
  std::shared_ptr<const TreeItems> m_items;
  std::shared_ptr<const std::vector<TableRecord>> m_tables;  // of m_tablesDatabase
  std::string m_tablesDatabase;
  int m_selected = -1;
  int m_remembered = -1;
  uint64_t m_nextGeneration = 1;
  std::weak_ptr<Listener> m_listener;
  std::mutex m_reloadMutex;  // one reload at a time; never taken under m_mutex
  std::atomic<bool> m_loading{false};
};

}  // namespace transita
