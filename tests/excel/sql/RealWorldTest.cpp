// Every real-world workbook the library opens answers the engine's SELECTs without a crash:
// each table's rows, its COUNT(*), and a WHERE over its first column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "excel/sql/Executor.h"
#include "xls/Error.h"
#include "xls/Reader.h"

namespace fs = std::filesystem;
using namespace transita::sql;

TEST(RealWorldWorkbookTest, EveryTableAnswersSelects) {
  const fs::path dir = fs::path(TRANSITA_TESTDATA_DIR) / "xls";
  ASSERT_TRUE(fs::is_directory(dir)) << "no real-world workbooks at " << dir;
  size_t opened = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".xls") continue;
    const std::string file = entry.path().filename().string();
    xls::Workbook book;
    try {
      book = xls::LoadWorkbook(entry.path().string());
    } catch (const xls::Error&) {
      continue;  // refused by the library with its own error (tested there)
    }
    ++opened;
    Executor e(book);
    ExecuteResult r;
    for (const TableListing& t : e.Store().ListTables()) {
      std::string quoted = "[" + t.name + "]";
      if (t.name.find(']') != std::string::npos) continue;  // cannot be written as [name]
      ASSERT_TRUE(e.Execute("SELECT * FROM " + quoted, r)) << file << " " << t.name << ": " << r.error.message;
      const size_t rows = r.rows.RowCount();
      const size_t columns = r.rows.columns.size();
      std::string firstColumn = columns ? r.rows.columns[0] : std::string();
      ASSERT_TRUE(e.Execute("SELECT COUNT(*) FROM " + quoted, r)) << file << " " << t.name << ": " << r.error.message;
      EXPECT_EQ(r.rows.Text(0, 0), std::to_string(rows)) << file << " " << t.name;
      if (columns == 0 || firstColumn.find_first_of("[]") != std::string::npos) continue;
      ASSERT_TRUE(e.Execute("SELECT COUNT(*) FROM " + quoted + " WHERE [" + firstColumn + "] IS NULL OR [" +
                                firstColumn + "] IS NOT NULL",
                            r))
          << file << " " << t.name << ": " << r.error.message;
      EXPECT_EQ(r.rows.Text(0, 0), std::to_string(rows)) << file << " " << t.name;
    }
  }
  EXPECT_GT(opened, 0u);
}
