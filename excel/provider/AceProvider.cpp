// The workbook provider "Microsoft.ACE.OLEDB.12.0": the file name decides the format. An
// Excel 97-2003 workbook (.xls) is opened by the data source of "Microsoft.Jet.OLEDB.4.0",
// which this one hands every call; an Excel 2007+ workbook (.xlsx, .xlsm) is an XlsxTarget;
// an Excel binary workbook (.xlsb) is refused saying so.
#include "dataaccess/MemoryRowset.h"
#include "dataaccess/Provider.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/OpenWorkbook.h"
#include "excel/provider/XlsxTarget.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xlsx/Error.h"

namespace transita {
namespace jet {
namespace {

// Serves an Excel workbook as a data source whose sessions run SQL on it. Properties are collected
// first; Initialize then checks them and settles the format, after which either an XlsxTarget or
// an inner Jet data source is held and the properties can no longer change. Sessions and commands
// share that one XlsxTarget and take its mutex around their work on it, while the data source's
// own mutex guards its fields. A SELECT runs to its end under the target's mutex, and its rowset
// then needs the workbook no more.
constexpr const char* kNotInitialized = "The data source is not initialized.";

// Folds the engine's error codes into coarser results: mistakes in the text or its parameters
// share DB_E_ERRORSINCOMMAND, while a missing table, an existing one or a refused write can still
// be told apart. The Jet provider holds its own copy of this mapping; change both together, or the
// same mistake would be reported differently by file format.
HResult ResultOf(sql::SqlErrorCode code) {
  switch (code) {
    case sql::SqlErrorCode::Syntax:
    case sql::SqlErrorCode::NoSuchColumn:
    case sql::SqlErrorCode::ValueCount:
    case sql::SqlErrorCode::InvalidName:
    case sql::SqlErrorCode::Parameter:
      return DB_E_ERRORSINCOMMAND;
    case sql::SqlErrorCode::NoSuchTable:
      return DB_E_NOTABLE;
    case sql::SqlErrorCode::TableExists:
      return DB_E_DUPLICATETABLEID;
    case sql::SqlErrorCode::TypeMismatch:
      return DB_E_CANTCONVERTVALUE;
    case sql::SqlErrorCode::ReadOnly:
      return DB_SEC_E_PERMISSIONDENIED;
    case sql::SqlErrorCode::Interrupted:
      return DB_E_CANCELED;
    case sql::SqlErrorCode::Limit:
    case sql::SqlErrorCode::Internal:
      return E_FAIL;
  }
  // Reached only by a value outside the listed codes. As the switch has no default, a compiler
  // that checks enum switches can point out a newly added code.
  return E_FAIL;
}

// The file types the provider string may name: every Excel type this provider opens; the
// workbook's file name decides its format whatever the string says.
std::string CheckAceProviderString(const std::string& text) {
  size_t start = 0;
  // With "Excel 12.0 Xml;HDR=Yes" (22 characters) start goes 0, 15, 23 and the loop ends. The <=
  // gives an empty text, or one ending in a semicolon, a last empty part, which is skipped; so an
  // empty string passes this check.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = Trim(std::string_view(text).substr(start, end - start), kBlanks);
    start = end + 1;
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    // A part without '=' is taken as a file type, so a bare "HDR" is refused as an unknown type.
    if (eq == std::string::npos) {
      bool known = false;
      for (const char* type : {"Excel 8.0", "Excel 12.0", "Excel 12.0 Xml", "Excel 12.0 Macro"})
        known = known || EqualNoCase(part, type);
      if (!known)
        return "The provider string names the file type \"" + part +
               "\"; this provider opens Excel workbooks (\"Excel 8.0\", \"Excel 12.0 Xml\", \"Excel 12.0 Macro\") "
               "only.";
      continue;
    }
    const std::string key = Trim(std::string_view(part).substr(0, eq), kBlanks);
    const std::string value = Trim(std::string_view(part).substr(eq + 1), kBlanks);
    // HDR is the one key judged: HDR=No is refused, since the first row would still be read as
    // names. Other keys, such as IMEX=1, pass and are not looked at.
    if (EqualNoCase(key, "HDR") && !EqualNoCase(value, "Yes"))
      return "The provider string asks for HDR=" + value +
             "; this provider always reads the first row of a table as its column names (HDR=Yes).";
  }
  // Empty means accepted; Initialize reports any other text as its error.
  return {};
}

// A SELECT's rows, read already: each value whole (GetLongValue), as the Jet provider's rowset
// gives a cell's text.
class XlsxRowset : public Rowset {
 public:
  XlsxRowset(std::vector<ColumnInfo> columns, std::vector<std::vector<std::optional<std::string>>> rows,
             std::vector<std::vector<sql::CellKind>> kinds)
      : m_columns(std::move(columns)), m_rows(std::move(rows)), m_kinds(std::move(kinds)) {}

