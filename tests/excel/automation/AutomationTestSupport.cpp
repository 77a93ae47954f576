// Helpers of the automation tests.
#include "AutomationTestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/XlrdDump.h"
#include "xls/Names.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace autotest {

// The side is ignored: the host has one target, so both sides get the same three fields and the
// rest of the settings keep their defaults. The caller gets a copy, and changes come back through
// UpdateSideSettings.
transita::ConnectionSettings TestHost::SideSettings(transita::Side) const {
  transita::ConnectionSettings settings;
  settings.ProviderProgID = providerProgId;
  settings.CatalogName = catalogName;
  settings.SourceName = sourceName;
  return settings;
}

// The change edits a copy, and a step is recorded for source and catalog when the value differs,
// source first. Clearing a catalog "book" while keeping the source records just "SetCatalog[]";
// clearing one that is already empty records nothing. A new provider is taken over without a step.
void TestHost::UpdateSideSettings(transita::Side side,
                                  const std::function<void(transita::ConnectionSettings&)>& change) {
  transita::ConnectionSettings settings = SideSettings(side);
  change(settings);
  providerProgId = settings.ProviderProgID;
  // Both comparisons need the old fields, so they come before the assignments below.
  if (settings.SourceName != sourceName) steps.push_back("SetSource[" + settings.SourceName + "]");
  if (settings.CatalogName != catalogName) steps.push_back("SetCatalog[" + settings.CatalogName + "]");
  sourceName = settings.SourceName;
  catalogName = settings.CatalogName;
}

// Matches whole steps, so "SetCatalog" does not count "SetCatalog[]".
int TestHost::Count(const std::string& step) const {
  return static_cast<int>(std::count(steps.begin(), steps.end(), step));
}

namespace {

// Reads ten consecutive fields from index at, so p needs at least at + 10 entries; std::stoi
// throws on text that is no number. The colour stays text because it is a list such as
// "0,255,255".
XlrdFormat ParseFormat(const std::vector<std::string>& p, size_t at) {
  XlrdFormat f;
  f.bold = std::stoi(p[at]);
  f.horizontal = std::stoi(p[at + 1]);
  f.left = std::stoi(p[at + 2]);
  f.right = std::stoi(p[at + 3]);
  f.top = std::stoi(p[at + 4]);
  f.bottom = std::stoi(p[at + 5]);
  f.pattern = std::stoi(p[at + 6]);
  f.patternColour = std::stoi(p[at + 7]);
  f.rgb = p[at + 8];
  f.fontHeight = std::stoi(p[at + 9]);
  return f;
}

}  // namespace

// The first field of each line selects where the rest goes. Until "ok" arrives, unrecognised lines
// are gathered into the error text, so a failed dump can be shown by the test; after it they are
// ignored.
XlrdBook ReadWithXlrd(const std::string& path) {
  XlrdBook book;
  for (const transita::test::XlrdLine& p : transita::test::RunXlrdDump(path)) {
    const std::string& kind = p[0];
    if (kind == "ok") {
      book.ok = true;
    } else if (kind == "error") {
      book.error = p.size() >= 3 ? p[1] + ": " + p[2] : kind;
    } else if (kind == "sheet") {
      book.sheets.push_back(p[2]);
    } else if (kind == "pane") {
      book.panes[std::stoi(p[1])] = {std::stoi(p[2]), std::stoi(p[3]), std::stoi(p[4])};
    } else if (kind == "colwidth") {
      book.widths[{std::stoi(p[1]), std::stoi(p[2])}] = std::stoi(p[3]);
    } else if (kind == "rowformat") {
      // The key takes two numbers here and three for a cell's format, hence start index 3 against
      // 4.
      book.rowFormats[{std::stoi(p[1]), std::stoi(p[2])}] = ParseFormat(p, 3);
    } else if (kind == "cell") {
      book.cells[{std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3])}] = p[5];
    } else if (kind == "format") {
      book.formats[{std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3])}] = ParseFormat(p, 4);
    } else if (kind == "name") {
      XlrdArea area;
      // With "none" the area keeps its default sheet of -1, yet the name is still entered and
      // counts as defined.
      if (p[3] != "none") area = {std::stoi(p[3]), std::stoi(p[4]), std::stoi(p[5]), std::stoi(p[6]), std::stoi(p[7])};
      book.names[p[1]] = area;
    } else if (!book.ok && kind != "datemode") {
      std::string text = kind;
      for (size_t i = 1; i < p.size(); ++i) text += "\t" + p[i];
      book.error += text + "\n";
    }
  }
  return book;
}

// HOME points into the temporary folder to keep the user's own settings out. A run that writes no
// files gives an empty list, so callers check the size first.
std::vector<std::string> ReadWithSsconvert(const std::string& path) {
  TempDir dir;
  const std::string command =
      "HOME='" + dir.Path() + "' ssconvert -S '" + path + "' '" + dir.Path() + "/out.%n.csv' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return {};
  std::vector<std::string> sheets;
  // Sheets are numbered from 0, and the first number without a file ends the list.
  for (int i = 0;; ++i) {
    std::ifstream f(dir.File("out." + std::to_string(i) + ".csv"));
    if (!f) break;
    std::stringstream text;
    text << f.rdbuf();
    sheets.push_back(text.str());
  }
  return sheets;
}

void WriteWorkbook(const std::string& path, const std::vector<SheetSpec>& sheets,
                   const std::vector<std::pair<std::string, std::string>>& names) {
  xls::Workbook wb;
  // All sheets are added before the names, whose references are parsed against the workbook. Rows
  // may differ in length, and an empty text leaves its cell unset, which is how a gap in a header
  // row is made.
  for (const SheetSpec& spec : sheets) {
    xls::Sheet& sheet = wb.AddSheet(spec.name);
    for (size_t r = 0; r < spec.rows.size(); ++r)
      for (size_t c = 0; c < spec.rows[r].size(); ++c)
        if (!spec.rows[r][c].empty())
          sheet.SetText(static_cast<uint32_t>(r), static_cast<uint32_t>(c), spec.rows[r][c]);
  }
  for (const auto& [name, reference] : names) {
    xls::DefinedName defined;
    defined.name = name;
    defined.areas.push_back(xls::ParseArea(wb, reference));
    wb.SetName(defined);
  }
  xls::SaveWorkbook(wb, path);
}

// Binary mode keeps the bytes exact for before-and-after comparisons; a file that cannot be opened
// yields an empty vector.
std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace autotest
