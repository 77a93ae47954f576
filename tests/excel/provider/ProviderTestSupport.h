// Helpers of the workbook provider's tests: a fresh workbook file, a connection through the
// data access layer by ProgID, rows read as text, and xlrd's compact view of one worksheet.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dataaccess/DataAccess.h"

namespace jettest {

// Writes a workbook with one empty sheet "Sheet3" (as a new database is created) to `path`.
void MakeEmptyWorkbook(const std::string& path);

struct Connection {
  std::shared_ptr<transita::DataSource> dataSource;
  std::shared_ptr<transita::Session> session;
  std::string error;  // the layer's text when opening failed
  explicit operator bool() const { return session != nullptr; }
  void Release() {
    session.reset();
    dataSource.reset();
  }
};

// Registers the workbook provider and opens `path` through OpenDataSource and OpenSession.
Connection Connect(const std::string& path, const std::string& providerString = "Excel 8.0;HDR=Yes;");

using Rows = std::vector<std::vector<std::optional<std::string>>>;
struct Query {
  transita::HResult result = transita::E_FAIL;
  std::string error;  // ProviderErrorText of the failing command
  std::vector<transita::ColumnInfo> columns;
  Rows rows;
};
// Runs a statement as the layer's readers do (CreateCommand, ExecuteCommand, GetColumnInfo,
// BindAsText, FetchNext) and keeps every row.
Query RunQuery(transita::Session& session, const std::string& sql);

struct XlrdTable {
  bool ok = false;
  std::string error;
  bool hasSheet = false;
  int rows = 0, cols = 0;
  struct Name {
    std::string name;
    bool hasArea = false;
    int sheet = 0, rowLo = 0, rowHi = 0, colLo = 0, colHi = 0;
  };
  std::vector<Name> names;
  std::map<std::pair<int, int>, std::pair<int, std::string>> cells;  // (row, col) -> (ctype, value)
  int sequenceMismatches = -1;
  const Name* FindName(const std::string& name) const;
  std::string Cell(int row, int col) const;
};
// xlrd's view of one sheet: counts, names, the first four rows and the last one; with
// `sequence` also how many data rows do not hold their row number in column 0.
XlrdTable RunXlrdTable(const std::string& path, const std::string& sheet, bool sequence = false);

}  // namespace jettest
