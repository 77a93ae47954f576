// Writes (or reads back) one sheet of 65,535 rows by 10 distinct text values through the
// workbook library and prints the seconds the operation took. bench/xls/run_xls.sh runs it
// beside python3-xlwt and python3-xlrd doing the same, under /usr/bin/time for peak memory.
//   xls_bench write FILE    build the sheet and save it (SaveWorkbookAndRelease)
//   xls_bench write-keep FILE  the same with SaveWorkbook, the model kept
//   xls_bench read FILE     load the file and visit every cell
//   xls_bench migrate FILE OUT  open FILE, migrate one table of 10,000 rows into it through the
//                               engine (CREATE TABLE, INSERTs), save it as OUT
//   xls_bench plain FILE OUT    write OUT: FILE's sheets and values alone (no formulas, charts,
//                               drawings or names), the plain workbook of the same size
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "excel/sql/Executor.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace {
constexpr int kRows = 65535;
constexpr int kColumns = 10;

// The same text the Python scripts write: "R00042C07 distinct text".
void CellText(std::string& out, int row, int col) {
  out.assign("R00000C00 distinct text");
  for (int i = 5; i >= 1; --i, row /= 10) out[i] = static_cast<char>('0' + row % 10);
  out[7] = static_cast<char>('0' + col / 10);
  out[8] = static_cast<char>('0' + col % 10);
}
constexpr int kMigratedRows = 10000;

void Migrate(const std::string& from, const std::string& to) {
  xls::Workbook wb = xls::LoadWorkbook(from);
  transita::sql::Executor executor(wb);
  transita::sql::ExecuteResult result;
  auto run = [&](const std::string& statement) {
    if (!executor.Execute(statement, result)) throw xls::Error(xls::ErrorCode::InvalidArgument, result.error.message);
  };
  run("CREATE TABLE Migrated (`Id` LONG, `Name` TEXT, `Amount` DOUBLE, `Note` TEXT)");
  std::string text;
  for (int r = 0; r < kMigratedRows; ++r) {
    CellText(text, r, 1);
    run("INSERT INTO Migrated VALUES (" + std::to_string(r) + ", '" + text + "', " + std::to_string(r) + ".25, 'n" +
        std::to_string(r % 97) + "')");
  }
  xls::SaveWorkbook(wb, to);
}

void WritePlain(const std::string& from, const std::string& to) {
  const xls::Workbook source = xls::LoadWorkbook(from);
  xls::Workbook plain;
  for (size_t i = 0; i < source.SheetCount(); ++i) {
    const xls::Sheet& s = source.GetSheet(i);
    xls::Sheet& t = plain.AddSheet(s.Name());
    for (uint32_t r = 0; r < s.Rows().size(); ++r)
      for (const xls::Cell& c : s.Rows()[r].cells) {
        xls::CellValue v = s.ValueOf(c);
        xls::CellInput in;
        in.type = v.type;
        in.number = v.number;
        in.text = v.text;
        in.boolean = v.boolean;
        in.error = v.error;
        t.SetCell(r, c.Column(), in);
      }
  }
  xls::SaveWorkbook(plain, to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) {
    const std::string mode = argv[1];
    auto start = std::chrono::steady_clock::now();
    try {
      if (mode == "migrate")
        Migrate(argv[2], argv[3]);
      else if (mode == "plain")
        WritePlain(argv[2], argv[3]);
      else
        return 64;
    } catch (const xls::Error& e) {
      std::fprintf(stderr, "xls_bench: %s\n", e.what());
      return 1;
    }
    std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: xls_bench write|read FILE | xls_bench migrate|plain FILE OUT\n");
    return 64;
  }
  std::string mode = argv[1], path = argv[2];
  auto start = std::chrono::steady_clock::now();
  try {
    if (mode == "write" || mode == "write-keep") {
      xls::Workbook wb;
      xls::Sheet& sheet = wb.AddSheet("Data");
      std::vector<std::string> texts(kColumns);
      std::vector<xls::CellInput> row(kColumns);
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          CellText(texts[c], r, c);
          row[c] = xls::CellInput::Text(texts[c]);
        }
        sheet.AppendRow(row);
      }
      if (mode == "write")
        xls::SaveWorkbookAndRelease(std::move(wb), path);
      else
        xls::SaveWorkbook(wb, path);
    } else if (mode == "read") {
      xls::Workbook wb = xls::LoadWorkbook(path);
      size_t chars = 0, cells = 0;
      const xls::Sheet& sheet = wb.GetSheet(0);
      for (const xls::Row& r : sheet.Rows())
        for (const xls::Cell& c : r.cells) {
          chars += sheet.TextOf(c).size();
          ++cells;
        }
      if (cells != size_t(kRows) * kColumns) {
        std::fprintf(stderr, "read %zu cells, expected %d\n", cells, kRows * kColumns);
        return 1;
      }
      // Timed like the peer's: up to the visit of the last cell, the workbook still held.
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "read %zu cells, %zu characters\n", cells, chars);
      std::printf("%.4f\n", seconds);
      return 0;
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 64;
    }
  } catch (const xls::Error& e) {
    std::fprintf(stderr, "xls_bench: %s\n", e.what());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f\n", seconds);
  return 0;
}
