// The schema tree's model: the reload rules and the selection.
#include "session/SchemaTreeModel.h"

#include <algorithm>
#include <cctype>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelData.h"
#include "platform/Text.h"
#include "port/Controller.h"

namespace transita {
namespace {

std::string RemoveAll(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// Builds items in a fresh TreeItems; an item is always appended after its parent's children.
class ItemBuilder {
 public:
  explicit ItemBuilder(TreeItems& items) : m_items(items) {}
  int Add(int parent, int level, std::string text) {
    TreeItem item;
    item.id = static_cast<int>(m_items.items.size());
    item.parent = parent;
    item.level = level;
    item.text = std::move(text);
    m_items.items.push_back(std::move(item));
    const int id = m_items.items.back().id;
    if (parent < 0)
      m_items.topLevel.push_back(id);
    else
      m_items.items[parent].children.push_back(id);
    return id;
  }
  void Expand(int id) {
    if (id >= 0) m_items.expanded.push_back(id);
  }

 private:
  TreeItems& m_items;
};

// A table or view with its empty "Fields" folder (and, for a table, "Indexes"): what they hold
// is read when the item is first asked for (SchemaTreeModel::LoadDetails).
void AddTableOrView(ItemBuilder& builder, TreeItems& items, const std::string& name, int level) {
  const bool table = level == kLevelTable;
  const int folder = table ? items.tablesFolder : items.viewsFolder;
  const int item = builder.Add(folder, level, name);
  builder.Add(item, kLevelFieldsFolder, kFieldsFolderLabel);
  if (table) builder.Add(item, kLevelIndexesFolder, kIndexesFolderLabel);
  items.items[item].detailsPending = true;
}

// A length in a type name: "max" for none or one past what a fixed length may be.
std::string LengthText(uint32_t length) {
  return length == 0 || length > 8000 ? std::string("max") : std::to_string(length);
}

// A SQL Server column's type by its OLE DB type, as the server's own declarations spell it.
std::string SqlServerTypeName(const ColumnRecord& column) {
  switch (column.dataType) {
    case DBTYPE_I2:
      return "smallint";
    case DBTYPE_I4:
      return "int";
    case DBTYPE_I8:
      return "bigint";
    case DBTYPE_UI1:
      return "tinyint";
    case DBTYPE_R4:
      return "real";
    case DBTYPE_R8:
      return "float";
    case DBTYPE_CY:
      return "money";
    case DBTYPE_BOOL:
      return "bit";
    case DBTYPE_GUID:
      return "uniqueidentifier";
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
      return "datetime";
    case DBTYPE_DBDATE:
      return "date";
    case DBTYPE_DBTIME:
      return "time";
    case DBTYPE_NUMERIC:
    case DBTYPE_DECIMAL:
      return "decimal(" + std::to_string(column.numericPrecision) + "," + std::to_string(column.numericScale) + ")";
    case DBTYPE_STR:
      return "varchar(" + LengthText(column.characterMaximumLength) + ")";
    case DBTYPE_WSTR:
      return "nvarchar(" + LengthText(column.characterMaximumLength) + ")";
    case DBTYPE_BYTES:
      return "varbinary(" + LengthText(column.characterMaximumLength) + ")";
    default:
      return {};
  }
}

// Whose names a field's type takes: the source's, or the workbook provider's.
enum class TypeNames { SqlServer, Jet, Workbook };

std::string FieldTypeName(const ColumnRecord& column, TypeNames names) {
  switch (names) {
    case TypeNames::Jet:
      return MSEXCEL_JetTypeName(column.columnFlags, column.dataType, column.characterMaximumLength);
    case TypeNames::Workbook:
      return MSEXCEL_TypeName(column.columnFlags, column.dataType, column.characterMaximumLength);
    case TypeNames::SqlServer:
      break;
  }
  return SqlServerTypeName(column);
}

struct FieldDetail {
  std::string name;
  std::string type;
};

// The fields (with their types) and (tables only) the index names of one table, one per index
// column. A rowset that cannot be opened leaves its list empty, as the tree has always shown it.
struct TableDetails {
  std::vector<FieldDetail> fields;
  std::vector<std::string> indexes;
};
TableDetails ReadTableDetails(Session& session, const std::string& name, bool table,
                              const std::optional<std::string>& catalog, TypeNames names) {
  TableDetails details;
  Restrictions columnRestrictions = ColumnsOfTable(name);
  columnRestrictions[0] = catalog;
  SchemaRowset columns;
  if (OpenSchemaRowset(session, SchemaId::Columns, columnRestrictions, columns) == S_OK) {
    ColumnRecord column;
    while (FetchNext(columns, column))
      details.fields.push_back({column.columnName, TrimRight(FieldTypeName(column, names), kBlanks)});
    CloseRowset(columns);
  }
  if (!table) return details;
  Restrictions indexRestrictions = IndexesOfTable(name);
  indexRestrictions[0] = catalog;
  SchemaRowset indexRows;
  if (OpenSchemaRowset(session, SchemaId::Indexes, indexRestrictions, indexRows) == S_OK) {
    IndexRecord index;
    while (FetchNext(indexRows, index))
      if (!TrimRight(index.indexName, kBlanks).empty()) details.indexes.push_back(index.indexName);
    CloseRowset(indexRows);
  }
  return details;
}

// The item on `labels` (from the top level) whose details are pending and that the path goes
// on into, at least to one of its fields or indexes; -1 for none.
int PendingOnPath(const TreeItems& items, const std::vector<std::string>& labels) {
  const std::vector<int>* level = &items.topLevel;
  for (size_t depth = 0; depth < labels.size(); ++depth) {
    int found = -1;
    for (int id : *level)
      if (items.items[id].text == labels[depth]) {
        found = id;
        break;
      }
    if (found < 0) return -1;
    if (items.items[found].detailsPending) return depth + 2 < labels.size() ? found : -1;
    level = &items.items[found].children;
  }
  return -1;
}

}  // namespace

TreeMenuState MenuStateForSelection(int level, int side) {
  constexpr int kNewDatabase = 32775, kDeleteDatabase = 32772, kClearAllTables = 32773, kClearAllData = 32790;
  constexpr int kMigrationCondition = 32776, kDropTable = 32787, kDropView = 32788, kRenameTable = 32789;
  TreeMenuState state;
  const bool target = side == 1;
  switch (level) {
    case kLevelRoot:
      state.visibleTopMenu = 2;
      state.items = {{kNewDatabase, target}};
      break;
    case kLevelDatabase:
      state.visibleTopMenu = 3;
      state.items = {{kDeleteDatabase, target}, {kClearAllTables, target}, {kClearAllData, target}};
      break;
    case kLevelTable:
    case kLevelView:
      state.visibleTopMenu = 4;
      if (side == 0) {
        state.items = {{kMigrationCondition, true}, {kDropTable, false}, {kDropView, false}, {kRenameTable, false}};
      } else if (target && level == kLevelTable) {
        state.items = {{kDropTable, true}, {kRenameTable, true}, {kDropView, false}, {kMigrationCondition, false}};
      } else if (target) {
        state.items = {{kDropView, true}, {kDropTable, false}, {kMigrationCondition, false}, {kRenameTable, false}};
      }
      break;
    default:
      break;
  }
  return state;
}

bool TreeItems::Contains(int id) const {
  const TreeItem* item = Find(id);
  if (!item) return false;
  const std::vector<int>& siblings = item->parent < 0 ? topLevel : items[item->parent].children;
  if (std::find(siblings.begin(), siblings.end(), id) == siblings.end()) return false;
  return item->parent < 0 || Contains(item->parent);
}

int TreeItems::OwningTable(int id) const {
  for (const TreeItem* item = Find(id); item; item = Find(item->parent))
    if (item->level == kLevelTable || item->level == kLevelView) return item->id;
  return -1;
}

bool TreeItems::DetailsPending(int id) const {
  const TreeItem* item = Find(id);
  if (!item) return false;
  if (item->level == kLevelFieldsFolder || item->level == kLevelIndexesFolder) item = Find(item->parent);
  return item && (item->level == kLevelTable || item->level == kLevelView) && item->detailsPending;
}

std::optional<int> TreeItems::FindPath(const std::vector<std::string>& labels) const {
  const std::vector<int>* level = &topLevel;
  std::optional<int> found;
  for (const std::string& label : labels) {
    found.reset();
    for (int id : *level) {
      if (items[id].text == label) {
        found = id;
        break;
      }
    }
    if (!found) return std::nullopt;
    level = &items[*found].children;
  }
  return found;
}

SchemaTreeModel::SchemaTreeModel(Controller& owner, int side)
    : m_owner(owner), m_side(side), m_items(std::make_shared<TreeItems>()) {
  m_connection.owner = &owner;
}

DBConnection SchemaTreeModel::Connection() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connection;
}

void SchemaTreeModel::SetConnection(DBConnection connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tables.reset();  // of the connection before
  m_connection = std::move(connection);
  m_connection.owner = &m_owner;
}

void SchemaTreeModel::UpdateConnection(const std::function<void(DBConnection&)>& change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  change(m_connection);
}

void SchemaTreeModel::SetCurrentDatabase(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connection.currentDatabase = name;
}

void SchemaTreeModel::ReleaseConnection() {
  std::shared_ptr<Session> session;
  std::shared_ptr<DataSource> dataSource;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    session = std::move(m_connection.session);
    dataSource = std::move(m_connection.dataSource);
    m_connection.session.reset();
    m_connection.dataSource.reset();
    m_connection.side = -1;
    m_tables.reset();
  }
  // The session first, then the data source, outside the lock (a provider may take time).
  session.reset();
  dataSource.reset();
}

