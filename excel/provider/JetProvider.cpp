// The workbook provider's data source, session, command and rowsets, and its registration.
#include "excel/provider/JetProvider.h"

#include "dataaccess/MemoryRowset.h"
#include "dataaccess/Provider.h"
#include "excel/provider/JetSchema.h"
#include "excel/provider/OpenWorkbook.h"
#include "excel/sql/PreparedStatement.h"
#include "platform/Text.h"
#include "xls/Error.h"

namespace transita {
namespace jet {

// Gives SQL access to an Excel 97-2003 workbook through a data source, its sessions, their
// commands and rowsets. Initialize opens one OpenWorkbook, which all of these share and whose
// mutex they take to run statements, advance cursors, build schemas and save. A command prepares
// its text once, at the first SetParameters or Execute, and runs that same statement until the
// text changes. A SELECT is not read ahead: its rowset keeps a cursor and fetches a row at each
// NextRow. Changes are saved by the session's Commit, which then lets go of the file lock if it
// can.
std::string CheckProviderString(const std::string& text) {
  // Unlike the check for "Microsoft.ACE.OLEDB.12.0", this one insists that the file type is named,
  // so an empty string is refused at the end.
  bool excel8 = false;
  size_t start = 0;
  // With "Excel 8.0;HDR=Yes;" (18 characters) start goes 0, 10, 18, 19. The round at 18 sees the
  // empty part after the last semicolon and skips it.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = Trim(std::string_view(text).substr(start, end - start), kBlanks);
    start = end + 1;
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    if (eq == std::string::npos) {
      if (!EqualNoCase(part, "Excel 8.0"))
        return "The provider string names the file type \"" + part +
               "\"; this provider opens Excel 97-2003 workbooks (\"Excel 8.0\") only.";
      excel8 = true;
      continue;
    }
    const std::string key = Trim(std::string_view(part).substr(0, eq), kBlanks);
    const std::string value = Trim(std::string_view(part).substr(eq + 1), kBlanks);
    // HDR=No is refused and not ignored, as the caller would otherwise lose the first row to the
    // column names unawares. Keys other than HDR are passed over.
    if (EqualNoCase(key, "HDR") && !EqualNoCase(value, "Yes"))
      return "The provider string asks for HDR=" + value +
             "; this provider always reads the first row of a table as its column names (HDR=Yes).";
  }
  if (!excel8) return "The provider string does not name the file type \"Excel 8.0\" (it reads \"" + text + "\").";
  return {};
}

namespace {

constexpr const char* kNotInitialized = "The data source is not initialized.";

// Several engine codes share one result, so the message passed along with it is what tells a
// syntax error from an unknown column. Keep the groups equal to those in the ACE provider.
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
  return E_FAIL;
}

// A command's rows, read from the workbook one at a time under the workbook's lock.
class JetRowset : public Rowset {
 public:
  // `types` holds one type per result column.
  JetRowset(std::shared_ptr<OpenWorkbook> workbook, std::unique_ptr<sql::RowCursor> cursor,
            const std::vector<ColumnType>& types)
      : m_workbook(std::move(workbook)), m_cursor(std::move(cursor)) {
    const auto& names = m_cursor->Columns();
    for (size_t i = 0; i < names.size(); ++i) {
      // Indexed without a check, so a list shorter than the cursor's columns would be read past
      // its end; ResultTypes adds one type for each result column.
      const ColumnType& t = types[i];
      ColumnInfo info;
      info.name = names[i];
      info.ordinal = static_cast<uint32_t>(i + 1);
      info.type = t.type;
      info.size = t.type == DBTYPE_WSTR ? t.maxLength : 8;
      info.flags = t.flags;
      m_columns.push_back(std::move(info));
    }
  }

  HResult GetColumnInfo(std::vector<ColumnInfo>& columns) override {
    columns = m_columns;
    ClearErrors();
    return S_OK;
  }

