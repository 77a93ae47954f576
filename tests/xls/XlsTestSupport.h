// Test helpers of the workbook library: the independent readers
// (python3-xlrd through support/xlrd_dump.py, Gnumeric's ssconvert) whose view the tests compare with.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace xlstest {

struct XlrdCell {
  int type = 0;  // xlrd's ctype: 1 text, 2 number, 3 date, 4 bool, 5 error, 6 blank
  std::string value;
};
struct XlrdFormat {
  int bold = 0, horizontal = 0, left = 0, right = 0, top = 0, bottom = 0, pattern = 0, patternColour = 0;
};
struct XlrdName {
  std::string name;
  int scope = -1;
  bool hasArea = false;
  int sheet = 0, rowLo = 0, rowHi = 0, colLo = 0, colHi = 0;  // hi bounds exclusive
};
struct XlrdView {
  bool ok = false;
  std::string errorClass, errorText;
  int datemode = 0;
  std::vector<std::string> sheets;
  std::map<std::tuple<int, int, int>, XlrdCell> cells;
  std::map<std::tuple<int, int, int>, XlrdFormat> formats;
  std::map<int, std::tuple<int, int, int>> panes;  // frozen, rows, columns
  std::map<std::pair<int, int>, int> widths;
  std::vector<XlrdName> names;
  std::vector<std::string> merged;  // "sheet rlo rhi clo chi"
};

XlrdView RunXlrd(const std::string& path);
// The formatting runs xlrd reads in the cell texts (tests/xls/xlrd_rich_text.py): per cell by
// sheet index, row and column, its runs as "first character:font properties" joined by ';'.
struct XlrdRichText {
  bool ok = false;
  std::string error;
  std::map<std::tuple<int, int, int>, std::string> runs;
};
XlrdRichText RunXlrdRichText(const std::string& path);
// The CSV text of every sheet as ssconvert sees it, one string per sheet.
std::vector<std::string> RunSsconvert(const std::string& path);

}  // namespace xlstest
