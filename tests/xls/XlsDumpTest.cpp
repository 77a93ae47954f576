// The xlsdump developer tool: its dump, record list and copy, run as a user runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "XlsTestSupport.h"
#include "support/TempDir.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

// Result of one run of the tool. The status is its exit code, or -1 when it did not exit normally,
// such as when a signal ended it.
struct ToolRun {
  int status = 0;
  std::string out;
};

// Passes args to a shell as they are, so callers put single quotes round each path. With 2>&1 the
// error messages land in the same text as the dump, which lets a test look for either in out.
ToolRun RunTool(const std::string& args) {
  ToolRun r;
  FILE* p = popen((std::string(XLSDUMP_PATH) + " " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Called only after the output is read to its end, since closing earlier could cut the tool off
  // while it still writes. The result is a wait status, not an exit code: an exit with 2 comes
  // back as 0x0200 on Linux, hence the macros below.
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class XlsDump : public ::testing::Test {
 protected:
  void SetUp() override {
    xls::Workbook wb;
    xls::Sheet& s = wb.AddSheet("Data");
    xls::Font bold;
    bold.SetBold(true);
    xls::CellFormat head;
    head.fontIndex = wb.Formats().AddFont(bold);
    head.horizontal = xls::HorizontalAlignment::Center;
    head.bottom.style = xls::BorderStyle::Thin;
    head.fillPattern = 1;
    head.patternColorIndex = 22;
    // The dump test expects this format as xf 16 with font 5, so fonts or formats added ahead of
    // it can change the expected text.
    uint16_t xf = wb.AddCellFormat(head);
    s.SetText(0, 0, "Name", xf);
    s.SetText(0, 1, "Amount", xf);
    s.SetText(1, 0, "café");
    s.SetNumber(1, 1, 12.5);
    s.FreezePanes(1, 0);
    s.SetColumnWidth(0, 0, 5000);
    // ParseArea looks the sheet up by name and throws for an unknown one, so Data has to exist by
    // now.
    wb.SetName({"Table", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Data!$A$1:$B$2")}});
    m_path = m_dir + "/dump.xls";
    xls::SaveWorkbook(wb, m_path);
  }
  transita::test::TempDir m_tmp{"xlstest"};
  // Must stay below m_tmp: members are initialised in declaration order, and m_dir takes its path
  // from it.
  std::string m_dir = m_tmp.Path(), m_path;
};

TEST_F(XlsDump, PrintsSheetsCellsNamesFormatsPanesAndWidths) {
  ToolRun r = RunTool("'" + m_path + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* expect :
       {"sheet 0: Data (visible)", "used range: A1:B2", "panes: frozen, 1 rows and 0 columns", "column widths: A=5000",
        "format A1: xf 16, font 5 bold, align center, borders l0 r0 t0 b1, fill pattern 1 colour 22",
        "1\tName\tAmount\n", "2\tcafé\t12.5\n", "Table = Data!$A$1:$B$2"})
    EXPECT_THAT(r.out, HasSubstr(expect)) << expect << "\n" << r.out;
}

TEST_F(XlsDump, ListsRecords) {
  ToolRun r = RunTool("--records '" + m_path + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* expect : {"0          0x0809 BOF", "0x0085 BOUNDSHEET", "0x00FC SST", "0x0018 NAME",
                             "0x00FD LABELSST", "0x023E WINDOW2", "0x0041 PANE", "0x000A EOF"})
    EXPECT_THAT(r.out, HasSubstr(expect)) << expect << "\n" << r.out;
  // What the library does with each record, from the same table that names it.
  for (const char* line : {"0x00FD LABELSST +10 +parsed", "0x00FF EXTSST +[0-9]+ +regenerated"})
    EXPECT_THAT(r.out, ::testing::ContainsRegex(line));
}

TEST_F(XlsDump, CopiesOrSaysWhyNot) {
  std::string copy = m_dir + "/copy.xls";
  ToolRun r = RunTool("--copy '" + copy + "' '" + m_path + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  auto x = xlstest::RunXlrd(copy);
  ASSERT_TRUE(x.ok);
  // The key is sheet, row, column, counted from 0, so this is A2.
  EXPECT_EQ((x.cells[{0, 1, 0}].value), "café");

  std::filesystem::path vba = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "sheetjs_BlankSheetTypes.xls";
  ASSERT_TRUE(std::filesystem::exists(vba)) << "no real-world workbook at " << vba;
  // Macros, a chart sheet and a macro sheet go back as they were.
  ToolRun kept = RunTool("--copy '" + m_dir + "/kept.xls' '" + vba.string() + "'");
  EXPECT_EQ(kept.status, 0) << kept.out;
  EXPECT_EQ(xls::LoadWorkbook(m_dir + "/kept.xls").KeptSheets().size(), 2u);
  ToolRun missing = RunTool("'" + m_dir + "/missing.xls'");
  // An exit code of 2 also shows that the tool ended by itself, as a crash would give -1.
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.out, HasSubstr("missing.xls"));
}

}  // namespace
