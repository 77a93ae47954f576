// A migration into a workbook somebody else made keeps everything of theirs: each real-world
// workbook (and the program's own workbook re-saved by LibreOffice and by Gnumeric) takes a
// migrated table through the engine, and LibreOffice and xlrd then read every sheet the user
// had as before: cell values, formulas with their results, comments, charts, pictures, names,
// pivot tables and the formatting runs of rich text; the records and streams the library
// carries are the same bytes. LibreOffice runs twice for the whole suite (one call converts
// many files).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "excel/sql/Executor.h"
#include "support/TempDir.h"
#include "xls/Reader.h"
#include "xls/Writer.h"
#include "xls/XlsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string RunShell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// One soffice call converting every file into outDir, with a profile of its own.
void Convert(const std::vector<std::string>& files, const std::string& format, const std::string& outDir,
             const std::string& profile) {
  std::string command = "HOME=" + Quote(profile) + " soffice --headless --norestore -env:UserInstallation=file://" +
                        profile + " --convert-to " + format + " --outdir " + Quote(outDir);
  for (const std::string& f : files) command += " " + Quote(f);
  RunShell(command + " >/dev/null 2>&1");
}

// What LibreOffice made of a workbook (tests/support/office_view.py, and its pivot tables and
// rich text from office_extras.py beside this file).
struct OfficeView {
  std::vector<std::string> sheets;
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> cells;  // sheet, ref
  std::set<std::string> names;                                                              // name, scope, formula
  std::map<std::string, int> counts;
  std::set<std::string> pivots;             // sheet, name, location, source (tab-separated)
  std::map<std::string, std::string> rich;  // "sheet!ref": the runs
  std::string error;
};

std::map<std::string, OfficeView> ViewWithOffice(const std::vector<std::string>& xlsx) {
  std::string files;
  for (const std::string& f : xlsx) files += " " + Quote(f);
  std::map<std::string, OfficeView> out;
  OfficeView* current = nullptr;
  std::string text = RunShell("/usr/bin/python3 " + Quote(TRANSITA_OFFICE_VIEW) + files + "; /usr/bin/python3 " +
                              Quote(TRANSITA_OFFICE_EXTRAS) + files);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> f;
    size_t at = start;
    while (true) {
      size_t tab = text.find('\t', at);
      if (tab == std::string::npos || tab > end) {
        f.push_back(text.substr(at, end - at));
        break;
      }
      f.push_back(text.substr(at, tab - at));
      at = tab + 1;
    }
    start = end + 1;
    if (f[0] == "file" && f.size() == 2) {
      current = &out[f[1]];
    } else if (f[0] == "error" && f.size() == 3) {
      out[f[1]].error = f[2];
    } else if (current && f[0] == "sheet" && f.size() == 2) {
      current->sheets.push_back(f[1]);
    } else if (current && f[0] == "cell" && f.size() == 5) {
      current->cells[f[1]][f[2]] = {f[3], f[4]};
    } else if (current && f[0] == "name" && f.size() == 4) {
      current->names.insert(f[1] + "|" + f[2] + "|" + f[3]);
    } else if (current && f[0] == "count" && f.size() == 3) {
      current->counts[f[1]] = std::stoi(f[2]);
    } else if (current && f[0] == "pivot" && f.size() == 5) {
      current->pivots.insert(f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4]);
    } else if (current && f[0] == "rich" && f.size() == 4) {
      current->rich[f[1] + "!" + f[2]] = f[3];
    }
  }
  return out;
}

constexpr int kMigratedRows = 20;

// A workbook of LibreOffice's own: a comment on Data!A1 and formulas on Summary that use Data.
constexpr const char* kCommentsAndFormulas = R"fods(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Data">
   <table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p><office:annotation><dc:creator>user</dc:creator><text:p>checked</text:p></office:annotation></table:table-cell><table:table-cell office:value-type="string"><text:p>label</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Summary">
   <table:table-row><table:table-cell table:formula="of:=SUM([Data.A1:.A3])" office:value-type="float" office:value="6"><text:p>6</text:p></table:table-cell><table:table-cell table:formula="of:=[Data.B1]&amp;&quot;!&quot;" office:value-type="string" office:string-value="label!"><text:p>label!</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>)fods";

