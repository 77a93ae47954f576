// The tree tests' provider: schema rowsets filtered by the restrictions the tree uses.
#include "support/TreeTestProvider.h"

#include <mutex>

#include "dataaccess/DataAccess.h"
#include "dataaccess/MemoryRowset.h"

namespace transita::test {
namespace {

// Guards the pointer in g_schema, which UseTreeTestSchema replaces and the registered factory
// copies. The schema's contents are read later without this lock, so a test that changes them
// during a reload has to do its own synchronising.
std::mutex g_mutex;
std::shared_ptr<TreeTestSchema> g_schema;

class TestCommand : public Command {
 public:
  explicit TestCommand(std::shared_ptr<TreeTestSchema> schema) : m_schema(std::move(schema)) {}
  HResult SetCommandText(const std::string& text) override {
    m_text = text;
    return S_OK;
  }
  HResult SetProperties(PropertySet&) override { return S_OK; }
  HResult Execute(std::unique_ptr<Rowset>& rowset) override {
    // The comparison is exact, so "select @@version" is refused too, as is a command whose text
    // was never set. The caller's rowset is left as it was.
    if (m_text != "select @@Version") return Fail(E_FAIL, "Tree test provider: statement refused");
    ColumnInfo column;
    column.name = "version";
    column.ordinal = 1;
    column.type = DBTYPE_WSTR;
    column.size = 255;
    auto rows = std::make_unique<MemoryRowset>(std::vector<ColumnInfo>{column});
    // The text is read from the shared schema at execution, so a change made after the command was
    // created still shows.
    rows->AddRow({m_schema->versionQueryText});
    rowset = std::move(rows);
    ClearErrors();
    return S_OK;
  }

 private:
  std::shared_ptr<TreeTestSchema> m_schema;
  std::string m_text;
};

class TestSession : public Session {
 public:
  TestSession(std::shared_ptr<DataSource> source, std::shared_ptr<TreeTestSchema> schema)
      : m_source(std::move(source)), m_schema(std::move(schema)) {}

  HResult CreateCommand(std::unique_ptr<Command>& command) override {
    command = std::make_unique<TestCommand>(m_schema);
    return S_OK;
  }

  HResult OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions,
                           std::unique_ptr<Rowset>& rowset) override {
    // A list that is too short and an entry without a value both mean "no filter": with two
    // restrictions given, restriction(3) is empty and every type passes.
    auto restriction = [&](size_t i) -> std::optional<std::string> {
      return i < restrictions.size() ? restrictions[i] : std::nullopt;
    };
    // Filled locally and handed over only at the end, so a refused schema leaves the caller's
    // rowset untouched.
    auto rows = MemoryRowset::ForSchema(schema);
    switch (schema) {
      case SchemaId::Catalogs:
        if (!m_schema->catalogsSupported) return Fail(DB_E_NOTSUPPORTED, "Tree test provider: no catalogs");
        for (const std::string& name : m_schema->catalogs) rows->AddRow({name});
        break;
      case SchemaId::Tables:
        // Runs before the support flag and the tables are read, so the hook can still change both
        // for this very request, and it is called even when the rowset is then refused.
        if (m_schema->onOpenTables) m_schema->onOpenTables();
        if (!m_schema->tablesSupported) return Fail(DB_E_NOTSUPPORTED, "Tree test provider: no tables");
        // Only the type, at position 3, filters here; a catalog, schema or name restriction has no
        // effect.
        for (const TreeTestTable& t : m_schema->tables)
          if (!restriction(3) || *restriction(3) == t.type) rows->AddRow({std::nullopt, t.schema, t.name, t.type});
        break;
      case SchemaId::Columns:
        // Filters by table name alone, so tables of the same name in two schemas both give their
        // columns.
        for (const TreeTestTable& t : m_schema->tables)
          if (!restriction(2) || *restriction(2) == t.name)
            for (const std::string& c : t.columns) rows->AddRow({std::nullopt, t.schema, t.name, c});
        break;
      case SchemaId::Indexes:
        // The table name is restriction 4 here, although it stands at position 2 of the row. An
        // index over two columns is listed twice in indexRows and gives two rows.
        for (const TreeTestTable& t : m_schema->tables)
          if (!restriction(4) || *restriction(4) == t.name)
            for (const std::string& i : t.indexRows)
              rows->AddRow({std::nullopt, t.schema, t.name, std::nullopt, std::nullopt, i});
        break;
    }
    rowset = std::move(rows);
    ClearErrors();
    return S_OK;
  }

  std::shared_ptr<DataSource> GetDataSource() const override { return m_source; }

 private:
  std::shared_ptr<DataSource> m_source;
  std::shared_ptr<TreeTestSchema> m_schema;
};

// Keeps the schema it was created with: a later UseTreeTestSchema call reaches new data sources
// only.
class TestDataSource : public DataSource {
 public:
  explicit TestDataSource(std::shared_ptr<TreeTestSchema> schema) : m_schema(std::move(schema)) {}
  HResult SetProperties(PropertySet&) override { return S_OK; }
  HResult Initialize() override {
    if (m_schema->failInitialize) return Fail(E_FAIL, "Tree test provider: initialisation refused");
    return S_OK;
  }
  HResult CreateSession(std::shared_ptr<Session>& session) override {
    // shared_from_this needs an owning shared_ptr, which is why the factory builds the source with
    // make_shared. The session then keeps its source alive.
    session = std::make_shared<TestSession>(shared_from_this(), m_schema);
    return S_OK;
  }
  HResult GetProperty(PropertySetId set, PropertyId id, Variant& value) override {
    const std::optional<std::string>* text = nullptr;
    if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSNAME) text = &m_schema->dbmsName;
    if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSVER) text = &m_schema->dbmsVersion;
    if (set == PropertySetId::DataSourceInfo && id == DBPROP_DATASOURCENAME) text = &m_schema->dataSourceName;
    if (set == PropertySetId::DataSource && id == DBPROP_CURRENTCATALOG) text = &m_schema->currentCatalog;
    // Fails both for a property not listed above and for one the test left unset; a property set
    // to an empty string succeeds with empty text.
    if (!text || !*text) return Fail(DB_E_ERRORSOCCURRED, "Tree test provider: property not supported");
    value = Variant();
    value.type = VT_BSTR;
    value.text = **text;
    ClearErrors();
    return S_OK;
  }

 private:
  std::shared_ptr<TreeTestSchema> m_schema;
};

}  // namespace

void UseTreeTestSchema(std::shared_ptr<TreeTestSchema> schema) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_schema = std::move(schema);
  }
  // The factory captures nothing and reads g_schema at each call, so it follows later schema
  // changes. The lock above is released before registering.
  ProviderRegistry::Instance().Register(kTreeTestProgId, [] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::static_pointer_cast<DataSource>(std::make_shared<TestDataSource>(g_schema));
  });
}

}  // namespace transita::test