  HResult NextRow() override {
    // The cursor reads from the workbook that other commands may be changing, so each step takes
    // the lock anew; between two calls others can get in.
    std::lock_guard lock(m_workbook->Mutex());
    m_onRow = m_cursor->Next();
    if (m_onRow) return S_OK;
    // Next gives false both at the end and on a failure, so Failed must be asked before the end is
    // reported, or a broken read would pass for a complete one. In both cases m_onRow is already
    // false and the getters give no data.
    if (m_cursor->Failed()) {
      const sql::SqlError& e = m_cursor->Error();
      return Fail(ResultOf(e.code), e.message);
    }
    return DB_S_ENDOFROWSET;
  }

  HResult GetDataAsText(std::span<TextSlot> slots) override {
    if (!m_onRow) return Fail(DB_E_BADROWHANDLE, "No row is current: NextRow has not given one.");
    // Checked before the loop so that the cursor is never asked for a column it does not have.
    // Fewer slots than columns take the leading ones.
    if (slots.size() > m_columns.size())
      return Fail(DB_E_BADORDINAL, "The rowset has " + std::to_string(m_columns.size()) + " columns, not " +
                                       std::to_string(slots.size()) + ".");
    for (size_t i = 0; i < slots.size(); ++i) {
      if (m_cursor->IsNull(i))
        SetSlotNull(slots[i]);
      else
        CopyTextToSlot(m_cursor->Text(i).data(), m_cursor->Text(i).size(), slots[i]);
    }
    return S_OK;
  }

  // A cell's whole text (at most 32,767 characters, so never past kLongValueBytes).
  std::optional<LongValue> GetLongValue(size_t index) const override {
    // No row, no such column and a null cell all give nullopt; GetValueType can tell a null cell
    // from the other two.
    if (!m_onRow || index >= m_columns.size() || m_cursor->IsNull(index)) return std::nullopt;
    const std::string& text = m_cursor->Text(index);
    // The view does not own its characters: they belong to the cursor, so use or copy them before
    // moving to the next row.
    return LongValue{std::string_view(text).substr(0, kLongValueBytes), text.size() > kLongValueBytes};
  }

