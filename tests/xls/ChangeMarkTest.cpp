// The model's change mark: every change of what the writer writes moves it, and a call given
// what the model already holds leaves the mark and the written bytes as they were. The writer
// is the judge of each case: a change writes other bytes, no change the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "xls/Error.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two sheets, a formatted header, a width, frozen panes and a name, as the program makes a
// table; the second sheet is active.
xls::Workbook Sample() {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("Orders");
  xls::Font bold;
  bold.SetBold(true);
  xls::CellFormat head;
  // The font goes into the table first because the cell format refers to it by index;
  // AddCellFormat in turn gives the index that SetText takes.
  head.fontIndex = wb.Formats().AddFont(bold);
  head.horizontal = xls::HorizontalAlignment::Center;
  const uint16_t xf = wb.AddCellFormat(head);
  s.SetText(0, 0, "id", xf);
  s.SetText(0, 1, "name", xf);
  s.SetNumber(1, 0, 1);
  s.SetText(1, 1, "Ann");
  // One call covers columns 0 to 1. The width, the row height of 300 and the panes at (1, 0) are
  // repeated argument for argument by the "same ..." cases below, so a value changed here must be
  // changed there too.
  s.SetColumnWidth(0, 1, 12 * 256);
  s.FreezePanes(1, 0);
  s.SetRowHeight(0, 300);
  // The area ends at $B$2, which is row index 1. That is why SetNameLastRow with 2 counts as
  // growth in the first test and with 1 as no change in the second.
  wb.SetName({"Orders", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Orders!$A$1:$B$2")}});
  wb.AddSheet("Notes").SetText(0, 0, "a note");
  // Needs the second sheet to exist. With sheet 1 active, activating 0 is a real change and
  // activating 1 is none.
  wb.SetActiveSheet(1);
  return wb;
}

// The format of the header cells (the first XF the sample added).
uint16_t HeaderFormat(const xls::Workbook& wb) { return wb.GetSheet(0).FindCell(0, 0)->FormatIndex(); }

// One edit of a fresh sample. The label goes into the trace, so a failure inside the shared loop
// names its case.
struct MarkCase {
  const char* label;
  std::function<void(xls::Workbook&)> act;
};

TEST(ChangeMark, EveryChangeMovesTheMarkAndWritesOtherBytes) {
  // The edits go through the workbook, its sheets and its format table, and all must show up in
  // the one mark. In "a row's own record" the field is assigned after RowAt has returned, and the
  // mark must still move.
  const std::vector<MarkCase> cases = {
      {"a text", [](xls::Workbook& wb) { wb.GetSheet(0).SetText(1, 1, "Bo"); }},
      {"a text in a new cell", [](xls::Workbook& wb) { wb.GetSheet(0).SetText(2, 1, "Ann"); }},
      {"a number", [](xls::Workbook& wb) { wb.GetSheet(0).SetNumber(1, 0, 2); }},
      {"a row appended",
       [](xls::Workbook& wb) {
         // The sample fills rows 0 and 1, so the appended row lands at index 2.
         wb.GetSheet(0).AppendRow(std::vector<xls::CellInput>{xls::CellInput::Number(2), xls::CellInput::Text("Bo")});
       }},
      {"a cell cleared", [](xls::Workbook& wb) { wb.GetSheet(0).ClearCell(1, 1); }},
      {"a cell format", [](xls::Workbook& wb) { wb.GetSheet(0).SetCellFormat(1, 1, HeaderFormat(wb)); }},
      {"a column width", [](xls::Workbook& wb) { wb.GetSheet(0).SetColumnWidth(1, 1, 20 * 256); }},
      {"a hidden column", [](xls::Workbook& wb) { wb.GetSheet(0).SetColumnHidden(0, true); }},
      {"a row height", [](xls::Workbook& wb) { wb.GetSheet(0).SetRowHeight(0, 400); }},
      {"the panes frozen elsewhere", [](xls::Workbook& wb) { wb.GetSheet(0).FreezePanes(1, 1); }},
      {"the panes removed", [](xls::Workbook& wb) { wb.GetSheet(0).FreezePanes(0, 0); }},
      {"the zoom", [](xls::Workbook& wb) { wb.GetSheet(0).SetZoom(150); }},
      {"the gridlines", [](xls::Workbook& wb) { wb.GetSheet(0).SetShowGridlines(false); }},
      {"the visibility", [](xls::Workbook& wb) { wb.GetSheet(0).SetVisibility(xls::SheetVisibility::Hidden); }},
      {"a row's own record", [](xls::Workbook& wb) { wb.GetSheet(1).RowAt(3).flags = 0x0100 | 0x0020; }},
      {"a sheet added", [](xls::Workbook& wb) { wb.AddSheet("More"); }},
      {"a sheet renamed", [](xls::Workbook& wb) { wb.RenameSheet(1, "Memo"); }},
      {"a sheet renamed in another case", [](xls::Workbook& wb) { wb.RenameSheet(1, "NOTES"); }},
      {"a sheet removed", [](xls::Workbook& wb) { wb.RemoveSheet(1); }},
      {"a sheet moved", [](xls::Workbook& wb) { wb.MoveSheet(1, 0); }},
      {"another sheet active", [](xls::Workbook& wb) { wb.SetActiveSheet(0); }},
      {"a name added",
       [](xls::Workbook& wb) {
         wb.SetName({"Note", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "Notes!$A$1")}});
       }},
      {"a name removed", [](xls::Workbook& wb) { wb.RemoveName("Orders"); }},
      {"a name grown by a row", [](xls::Workbook& wb) { wb.SetNameLastRow(*wb.FindNameIndex("Orders"), 2); }},
      {"1904 dates", [](xls::Workbook& wb) { wb.SetUses1904Dates(true); }},
      {"a font",
       [](xls::Workbook& wb) {
         // No cell uses this font, nor the cell format and number format added below. The written
         // bytes must differ all the same, because the tables are written with their unused
         // entries.
         xls::Font italic;
         italic.italic = true;
         wb.Formats().AddFont(italic);
       }},
      {"a cell format added",
       [](xls::Workbook& wb) {
         xls::CellFormat right;
         right.horizontal = xls::HorizontalAlignment::Right;
         wb.AddCellFormat(right);
       }},
      {"a number format", [](xls::Workbook& wb) { wb.Formats().AddNumberFormat("0.000"); }},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own sample, so no edit can hide or cause the effect of another.
    xls::Workbook wb = Sample();
    // The mark is taken before the first write. If writing itself moved the mark, this test would
    // not notice, but the equality check in the next test would fail.
    const xls::ChangeMark before = wb.Mark();
    const Bytes bytes = xls::WriteWorkbookBytes(wb);
    c.act(wb);
    EXPECT_NE(wb.Mark(), before);
    // Guards the case itself: an edit that left the bytes alone would make the check of the mark
    // meaningless.
    EXPECT_NE(xls::WriteWorkbookBytes(wb), bytes) << "not a change of the file: the case proves nothing";
  }
}

