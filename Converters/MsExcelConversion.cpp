// The plan of a table, the create statement, the row copy and the view statement of a
// migration into a workbook. The row copy runs the row loop it shares with a backup
// (WriteInsertRows, excel/MsExcelData.h).
//
// Log of the row copy: "[table] only the rows where <condition> (the condition stored in
// Condition.cfg)" first when a stored condition filters the table; "[table] N records
// converted!" every 2,000 rows; "Data Converting
// Terminaled!" after a stop request; "E::TABLE: Select [db].[table] ERROR: ..." with the
// provider's text when the source refuses the query (an invalid condition, for example);
// "E::[table] N records refused by the target: ..." with the first refusal's text;
// "[table] is continued on sheet [sheet (2)]" when a sheet is full (and the line of
// ExistingSheets.h when that sheet exists already); "T::[table] column [c]:
// N bytes in M values were not UTF-8 text, each became U+FFFD"; with typed cells "T::[table]
// column [c]: N values kept as text: ..." and "... N dates kept as text: ..." naming the first
// three such values; "T::[table] column [c]: N values cut to 32,767 characters"; finally
// "[table] N records converted, convertion completed SUCCESSFULLY!" with the rows the target
// accepted, on every sheet (in a task of this one table the caller logs it after the save,
// without the rows a failed save left off the disk), or "[table] stopped at N records" when a
// stop request cut the copy.
#include "Converters/MsExcelConversion.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "Converters/Conditions.h"
#include "Converters/ExistingSheets.h"
#include "dataaccess/DataAccess.h"
#include "excel/CellText.h"
#include "excel/MsExcelData.h"
#include "excel/SheetNames.h"
#include "excel/provider/JetProvider.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Profile.h"
#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
#include "xls/Limits.h"
#include "xls/Strings.h"
#include "xlsx/Limits.h"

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
    : m_controller(controller),
      m_target(std::move(target)),
      m_table(std::move(table)),
      m_texts(texts),
      m_properties(CommandRowsetProperties()),
      m_inHand(controller.Runner().TaskInHand()) {
  if (m_target) m_target->BeginBatch();
}

TargetRowWriter::~TargetRowWriter() {
  if (m_target) m_target->EndBatch();
}

void TargetRowWriter::EndBatch() {
  if (!m_target || Succeeded(m_target->EndBatch())) return;
  // The rows of the batch are not durable: they count as refused, with the reason.
  const std::vector<ErrorRecord> records = m_target->GetErrorRecords();
  const std::string reason = records.empty() ? "the target could not commit the rows" : records[0].description;
  if (m_refused == 0) m_firstRefusal = reason;
  m_refused += m_written;
  if (m_inHand) {
    m_inHand->rowsRefused += m_written;
    m_inHand->rowsWritten -= std::min<uint64_t>(m_inHand->rowsWritten, m_written);
  }
  m_written = 0;
}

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

bool TargetRowWriter::InsertValues(const std::string& head, std::span<const ParameterValue> values,
                                   std::string& error) {
  if (m_target && m_markers && (!m_prepared || m_preparedHead != head || m_preparedWidth != values.size())) {
    std::string statement = head;
    for (size_t i = 0; i < values.size(); ++i) statement += i ? ",?" : "?";
    statement += ')';
    m_preparedHead = head;
    m_preparedWidth = values.size();
    if (CreateCommand(*m_target, statement, m_prepared) != S_OK || Failed(m_prepared->SetProperties(m_properties)))
      m_prepared.reset();
  }
  if (m_prepared && m_markers) {
    const HResult bound = m_prepared->SetParameters(values);
    if (bound == S_OK) {
      std::unique_ptr<Rowset> rowset;
      if (m_prepared->Execute(rowset) == S_OK) {
        ++m_written;
        if (m_inHand) ++m_inHand->rowsWritten;
        return true;
      }
      error = ProviderErrorText(m_prepared.get(), InterfaceId::ICommandPrepare);
      Refuse(error);
      return false;
    }
    if (bound == E_NOTIMPL) m_markers = false;
  }
  // The values written into the statement: a target without markers, or a value it would not
  // take bound (the statement gives the target's own words for it).
  m_literal = head;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) m_literal += ',';
    switch (values[i].kind) {
      case ParameterValue::Kind::Null:
        m_literal += "NULL";
        break;
      case ParameterValue::Kind::Text:
        AppendQuoted(m_literal, values[i].text);
        break;
      case ParameterValue::Kind::Number:
        m_literal += values[i].text;
        break;
    }
  }
  m_literal += ')';
  return Insert(m_literal, error);
}