  // The kind of the cell itself: a column's cells may be of any kind.
  DBType GetValueType(size_t index) const override {
    // Without a current row the answer is DBTYPE_EMPTY, which is not the same as DBTYPE_NULL, the
    // answer for an empty cell on a row.
    if (!m_onRow || index >= m_columns.size()) return DBTYPE_EMPTY;
    switch (m_cursor->Kind(index)) {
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
  // Declared before the cursor on purpose to keep: members are destroyed in reverse order, so the
  // cursor goes while the workbook it reads is still held.
  std::shared_ptr<OpenWorkbook> m_workbook;
  std::unique_ptr<sql::RowCursor> m_cursor;
  std::vector<ColumnInfo> m_columns;
  bool m_onRow = false;
};

// The types of a SELECT's result columns, as the COLUMNS schema rowset reports the table's
// columns; COUNT(*) is a long integer.
std::vector<ColumnType> ResultTypes(OpenWorkbook& wb, const sql::ResultDescription& result) {
  // Needs the workbook's lock, which Run holds. A count comes first; then a result column with a
  // table column behind it (tableColumn 0 or more) takes that column's type, and a computed one is
  // guessed from its kind.
  std::vector<ColumnType> types;
  for (const sql::ResultColumn& column : result.columns) {
    if (result.count)
      types.push_back(ColumnType{DBTYPE_I4, GuessedColumnType(sql::ColumnKind::Number, false).flags, 0});
    else if (column.tableColumn >= 0)
      types.push_back(TypeOfColumn(wb, result.table, static_cast<size_t>(column.tableColumn)));
    else
      types.push_back(GuessedColumnType(column.kind, false));
  }
  return types;
}

// Borrows a prepared statement from the workbook and must hand it back, which happens when the
// text changes or the command is destroyed.
class JetCommand : public Command {
 public:
  explicit JetCommand(std::shared_ptr<OpenWorkbook> workbook) : m_workbook(std::move(workbook)) {}
  ~JetCommand() override { ReleaseStatement(); }

  HResult SetCommandText(const std::string& text) override {
    m_text = text;
    // Drops the old statement together with the values bound to it. The new text is not looked at
    // until SetParameters or Execute prepares it.
    ReleaseStatement();
    ClearErrors();
    return S_OK;
  }

  // The rowset properties ask for an updatable IRowset; the rows of a workbook are read
  // forwards only, which is all the callers do with them.
  HResult SetProperties(PropertySet& properties) override {
    for (Property& p : properties.properties) p.status = DBPROPSTATUS_OK;
    ClearErrors();
    return S_OK;
  }

  HResult Execute(std::unique_ptr<Rowset>& rowset) override;
  HResult SetParameters(std::span<const ParameterValue> values) override;

 private:
  HResult Run(std::unique_ptr<Rowset>& rowset);
  // Prepares the text once (the workbook's lock held); a failure is the command's error.
  HResult PrepareText();
  void ReleaseStatement() {
    // Leaves without taking the lock when nothing was prepared. Otherwise it takes the lock
    // itself, so it is not for use inside Run or SetParameters, which already hold it.
    if (!m_statement) return;
    std::lock_guard lock(m_workbook->Mutex());
    m_workbook->GiveBackStatement(std::move(m_statement));
    // Makes sure the pointer is empty even if GiveBackStatement only took a reference to it; a
    // pointer left set would make PrepareText skip the new text.
    m_statement.reset();
  }

  std::shared_ptr<OpenWorkbook> m_workbook;
  std::string m_text;
  // The text prepared at the first Execute; a rowset shares it while it reads.
  std::shared_ptr<sql::PreparedStatement> m_statement;
};

// Run reports expected failures by its result and may also throw, for instance when another writer
// holds the file. This turns exceptions into results, so none of the standard ones reaches the
// caller.
HResult JetCommand::Execute(std::unique_ptr<Rowset>& rowset) {
  rowset.reset();
  try {
    return Run(rowset);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "Not enough memory to run the statement.");
  } catch (const std::exception& e) {
    return Fail(E_FAIL, e.what());
  }
}

HResult JetCommand::PrepareText() {
  // Reusing the statement saves parsing and also keeps the bound values: those set by
  // SetParameters belong to this object, and a fresh one would not have them at Execute.
  if (m_statement) return S_OK;
  if (m_text.find_first_not_of(" \t\r\n") == std::string::npos)
    return Fail(DB_E_NOCOMMAND, "No statement text was set.");
  OpenWorkbook& wb = *m_workbook;
  std::shared_ptr<sql::PreparedStatement> prepared = wb.TakeStatement();
  sql::SqlError error;
  if (!prepared->Prepare(m_text, error)) {
    // The borrowed statement goes back on failure as well, and m_statement stays null, so the next
    // call prepares the text again and reports the mistake again.
    wb.GiveBackStatement(std::move(prepared));
    return Fail(ResultOf(error.code), error.message);
  }
  m_statement = std::move(prepared);
  return S_OK;
}

HResult JetCommand::SetParameters(std::span<const ParameterValue> values) {
  try {
    std::lock_guard lock(m_workbook->Mutex());
    // Values can be set before the first Execute, so the text may have to be prepared here to
    // learn how many markers it has.
    if (const HResult hr = PrepareText(); hr != S_OK) return hr;
    sql::PreparedStatement& statement = *m_statement;
    // The counts must match exactly, and nothing is bound until they do: two markers and three
    // values are refused.
    if (values.size() != statement.ParameterCount())
      return Fail(E_INVALIDARG, "The statement has " + std::to_string(statement.ParameterCount()) +
                                    " parameter markers but " + std::to_string(values.size()) + " values were given.");
    for (size_t i = 0; i < values.size(); ++i) {
      const ParameterValue& value = values[i];
      // Markers count from 1 and the span from 0, so values[0] goes to marker 1. A value neither
      // null nor text is handed over as number text, and a refusal means that it does not read as
      // a number.
      const bool bound = value.kind == ParameterValue::Kind::Null   ? statement.BindNull(i + 1)
                         : value.kind == ParameterValue::Kind::Text ? statement.BindText(i + 1, value.text)
                                                                    : statement.BindNumberText(i + 1, value.text);
      if (!bound)
        return Fail(E_INVALIDARG, "Parameter " + std::to_string(i + 1) + " is no number: " + std::string(value.text));
    }
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "Not enough memory to bind the values.");
  }
  ClearErrors();
  return S_OK;
}

HResult JetCommand::Run(std::unique_ptr<Rowset>& rowset) {
  OpenWorkbook& wb = *m_workbook;
  // Held to the end of the statement, since PrepareText, the executor and the workbook's shared
  // result object all depend on it.
  std::lock_guard lock(wb.Mutex());
  if (const HResult hr = PrepareText(); hr != S_OK) return hr;
  const sql::PreparedStatement& statement = *m_statement;
  // A reading statement first lets an idle workbook refresh itself; a changing one takes the right
  // to write before anything is changed. A workbook open for reading only skips BeginWrite and is
  // refused further down with its reason.
  if (statement.IsReadOnly())
    wb.RefreshIfIdle();
  else if (wb.ReadOnlyReason().empty())
    wb.BeginWrite();  // throws xls::Error(Locked) when another writer holds the file now
  sql::Executor& executor = wb.Executor();
  if (statement.ReturnsRows()) {
    std::unique_ptr<sql::RowCursor> cursor;
    sql::SqlError error;
    // The cursor is given a share of the statement, so the statement outlives a command that is
    // destroyed while its rowset is still being read.
    if (!executor.OpenCursor(m_statement, cursor, error)) return Fail(ResultOf(error.code), error.message);
    // The types have to be worked out before the next line moves the cursor away, as they come
    // from its description.
    const std::vector<ColumnType> types = ResultTypes(wb, cursor->Description());
    rowset = std::make_unique<JetRowset>(m_workbook, std::move(cursor), types);
    ClearErrors();
    return S_OK;
  }
  if (!statement.IsReadOnly() && !wb.ReadOnlyReason().empty())
    return Fail(DB_SEC_E_PERMISSIONDENIED,
                "The workbook '" + wb.Path() + "' is open for reading only: " + wb.ReadOnlyReason() + ".");

  // The result object belongs to the workbook and is used again by later statements, so nothing
  // may keep a reference to it after the lock is released.
  sql::ExecuteResult& result = wb.Result();
  if (!executor.Execute(statement, result)) return Fail(ResultOf(result.error.code), result.error.message);
  // Reached only after success. The argument is false for an INSERT and true for every other kind
  // of statement.
  wb.AfterChange(statement.Kind() != sql::StatementKind::Insert);
  ClearErrors();
  return S_OK;
}

// Commands made here share the session's workbook, so one command sees what another has changed,
// and Commit saves the changes of them all.
class JetSession : public Session {
 public:
  JetSession(std::shared_ptr<DataSource> dataSource, std::shared_ptr<OpenWorkbook> workbook)
      : m_dataSource(std::move(dataSource)), m_workbook(std::move(workbook)) {}

