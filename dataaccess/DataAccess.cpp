// The operations of the data access layer over the provider interface: property sets, opening
// data sources and sessions, commands, text binding and fetching, schema records, ExecuteSql.
#include "dataaccess/DataAccess.h"

#include <strings.h>
#include <charconv>
#include <cstring>

#include "port/Controller.h"

namespace transita {

// Wraps the provider interface in small steps that run in a fixed order: create and initialise a
// data source, open a session from it, create and execute a command, bind the rowset to a text
// buffer, then fetch rows into that buffer until the end. Schema rowsets follow the same path, and
// their text slots are converted into typed records by column position. Output objects are emptied
// before the work starts, so a failed step does not leave an earlier result behind. Results travel
// as codes, and several functions accept exactly S_OK as success.
void AddBoolProperty(PropertySet& set, PropertyId id, bool value) {
  set.properties.push_back({id, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::Bool(value)});
}

void AddI2Property(PropertySet& set, PropertyId id, int16_t value) {
  set.properties.push_back({id, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::I2(value)});
}

void AddI4Property(PropertySet& set, PropertyId id, int32_t value) {
  set.properties.push_back({id, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::I4(value)});
}

// None of these helpers looks for an earlier entry with the same id, so adding a property twice
// leaves both entries in the set.
void AddBstrProperty(PropertySet& set, PropertyId id, const std::string& value) {
  set.properties.push_back({id, DBPROPOPTIONS_REQUIRED, DBPROPSTATUS_OK, Variant::Bstr(value)});
}

PropertySet CommandRowsetProperties(bool withRowsetChange) {
  PropertySet set;
  set.set = PropertySetId::Rowset;
  AddBoolProperty(set, DBPROP_IRowset, true);
  AddI4Property(set, DBPROP_UPDATABILITY, DBPROPVAL_UP_CHANGE | DBPROPVAL_UP_DELETE | DBPROPVAL_UP_INSERT);
  if (withRowsetChange) AddBoolProperty(set, DBPROP_IRowsetChange, true);
  return set;
}

// The data source stays in a local variable until all steps have passed. Each early return
// therefore leaves out.dataSource empty, which is what the result's bool conversion tests.
OpenDataSourceResult OpenDataSource(const std::string& progId, PropertySet& initProperties) {
  OpenDataSourceResult out;
  std::shared_ptr<DataSource> dataSource;
  out.result = ProviderRegistry::Instance().Create(progId, dataSource);
  if (Failed(out.result)) {
    out.errorText = OleDbErrorText(out.result, "Create provider \"" + progId + "\"");
    return out;
  }
  // An empty set skips the call, so a provider that needs no properties is initialised directly.
  if (!initProperties.properties.empty()) {
    out.result = dataSource->SetProperties(initProperties);
    if (Failed(out.result)) {
      out.errorText = ProviderErrorText(dataSource.get(), InterfaceId::IDBProperties);
      return out;
    }
  }
  out.result = dataSource->Initialize();
  if (Failed(out.result)) {
    // The texts are read while the data source still exists, since it is released on return. With
    // three records, the first becomes errorText and the other two go to moreErrorTexts.
    std::vector<std::string> texts = ProviderErrorTexts(dataSource.get(), InterfaceId::IDBInitialize);
    out.errorText = texts.empty() ? "Unknown Error!" : texts.front();
    if (texts.size() > 1) out.moreErrorTexts.assign(texts.begin() + 1, texts.end());
    return out;
  }
  out.dataSource = std::move(dataSource);
  return out;
}

// A positive warning code is returned as it is, but the session stays empty. Callers must compare
// with S_OK or test the session, not just check for failure. S_OK without an object becomes
// E_FAIL.
HResult OpenSession(const std::shared_ptr<DataSource>& dataSource, std::shared_ptr<Session>& session) {
  session.reset();
  if (!dataSource) return E_POINTER;
  std::shared_ptr<Session> created;
  const HResult hr = dataSource->CreateSession(created);
  if (hr == S_OK && created)
    session = std::move(created);
  else if (hr == S_OK)
    return E_FAIL;
  return hr;
}

HResult GetDataSourceInfo(DataSource& dataSource, PropertySetId set, PropertyId id, Variant& value) {
  value = Variant{};
  return dataSource.GetProperty(set, id, value);
}

// An empty string means the property was read but has no value or a type not handled here, while
// nullopt means the read failed. An integer 7 gives "7", and any nonzero boolean gives "True".
std::optional<std::string> GetDataSourceInfoText(DataSource& dataSource, PropertySetId set, PropertyId id) {
  Variant value;
  if (Failed(GetDataSourceInfo(dataSource, set, id, value))) return std::nullopt;
  switch (value.type) {
    case VT_BSTR:
      return value.text;
    case VT_I2:
    case VT_I4:
      return std::to_string(value.integer);
    case VT_BOOL:
      return std::string(value.integer ? "True" : "False");
    case VT_EMPTY:
      return std::string();
  }
  return std::string();
}

// When setting the text fails, the command is kept, because its error records belong to it. When
// creation itself fails, the command is empty and the records are on the session. RunStatement
// relies on this difference.
HResult CreateCommand(Session& session, const std::string& text, std::unique_ptr<Command>& command) {
  command.reset();
  HResult hr = session.CreateCommand(command);
  if (Failed(hr)) {
    command.reset();
    return hr;
  }
  if (!command) return E_FAIL;
  return command->SetCommandText(text);
}

// The rowset is emptied first, so a failure in SetProperties cannot leave the previous statement's
// rows with the caller.
HResult ExecuteCommand(Command& command, PropertySet& rowsetProperties, std::unique_ptr<Rowset>& rowset) {
  rowset.reset();
  HResult hr = command.SetProperties(rowsetProperties);
  if (Failed(hr)) return hr;
  return command.Execute(rowset);
}

HResult GetColumnInfo(Rowset& rowset, std::vector<ColumnInfo>& columns) {
  columns.clear();
  return rowset.GetColumnInfo(columns);
}

// The old buffer is released before any check, so every failure leaves the row unbound, and a
// later FetchNext then ends at once with DB_E_BADACCESSORHANDLE.
HResult BindAsText(Rowset& rowset, size_t columnCount, TextRow& row) {
  row.Release();
  if (columnCount == 0) return DB_E_BADBINDINFO;
  // The column list is fetched only for its size: asking for 5 columns of a 3-column rowset stops
  // here, before any buffer is allocated.
  std::vector<ColumnInfo> columns;
  const HResult hr = rowset.GetColumnInfo(columns);
  if (Failed(hr)) return hr;
  if (columnCount > columns.size()) return DB_E_BADORDINAL;
  // The non-throwing form turns a failed allocation into a result code, as callers expect no
  // exception. The memory needed grows with the column count, at one full slot per column.
  row.m_slots.reset(new (std::nothrow) TextSlot[columnCount]);
  if (!row.m_slots) return E_OUTOFMEMORY;
  std::memset(static_cast<void*>(row.m_slots.get()), 0, sizeof(TextSlot) * columnCount);
  row.m_count = columnCount;
  return S_OK;
}

bool FetchNext(Rowset& rowset, TextRow& row, HResult* endResult) {
  const HResult hr = row.IsBound() ? rowset.NextRowAsText(row.Slots()) : DB_E_BADACCESSORHANDLE;
  // DB_S_ERRORSOCCURRED still delivers a row, so callers must look at each slot's status for null
  // or truncated values. endResult is left untouched while rows keep coming.
  if (hr == S_OK || hr == DB_S_ERRORSOCCURRED) return true;
  if (endResult) *endResult = hr;
  return false;
}

void CloseRowset(std::unique_ptr<Rowset>& rowset, std::unique_ptr<Command>& command) {
  // The rowset goes before the command that produced it.
  rowset.reset();
  command.reset();
}

void CloseRowset(std::unique_ptr<Rowset>& rowset) { rowset.reset(); }

// ---------------------------------------------------------------------------------------------
// Schema rowsets.

HResult OpenSchemaRowset(Session& session, SchemaId schema, const Restrictions& restrictions, SchemaRowset& rowset) {
  CloseRowset(rowset);
  rowset.schema = schema;
  std::unique_ptr<Rowset> opened;
  HResult hr = session.OpenSchemaRowset(schema, restrictions, opened);
  if (hr != S_OK) return hr;
  if (!opened) return E_FAIL;
  // The number of columns bound comes from the standard layout, not from the provider, so a rowset
  // with fewer columns fails with DB_E_BADORDINAL.
  hr = BindAsText(*opened, StandardSchemaColumns(schema).size(), rowset.row);
  if (Failed(hr)) return hr;
  // Ownership moves only after binding succeeded. On any earlier return rowset.rowset is still
  // empty, and fetching from it yields false.
  rowset.rowset = std::move(opened);
  return S_OK;
}

Restrictions TableTypeRestriction(const std::string& tableType) {
  Restrictions r(4);
  r[kTablesRestrictionTableType] = tableType;
  return r;
}

Restrictions ColumnsOfTable(const std::string& tableName) {
  Restrictions r(4);
  r[kColumnsRestrictionTableName] = tableName;
  return r;
}

// Index restrictions take five entries where tables and columns take four. Entries left unset do
// not restrict the result.
Restrictions IndexesOfTable(const std::string& tableName) {
  Restrictions r(5);
  r[kIndexesRestrictionTableName] = tableName;
  return r;
}

namespace {

// Reading the text slots of a schema row into record fields.
class SchemaRow {
 public:
  // Only a reference is kept, so the object must not outlive the row, and the next fetch changes
  // what it reads. A null column or one beyond the bound count reads as an empty or zero value.
  explicit SchemaRow(const TextRow& row) : m_row(row) {}