// The migration the program runs: a table created, its rows inserted, the workbook saved.
void MigrateInto(xls::Workbook& book, const std::string& path, const std::string& table) {
  transita::sql::Executor executor(book);
  transita::sql::ExecuteResult result;
  ASSERT_TRUE(executor.Execute("CREATE TABLE " + table + " (`Id` LONG, `Name` TEXT, `Amount` DOUBLE)", result))
      << result.error.message;
  for (int i = 1; i <= kMigratedRows; ++i)
    ASSERT_TRUE(executor.Execute(
        "INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "', 2.5)", result))
        << result.error.message;
  xls::SaveWorkbook(book, path);
}

void Migrate(const std::string& path, const std::string& table) {
  xls::Workbook book = xls::LoadWorkbook(path);
  MigrateInto(book, path, table);
}

// What the library carries as read, record by record (id and bytes) and stream by stream: the
// globals' records, each sheet's by the sheet's name, and the compound file's other streams.
struct CarriedParts {
  std::vector<std::pair<xls::RecordId, std::vector<uint8_t>>> globals;
  std::map<std::string, std::vector<std::pair<xls::RecordId, std::vector<uint8_t>>>> sheets;
  std::map<std::string, std::vector<uint8_t>> streams;
};

// Whether every record of `was` is in `is`, in the same order: the writer adds the default
// records (BACKUP, WSBOOL, ...) of a part where the file had none, and takes nothing away.
bool KeptInOrder(const std::vector<std::pair<xls::RecordId, std::vector<uint8_t>>>& was,
                 const std::vector<std::pair<xls::RecordId, std::vector<uint8_t>>>& is) {
  size_t at = 0;
  for (const auto& r : is)
    if (at < was.size() && r == was[at]) ++at;
  return at == was.size();
}

CarriedParts CarriedOf(const xls::Workbook& book) {
  CarriedParts parts;
  for (const xls::GlobalsRecord& r : book.CarriedRecords()) parts.globals.emplace_back(r.id, r.data);
  for (size_t i = 0; i < book.SheetCount(); ++i)
    for (const xls::SheetRecord& r : book.GetSheet(i).CarriedRecords())
      parts.sheets[book.GetSheet(i).Name()].emplace_back(r.id, r.data);
  for (const xls::CompoundFileStream& s : book.OtherStreams())
    parts.streams[(s.storage ? "storage " : "stream ") + s.name] = s.data;
  return parts;
}
class Keep : public ::testing::Test {
 protected:
  struct Book {
    std::string label, original, migrated;
  };

  static void SetUpTestSuite() {
    s_dir = new transita::test::TempDir("keep");
    const std::string dir = s_dir->Path();
    fs::create_directories(dir + "/in");
    fs::create_directories(dir + "/out");
    // The program's own workbook, then re-saved by LibreOffice and by Gnumeric.
    {
      xls::Workbook own;
      own.AddSheet("Sheet1");
      xls::SaveWorkbook(own, dir + "/own.xls");
      Migrate(dir + "/own.xls", "Orders");
      fs::create_directories(dir + "/lo");
      std::ofstream(dir + "/office_refs.fods") << kCommentsAndFormulas;
      Convert({dir + "/own.xls", dir + "/office_refs.fods"}, "xls", dir + "/lo", dir + "/profile");
      fs::copy_file(dir + "/lo/own.xls", dir + "/in/own_libreoffice.xls");
      fs::copy_file(dir + "/lo/office_refs.xls", dir + "/in/office_refs.xls");
      RunShell("HOME=" + Quote(dir) + " ssconvert " + Quote(dir + "/own.xls") + " " +
               Quote(dir + "/in/own_gnumeric.xls") + " >/dev/null 2>&1");
    }
    const fs::path data = fs::path(TRANSITA_TESTDATA_DIR) / "xls";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() != ".xls") continue;
      if (name.rfind("bad_", 0) == 0 || name.rfind("enc_", 0) == 0 || name.rfind("old_", 0) == 0) continue;
      fs::copy_file(e.path(), dir + "/in/" + name);
      // The test data is read-only, and a workbook without the owner's write bit is never written.
      fs::permissions(dir + "/in/" + name, fs::perms::owner_write, fs::perm_options::add);
    }
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir + "/in")) {
      Book b;
      b.label = e.path().stem().string();
      b.original = e.path().string();
      b.migrated = dir + "/in/" + b.label + ".migrated.xls";
      fs::copy_file(b.original, b.migrated);
      s_books->push_back(b);
    }
    for (Book& b : *s_books) {
      all.push_back(b.original);
      all.push_back(b.migrated);
    }
    for (Book& b : *s_books) Migrate(b.migrated, "Migrated");
    Convert(all, "xlsx", dir + "/out", dir + "/profile");
    std::vector<std::string> xlsx;
    for (const std::string& f : all) xlsx.push_back(dir + "/out/" + fs::path(f).stem().string() + ".xlsx");
    *s_views = ViewWithOffice(xlsx);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static const OfficeView& View(const std::string& xls) {
    return (*s_views)[s_dir->Path() + "/out/" + fs::path(xls).stem().string() + ".xlsx"];
  }

  static transita::test::TempDir* s_dir;
  static std::vector<Book>* s_books;
  static std::map<std::string, OfficeView>* s_views;
};

