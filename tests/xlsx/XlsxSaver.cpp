// The process the kill test kills: xlsx_saver PATH writes a workbook of 1,000,000 rows into PATH
// with a save point every 50,000 rows, printing "saved N" after each save, and ends with a
// last save. A kill at any moment must leave PATH as one of the saves, whole.
#include <cstdio>
#include <string>
#include <vector>

#include "xlsx/Error.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::string path = argv[1];
  try {
    xlsx::Workbook book;
    xlsx::SheetWriter w = book.AddSheet("Rows");
    std::vector<xlsx::CellInput> row(3);
    for (uint32_t r = 0; r < 1000000; ++r) {
      const std::string text = "text of row " + std::to_string(r);
      row[0] = xlsx::CellInput::Number(r);
      row[1] = xlsx::CellInput::Text(text);
      row[2] = xlsx::CellInput::Number(r * 0.5);
      w.AppendRow(row);
      if ((r + 1) % 50000 == 0) {
        xlsx::SaveWorkbook(book, path);
        std::printf("saved %u\n", r + 1);
        std::fflush(stdout);
      }
    }
  } catch (const xlsx::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
