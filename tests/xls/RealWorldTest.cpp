// Real-world workbooks (TRANSITA_TESTDATA_DIR/xls): each is read without a crash with the
// values xlrd reads; files xlrd refuses get one of our clear errors; a copy written through
// the library opens in xlrd with every value kept, or the copy is refused with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include "XlsTestSupport.h"
#include "support/TempDir.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/RecordReader.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

std::vector<std::string> TestFiles() {
  std::vector<std::string> files;
  std::filesystem::path dir = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".xls") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string NumberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Compares our model with xlrd's view, cell by cell, sheets matched by name.
void ExpectSameValues(const xls::Workbook& wb, const xlstest::XlrdView& x) {
  std::map<int, const xls::Sheet*> sheetOf;
  for (size_t i = 0; i < x.sheets.size(); ++i) {
    const xls::Sheet* s = wb.FindSheet(x.sheets[i]);
    ASSERT_NE(s, nullptr) << "sheet " << x.sheets[i];
    sheetOf[static_cast<int>(i)] = s;
  }
  size_t compared = 0;
  for (const auto& [key, cell] : x.cells) {
    auto [si, r, c] = key;
    const xls::Sheet* s = sheetOf[si];
    xls::CellValue v = s->GetCell(r, c);
    SCOPED_TRACE(s->Name() + " row " + std::to_string(r) + " col " + std::to_string(c));
    switch (cell.type) {
      case 1:
        ASSERT_EQ(v.type, xls::CellType::Text);
        EXPECT_EQ(v.text, cell.value);
        break;
      case 2:
      case 3: {
        ASSERT_EQ(v.type, xls::CellType::Number);
        double expect = std::stod(cell.value);
        EXPECT_NEAR(v.number, expect, std::abs(expect) * 1e-12 + 1e-12) << NumberText(v.number);
        break;
      }
      case 4:
        ASSERT_EQ(v.type, xls::CellType::Boolean);
        EXPECT_EQ(v.boolean ? "1" : "0", cell.value);
        break;
      case 5:
        ASSERT_EQ(v.type, xls::CellType::Error);
        EXPECT_EQ(std::to_string(int(v.error)), cell.value);
        break;
      case 6:
        EXPECT_EQ(v.type, xls::CellType::Blank);
        break;
      default:
        break;
    }
    ++compared;
  }
  // And nothing more: every cell we hold is one xlrd holds.
  for (const auto& [si, s] : sheetOf) {
    for (uint32_t r = 0; r < s->Rows().size(); ++r)
      for (const xls::Cell& c : s->Rows()[r].cells)
        EXPECT_TRUE(x.cells.count({si, static_cast<int>(r), c.Column()}))
            << s->Name() << " row " << r << " col " << c.Column() << " is not in xlrd's reading";
  }
}

class RealWorld : public ::testing::TestWithParam<std::string> {};