transita::test::TempDir* Keep::s_dir = nullptr;
std::vector<Keep::Book>* Keep::s_books = new std::vector<Keep::Book>;
std::map<std::string, OfficeView>* Keep::s_views = new std::map<std::string, OfficeView>;

TEST_F(Keep, EveryWorkbookTakesAMigrationAndKeepsWhatItHad) {
  ASSERT_GE(s_books->size(), 20u);
  for (const Book& b : *s_books) {
    SCOPED_TRACE(b.label);
    const OfficeView& before = View(b.original);
    const OfficeView& after = View(b.migrated);
    ASSERT_TRUE(before.error.empty()) << before.error;
    ASSERT_TRUE(after.error.empty()) << after.error;
    ASSERT_FALSE(before.sheets.empty()) << "LibreOffice did not convert it";
    // Every sheet the user had, in its place, with its cells, formulas and their results.
    std::vector<std::string> expected = before.sheets;
    expected.push_back("Migrated");
    EXPECT_EQ(after.sheets, expected);
    for (const std::string& sheet : before.sheets) {
      auto was = before.cells.find(sheet);
      auto is = after.cells.find(sheet);
      if (was == before.cells.end()) {
        EXPECT_TRUE(is == after.cells.end()) << sheet;
        continue;
      }
      ASSERT_TRUE(is != after.cells.end()) << sheet;
      EXPECT_TRUE(was->second == is->second) << "the cells of '" << sheet << "' changed";
    }
    EXPECT_EQ(after.cells.at("Migrated").size(), static_cast<size_t>(3 * (kMigratedRows + 1)));
    // Comments, charts and pictures counted; every name kept (the new table adds its own).
    EXPECT_EQ(after.counts, before.counts);
    for (const std::string& n : before.names) EXPECT_TRUE(after.names.count(n)) << n;
    // Pivot tables where they were, reading what they read; rich text with its runs.
    EXPECT_EQ(after.pivots, before.pivots);
    EXPECT_EQ(after.rich, before.rich);

    // What the library carries is there as the same bytes, in the same order.
    const CarriedParts was = CarriedOf(xls::LoadWorkbook(b.original));
    const CarriedParts is = CarriedOf(xls::LoadWorkbook(b.migrated));
    EXPECT_TRUE(KeptInOrder(was.globals, is.globals)) << "a carried record of the globals changed";
    for (const auto& [sheet, records] : was.sheets) {
      ASSERT_TRUE(is.sheets.count(sheet)) << sheet;
      EXPECT_TRUE(KeptInOrder(records, is.sheets.at(sheet))) << "a carried record of '" << sheet << "' changed";
    }
    EXPECT_TRUE(is.streams == was.streams) << "the compound file's other streams changed";

    // xlrd, a reader of its own, sees the same values and names on the user's sheets.
    const xlstest::XlrdView x = xlstest::RunXlrd(b.original);
    const xlstest::XlrdView y = xlstest::RunXlrd(b.migrated);
    ASSERT_TRUE(y.ok) << y.errorClass << " " << y.errorText;
    if (!x.ok) continue;
    for (const auto& [key, cell] : x.cells) {
      auto it = y.cells.find(key);
      ASSERT_TRUE(it != y.cells.end());
      EXPECT_EQ(it->second.value, cell.value);
    }
    for (size_t i = 0; i < x.names.size(); ++i) {
      ASSERT_LT(i, y.names.size());
      EXPECT_EQ(y.names[i].name, x.names[i].name);  // in their places: formulas refer to them by position
    }
    const xlstest::XlrdRichText rx = xlstest::RunXlrdRichText(b.original);
    const xlstest::XlrdRichText ry = xlstest::RunXlrdRichText(b.migrated);
    ASSERT_TRUE(ry.ok) << ry.error;
    EXPECT_EQ(ry.runs, rx.runs);
  }
}

