// Workbooks made by other programs (openpyxl, XlsxWriter with a VBA project in an .xlsm,
// LibreOffice, Gnumeric), each with several sheets, a chart, comments, a table and names,
// opened, given a new sheet of rows and saved over themselves: every part the library does not
// change is byte-identical (stored bytes and contents), every part it changes keeps each
// element and attribute it had, the sheets the user had read as before in openpyxl, and the
// new sheet (its texts appended to the workbook's shared strings) reads in openpyxl and
// LibreOffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/MissingTool.h"
#include "support/TempDir.h"
#include "xls/CompoundFile.h"
#include "xlsx/Error.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"
#include "xlsx/XlsxTestSupport.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using xlsx::CellInput;
using xlsx::test::Quote;

constexpr int kRows = 20;

// A compound file shaped as a VBA project (the streams Excel keeps one in); its contents are
// not compiled code, which is all a byte-for-byte copy needs.
std::string WriteVbaProject(const std::string& path) {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::vector<uint8_t> cfb = xls::WriteCompoundFile({
      {"PROJECT", bytes("ID=\"{00000000-0000-0000-0000-000000000000}\"\r\nModule=Module1\r\n"), false, {}},
      {"PROJECTwm", bytes("Module1\0M\0o\0d\0u\0l\0e\0001\0\0\0\0\0"), false, {}},
      {"VBA/dir", bytes(std::string(64, '\x01')), false, {}},
      {"VBA/Module1", bytes("Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nEnd Sub\r\n"), false, {}},
      {"VBA/_VBA_PROJECT", bytes("\xCC\x61\xFF\xFF\x00\x00\x00"), false, {}},
  });
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(cfb.data()), static_cast<std::streamsize>(cfb.size()));
  return path;
}

struct Source {
  std::string label;
  std::string path;
};

class XlsxKeep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new transita::test::TempDir("xlsx-keep");
    if (!xlsx::test::HavePythonModule("openpyxl") || !xlsx::test::HavePythonModule("xlsxwriter")) return;
    const std::string dir = s_dir->Path();
    fs::create_directories(dir + "/made");
    const std::string openpyxl = dir + "/made/openpyxl.xlsx";
    xlsx::test::Tools("make-openpyxl " + Quote(openpyxl));
    const std::string vba = WriteVbaProject(dir + "/vbaProject.bin");
    const std::string macros = dir + "/made/xlsxwriter.xlsm";
    xlsx::test::Tools("make-xlsxwriter " + Quote(macros) + " " + Quote(vba));
    s_sources->push_back({"openpyxl", openpyxl});
    s_sources->push_back({"xlsxwriter", macros});
    if (xlsx::test::HaveProgram("soffice")) {
      fs::create_directories(dir + "/office");
      const std::string profile = dir + "/profile";
      xlsx::test::Run("HOME=" + Quote(profile) + " soffice --headless --norestore -env:UserInstallation=file://" +
                      profile + " --convert-to xlsx --outdir " + Quote(dir + "/office") + " " + Quote(openpyxl) +
                      " >/dev/null 2>&1");
      if (fs::exists(dir + "/office/openpyxl.xlsx")) {
        fs::rename(dir + "/office/openpyxl.xlsx", dir + "/made/libreoffice.xlsx");
        s_sources->push_back({"libreoffice", dir + "/made/libreoffice.xlsx"});
      }
    }
    if (xlsx::test::HaveProgram("ssconvert")) {
      xlsx::test::Run("ssconvert " + Quote(openpyxl) + " " + Quote(dir + "/made/gnumeric.xlsx") + " >/dev/null 2>&1");
      if (fs::exists(dir + "/made/gnumeric.xlsx")) s_sources->push_back({"gnumeric", dir + "/made/gnumeric.xlsx"});
    }
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("openpyxl"), "openpyxl (package python3-openpyxl)");
    TRANSITA_REQUIRE_TOOL(xlsx::test::HavePythonModule("xlsxwriter"), "XlsxWriter (package python3-xlsxwriter)");
    TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("soffice"), "LibreOffice (package libreoffice-calc-nogui)");
    TRANSITA_REQUIRE_TOOL(xlsx::test::HaveProgram("ssconvert"), "Gnumeric's ssconvert (package gnumeric)");
    ASSERT_EQ(s_sources->size(), 4u) << "a program did not make its workbook";
  }

  // Copies the source, opens the copy, adds a sheet of rows and saves it over itself.
  static std::string Migrate(const Source& s) {
    const std::string ext = fs::path(s.path).extension().string();
    const std::string work = s_dir->Path() + "/" + s.label + "-migrated" + ext;
    fs::copy_file(s.path, work, fs::copy_options::overwrite_existing);
    xlsx::Workbook book = xlsx::LoadWorkbook(work);
    xlsx::Font bold;
    bold.bold = true;
    xlsx::CellFormat head;
    head.font = book.GetStyles().AddFont(bold);
    head.border = book.GetStyles().AddBorder(xlsx::Border::All(xlsx::BorderStyle::Thin));
    const uint32_t xf = book.GetStyles().AddCellFormat(head);
    xlsx::SheetLayout layout;
    layout.frozenRows = 1;
    layout.text = xlsx::TextCells::Shared;  // the shared string table the workbook has grows
    xlsx::SheetWriter w = book.AddSheet("Migrated", layout);
    w.AppendRow(std::vector<CellInput>{CellInput::Text("Id", xf), CellInput::Text("Name", xf)});
    for (int i = 1; i <= kRows; ++i)
      w.AppendRow(std::vector<CellInput>{CellInput::Number(i), CellInput::Text("row " + std::to_string(i))});
    w.Finish();
    xlsx::SaveWorkbook(book, work);
    return work;
  }

  static transita::test::TempDir* s_dir;
  static std::vector<Source>* s_sources;
};

