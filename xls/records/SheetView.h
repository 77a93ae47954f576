// A worksheet's view and layout records: WINDOW2 (view flags, scroll position, gridline
// colour, zoom), SCL (zoom), PANE (frozen or split panes), SELECTION, DEFCOLWIDTH, COLINFO
// (column widths), DIMENSIONS (the used range), and the sheet's defaults written when the
// file had none (PRINTHEADERS, PRINTGRIDLINES, GRIDSET, GUTS, DEFAULTROWHEIGHT, WSBOOL).
// Not responsible for where in the sheet they go (Reader.cpp, Writer.cpp).
#pragma once

#include "xls/RecordReader.h"
#include "xls/RecordWriter.h"
#include "xls/Sheet.h"

namespace xls::records {

struct SheetReader;
struct WriteContext;

void ReadWindow2(SheetReader& in, const RecordView& r);
void ReadScl(SheetReader& in, const RecordView& r);
void ReadPane(SheetReader& in, const RecordView& r);
void ReadDefColWidth(SheetReader& in, const RecordView& r);
void ReadColInfo(SheetReader& in, const RecordView& r);
// WSBOOL is carried as read; this tells a dialog sheet (kept whole, not modelled).
bool IsDialogSheet(const RecordView& wsBool);
// At the sheet's EOF: what depends on more than one record (a pane is frozen when WINDOW2
// says so).
void FinishSheetView(Sheet& sheet);

void WriteSheetDefaults(RecordWriter& w);
void WriteDefColWidth(RecordWriter& w, const Sheet& sheet);
void WriteColumns(RecordWriter& w, const WriteContext& ctx, const Sheet& sheet);
void WriteDimensions(RecordWriter& w, const Sheet& sheet);
// WINDOW2, SCL when zoomed, PANE when there are panes, and SELECTION (the first cell of the
// active pane). active: the workbook's active sheet, whose tab is selected.
void WriteView(RecordWriter& w, const Sheet& sheet, bool active);

}  // namespace xls::records