  std::string Text(size_t i) const {
    if (i >= m_row.ColumnCount() || m_row.IsNull(i)) return {};
    const TextSlot& slot = m_row[i];
    return std::string(slot.value, Utf8CutLength(slot.value, slot.length, kSchemaTextBytes));
  }

  template <typename T>
  T Number(size_t i) const {
    if (i >= m_row.ColumnCount() || m_row.IsNull(i)) return T{};
    const TextSlot& slot = m_row[i];
    int64_t value = 0;
    const char* begin = slot.value;
    const char* end = slot.value + slot.length;
    while (begin < end && *begin == ' ') ++begin;
    // from_chars does not skip blanks, hence the loop before it. Its error result is not needed: "
    // 42" gives 42, "12.5" gives 12, and "abc" or a number beyond 64 bits leaves 0.
    std::from_chars(begin, end, value);
    return static_cast<T>(value);
  }

  bool Bool(size_t i) const {
    if (i >= m_row.ColumnCount() || m_row.IsNull(i)) return false;
    const TextSlot& slot = m_row[i];
    if (strcasecmp(slot.value, "true") == 0) return true;
    if (strcasecmp(slot.value, "false") == 0) return false;
    // Providers may write booleans as numbers: "-1" and "1" are true, while "0", empty text and
    // other words are false.
    return Number<int64_t>(i) != 0;
  }