  HResult GetColumnInfo(std::vector<ColumnInfo>& columns) override {
    columns = m_columns;
    ClearErrors();
    return S_OK;
  }
  HResult NextRow() override {
    if (m_next >= m_rows.size()) return DB_S_ENDOFROWSET;
    // m_next is the row to give next and m_current the one given last. m_current is 0 before the
    // first call too, so m_onRow is what tells "no row yet" from "on row 0".
    m_current = m_next++;
    m_onRow = true;
    return S_OK;
  }
  HResult GetDataAsText(std::span<TextSlot> slots) override {
    if (!m_onRow) return Fail(DB_E_BADROWHANDLE, "No row is current: NextRow has not given one.");
    // Fewer slots than columns are allowed and take the leading columns; too many are refused
    // before any slot is written.
    if (slots.size() > m_columns.size())
      return Fail(DB_E_BADORDINAL, "The rowset has " + std::to_string(m_columns.size()) + " columns, not " +
                                       std::to_string(slots.size()) + ".");
    const auto& row = m_rows[m_current];
    for (size_t i = 0; i < slots.size(); ++i) {
      // A row may hold fewer cells than the rowset has columns; the cells it lacks read as null.
      // An empty text is still a value and is copied as one.
      if (i >= row.size() || !row[i])
        SetSlotNull(slots[i]);
      else
        CopyTextToSlot(row[i]->data(), row[i]->size(), slots[i]);
    }
    return S_OK;
  }
  std::optional<LongValue> GetLongValue(size_t index) const override {
    if (!m_onRow || index >= m_rows[m_current].size() || !m_rows[m_current][index]) return std::nullopt;
    const std::string& text = *m_rows[m_current][index];
    // The view points into m_rows, whose texts do not change after construction, so it holds as
    // long as the rowset lives. The second field tells the caller that the text was cut.
    return LongValue{std::string_view(text).substr(0, kLongValueBytes), text.size() > kLongValueBytes};
  }
  // The cell's own kind, as the Jet provider's rowset tells it.
  DBType GetValueType(size_t index) const override {
    // DBTYPE_EMPTY means that no kind is known, for instance because m_kinds has no entry for the
    // cell; DBTYPE_NULL means that the cell is known to be null.
    if (!m_onRow || m_current >= m_kinds.size() || index >= m_kinds[m_current].size()) return DBTYPE_EMPTY;
    switch (m_kinds[m_current][index]) {
      case sql::CellKind::Null:
        return DBTYPE_NULL;
      case sql::CellKind::Text:
        return DBTYPE_WSTR;
      case sql::CellKind::Number:
        return DBTYPE_R8;
      case sql::CellKind::Date:
        return DBTYPE_DATE;
      case sql::CellKind::Boolean:
        return DBTYPE_BOOL;
      case sql::CellKind::Error:
        return DBTYPE_ERROR;
    }
    return DBTYPE_EMPTY;
  }