  HResult CreateCommand(std::unique_ptr<Command>& command) override {
    command = std::make_unique<JetCommand>(m_workbook);
    ClearErrors();
    return S_OK;
  }

  HResult OpenSchemaRowset(SchemaId schema, const Restrictions& restrictions,
                           std::unique_ptr<Rowset>& rowset) override {
    rowset.reset();
    if (schema == SchemaId::Catalogs)
      return Fail(DB_E_NOTSUPPORTED, "The CATALOGS schema rowset is not supported: a workbook is one catalog.");
    try {
      std::lock_guard lock(m_workbook->Mutex());
      // The same refresh as before a SELECT, so the tables listed here and the rows read later
      // come from an equally fresh workbook.
      m_workbook->RefreshIfIdle();
      std::unique_ptr<MemoryRowset> rows = MemoryRowset::ForSchema(schema);
      BuildSchemaRows(*m_workbook, schema, restrictions, *rows);
      rowset = std::move(rows);
    } catch (const std::exception& e) {
      return Fail(E_FAIL, std::string("The schema rowset could not be built: ") + e.what());
    }
    ClearErrors();
    return S_OK;
  }

  std::shared_ptr<DataSource> GetDataSource() const override { return m_dataSource; }
  const std::shared_ptr<OpenWorkbook>& Workbook() const { return m_workbook; }