std::shared_ptr<TreeItems> SchemaTreeModel::BuildItems(const DBConnection& connection, std::string& currentDatabase,
                                                       bool& sourceNameFailed,
                                                       std::shared_ptr<const std::vector<TableRecord>>& tableList) {
  auto items = std::make_shared<TreeItems>();
  ItemBuilder builder(*items);
  if (!connection.IsConnected()) return items;
  Session& session = *connection.session;
  DataSource& dataSource = *connection.dataSource;

  // The root: the data source's name.
  std::optional<std::string> sourceName =
      GetDataSourceInfoText(dataSource, PropertySetId::DataSourceInfo, DBPROP_DATASOURCENAME);
  sourceNameFailed = !sourceName;
  const std::string rootLabel = sourceName && !sourceName->empty() ? *sourceName : kDefaultRootLabel;
  items->root = builder.Add(-1, kLevelRoot, rootLabel);

  // The databases: the workbook file alone, or the provider's catalogs.
  if (EqualNoCase(connection.provider, kJetProgId)) {
    const std::string label = connection.dbmsType == kDbmsTypeExcel ? RemoveAll(rootLabel, ".xls") : rootLabel;
    builder.Add(items->root, kLevelDatabase, label);
  } else if (EqualNoCase(connection.provider, kAceProgId)) {
    // An Excel 2007+ workbook keeps its whole name (".xlsx" is no ".xls" to cut).
    builder.Add(items->root, kLevelDatabase, MSEXCEL_CatalogOfPath(rootLabel));
  } else {
    SchemaRowset catalogs;
    if (OpenSchemaRowset(session, SchemaId::Catalogs, {}, catalogs) != S_OK) {
      m_owner.OutputMessage("%s", ProviderErrorText(&session, InterfaceId::IDBSchemaRowset).c_str());
    } else {
      if (connection.dbmsType == kDbmsTypeExcel) currentDatabase = RemoveAll(currentDatabase, ".xls");
      CatalogRecord catalog;
      while (FetchNext(catalogs, catalog)) builder.Add(items->root, kLevelDatabase, catalog.catalogName);
      CloseRowset(catalogs);
    }
  }

  if (currentDatabase.empty()) {
    if (std::optional<std::string> current =
            GetDataSourceInfoText(dataSource, PropertySetId::DataSource, DBPROP_CURRENTCATALOG))
      currentDatabase = *current;
  }
  if (currentDatabase.empty() || EqualNoCase(currentDatabase, "null")) {
    builder.Expand(items->root);
    return items;
  }

  // The current database's item, or none: the folders then go to the top level. The name as
  // spelt wins (a server whose names keep their case may hold "SalesEU" and "saleseu"), else
  // the first that differs from it in case only.
  for (int child : items->items[items->root].children) {
    if (items->items[child].text == currentDatabase) {
      items->currentDatabase = child;
      break;
    }
    if (items->currentDatabase < 0 && EqualNoCase(items->items[child].text, currentDatabase))
      items->currentDatabase = child;
  }
  items->tablesFolder = builder.Add(items->currentDatabase, kLevelTablesFolder, kTablesFolderLabel);
  items->viewsFolder = builder.Add(items->currentDatabase, kLevelViewsFolder, kViewsFolderLabel);

  SchemaRowset tables;
  if (OpenSchemaRowset(session, SchemaId::Tables, TableTypeRestriction("TABLE"), tables) != S_OK) return items;
  std::vector<TableRecord> tableRows;
  TableRecord table;
  while (FetchNext(tables, table)) tableRows.push_back(table);
  CloseRowset(tables);
  tableList = std::make_shared<const std::vector<TableRecord>>(tableRows);
  // Every name of the source is shown, blanks and "$" included. A workbook lists each worksheet
  // as "<sheet>$" beside the table CREATE TABLE made on it: those are left out.
  const bool workbook = connection.dbmsType == kDbmsTypeExcel;
  for (const TableRecord& row : tableRows) {
    if (workbook && !row.tableName.empty() && row.tableName.back() == '$') continue;
    AddTableOrView(builder, *items, row.tableName, row.tableType == "VIEW" ? kLevelView : kLevelTable);
  }
  // The current database is shown expanded with its "Tables" folder open.
  if (items->currentDatabase >= 0) {
    builder.Expand(items->currentDatabase);
    builder.Expand(items->items[items->currentDatabase].children.front());
  }

  SchemaRowset views;
  if (OpenSchemaRowset(session, SchemaId::Tables, TableTypeRestriction("VIEW"), views) == S_OK) {
    std::vector<TableRecord> viewRows;
    TableRecord view;
    while (FetchNext(views, view)) viewRows.push_back(view);
    CloseRowset(views);
    for (const TableRecord& row : viewRows) {
      if (row.tableType != "VIEW" || row.tableSchema == "sys" || row.tableSchema == "INFORMATION_SCHEMA") continue;
      AddTableOrView(builder, *items, row.tableName, kLevelView);
    }
  }
  builder.Expand(items->root);
  return items;
}

