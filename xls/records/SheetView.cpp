// The sheet view codec: view, panes and column records read into the Sheet and written from
// it, with their flags named once below.
#include "xls/records/SheetView.h"

#include <algorithm>

#include "xls/Limits.h"
#include "xls/RecordIds.h"
#include "xls/records/Context.h"

namespace xls::records {
namespace {

// WINDOW2 flags the writer sets from the model (the others are kept as read).
constexpr uint16_t kWindow2Frozen = 0x0008;         // fFrozen: the panes are frozen
constexpr uint16_t kWindow2FrozenNoSplit = 0x0100;  // fFrozenNoSplit
constexpr uint16_t kWindow2Selected = 0x0200;       // fSelected: the sheet's tab is selected
constexpr uint16_t kWindow2Active = 0x0400;         // fPaged: the sheet is shown
constexpr uint16_t kZoomMin = 10, kZoomMax = 400, kZoomNormal = 100;

constexpr uint8_t kPaneMask = 0x03;
constexpr uint8_t kUpperLeftPane = 3;

// WSBOOL's second byte: fDialog.
constexpr uint8_t kWsBoolDialog = 0x10;

// The defaults of a sheet written when no such records were read.
constexpr uint16_t kDefaultWsBool = 0x04C1;  // show outline symbols, summary rows below and right
constexpr uint16_t kDefaultRowHeightTwips = 0x00FF;

}  // namespace

void ReadWindow2(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  in.sheet.SetWindow2Flags(c.U16());
  if (c.Remaining() >= 4) {
    uint16_t top = c.U16();
    uint16_t left = c.U16();
    in.sheet.SetScrollPosition(top, left);
  }
  if (c.Remaining() >= 2) in.sheet.SetGridColor(c.U16());
  if (c.Remaining() >= 8) {
    c.Skip(4);
    uint16_t zoom = c.U16();
    if (zoom) in.sheet.SetZoom(zoom);
  }
}

// SCL: the zoom as a fraction.
void ReadScl(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  uint16_t num = c.U16();
  uint16_t den = c.U16();
  if (den) in.sheet.SetZoom(static_cast<uint16_t>(std::clamp(num * 100 / den, int{kZoomMin}, int{kZoomMax})));
}

void ReadPane(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  Pane p;
  p.present = true;
  p.x = c.U16();
  p.y = c.U16();
  p.topRow = c.U16();
  p.leftColumn = c.U16();
  p.activePane = c.U8() & kPaneMask;
  in.sheet.SetPane(p);
}

void ReadDefColWidth(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  in.sheet.SetDefaultColumnWidth(c.U16());
}

// COLINFO: first and last column, width, XF, option flags, reserved.
void ReadColInfo(SheetReader& in, const RecordView& r) {
  ByteCursor c(r);
  uint16_t first = c.U16();
  uint16_t last = c.U16();
  uint16_t width = c.U16();
  uint16_t cxf = c.U16();
  uint16_t flags = c.U16();
  if (first >= kMaxColumns) return;
  last = std::min<uint16_t>(last, kMaxColumns - 1);
  in.sheet.SetColumnWidth(first, std::max(first, last), width);
  auto& cols = const_cast<std::vector<ColumnInfo>&>(in.sheet.Columns());
  for (uint32_t k = first; k <= last; ++k) {
    cols[k].formatIndex = cxf;
    cols[k].flags = flags;
  }
}

bool IsDialogSheet(const RecordView& r) { return r.First().size() >= 2 && (r.First()[1] & kWsBoolDialog); }

void FinishSheetView(Sheet& sheet) {
  if (!sheet.GetPane().present) return;
  Pane p = sheet.GetPane();
  p.frozen = sheet.Window2Flags() & kWindow2Frozen;
  sheet.SetPane(p);
}

void WriteSheetDefaults(RecordWriter& w) {
  w.Record16(RecordId::PrintHeaders, 0);
  w.Record16(RecordId::PrintGridlines, 0);
  w.Record16(RecordId::GridSet, 1);
  w.Begin(RecordId::Guts);
  w.Zeros(8);
  w.End();
  w.Begin(RecordId::DefaultRowHeight);
  w.U16(0);
  w.U16(kDefaultRowHeightTwips);
  w.End();
  w.Record16(RecordId::WsBool, kDefaultWsBool);
}

void WriteDefColWidth(RecordWriter& w, const Sheet& sheet) {
  w.Record16(RecordId::DefColWidth, sheet.DefaultColumnWidth());
}

// One COLINFO per run of columns alike.
void WriteColumns(RecordWriter& w, const WriteContext& ctx, const Sheet& sheet) {
  const auto& cols = sheet.Columns();
  for (size_t c = 0; c < cols.size();) {
    if (!cols[c].present) {
      ++c;
      continue;
    }
    size_t e = c;
    while (e + 1 < cols.size() && cols[e + 1].present && cols[e + 1].width == cols[c].width &&
           cols[e + 1].formatIndex == cols[c].formatIndex && cols[e + 1].flags == cols[c].flags)
      ++e;
    w.Begin(RecordId::ColInfo);
    w.U16(static_cast<uint16_t>(c));
    w.U16(static_cast<uint16_t>(e));
    w.U16(cols[c].width);
    w.U16(ctx.Xf(cols[c].formatIndex));
    w.U16(cols[c].flags);
    w.U16(0);
    w.End();
    c = e + 1;
  }
}

// DIMENSIONS: first row, last row + 1, first column, last column + 1, reserved.
void WriteDimensions(RecordWriter& w, const Sheet& sheet) {
  auto used = sheet.UsedRange();
  w.Begin(RecordId::Dimensions);
  if (used) {
    w.U32(used->firstRow);
    w.U32(used->lastRow + 1);
    w.U16(used->firstColumn);
    w.U16(static_cast<uint16_t>(used->lastColumn + 1));
  } else {
    w.Zeros(12);
  }
  w.U16(0);
  w.End();
}

void WriteView(RecordWriter& w, const Sheet& sheet, bool active) {
  const Pane& pane = sheet.GetPane();
  uint16_t flags = sheet.Window2Flags() & ~(kWindow2Frozen | kWindow2FrozenNoSplit | kWindow2Selected | kWindow2Active);
  if (pane.present && pane.frozen) flags |= kWindow2Frozen | kWindow2FrozenNoSplit;
  if (active) flags |= kWindow2Selected | kWindow2Active;
  w.Begin(RecordId::Window2);
  w.U16(flags);
  w.U16(sheet.TopRow());
  w.U16(sheet.LeftColumn());
  w.U16(sheet.GridColor());
  w.U16(0);
  w.U16(0);
  w.U16(sheet.Zoom() == kZoomNormal ? 0 : sheet.Zoom());
  w.U32(0);
  w.End();
  if (sheet.Zoom() != kZoomNormal) {
    w.Begin(RecordId::Scl);
    w.U16(sheet.Zoom());
    w.U16(kZoomNormal);
    w.End();
  }
  uint8_t activePane = kUpperLeftPane;
  if (pane.present) {
    activePane = pane.activePane;
    w.Begin(RecordId::Pane);
    w.U16(pane.x);
    w.U16(pane.y);
    w.U16(pane.topRow);
    w.U16(pane.leftColumn);
    w.U8(pane.activePane);
    w.U8(0);
    w.End();
  }
  // SELECTION: the pane, the active cell, its index in the list, then one range (the cell).
  w.Begin(RecordId::Selection);
  w.U8(activePane);
  uint16_t selRow = pane.present && (activePane == 0 || activePane == 2) ? pane.topRow : 0;
  uint16_t selCol = pane.present && (activePane == 0 || activePane == 1) ? pane.leftColumn : 0;
  w.U16(selRow);
  w.U16(selCol);
  w.U16(0);
  w.U16(1);
  w.U16(selRow);
  w.U16(selRow);
  w.U8(static_cast<uint8_t>(selCol));
  w.U8(static_cast<uint8_t>(selCol));
  w.End();
}

}  // namespace xls::records
