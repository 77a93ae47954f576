// The requests of tree selections, and the names a tree shows.
#include "session/ObjectRequests.h"

namespace transita {

// Translates between tree positions and plain names. A selection becomes a request through its
// level, which decides whether the database name is read from the item's own label, its parent's
// or its grandparent's. The lookups go the other way, each reading one set of items fetched once
// at its start, so all their steps see the same tree.
NamedObject NamedObjectOf(const std::optional<SelectedTreeItem>& item) {
  if (!item) return {};
  switch (item->level) {
    case kLevelRoot:
      return {ObjectKind::DataSource, {}, {}};
    case kLevelDatabase:
      return {ObjectKind::Database, item->text, {}};
    case kLevelTablesFolder:
      return {ObjectKind::Tables, item->parentText, {}};
    case kLevelViewsFolder:
      return {ObjectKind::Views, item->parentText, {}};
    // With Sales > Tables > Orders selected, this gives {Table, "Sales", "Orders"}; the folder
    // between them is skipped.
    case kLevelTable:
      return {ObjectKind::Table, item->grandparentText, item->text};
    case kLevelView:
      return {ObjectKind::View, item->grandparentText, item->text};
    default:
      return {ObjectKind::Part, {}, {}};
  }
}

MigrationRequest MigrationRequestFor(const std::optional<SelectedTreeItem>& source,
                                     const std::optional<SelectedTreeItem>& target) {
  return {NamedObjectOf(source), NamedObjectOf(target)};
}

BackupRequest BackupRequestFor(const std::optional<SelectedTreeItem>& target) { return {NamedObjectOf(target)}; }

std::optional<std::string> CurrentDatabaseName(const SchemaTreeModel& tree) {
  // Held until the return, because the pointers from Find point into these items.
  const std::shared_ptr<const TreeItems> items = tree.Items();
  const TreeItem* database = items->Find(items->currentDatabase);
  if (!database) return std::nullopt;
  return database->text;
}

std::optional<std::string> FirstDatabaseName(const SchemaTreeModel& tree) {
  const std::shared_ptr<const TreeItems> items = tree.Items();
  const TreeItem* root = items->Find(items->root);
  if (!root || root->children.empty()) return std::nullopt;
  // First in the root's child order, whichever database is current.
  const TreeItem* database = items->Find(root->children.front());
  if (!database) return std::nullopt;
  return database->text;
}

std::optional<NamedObject> CurrentDatabaseObject(const SchemaTreeModel& tree, const std::string& name) {
  const std::shared_ptr<const TreeItems> items = tree.Items();
  const TreeItem* database = items->Find(items->currentDatabase);
  if (!database) return std::nullopt;
  // This order settles a label shared by a table and a view: the table wins. A folder that isn't
  // found is skipped, so the other is still searched.
  for (int folder : {items->tablesFolder, items->viewsFolder}) {
    const TreeItem* f = items->Find(folder);
    if (!f) continue;
    for (int child : f->children) {
      const TreeItem* item = items->Find(child);
      // The match is exact, including case: "orders" does not find "Orders".
      if (item && item->text == name)
        return NamedObject{item->level == kLevelView ? ObjectKind::View : ObjectKind::Table, database->text,
                           item->text};
    }
  }
  return std::nullopt;
}

}  // namespace transita