TEST(ChangeMark, WhatTheModelHoldsAlreadyChangesNothing) {
  const std::vector<MarkCase> cases = {
      {"reading",
       [](xls::Workbook& wb) {
         // The workbook is not const here, so this also shows that handing out a modifiable sheet
         // does not count as a change until something in it is changed.
         xls::Sheet& s = wb.GetSheet(0);
         (void)s.GetCell(0, 0);
         (void)s.UsedRange();
         (void)wb.Formats().GetFont(0);
         (void)wb.Formats().GetCellFormat(xls::kDefaultCellFormat);
         (void)wb.FindSheet("Notes");
         (void)wb.FindName("Orders");
       }},
      {"the same cell format", [](xls::Workbook& wb) { wb.GetSheet(0).SetCellFormat(0, 1, HeaderFormat(wb)); }},
      {"the same column width", [](xls::Workbook& wb) { wb.GetSheet(0).SetColumnWidth(0, 1, 12 * 256); }},
      {"a visible column shown",
       [](xls::Workbook& wb) {
         xls::Sheet& s = wb.GetSheet(0);
         s.SetColumnHidden(0, false);
       }},
      {"the same row height", [](xls::Workbook& wb) { wb.GetSheet(0).SetRowHeight(0, 300); }},
      {"the same frozen panes", [](xls::Workbook& wb) { wb.GetSheet(0).FreezePanes(1, 0); }},
      {"the same pane", [](xls::Workbook& wb) { wb.GetSheet(0).SetPane(wb.GetSheet(0).GetPane()); }},
      {"the same zoom and gridlines",
       [](xls::Workbook& wb) {
         // The sample sets none of these three, so the case rests on the defaults of a new sheet:
         // zoom 100, gridlines shown, visible.
         wb.GetSheet(0).SetZoom(100);
         wb.GetSheet(0).SetShowGridlines(true);
         wb.GetSheet(0).SetVisibility(xls::SheetVisibility::Visible);
       }},
      {"an empty cell cleared", [](xls::Workbook& wb) { wb.GetSheet(0).ClearCell(9, 9); }},
      {"a sheet renamed to its name", [](xls::Workbook& wb) { wb.RenameSheet(1, "Notes"); }},
      {"a sheet moved to its place", [](xls::Workbook& wb) { wb.MoveSheet(1, 1); }},
      {"the active sheet activated", [](xls::Workbook& wb) { wb.SetActiveSheet(1); }},
      {"another sheet activated and the first again",
       [](xls::Workbook& wb) {
         // The active sheet goes from 1 to 0 and back, and the mark must equal the first one
         // again. A plain count of activations would end up higher and fail here.
         wb.SetActiveSheet(0);
         wb.SetActiveSheet(1);
       }},
      {"a name at its last row", [](xls::Workbook& wb) { wb.SetNameLastRow(*wb.FindNameIndex("Orders"), 1); }},
      {"a missing name removed", [](xls::Workbook& wb) { EXPECT_FALSE(wb.RemoveName("Nothing")); }},
      {"the same date system", [](xls::Workbook& wb) { wb.SetUses1904Dates(false); }},
      {"an equal font",
       [](xls::Workbook& wb) {
         // Equal to the sample's header font, so AddFont must find that one instead of adding a
         // second.
         xls::Font bold;
         bold.SetBold(true);
         wb.Formats().AddFont(bold);
         // Index 4 is skipped, so index 5 is the fifth font in the table. The sample must already
         // hold five fonts for this to add nothing.
         wb.Formats().AddMissingFonts(5);
       }},
      {"an equal cell format",
       [](xls::Workbook& wb) { wb.AddCellFormat(wb.Formats().GetCellFormat(HeaderFormat(wb))); }},
      {"a built-in number format", [](xls::Workbook& wb) { wb.Formats().AddNumberFormat("0.00"); }},
      {"spare room freed", [](xls::Workbook& wb) { wb.GetSheet(0).ShrinkToFit(); }},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.label);
    xls::Workbook wb = Sample();
    const xls::ChangeMark before = wb.Mark();
    const Bytes bytes = xls::WriteWorkbookBytes(wb);
    c.act(wb);
    EXPECT_EQ(wb.Mark(), before);
    // Comparing two separate writes also requires the writer to give the same bytes for the same
    // model each time.
    EXPECT_EQ(xls::WriteWorkbookBytes(wb), bytes);
  }
}

