// Records the library reads but does not model, kept as raw bytes and written back where they
// were read. "Where" is the phase: the last part of its substream the reader had reached when
// the record came; the writer writes the records of a phase right after writing that part.
// The reader and the writer both take the phases from here, so they agree on the places.
#pragma once

#include <cstdint>
#include <vector>

#include "xls/RecordIds.h"

namespace xls {

// Parts of the workbook globals, in stream order.
enum class GlobalsPhase : uint8_t {
  Start,    // after BOF and the header (INTERFACEHDR .. FNGROUPCOUNT), before WINDOW1
  Window,   // after WINDOW1 (BACKUP, HIDEOBJ, ...; when none is carried the writer writes both)
  Formats,  // after FONT, FORMAT, XF and STYLE (PALETTE, XFEXT, ...)
  Sheets,   // after BOUNDSHEET (COUNTRY, ...)
  Names,    // after SUPBOOK, EXTERNSHEET and NAME
  Strings,  // after SST and EXTSST (BOOKEXT, THEME, ...), before EOF
};

// Parts of a worksheet, in stream order.
enum class SheetPhase : uint8_t {
  Start,    // after BOF, INDEX and the calculation settings (page setup, WSBOOL, ...; when none
            // is carried the writer writes the sheet's defaults)
  Columns,  // after DEFCOLWIDTH, COLINFO and DIMENSIONS, before the cells
  Cells,    // after the rows and cells (MERGECELLS may come here too), before WINDOW2
  View,     // after WINDOW2, SCL, PANE and SELECTION (conditional formats, ...), before EOF
};

template <typename Phase>
struct CarriedRecord {
  RecordId id{};
  Phase phase{};
  std::vector<uint8_t> data;          // with the data of its CONTINUE records appended
  std::vector<uint32_t> pieceStarts;  // where each CONTINUE's data began
};

using GlobalsRecord = CarriedRecord<GlobalsPhase>;
using SheetRecord = CarriedRecord<SheetPhase>;

}  // namespace xls