 private:
  std::vector<ColumnInfo> m_columns;
  std::vector<std::vector<std::optional<std::string>>> m_rows;
  std::vector<std::vector<sql::CellKind>> m_kinds;
  size_t m_next = 0, m_current = 0;
  bool m_onRow = false;
};

// Takes the result by value so that its rows can be moved, not copied, into the rowset. Unless it
// is a COUNT(*), result.kinds must have an entry for each column, as it is indexed without a
// check.
std::unique_ptr<Rowset> RowsetOf(XlsxResult result) {
  std::vector<ColumnInfo> columns;
  for (size_t i = 0; i < result.columns.size(); ++i) {
    ColumnInfo info;
    info.name = result.columns[i];
    info.ordinal = static_cast<uint32_t>(i + 1);
    // COUNT(*) is an integer; the columns of a streamed sheet are texts; the engine's
    // columns have the kinds it gave them.
    const ColumnType t = result.count
                             ? ColumnType{DBTYPE_I4, GuessedColumnType(sql::ColumnKind::Number, false).flags, 0}
                             : GuessedColumnType(result.kinds[i], false);
    info.type = t.type;
    info.size = t.type == DBTYPE_WSTR ? t.maxLength : 8;
    info.flags = t.flags;
    columns.push_back(std::move(info));
  }
  return std::make_unique<XlsxRowset>(std::move(columns), std::move(result.rows), std::move(result.cellKinds));
}

// Nothing is prepared ahead: each Execute hands the text to the target afresh, so a mistake in it
// shows there and not in SetCommandText.
class XlsxCommand : public Command {
 public:
  explicit XlsxCommand(std::shared_ptr<XlsxTarget> target) : m_target(std::move(target)) {}

  HResult SetCommandText(const std::string& text) override {
    m_text = text;
    ClearErrors();
    return S_OK;
  }
  HResult SetProperties(PropertySet& properties) override {
    for (Property& p : properties.properties) p.status = DBPROPSTATUS_OK;
    ClearErrors();
    return S_OK;
  }
  HResult Execute(std::unique_ptr<Rowset>& rowset) override {
    // Cleared first, so a failure never leaves the caller with an earlier rowset. Null together
    // with S_OK means that the statement returns no rows.
    rowset.reset();
    if (m_text.find_first_not_of(" \t\r\n") == std::string::npos)
      return Fail(DB_E_NOCOMMAND, "No statement text was set.");
    try {
      // Other sessions of the data source share the target, so the lock covers running the
      // statement and taking its result. The rows are owned by the result, which is why the rowset
      // can be read later without it.
      std::lock_guard lock(m_target->Mutex());
      XlsxResult result = m_target->Execute(m_text);
      if (!result.ok) return Fail(ResultOf(result.error.code), result.error.message);
      if (result.returnsRows) rowset = RowsetOf(std::move(result));
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, which would otherwise turn it into a plain
      // E_FAIL.
      return Fail(E_OUTOFMEMORY, "Not enough memory to run the statement.");
    } catch (const std::exception& e) {
      return Fail(E_FAIL, e.what());
    }
    ClearErrors();
    return S_OK;
  }