void TargetRowWriter::Refuse(const std::string& error) {
  if (m_refused == 0) m_firstRefusal = error;
  ++m_refused;
  if (m_inHand) ++m_inHand->rowsRefused;
}

bool TargetRowWriter::AfterRow() {
  const uint64_t count = m_written + m_refused;
  if (count % kCopyProgressRows == 0)
    m_controller.OutputProgress(m_texts.progress, m_table.c_str(), static_cast<unsigned long long>(count));
  if (m_controller.ControllerState.load() == RunnerState::StopRequested) {
    m_controller.OutputMessage("%s", m_texts.stopped);
    m_stopped = true;
  }
  return m_stopped;
}

void TargetRowWriter::Finish() {
  EndBatch();
  if (m_refused)
    m_controller.OutputMessage(Severity::Error, m_texts.refused, m_table.c_str(),
                               static_cast<unsigned long long>(m_refused), m_firstRefusal.c_str());
}

void TargetRowWriter::LogDone() {
  m_controller.OutputMessage(m_texts.done, m_table.c_str(), static_cast<unsigned long long>(m_written));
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
  // A lock a killed process left, taken over when the task began to write.
  if (const std::string notice = TakeWorkbookLockNotice(target); !notice.empty())
    controller.OutputMessage(Severity::Warning, "%s", notice.c_str());
  if (!target || Succeeded(target->Commit())) return true;
  const std::vector<ErrorRecord> records = target->GetErrorRecords();
  controller.OutputMessage(Severity::Error, "%s",
                           records.empty() ? "The target could not be saved." : records[0].description.c_str());
  notOnDisk = target->UncommittedRows();
  return false;
}

