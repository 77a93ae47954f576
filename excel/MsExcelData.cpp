// The Excel target's data access operations: initialisation properties, catalog derivation,
// switching workbooks, the version query, table definitions and data backups.
#include "excel/MsExcelData.h"

#include "excel/provider/XlsxTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "dataaccess/DataAccess.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Files.h"
#include "platform/SettingsLocation.h"
#include "platform/Text.h"
#include "port/Controller.h"
#include "util/RegExpHelper.h"

namespace transita {
namespace {

constexpr const char* kXlsPattern = ".xls$";
constexpr const char* kVersionQuery = "select @@Version";
// A progress line is logged each time the row count is a multiple of this.
constexpr uint64_t kBackupProgressRows = 1000;

// The user id and password are added even when empty, but the data source only when one is set.
// The callers put the catalog property between this part and AddCommonTail.
void AddCommonHead(const ConnectionSettings& target, PropertySet& properties) {
  AddBoolProperty(properties, DBPROP_AUTH_ENCRYPT_PASSWORD, false);
  AddBoolProperty(properties, DBPROP_AUTH_MASK_PASSWORD, false);
  AddBstrProperty(properties, DBPROP_AUTH_PASSWORD, target.PassWord);
  AddBstrProperty(properties, DBPROP_AUTH_USERID, target.UserID);
  if (!target.SourceName.empty()) AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, target.SourceName);
}

// A workbook path of the Jet provider taken relative (a settings file written by hand) names a
// file of the work folder, so opening and saving it never depend on the current directory.
void MakeWorkbookPathsAbsolute(ConnectionSettings& target) {
  for (std::string* path : {&target.SourceName, &target.CatalogName})
    if (!path->empty() && path->front() != '/') *path = DataDirectory() + *path;
}

void AddCommonTail(PropertySet& properties, const char* providerString) {
  // Deny-none sharing lets others open the same source while this connection holds it.
  AddI4Property(properties, DBPROP_INIT_MODE, DB_MODE_SHARE_DENY_NONE);
  // The provider may not put up a login dialog of its own; incomplete settings then make the
  // connection fail instead.
  AddI2Property(properties, DBPROP_INIT_PROMPT, DBPROMPT_NOPROMPT);
  AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, providerString);
}

// A name as a backup script writes it: plain words as they are, anything else quoted for the
// engine (backquotes, a backquote inside doubled), so the script reads back as the same name.
std::string ScriptName(const std::string& name) {
  // An empty name or one with a leading digit is never plain, so 2024 is quoted although its
  // characters are all allowed.
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  // Only ASCII letters count as plain. Bytes of a UTF-8 character fall outside these ranges and
  // lead to quoting.
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  // A word the tokenizer knows as a keyword, such as a table called select, must be quoted even
  // though its characters are plain.
  if (plain && sql::KeywordOf(name) == sql::Keyword::None) return name;
  return sql::QuoteName(name);
}

// Whether a text is a number literal the engine reads back: an optional sign, digits with an
// optional fraction, an optional exponent.
bool IsNumberLiteral(std::string_view s) {
  // Walks the text once with i and accepts it only if the walk ends exactly at the end. "-1.5e3",
  // ".5" and "5." pass; ".", "1e" and "1,5" do not.
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so one on either side is enough, while
  // an empty text, a lone sign or a lone point is refused.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    // An exponent mark needs at least one digit after it, otherwise "1e+" would go into the script
    // unquoted.
    if (exponent == 0) return false;
  }
  // Anything left over, such as the second dash of a date like 2024-01-05, makes the text no
  // number.
  return i == s.size();
}

// Values of these types are quoted in a backup even when they look like numbers, so the text 007
// keeps its zeros. Values of other types are quoted only when IsNumberLiteral refuses them.
bool IsQuotedType(DBType type) {
  return type == DBTYPE_BSTR || type == DBTYPE_GUID || type == DBTYPE_BYTES || type == DBTYPE_STR ||
         type == DBTYPE_WSTR;
}

// Doubles each single quote inside the value, so that it cannot end the literal early: O'Neil
// becomes 'O''Neil'.
void AppendQuoted(std::string& out, std::string_view value) {
  out += '\'';
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
}