// The pivot table LibreOffice made and the rich text Gnumeric wrote as RSTRING cells come back:
// what the comparisons of every workbook above compare is there to compare.
TEST_F(Keep, PivotTablesAndRichTextOfOtherProgramsStay) {
  const std::string pivot = s_dir->Path() + "/in/lo_pivot_table.migrated.xls";
  EXPECT_EQ(View(pivot).pivots, (std::set<std::string>{"Report\tSales\tA4:D9\tData!A1:D9"}));
  EXPECT_EQ(View(pivot).cells.at("Report").at("D9").second, "69");  // the grand total
  const CarriedParts carried = CarriedOf(xls::LoadWorkbook(pivot));
  EXPECT_TRUE(carried.streams.count("stream _SX_DB_CUR/0001"));  // the cache's records
  auto count = [](const auto& records, xls::RecordId id) {
    return std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.first == id; });
  };
  EXPECT_EQ(count(carried.globals, xls::RecordId::SxStreamId), 1);
  EXPECT_EQ(count(carried.sheets.at("Report"), xls::RecordId::SxView), 1);

  const std::string rich = s_dir->Path() + "/in/gnumeric_rich_text_rstring.migrated.xls";
  EXPECT_EQ(View(rich).rich.size(), 11u);
  EXPECT_THAT(View(rich).rich.at("Sheet1!B2"), HasSubstr("|bold{b=true,"));
  EXPECT_EQ(xlstest::RunXlrdRichText(rich).runs.size(), 11u);
}

// A pivot table names its source sheet by name and nothing by position: inserting, moving and
// renaming sheets (a migration after each) leave it on its sheet reading its source; dropping
// its own sheet takes it away, and the sheet it reads is not dropped from under it.
TEST_F(Keep, APivotTableFollowsItsSourceThroughSheetChanges) {
  const fs::path source = fs::path(TRANSITA_TESTDATA_DIR) / "xls" / "lo_pivot_table.xls";
  ASSERT_TRUE(fs::exists(source)) << "no pivot table workbook at " << source;
  {
    xls::Workbook book = xls::LoadWorkbook(source.string());
    transita::sql::Executor executor(book);
    transita::sql::ExecuteResult result;
    EXPECT_FALSE(executor.Execute("DROP TABLE [Data$]", result));
    EXPECT_THAT(result.error.message, HasSubstr("is used by the pivot table \"Sales\" on the sheet 'Report'"));
    EXPECT_TRUE(book.FindSheet("Data"));
  }
  struct Case {
    const char* label;
    std::function<void(xls::Workbook&)> change;
    std::vector<std::string> sheets;  // as LibreOffice then lists them
    std::set<std::string> pivots;
  };
  const std::string report = "Report\tSales\tA4:D9\t";
  const std::vector<Case> cases = {
      {"a sheet inserted before the others",
       [](xls::Workbook& b) { b.InsertSheet(0, "First"); },
       {"First", "Data", "Report", "Migrated"},
       {report + "Data!A1:D9"}},
      {"the pivot table's sheet moved before its source",
       [](xls::Workbook& b) { b.MoveSheet(1, 0); },
       {"Report", "Data", "Migrated"},
       {report + "Data!A1:D9"}},
      {"its source renamed",
       [](xls::Workbook& b) { b.RenameSheet(0, "Verk\u00e4ufe"); },
       {"Verk\u00e4ufe", "Report", "Migrated"},
       {report + "Verk\u00e4ufe!A1:D9"}},
      {"its source renamed beyond Latin-1",
       [](xls::Workbook& b) { b.RenameSheet(0, "Ventes \u20ac"); },
       {"Ventes \u20ac", "Report", "Migrated"},
       {report + "Ventes \u20ac!A1:D9"}},
      {"its own sheet dropped",
       [](xls::Workbook& b) {
         transita::sql::Executor executor(b);
         transita::sql::ExecuteResult result;
         EXPECT_TRUE(executor.Execute("DROP TABLE [Report$]", result)) << result.error.message;
       },
       {"Data", "Migrated"},
       {}},
  };
  const std::string dir = s_dir->Path() + "/changes";
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    files.push_back(dir + "/change" + std::to_string(i) + ".xls");
    xls::Workbook book = xls::LoadWorkbook(source.string());
    cases[i].change(book);
    MigrateInto(book, files.back(), "Migrated");
  }
  Convert(files, "xlsx", dir + "/out", s_dir->Path() + "/profile");
  std::vector<std::string> xlsx;
  for (const std::string& f : files) xlsx.push_back(dir + "/out/" + fs::path(f).stem().string() + ".xlsx");
  std::map<std::string, OfficeView> views = ViewWithOffice(xlsx);
  const OfficeView& before = View(source.string());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const OfficeView& after = views[xlsx[i]];
    ASSERT_TRUE(after.error.empty()) << after.error;
    EXPECT_EQ(after.sheets, cases[i].sheets);
    EXPECT_EQ(after.pivots, cases[i].pivots);
    if (!cases[i].pivots.empty()) {
      EXPECT_TRUE(after.cells.at("Report") == before.cells.at("Report"));
    }
    const xlstest::XlrdView x = xlstest::RunXlrd(files[i]);
    ASSERT_TRUE(x.ok) << x.errorClass << " " << x.errorText;
    EXPECT_EQ(x.sheets, cases[i].sheets);
  }
}

