// Requests built from names: what a migration or a backup acts on, named by its side (the
// request's field), its database, its object and the object's kind, never by tree items. The
// window turns its trees' selections into a request here, in the layer that owns the tree
// model; transita-cli builds one from its arguments and the names a side's tree shows; tests
// build them directly. The commands that take them are Converters/MigrateCommand.h and
// backup/BackupCommand.h.
// Thread: any (plain data; the lookups take a copy of the tree's items).
#pragma once

#include <optional>
#include <string>

#include "session/SchemaTreeModel.h"

namespace transita {

// What a request names on one side.
enum class ObjectKind {
  None,        // nothing (no selection)
  DataSource,  // the side's data source itself, above its databases (a tree's root)
  Database,    // a database
  Tables,      // the tables of a database (its "Tables" folder)
  Views,       // the views of a database (its "Views" folder)
  Table,       // one table
  View,        // one view
  Part,        // a field, an index or their folders: nothing a migration or backup acts on
};

struct NamedObject {
  ObjectKind kind = ObjectKind::None;
  std::string database;  // the database named or holding the object; empty for None, DataSource, Part
  std::string object;    // the table's or view's name (Table, View); empty otherwise

  bool operator==(const NamedObject&) const = default;
};

// A migration: the source object (a database, its tables or views, a table, a view) into the
// target (a database; or the data source, which clones a source database as a new one).
struct MigrationRequest {
  NamedObject source;
  NamedObject target;
};

// A backup of the target object (a database, its tables or views, a table, a view).
struct BackupRequest {
  NamedObject target;
};

// What a tree item names: its kind by level and the names of its database and object, read
// from its label, its parent's and its grandparent's (a table's database is the item above its
// "Tables" folder). No item names nothing (kind None).
NamedObject NamedObjectOf(const std::optional<SelectedTreeItem>& item);

// The requests of the window's selections (the two trees', or the target tree's).
MigrationRequest MigrationRequestFor(const std::optional<SelectedTreeItem>& source,
                                     const std::optional<SelectedTreeItem>& target);
BackupRequest BackupRequestFor(const std::optional<SelectedTreeItem>& target);

// The names a side's tree shows, for a request built from names: the current database's label,
// the first database below the data source, and the table or view of the current database
// with that label (kind Table or View; tables are looked at first). nullopt when the tree
// shows none.
std::optional<std::string> CurrentDatabaseName(const SchemaTreeModel& tree);
std::optional<std::string> FirstDatabaseName(const SchemaTreeModel& tree);
std::optional<NamedObject> CurrentDatabaseObject(const SchemaTreeModel& tree, const std::string& name);

}  // namespace transita