// The format must hold exactly one %d and no other conversion. The result is limited to 63
// characters by the buffer.
std::string WithLength(const char* format, uint32_t length) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(length));
  return buffer;
}

}  // namespace

bool MSEXCEL_IsJetProvider(const std::string& progId) {
  return EqualNoCase(progId, kJetProgId) || EqualNoCase(progId, kAceProgId);
}

std::string MSEXCEL_CatalogOfPath(const std::string& sourceName) {
  const std::optional<std::string> ending = RegExpLastMatch(sourceName, kXlsPattern);
  if (ending && !ending->empty()) return RegExpReplace(sourceName, kXlsPattern, "").value_or(sourceName);
  return sourceName;
}

bool MSEXCEL_BuildInitProperties(SideHost& sides, PropertySet& properties) {
  // Built and derived in one change, so the properties and the derived catalog come from the
  // same settings.
  sides.UpdateSideSettings(kTargetSide, [&properties](ConnectionSettings& target) {
    const bool jet = MSEXCEL_IsJetProvider(target.ProviderProgID);
    if (jet) MakeWorkbookPathsAbsolute(target);
    AddCommonHead(target, properties);
    if (!target.CatalogName.empty() && !EqualNoCase(target.SourceName, target.CatalogName + ".xls"))
      AddBstrProperty(properties, DBPROP_INIT_CATALOG, target.CatalogName);
    AddCommonTail(properties, jet ? kJetProviderString : kOdbcExcelProviderString);
    if (jet) target.CatalogName = MSEXCEL_CatalogOfPath(target.SourceName);
  });
  return true;
}

bool MSEXCEL_BuildTestInitProperties(ConnectionSettings& dialogTarget, PropertySet& properties) {
  const bool jet = MSEXCEL_IsJetProvider(dialogTarget.ProviderProgID);
  if (jet) MakeWorkbookPathsAbsolute(dialogTarget);
  AddCommonHead(dialogTarget, properties);
  if (!dialogTarget.CatalogName.empty()) AddBstrProperty(properties, DBPROP_INIT_CATALOG, dialogTarget.CatalogName);
  AddCommonTail(properties, jet ? kJetProviderString : kOdbcExcelTestProviderString);
  if (jet) dialogTarget.CatalogName = MSEXCEL_CatalogOfPath(dialogTarget.SourceName);
  return true;
}

std::string MSEXCEL_NewWorkbookEnding(const std::string& currentDatabase) {
  return jet::IsOpenXmlWorkbookPath(currentDatabase) ? ".xlsx" : ".xls";
}

bool MSEXCEL_UseDatabase(SideHost& sides, const std::string& name, Side side) {
  if (side != kSourceSide && side != kTargetSide) return true;
  std::string database = name;
  const std::string ending = MSEXCEL_NewWorkbookEnding(sides.SideCurrentDatabase(kTargetSide));
  if (database.find_first_of("\\/") == std::string::npos) {
    const std::string current = sides.SideCurrentDatabase(kTargetSide);
    const size_t slash = current.find_last_of("\\/");
    if (slash != std::string::npos) database = current.substr(0, slash + 1) + database;
  }
  sides.ReleaseSideConnection(side);
  sides.UpdateSideSettings(side, [&database, &ending](ConnectionSettings& settings) {
    settings.CatalogName.clear();
    if (MSEXCEL_IsJetProvider(settings.ProviderProgID)) {
      if (database.find(".xls") == std::string::npos) database += ending;
      settings.SourceName = database;
    } else {
      settings.CatalogName = database;
    }
  });
  sides.SetSideCurrentDatabase(side, database);
  sides.ConnectSide(side);
  return true;
}

