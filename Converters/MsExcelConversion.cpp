// The create statement, the row copy and the view statement of a migration into a workbook.
//
// Log of the row copy: "[table] N records converted!" every 2,000 rows; "Data Converting
// Terminaled!" after a stop request; "E::TABLE: Select [db].[table] ERROR: ..." with the
// provider's text when the source refuses the query (an invalid condition, for example);
// "E::[table] N records refused by the target: ..." with the first refusal's text;
// "[table] is continued on sheet [sheet (2)]" when a sheet is full; "T::[table] column [c]:
// N bytes in M values were not UTF-8 text, each became U+FFFD"; "T::[table] column [c]: N
// values cut to 32,767 characters"; finally "[table] N records converted, convertion
// completed SUCCESSFULLY!" with the rows the target accepted, on every sheet (in a task of this
// one table the caller logs it after the save, without the rows a failed save left off the disk).
#include "Converters/MsExcelConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "Converters/Conditions.h"
#include "dataaccess/DataAccess.h"
#include "excel/CellText.h"
#include "excel/MsExcelData.h"
#include "excel/SheetNames.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Files.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
#include "xls/Limits.h"
#include "xls/Strings.h"

namespace transita {
namespace {

constexpr size_t kMaxFileNameBytes = 240;
constexpr size_t kCutFileNameBytes = 200;

void AppendQuoted(std::string& out, std::string_view value) {
  out += '\'';
  // Runs without a quote go in whole; each quote is doubled.
  for (size_t quote; (quote = value.find('\'')) != std::string_view::npos; value.remove_prefix(quote + 1)) {
    out.append(value.data(), quote + 1);
    out += '\'';
  }
  out.append(value);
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
    "[%s] %llu records refused by the target: %s",
};

TargetRowWriter::TargetRowWriter(MigrationController& controller, std::shared_ptr<Session> target, std::string table,
                                 const RowWriterTexts& texts)
    : m_mainWindow(controller),
      m_target(std::move(target)),
      m_table(std::move(table)),
      m_texts(texts),
      m_properties(CommandRowsetProperties()),
      m_inHand(controller.Runner().TaskInHand()) {}

bool TargetRowWriter::Run(const std::string& statement, std::string& error) {
  if (!m_target) {
    error = kNoConnection;
    return false;
  }
  StatementRun run = RunStatement(*m_target, statement, m_properties);
  CloseRowset(run.rowset, run.command);
  if (!run.ran) error = std::move(run.errorText);
  return run.ran;
}

bool TargetRowWriter::Insert(const std::string& statement, std::string& error) {
  if (Run(statement, error)) {
    ++m_written;
    if (m_inHand) ++m_inHand->rowsWritten;
    return true;
  }
  Refuse(error);
  return false;
}

void TargetRowWriter::Refuse(const std::string& error) {
  if (m_refused == 0) m_firstRefusal = error;
  ++m_refused;
  if (m_inHand) ++m_inHand->rowsRefused;
}

bool TargetRowWriter::AfterRow() {
  const uint64_t count = m_written + m_refused;
  if (count % kCopyProgressRows == 0)
    m_mainWindow.OutputMessage(m_texts.progress, m_table.c_str(), static_cast<unsigned long long>(count));
  if (m_mainWindow.ControllerState.load() == RunnerState::StopRequested) {
    m_mainWindow.OutputMessage("%s", m_texts.stopped);
    m_stopped = true;
  }
  return m_stopped;
}

void TargetRowWriter::Finish() {
  if (m_refused)
    m_mainWindow.OutputMessage(Severity::Error, m_texts.refused, m_table.c_str(),
                               static_cast<unsigned long long>(m_refused), m_firstRefusal.c_str());
}

void TargetRowWriter::LogDone() {
  m_mainWindow.OutputMessage(m_texts.done, m_table.c_str(), static_cast<unsigned long long>(m_written));
}

std::string DataCachePath(const std::string& fileName) {
  const std::string directory = DataDirectory() + "data_cache";
  std::error_code ec;
  std::filesystem::create_directory(directory, ec);
  return directory + "/" + fileName;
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

bool CommitTarget(MigrationController& controller, const std::shared_ptr<Session>& target, uint64_t& notOnDisk) {
  notOnDisk = 0;
  if (!target || Succeeded(target->Commit())) return true;
  const std::vector<ErrorRecord> records = target->GetErrorRecords();
  controller.OutputMessage(Severity::Error, "%s",
                           records.empty() ? "The target could not be saved." : records[0].description.c_str());
  notOnDisk = target->UncommittedRows();
  return false;
}

std::string CreateSheetStatement(const std::string& sheet, const std::vector<std::string>& header,
                                 const std::vector<std::string>& types) {
  std::string statement = "Create Table " + sql::QuoteName(sheet) + " (";
  for (size_t i = 0; i < header.size(); ++i) {
    statement += i ? " ," : "";
    statement += sql::QuoteName(header[i]) + " " + (i < types.size() ? types[i] : "Text");
  }
  return statement + ")";
}

std::string TypedColumnType(const ColumnRecord& column) {
  switch (column.dataType) {
    case DBTYPE_I1:
    case DBTYPE_I2:
      return "Short";
    case DBTYPE_UI1:
      return "Byte";
    case DBTYPE_I4:
      return "Long";
    case DBTYPE_I8:
      return "BigInt";
    case DBTYPE_R4:
      return "Single";
    case DBTYPE_R8:
      return "Double";
    case DBTYPE_CY:
      return "Currency";
    case DBTYPE_NUMERIC:
    case DBTYPE_DECIMAL:
      if (column.numericScale == 4 && (column.numericPrecision == 19 || column.numericPrecision == 10))
        return "Currency";
      return "Decimal";
    case DBTYPE_DBDATE:
      return "Date";
    case DBTYPE_DBTIME:
      return "Time";
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
      return "DateTime";
    case DBTYPE_BOOL:
      return "Bit";
    default:
      break;
  }
  const bool text = column.dataType == DBTYPE_STR || column.dataType == DBTYPE_WSTR;
  return text && (column.columnFlags & DBCOLUMNFLAGS_ISLONG) ? "LongText" : "Text";
}

std::string MSEXCEL_CreateTableStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                         const std::string& database, const std::string& table, TableLayout& layout,
                                         bool typed) {
  layout.header.clear();
  layout.leftOut.clear();
  layout.schema.clear();
  layout.types.clear();
  if (!source) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return std::string();
  }
  SchemaRowset rowset;
  if (OpenSchemaRowset(*source, SchemaId::Columns, ColumnsOfTable(table), rowset) != S_OK) return std::string();
  std::set<std::string> folded;  // the header's names without case
  ColumnRecord column;
  while (FetchNext(rowset, column)) {
    layout.schema = column.tableSchema;
    if (layout.header.size() == xls::kMaxColumns) {
      layout.leftOut.push_back(column.columnName);
      continue;
    }
    std::string name = column.columnName.empty() ? "F" + std::to_string(layout.header.size() + 1) : column.columnName;
    const std::string base = name;
    for (unsigned n = 2; !folded.insert(xls::FoldedKey(name)).second; ++n) name = base + "~" + std::to_string(n);
    layout.header.push_back(std::move(name));
    if (typed) layout.types.push_back(TypedColumnType(column));
  }
  CloseRowset(rowset);
  if (layout.header.empty()) return std::string();
  return CreateSheetStatement(layout.sheet, layout.header, layout.types);
}

namespace {

// The values of one column that did not arrive as they were.
struct ColumnChanges {
  uint64_t cut = 0;             // values cut to a cell's limit
  uint64_t repairedValues = 0;  // values with bytes that were not UTF-8
  uint64_t replacedBytes = 0;   // those bytes, each now U+FFFD
  uint64_t numbersKept = 0;     // typed: numbers a number cell cannot hold exactly, written as text
  uint64_t datesKept = 0;       // typed: dates the workbook cannot hold, written as text
};

// How a typed column's values are written into the insert statement.
enum class ValueKind : uint8_t { Text, ExactNumber, FloatingNumber, Date, Bit };

ValueKind ValueKindOf(const std::string& type) {
  if (type == "Text" || type == "LongText") return ValueKind::Text;
  if (type == "Single" || type == "Double") return ValueKind::FloatingNumber;
  if (type == "Date" || type == "Time" || type == "DateTime") return ValueKind::Date;
  if (type == "Bit") return ValueKind::Bit;
  return ValueKind::ExactNumber;
}

// Whether `value` may stand in a statement as a number literal as it is.
bool IsPlainNumber(std::string_view value) {
  double parsed = 0;
  if (value.empty() || value.front() == ' ' || value.back() == ' ' || value.front() == '+') return false;
  return sql::ParseNumber(value, parsed);
}

// Appends a typed value to the statement: a number or bit value as a literal, anything else
// quoted. A number with more digits than a number cell holds and a date the workbook cannot
// hold are counted in `changes` (the workbook engine keeps them as text); any other value that
// does not fit its column is left to the engine to refuse. Dates are judged in the 1900 date
// system, the one of the workbooks the program creates.
void AppendTyped(std::string& statement, ValueKind kind, std::string_view value, ColumnChanges& changes) {
  switch (kind) {
    case ValueKind::ExactNumber:
      if (IsPlainNumber(value)) {
        if (sql::NumberFitsDouble(value)) {
          statement += value;
          return;
        }
        ++changes.numbersKept;
      }
      break;
    case ValueKind::FloatingNumber:
      if (IsPlainNumber(value)) {
        statement += value;
        return;
      }
      break;
    case ValueKind::Bit:
      // Some drivers give a bit as the character 1 or 0, others as the byte itself.
      if (value == "1" || value == "0" || (value.size() == 1 && (value[0] == '\x01' || value[0] == '\0'))) {
        statement += value[0] == '1' || value[0] == '\x01' ? '1' : '0';
        return;
      }
      break;
    case ValueKind::Date: {
      double serial = 0;
      if (sql::ParseDateValue(value, false, serial) == sql::DateFit::OutOfRange) ++changes.datesKept;
      break;
    }
    case ValueKind::Text:
      break;
  }
  AppendQuoted(statement, value);
}

}  // namespace

CopyRowsResult MSEXCEL_CopyRows(MigrationController& controller, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const std::string& database,
                                const std::string& table, const TableLayout& layout) {
  CopyRowsResult result;
  // The task in hand counts the rows as they go, for a progress display and a summary.
  const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand();
  if (!source || !target) {
    result.text = source ? "No Target Connection!" : "No Source Connection!";
    controller.OutputMessage("%s", SystemErrorText(result.text).c_str());
    return result;
  }

  const std::string condition = ReadCondition(controller.ConditionFilePath, database, table);
  if (const std::string problem = ConditionProblem(condition); !problem.empty()) {
    result.text = std::string("the condition stored in ") + kConditionFileName + " is refused: " + problem;
    controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    return result;
  }
  std::string query = "select * from " + QuoteSourceName(table);
  if (!condition.empty()) query += " where " + condition;

  StatementRun run = RunStatement(*source, query, CommandRowsetProperties(true));
  if (!run.ran) {
    result.text = std::move(run.errorText);
    controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    return result;
  }
  std::unique_ptr<Command>& command = run.command;
  std::unique_ptr<Rowset>& rowset = run.rowset;
  if (!rowset) {
    controller.OutputMessage("%s", kOperationSucceeded);
    result.text = kOperationSucceeded;
    CloseRowset(rowset, command);
    return result;
  }
  std::vector<ColumnInfo> columns;
  if (GetColumnInfo(*rowset, columns) != S_OK) {
    result.text = ProviderErrorText(rowset.get(), InterfaceId::IColumnsInfo);
    controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }
  // A bookmark column (ordinal 0) is no data column; past the header's columns nothing is read.
  std::erase_if(columns, [](const ColumnInfo& c) { return c.ordinal == 0 || (c.flags & DBCOLUMNFLAGS_ISBOOKMARK); });
  const size_t width =
      layout.header.empty() ? std::min<size_t>(columns.size(), xls::kMaxColumns) : layout.header.size();
  const size_t n = std::min(columns.size(), width);
  TextRow row;
  HResult hr = BindAsText(*rowset, n, row);
  if (hr != S_OK) {
    result.text = OleDbErrorText(hr, "Create Accessor");
    controller.OutputMessage(Severity::Error, "%s", result.text.c_str());
    CloseRowset(rowset, command);
    return result;
  }

  const std::string fileName = DataCachePath(ConversionFileName(table) + ".data");
  UniqueFile file = UniqueFile::CreatePrivate(fileName);
  if (!file) controller.OutputMessage("Perhaps CHARACTER SET not correct!\nPlease change and try again.");
  if (file) std::setvbuf(file.Get(), nullptr, _IOFBF, 1 << 16);  // a statement a row: few large writes

  TargetRowWriter writer(controller, target, table);
  const std::string sheet = layout.sheet.empty() ? table : layout.sheet;
  const bool typed = !layout.types.empty();
  std::vector<ValueKind> kinds(width, ValueKind::Text);
  for (size_t j = 0; j < width && j < layout.types.size(); ++j) kinds[j] = ValueKindOf(layout.types[j]);
  std::string head = "insert into " + sql::QuoteName(sheet) + " values (";
  result.sheets = 1;
  uint64_t rowsInSheet = 0;
  std::vector<ColumnChanges> changes(n);
  std::string statement;
  std::string repaired;
  std::string error;
  HResult endResult = DB_S_ENDOFROWSET;
  while (FetchNext(*rowset, row, &endResult)) {
    if (rowsInSheet == xls::kMaxRows - 1) {
      // The sheet is full: the rows go on in the next one, with the same header row.
      const std::string next = ContinuationSheetName(sheet, result.sheets + 1);
      if (!writer.Run(CreateSheetStatement(next, layout.header, layout.types), error)) {
        result.text = error;
        controller.OutputMessage(Severity::Error, "TABLE: Create [%s].[%s] ERROR ! %s", database.c_str(), next.c_str(),
                                 error.c_str());
        break;
      }
      ++result.sheets;
      rowsInSheet = 0;
      head = "insert into " + sql::QuoteName(next) + " values (";
      controller.OutputMessage("[%s] is continued on sheet [%s]", table.c_str(), next.c_str());
    }
    statement = head;
    for (size_t j = 0; j < width; ++j) {
      if (j) statement += ',';
      if (j >= n || row.IsNull(j)) {
        statement += typed ? "NULL" : "''";
        continue;
      }
      std::string_view value = row.Text(j);
      bool cut = false;
      if (row.IsTruncated(j)) {
        // A long value: whole when the provider read it in pieces, else only the slot's part.
        if (const std::optional<LongValue> whole = rowset->GetLongValue(j)) {
          value = whole->text;
        } else {
          cut = true;
        }
      }
      if (!IsValidUtf8(value)) {
        repaired.clear();
        changes[j].replacedBytes += AppendRepairedUtf8(value, repaired);
        ++changes[j].repairedValues;
        value = repaired;
      }
      const size_t keep = CellTextPrefix(value);
      if (keep < value.size()) cut = true;
      if (cut) ++changes[j].cut;
      if (kinds[j] == ValueKind::Text || cut)
        AppendQuoted(statement, value.substr(0, keep));
      else
        AppendTyped(statement, kinds[j], value, changes[j]);
    }
    statement += ");\n";
    if (file) std::fwrite(statement.data(), 1, statement.size(), file.Get());
    if (writer.Insert(statement, error)) ++rowsInSheet;
    if (writer.AfterRow()) break;
  }
  result.stopped = writer.Stopped();
  result.written = writer.Written();
  result.refused = writer.Refused();
  if (result.text.empty()) result.text = kCopyRowsDone;
  if (result.text == kCopyRowsDone && !result.stopped && endResult != DB_S_ENDOFROWSET && Failed(endResult)) {
    result.text = OleDbErrorText(endResult, "Read rows Error: ");
    controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database.c_str(), table.c_str(),
                             result.text.c_str());
  }
  writer.Finish();
  for (size_t j = 0; j < n; ++j) {
    const char* name = columns[j].name.c_str();
    if (changes[j].replacedBytes) {
      result.replaced += changes[j].replacedBytes;
      controller.OutputMessage(Severity::Warning,
                               "[%s] column [%s]: %llu bytes in %llu values were not UTF-8 text, each became U+FFFD",
                               table.c_str(), name, static_cast<unsigned long long>(changes[j].replacedBytes),
                               static_cast<unsigned long long>(changes[j].repairedValues));
    }
    if (changes[j].numbersKept) {
      result.keptAsText += changes[j].numbersKept;
      controller.OutputMessage(
          Severity::Warning,
          "[%s] column [%s]: %llu values kept as text: a number cell holds at most 15 significant digits",
          table.c_str(), name, static_cast<unsigned long long>(changes[j].numbersKept));
    }
    if (changes[j].datesKept) {
      result.keptAsText += changes[j].datesKept;
      controller.OutputMessage(
          Severity::Warning,
          "[%s] column [%s]: %llu dates kept as text: a workbook holds dates from 1900-01-01 to 9999-12-31",
          table.c_str(), name, static_cast<unsigned long long>(changes[j].datesKept));
    }
    if (changes[j].cut) {
      result.truncated += changes[j].cut;
      if (inHand) inHand->valuesCut += changes[j].cut;
      controller.OutputMessage(Severity::Warning, "[%s] column [%s]: %llu values cut to 32,767 characters",
                               table.c_str(), name, static_cast<unsigned long long>(changes[j].cut));
    }
  }
  if (layout.finalLineAfterSave) {
    result.finalLineDue = true;
  } else {
    writer.LogDone();
  }
  file.Close();
  row.Release();
  CloseRowset(rowset, command);
  return result;
}

std::string MSEXCEL_CreateViewStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view) {
  return kNoViewsInExcel;
}

}  // namespace transita