  Guid GuidAt(size_t i) const {
    Guid guid{};
    if (i >= m_row.ColumnCount() || m_row.IsNull(i)) return guid;
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": the hexadecimal digits in order.
    size_t n = 0;
    // Holds the first digit of a pair, or -1 when none is waiting. For "{1A-2B", 1 waits, A
    // completes the byte 0x1A, the hyphen is skipped, and 2B follows. Bytes keep the order of the
    // text, and short text leaves the remaining ones zero.
    int high = -1;
    for (const char* p = m_row[i].value; *p && n < guid.size(); ++p) {
      int digit = -1;
      if (*p >= '0' && *p <= '9')
        digit = *p - '0';
      else if (*p >= 'a' && *p <= 'f')
        digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F')
        digit = *p - 'A' + 10;
      if (digit < 0) continue;
      if (high < 0) {
        high = digit;
      } else {
        guid[n++] = static_cast<uint8_t>(high << 4 | digit);
        high = -1;
      }
    }
    return guid;
  }

 private:
  const TextRow& m_row;
};

bool FetchSchemaRow(SchemaRowset& rowset, SchemaId expected) {
  // The kind is checked because a column position means something different in each schema. A
  // mismatch returns false without consuming a row, just as at the end of the rowset.
  if (!rowset.rowset || rowset.schema != expected) return false;
  return FetchNext(*rowset.rowset, rowset.row);
}

}  // namespace

bool FetchNext(SchemaRowset& rowset, CatalogRecord& record) {
  if (!FetchSchemaRow(rowset, SchemaId::Catalogs)) return false;
  SchemaRow row(rowset.row);
  record.catalogName = row.Text(0);
  record.description = row.Text(1);
  return true;
}

bool FetchNext(SchemaRowset& rowset, TableRecord& record) {
  if (!FetchSchemaRow(rowset, SchemaId::Tables)) return false;
  SchemaRow row(rowset.row);
  record.tableCatalog = row.Text(0);
  record.tableSchema = row.Text(1);
  record.tableName = row.Text(2);
  record.tableType = row.Text(3);
  record.tableGuid = row.GuidAt(4);
  record.description = row.Text(5);
  return true;
}

// Slot numbers count from 0, so slot 3 is ordinal 4. They must stay in step with the column order
// of StandardSchemaColumns, which sets how many slots are bound.
bool FetchNext(SchemaRowset& rowset, ColumnRecord& record) {
  if (!FetchSchemaRow(rowset, SchemaId::Columns)) return false;
  SchemaRow row(rowset.row);
  record.tableCatalog = row.Text(0);
  record.tableSchema = row.Text(1);
  record.tableName = row.Text(2);
  record.columnName = row.Text(3);
  record.columnGuid = row.GuidAt(4);
  record.columnPropId = row.Number<uint32_t>(5);
  record.ordinalPosition = row.Number<uint32_t>(6);
  record.columnHasDefault = row.Bool(7);
  record.columnDefault = row.Text(8);
  record.columnFlags = row.Number<uint32_t>(9);
  record.isNullable = row.Bool(10);
  record.dataType = row.Number<DBType>(11);
  record.typeGuid = row.GuidAt(12);
  record.characterMaximumLength = row.Number<uint32_t>(13);
  record.characterOctetLength = row.Number<uint32_t>(14);
  record.numericPrecision = row.Number<uint16_t>(15);
  record.numericScale = row.Number<int16_t>(16);
  record.datetimePrecision = row.Number<uint32_t>(17);
  record.characterSetCatalog = row.Text(18);
  record.characterSetSchema = row.Text(19);
  record.characterSetName = row.Text(20);
  record.collationCatalog = row.Text(21);
  record.collationSchema = row.Text(22);
  record.collationName = row.Text(23);
  record.domainCatalog = row.Text(24);
  record.domainSchema = row.Text(25);
  record.domainName = row.Text(26);
  record.description = row.Text(27);
  return true;
}

bool FetchNext(SchemaRowset& rowset, IndexRecord& record) {
  if (!FetchSchemaRow(rowset, SchemaId::Indexes)) return false;
  SchemaRow row(rowset.row);
  record.tableCatalog = row.Text(0);
  record.tableSchema = row.Text(1);
  record.tableName = row.Text(2);
  record.indexCatalog = row.Text(3);
  record.indexSchema = row.Text(4);
  record.indexName = row.Text(5);
  record.primaryKey = row.Bool(6);
  record.unique = row.Bool(7);
  record.clustered = row.Bool(8);
  record.type = row.Number<uint16_t>(9);
  record.fillFactor = row.Number<int32_t>(10);
  record.initialSize = row.Number<int32_t>(11);
  record.nulls = row.Number<int32_t>(12);
  record.sortBookmarks = row.Bool(13);
  record.autoUpdate = row.Bool(14);
  record.nullCollation = row.Number<int32_t>(15);
  record.ordinalPosition = row.Number<uint32_t>(16);
  record.columnName = row.Text(17);
  record.columnGuid = row.GuidAt(18);
  record.columnPropId = row.Number<uint32_t>(19);
  record.collation = row.Number<int16_t>(20);
  record.cardinality = row.Number<uint64_t>(21);
  record.pages = row.Number<int32_t>(22);
  record.filterCondition = row.Text(23);
  record.integrated = row.Bool(24);
  return true;
}

void CloseRowset(SchemaRowset& rowset) {
  rowset.row.Release();
  rowset.rowset.reset();
}

// ---------------------------------------------------------------------------------------------

StatementRun RunStatement(Session& session, const std::string& statement, PropertySet rowsetProperties) {
  StatementRun run;
  HResult hr = CreateCommand(session, statement, run.command);
  // Dereferencing is valid here because CreateCommand returns S_OK only with a command present.
  if (hr == S_OK) hr = ExecuteCommand(*run.command, rowsetProperties, run.rowset);
  if (hr != S_OK) {
    const ProviderObject* failing = run.command ? static_cast<const ProviderObject*>(run.command.get()) : &session;
    // The text must be taken before CloseRowset, which destroys the command that holds the error
    // records.
    run.errorText = ProviderErrorText(failing, InterfaceId::ICommandPrepare);
    CloseRowset(run.rowset, run.command);
    return run;
  }
  run.ran = true;
  return run;
}

bool ExecuteSql(Controller& controller, const std::shared_ptr<Session>& session, const std::string& sql,
                Report report) {
  if (!session) {
    controller.OutputMessage(Severity::Error, "%s", kNoConnection);
    return false;
  }
  StatementRun run = RunStatement(*session, sql);
  if (!run.ran) {
    // The provider's text is passed as an argument, not as the format, so a percent sign in it is
    // printed literally.
    if (report == Report::Outcome) controller.OutputMessage(Severity::Warning, "%s", run.errorText.c_str());
    return false;
  }
  if (!run.rowset && report == Report::Outcome) controller.OutputMessage("%s", kOperationSucceeded);
  CloseRowset(run.rowset, run.command);
  return true;
}

}  // namespace transita