  HResult Commit() override {
    std::lock_guard lock(m_workbook->Mutex());
    try {
      m_workbook->Commit();
      // Only after the save: letting the file go first would allow another writer in before the
      // changes are written. If Commit throws, this line is skipped and the lock is not released
      // here.
      m_workbook->ReleaseLockIfIdle();
    } catch (const std::exception& e) {
      return Fail(E_FAIL, "The workbook '" + m_workbook->Path() + "' could not be saved: " + e.what() + ".");
    }
    ClearErrors();
    return S_OK;
  }

  uint64_t UncommittedRows() const override {
    // Taken even for a mere count, as a command of another session may be adding rows at this
    // moment.
    std::lock_guard lock(m_workbook->Mutex());
    return m_workbook->UnsavedRows();
  }

 private:
  std::shared_ptr<DataSource> m_dataSource;
  std::shared_ptr<OpenWorkbook> m_workbook;
};

// Properties may be set over several calls until Initialize succeeds; m_workbook being set is the
// sign of that and locks them from then on.
class JetDataSource : public DataSource {
 public:
  HResult SetProperties(PropertySet& properties) override {
    std::lock_guard lock(m_mutex);
    if (m_workbook) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
    if (properties.set != PropertySetId::DBInit)
      return Fail(DB_E_ERRORSOCCURRED, "Only initialization properties can be set.");
    for (Property& p : properties.properties) {
      // Assumed supported until the switch says otherwise. An unknown property changes only its
      // own status, and the call as a whole still returns S_OK.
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
        // A workbook has no login and no sharing modes; no prompt is ever shown.
        case DBPROP_AUTH_USERID:
        case DBPROP_AUTH_PASSWORD:
        case DBPROP_AUTH_ENCRYPT_PASSWORD:
        case DBPROP_AUTH_MASK_PASSWORD:
        case DBPROP_INIT_MODE:
        case DBPROP_INIT_PROMPT:
          break;
        default:
          p.status = DBPROPSTATUS_NOTSUPPORTED;
          break;
      }
    }
    ClearErrors();
    return S_OK;
  }