void SchemaTreeModel::ReloadTree() {
  bool sourceNameFailed = false;
  std::shared_ptr<TreeItems> items;
  {
    // One reload at a time. The message box waits for the UI thread, so it is shown only after
    // this lock is given up (a reload on the UI thread may be waiting for it).
    std::lock_guard<std::mutex> reload(m_reloadMutex);
    m_loading = true;
    DBConnection connection = Connection();
    std::string currentDatabase = connection.currentDatabase;
    std::shared_ptr<const std::vector<TableRecord>> tables;
    items = BuildItems(connection, currentDatabase, sourceNameFailed, tables);
    connection = DBConnection();  // no reference of the reload outlives it
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      items->generation = m_nextGeneration++;
      m_connection.currentDatabase = currentDatabase;
      m_tables = std::move(tables);
      m_tablesDatabase = currentDatabase;
      m_items = items;
      m_selected = -1;
      m_remembered = items->currentDatabase;
    }
    m_loading = false;
  }
  Publish(items);
  if (sourceNameFailed) m_owner.GetPrompter().MessageBox("Get Datasource Name Error!");
}

bool SchemaTreeModel::LoadDetails(int id, const std::atomic<bool>* cancelled) {
  std::shared_ptr<TreeItems> copy;
  {
    std::lock_guard<std::mutex> reload(m_reloadMutex);
    std::shared_ptr<const TreeItems> items;
    DBConnection connection;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      items = m_items;
      connection = m_connection;
    }
    const int table = items->Contains(id) ? items->OwningTable(id) : -1;
    if (table < 0) return false;
    if (!items->items[table].detailsPending) return true;
    if (!connection.IsConnected()) return false;
    // The tree shows its current database; a source session a task has since switched to
    // another database is asked for that one by name.
    std::optional<std::string> catalog;
    if (connection.dbmsType == kDbmsTypeSqlServer && !connection.currentDatabase.empty() &&
        GetDataSourceInfoText(*connection.dataSource, PropertySetId::DataSource, DBPROP_CURRENTCATALOG) !=
            connection.currentDatabase)
      catalog = connection.currentDatabase;
    const TreeItem& item = items->items[table];
    const TypeNames names = connection.dbmsType != kDbmsTypeExcel          ? TypeNames::SqlServer
                            : EqualNoCase(connection.provider, kJetProgId) ? TypeNames::Jet
                                                                           : TypeNames::Workbook;
    const TableDetails details =
        ReadTableDetails(*connection.session, item.text, item.level == kLevelTable, catalog, names);
    connection = DBConnection();  // no reference of the load outlives it
    // The user gave up waiting: a read the server ended late (or broke off) is not shown.
    if (cancelled && cancelled->load()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A removal or rename may have replaced the items since (a reload cannot: it waits for
    // this one).
    if (!m_items->Contains(table) || !m_items->items[table].detailsPending) return m_items->Contains(table);
    copy = std::make_shared<TreeItems>(*m_items);
    ItemBuilder builder(*copy);
    const std::vector<int> folders = copy->items[table].children;
    for (int folder : folders) {
      const int level = copy->items[folder].level;
      if (level == kLevelFieldsFolder)
        for (const FieldDetail& field : details.fields)
          copy->items[builder.Add(folder, kLevelField, field.name)].type = field.type;
      if (level == kLevelIndexesFolder)
        for (const std::string& index : details.indexes) builder.Add(folder, kLevelIndex, index);
    }
    copy->items[table].detailsPending = false;
    m_items = copy;
  }
  Publish(copy);
  return true;
}

void SchemaTreeModel::Publish(std::shared_ptr<const TreeItems> items) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    listener = m_listener.lock();
  }
  if (listener && *listener) (*listener)(std::move(items));
}