TEST_F(Keep, CommentsAndFormulasOfAnotherProgramStay) {
  const OfficeView& after = View(s_dir->Path() + "/in/office_refs.migrated.xls");
  EXPECT_EQ(after.counts.at("comments"), 1);
  EXPECT_EQ(after.cells.at("Summary").at("A1"), std::make_pair(std::string("SUM(Data!A1:A3)"), std::string("6")));
  EXPECT_EQ(after.cells.at("Summary").at("B1").second, "label!");
}

TEST_F(Keep, TheProgramsOwnWorkbookResavedElsewhereIsATarget) {
  for (const char* label : {"own_libreoffice", "own_gnumeric"}) {
    SCOPED_TRACE(label);
    const OfficeView& after = View(s_dir->Path() + "/in/" + label + ".migrated.xls");
    EXPECT_EQ(after.sheets, (std::vector<std::string>{"Sheet1", "Orders", "Migrated"}));
    EXPECT_EQ(after.cells.at("Orders").at("B21").second, "row 20");
  }
}

// A sheet other sheets' formulas use cannot be dropped; the refusal says which cell uses it.
// Renaming it is clean: formulas refer to sheets by position, so they follow the new name.
TEST_F(Keep, ASheetThatFormulasUseIsNotDroppedAndFollowsARename) {
  const fs::path source = fs::path(TRANSITA_TESTDATA_DIR) / "xls" / "poi_44861.xls";
  ASSERT_TRUE(fs::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook book = xls::LoadWorkbook(source.string());
  transita::sql::Executor executor(book);
  transita::sql::ExecuteResult result;
  EXPECT_FALSE(executor.Execute("DROP TABLE [data$]", result));
  EXPECT_THAT(result.error.message, HasSubstr("the formula in 'reporting'!A1"));
  ASSERT_TRUE(book.FindSheet("data"));
  // The sheet nothing refers to goes.
  EXPECT_TRUE(executor.Execute("DROP TABLE [Feuil3$]", result)) << result.error.message;

  book.RenameSheet(*book.FindSheetIndex("data"), "Donnees");
  const std::string renamed = s_dir->Path() + "/renamed.xls";
  xls::SaveWorkbook(book, renamed);
  Convert({renamed}, "xlsx", s_dir->Path() + "/renamed", s_dir->Path() + "/profile");
  const OfficeView after = ViewWithOffice({s_dir->Path() + "/renamed/renamed.xlsx"}).begin()->second;
  const OfficeView& before = View(source.string());
  EXPECT_EQ(after.sheets, (std::vector<std::string>{"reporting", "Donnees"}));
  EXPECT_EQ(after.cells.at("reporting").at("I5"), std::make_pair(std::string("Donnees!A5"), std::string("France")));
  EXPECT_EQ(after.cells.at("reporting").at("A1").second, before.cells.at("reporting").at("A1").second);
  EXPECT_EQ(after.counts.at("charts"), before.counts.at("charts"));
}

}  // namespace