  HResult Initialize() override {
    std::lock_guard lock(m_mutex);
    if (m_workbook) return Fail(DB_E_ALREADYINITIALIZED, "The data source is already initialized.");
    if (m_path.empty()) return Fail(E_INVALIDARG, "No workbook was named (DBPROP_INIT_DATASOURCE is empty).");
    // The string is checked before the file is touched, so a wrong setting is reported as
    // E_INVALIDARG whether or not the workbook exists.
    const std::string problem = CheckProviderString(m_providerString);
    if (!problem.empty()) return Fail(E_INVALIDARG, problem);
    try {
      m_workbook = OpenWorkbook::Open(m_path);
      // An idle connection (the window's) keeps no other writer (transita-cli) out.
      std::lock_guard workbookLock(m_workbook->Mutex());
      m_workbook->HoldLockOnlyWhileWriting();
    } catch (const xls::Error& e) {
      // A file held by another writer gets a result of its own, so a caller can offer to try
      // again; other trouble with the file is E_FAIL.
      return Fail(e.code() == xls::ErrorCode::Locked ? DB_E_TABLEINUSE : E_FAIL,
                  std::string("The workbook cannot be opened: ") + e.what());
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY, "Not enough memory to open the workbook '" + m_path + "'.");
    }
    ClearErrors();
    return S_OK;
  }

  HResult CreateSession(std::shared_ptr<Session>& session) override {
    std::shared_ptr<OpenWorkbook> workbook;
    {
      std::lock_guard lock(m_mutex);
      // A copy of the pointer is enough: it keeps the workbook alive after the lock is released.
      // Sessions made later get the same workbook and so share its unsaved changes.
      workbook = m_workbook;
    }
    if (!workbook) return Fail(E_UNEXPECTED, kNotInitialized);
    // The session holds this data source through shared_from_this, which requires that a
    // shared_ptr already owns it; the registered factory sees to that.
    session = std::make_shared<JetSession>(shared_from_this(), std::move(workbook));
    ClearErrors();
    return S_OK;
  }

  HResult GetProperty(PropertySetId set, PropertyId id, Variant& value) override {
    std::lock_guard lock(m_mutex);
    if (!m_workbook) return Fail(E_UNEXPECTED, kNotInitialized);
    if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSNAME)
      value = Variant::Bstr(kWorkbookDbmsName);
    else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DBMSVER)
      value = Variant::Bstr(kWorkbookDbmsVersion);
    else if (set == PropertySetId::DataSourceInfo && id == DBPROP_DATASOURCENAME)
      value = Variant::Bstr(m_path);
    else if (set == PropertySetId::DataSource && id == DBPROP_CURRENTCATALOG)
      value = Variant::Bstr(CurrentCatalog());
    else
      return Fail(DB_E_ERRORSOCCURRED, "The property " + std::to_string(id) + " is not supported.");
    ClearErrors();
    return S_OK;
  }

 private:
  // The catalog given at initialisation, or the workbook's path without its ".xls" ending
  // (the name the schema tree shows for the file).
  std::string CurrentCatalog() const {
    if (!m_catalog.empty()) return m_catalog;
    // "sales.xls" has 9 characters, so the last 4 are compared and "sales" is returned. The size
    // test comes first because size() - 4 would wrap round on a shorter path, and it leaves a bare
    // ".xls" whole.
    if (m_path.size() > 4 && m_path.compare(m_path.size() - 4, 4, ".xls") == 0)
      return m_path.substr(0, m_path.size() - 4);
    return m_path;
  }

  // Guards the fields below only; work on the workbook itself goes under the workbook's own mutex.
  std::mutex m_mutex;
  std::string m_path, m_catalog, m_providerString;
  std::shared_ptr<OpenWorkbook> m_workbook;
};

}  // namespace
}  // namespace jet

// The session's real type decides, not the provider's name: a session for an .xls file opened
// through the ACE provider is found here too. A null session or one of another kind gives null.
std::shared_ptr<jet::OpenWorkbook> WorkbookOfSession(const std::shared_ptr<Session>& session) {
  const auto* jetSession = dynamic_cast<const jet::JetSession*>(session.get());
  return jetSession ? jetSession->Workbook() : nullptr;
}

std::string TakeWorkbookLockNotice(const std::shared_ptr<Session>& session) {
  // The shared pointer is kept in a local so that the workbook, and the mutex locked below, cannot
  // go away during the call.
  const std::shared_ptr<jet::OpenWorkbook> workbook = WorkbookOfSession(session);
  // A session without such a workbook has no notice to give, which the caller sees as an empty
  // text.
  if (!workbook) return {};
  std::lock_guard lock(workbook->Mutex());
  return workbook->TakeLockNotice();
}

void RegisterWorkbookProvider() {
  ProviderRegistry::Instance().Register(
      kJetProgId, []() -> std::shared_ptr<DataSource> { return std::make_shared<jet::JetDataSource>(); });
}

// The ACE provider looks the Jet one up by name when it initializes an .xls file, not when it is
// registered. Their order here is therefore free, but both must be registered before such a file
// is opened.
void RegisterAllProviders() {
  RegisterBuiltInProviders();
  RegisterWorkbookProvider();
  RegisterAceProvider();
}

}  // namespace transita