std::shared_ptr<const TreeItems> SchemaTreeModel::Items() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_items;
}

std::shared_ptr<const std::vector<TableRecord>> SchemaTreeModel::TableList(const std::string& database) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_connection.IsConnected() || database.empty() || m_tablesDatabase != database ||
      m_connection.currentDatabase != database)
    return nullptr;
  return m_tables;
}

bool SchemaTreeModel::Select(uint64_t generation, int id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (generation != m_items->generation || !m_items->Contains(id)) return false;
  m_selected = id;
  m_remembered = id;
  return true;
}

bool SchemaTreeModel::SelectPath(const std::vector<std::string>& labels) {
  int pending = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pending = PendingOnPath(*m_items, labels);
  }
  if (pending >= 0) LoadDetails(pending);
  std::lock_guard<std::mutex> lock(m_mutex);
  std::optional<int> id = m_items->FindPath(labels);
  if (!id) return false;
  m_selected = *id;
  m_remembered = *id;
  return true;
}

void SchemaTreeModel::ClearSelection() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_selected = -1;
}

std::optional<SelectedTreeItem> SchemaTreeModel::InfoLocked(const TreeItems& items, int id) const {
  if (!items.Contains(id)) return std::nullopt;
  const TreeItem& item = items.items[id];
  SelectedTreeItem info;
  info.id = id;
  info.level = item.level;
  info.text = item.text;
  if (const TreeItem* parent = items.Find(item.parent)) {
    info.parentText = parent->text;
    if (const TreeItem* grandparent = items.Find(parent->parent)) info.grandparentText = grandparent->text;
  }
  return info;
}

