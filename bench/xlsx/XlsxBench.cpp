// The xlsx library alone: xlsx_bench ROWS PATH writes ROWS x 10 cells (5 numbers, 5 texts, a
// formatted header row, a frozen first row) through a SheetWriter and saves, then prints the
// seconds it took. The same cells as libxlsxwriter_write.c writes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xlsx/Error.h"
#include "xlsx/Writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xlsx_bench ROWS PATH\n");
    return 64;
  }
  const long rows = std::strtol(argv[1], nullptr, 10);
  const auto start = std::chrono::steady_clock::now();
  try {
    xlsx::Workbook book;
    xlsx::Font bold;
    bold.bold = true;
    xlsx::CellFormat head;
    head.font = book.GetStyles().AddFont(bold);
    const uint32_t xf = book.GetStyles().AddCellFormat(head);
    xlsx::SheetLayout layout;
    layout.frozenRows = 1;
    xlsx::SheetWriter sheet = book.AddSheet("Bench", layout);
    std::vector<xlsx::CellInput> row(10);
    std::vector<std::string> names(10);
    for (int c = 0; c < 10; ++c) {
      names[c] = "Column " + std::to_string(c + 1);
      row[c] = xlsx::CellInput::Text(names[c], xf);
    }
    sheet.AppendRow(row);
    std::vector<std::string> texts(5);
    for (long r = 1; r < rows; ++r) {
      for (int c = 0; c < 5; ++c) {
        row[c] = xlsx::CellInput::Number(static_cast<double>(r * 10 + c));
        texts[c] = "text " + std::to_string(r) + "/" + std::to_string(c);
        row[5 + c] = xlsx::CellInput::Text(texts[c]);
      }
      sheet.AppendRow(row);
    }
    sheet.Finish();
    xlsx::SaveWorkbook(book, argv[2]);
  } catch (const xlsx::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