std::string MSEXCEL_GetVersion(SideHost& sides, const std::shared_ptr<Session>& session) {
  Controller& controller = sides.GetController();
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return kNoConnection;
  }
  StatementRun run = RunStatement(*session, kVersionQuery);
  if (!run.ran) return run.errorText;
  std::unique_ptr<Command>& command = run.command;
  std::unique_ptr<Rowset>& rowset = run.rowset;
  if (!rowset) {
    controller.OutputMessage("%s", kOperationSucceeded);
    CloseRowset(rowset, command);
    return kOperationSucceeded;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*rowset, columns) != S_OK) {
    std::string text = ProviderErrorText(rowset.get(), InterfaceId::IColumnsInfo);
    CloseRowset(rowset, command);
    return text;
  }
  std::string version;
  TextRow row;
  if (!columns.empty() && BindAsText(*rowset, columns.size(), row) == S_OK)
    while (FetchNext(*rowset, row)) version.assign(row.Text(0));
  CloseRowset(rowset, command);
  return version;
}

namespace {

// "CREATE TABLE name(\n" with the columns of `tableName` in the COLUMNS rowset, ")"; empty text
// when the rowset cannot be read, and also (with `needColumns`) when it lists no column. A
// column named in `types` gets the type given there instead of its own.
std::string DefinitionText(SideHost& sides, Session& session, const std::string& tableName, bool needColumns,
                           const BackupColumnTypes& types) {
  const bool jet = MSEXCEL_IsJetProvider(sides.SideSettings(kTargetSide).ProviderProgID);

  std::string text = "CREATE TABLE " + ScriptName(tableName) + "(\n";
  SchemaRowset rowset;
  if (OpenSchemaRowset(session, SchemaId::Columns, ColumnsOfTable(tableName), rowset) != S_OK) {
    CloseRowset(rowset);
    return {};
  }
  ColumnRecord column;
  bool first = true;
  while (FetchNext(rowset, column)) {
    if (!first) text += ",\n";
    first = false;
    text += ScriptName(column.columnName);
    text += ' ';
    if (const auto type = types.find(column.columnName); type != types.end())
      text += type->second;
    else
      text += jet ? MSEXCEL_JetTypeName(column.columnFlags, column.dataType, column.characterMaximumLength)
                  : MSEXCEL_TypeName(column.columnFlags, column.dataType, column.characterMaximumLength);
    text += ' ';
    if (column.columnHasDefault) text += "default '" + column.columnDefault + "' ";
  }
  CloseRowset(rowset);
  if (first && needColumns) return {};
  text += ")";
  return text;
}

}  // namespace

std::string MSEXCEL_GetTableDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                       const std::string& tableName, const std::string& pattern) {
  return MSEXCEL_GetTableDefinition(sides, session, tableName, pattern, {});
}

std::string MSEXCEL_GetTableDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                       const std::string& tableName, const std::string& pattern,
                                       const BackupColumnTypes& types) {
  Controller& controller = sides.GetController();
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return kNoConnection;
  }
  const size_t dollar = tableName.find('$');
  if (dollar != std::string::npos && dollar + 1 == tableName.size()) return kUserDefinedName;
  return DefinitionText(sides, *session, tableName, false, types);
}

std::string MSEXCEL_GetWorksheetDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                           const std::string& sheetName, const BackupColumnTypes& types) {
  if (!session) {
    sides.GetController().OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return {};
  }
  return DefinitionText(sides, *session, sheetName, true, types);
}