 private:
  std::shared_ptr<XlsxTarget> m_target;
  std::string m_text;
};

// A restriction list may stop early; a place past its end counts as unset. The static object is
// there so that the returned reference outlives the call.
const std::optional<std::string>& Restriction(const Restrictions& r, size_t index) {
  static const std::optional<std::string> kUnset;
  return index < r.size() ? r[index] : kUnset;
}

// An unset restriction lets every value through. A set one is compared with the SQL engine's own
// rule for names, so a schema query and a statement agree on which table is meant.
bool Passes(const Restrictions& r, size_t index, const std::string& value) {
  const std::optional<std::string>& wanted = Restriction(r, index);
  return !wanted || sql::SameName(*wanted, value);
}

void AddColumnRows(const XlsxTarget& target, const std::string& table, const Restrictions& r, MemoryRowset& out) {
  const std::optional<std::vector<XlsxColumn>> columns = target.Columns(table);
  // A table the target does not know adds no rows, so asking for its columns gives an empty rowset
  // and not an error.
  if (!columns) return;
  for (size_t i = 0; i < columns->size(); ++i) {
    const XlsxColumn& c = (*columns)[i];
    // A skipped column still counts in i: if only the third column is asked for, its row gives the
    // ordinal 3.
    if (!Passes(r, 3, c.name)) continue;
    // A column with a declared type name reports that type; without one, the type is guessed from
    // the kind of its values.
    const ColumnType t =
        c.typeName.empty() ? GuessedColumnType(c.kind, false) : DeclaredColumnType(c.typeName, c.length, c.kind);
    // Places are the zero-based columns of the OLE DB COLUMNS rowset: 2 and 3 are the table and
    // column names, 6 the ordinal, 9 the flags, 10 nullability and 11 the type.
    MemoryRowset::Row row(28);
    row[2] = table;
    row[3] = c.name;
    row[6] = std::to_string(i + 1);
    row[7] = "0";
    row[9] = std::to_string(t.flags);
    row[10] = "1";
    row[11] = std::to_string(t.type);
    if (t.type == DBTYPE_WSTR) {
      row[13] = std::to_string(t.maxLength);
      // The length in bytes, two for each UTF-16 unit: 255 gives 510. Widening to 64 bits before
      // doubling keeps a large length from overflowing.
      row[14] = std::to_string(uint64_t{t.maxLength} * 2);
    }
    if (t.type == DBTYPE_DATE) row[17] = "0";
    out.AddRow(std::move(row));
  }
}

// Owns a share of both the data source and the target, so either stays alive while a session is in
// use, even if the caller has let the data source go.
class XlsxSession : public Session {
 public:
  XlsxSession(std::shared_ptr<DataSource> dataSource, std::shared_ptr<XlsxTarget> target)
      : m_dataSource(std::move(dataSource)), m_target(std::move(target)) {}

  HResult CreateCommand(std::unique_ptr<Command>& command) override {
    command = std::make_unique<XlsxCommand>(m_target);
    ClearErrors();
    return S_OK;
  }

  HResult OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions,
                           std::unique_ptr<Rowset>& rowset) override {
    rowset.reset();
    if (schema == SchemaId::Catalogs)
      return Fail(DB_E_NOTSUPPORTED, "The CATALOGS schema rowset is not supported: a workbook is one catalog.");
    try {
      std::lock_guard lock(m_target->Mutex());
      std::unique_ptr<MemoryRowset> rows = MemoryRowset::ForSchema(schema);
      if (schema == SchemaId::Tables) {
        const std::optional<std::string>& type = Restriction(restrictions, 3);
        // Tables are listed with the type TABLE only, so a restriction to another type gives an
        // empty rowset.
        if (!type || *type == "TABLE")
          for (const std::string& name : m_target->TableNames()) {
            if (!Passes(restrictions, 2, name)) continue;
            MemoryRowset::Row row(9);
            row[2] = name;
            row[3] = "TABLE";
            rows->AddRow(std::move(row));
          }
      } else if (schema == SchemaId::Columns) {
        if (const std::optional<std::string>& name = Restriction(restrictions, 2))
          AddColumnRows(*m_target, *name, restrictions, *rows);
        else
          for (const std::string& table : m_target->TableNames()) AddColumnRows(*m_target, table, restrictions, *rows);
      }
      // Handed over only when complete; an exception on the way leaves the caller's pointer null.
      rowset = std::move(rows);
    } catch (const std::exception& e) {
      return Fail(E_FAIL, std::string("The schema rowset could not be built: ") + e.what());
    }
    ClearErrors();
    return S_OK;
  }

  std::shared_ptr<DataSource> GetDataSource() const override { return m_dataSource; }
  const std::shared_ptr<XlsxTarget>& Target() const { return m_target; }

  HResult Commit() override {
    // Taken outside the try block, so that it is still held when the handler asks the target for
    // its path.
    std::lock_guard lock(m_target->Mutex());
    try {
      m_target->Commit();
    } catch (const std::exception& e) {
      return Fail(E_FAIL, "The workbook '" + m_target->Path() + "' could not be saved: " + e.what() + ".");
    }
    ClearErrors();
    return S_OK;
  }