// A sheet's changes stay counted when the sheet goes, so no later mark equals an earlier one.
TEST(ChangeMark, NoMarkComesBackAfterASheetIsRemoved) {
  xls::Workbook wb = Sample();
  // Only the change count is collected, not the whole mark, so the count alone must never repeat
  // along the steps.
  std::set<uint64_t> seen = {wb.Mark().changes};
  // The set's insert reports false for a value it already holds, so a count seen at any earlier
  // step fails, not just one equal to the step before.
  auto step = [&](const std::function<void()>& change) {
    change();
    EXPECT_TRUE(seen.insert(wb.Mark().changes).second) << "step " << seen.size();
  };
  step([&] { wb.AddSheet("Scratch"); });
  // The sample has two sheets, so "Scratch" is index 2. Its three edits build up a count that
  // would be lost with the sheet: if each step counted one, adding it and filling it would reach
  // n+4, and dropping its three edits on removal would fall back to n+2, already seen.
  for (uint32_t r = 0; r < 3; ++r) step([&] { wb.GetSheet(2).SetNumber(r, 0, r); });
  step([&] { wb.RemoveSheet(2); });
  step([&] { wb.GetSheet(1).SetText(1, 0, "x"); });
  // This removes "Notes", which is also the active sheet; the last step then edits the one sheet
  // left.
  step([&] { wb.RemoveSheet(1); });
  step([&] { wb.GetSheet(0).SetText(5, 0, "y"); });
}

