// The create statement, the row copy and the view statement of a migration into a workbook.
//
// Log of the row copy: "[table] N records converted!" every 2,000 rows; "Data Converting
// Terminaled!" after a stop request; "E::TABLE: Select [db].[table] ERROR: ..." with the
// provider's text when the source refuses the query (an invalid condition, for example);
// "E::[table] N records refused by the target: ..." with the first refusal's text;
// "T::[table] column [c]: N values cut to 8,192 bytes"; finally "[table] N records converted,
// convertion completed SUCCESSFULLY!" with the rows the target accepted.
#include "Converters/MsExcelConversion.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "Converters/Conditions.h"
#include "Converters/MigrationController.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelData.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Files.h"

namespace transita {
namespace {

constexpr size_t kMaxFileNameBytes = 240;
constexpr size_t kCutFileNameBytes = 200;

void AppendQuoted(std::string& out, std::string_view value) {
  out += '\'';
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Runs one statement on the target; on failure `error` receives the provider's text.
bool RunOnTarget(Session& target, const std::string& statement, const PropertySet& properties, std::string& error) {
  StatementRun run = RunStatement(target, statement, properties);
  CloseRowset(run.rowset, run.command);
  if (!run.ran) error = std::move(run.errorText);
  return run.ran;
}

}  // namespace

std::string ConversionFileName(const std::string& name) {
  std::string out;
  for (char c : MSEXCEL_ObjectFileName(name)) {
    if (c == '.')
      out += "%2E";
    else
      out += c;
  }
  if (out.size() <= kMaxFileNameBytes) return out;
  size_t cut = kCutFileNameBytes;
  // Not inside a UTF-8 character, not inside a %XX escape.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  if (cut >= 1 && out[cut - 1] == '%')
    cut -= 1;
  else if (cut >= 2 && out[cut - 2] == '%')
    cut -= 2;
  char hash[20];
  std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  return out.substr(0, cut) + hash;
}

std::string MSEXCEL_CreateTableStatement(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                         const std::string& database, const std::string& table) {
  if (!source) {
    mainWindow.OutputMessage("%s", SystemErrorText("No Connection!").c_str());
    return std::string();
  }
  SchemaRowset rowset;
  if (OpenSchemaRowset(*source, SchemaId::Columns, ColumnsOfTable(table), rowset) != S_OK) return std::string();
  std::string statement = "Create Table " + sql::QuoteName(table) + " (";
  ColumnRecord column;
  bool first = true;
  while (FetchNext(rowset, column)) {
    statement += first ? "" : " ,";
    statement += sql::QuoteName(column.columnName) + " Text";
    first = false;
  }
  CloseRowset(rowset);
  if (first) return std::string();
  return statement + ")";
}

CopyRowsResult MSEXCEL_CopyRows(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const std::string& database,
                                const std::string& table) {
  CopyRowsResult result;
  if (!source || !target) {
    result.text = source ? "No Target Connection!" : "No Source Connection!";
    mainWindow.OutputMessage("%s", SystemErrorText(result.text).c_str());
    return result;
  }

  const std::string condition = ReadCondition(mainWindow.ConditionFilePath, database, table);
  std::string query = "select * from " + QuoteSourceName(table);
  if (!condition.empty()) query += " where " + condition;

  StatementRun run = RunStatement(*source, query, CommandRowsetProperties(true));
  if (!run.ran) {
    result.text = std::move(run.errorText);
    mainWindow.OutputMessage("E::TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    return result;
  }
  std::unique_ptr<Command>& command = run.command;
  std::unique_ptr<Rowset>& rowset = run.rowset;
  if (!rowset) {
    mainWindow.OutputMessage("RESULT: The operation completed SUCCESSFULLY");
    result.text = "RESULT: The operation completed SUCCESSFULLY";
    CloseRowset(rowset, command);
    return result;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*rowset, columns) != S_OK) {
    result.text = ProviderErrorText(rowset.get(), InterfaceId::IColumnsInfo);
    mainWindow.OutputMessage("E::TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }
  // A bookmark column (ordinal 0) is no data column.
  std::erase_if(columns, [](const ColumnInfo& c) { return c.ordinal == 0 || (c.flags & DBCOLUMNFLAGS_ISBOOKMARK); });
  const size_t n = columns.size();
  TextRow row;
  HResult hr = BindAsText(*rowset, n, row);
  if (hr != S_OK) {
    result.text = OleDbErrorText(hr, "Create Accessor");
    mainWindow.OutputMessage("E::%s", result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }

  const std::string fileName = ConversionFileName(table) + ".data";
  UniqueFile file = UniqueFile::Open(fileName, "wb");
  if (!file) mainWindow.OutputMessage("Perhaps CHARACTER SET not correct!\nPlease change and try again.");

  const PropertySet insertProperties = CommandRowsetProperties();
  const std::string head = "insert into " + sql::QuoteName(table) + " values (";
  std::map<size_t, uint64_t> cut;  // column index -> values cut to the slot's size
  std::string firstRefusal;
  std::string statement;
  std::string error;
  uint64_t count = 0;
  HResult endResult = DB_S_ENDOFROWSET;
  while (FetchNext(*rowset, row, &endResult)) {
    statement = head;
    for (size_t j = 0; j < n; ++j) {
      if (j) statement += ',';
      if (row.IsNull(j)) {
        statement += "''";
        continue;
      }
      if (row.IsTruncated(j)) ++cut[j];
      AppendQuoted(statement, row.Text(j));
    }
    statement += ");\n";
    ++count;
    if (file) std::fwrite(statement.data(), 1, statement.size(), file.Get());
    if (RunOnTarget(*target, statement, insertProperties, error)) {
      ++result.written;
    } else {
      if (result.refused == 0) firstRefusal = error;
      ++result.refused;
    }
    if (count % kCopyProgressRows == 0)
      mainWindow.OutputMessage("[%s] %llu records converted!", table.c_str(), static_cast<unsigned long long>(count));
    if (mainWindow.ControllerState.load() == kStateStopRequested) {
      mainWindow.OutputMessage("Data Converting Terminaled!");
      result.stopped = true;
      break;
    }
  }
  result.text = kCopyRowsDone;
  if (!result.stopped && endResult != DB_S_ENDOFROWSET && Failed(endResult)) {
    result.text = OleDbErrorText(endResult, "Read rows Error: ");
    mainWindow.OutputMessage("E::TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
  }
  if (result.refused)
    mainWindow.OutputMessage("E::[%s] %llu records refused by the target: %s", table.c_str(),
                             static_cast<unsigned long long>(result.refused), firstRefusal.c_str());
  for (const auto& [column, values] : cut) {
    result.truncated += values;
    mainWindow.OutputMessage("T::[%s] column [%s]: %llu values cut to 8,192 bytes", table.c_str(),
                             columns[column].name.c_str(), static_cast<unsigned long long>(values));
  }
  mainWindow.OutputMessage("[%s] %llu records converted, convertion completed SUCCESSFULLY!", table.c_str(),
                           static_cast<unsigned long long>(result.written));
  file.Close();
  row.Release();
  CloseRowset(rowset, command);
  return result;
}

std::string MSEXCEL_CreateViewStatement(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view) {
  return kNoViewsInExcel;
}

}  // namespace transita
