// The Excel target's part of a migration: the plan of one table (its sheet, script files,
// condition and header, resolved once), the create statement of its worksheet, the row copy
// (source rows read as text, each row's values bound to one prepared insert into the workbook,
// and written as an insert statement to the table's ".data" script unless DataCache is off),
// and the view statement a workbook cannot run. Names reach
// the target quoted for the workbook engine and the source quoted in the source's dialect.
// Thread: the task runner (inside a task); each call uses the sessions it is given.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "dataaccess/Provider.h"
#include "dataaccess/SchemaRecords.h"
#include "excel/MsExcelData.h"
#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;

inline constexpr const char* kNoViewsInExcel = "NO SUPPORT! No Views Supported in Excel!";
// A progress line is written after every this many rows.
inline constexpr uint64_t kCopyProgressRows = 2000;

// The file name an object's name becomes in "data_cache": no separator, no "." or "..", no
// control character, no dot at all (so a table "X.data" and the rows of a table "X" never share
// a file), and at most 240 bytes (a longer name is cut and ends in a hash of the whole name).
// Two different names always give two different files.
std::string ConversionFileName(const std::string& name);

// The absolute path of a script file in "data_cache" below the program's directory (created
// when missing), so no script lands in whatever directory is current when a task runs.
std::string DataCachePath(const std::string& fileName);

// What the source's table list says about one database: the sheet of every table (by the
// rules of excel/SheetNames.h, which look at all the names at once) and the schemas that hold
// each name.
struct SourceTables {
  std::map<std::string, std::string> sheets;
  std::map<std::string, std::vector<std::string>> schemas;
};
SourceTables DescribeTables(const std::vector<TableRecord>& records);

// What the tables of one migration are planned with.
struct PlanRules {
  SourceTables tables;              // the source database's tables; a table not in it is planned alone
  std::string conditionFile;        // the conditions' file (Condition.cfg)
  bool typedCells = false;          // typed columns (TypedColumnType) instead of all Text
  bool finalLineAfterSave = false;  // see TablePlan
  bool dataCache = true;            // the rows also go to the table's ".data" script (TablePlan)
  // What becomes of a sheet that exists (ExistingSheets.h).
  IfSheetExists ifExists = IfSheetExists::Fail;
  // The target is an Excel 2007+ workbook (.xlsx, .xlsm): a sheet holds 1,048,575 data rows
  // and 16,384 columns instead of 65,535 and 256.
  bool openXmlTarget = false;
};

// One source table's migration, resolved before it starts (PlanTable): the create statement,
// the row copy, the header step and the log lines read it, and nothing of it is looked up
// again.
struct TablePlan {
  std::string database;        // the source database
  std::string table;           // the source table
  std::string targetWorkbook;  // the workbook the sheet goes to, as the task names it
  std::string sheet;           // the worksheet of the first 65,535 rows
  std::string scriptFile;      // "data_cache/<file>" (absolute): the create statement
  std::string dataFile;        // "data_cache/<file>.data": the insert statements
  // Whether the row copy writes `dataFile` ([Public] DataCache); without it an older one of
  // the table is removed, so that the folder holds no rows the sheet does not.
  bool dataCache = true;
  std::string condition;             // the table's stored condition; empty: every row
  std::string conditionProblem;      // why the stored condition is refused; empty when it is usable
  std::string select;                // the query of the rows, with the condition; empty when refused
  bool sourceMissing = false;        // there was no source session to read the columns on
  std::string schema;                // the source schema the columns were read from (may be empty)
  std::vector<std::string> schemas;  // the schemas that hold a table of this name
  std::vector<std::string> header;   // the sheet's column names: the first 256 source columns
  std::vector<std::string> leftOut;  // the source columns past the 256 a sheet holds
  // With typed cells: the engine's type name of each header column, from the source column's
  // type ("Long", "Decimal", "Date", ...). Empty: every column is Text and every value text.
  std::vector<std::string> types;
  // The row copy leaves its final line to the caller, who logs it after the target is saved
  // (a task of this one table), so that the line counts only rows that are on disk.
  bool finalLineAfterSave = false;
  // What becomes of the sheet, and of each continuation sheet, when the workbook holds it:
  // the create statements say so (CreateSheetStatement).
  IfSheetExists ifExists = IfSheetExists::Fail;
  // What a sheet of the target holds: data rows below its header row, and columns.
  uint64_t rowsPerSheet = 65535;
  size_t maxColumns = 256;
};