RowsResult WriteInsertRows(Controller& controller, Session& session, const InsertRowsRequest& request,
                           InsertRowsClient& client) {
  RowsResult result;
  StatementRun run = RunStatement(session, request.query, CommandRowsetProperties(request.rowsetChange));
  if (!run.ran) {
    result.error = {RowsFailure::Query, std::move(run.errorText)};
    return result;
  }
  std::unique_ptr<Command>& command = run.command;
  std::unique_ptr<Rowset>& rowset = run.rowset;
  if (!rowset) {
    // The server's own words, when it gave any (a warning or a note on the statement).
    std::string said;
    if (command)
      for (const ErrorRecord& record : command->GetErrorRecords())
        if (!record.description.empty()) said += (said.empty() ? "" : "; ") + record.description;
    CloseRowset(rowset, command);
    result.error = {RowsFailure::NoRowset, said.empty() ? std::string(kOperationSucceeded) : said};
    return result;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*rowset, columns) != S_OK) {
    result.error = {RowsFailure::Columns, ProviderErrorText(rowset.get(), InterfaceId::IColumnsInfo)};
    CloseRowset(rowset, command);
    return result;
  }
  // A bookmark column (ordinal 0) is no data column; past the statement's values nothing is read.
  std::erase_if(columns, [](const ColumnInfo& c) { return c.ordinal == 0 || (c.flags & DBCOLUMNFLAGS_ISBOOKMARK); });
  const size_t width = client.Begin(columns);
  const size_t n = std::min(columns.size(), width);
  TextRow row;
  if (const HResult hr = BindAsText(*rowset, n, row); hr != S_OK) {
    result.error = {RowsFailure::Bind, {}, hr};
    CloseRowset(rowset, command);
    return result;
  }

  // Without a script file named the rows go to the client alone. The script goes into place
  // whole when the loop is done, so a kill or a failure midway leaves the script of an earlier
  // run as it was. The buffer is the stream's own (declared first, so it outlives the file):
  // given none, the C library would take a block of the file system's size, some 4 KiB,
  // whatever size is asked for.
  std::unique_ptr<char[]> scriptBuffer;
  AtomicFileStream file =
      request.scriptFile.empty() ? AtomicFileStream() : AtomicFileStream::Create(request.scriptFile);
  if (!file && !request.scriptFile.empty()) {
    const int error = errno;
    if (request.scriptRequired) {
      result.error = {RowsFailure::ScriptFile, {}, error};
      CloseRowset(rowset, command);
      return result;
    }
    client.ScriptLeftOut(error);
  } else if (file) {
    constexpr size_t kScriptBufferBytes = size_t{1} << 18;  // a statement a row: few large writes
    scriptBuffer = std::make_unique_for_overwrite<char[]>(kScriptBufferBytes);
    std::setvbuf(file.Get(), scriptBuffer.get(), _IOFBF, kScriptBufferBytes);
  }

  std::string statement;
  std::string error;
  bool scriptWhole = true;
  int writeError = 0;
  HResult endResult = DB_S_ENDOFROWSET;
  while (FetchNext(*rowset, row, &endResult)) {
    if (!client.StartRow(statement, error)) {
      result.error = {RowsFailure::Target, error};
      break;
    }
    for (size_t j = 0; j < width; ++j) {
      if (j) statement += ',';
      if (j >= n || row.IsNull(j)) {
        client.AppendNull(statement, j);
        continue;
      }
      std::string_view value = row.Text(j);
      LongRead read = LongRead::Whole;
      if (row.IsTruncated(j)) {
        // A long value: whole when the provider read it in pieces, else only the slot's part.
        if (const std::optional<LongValue> whole = rowset->GetLongValue(j)) {
          value = whole->text;
          if (whole->cut) read = LongRead::Cut;
        } else {
          read = LongRead::SlotOnly;
        }
      }
      client.AppendValue(statement, j, value, read, rowset->GetValueType(j));
    }
    statement += request.terminator;
    ++result.rows;
    if (result.rows % request.progressRows == 0)
      controller.OutputProgress(request.progressText, request.name.c_str(),
                                static_cast<unsigned long long>(result.rows));
    if (file && std::fwrite(statement.data(), 1, statement.size(), file.Get()) != statement.size() &&
        request.scriptRequired) {
      scriptWhole = false;
      writeError = errno;
      break;
    }
    if (client.Row(statement))
      ++result.written;
    else
      ++result.refused;
    if (controller.ControllerState.load() == RunnerState::StopRequested) {
      controller.OutputMessage("%s", request.stoppedText);
      result.stopped = true;
      break;
    }
  }
  // A backup's script is put in place only when it holds every row; the migration's copy for
  // the user holds what was read.
  const bool complete = !request.scriptRequired || (!result.error && !result.stopped && !Failed(endResult));
  if (file && scriptWhole && complete && !file.Commit()) {
    scriptWhole = false;
    writeError = errno;
  }
  if (!result.error && request.scriptRequired && !scriptWhole) {
    result.error = {RowsFailure::ScriptWrite, {}, writeError};
  } else if (!result.error && !result.stopped && Failed(endResult)) {
    // The source stopped giving rows before their end.
    result.error = {RowsFailure::Read, ProviderErrorText(rowset.get(), InterfaceId::IRowset), endResult};
  }
  row.Release();
  CloseRowset(rowset, command);
  return result;
}