  uint64_t UncommittedRows() const override {
    std::lock_guard lock(m_target->Mutex());
    return m_target->UnsavedRows();
  }

 private:
  std::shared_ptr<DataSource> m_dataSource;
  std::shared_ptr<XlsxTarget> m_target;
};

class AceDataSource : public DataSource {
 public:
  HResult SetProperties(PropertySet& properties) override {
    std::lock_guard lock(m_mutex);
    // Either pointer being set marks the data source as initialized; from then on a new path would
    // no longer match the open workbook.
    if (m_target || m_xls) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
    if (properties.set != PropertySetId::DBInit)
      return Fail(DB_E_ERRORSOCCURRED, "Only initialization properties can be set.");
    for (Property& p : properties.properties) {
      p.status = DBPROPSTATUS_OK;
      switch (p.id) {
        case DBPROP_INIT_DATASOURCE:
          m_path = p.value.text;
          break;
        case DBPROP_INIT_CATALOG:
          m_catalog = p.value.text;
          break;
        case DBPROP_INIT_PROVIDERSTRING:
          m_providerString = p.value.text;
          break;
        case DBPROP_AUTH_USERID:
        case DBPROP_AUTH_PASSWORD:
        case DBPROP_AUTH_ENCRYPT_PASSWORD:
        case DBPROP_AUTH_MASK_PASSWORD:
        case DBPROP_INIT_MODE:
        case DBPROP_INIT_PROMPT:
          break;
        default:
          // An unknown property is only marked. The call still returns S_OK, so a caller that
          // cares has to look at each status.
          p.status = DBPROPSTATUS_NOTSUPPORTED;
          break;
      }
    }
    // Kept whole and in order because the format is not settled until Initialize: for an .xls file
    // InitializeXls replays these sets to the Jet data source.
    m_properties.push_back(properties);
    ClearErrors();
    return S_OK;
  }

  HResult Initialize() override {
    std::lock_guard lock(m_mutex);
    if (m_target || m_xls) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
    if (m_path.empty()) return Fail(E_INVALIDARG, "No workbook was named (DBPROP_INIT_DATASOURCE is empty).");
    const std::string problem = CheckAceProviderString(m_providerString);
    if (!problem.empty()) return Fail(E_INVALIDARG, problem);
    // Must come before the next test, which sends every path that is not Open XML to the Jet
    // provider, .xlsb included.
    if (IsBinaryWorkbookPath(m_path)) return Fail(E_FAIL, BinaryWorkbookRefusal(m_path));
    if (!IsOpenXmlWorkbookPath(m_path)) return InitializeXls();
    try {
      // If this throws, m_target stays null, so the properties can be corrected and Initialize
      // called again.
      m_target = XlsxTarget::Open(m_path);
    } catch (const xls::Error& e) {
      return Fail(e.code() == xls::ErrorCode::Locked ? DB_E_TABLEINUSE : E_FAIL,
                  std::string("The workbook cannot be opened: ") + e.what());
    } catch (const xlsx::Error& e) {
      return Fail(E_FAIL, std::string("The workbook cannot be opened: ") + e.what());
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY, "Not enough memory to open the workbook '" + m_path + "'.");
    }
    ClearErrors();
    return S_OK;
  }

  HResult CreateSession(std::shared_ptr<Session>& session) override {
    std::shared_ptr<XlsxTarget> target;
    std::shared_ptr<DataSource> xls;
    {
      // The pointers are copied under the lock and used after it, so making a session does not
      // hold up other callers.
      std::lock_guard lock(m_mutex);
      target = m_target;
      xls = m_xls;
    }
    if (xls) {
      const HResult hr = xls->CreateSession(session);
      // The caller asks this object for the error, not the inner source, so the records are copied
      // over. A session made here is the Jet provider's own and names the inner source as its data
      // source.
      if (hr != S_OK) SetErrors(xls->GetErrorRecords());
      return hr;
    }
    if (!target) return Fail(E_UNEXPECTED, kNotInitialized);
    session = std::make_shared<XlsxSession>(shared_from_this(), std::move(target));
    ClearErrors();
    return S_OK;
  }

