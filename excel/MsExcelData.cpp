// The Excel target's data access operations: initialisation properties, catalog derivation,
// switching workbooks, the version query, table definitions and data backups.
#include "excel/MsExcelData.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "dataaccess/DataAccess.h"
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
constexpr uint64_t kBackupProgressRows = 1000;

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
  AddI4Property(properties, DBPROP_INIT_MODE, DB_MODE_SHARE_DENY_NONE);
  AddI2Property(properties, DBPROP_INIT_PROMPT, DBPROMPT_NOPROMPT);
  AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, providerString);
}

// A name as a backup script writes it: plain words as they are, anything else quoted for the
// engine (backquotes, a backquote inside doubled), so the script reads back as the same name.
std::string ScriptName(const std::string& name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  if (plain && sql::KeywordOf(name) == sql::Keyword::None) return name;
  return sql::QuoteName(name);
}

// Whether a text is a number literal the engine reads back: an optional sign, digits with an
// optional fraction, an optional exponent.
bool IsNumberLiteral(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exponent = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

bool IsQuotedType(DBType type) {
  return type == DBTYPE_BSTR || type == DBTYPE_GUID || type == DBTYPE_BYTES || type == DBTYPE_STR ||
         type == DBTYPE_WSTR;
}

void AppendQuoted(std::string& out, std::string_view value) {
  out += '\'';
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
}

std::string WithLength(const char* format, uint32_t length) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(length));
  return buffer;
}

}  // namespace

bool MSEXCEL_IsJetProvider(const std::string& progId) { return EqualNoCase(progId, kJetProgId); }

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