// The columns of the source's COLUMNS schema rowset for the table, in their order; nullopt
// without a session or when the rowset cannot be read (a source lost is no table without
// columns).
std::optional<std::vector<ColumnRecord>> ReadSourceColumns(const std::shared_ptr<Session>& source,
                                                           const std::string& table);

// The plan of `table` of `database` with the columns ReadSourceColumns gave: its sheet, its
// script files, its condition (read from the rules' file) and the header: at most 256 columns
// (the rest in `leftOut`; with typed cells each column's TypedColumnType in `types`), names
// that are equal without regard to case made unique with "~2", "~3"..., a column without a
// name "F<n>". Creates the "data_cache" folder when it is missing; nothing else is written.
TablePlan PlanTable(const PlanRules& rules, const std::string& database, const std::string& table,
                    const std::optional<std::vector<ColumnRecord>>& columns, const std::string& targetWorkbook);

// The workbook engine's type name for a source column with typed cells: integers Short, Long,
// Byte or BigInt; Single and Double; Currency for money (19,4 and 10,4 fixed-point, as a SQL
// Server money column reaches ODBC), Decimal for other fixed-point numbers; Date, Time and
// DateTime; Bit; LongText for a long text; Text for any other column (binary values arrive as
// hexadecimal text).
std::string TypedColumnType(const ColumnRecord& column);

// "Create Table `sheet` (`col1` Text ,`col2` Text ...)" over the plan's header (with typed
// cells, each column's type instead of Text). Without a source session logs the "No
// Connection!" error text and returns empty text; a table whose columns could not be read or
// that has none gives empty text as well.
std::string MSEXCEL_CreateTableStatement(MigrationController& controller, const TablePlan& plan);

// Saves what the target session wrote (Session::Commit). On failure logs "E::" with the
// provider's reason (which names the rows that ran but are not on disk), sets `notOnDisk` to
// those rows and returns false.
bool CommitTarget(MigrationController& controller, const std::shared_ptr<Session>& target, uint64_t& notOnDisk);

// The create statement of a sheet with the given header, its columns of the given types (all
// Text when `types` is empty): "Create Table", or for a sheet that may exist "Create Or Replace
// Table" (Replace) or "Create Table If Not Exists" (Append: the engine takes a sheet of the same
// columns with its rows and refuses one of other columns, naming them).
std::string CreateSheetStatement(const std::string& sheet, const std::vector<std::string>& header,
                                 const std::vector<std::string>& types = {},
                                 IfSheetExists ifExists = IfSheetExists::Fail);

// What the row copy did: the rows, the values cut to a cell's 32,767 characters (reported with
// "T::"), and why it ended early. The error's texts are logged by the copy.
struct CopyRowsResult : RowsResult {
  uint64_t replaced = 0;  // bytes that were not UTF-8 text, each made U+FFFD ("T::")
  // With typed cells: numbers with more digits than a number cell holds and dates the workbook
  // cannot hold, written whole as text ("T::").
  uint64_t keptAsText = 0;
  // The copy ran to its end and left its final line to the caller (TablePlan).
  bool finalLineDue = false;
  unsigned sheets = 0;  // the sheets the rows went to (the first and its continuations)
};

// The texts a row writer logs: the progress line every kCopyProgressRows rows ("[table] N
// records converted!"), the line after a stop request, the final line with the rows written,
// and the refusal line (each with the table and a count where they have a %).
struct RowWriterTexts {
  const char* progress;  // "[%s] %llu records converted!"
  const char* stopped;   // "Data Converting Terminaled!"
  const char* done;      // "[%s] %llu records converted, convertion completed SUCCESSFULLY!"
  const char* refused;   // "[%s] %llu records refused by the target: %s", an error line
};
extern const RowWriterTexts kConversionTexts;
// The final line of a table whose row copy a stop request cut, in place of the done line: the
// rows written before the stop.
inline constexpr const char* kConversionStoppedAt = "[%s] stopped at %llu records";

