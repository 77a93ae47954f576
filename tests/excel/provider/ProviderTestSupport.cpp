/*
 * Test helpers that drive the workbook provider from both ends: they write a starting file, open
 * it through the data access layer, run SQL on the session and collect each row as text. The saved
 * file can then be checked apart from the provider, by parsing the tab-like fields of an xlrd dump
 * into a table of cells and names. Connect has to succeed before RunQuery, which needs its
 * session.
 */
#include "ProviderTestSupport.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "excel/provider/JetProvider.h"
#include "support/XlrdDump.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

using namespace transita;

namespace jettest {
void MakeEmptyWorkbook(const std::string& path) {
  xls::Workbook book;
  book.AddSheet("Sheet3");
  xls::SaveWorkbook(book, path);
}

Connection Connect(const std::string& path, const std::string& providerString) {
  RegisterWorkbookProvider();
  Connection c;
  PropertySet init;
  AddBstrProperty(init, DBPROP_INIT_DATASOURCE, path);
  AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING, providerString);
  OpenDataSourceResult opened = OpenDataSource(kJetProgId, init);
  if (!opened) {
    c.error = opened.errorText;
    return c;
  }
  c.dataSource = opened.dataSource;
  // On failure here the data source stays set while error is filled, so callers should test the
  // Connection itself, which looks at the session.
  if (OpenSession(c.dataSource, c.session) != S_OK) c.error = "OpenSession failed";
  return c;
}

Query RunQuery(Session& session, const std::string& sql) {
  Query q;
  PropertySet properties = CommandRowsetProperties();
  // Declared before the rowset, so that on every return the rowset is destroyed first and the
  // command after it.
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  q.result = CreateCommand(session, sql, command);
  if (q.result == S_OK) q.result = ExecuteCommand(*command, properties, rowset);
  if (q.result != S_OK) {
    q.error = ProviderErrorText(command.get(), InterfaceId::ICommandPrepare);
    return q;
  }
  // A statement that gives no rowset ends here with S_OK and no columns or rows.
  if (!rowset) return q;
  if (GetColumnInfo(*rowset, q.columns) != S_OK) throw std::runtime_error("no column information");
  if (q.columns.empty()) return q;  // a table without a header row
  TextRow row;
  if (BindAsText(*rowset, q.columns.size(), row) != S_OK) throw std::runtime_error("no binding");
  while (FetchNext(*rowset, row)) {
    std::vector<std::optional<std::string>> values;
    // The one TextRow is refilled by each fetch, so the texts are copied into strings of their
    // own; a null becomes nullopt, distinct from an empty text.
    for (size_t i = 0; i < q.columns.size(); ++i)
      values.push_back(row.IsNull(i) ? std::nullopt : std::optional<std::string>(std::string(row.Text(i))));
    q.rows.push_back(std::move(values));
  }
  return q;
}

const XlrdTable::Name* XlrdTable::FindName(const std::string& name) const {
  for (const Name& n : names)
    if (n.name == name) return &n;
  return nullptr;
}

// "(none)" marks a position the dump did not list, while a listed cell with empty text gives "".
std::string XlrdTable::Cell(int row, int col) const {
  auto it = cells.find({row, col});
  return it == cells.end() ? "(none)" : it->second.second;
}

XlrdTable RunXlrdTable(const std::string& path, const std::string& sheet, bool sequence) {
  std::vector<std::string> options = {"--plain", "--sheet", sheet, "--edges"};
  if (sequence) options.push_back("--sequence");
  XlrdTable t;
  t.hasSheet = true;
  // Stays -1 until the wanted sheet's line arrives, so cell lines are stored only after it and
  // only for its index.
  int sheetIndex = -1;
  for (const transita::test::XlrdLine& f : transita::test::RunXlrdDump(path, options)) {
    // An error line with fields "error", "A", "b" gives "A: b"; with fewer than three fields the
    // text is just "error".
    if (f[0] == "ok")
      t.ok = true;
    else if (f[0] == "error")
      t.error = f.size() >= 3 ? f[1] + ": " + f[2] : f[0];
    else if (f[0] == "nosheet")
      t.hasSheet = false;
    else if (f[0] == "sheet" && f.size() >= 5 && f[2] == sheet) {
      sheetIndex = std::stoi(f[1]);
      t.rows = std::stoi(f[3]);
      t.cols = std::stoi(f[4]);
    } else if (f[0] == "sequence_mismatches")
      t.sequenceMismatches = std::stoi(f[1]);
    else if (f[0] == "cell" && f.size() >= 6 && std::stoi(f[1]) == sheetIndex)
      t.cells[{std::stoi(f[2]), std::stoi(f[3])}] = {std::stoi(f[4]), f[5]};
    else if (f[0] == "name" && f.size() >= 4) {
      XlrdTable::Name name;
      name.name = f[1];
      // A name without an area is still kept, with hasArea false and its bounds at 0.
      if (f[3] != "none" && f.size() >= 8) {
        name.hasArea = true;
        name.sheet = std::stoi(f[3]);
        name.rowLo = std::stoi(f[4]);
        name.rowHi = std::stoi(f[5]);
        name.colLo = std::stoi(f[6]);
        name.colHi = std::stoi(f[7]);
      }
      t.names.push_back(name);
    } else if (!t.ok && f[0] != "datemode") {
      // Lines no branch took are gathered as error text, but only until "ok" is seen.
      std::string text = f[0];
      for (size_t i = 1; i < f.size(); ++i) text += "\t" + f[i];
      t.error += text + "\n";
    }
  }
  return t;
}

}  // namespace jettest