  HResult GetProperty(PropertySetId set, PropertyId id, Variant& value) override {
    std::lock_guard lock(m_mutex);
    if (m_xls) {
      const HResult hr = m_xls->GetProperty(set, id, value);
      if (hr != S_OK) SetErrors(m_xls->GetErrorRecords());
      return hr;
    }
    if (!m_target) return Fail(E_UNEXPECTED, kNotInitialized);
    // Without a given catalog the workbook's path less its last five characters is used:
    // "sales.xlsx" gives "sales". That length fits both endings that lead to an XlsxTarget.
    if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSNAME)
      value = Variant::Bstr(kWorkbookDbmsName);
    else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSVER)
      value = Variant::Bstr("12.0");
    else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DATASOURCENAME)
      value = Variant::Bstr(m_path);
    else if (set == PropertySetId::DataSource && id == DBPROP_CURRENTCATALOG)
      value = Variant::Bstr(m_catalog.empty() ? m_path.substr(0, m_path.size() - 5) : m_catalog);
    else
      return Fail(DB_E_ERRORSOCCURRED, "The property " + std::to_string(id) + " is not supported.");
    ClearErrors();
    return S_OK;
  }

 private:
  // An .xls workbook: the Jet provider's data source, given the same properties.
  HResult InitializeXls() {
    // Runs with m_mutex already held by Initialize. The source stays local until it is
    // initialized, so a failure leaves m_xls null and a later attempt starts with a fresh one.
    std::shared_ptr<DataSource> xls;
    HResult hr = ProviderRegistry::Instance().Create(kJetProgId, xls);
    if (hr != S_OK) return Fail(hr, "The provider \"" + std::string(kJetProgId) + "\" is not registered.");
    for (PropertySet& set : m_properties) {
      // The Jet provider accepts "Excel 8.0" alone, while "Excel 12.0 Xml" has passed the check
      // here; so the string given is replaced before it is handed on.
      for (Property& p : set.properties)
        if (p.id == DBPROP_INIT_PROVIDERSTRING) p.value = Variant::Bstr("Excel 8.0;HDR=Yes;");
      hr = xls->SetProperties(set);
      if (hr != S_OK) {
        SetErrors(xls->GetErrorRecords());
        return hr;
      }
    }
    hr = xls->Initialize();
    if (hr != S_OK) {
      SetErrors(xls->GetErrorRecords());
      return hr;
    }
    m_xls = std::move(xls);
    ClearErrors();
    return S_OK;
  }

  std::mutex m_mutex;
  std::string m_path, m_catalog, m_providerString;
  std::vector<PropertySet> m_properties;
  std::shared_ptr<XlsxTarget> m_target;
  // At most one of m_target and m_xls is set, and neither is replaced once Initialize has
  // succeeded.
  std::shared_ptr<DataSource> m_xls;
};

}  // namespace
}  // namespace jet

// Gives null for a null session and for one of another provider. That includes an .xls workbook
// opened through this provider, whose session WorkbookOfSession recognises instead.
std::shared_ptr<jet::XlsxTarget> XlsxTargetOfSession(const std::shared_ptr<Session>& session) {
  const auto* xlsxSession = dynamic_cast<const jet::XlsxSession*>(session.get());
  return xlsxSession ? xlsxSession->Target() : nullptr;
}

// Each data source must be owned by a shared_ptr, as made here, because CreateSession calls
// shared_from_this.
void RegisterAceProvider() {
  ProviderRegistry::Instance().Register(
      kAceProgId, []() -> std::shared_ptr<DataSource> { return std::make_shared<jet::AceDataSource>(); });
}

}  // namespace transita