transita::test::TempDir* XlsxKeep::s_dir = nullptr;
std::vector<Source>* XlsxKeep::s_sources = new std::vector<Source>();

TEST_F(XlsxKeep, UnchangedPartsAreByteIdenticalAndChangedOnesKeepTheirElements) {
  for (const Source& s : *s_sources) {
    SCOPED_TRACE(s.label);
    const std::string migrated = Migrate(s);
    const xlsx::test::CommandResult kept =
        xlsx::test::Tools("kept " + Quote(s.path) + " " + Quote(migrated) +
                          " '[Content_Types].xml' xl/workbook.xml xl/_rels/workbook.xml.rels xl/styles.xml "
                          "xl/sharedStrings.xml docProps/app.xml");
    EXPECT_EQ(kept.output, "ok\n");
    // The package still holds everything it had.
    xlsx::Workbook before = xlsx::LoadWorkbook(s.path);
    xlsx::Workbook after = xlsx::LoadWorkbook(migrated);
    ASSERT_EQ(after.Sheets().size(), before.Sheets().size() + 1);
    EXPECT_EQ(after.Sheets().back().name, "Migrated");
    EXPECT_EQ(after.HasMacros(), s.label == "xlsxwriter");
    EXPECT_EQ(after.Names().size(), before.Names().size());
  }
}

TEST_F(XlsxKeep, TheSheetsReadAsBeforeAndTheNewOneReads) {
  std::vector<std::string> migrated;
  for (const Source& s : *s_sources) migrated.push_back(Migrate(s));
  for (size_t i = 0; i < s_sources->size(); ++i) {
    const Source& s = (*s_sources)[i];
    SCOPED_TRACE(s.label);
    const std::vector<std::string> before = xlsx::test::OpenpyxlFacts(s.path);
    const std::vector<std::string> after = xlsx::test::OpenpyxlFacts(migrated[i]);
    ASSERT_FALSE(before.empty());
    for (const std::string& fact : before) {
      if (fact.rfind("sheet\t", 0) == 0 || fact.rfind("cell\t", 0) == 0 || fact.rfind("name\t", 0) == 0) {
        EXPECT_THAT(after, Contains(fact));
      }
    }
    EXPECT_THAT(after, Contains("sheet\tMigrated\tA2"));
    EXPECT_THAT(after, Contains("cell\tMigrated\tB21\tstr\trow 20"));
    EXPECT_THAT(after, Contains("style\tMigrated\tA1\tbold=1\tfill=:\tborder=thin/thin/thin/thin\talign=None"));
    const std::map<std::string, std::string> office =
        xlsx::test::LibreOfficeSheets(migrated[i], s_dir->Path() + "/lo-" + s.label);
    ASSERT_EQ(office.count("Migrated"), 1u) << "LibreOffice did not open the migrated workbook";
    EXPECT_THAT(office.at("Migrated"), HasSubstr("Id,Name\n1,row 1\n"));
    EXPECT_THAT(office.at("Migrated"), HasSubstr("20,row 20\n"));
  }
}

// Renaming a sheet takes the names that refer to it along; removing one takes its part and the
// parts only it used (its table) out, and the result still opens in openpyxl and LibreOffice.
TEST_F(XlsxKeep, RenameAndRemoveSheets) {
  const std::string work = s_dir->Path() + "/renamed.xlsx";
  fs::copy_file((*s_sources)[0].path, work, fs::copy_options::overwrite_existing);
  {
    xlsx::Workbook book = xlsx::LoadWorkbook(work);
    book.RenameSheet(*book.FindSheet("Data"), "Data 2024");
    book.RemoveSheet(*book.FindSheet("Table"));
    xlsx::SaveWorkbook(book, work);
  }
  xlsx::Workbook back = xlsx::LoadWorkbook(work);
  EXPECT_EQ(back.Sheets()[0].name, "Data 2024");
  EXPECT_FALSE(back.FindSheet("Table"));
  ASSERT_EQ(back.Names().size(), 1u);
  EXPECT_EQ(back.Names()[0].formula, "'Data 2024'!$A$2:$A$6");
  const std::vector<std::string> facts = xlsx::test::OpenpyxlFacts(work);
  EXPECT_THAT(facts, Contains("cell\tData 2024\tA2\tstr\titem 1"));
  EXPECT_THAT(facts, Contains("name\tItems\t'Data 2024'!$A$2:$A$6"));
  const xlsx::test::CommandResult zip = xlsx::test::Run(
      "/usr/bin/python3 -c 'import sys,zipfile; print(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if "
      "\"table\" in n))' " +
      Quote(work));
  EXPECT_EQ(zip.output, "[]\n");
  const std::map<std::string, std::string> office = xlsx::test::LibreOfficeSheets(work, s_dir->Path() + "/lo-renamed");
  EXPECT_EQ(office.count("Data 2024"), 1u);
  EXPECT_EQ(office.count("Table"), 0u);
}

TEST_F(XlsxKeep, MacrosAreNotSavedUnderAnXlsxName) {
  const Source& macros = (*s_sources)[1];
  xlsx::Workbook book = xlsx::LoadWorkbook(macros.path);
  const std::string target = s_dir->Path() + "/no-macros.xlsx";
  try {
    xlsx::SaveWorkbook(book, target);
    FAIL() << "saved";
  } catch (const xlsx::Error& e) {
    EXPECT_EQ(e.code(), xlsx::ErrorCode::InvalidArgument);
    EXPECT_THAT(e.what(), HasSubstr("save it as .xlsm"));
  }
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