namespace {

// What a value is, for a backup: the kind of cell it restores as.
enum class BackupKind : uint8_t { Text, Number, Date, Boolean };

// The kind every value of a column of this type restores as.
BackupKind KindOfColumn(DBType type) {
  if (IsQuotedType(type)) return BackupKind::Text;
  switch (type) {
    case DBTYPE_BOOL:
      return BackupKind::Boolean;
    case DBTYPE_DATE:
    case DBTYPE_DBDATE:
    case DBTYPE_DBTIME:
    case DBTYPE_DBTIMESTAMP:
      return BackupKind::Date;
    default:
      return BackupKind::Number;
  }
}

// Whether a date's text may stand between the # signs of a date literal as it is.
bool IsDateText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.' || c == ' ')) return false;
  return true;
}

// The backup's part of the row loop: a statement ending ")\n" per row, every null NULL (an
// empty cell). Where the provider tells each value's own kind (a workbook's cells), each is
// written as that kind: a text quoted, a number bare, a date as #yyyy-mm-dd hh:mm:ss.fff#, a
// yes/no value as TRUE or FALSE; a column whose values its type would not bring back as they
// were is noted (Types()). Otherwise text-like columns are quoted, and numbers bare unless they
// are no number literal.
class BackupRows : public InsertRowsClient {
 public:
  explicit BackupRows(const std::string& tableName) : m_head("insert into " + ScriptName(tableName) + " values (") {}

  size_t Begin(const std::vector<ColumnInfo>& columns) override {
    m_columns = columns;
    m_mixed.assign(columns.size(), false);
    m_longNumbers.assign(columns.size(), false);
    return columns.size();
  }
  bool StartRow(std::string& statement, std::string&) override {
    statement = m_head;
    return true;
  }
  void AppendNull(std::string& statement, size_t) override { statement += "NULL"; }
  void AppendValue(std::string& statement, size_t column, std::string_view value, LongRead read,
                   DBType valueType) override {
    if (read != LongRead::Whole) ++m_cut[column];
    const DBType columnType = m_columns[column].type;
    BackupKind kind;
    switch (valueType) {
      case DBTYPE_EMPTY:  // not told: the column's type says
        if (IsQuotedType(columnType) || !IsNumberLiteral(value))
          AppendQuoted(statement, value);
        else
          statement += value;
        return;
      case DBTYPE_R8:
        kind = IsNumberLiteral(value) ? BackupKind::Number : BackupKind::Text;
        break;
      case DBTYPE_DATE:
        kind = IsDateText(value) ? BackupKind::Date : BackupKind::Text;
        break;
      case DBTYPE_BOOL:
        kind = value == "1" || value == "0" ? BackupKind::Boolean : BackupKind::Text;
        break;
      default:  // a text; an error value comes back as its text
        kind = BackupKind::Text;
        break;
    }
    const BackupKind columnKind = KindOfColumn(columnType);
    if (kind != columnKind) m_mixed[column] = true;
    switch (kind) {
      case BackupKind::Text:
        AppendQuoted(statement, value);
        break;
      case BackupKind::Number:
        // A number column not declared floating keeps a number of more digits as text.
        if (columnKind == BackupKind::Number && !sql::NumberFitsDouble(value)) m_longNumbers[column] = true;
        statement += value;
        break;
      case BackupKind::Date:
        statement += '#';
        statement += value;
        statement += '#';
        break;
      case BackupKind::Boolean:
        statement += value == "1" ? "TRUE" : "FALSE";
        break;
    }
  }

  const std::vector<ColumnInfo>& Columns() const { return m_columns; }
  const std::map<size_t, uint64_t>& Cut() const { return m_cut; }
  // The columns whose definition must name another type for their cells to come back as they
  // are: VARIANT where the values are of more kinds than the column's, DOUBLE where a number
  // column holds numbers of more than 15 significant digits.
  BackupColumnTypes Types() const {
    BackupColumnTypes types;
    for (size_t j = 0; j < m_columns.size(); ++j) {
      if (m_mixed[j])
        types[m_columns[j].name] = kBackupVariantType;
      else if (m_longNumbers[j])
        types[m_columns[j].name] = kBackupDoubleType;
    }
    return types;
  }