TEST_P(RealWorld, ReadsWithXlrdsValuesAndCopiesOrRefuses) {
  const std::string path = GetParam();
  xlstest::XlrdView x = xlstest::RunXlrd(path);
  if (!x.ok) {
    // xlrd refuses it (BIFF5, encrypted, corrupt): we must refuse it with a clear error too.
    try {
      xls::LoadWorkbook(path);
      // The container reader tolerates what robust readers tolerate (chains overlapping a
      // stream's sectors) where xlrd's compound-file check gives up; anything else xlrd
      // refuses, we must refuse too.
      if (x.errorClass != "CompDocError")
        ADD_FAILURE() << "xlrd refuses it (" << x.errorClass << ": " << x.errorText << ") but we read it";
    } catch (const xls::Error& e) {
      EXPECT_NE(e.code(), xls::ErrorCode::Io) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
    return;
  }
  xls::Workbook wb;
  try {
    wb = xls::LoadWorkbook(path);
  } catch (const xls::Error& e) {
    if (e.code() == xls::ErrorCode::OldFormat) return;  // xlrd also reads BIFF5; we do not
    FAIL() << "xlrd reads it but we refuse: " << e.what();
  }
  ExpectSameValues(wb, x);

  const transita::test::TempDir tmp("xlstest");
  const std::string dir = tmp.Path();
  std::string copy = dir + "/copy.xls";
  try {
    xls::SaveWorkbook(wb, copy);
    ASSERT_FALSE(wb.IsReadOnly());
    xlstest::XlrdView cx = xlstest::RunXlrd(copy);
    ASSERT_TRUE(cx.ok) << cx.errorClass << " " << cx.errorText;
    EXPECT_EQ(cx.sheets, x.sheets);
    EXPECT_EQ(cx.cells.size(), x.cells.size());
    for (const auto& [key, cell] : x.cells) {
      auto it = cx.cells.find(key);
      ASSERT_NE(it, cx.cells.end());
      EXPECT_EQ(it->second.type, cell.type);
      EXPECT_EQ(it->second.value, cell.value);
    }
    // Records carried as raw bytes (merged ranges here) and the names survive too.
    EXPECT_EQ(cx.merged, x.merged);
    ASSERT_EQ(cx.names.size(), x.names.size());
    for (size_t i = 0; i < x.names.size(); ++i) {
      EXPECT_EQ(cx.names[i].name, x.names[i].name);
      EXPECT_EQ(cx.names[i].scope, x.names[i].scope);
      EXPECT_EQ(
          std::make_tuple(cx.names[i].sheet, cx.names[i].rowLo, cx.names[i].rowHi, cx.names[i].colLo,
                          cx.names[i].colHi),
          std::make_tuple(x.names[i].sheet, x.names[i].rowLo, x.names[i].rowHi, x.names[i].colLo, x.names[i].colHi));
    }
    xls::Workbook back = xls::LoadWorkbook(copy);
    ExpectSameValues(back, x);

    // Changed as the engine changes workbooks: a row appended, a sheet renamed, saved again.
    xls::Sheet& first = back.GetSheet(0);
    uint32_t row =
        first.AppendRow(std::vector<xls::CellInput>{xls::CellInput::Text("appended ü"), xls::CellInput::Number(7.25)});
    back.RenameSheet(0, "Renamed sheet");
    std::string changed = dir + "/changed.xls";
    xls::SaveWorkbook(back, changed);
    xlstest::XlrdView ch = xlstest::RunXlrd(changed);
    ASSERT_TRUE(ch.ok) << ch.errorClass << " " << ch.errorText;
    ASSERT_FALSE(ch.sheets.empty());
    EXPECT_EQ(ch.sheets[0], "Renamed sheet");
    int firstIndex =
        static_cast<int>(std::find(x.sheets.begin(), x.sheets.end(), wb.GetSheet(0).Name()) - x.sheets.begin());
    EXPECT_EQ((ch.cells[{0, static_cast<int>(row), 0}].value), "appended ü");
    EXPECT_EQ((ch.cells[{0, static_cast<int>(row), 1}].value), "7.25");
    for (const auto& [key, cell] : x.cells)
      if (std::get<0>(key) == firstIndex) {
        auto k = std::make_tuple(0, std::get<1>(key), std::get<2>(key));
        EXPECT_EQ(ch.cells[k].value, cell.value);
      }
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::ReadOnly) << e.what();
    EXPECT_TRUE(wb.IsReadOnly());
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

std::string FileLabel(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// What the library does not model goes back as the file had it: formulas with their groups,
// the drawing layer and comments, chart substreams, sheets of other kinds, names of every kind,
// external links, pivot tables with their caches, the formatting runs of rich text (in the SST
// or, as Gnumeric writes them, in RSTRING cells) and the compound file's storages (a VBA
// project byte for byte).
TEST(RealWorldKeep, CopyKeepsWhatTheWorkbookHolds) {
  using Records = std::vector<std::pair<xls::RecordId, std::vector<uint8_t>>>;
  struct Counts {
    size_t formulas = 0, drawings = 0, notes = 0, charts = 0, keptSheets = 0, rawNames = 0, links = 0;
    Records pivotGlobals;                                                              // the caches' definitions
    std::map<std::string, Records> pivotViews;                                         // by sheet
    std::map<std::tuple<size_t, uint32_t, uint32_t>, std::vector<uint8_t>> richCells;  // the runs
    std::map<std::string, std::vector<uint8_t>> streams;
    bool operator==(const Counts&) const = default;
  };
  auto isPivot = [](xls::RecordId id) {
    const char* name = xls::RecordName(id);
    return std::string_view(name).substr(0, 2) == "SX" || std::string_view(name).substr(0, 4) == "DCON" ||
           id == xls::RecordId::QsiSxTag;
  };
  auto count = [&](const xls::Workbook& wb) {
    Counts c;
    for (size_t i = 0; i < wb.SheetCount(); ++i) {
      const xls::Sheet& s = wb.GetSheet(i);
      c.formulas += s.Formulas().size();
      for (const xls::SheetRecord& r : s.CarriedRecords()) {
        c.drawings += r.id == xls::RecordId::MsoDrawing;
        c.notes += r.id == xls::RecordId::Note;
        c.charts += r.id == xls::RecordId::Bof;
        if (isPivot(r.id)) c.pivotViews[s.Name()].emplace_back(r.id, r.data);
      }
      for (uint32_t row = 0; row < s.Rows().size(); ++row)
        for (const xls::Cell& cell : s.Rows()[row].cells)
          if (cell.Type() == xls::CellType::Text)
            if (const std::vector<uint8_t>* runs = wb.Strings().Extra(cell.StringIndex()))
              c.richCells[{i, row, cell.Column()}] = *runs;
    }
    for (const xls::GlobalsRecord& r : wb.CarriedRecords())
      if (isPivot(r.id)) c.pivotGlobals.emplace_back(r.id, r.data);
    c.keptSheets = wb.KeptSheets().size();
    for (const xls::DefinedName& n : wb.Names()) c.rawNames += n.areas.empty();
    c.links = wb.Links().records.size() + wb.Links().entries.size();
    for (const xls::CompoundFileStream& s : wb.OtherStreams()) c.streams[s.name] = s.data;
    return c;
  };
  struct Case {
    const char* file;
    std::function<void(const Counts&)> holds;  // what the original holds, so the case means something
  };
  const std::vector<Case> cases = {
      {"sheetjs_BlankSheetTypes.xls",
       [](const Counts& c) {
         EXPECT_EQ(c.keptSheets, 2u);  // the chart sheet and the macro sheet
         EXPECT_TRUE(c.streams.count("_VBA_PROJECT_CUR/VBA/dir"));
       }},
      {"poi_44861.xls", [](const Counts& c) { EXPECT_GT(c.charts, 0u); }},
      {"poi_44235.xls", [](const Counts& c) { EXPECT_EQ(c.formulas, 32u); }},
      {"sheetjs_1904.xls", [](const Counts& c) { EXPECT_EQ(c.formulas, 10u); }},
      {"xlrd_namesdemo.xls", [](const Counts& c) { EXPECT_GT(c.rawNames, 10u); }},
      {"sheetjs_A4X_gnumeric.xls", [](const Counts& c) { EXPECT_EQ(c.rawNames, 6u); }},
      {"poi_60460.xls",
       [](const Counts& c) {
         EXPECT_GT(c.links, 0u);
         EXPECT_GT(c.streams.size(), 3u);  // the ObjectPool's embedded objects
       }},
      {"poi_ar_org_apsme_form.xls", [](const Counts& c) { EXPECT_GT(c.drawings, 0u); }},
      {"lo_pivot_table.xls",
       [](const Counts& c) {
         EXPECT_EQ(c.pivotGlobals.size(), 3u);  // SXSTREAMID, SXVS, DCONREF
         EXPECT_EQ(c.pivotViews.at("Report").front().first, xls::RecordId::SxView);
         EXPECT_EQ(c.pivotViews.at("Report").size(), 33u);
         EXPECT_TRUE(c.streams.count("_SX_DB_CUR/0001"));
       }},
      {"gnumeric_rich_text_rstring.xls", [](const Counts& c) { EXPECT_EQ(c.richCells.size(), 11u); }},
      {"sheetjs_rich_text_stress.xls", [](const Counts& c) { EXPECT_EQ(c.richCells.size(), 13u); }},
  };
  std::filesystem::path dir = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls";
  const transita::test::TempDir tmp("xlskeep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(std::filesystem::exists(dir / c.file)) << "no real-world workbook at " << dir / c.file;
    xls::Workbook wb = xls::LoadWorkbook((dir / c.file).string());
    EXPECT_TRUE(wb.ReadOnlyReasons().empty()) << wb.ReadOnlyReasons().front();
    const Counts before = count(wb);
    c.holds(before);
    const std::string copy = tmp.Path() + "/copy.xls";
    xls::SaveWorkbook(wb, copy);
    EXPECT_TRUE(count(xls::LoadWorkbook(copy)) == before);
  }
}

// The records of a file's Workbook stream, counted by id.
std::map<xls::RecordId, size_t> RecordCounts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> stream = xls::CompoundFileReader(file).ReadStream("Workbook");
  xls::RecordReader reader(stream);
  std::map<xls::RecordId, size_t> counts;
  xls::RecordView r;
  while (reader.Next(r)) ++counts[r.id];
  return counts;
}

// Gnumeric writes rich text into the cell (RSTRING); it goes back as a shared string with the
// same runs, which xlrd reads with the same fonts, also after the workbook was changed.
TEST(RealWorldKeep, RichTextCellsGoBackWithTheirRuns) {
  const std::filesystem::path source =
      std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "gnumeric_rich_text_rstring.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  EXPECT_EQ(RecordCounts(source.string())[xls::RecordId::RString], 11u);
  const xlstest::XlrdRichText before = xlstest::RunXlrdRichText(source.string());
  ASSERT_EQ(before.runs.size(), 11u) << before.error;

  xls::Workbook wb = xls::LoadWorkbook(source.string());
  ASSERT_FALSE(wb.IsReadOnly()) << wb.ReadOnlyReasons().front();
  xls::Sheet& sheet = wb.GetSheet(0);
  sheet.AppendRow(std::vector<xls::CellInput>{xls::CellInput::Text("plain"), xls::CellInput::Text("this text is")});
  sheet.SetText(1, 0, "changed");  // beside a rich cell
  const transita::test::TempDir tmp("xlsrich");
  const std::string copy = tmp.Path() + "/copy.xls";
  xls::SaveWorkbook(wb, copy);
  const std::map<xls::RecordId, size_t> written = RecordCounts(copy);
  EXPECT_EQ(written.count(xls::RecordId::RString), 0u);
  const xlstest::XlrdRichText after = xlstest::RunXlrdRichText(copy);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.runs, before.runs);
  const xlstest::XlrdView x = xlstest::RunXlrd(copy);
  ASSERT_TRUE(x.ok) << x.errorText;
  EXPECT_EQ(x.cells.at({0, 1, 1}).value, xls::LoadWorkbook(source.string()).GetSheet(0).GetCell(1, 1).text);
}

// The pivot table's cache reads the sheet Data: that sheet is used, under its new name too
// once renamed (its source record is rewritten, beyond Latin-1 in UTF-16); with the pivot
// table's own sheet gone nothing uses it any longer.
TEST(RealWorldKeep, APivotTablesSourceSheetIsUsedAndFollowsARename) {
  const std::filesystem::path source = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "lo_pivot_table.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook wb = xls::LoadWorkbook(source.string());
  const std::optional<std::string> pivot("the pivot table \"Sales\" on the sheet 'Report'");
  EXPECT_EQ(wb.FindReferenceTo(*wb.FindSheetIndex("Data")), pivot);
  EXPECT_EQ(wb.FindReferenceTo(*wb.FindSheetIndex("Report")), std::nullopt);

  wb.RenameSheet(*wb.FindSheetIndex("Data"), "Ventes \u20ac");
  wb.InsertSheet(0, "First");
  const transita::test::TempDir tmp("xlspivot");
  const std::string copy = tmp.Path() + "/copy.xls";
  xls::SaveWorkbook(wb, copy);
  xls::Workbook back = xls::LoadWorkbook(copy);
  EXPECT_EQ(back.FindReferenceTo(*back.FindSheetIndex("Ventes \u20ac")), pivot);
  back.RemoveSheet(*back.FindSheetIndex("Report"));
  EXPECT_EQ(back.FindReferenceTo(*back.FindSheetIndex("Ventes \u20ac")), std::nullopt);
}

// No workbooks found leaves the suite without cases, which gtest reports as a failure.
INSTANTIATE_TEST_SUITE_P(TestData, RealWorld, ::testing::ValuesIn(TestFiles()), FileLabel);

}  // namespace

