// Formatting records of the workbook globals: FONT, FORMAT (number formats), XF (cell and
// style formats) and STYLE; PALETTE is carried as read. Each record's fields are named once
// here and read and written by the same description. Not responsible for the model's rules
// (Format.h: indexes, limits, Excel's defaults).
#pragma once

#include <cstdint>
#include <string>

#include "xls/Format.h"
#include "xls/RecordReader.h"
#include "xls/RecordWriter.h"

namespace xls::records {

struct GlobalsReader;

void ReadFont(GlobalsReader& in, const RecordView& r);
void WriteFont(RecordWriter& w, const Font& font);
void ReadFormat(GlobalsReader& in, const RecordView& r);
void WriteFormat(RecordWriter& w, uint16_t index, const std::string& text);
void ReadXf(GlobalsReader& in, const RecordView& r);
void WriteXf(RecordWriter& w, const CellFormat& format);
void ReadStyle(GlobalsReader& in, const RecordView& r);
void WriteStyles(RecordWriter& w, const FormatTable& formats);

// The fonts (at least four: BIFF skips index 4, so every file has 0-3), the workbook's own
// number formats, the XFs (at least the 16 of a new workbook) and the styles.
void WriteFormats(RecordWriter& w, const FormatTable& formats);

}  // namespace xls::records