bool MSEXCEL_UseDatabase(SideHost& sides, const std::string& name, Side side) {
  if (side != kSourceSide && side != kTargetSide) return true;
  std::string database = name;
  if (database.find_first_of("\\/") == std::string::npos) {
    const std::string current = sides.SideCurrentDatabase(kTargetSide);
    const size_t slash = current.find_last_of("\\/");
    if (slash != std::string::npos) database = current.substr(0, slash + 1) + database;
  }
  sides.ReleaseSideConnection(side);
  sides.UpdateSideSettings(side, [&database](ConnectionSettings& settings) {
    settings.CatalogName.clear();
    if (MSEXCEL_IsJetProvider(settings.ProviderProgID)) {
      if (database.find(".xls") == std::string::npos) database += ".xls";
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
// when the rowset cannot be read, and also (with `needColumns`) when it lists no column.
std::string DefinitionText(SideHost& sides, Session& session, const std::string& tableName, bool needColumns) {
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
  Controller& controller = sides.GetController();
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return kNoConnection;
  }
  const size_t dollar = tableName.find('$');
  if (dollar != std::string::npos && dollar + 1 == tableName.size()) return kUserDefinedName;
  return DefinitionText(sides, *session, tableName, false);
}

std::string MSEXCEL_GetWorksheetDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                           const std::string& sheetName) {
  if (!session) {
    sides.GetController().OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return {};
  }
  return DefinitionText(sides, *session, sheetName, true);
}

std::string MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                    const std::string& databaseName, const std::string& tableName) {
  return MSEXCEL_BackupTableData(sides, session, databaseName, tableName, MSEXCEL_ObjectFileName(tableName) + ".data");
}

std::string MSEXCEL_BackupTableData(SideHost& sides, const std::shared_ptr<Session>& session,
                                    const std::string& databaseName, const std::string& tableName,
                                    const std::string& dataFile) {
  Controller& controller = sides.GetController();
  if (!session) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return kNoConnection;
  }
  StatementRun run = RunStatement(*session, "select * from " + sql::QuoteName(tableName));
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
  // Every column but a bookmark column: a provider that reports one gives it ordinal 0 before
  // the data columns (the providers here report none, so no data column is left out).
  std::erase_if(columns, [](const ColumnInfo& c) { return c.ordinal == 0 || (c.flags & DBCOLUMNFLAGS_ISBOOKMARK); });
  const size_t n = columns.size();
  TextRow row;
  HResult hr = BindAsText(*rowset, n, row);
  if (hr != S_OK) {
    const bool binding = hr == DB_E_BADBINDINFO || hr == DB_E_BADORDINAL;
    std::string text = OleDbErrorText(hr, binding ? "Bind Entry" : "Create Accessor");
    CloseRowset(rowset, command);
    return text;
  }

  const std::string& fileName = dataFile;
  UniqueFile file = UniqueFile::CreatePrivate(fileName);
  if (!file.Get()) {
    std::string text = SystemErrorText("Create backup data file \"" + fileName + "\"", errno);
    controller.OutputMessage(Severity::Error, "%s", text.c_str());
    CloseRowset(rowset, command);
    return text;
  }

  const std::string head = "insert into " + ScriptName(tableName) + " values (";
  std::map<size_t, uint64_t> cut;  // column index -> values cut to the slot's size
  std::string line;
  uint64_t count = 0;
  bool written = true;
  int writeError = 0;
  bool stopped = false;
  HResult endResult = DB_S_ENDOFROWSET;
  while (FetchNext(*rowset, row, &endResult)) {
    line = head;
    for (size_t j = 0; j < n; ++j) {
      if (j) line += ',';
      const bool quoted = IsQuotedType(columns[j].type);
      if (row.IsNull(j)) {
        // A null number, date or yes/no value restores as an empty cell, not as 0.
        line += quoted ? "''" : "NULL";
        continue;
      }
      std::string_view value = row.Text(j);
      if (row.IsTruncated(j)) {
        // A long value: whole when the provider keeps it, else only the slot's part.
        const std::optional<LongValue> whole = rowset->GetLongValue(j);
        if (whole) value = whole->text;
        if (!whole || whole->cut) ++cut[j];
      }
      if (quoted || !IsNumberLiteral(value))
        AppendQuoted(line, value);
      else
        line += value;
    }
    line += ")\n";
    ++count;
    if (count % kBackupProgressRows == 0)
      controller.OutputMessage("[%s] %llu records backuped!", tableName.c_str(),
                               static_cast<unsigned long long>(count));
    if (std::fwrite(line.data(), 1, line.size(), file.Get()) != line.size()) {
      written = false;
      writeError = errno;
      break;
    }
    if (controller.ControllerState.load() == RunnerState::StopRequested) {
      controller.OutputMessage("%s", kDataBackupTerminated);
      stopped = true;
      break;
    }
  }
  for (const auto& [column, values] : cut)
    controller.OutputMessage(Severity::Warning, "[%s] column [%s]: %llu values cut to 8,192 bytes", tableName.c_str(),
                             columns[column].name.c_str(), static_cast<unsigned long long>(values));
  controller.OutputMessage("[%s]%8llu records backuped!", tableName.c_str(), static_cast<unsigned long long>(count));
  const bool closed = file.Close();
  if (!closed || !written) {
    std::string text = SystemErrorText("Write backup data file \"" + fileName + "\"", written ? errno : writeError);
    controller.OutputMessage(Severity::Error, "%s", text.c_str());
    CloseRowset(rowset, command);
    return text;
  }
  // The source stopped giving rows before their end: the file holds only part of the table.
  if (written && !stopped && Failed(endResult)) {
    std::string text = "Read rows of [" + tableName + "] failed after " + std::to_string(count) +
                       " records: " + ProviderErrorText(rowset.get(), InterfaceId::IRowset);
    controller.OutputMessage(Severity::Error, "%s", text.c_str());
    CloseRowset(rowset, command);
    return text;
  }
  CloseRowset(rowset, command);
  return "true";
}

std::string MSEXCEL_GetViewDefinition(SideHost& sides, const std::shared_ptr<Session>& session,
                                      const std::string& first, const std::string& second) {
  return {};
}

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
  if (chained || flags == 0x4A) {
    if (type == DBTYPE_BYTES) return WithLength("CHAR(%d) ", maxLength);
    if (type == DBTYPE_WSTR) return WithLength("VARCHAR(%d) ", maxLength);
  }
  return "USERDEFINE";
}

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
  if (chained || flags == 0x68) {
    if (type == DBTYPE_BYTES) return "VARBINARY";
    if (type == DBTYPE_WSTR) return "TEXT";
  }
  return "USERDEFINE";
}

std::string MSEXCEL_ObjectFileName(const std::string& name) {
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  if (name.empty()) return "%00";
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '%') {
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
