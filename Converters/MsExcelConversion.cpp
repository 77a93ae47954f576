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
#include <filesystem>
#include <map>

#include "Converters/Conditions.h"
#include "Converters/MigrationController.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelData.h"
#include "excel/sql/Tokenizer.h"
#include "platform/ProgramDirectory.h"

namespace transita {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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

}  // namespace

const RowWriterTexts kConversionTexts = {
    "[%s] %llu records converted!",
    "Data Converting Terminaled!",
    "[%s] %llu records converted, convertion completed SUCCESSFULLY!",
    "E::[%s] %llu records refused by the target: %s",
};

TargetRowWriter::TargetRowWriter(MigrationController& mainWindow, std::shared_ptr<Session> target, std::string table,
                                 const RowWriterTexts& texts)
    : m_mainWindow(mainWindow),
      m_target(std::move(target)),
      m_table(std::move(table)),
      m_texts(texts),
      m_properties(CommandRowsetProperties()) {}

bool TargetRowWriter::Run(const std::string& statement, std::string& error) {
  if (!m_target) {
    error = kNoConnection;
    return false;
  }
  PropertySet rowsetProperties = m_properties;
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  HResult hr = CreateCommand(*m_target, statement, command);
  if (hr == S_OK) hr = ExecuteCommand(*command, rowsetProperties, rowset);
  if (hr != S_OK) {
    const ProviderObject* failing = command ? static_cast<const ProviderObject*>(command.get()) : m_target.get();
    error = ProviderErrorText(failing, InterfaceId::ICommandPrepare);
  }
  CloseRowset(rowset, command);
  return hr == S_OK;
}

bool TargetRowWriter::Insert(const std::string& statement, std::string& error) {
  if (Run(statement, error)) {
    ++m_written;
    return true;
  }
  Refuse(error);
  return false;
}

void TargetRowWriter::Refuse(const std::string& error) {
  if (m_refused == 0) m_firstRefusal = error;
  ++m_refused;
}

bool TargetRowWriter::AfterRow() {
  const uint64_t count = m_written + m_refused;
  if (count % kCopyProgressRows == 0)
    m_mainWindow.OutputMessage(m_texts.progress, m_table.c_str(), static_cast<unsigned long long>(count));
  if (m_mainWindow.ControllerState.load() == kStateStopRequested) {
    m_mainWindow.OutputMessage("%s", m_texts.stopped);
    m_stopped = true;
  }
  return m_stopped;
}

void TargetRowWriter::Finish() {
  if (m_refused)
    m_mainWindow.OutputMessage(m_texts.refused, m_table.c_str(), static_cast<unsigned long long>(m_refused),
                               m_firstRefusal.c_str());
}

void TargetRowWriter::LogDone() {
  m_mainWindow.OutputMessage(m_texts.done, m_table.c_str(), static_cast<unsigned long long>(m_written));
}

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

std::string DataCachePath(const std::string& fileName) {
  const std::string directory = ProgramDirectory() + "data_cache";
  std::error_code ec;
  std::filesystem::create_directory(directory, ec);
  return directory + "/" + fileName;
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

  PropertySet properties = CommandRowsetProperties(true);
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  HResult hr = CreateCommand(*source, query, command);
  if (hr == S_OK) hr = ExecuteCommand(*command, properties, rowset);
  if (hr != S_OK) {
    const ProviderObject* failing = command ? static_cast<const ProviderObject*>(command.get()) : source.get();
    result.text = ProviderErrorText(failing, InterfaceId::ICommandPrepare);
    mainWindow.OutputMessage("E::TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }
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
  hr = BindAsText(*rowset, n, row);
  if (hr != S_OK) {
    result.text = OleDbErrorText(hr, "Create Accessor");
    mainWindow.OutputMessage("E::%s", result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }

  const std::string fileName = DataCachePath(ConversionFileName(table) + ".data");
  File file(std::fopen(fileName.c_str(), "wb"));
  if (!file) mainWindow.OutputMessage("Perhaps CHARACTER SET not correct!\nPlease change and try again.");

  TargetRowWriter writer(mainWindow, target, table);
  const std::string head = "insert into " + sql::QuoteName(table) + " values (";
  std::map<size_t, uint64_t> cut;  // column index -> values cut to the slot's size
  std::string statement;
  std::string error;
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
    if (file) std::fwrite(statement.data(), 1, statement.size(), file.get());
    writer.Insert(statement, error);
    if (writer.AfterRow()) break;
  }
  result.stopped = writer.Stopped();
  result.written = writer.Written();
  result.refused = writer.Refused();
  result.text = kCopyRowsDone;
  if (!result.stopped && endResult != DB_S_ENDOFROWSET && Failed(endResult)) {
    result.text = OleDbErrorText(endResult, "Read rows Error: ");
    mainWindow.OutputMessage("E::TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
  }
  writer.Finish();
  for (const auto& [column, values] : cut) {
    result.truncated += values;
    mainWindow.OutputMessage("T::[%s] column [%s]: %llu values cut to 8,192 bytes", table.c_str(),
                             columns[column].name.c_str(), static_cast<unsigned long long>(values));
  }
  writer.LogDone();
  file.reset();
  row.Release();
  CloseRowset(rowset, command);
  return result;
}

std::string MSEXCEL_CreateViewStatement(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view) {
  return kNoViewsInExcel;
}

}  // namespace transita
