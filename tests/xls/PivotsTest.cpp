// Pivot tables' ties to the rest of the workbook, with their records made as the format lays
// them out: which sheet a cache's source reads (a range, a defined name of the workbook or of a
// sheet), which cache a view shows, what a renamed sheet rewrites, and that records cut short
// are carried as they are and read as naming nothing. Written and read back each time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "XlsTestSupport.h"
#include "support/TempDir.h"
#include "xls/Reader.h"
#include "xls/Strings.h"
#include "xls/Writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The characters of an XLUnicodeStringNoCch: the high-byte flag, then 8 or 16 bits a character.
void PutChars(Bytes& out, const std::u16string& text, bool wide) {
  out.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    if (wide)
      Put16(out, static_cast<uint16_t>(c));
    else
      out.push_back(static_cast<uint8_t>(c));
  }
}

// The DConFile of a range or name: a count, the characters, and after a sheet of this workbook
// (a self-reference, first character 2) one unused character.
void PutFile(Bytes& out, const std::u16string& file, bool wide) {
  Put16(out, static_cast<uint16_t>(file.size()));
  if (file.empty()) return;
  PutChars(out, file, wide);
  if (file[0] == 2) out.insert(out.end(), wide ? 2 : 1, 0);
}

std::u16string SelfReference(const std::string& sheet) { return u"\x02" + xls::ToUtf16(sheet); }

// DCONREF: rows 1 to 9, columns A to D of the sheet.
Bytes DConRef(const std::u16string& file, bool wide = false) {
  Bytes out = {0, 0, 8, 0, 0, 3};
  PutFile(out, file, wide);
  return out;
}

// DCONNAME: the name (an XLNameUnicodeString), then the sheet of a sheet's own name.
Bytes DConName(const std::string& name, const std::string& sheet = "") {
  Bytes out;
  Put16(out, static_cast<uint16_t>(name.size()));
  PutChars(out, xls::ToUtf16(name), false);
  PutFile(out, sheet.empty() ? std::u16string() : SelfReference(sheet), false);
  return out;
}

// SXVIEW: its fixed fields (the cache's index at offset 14, the name's count at 40), the name.
// The first `bytes` bytes of a record.
Bytes CutShort(Bytes record, size_t bytes) {
  record.resize(bytes);
  return record;
}

Bytes SxView(const std::string& name, uint16_t cache) {
  Bytes out(44, 0);
  out[14] = static_cast<uint8_t>(cache);
  out[40] = static_cast<uint8_t>(name.size());
  PutChars(out, xls::ToUtf16(name), false);
  return out;
}