namespace {

// A formula cell given a new value holds that value; the cells of a shared formula whose first
// cell lost its formula, and of an array formula one of whose cells did, keep the values they
// showed (their formulas cannot stand without the group's), and nothing else changes.
TEST(RealWorldKeep, OverwritingAFormulaOfAGroupLeavesItsCellsTheirValues) {
  const std::filesystem::path source = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "poi_44235.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook wb = xls::LoadWorkbook(source.string());
  std::optional<std::tuple<size_t, uint32_t, uint32_t>> anchor;
  for (size_t i = 0; i < wb.SheetCount() && !anchor; ++i)
    for (const auto& [key, f] : wb.GetSheet(i).Formulas())
      if (f.group == xls::KeptFormula::Group::Shared && f.groupRange.lastRow > f.groupRange.firstRow) {
        anchor = std::make_tuple(i, key >> 8, key & 0xFF);
        break;
      }
  ASSERT_TRUE(anchor) << "the workbook has no shared formula";
  auto [sheetIndex, row, col] = *anchor;
  xls::Sheet& sheet = wb.GetSheet(sheetIndex);
  const size_t formulasBefore = sheet.Formulas().size();
  const xlstest::XlrdView before = xlstest::RunXlrd(source.string());
  sheet.SetNumber(row, col, 4242);

  const transita::test::TempDir tmp("xlsgroup");
  const std::string copy = tmp.Path() + "/copy.xls";
  xls::SaveWorkbook(wb, copy);
  const xlstest::XlrdView after = xlstest::RunXlrd(copy);
  ASSERT_TRUE(after.ok) << after.errorText;
  for (const auto& [key, cell] : before.cells) {
    auto [s, r, c] = key;
    if (s == static_cast<int>(sheetIndex) && r == static_cast<int>(row) && c == static_cast<int>(col)) {
      EXPECT_EQ(after.cells.at(key).value, "4242.0");
      continue;
    }
    EXPECT_EQ(after.cells.at(key).value, cell.value) << s << " " << r << " " << c;
  }
  // The group's other cells are values now; formulas elsewhere stay formulas.
  const xls::Workbook back = xls::LoadWorkbook(copy);
  EXPECT_LT(back.GetSheet(sheetIndex).Formulas().size(), formulasBefore - 1);
  EXPECT_GT(back.GetSheet(sheetIndex).Formulas().size(), 0u);
}

}  // namespace

