// libFuzzer entry point over the workbook SQL engine: the input is a run of statements, one a
// line, prepared and run in order against a small workbook (a table made by CREATE TABLE with
// rows, and a sheet with a defined name over part of it). Each SELECT is also read through a
// cursor. Afterwards the workbook must still be written and read back by the file library.
// A failed statement is the expected answer to bad input; a crash, a sanitizer report, an
// exception out of the executor, an error without a message or of the kind "internal", or a
// workbook that can no longer be saved is a finding.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "excel/sql/Executor.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace {

using transita::sql::ExecuteResult;
using transita::sql::Executor;
using transita::sql::RowCursor;
using transita::sql::SqlError;
using transita::sql::SqlErrorCode;

constexpr size_t kMaxStatements = 64;

// Stops at a finding, naming the line of the check that failed (and the error, if any).
void Fail(int line, const SqlError* error) {
  std::fprintf(stderr, "finding: the check at SqlFuzz.cpp:%d failed%s%s\n", line, error != nullptr ? ": " : "",
               error != nullptr ? error->message.c_str() : "");
  __builtin_trap();
}
#define CHECK(ok)                       \
  do {                                  \
    if (!(ok)) Fail(__LINE__, nullptr); \
  } while (false)
#define CHECK_ERROR(error)                                                                           \
  do {                                                                                               \
    if ((error).message.empty() || (error).code == SqlErrorCode::Internal) Fail(__LINE__, &(error)); \
  } while (false)

// A statement that may answer differently each time it runs (RND(), NOW(), the clock...): its
// two runs, for the result and through the cursor, need not count the same rows.
bool Volatile(std::string_view sql) {
  std::string lower(sql);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"rnd", "random", "now", "time", "date"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// The file every input starts from, made through the engine itself.
const std::vector<uint8_t>& SmallWorkbookBytes() {
  static const std::vector<uint8_t> bytes = [] {
    xls::Workbook made;
    Executor executor(made);
    ExecuteResult result;
    for (const char* sql : {
             "CREATE TABLE Orders (`OrderID` Text, `ShipName` Text, `Freight` Text)",
             "INSERT INTO Orders VALUES ('10248', 'Vins et alcools Chevalier', '32.38')",
             "INSERT INTO Orders VALUES ('10249', 'Toms Spezialitäten', '')",
             "CREATE TABLE [Typed] (n INTEGER, f DOUBLE, d DATETIME, b BIT, t VARCHAR(20))",
             "INSERT INTO Typed VALUES (1, 2.5, '2024-02-29 10:00:00', TRUE, 'x')",
             "INSERT INTO Typed VALUES (NULL, -1e300, NULL, FALSE, NULL)",
         }) {
      CHECK(executor.Execute(sql, result));
    }
    return xls::WriteWorkbookBytes(made);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  xls::Workbook book = xls::ReadWorkbook(SmallWorkbookBytes());
  Executor executor(book);
  ExecuteResult result;
  size_t start = 0;
  for (size_t count = 0; start <= input.size() && count < kMaxStatements; ++count) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view sql = input.substr(start, end - start);
    start = end + 1;
    if (executor.Execute(sql, result)) {
      if (result.hasRows) CHECK(result.rows.cells.size() == result.rows.RowCount() * result.rows.columns.size());
      if (!result.hasRows) continue;
      // The same rows through a cursor.
      std::unique_ptr<RowCursor> cursor;
      SqlError error;
      if (!executor.OpenCursor(sql, cursor, error)) Fail(__LINE__, &error);
      size_t rows = 0;
      while (cursor->Next()) ++rows;
      CHECK(!cursor->Failed());
      if (!Volatile(sql)) CHECK(rows == result.rows.RowCount());
    } else {
      CHECK_ERROR(result.error);
    }
  }
  // What the statements left must still be a workbook the library writes and reads back (a
  // workbook whose every table was dropped has no sheet to write).
  if (book.SheetCount() == 0) return 0;
  try {
    const auto bytes = xls::WriteWorkbookBytes(book);
    [[maybe_unused]] const auto again = xls::ReadWorkbook(bytes);
  } catch (const xls::Error& error) {
    std::fprintf(stderr, "finding: the workbook no longer saves: %s\n", error.what());
    __builtin_trap();
  }
  return 0;
}
