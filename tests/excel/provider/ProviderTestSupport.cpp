#include "ProviderTestSupport.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "excel/provider/JetProvider.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

using namespace transita;

namespace jettest {
namespace {

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

}  // namespace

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
  OpenDataSourceResult opened = OpenDataSource(kWorkbookProviderProgId, init);
  if (!opened) {
    c.error = opened.errorText;
    return c;
  }
  c.dataSource = opened.dataSource;
  if (OpenSession(c.dataSource, c.session) != S_OK) c.error = "OpenSession failed";
  return c;
}

Query RunQuery(Session& session, const std::string& sql) {
  Query q;
  PropertySet properties = CommandRowsetProperties();
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  q.result = CreateCommand(session, sql, command);
  if (q.result == S_OK) q.result = ExecuteCommand(*command, properties, rowset);
  if (q.result != S_OK) {
    q.error = ProviderErrorText(command.get(), InterfaceId::ICommandPrepare);
    return q;
  }
  if (!rowset) return q;
  if (GetColumnInfo(*rowset, q.columns) != S_OK) throw std::runtime_error("no column information");
  if (q.columns.empty()) return q;  // a table without a header row
  TextRow row;
  if (BindAsText(*rowset, q.columns.size(), row) != S_OK) throw std::runtime_error("no binding");
  while (FetchNext(*rowset, row)) {
    std::vector<std::optional<std::string>> values;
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

std::string XlrdTable::Cell(int row, int col) const {
  auto it = cells.find({row, col});
  return it == cells.end() ? "(none)" : it->second.second;
}

XlrdTable RunXlrdTable(const std::string& path, const std::string& sheet, bool sequence) {
  const std::string command = "/usr/bin/python3 " + ShellQuote(XLRD_TABLE) + " " + ShellQuote(path) + " " +
                              ShellQuote(sheet) + (sequence ? " --sequence" : "") + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  XlrdTable t;
  t.hasSheet = true;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = SplitTabs(line);
    if (f[0] == "ok")
      t.ok = true;
    else if (f[0] == "error")
      t.error = line;
    else if (f[0] == "nosheet")
      t.hasSheet = false;
    else if (f[0] == "rows")
      t.rows = std::stoi(f[1]);
    else if (f[0] == "cols")
      t.cols = std::stoi(f[1]);
    else if (f[0] == "sequence_mismatches")
      t.sequenceMismatches = std::stoi(f[1]);
    else if (f[0] == "cell" && f.size() >= 5)
      t.cells[{std::stoi(f[1]), std::stoi(f[2])}] = {std::stoi(f[3]), f[4]};
    else if (f[0] == "name" && f.size() >= 3) {
      XlrdTable::Name name;
      name.name = f[1];
      if (f[2] != "none" && f.size() >= 7) {
        name.hasArea = true;
        name.sheet = std::stoi(f[2]);
        name.rowLo = std::stoi(f[3]);
        name.rowHi = std::stoi(f[4]);
        name.colLo = std::stoi(f[5]);
        name.colHi = std::stoi(f[6]);
      }
      t.names.push_back(name);
    } else if (!t.ok) {
      t.error += line + "\n";
    }
  }
  return t;
}

}  // namespace jettest