std::optional<SelectedTreeItem> SchemaTreeModel::SelectedItem() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return InfoLocked(*m_items, m_selected);
}

std::optional<SelectedTreeItem> SchemaTreeModel::RememberedItem() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return InfoLocked(*m_items, m_remembered);
}

std::optional<SelectedTreeItem> SchemaTreeModel::ItemInfo(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return InfoLocked(*m_items, id);
}

std::vector<std::string> SchemaTreeModel::ChildLabels(int id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> labels;
  if (!m_items->Contains(id)) return labels;
  for (int child : m_items->items[id].children) labels.push_back(m_items->items[child].text);
  return labels;
}

bool SchemaTreeModel::RemoveItem(int id) {
  std::shared_ptr<TreeItems> copy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_items->Contains(id)) return false;
    copy = std::make_shared<TreeItems>(*m_items);
    const int parent = copy->items[id].parent;
    std::vector<int>& siblings = parent < 0 ? copy->topLevel : copy->items[parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), id));
    m_items = copy;
    if (!copy->Contains(m_selected)) m_selected = -1;
    if (!copy->Contains(m_remembered)) m_remembered = -1;
  }
  Publish(copy);
  return true;
}

bool SchemaTreeModel::SetItemText(int id, const std::string& text) {
  std::shared_ptr<TreeItems> copy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_items->Contains(id)) return false;
    copy = std::make_shared<TreeItems>(*m_items);
    copy->items[id].text = text;
    m_items = copy;
  }
  Publish(copy);
  return true;
}

void SchemaTreeModel::SetListener(const std::shared_ptr<Listener>& listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listener = listener;
}

}  // namespace transita
