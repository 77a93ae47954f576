// Records of the workbook globals and of every substream's frame: BOF and EOF, the header the
// writer regenerates (INTERFACEHDR, MMS, INTERFACEEND, WRITEACCESS, CODEPAGE, DSF, TABID,
// FNGROUPCOUNT), WINDOW1, BACKUP and HIDEOBJ, DATEMODE, PRECISION, BOUNDSHEET, the shared
// strings (SST with its CONTINUEs, and EXTSST), and the calculation settings each sheet
// carries. Not responsible for the order of the stream (Reader.cpp, Writer.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/RecordReader.h"
#include "xls/RecordWriter.h"
#include "xls/Workbook.h"

namespace xls::records {

struct GlobalsReader;

// The kinds of substream a BOF starts.
inline constexpr uint16_t kBofGlobals = 0x0005;
inline constexpr uint16_t kBofWorksheet = 0x0010;
inline constexpr uint16_t kBofChart = 0x0020;

// Throws unless r is a BIFF8 BOF: Error(OldFormat) for BIFF2-5, Error(CorruptRecord) naming
// where (e.g. "the sheet 'Data'") for any other record. Returns the substream's kind.
uint16_t ReadBof(const RecordView& r, const std::string& where);
// The kind of substream a BOF starts, its version unchecked (a substream inside a sheet).
uint16_t BofKind(const RecordView& r);
// The Workbook stream's first record: a BOF of the workbook globals.
void ReadGlobalsBof(const RecordView& r);
void WriteBof(RecordWriter& w, uint16_t kind);
void WriteEof(RecordWriter& w);

// A sheet as its BOUNDSHEET lists it.
struct BoundSheet {
  uint32_t offset = 0;  // of its BOF in the stream
  uint8_t visibility = 0;
  uint8_t type = 0;
  std::string name;
  bool dialog = false;  // a worksheet substream that is a dialog sheet (WSBOOL says)
  int modelIndex = -1;  // index in the model, -1 for sheets the model does not hold
  int keptIndex = -1;   // index in Workbook::KeptSheets(), for the others
  size_t limit = 0;     // where the next substream begins: this one must end before
};

void ReadBoundSheet(GlobalsReader& in, const RecordView& r);
// Once the sheets' kinds are known: a model sheet for each worksheet listed, under the name
// the file gives it; a kept sheet for every other kind (its substream is filled in later);
// the active sheet.
void CreateSheets(GlobalsReader& in);
// One BOUNDSHEET per tab; offsetAt receives where each one's stream offset is to be patched.
void WriteBoundSheets(RecordWriter& w, const Workbook& wb, const std::vector<Tab>& tabs, std::vector<size_t>& offsetAt);

void ReadWindow1(GlobalsReader& in, const RecordView& r);
void WriteWindow1(RecordWriter& w, const Workbook& wb, uint16_t activeTab);
void WriteWindowDefaults(RecordWriter& w);  // BACKUP and HIDEOBJ, when the file had none

void ReadDateMode(GlobalsReader& in, const RecordView& r);
void WriteDateMode(RecordWriter& w, const Workbook& wb);
void WritePrecision(RecordWriter& w);  // full precision, when the file had no PRECISION

// INTERFACEHDR to FNGROUPCOUNT, at the start of the globals.
void WriteHeader(RecordWriter& w, size_t tabCount);
// CALCMODE, CALCCOUNT, REFMODE, ITERATION, DELTA, SAVERECALC with Excel's defaults.
void WriteCalcSettings(RecordWriter& w);

// The shared strings: the SST lists the texts cells use, once each, in pool order.
struct SharedStrings {
  static constexpr uint32_t kNotInSst = 0xFFFFFFFFu;
  // Pool index -> SST index, or kNotInSst. Empty when every text of the pool is in the SST, in
  // the pool's order (no text left unused: the usual case), which spares 4 bytes a text.
  std::vector<uint32_t> index;
  uint32_t total = 0;  // text cells
  uint32_t unique = 0;
  uint32_t Of(uint32_t poolIndex) const { return index.empty() ? poolIndex : index[poolIndex]; }
};
SharedStrings MapSharedStrings(const Workbook& wb);
void ReadSst(GlobalsReader& in, const RecordView& r);
// SST with its CONTINUE records, and the EXTSST that indexes it.
void WriteSst(RecordWriter& w, const StringPool& pool, const SharedStrings& sst);

}  // namespace xls::records
