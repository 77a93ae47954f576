// A migration into a workbook somebody else made keeps everything of theirs: each real-world
// workbook (and the program's own workbook re-saved by LibreOffice and by Gnumeric) takes a
// migrated table through the engine, and LibreOffice and xlrd then read every sheet the user
// had as before: cell values, formulas with their results, comments, charts, pictures and
// names. LibreOffice runs twice for the whole suite (one call converts many files).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// What LibreOffice made of a workbook (tests/support/office_view.py).
struct OfficeView {
  std::vector<std::string> sheets;
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> cells;  // sheet, ref
  std::set<std::string> names;                                                              // name, scope, formula
  std::map<std::string, int> counts;
  std::string error;
};

std::map<std::string, OfficeView> ViewWithOffice(const std::vector<std::string>& xlsx) {
  std::string command = "/usr/bin/python3 " + Quote(TRANSITA_OFFICE_VIEW);
  for (const std::string& f : xlsx) command += " " + Quote(f);
  std::map<std::string, OfficeView> out;
  OfficeView* current = nullptr;
  std::string text = RunShell(command);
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
void Migrate(const std::string& path, const std::string& table) {
  xls::Workbook book = xls::LoadWorkbook(path);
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
