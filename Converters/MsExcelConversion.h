// The Excel target's part of a migration: the create statement of a target worksheet built
// from the source table's columns, the row copy (source rows read as text, one insert
// statement per row into the workbook, each also written to the table's ".data" script), and
// the view statement a workbook cannot run. Names reach the target quoted for the workbook
// engine and the source quoted in the source's dialect.
// Thread: the task runner (inside a task); each call uses the sessions it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/Provider.h"
#include "dataaccess/SchemaRecords.h"
#include "tasks/TaskRecord.h"

namespace transita {

class MigrationController;

inline constexpr const char* kNoViewsInExcel = "NO SUPPORT! No Views Supported in Excel!";
inline constexpr const char* kCopyRowsDone = "true";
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

// Where one source table goes in the workbook and which of its columns: filled by
// MSEXCEL_CreateTableStatement (the sheet is the caller's, see excel/SheetNames.h).
struct TableLayout {
  std::string sheet;                 // the worksheet of the first 65,535 rows
  std::string schema;                // the source schema the columns were read from (may be empty)
  std::vector<std::string> header;   // the sheet's column names: the first 256 source columns
  std::vector<std::string> leftOut;  // the source columns past the 256 a sheet holds
  // The row copy leaves its final line to the caller, who logs it after the target is saved
  // (a task of this one table), so that the line counts only rows that are on disk.
  bool finalLineAfterSave = false;
  // With typed cells: the engine's type name of each header column, from the source column's
  // type ("Long", "Decimal", "Date", ...). Empty: every column is Text and every value text.
  std::vector<std::string> types;
};

// The workbook engine's type name for a source column with typed cells: integers Short, Long,
// Byte or BigInt; Single and Double; Currency for money (19,4 and 10,4 fixed-point, as a SQL
// Server money column reaches ODBC), Decimal for other fixed-point numbers; Date, Time and
// DateTime; Bit; LongText for a long text; Text for any other column (binary values arrive as
// hexadecimal text).
std::string TypedColumnType(const ColumnRecord& column);

// "Create Table `sheet` (`col1` Text ,`col2` Text ...)" over the columns of the source's
// COLUMNS schema rowset for the table (that one table of one schema), in its order, at most
// 256 of them (with `typed`, each column's TypedColumnType instead of Text, kept in
// `layout.types`); the rest are named in `layout.leftOut`. Column names that are equal without
// regard to case get a suffix "~2", "~3"... in the header. Without a session logs the "No
// Connection!" error text and returns empty text; an unreadable column schema or a table
// without columns gives empty text as well.
std::string MSEXCEL_CreateTableStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                         const std::string& database, const std::string& table, TableLayout& layout,
                                         bool typed = false);

// Saves what the target session wrote (Session::Commit). On failure logs "E::" with the
// provider's reason (which names the rows that ran but are not on disk), sets `notOnDisk` to
// those rows and returns false.
bool CommitTarget(MigrationController& controller, const std::shared_ptr<Session>& target, uint64_t& notOnDisk);

// The create statement of a sheet with the given header, its columns of the given types (all
// Text when `types` is empty).
std::string CreateSheetStatement(const std::string& sheet, const std::vector<std::string>& header,
                                 const std::vector<std::string>& types = {});

// What the row copy did.
struct CopyRowsResult {
  // kCopyRowsDone when the rows were read to the end (or to a stop request); otherwise the
  // failure's text (a missing side, the provider's text of a refused query, a continuation
  // sheet that could not be created).
  std::string text;
  uint64_t written = 0;    // rows the target accepted
  uint64_t refused = 0;    // rows the target refused (counted apart, reported with "E::")
  uint64_t truncated = 0;  // values cut to a cell's 32,767 characters (reported with "T::")
  uint64_t replaced = 0;   // bytes that were not UTF-8 text, each made U+FFFD ("T::")
  // With typed cells: numbers with more digits than a number cell holds and dates the workbook
  // cannot hold, written whole as text ("T::").
  uint64_t keptAsText = 0;
  // The copy ran to its end and left its final line to the caller (TableLayout).
  bool finalLineDue = false;
  unsigned sheets = 0;   // the sheets the rows went to (the first and its continuations)
  bool stopped = false;  // a stop request ended the copy
  // True when every row the source gave reached the target and the reading ended cleanly or
  // by a stop request.
  bool Complete() const { return text == kCopyRowsDone && refused == 0; }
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

// The target side of a row copy, shared by the migration and the restore of a backup: runs one
// insert statement per row on the target session, counts the rows the target accepted and those
// it refused (keeping the first refusal's text), logs the progress lines, notices a stop request
// after each row, and writes the closing lines. Thread: the task runner, one writer per table.
class TargetRowWriter {
 public:
  TargetRowWriter(MigrationController& controller, std::shared_ptr<Session> target, std::string table,
                  const RowWriterTexts& texts = kConversionTexts);

  // Runs a statement on the target without counting it (a create statement); false with the
  // provider's text in `error` when the target refused it.
  bool Run(const std::string& statement, std::string& error);
  // Runs one row's insert statement and counts it written or refused; false (with the text in
  // `error`) when refused.
  bool Insert(const std::string& statement, std::string& error);
  // Counts a row the target never saw (a script line that is no insert) as refused.
  void Refuse(const std::string& error);
  // After each row: the progress line every kCopyProgressRows rows; on a stop request the
  // stopped line, and true (the caller ends its loop).
  bool AfterRow();
  // The refusal line, when rows were refused.
  void Finish();
  // The final line with the rows written.
  void LogDone();

  uint64_t Written() const { return m_written; }
  uint64_t Refused() const { return m_refused; }
  bool Stopped() const { return m_stopped; }

 private:
  MigrationController& m_mainWindow;
  std::shared_ptr<Session> m_target;
  std::string m_table;
  const RowWriterTexts& m_texts;
  PropertySet m_properties;
  uint64_t m_written = 0;
  uint64_t m_refused = 0;
  bool m_stopped = false;
  std::string m_firstRefusal;
  // The task in hand when the writer was made (null outside a task): it counts the rows too,
  // as they go.
  std::shared_ptr<TaskRecord> m_inHand;
};

// Copies the rows of the table (with its condition from the condition file) from the source
// session into the layout's sheet of the target session, 65,535 rows a sheet: further rows go
// on in "<sheet> (2)", "<sheet> (3)"..., each created with the same header. Binary values
// arrive as hexadecimal text, long values whole up to a cell's 32,767 characters. Logs every
// 2,000 rows and at the end; a stop request (StopRequested) ends it after the current row. See
// the .cpp for the log. With `layout.types`, numbers go unquoted into number cells, dates into
// date cells, bit values into yes/no cells and a null leaves its cell empty (the same
// statements in ".data").
CopyRowsResult MSEXCEL_CopyRows(MigrationController& controller, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const std::string& database,
                                const std::string& table, const TableLayout& layout);

// A workbook holds no views: always kNoViewsInExcel.
std::string MSEXCEL_CreateViewStatement(MigrationController& controller, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view);

}  // namespace transita
