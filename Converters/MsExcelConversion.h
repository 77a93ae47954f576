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

// "Create Table `name` (`col1` Text ,`col2` Text ...)" over the columns of the source's COLUMNS
// schema rowset for the table, in its order. Without a session logs the "No Connection!" error
// text and returns empty text; an unreadable column schema or a table without columns gives
// empty text as well.
std::string MSEXCEL_CreateTableStatement(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                         const std::string& database, const std::string& table);

// What the row copy did.
struct CopyRowsResult {
  // kCopyRowsDone when the rows were read to the end (or to a stop request); otherwise the
  // failure's text (a missing side, the provider's text of a refused query).
  std::string text;
  uint64_t written = 0;    // rows the target accepted
  uint64_t refused = 0;    // rows the target refused (counted apart, reported with "E::")
  uint64_t truncated = 0;  // values cut to the text buffer's size (reported with "T::")
  bool stopped = false;    // a stop request ended the copy
  // True when every row the source gave reached the target and the reading ended cleanly or
  // by a stop request.
  bool Complete() const { return text == kCopyRowsDone && refused == 0; }
};

// Copies the rows of the table (with its condition from the condition file) from the source
// session into the target session's table of the same name, logging every 2,000 rows and at
// the end; a stop request (state 99) ends it after the current row. See the .cpp for the log.
CopyRowsResult MSEXCEL_CopyRows(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                const std::shared_ptr<Session>& target, const std::string& database,
                                const std::string& table);

// A workbook holds no views: always kNoViewsInExcel.
std::string MSEXCEL_CreateViewStatement(MigrationController& mainWindow, const std::shared_ptr<Session>& source,
                                        const std::string& database, const std::string& view);

}  // namespace transita