 private:
  std::string m_head;
  std::vector<ColumnInfo> m_columns;
  std::vector<bool> m_mixed;
  std::vector<bool> m_longNumbers;
  std::map<size_t, uint64_t> m_cut;  // column index -> values cut to the slot's size
};

}  // namespace

bool BackupFailureLogged(RowsFailure failure) {
  return failure == RowsFailure::ScriptFile || failure == RowsFailure::ScriptWrite || failure == RowsFailure::Read;
}

BackupRowsResult MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                         const std::string& databaseName, const std::string& tableName) {
  return MSEXCEL_BackupTableData(sides, session, databaseName, tableName, MSEXCEL_ObjectFileName(tableName) + ".data");
}

BackupRowsResult MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                         const std::string& databaseName, const std::string& tableName,
                                         const std::string& dataFile) {
  Controller& controller = sides.GetController();
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    BackupRowsResult result;
    result.error = {RowsFailure::NoSession, kNoConnection};
    return result;
  }
  InsertRowsRequest request;
  request.query = "select * from " + sql::QuoteName(tableName);
  request.scriptFile = dataFile;
  request.name = tableName;
  request.progressRows = kBackupProgressRows;
  request.progressText = "[%s] %llu records backuped!";
  request.stoppedText = kDataBackupTerminated;
  BackupRows rows(tableName);
  BackupRowsResult result;
  static_cast<RowsResult&>(result) = WriteInsertRows(controller, *session, request, rows);
  result.columnTypes = rows.Types();
  RowsError& error = result.error;
  switch (error.failure) {
    case RowsFailure::NoRowset:
      controller.OutputMessage("%s", kOperationSucceeded);
      return result;
    case RowsFailure::Bind: {
      const bool binding = error.code == DB_E_BADBINDINFO || error.code == DB_E_BADORDINAL;
      error.text = OleDbErrorText(error.code, binding ? "Bind Entry" : "Create Accessor");
      return result;
    }
    case RowsFailure::ScriptFile:
      error.text = SystemErrorText("Create backup data file \"" + dataFile + "\"", error.code);
      controller.OutputMessage(Severity::Error, "%s", error.text.c_str());
      return result;
    case RowsFailure::Query:
    case RowsFailure::Columns:
      return result;
    default:
      break;
  }
  for (const auto& [column, values] : rows.Cut()) {
    controller.OutputMessage(Severity::Warning, "[%s] column [%s]: %llu values cut to 8,192 bytes", tableName.c_str(),
                             rows.Columns()[column].name.c_str(), static_cast<unsigned long long>(values));
    result.cut += values;
  }
  controller.OutputMessage("[%s]%8llu records backuped!", tableName.c_str(),
                           static_cast<unsigned long long>(result.rows));
  if (error.failure == RowsFailure::ScriptWrite) {
    error.text = SystemErrorText("Write backup data file \"" + dataFile + "\"", error.code);
    controller.OutputMessage(Severity::Error, "%s", error.text.c_str());
  } else if (error.failure == RowsFailure::Read) {
    // The file holds only part of the table.
    error.text =
        "Read rows of [" + tableName + "] failed after " + std::to_string(result.rows) + " records: " + error.text;
    controller.OutputMessage(Severity::Error, "%s", error.text.c_str());
  }
  return result;
}

std::string MSEXCEL_GetViewDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                      const std::string& first, const std::string& second) {
  return {};
}