// Data (the source), Report (the pivot table) and Summary; the names Src (Data!A1:D9), Loc
// (Data's own, Data!A1:A2) and Other (Summary!A1).
xls::Workbook Book() {
  xls::Workbook wb;
  for (const char* name : {"Data", "Report", "Summary"}) wb.AddSheet(name).SetText(0, 0, name);
  wb.SetName({"Src", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Data!$A$1:$D$9")}});
  wb.SetName({"Loc", xls::BuiltInName::None, uint16_t{0}, false, {xls::ParseArea(wb, "Data!$A$1:$A$2")}});
  wb.SetName({"Other", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Summary!$A$1")}});
  return wb;
}

// A cache whose definition has this source, and the view "Sales" of cache `cache` on Report.
void AddPivot(xls::Workbook& wb, xls::RecordId sourceId, const Bytes& source, uint16_t cache = 0,
              Bytes view = SxView("Sales", 0)) {
  using xls::GlobalsPhase;
  wb.CarriedRecords().push_back({xls::RecordId::SxStreamId, GlobalsPhase::Formats, {1, 0}, {}});
  wb.CarriedRecords().push_back({xls::RecordId::SxVs, GlobalsPhase::Formats, {1, 0}, {}});
  wb.CarriedRecords().push_back({sourceId, GlobalsPhase::Formats, source, {}});
  if (view.size() > 14) view[14] = static_cast<uint8_t>(cache);
  wb.GetSheet(1).CarriedRecords().push_back({xls::RecordId::SxView, xls::SheetPhase::Cells, view, {}});
}

xls::Workbook WrittenAndRead(const xls::Workbook& wb, const std::string& path) {
  xls::SaveWorkbook(wb, path);
  return xls::LoadWorkbook(path);
}

// The SXVIEW records a sheet carries.
std::vector<Bytes> Views(const xls::Sheet& sheet) {
  std::vector<Bytes> views;
  for (const xls::SheetRecord& r : sheet.CarriedRecords())
    if (r.id == xls::RecordId::SxView) views.push_back(r.data);
  return views;
}

const std::string kSales = "the pivot table \"Sales\" on the sheet 'Report'";

TEST(Pivots, WhatUsesTheSourceSheet) {
  struct Case {
    const char* label;
    std::function<void(xls::Workbook&)> add;
    std::optional<std::string> user;  // of the sheet Data
  };
  const Bytes cutShort = CutShort(DConRef(SelfReference("Data")), 7);
  const std::vector<Case> cases = {
      {"a range on it", [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Data"))); },
       kSales},
      {"a range on it, named in another case",
       [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("DATA"), true)); }, kSales},
      {"a range on another sheet",
       [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Summary"))); }, std::nullopt},
      {"a range in another workbook",
       [](xls::Workbook& b) {
         AddPivot(b, xls::RecordId::DConRef,
                  DConRef(u"\x01"
                          u"C:\x03"
                          u"Data"));
       },
       std::nullopt},
      {"a name over it", [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConName, DConName("Src")); }, kSales},
      {"its own name", [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConName, DConName("Loc", "Data")); }, kSales},
      {"a name over another sheet", [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConName, DConName("Other")); },
       std::nullopt},
      {"a name that is not there", [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConName, DConName("Gone")); },
       std::nullopt},
      {"a view of another cache",
       [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Data")), 1); }, std::nullopt},
      {"the second of two caches",
       [](xls::Workbook& b) {
         AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Summary")), 0, SxView("First", 0));
         AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Data")), 1);
       },
       kSales},
      {"a source cut short", [&](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, cutShort); }, std::nullopt},
      {"a view cut short",
       [](xls::Workbook& b) { AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Data")), 0, Bytes(10, 0)); },
       std::nullopt},
      {"a pivot table on the sheet itself",
       [](xls::Workbook& b) {
         AddPivot(b, xls::RecordId::DConRef, DConRef(SelfReference("Data")));
         std::swap(b.GetSheet(0).CarriedRecords(), b.GetSheet(1).CarriedRecords());
       },
       std::nullopt},
      {"a data consolidation on another sheet",
       [](xls::Workbook& b) {
         b.GetSheet(2).CarriedRecords().push_back(
             {xls::RecordId::DConRef, xls::SheetPhase::Cells, DConRef(SelfReference("Data")), {}});
       },
       "the data consolidation on the sheet 'Summary'"},
  };
  const transita::test::TempDir tmp("xlspivots");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    xls::Workbook wb = Book();
    c.add(wb);
    EXPECT_EQ(wb.FindReferenceTo(0), c.user);
    const xls::Workbook back = WrittenAndRead(wb, tmp.Path() + "/pivot.xls");
    EXPECT_EQ(back.FindReferenceTo(0), c.user);
    // The views go back as they were (beside the sheet's default records the writer adds).
    for (size_t s = 0; s < wb.SheetCount(); ++s)
      EXPECT_EQ(Views(back.GetSheet(s)), Views(wb.GetSheet(s))) << wb.GetSheet(s).Name();
    EXPECT_TRUE(xlstest::RunXlrd(tmp.Path() + "/pivot.xls").ok);
  }
}

// A renamed sheet is renamed in the sources that name it (8-bit characters where the name is
// Latin-1, else UTF-16); the others stay as they were.
TEST(Pivots, SourcesFollowARenamedSheet) {
  struct Case {
    const char* label;
    xls::RecordId id;
    Bytes source;
    const char* newName;
    Bytes expected;  // the source after the rename
  };
  const Bytes cutShort = CutShort(DConRef(SelfReference("Data")), 9);
  const std::vector<Case> cases = {
      {"a range", xls::RecordId::DConRef, DConRef(SelfReference("Data")), "Ventes 2024",
       DConRef(SelfReference("Ventes 2024"))},
      {"a range, Latin-1", xls::RecordId::DConRef, DConRef(SelfReference("Data")), "Verk\u00e4ufe",
       DConRef(SelfReference("Verk\u00e4ufe"))},
      {"a range, beyond Latin-1", xls::RecordId::DConRef, DConRef(SelfReference("Data")), "Ventes \u20ac",
       DConRef(SelfReference("Ventes \u20ac"), true)},
      {"a range in UTF-16 to Latin-1", xls::RecordId::DConRef, DConRef(SelfReference("data"), true), "Plain",
       DConRef(SelfReference("Plain"))},
      {"the sheet of its own name", xls::RecordId::DConName, DConName("Loc", "Data"), "Quelle",
       DConName("Loc", "Quelle")},
      {"a range on another sheet", xls::RecordId::DConRef, DConRef(SelfReference("Summary")), "Quelle",
       DConRef(SelfReference("Summary"))},
      {"a name of the workbook", xls::RecordId::DConName, DConName("Src"), "Quelle", DConName("Src")},
      {"a source cut short", xls::RecordId::DConRef, cutShort, "Quelle", cutShort},
  };
  const transita::test::TempDir tmp("xlspivots");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    xls::Workbook wb = Book();
    AddPivot(wb, c.id, c.source);
    wb.RenameSheet(0, c.newName);
    const xls::Workbook back = WrittenAndRead(wb, tmp.Path() + "/renamed.xls");
    std::optional<Bytes> source;
    for (const xls::GlobalsRecord& r : back.CarriedRecords())
      if (r.id == c.id) source = r.data;
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, c.expected);
    const xlstest::XlrdView x = xlstest::RunXlrd(tmp.Path() + "/renamed.xls");
    ASSERT_TRUE(x.ok) << x.errorText;
    EXPECT_EQ(x.sheets.front(), c.newName);
  }
}

}  // namespace