std::string CreateSheetStatement(const std::string& sheet, const std::vector<std::string>& header,
                                 const std::vector<std::string>& types, IfSheetExists ifExists) {
  std::string statement = ifExists == IfSheetExists::Replace  ? "Create Or Replace Table "
                          : ifExists == IfSheetExists::Append ? "Create Table If Not Exists "
                                                              : "Create Table ";
  statement += sql::QuoteName(sheet) + " (";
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

SourceTables DescribeTables(const std::vector<TableRecord>& records) {
  SourceTables out;
  std::vector<std::string> names;
  for (const TableRecord& r : records) {
    names.push_back(r.tableName);
    out.schemas[r.tableName].push_back(r.tableSchema);
  }
  out.sheets = MapSheetNames(std::move(names));
  return out;
}

std::optional<std::vector<ColumnRecord>> ReadSourceColumns(const std::shared_ptr<Session>& source,
                                                           const std::string& table) {
  if (!source) return std::nullopt;
  std::vector<ColumnRecord> columns;
  SchemaRowset rowset;
  // Columns that cannot be read (a source lost) are not "no columns".
  if (OpenSchemaRowset(*source, SchemaId::Columns, ColumnsOfTable(table), rowset) != S_OK) return std::nullopt;
  ColumnRecord column;
  while (FetchNext(rowset, column)) columns.push_back(column);
  CloseRowset(rowset);
  return columns;
}

TablePlan PlanTable(const PlanRules& rules, const std::string& database, const std::string& table,
                    const std::optional<std::vector<ColumnRecord>>& columns, const std::string& targetWorkbook) {
  TablePlan plan;
  plan.database = database;
  plan.table = table;
  plan.targetWorkbook = targetWorkbook;
  const auto sheet = rules.tables.sheets.find(table);
  plan.sheet = sheet != rules.tables.sheets.end() ? sheet->second : SheetNameFor(table, {});
  plan.scriptFile = DataCachePath(ConversionFileName(table));
  plan.dataFile = plan.scriptFile + ".data";
  plan.dataCache = rules.dataCache;
  plan.condition = ReadCondition(rules.conditionFile, database, table);
  plan.conditionProblem = ConditionProblem(plan.condition);
  // A file that cannot be read holds conditions nobody can know: no rows are taken unfiltered.
  if (std::string error; !rules.conditionFile.empty() && !ReadProfileFile(rules.conditionFile, error))
    plan.conditionProblem = "the file '" + rules.conditionFile + "' cannot be read: " + error;
  if (plan.conditionProblem.empty()) {
    plan.select = "select * from " + QuoteSourceName(table) + ConditionWhereClause(plan.condition);
  }
  if (const auto schemas = rules.tables.schemas.find(table); schemas != rules.tables.schemas.end())
    plan.schemas = schemas->second;
  plan.finalLineAfterSave = rules.finalLineAfterSave;
  plan.ifExists = rules.ifExists;
  if (rules.openXmlTarget) {
    plan.rowsPerSheet = xlsx::kMaxRows - 1;
    plan.maxColumns = xlsx::kMaxColumns;
  }
  plan.sourceMissing = !columns;
  if (!columns) return plan;
  std::set<std::string> folded;  // the header's names without case
  for (const ColumnRecord& column : *columns) {
    plan.schema = column.tableSchema;
    if (plan.header.size() == plan.maxColumns) {
      plan.leftOut.push_back(column.columnName);
      continue;
    }
    std::string name = column.columnName.empty() ? "F" + std::to_string(plan.header.size() + 1) : column.columnName;
    const std::string base = name;
    for (unsigned n = 2; !folded.insert(xls::FoldedKey(name)).second; ++n) name = base + "~" + std::to_string(n);
    plan.header.push_back(std::move(name));
    if (rules.typedCells) plan.types.push_back(TypedColumnType(column));
  }
  return plan;
}

std::string MSEXCEL_CreateTableStatement(MigrationController& controller, const TablePlan& plan) {
  if (plan.sourceMissing) {
    controller.OutputMessage("%s", SystemErrorText(kNoConnection).c_str());
    return std::string();
  }
  if (plan.header.empty()) return std::string();
  return CreateSheetStatement(plan.sheet, plan.header, plan.types, plan.ifExists);
}

namespace {

// How many values a "kept as text" line names; the rest are counted.
constexpr size_t kNamedKeptValues = 3;
// A value named in such a line is cut to this many bytes.
constexpr size_t kNamedValueBytes = 40;

// The values of one column that did not arrive as they were.
struct ColumnChanges {
  uint64_t cut = 0;                    // values cut to a cell's limit
  uint64_t repairedValues = 0;         // values with bytes that were not UTF-8
  uint64_t replacedBytes = 0;          // those bytes, each now U+FFFD
  uint64_t numbersKept = 0;            // typed: numbers a number cell cannot hold exactly, written as text
  uint64_t datesKept = 0;              // typed: dates and times the workbook cannot hold, written as text
  std::vector<std::string> firstKept;  // the first kNamedKeptValues of those numbers or dates

  void Kept(uint64_t& count, std::string_view value) {
    ++count;
    if (firstKept.size() < kNamedKeptValues) {
      std::string shown(value.substr(0, kNamedValueBytes));  // numbers and dates: ASCII
      if (shown.size() < value.size()) shown += "...";
      firstKept.push_back(std::move(shown));
    }
  }
  // " (v1, v2, v3, ...)": the values kept as text that the line names.
  std::string KeptValues(uint64_t count) const {
    std::string out = " (";
    for (size_t i = 0; i < firstKept.size(); ++i) out += (i ? ", " : "") + firstKept[i];
    if (count > firstKept.size()) out += ", ...";
    return out + ")";
  }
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

// How a typed value goes to the target: a number or bit value as a number (the text it is
// written as), anything else as a text. A number with more digits than a number cell holds and
// a date the workbook cannot hold are counted in `changes` (the workbook engine keeps them as
// text); any other value that does not fit its column is left to the engine to refuse. Dates
// are judged in the 1900 date system, the one of the workbooks the program creates.
ParameterValue TypedValue(ValueKind kind, std::string_view value, ColumnChanges& changes) {
  switch (kind) {
    case ValueKind::ExactNumber:
      if (IsPlainNumber(value)) {
        if (sql::NumberFitsDouble(value)) return {ParameterValue::Kind::Number, value};
        changes.Kept(changes.numbersKept, value);
      }
      break;
    case ValueKind::FloatingNumber:
      if (IsPlainNumber(value)) return {ParameterValue::Kind::Number, value};
      break;
    case ValueKind::Bit:
      // Some drivers give a bit as the character 1 or 0, others as the byte itself.
      if (value == "1" || value == "0" || (value.size() == 1 && (value[0] == '\x01' || value[0] == '\0')))
        return {ParameterValue::Kind::Number, value[0] == '1' || value[0] == '\x01' ? "1" : "0"};
      break;
    case ValueKind::Date: {
      // A date or time the workbook cannot hold (a zero date, a time past a day, a date past
      // 9999-12-31) the engine keeps as text; the last instant of a day stays in its day.
      double serial = 0;
      if (sql::ParseDateValue(value, false, serial) == sql::DateFit::OutOfRange) changes.Kept(changes.datesKept, value);
      break;
    }
    case ValueKind::Text:
      break;
  }
  return {ParameterValue::Kind::Text, value};
}

// Writes a value into the script's statement as the literal the target would read for it.
void AppendLiteral(std::string& statement, const ParameterValue& value) {
  switch (value.kind) {
    case ParameterValue::Kind::Null:
      statement += "NULL";
      break;
    case ParameterValue::Kind::Text:
      AppendQuoted(statement, value.text);
      break;
    case ParameterValue::Kind::Number:
      statement += value.text;
      break;
  }
}

// The refused rows a copy names in the log, and the characters of a first value shown there.
constexpr uint64_t kNamedRefusedRows = 5;
constexpr size_t kNamedValueChars = 60;

// The row copy's part of the row loop: one insert a row into the plan's sheet and its
// continuations, its values bound to the target's prepared insert (TargetRowWriter); values
// typed or text, made UTF-8 and cut to a cell where they must be, each change counted by
// column. With a script the row's statement is written from the same values.
class CopyRowsClient : public InsertRowsClient {
 public:
  CopyRowsClient(MigrationController& controller, const TablePlan& plan, TargetRowWriter& writer, uint64_t rowsInSheet)
      : m_controller(controller),
        m_plan(plan),
        m_writer(writer),
        m_sheet(plan.sheet.empty() ? plan.table : plan.sheet),
        m_head("insert into " + sql::QuoteName(m_sheet) + " values ("),
        m_typed(!plan.types.empty()),
        m_script(plan.dataCache),
        m_rowsInSheet(rowsInSheet) {}

  size_t Begin(const std::vector<ColumnInfo>& columns) override {
    const size_t width =
        m_plan.header.empty() ? std::min<size_t>(columns.size(), m_plan.maxColumns) : m_plan.header.size();
    m_columns.assign(columns.begin(), columns.begin() + static_cast<ptrdiff_t>(std::min(columns.size(), width)));
    m_changes.assign(m_columns.size(), ColumnChanges{});
    m_kinds.assign(width, ValueKind::Text);
    for (size_t j = 0; j < width && j < m_plan.types.size(); ++j) m_kinds[j] = ValueKindOf(m_plan.types[j]);
    m_values.assign(width, ParameterValue{});
    m_texts.assign(width, std::string());
    return width;
  }

  void ScriptLeftOut(int) override {
    m_controller.OutputMessage("Perhaps CHARACTER SET not correct!\nPlease change and try again.");
  }

  bool StartRow(std::string& statement, std::string& error) override {
    // A sheet appended to may be full already, and so may the next.
    while (m_rowsInSheet >= m_plan.rowsPerSheet) {
      // The sheet is full: the rows go on in the next one, with the same header row.
      const std::string next = ContinuationSheetName(m_sheet, m_sheets + 1);
      const std::optional<uint64_t> existing = ExistingSheetRows(m_controller, m_writer.Target(), m_plan, next);
      if (!m_writer.Run(CreateSheetStatement(next, m_plan.header, m_plan.types, m_plan.ifExists), error)) {
        m_controller.OutputMessage(Severity::Error, "TABLE: Create [%s].[%s] ERROR ! %s", m_plan.database.c_str(),
                                   next.c_str(), error.c_str());
        return false;
      }
      ++m_sheets;
      m_head = "insert into " + sql::QuoteName(next) + " values (";
      m_controller.OutputMessage("[%s] is continued on sheet [%s]", m_plan.table.c_str(), next.c_str());
      m_rowsInSheet = existing ? TookExistingSheet(m_controller, m_plan, next, *existing) : 0;
    }
    if (m_script)
      statement = m_head;
    else
      statement.clear();
    return true;
  }

  void AppendNull(std::string& statement, size_t column) override {
    // Without typed cells a null is an empty text, as it always was.
    m_values[column] = m_typed ? ParameterValue{} : ParameterValue{ParameterValue::Kind::Text, {}};
    if (m_script) AppendLiteral(statement, m_values[column]);
  }

  void AppendValue(std::string& statement, size_t column, std::string_view value, LongRead read, DBType) override {
    if (column == 0) m_firstValue.assign(value.substr(0, kNamedValueChars));
    ColumnChanges& changes = m_changes[column];
    bool cut = read == LongRead::SlotOnly;
    if (!IsValidUtf8(value)) {
      m_repaired.clear();
      changes.replacedBytes += AppendRepairedUtf8(value, m_repaired);
      ++changes.repairedValues;
      value = m_repaired;
    }
    const size_t keep = CellTextPrefix(value);
    if (keep < value.size()) cut = true;
    if (cut) ++changes.cut;
    // The value's own copy: the row's buffers and a long value's are gone by the row's end.
    std::string& text = m_texts[column];
    text.assign(value.substr(0, keep));
    ParameterValue& bound = m_values[column];
    if (m_kinds[column] == ValueKind::Text || cut)
      bound = {ParameterValue::Kind::Text, text};
    else
      bound = TypedValue(m_kinds[column], text, changes);
    if (m_script) AppendLiteral(statement, bound);
  }

  bool Row(const std::string&) override {
    std::string firstValue;
    firstValue.swap(m_firstValue);
    if (!m_writer.InsertValues(m_head, m_values, m_error)) {
      NameRefusedRow(firstValue);
      return false;
    }
    ++m_rowsInSheet;
    return true;
  }

  // Refused rows are named, so they can be found in the source: by the row's number in the copy
  // and its first column's value (when it has one), each with its reason. The log shows the
  // first few; the log file keeps every one (lines of detail).
  void NameRefusedRow(const std::string& firstValue) {
    const uint64_t refused = m_writer.Refused();
    const unsigned long long row = m_writer.Written() + refused;
    const bool shown = refused <= kNamedRefusedRows;
    if (refused == kNamedRefusedRows + 1)
      m_controller.OutputMessage(Severity::Error, "[%s]: further refused rows are named in the log file only",
                                 m_plan.table.c_str());
    if (!firstValue.empty() && !m_columns.empty()) {
      if (shown)
        m_controller.OutputMessage(Severity::Error, "[%s] row %llu (%s = %s) refused: %s", m_plan.table.c_str(), row,
                                   m_columns[0].name.c_str(), firstValue.c_str(), m_error.c_str());
      else
        m_controller.OutputDetail(Severity::Error, "[%s] row %llu (%s = %s) refused: %s", m_plan.table.c_str(), row,
                                  m_columns[0].name.c_str(), firstValue.c_str(), m_error.c_str());
    } else if (shown) {
      m_controller.OutputMessage(Severity::Error, "[%s] row %llu refused: %s", m_plan.table.c_str(), row,
                                 m_error.c_str());
    } else {
      m_controller.OutputDetail(Severity::Error, "[%s] row %llu refused: %s", m_plan.table.c_str(), row,
                                m_error.c_str());
    }
  }

  // The column lines ("T::") of the values that did not arrive as they were, counted into the
  // result and the task in hand.
  void Report(CopyRowsResult& result, TaskRecord* inHand) const {
    const char* table = m_plan.table.c_str();
    for (size_t j = 0; j < m_columns.size(); ++j) {
      const char* name = m_columns[j].name.c_str();
      const ColumnChanges& changes = m_changes[j];
      if (changes.replacedBytes) {
        result.replaced += changes.replacedBytes;
        m_controller.OutputMessage(
            Severity::Warning, "[%s] column [%s]: %llu bytes in %llu values were not UTF-8 text, each became U+FFFD",
            table, name, static_cast<unsigned long long>(changes.replacedBytes),
            static_cast<unsigned long long>(changes.repairedValues));
      }
      if (changes.numbersKept) {
        result.keptAsText += changes.numbersKept;
        m_controller.OutputMessage(
            Severity::Warning,
            "[%s] column [%s]: %llu values kept as text: a number cell holds at most 15 significant digits%s", table,
            name, static_cast<unsigned long long>(changes.numbersKept),
            changes.KeptValues(changes.numbersKept).c_str());
      }
      if (changes.datesKept) {
        result.keptAsText += changes.datesKept;
        m_controller.OutputMessage(Severity::Warning,
                                   "[%s] column [%s]: %llu dates kept as text: a workbook holds dates from 1900-01-01 "
                                   "to 9999-12-31 and times of day to 23:59:59%s",
                                   table, name, static_cast<unsigned long long>(changes.datesKept),
                                   changes.KeptValues(changes.datesKept).c_str());
      }
      if (changes.cut) {
        result.cut += changes.cut;
        if (inHand) inHand->valuesCut += changes.cut;
        m_controller.OutputMessage(Severity::Warning, "[%s] column [%s]: %llu values cut to 32,767 characters", table,
                                   name, static_cast<unsigned long long>(changes.cut));
      }
    }
  }

  unsigned Sheets() const { return m_sheets; }

 private:
  MigrationController& m_controller;
  const TablePlan& m_plan;
  TargetRowWriter& m_writer;
  const std::string m_sheet;
  std::string m_head;
  const bool m_typed;
  const bool m_script;                   // the rows' statements go to the ".data" script
  std::vector<ParameterValue> m_values;  // the row's values, by statement column
  std::vector<std::string> m_texts;      // what they refer to
  std::vector<ColumnInfo> m_columns;     // the columns read: at most the header's width
  std::vector<ColumnChanges> m_changes;
  std::vector<ValueKind> m_kinds;  // by statement column
  unsigned m_sheets = 1;
  uint64_t m_rowsInSheet = 0;
  std::string m_repaired;
  std::string m_error;
  std::string m_firstValue;  // the row in hand's first value (cut), empty when it is null
};

}  // namespace

CopyRowsResult MSEXCEL_CopyRows(MigrationController& controller, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const TablePlan& plan, uint64_t rowsInSheet) {
  CopyRowsResult result;
  const char* database = plan.database.c_str();
  const char* table = plan.table.c_str();
  if (!source || !target) {
    result.error = {RowsFailure::NoSession, source ? "No Target Connection!" : "No Source Connection!"};
    controller.OutputMessage("%s", SystemErrorText(result.error.text).c_str());
    return result;
  }
  if (!plan.conditionProblem.empty()) {
    result.error = {RowsFailure::Condition, std::string("the condition stored in ") + kConditionFileName +
                                                " is refused: " + plan.conditionProblem};
    controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database, table,
                             result.error.text.c_str());
    return result;
  }

  // A condition stored long ago filters the rows of every later run: the log says so.
  if (!plan.condition.empty())
    controller.OutputMessage("[%s] only the rows where %s (the condition stored in %s)", table, plan.condition.c_str(),
                             kConditionFileName);

  InsertRowsRequest request;
  request.query = plan.select;
  request.rowsetChange = true;
  if (plan.dataCache) {
    request.scriptFile = plan.dataFile;
  } else {
    std::error_code ignored;
    std::filesystem::remove(plan.dataFile, ignored);
  }
  request.scriptRequired = false;  // the script is a copy for the user: the rows go on without it
  request.terminator = ");\n";
  request.name = plan.table;
  request.progressRows = kCopyProgressRows;
  request.progressText = kConversionTexts.progress;
  request.stoppedText = kConversionTexts.stopped;
  // The task in hand counts the rows as they go, for a progress display and a summary.
  const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand();
  TargetRowWriter writer(controller, target, plan.table);
  CopyRowsClient rows(controller, plan, writer, rowsInSheet);
  static_cast<RowsResult&>(result) = WriteInsertRows(controller, *source, request, rows);
  RowsError& error = result.error;
  // The table's line in the task's outcomes (a summary lists it).
  auto record = [&]() {
    if (!inHand) return;
    TableOutcome outcome;
    outcome.table = plan.table;
    outcome.rowsWritten = writer.Written();
    outcome.rowsRefused = writer.Refused();
    outcome.valuesCut = result.cut;
    outcome.stopped = result.stopped || writer.Stopped();
    outcome.failed = static_cast<bool>(error);
    outcome.firstReason = error ? error.text : writer.FirstRefusal();
    inHand->AddTableOutcome(std::move(outcome));
  };
  switch (error.failure) {
    case RowsFailure::Query:
    case RowsFailure::Columns:
      controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database, table,
                               error.text.c_str());
      record();
      return result;
    case RowsFailure::NoRowset:
      // A select that gives no rows at all (not even none) copied nothing: the table failed.
      error.text = "the statement gave no result set, so no rows could be copied" +
                   (error.text == kOperationSucceeded ? std::string() : " (the server said: " + error.text + ")");
      controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database, table,
                               error.text.c_str());
      record();
      return result;
    case RowsFailure::Bind:
      error.text = OleDbErrorText(error.code, "Create Accessor");
      controller.OutputMessage(Severity::Error, "%s", error.text.c_str());
      record();
      return result;
    case RowsFailure::Read:
      error.text = OleDbErrorText(error.code, "Read rows Error: ");
      controller.OutputMessage(Severity::Error, "TABLE: Select [%s].[%s] ERROR: %s", database, table,
                               error.text.c_str());
      break;
    default:  // a continuation sheet the target refused is logged already
      break;
  }
  result.sheets = rows.Sheets();
  writer.Finish();
  rows.Report(result, inHand.get());
  record();
  if (plan.finalLineAfterSave) {
    result.finalLineDue = true;
  } else if (result.stopped) {
    controller.OutputMessage(kConversionStoppedAt, plan.table.c_str(),
                             static_cast<unsigned long long>(writer.Written()));
  } else {
    writer.LogDone();
  }
  return result;
}

std::string MSEXCEL_CreateViewStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view) {
  return kNoViewsInExcel;
}

}  // namespace transita