// The flags pick the group to start in, and a type that group does not know falls through to all
// later groups. With 0xEA, DBTYPE_I4 is not found in the first group and gives LONG in the second.
// The order of the groups therefore matters; flags that match none give USERDEFINE.
std::string MSEXCEL_JetTypeName(uint32_t flags, DBType type, uint32_t maxLength) {
  bool chained = false;
  if (flags == 0xEA) {
    if (type == DBTYPE_BYTES) return "LONGBINARY";
    if (type == DBTYPE_WSTR) return "LONGTEXT";
    chained = true;
  }
  if (chained || flags == 0x5A || flags == 0x7A) {
    switch (type) {
      case DBTYPE_I2:
        return "SHORT";
      case DBTYPE_I4:
        return "LONG";
      case DBTYPE_R4:
        return "SINGLE";
      case DBTYPE_R8:
        return "NUMERIC";
      case DBTYPE_CY:
        return "CURRENCY";
      case DBTYPE_DATE:
        return "DATETIME";
      case DBTYPE_UI1:
        return "BYTE";
      case DBTYPE_GUID:
        return "GUID";
      default:
        break;
    }
    chained = true;
  }
  // DBTYPE_I4 gets here only when the flags are 0x18 themselves, as the group above would already
  // have returned LONG.
  if (chained || flags == 0x18) {
    if (type == DBTYPE_I4) return "COUNTER";
    if (type == DBTYPE_BOOL) return "BIT";
    chained = true;
  }
  if (chained || flags == 0x6A) {
    if (type == DBTYPE_BYTES) return "BINARY";
    if (type == DBTYPE_WSTR) return "TEXT";
    chained = true;
  }
  // The lengths appear only for flags 0x4A, because on the way through the earlier groups both
  // types are already answered with BINARY or TEXT. A DBTYPE_WSTR of length 20 gives VARCHAR(20)
  // and a trailing space.
  if (chained || flags == 0x4A) {
    if (type == DBTYPE_BYTES) return WithLength("CHAR(%d) ", maxLength);
    if (type == DBTYPE_WSTR) return WithLength("VARCHAR(%d) ", maxLength);
  }
  return "USERDEFINE";
}

// Falls through from group to group as MSEXCEL_JetTypeName does, but with other flag values and
// types: DBTYPE_NUMERIC stands for CURRENCY and DBTYPE_DBTIMESTAMP for DATETIME. No name carries a
// length.
std::string MSEXCEL_TypeName(uint32_t flags, DBType type, uint32_t maxLength) {
  bool chained = false;
  if (flags == 0xE8) {
    if (type == DBTYPE_BYTES) return "LONGBINARY";
    if (type == DBTYPE_WSTR) return "LONGTEXT";
    chained = true;
  }
  if (chained || flags == 0x78) {
    switch (type) {
      case DBTYPE_I2:
        return "SHORT";
      case DBTYPE_I4:
        return "LONG";
      case DBTYPE_R4:
        return "SINGLE";
      case DBTYPE_R8:
        return "NUMERIC";
      case DBTYPE_I1:
        return "BYTE";
      case DBTYPE_GUID:
        return "GUID";
      case DBTYPE_BYTES:
        return "BINARY";
      case DBTYPE_NUMERIC:
        return "CURRENCY";
      case DBTYPE_DBTIMESTAMP:
        return "DATETIME";
      default:
        break;
    }
    chained = true;
  }
  if (chained || flags == 0x18) {
    if (type == DBTYPE_I4) return "COUNTER";
    if (type == DBTYPE_BOOL) return "BIT";
    chained = true;
  }
  // DBTYPE_BYTES arrives here only from 0x68 or 0x18; with 0x78 it has already become BINARY, and
  // with 0xE8 LONGBINARY.
  if (chained || flags == 0x68) {
    if (type == DBTYPE_BYTES) return "VARBINARY";
    if (type == DBTYPE_WSTR) return "TEXT";
  }
  return "USERDEFINE";
}

std::string MSEXCEL_ObjectFileName(const std::string& name) {
  // A single or double dot would mean the current or parent folder, and an empty name would leave
  // no file name, so these three get fixed escapes.
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  if (name.empty()) return "%00";
  std::string out;
  for (char c : name) {
    // Made unsigned first: where char is signed, UTF-8 bytes would be negative, pass the test
    // below 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    // The percent sign is escaped as well, which keeps names apart: a/b becomes a%2Fb, while a
    // table really called a%2Fb becomes a%252Fb.
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '%') {
      // Exactly fits the percent sign, two hex digits and the terminating null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace transita
