// What the xlsx tests share: running other programs (openpyxl and XlsxWriter through
// xlsx_tools.py, Gnumeric's ssconvert, LibreOffice with a profile of its own) on the workbooks
// the library writes, and a workbook of every kind of cell written through the library.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "xlsx/Workbook.h"

namespace xlsx::test {

struct CommandResult {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string output;
};
CommandResult Run(const std::string& command);
std::string Quote(const std::string& s);

bool HavePythonModule(const std::string& module);
bool HaveProgram(const std::string& program);
// xlsx_tools.py COMMAND ARGS... (see its head).
CommandResult Tools(const std::string& arguments);
// What openpyxl reads of a workbook, one fact a line (xlsx_tools.py read).
std::vector<std::string> OpenpyxlFacts(const std::string& path);
// Each sheet as CSV rows, as ssconvert reads it: one CSV text per sheet, in order.
std::vector<std::string> SsconvertSheets(const std::string& path, const std::string& dir);
// Each sheet's CSV text by sheet name, as LibreOffice reads it (a profile of its own in `dir`).
std::map<std::string, std::string> LibreOfficeSheets(const std::string& path, const std::string& dir);
std::vector<std::string> Lines(const std::string& text);

}  // namespace xlsx::test