namespace {

// Removing a sheet of a workbook whose formulas refer to names by position: the names it took
// with it keep their places (hidden, #REF!), so every other name keeps its position, and the
// references through EXTERNSHEET that named it now say #REF! (a sheet that cannot be found).
TEST(RealWorldKeep, RemovingASheetKeepsThePlacesOfTheNames) {
  const std::filesystem::path source = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "xlrd_namesdemo.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook wb = xls::LoadWorkbook(source.string());
  const xlstest::XlrdView before = xlstest::RunXlrd(source.string());
  ASSERT_TRUE(before.ok);
  const size_t third = *wb.FindSheetIndex("Sheet3");  // holds Localrange, Print_Area and Print_Titles
  wb.RemoveSheet(third);
  EXPECT_EQ(wb.FindName("Localrange", static_cast<uint16_t>(third)), nullptr);

  const transita::test::TempDir tmp("xlsnames");
  const std::string copy = tmp.Path() + "/copy.xls";
  xls::SaveWorkbook(wb, copy);
  const xlstest::XlrdView after = xlstest::RunXlrd(copy);
  ASSERT_TRUE(after.ok) << after.errorText;
  EXPECT_EQ(after.sheets, (std::vector<std::string>{"Sheet1", "Sheet2", "Seamus O'Reilly"}));
  ASSERT_EQ(after.names.size(), before.names.size());
  for (size_t i = 0; i < before.names.size(); ++i) {
    EXPECT_EQ(after.names[i].name, before.names[i].name);
    if (before.names[i].scope == static_cast<int>(third)) {
      EXPECT_FALSE(after.names[i].hasArea) << before.names[i].name;
    }
  }
  // The cells of the other sheets read as before.
  for (const auto& [key, cell] : before.cells) {
    auto [s, r, c] = key;
    if (s == static_cast<int>(third)) continue;
    const int now = s > static_cast<int>(third) ? s - 1 : s;
    EXPECT_EQ(after.cells.at({now, r, c}).value, cell.value);
  }
}

}  // namespace

