// BIFF8 record identifiers: the typed id constants the reader and writer use, and the one table
// that names every record the library knows and says what happens to it when a workbook is read
// and written back (parsed into the model, regenerated, carried as raw bytes, or read-only).
// The table also drives `xlsdump --records`.
#pragma once

#include <cstdint>

namespace xls {

namespace rec {
inline constexpr uint16_t kFormula = 0x0006, kEof = 0x000A, kCalcCount = 0x000C, kCalcMode = 0x000D,
                          kPrecision = 0x000E, kRefMode = 0x000F, kDelta = 0x0010, kIteration = 0x0011,
                          kProtect = 0x0012, kPassword = 0x0013, kExternSheet = 0x0017, kName = 0x0018,
                          kWindowProtect = 0x0019, kSelection = 0x001D, kDateMode = 0x0022, kExternName = 0x0023,
                          kFilePass = 0x002F, kFont = 0x0031, kContinue = 0x003C, kWindow1 = 0x003D, kBackup = 0x0040,
                          kPane = 0x0041, kCodePage = 0x0042, kDefColWidth = 0x0055, kXct = 0x0059, kCrn = 0x005A,
                          kWriteAccess = 0x005C, kObj = 0x005D, kSaveRecalc = 0x005F, kColInfo = 0x007D,
                          kWsBool = 0x0081, kBoundSheet = 0x0085, kHideObj = 0x008D, kPalette = 0x0092,
                          kFnGroupCount = 0x009C, kScl = 0x00A0, kSxView = 0x00B0, kMulRk = 0x00BD, kMulBlank = 0x00BE,
                          kMms = 0x00C1, kObProj = 0x00D3, kSxStreamId = 0x00D5, kRString = 0x00D6, kDbCell = 0x00D7,
                          kBookBool = 0x00DA, kXf = 0x00E0, kInterfaceHdr = 0x00E1, kInterfaceEnd = 0x00E2,
                          kMsoDrawingGroup = 0x00EB, kMsoDrawing = 0x00EC, kMsoDrawingSelection = 0x00ED, kSst = 0x00FC,
                          kLabelSst = 0x00FD, kExtSst = 0x00FF, kNote = 0x001C, kTabId = 0x013D, kUsesElfs = 0x0160,
                          kDsf = 0x0161, kSupBook = 0x01AE, kRefreshAll = 0x01B7, kTxo = 0x01B6, kRecalcId = 0x01C1,
                          kDimensions = 0x0200, kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205,
                          kString = 0x0207, kRow = 0x0208, kIndex = 0x020B, kArray = 0x0221, kDefaultRowHeight = 0x0225,
                          kTable = 0x0236, kWindow2 = 0x023E, kRk = 0x027E, kStyle = 0x0293, kFormat = 0x041E,
                          kShrFmla = 0x04BC, kBof = 0x0809, kBofBiff2 = 0x0009, kBofBiff3 = 0x0209, kBofBiff4 = 0x0409,
                          kUncalced = 0x005E, kBkHim = 0x00E9, kProt4Rev = 0x01AF, kProt4RevPass = 0x01BC,
                          kCountry = 0x008C, kGuts = 0x0080;
}  // namespace rec

// What reading and writing back does with a record.
enum class RecordPolicy : uint8_t {
  Parsed,       // turned into the model; the writer writes it from the model
  Regenerated,  // dropped when read; the writer writes its own (settings the model derives)
  Carried,      // kept as raw bytes in its place and written back unchanged
  ReadOnly,     // content the model cannot keep: the workbook may be read but not written
};

struct RecordInfo {
  uint16_t id;
  const char* name;
  RecordPolicy policy;
  const char* holds;  // for ReadOnly: what the workbook holds, as the refusal names it
};

// The entry for id; a record not in the table is Carried and named "unknown".
const RecordInfo& LookupRecord(uint16_t id);
const char* RecordName(uint16_t id);

}  // namespace xls