// Fonts a file left out are added as Excel adds them: Arial 10 up to the index asked for, and
// at least the four every workbook holds (index 4 does not exist).
TEST(ChangeMark, MissingFontsAreAddedUpToTheIndexAskedFor) {
  // As index 4 is skipped, an index above 4 needs that many fonts: index 6 needs six, hence {0, 6,
  // 6}. Indexes 0 to 3 need no more than the four, hence {2, 1, 4}. A table that is already long
  // enough stays as it is, as in {5, 5, 5}.
  const struct {
    size_t fonts;  // in the table before
    uint16_t index;
    size_t after;
  } cases[] = {{0, 0, 4}, {0, 3, 4}, {0, 6, 6}, {2, 1, 4}, {4, 0, 4}, {5, 5, 5}, {5, 7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fonts) + " fonts, index " + std::to_string(c.index));
    xls::FormatTable table = xls::FormatTable::Empty();
    // Unlike a default font, so the slots filled in later can be told from those that were there.
    // AppendFont keeps each equal copy, which the expected counts rely on.
    xls::Font big;
    big.heightTwips = 400;
    for (size_t i = 0; i < c.fonts; ++i) table.AppendFont(big);
    // Read after the appends, so that only the work of AddMissingFonts can move it.
    const uint64_t changes = table.Changes();
    table.AddMissingFonts(c.index);
    EXPECT_EQ(table.FontCount(), c.after);
    EXPECT_TRUE(table.HasFont(c.index));
    // The count moves exactly when fonts were added; {4, 0, 4} must leave it alone.
    EXPECT_EQ(table.Changes() != changes, c.after != c.fonts);
    for (size_t slot = c.fonts; slot < c.after; ++slot) EXPECT_EQ(table.Fonts()[slot], xls::Font{}) << slot;
  }
  xls::FormatTable table = xls::FormatTable::Empty();
  // Both are refused: 4 names no font, and 600 lies past the table's limit of 511 fonts.
  EXPECT_THROW(table.AddMissingFonts(4), xls::Error);
  EXPECT_THROW(table.AddMissingFonts(600), xls::Error);
  // A cell format on one of the four fonts of every workbook (a date format of the engine, say)
  // brings them; one on a font past those the file holds is still refused.
  xls::CellFormat date;
  date.numberFormatIndex = 14;
  table.AddCellFormat(date);
  EXPECT_EQ(table.FontCount(), 4u);
  // Index 6 would need six fonts and the table holds four. AddCellFormat does not fill that gap as
  // AddMissingFonts would.
  date.fontIndex = 6;
  EXPECT_THROW(table.AddCellFormat(date), xls::Error);
}

}  // namespace