namespace {

// What uses a sheet is found in formulas first, then in the series of charts on other sheets.
TEST(RealWorldKeep, ChartsOnOtherSheetsCountAsUsingASheet) {
  const std::filesystem::path source = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "poi_44861.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook wb = xls::LoadWorkbook(source.string());
  const size_t data = *wb.FindSheetIndex("data");
  EXPECT_EQ(wb.FindReferenceTo(data), std::optional<std::string>("the formula in 'reporting'!A1"));
  EXPECT_EQ(wb.FindReferenceTo(*wb.FindSheetIndex("Feuil3")), std::nullopt);
  // Every formula of the report given a value: its charts still show the data sheet's cells.
  xls::Sheet& report = wb.GetSheet(*wb.FindSheetIndex("reporting"));
  std::vector<uint32_t> keys;
  for (const auto& [key, f] : report.Formulas()) keys.push_back(key);
  for (uint32_t key : keys) report.SetNumber(key >> 8, key & 0xFF, 0);
  EXPECT_EQ(wb.FindReferenceTo(data), std::optional<std::string>("a chart on the sheet 'reporting'"));
}

}  // namespace

namespace {

// The name of each tab, model and kept sheets, in order.
std::vector<std::string> TabNames(const xls::Workbook& wb) {
  std::vector<std::string> names;
  for (const xls::Tab& tab : wb.Tabs())
    names.push_back(tab.kept ? wb.KeptSheets()[tab.index].name : wb.GetSheet(tab.index).Name());
  return names;
}

// A sheet replaced among sheets of other kinds (a chart sheet, macro and dialog sheets) is new
// and empty in the old one's place: every tab, the kept ones too, stays where it was, in the
// model and in the copy written, and so does the active sheet.
TEST(RealWorldKeep, AReplacedSheetTakesTheOldOnesPlaceAmongTheTabs) {
  const std::filesystem::path source =
      std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "sheetjs_BlankSheetTypes.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  xls::Workbook wb = xls::LoadWorkbook(source.string());
  ASSERT_FALSE(wb.KeptSheets().empty());
  wb.AddSheet("Last").SetText(0, 0, "last");
  wb.MoveSheet(wb.SheetCount() - 1, 0);  // Last, Sheet1, Chart1, Macro1, Dialog1
  wb.GetSheet(0).SetText(1, 0, "old row");
  wb.SetActiveSheet(wb.SheetCount() - 1);
  const std::vector<std::string> tabs = TabNames(wb);
  const size_t active = wb.ActiveSheet();

  // The first tab, one with kept sheets right after it, the last.
  for (size_t index : {size_t{0}, size_t{1}, wb.SheetCount() - 1}) {
    const std::string name = wb.GetSheet(index).Name();
    xls::Sheet& fresh = wb.ReplaceSheet(index, name);
    EXPECT_EQ(&fresh, &wb.GetSheet(index));
    EXPECT_FALSE(fresh.UsedRange()) << name;
    fresh.SetText(0, 0, "new " + name);
    EXPECT_EQ(TabNames(wb), tabs) << name;
    EXPECT_EQ(wb.ActiveSheet(), active) << name;
  }
  EXPECT_THROW(wb.ReplaceSheet(0, wb.GetSheet(1).Name()), xls::Error);  // another sheet's name
  EXPECT_THROW(wb.ReplaceSheet(wb.SheetCount(), "Nope"), xls::Error);

  const transita::test::TempDir tmp("xlsreplace");
  const std::string copy = tmp.Path() + "/copy.xls";
  xls::SaveWorkbook(wb, copy);
  const xls::Workbook back = xls::LoadWorkbook(copy);
  EXPECT_EQ(TabNames(back), tabs);
  EXPECT_EQ(back.ActiveSheet(), active);
  const xlstest::XlrdView view = xlstest::RunXlrd(copy);
  ASSERT_TRUE(view.ok) << view.errorText;
  EXPECT_EQ(view.cells.at({0, 0, 0}).value, "new Last");
  EXPECT_EQ(view.cells.count({0, 1, 0}), 0u) << "the old sheet's rows went with it";
}

}  // namespace