// The target side of a row copy, shared by the migration and the restore of a backup: runs one
// insert per row on the target session (a statement, or one prepared insert with each row's
// values bound), counts the rows the target accepted and those
// it refused (keeping the first refusal's text), logs the progress lines, notices a stop request
// after each row, and writes the closing lines. Thread: the task runner, one writer per table.
class TargetRowWriter {
 public:
  // The target's writes form one batch (Session::BeginBatch) until Finish or the writer's end.
  TargetRowWriter(MigrationController& controller, std::shared_ptr<Session> target, std::string table,
                  const RowWriterTexts& texts = kConversionTexts);
  ~TargetRowWriter();
  TargetRowWriter(const TargetRowWriter&) = delete;
  TargetRowWriter& operator=(const TargetRowWriter&) = delete;

  // Runs a statement on the target without counting it (a create statement); false with the
  // provider's text in `error` when the target refused it.
  bool Run(const std::string& statement, std::string& error);
  // Runs one row's insert statement and counts it written or refused; false (with the text in
  // `error`) when refused.
  bool Insert(const std::string& statement, std::string& error);
  // The same for a row given as values: `head` is the insert up to its values list ("insert
  // into `sheet` values ("). The insert with one ? marker a value is prepared once for as long
  // as the rows have the same head and width, and each row's values are bound to it; a target
  // that takes no markers gets the values written into the statement, as Insert runs it.
  bool InsertValues(const std::string& head, std::span<const ParameterValue> values, std::string& error);
  // Counts a row the target never saw (a script line that is no insert) as refused.
  void Refuse(const std::string& error);
  // After each row: the progress line every kCopyProgressRows rows; on a stop request the
  // stopped line, and true (the caller ends its loop).
  bool AfterRow();
  // Ends the batch (its rows counted refused, with the reason, when they could not be made
  // durable), then the refusal line, when rows were refused.
  void Finish();
  // The final line with the rows written.
  void LogDone();

  uint64_t Written() const { return m_written; }
  uint64_t Refused() const { return m_refused; }
  bool Stopped() const { return m_stopped; }
  // The first refused row's reason; empty when none was refused.
  const std::string& FirstRefusal() const { return m_firstRefusal; }
  const std::shared_ptr<Session>& Target() const { return m_target; }

 private:
  void EndBatch();

  MigrationController& m_controller;
  std::shared_ptr<Session> m_target;
  std::string m_table;
  const RowWriterTexts& m_texts;
  PropertySet m_properties;
  // The prepared insert of InsertValues, for rows of `m_preparedHead` and `m_preparedWidth`;
  // none when the target takes no markers.
  std::unique_ptr<Command> m_prepared;
  std::string m_preparedHead;
  size_t m_preparedWidth = 0;
  bool m_markers = true;  // false once the target said it takes no markers
  std::string m_literal;  // the statement of a row whose values go in its text
  uint64_t m_written = 0;
  uint64_t m_refused = 0;
  bool m_stopped = false;
  std::string m_firstRefusal;
  // The task in hand when the writer was made (null outside a task): it counts the rows too,
  // as they go.
  std::shared_ptr<TaskRecord> m_inHand;
};

// Copies the rows of the plan's table (with its condition) from the source session into the
// plan's sheet of the target session, 65,535 rows a sheet: further rows go on in "<sheet> (2)",
// "<sheet> (3)"..., each created with the same header. Binary values arrive as hexadecimal
// text, long values whole up to a cell's 32,767 characters. Logs every 2,000 rows and at the
// end; a stop request (StopRequested) ends it after the current row. See the .cpp for the log. With
// typed columns, numbers go unquoted into number cells, dates into date cells, bit values into
// yes/no cells and a null leaves its cell empty (the same statements in ".data").
// `rowsInSheet`: the rows the plan's sheet holds already (rows appended to a sheet that
// exists), so that it is continued when full; a continuation sheet that exists is taken by the
// plan's rule as the first was (ExistingSheets.h).
CopyRowsResult MSEXCEL_CopyRows(MigrationController& controller, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const TablePlan& plan,
                                uint64_t rowsInSheet = 0);

// A workbook holds no views: always kNoViewsInExcel.
std::string MSEXCEL_CreateViewStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view);

}  // namespace transita
