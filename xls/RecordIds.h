// BIFF8 record identifiers: the typed id of every record the library names, and the one table
// that says what happens to each record when a workbook is read and written back (parsed into
// the model, regenerated, carried as raw bytes, or read-only). The table lives in
// records/RecordTable.cpp, where each row also names the codec that reads the record; it
// drives the reader and `xlsdump --records`.
#pragma once

#include <cstdint>

namespace xls {

// A record's id as the stream stores it. Every value of 0..0xFFFF is a valid RecordId: the
// names below are those the library knows, any other is an unknown record.
enum class RecordId : uint16_t {
  Formula = 0x0006,
  Eof = 0x000A,
  CalcCount = 0x000C,
  CalcMode = 0x000D,
  Precision = 0x000E,
  RefMode = 0x000F,
  Delta = 0x0010,
  Iteration = 0x0011,
  Protect = 0x0012,
  Password = 0x0013,
  Header = 0x0014,
  Footer = 0x0015,
  ExternSheet = 0x0017,
  Name = 0x0018,
  WindowProtect = 0x0019,
  VerticalPageBreaks = 0x001A,
  HorizontalPageBreaks = 0x001B,
  Note = 0x001C,
  Selection = 0x001D,
  DateMode = 0x0022,
  ExternName = 0x0023,
  LeftMargin = 0x0026,
  RightMargin = 0x0027,
  TopMargin = 0x0028,
  BottomMargin = 0x0029,
  PrintHeaders = 0x002A,
  PrintGridlines = 0x002B,
  FilePass = 0x002F,
  Font = 0x0031,
  Continue = 0x003C,
  Window1 = 0x003D,
  Backup = 0x0040,
  Pane = 0x0041,
  CodePage = 0x0042,
  Pls = 0x004D,
  DConRef = 0x0051,
  DefColWidth = 0x0055,
  Xct = 0x0059,
  Crn = 0x005A,
  FileSharing = 0x005B,
  WriteAccess = 0x005C,
  Obj = 0x005D,
  Uncalced = 0x005E,
  SaveRecalc = 0x005F,
  ObjProtect = 0x0063,
  ColInfo = 0x007D,
  Guts = 0x0080,
  WsBool = 0x0081,
  GridSet = 0x0082,
  HCenter = 0x0083,
  VCenter = 0x0084,
  BoundSheet = 0x0085,
  WriteProt = 0x0086,
  Country = 0x008C,
  HideObj = 0x008D,
  Sort = 0x0090,
  Palette = 0x0092,
  StandardWidth = 0x0099,
  FilterMode = 0x009B,
  FnGroupCount = 0x009C,
  AutoFilterInfo = 0x009D,
  AutoFilter = 0x009E,
  Scl = 0x00A0,
  Setup = 0x00A1,
  SxView = 0x00B0,
  SxVd = 0x00B1,
  SxVi = 0x00B2,
  SxIvd = 0x00B4,
  SxLi = 0x00B5,
  SxPi = 0x00B6,
  MulRk = 0x00BD,
  MulBlank = 0x00BE,
  Mms = 0x00C1,
  SxDi = 0x00C5,
  ObProj = 0x00D3,
  SxStreamId = 0x00D5,
  RString = 0x00D6,
  DbCell = 0x00D7,
  BookBool = 0x00DA,
  ScenProtect = 0x00DD,
  Xf = 0x00E0,
  InterfaceHdr = 0x00E1,
  InterfaceEnd = 0x00E2,
  MergeCells = 0x00E5,
  BkHim = 0x00E9,
  MsoDrawingGroup = 0x00EB,
  MsoDrawing = 0x00EC,
  MsoDrawingSelection = 0x00ED,
  PhoneticInfo = 0x00EF,
  Sst = 0x00FC,
  LabelSst = 0x00FD,
  ExtSst = 0x00FF,
  TabId = 0x013D,
  LabelRanges = 0x015F,
  UsesElfs = 0x0160,
  Dsf = 0x0161,
  SupBook = 0x01AE,
  Prot4Rev = 0x01AF,
  CondFmt = 0x01B0,
  Cf = 0x01B1,
  DVal = 0x01B2,
  Txo = 0x01B6,
  RefreshAll = 0x01B7,
  HLink = 0x01B8,
  CodeName = 0x01BA,
  Prot4RevPass = 0x01BC,
  Dv = 0x01BE,
  Excel9File = 0x01C0,
  RecalcId = 0x01C1,
  Dimensions = 0x0200,
  Blank = 0x0201,
  Number = 0x0203,
  Label = 0x0204,
  BoolErr = 0x0205,
  String = 0x0207,
  Row = 0x0208,
  Index = 0x020B,
  Array = 0x0221,
  DefaultRowHeight = 0x0225,
  Table = 0x0236,
  Window2 = 0x023E,
  Rk = 0x027E,
  Style = 0x0293,
  Format = 0x041E,
  ShrFmla = 0x04BC,
  HLinkTooltip = 0x0800,
  Bof = 0x0809,
  SheetExt = 0x0862,
  BookExt = 0x0863,
  FeatHeadr = 0x0867,
  Feat = 0x0868,
  XfCrc = 0x087C,
  XfExt = 0x087D,
  Compat12 = 0x088C,
  TableStyles = 0x088E,
  StyleExt = 0x0892,
  Theme = 0x0896,
  MtrSettings = 0x089A,
  CompressPictures = 0x089B,
  HeaderFooter = 0x089C,
  ForceFullCalculation = 0x08A3,
  // The BOF ids of BIFF2-4: recognised only to refuse such a file; not in the table.
  BofBiff2 = 0x0009,
  BofBiff3 = 0x0209,
  BofBiff4 = 0x0409,
};

// What reading and writing back does with a record.
enum class RecordPolicy : uint8_t {
  Parsed,       // turned into the model; the writer writes it from the model
  Regenerated,  // dropped when read; the writer writes its own (settings the model derives)
  Carried,      // kept as raw bytes in its place and written back unchanged
  ReadOnly,     // content the model cannot keep: the workbook may be read but not written
};

struct RecordInfo {
  RecordId id;
  const char* name;
  RecordPolicy policy;
  const char* holds;  // for ReadOnly: what the workbook holds, as the refusal names it
};

// The entry for id; a record not in the table is Carried and named "unknown".
const RecordInfo& LookupRecord(RecordId id);
const char* RecordName(RecordId id);

}  // namespace xls
