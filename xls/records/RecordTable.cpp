// The record table: every record the library names, what reading and writing back does with
// it, and the codec that reads it. Unknown records (ids this table does not list) are carried as
// raw bytes, so nothing is stripped silently. Regenerated records are settings the writer always
// writes itself (or, for the calculation settings, writes with Excel's defaults). EOF, BOF and
// FILEPASS are Parsed by the stream order itself (Reader.cpp), CONTINUE by the record reader.
#include <algorithm>
#include <array>

#include "xls/RecordIds.h"
#include "xls/records/Cells.h"
#include "xls/records/Formats.h"
#include "xls/records/Globals.h"
#include "xls/records/Names.h"
#include "xls/records/RecordTable.h"
#include "xls/records/SheetView.h"

namespace xls::records {
namespace {

using P = RecordPolicy;
using std::size_t;

// Starts a row with the identity and policy alone. The helpers below take such a row by value and
// add the part for one substream, so a row made with Entry alone, such as EOF or HEADER, has no
// handler on either side and both phases at Start.
constexpr RecordEntry Entry(RecordId id, const char* name, RecordPolicy policy, const char* holds = nullptr) {
  // The member defaults of RecordEntry fill in what is not set here: null handlers and the Start
  // phases.
  RecordEntry e;
  // The four values go in by position, so they must keep the order in which RecordInfo takes them.
  // In the table, FILEPASS alone passes holds ("encryption"); the other rows leave it null.
  e.info = RecordInfo{id, name, policy, holds};
  return e;
}
// Read by handler in the workbook globals; reading it means the globals reached phase.
constexpr RecordEntry InGlobals(RecordEntry e, GlobalsHandler handler, GlobalsPhase phase = GlobalsPhase::Start) {
  // The handler may be null when just the phase matters: EXTSST is regenerated and has nothing to
  // read, yet its row still places it in the Strings phase.
  e.globals = handler;
  // A row that gives no phase stays at Start, as DATEMODE does, while BOUNDSHEET gives Sheets and
  // FONT, XF, FORMAT and STYLE share Formats.
  e.globalsPhase = phase;
  // The changed copy is returned, not a reference, so calls can be nested inside a constant
  // expression; Pivot hands this result straight to InSheet.
  return e;
}
// Read by handler in a worksheet; reading it means the sheet reached phase.
constexpr RecordEntry InSheet(RecordEntry e, SheetHandler handler, SheetPhase phase = SheetPhase::Start) {
  // Touches just the worksheet half of the row. Whatever InGlobals set before stays, so the two
  // helpers can be nested in either order with the same result.
  e.sheet = handler;
  // A handler does not need a phase of its own: STRING, PANE and SCL are read by a codec but keep
  // Start, whereas NOTE, OBJ and TXO have the Cells phase and no codec.
  e.sheetPhase = phase;
  return e;
}

// A record of a pivot table, carried whole in its place: a view's records in its sheet, after
// the cells; a cache's definition (SXSTREAMID, SXVS, its source) in the globals, after the
// formats. The records of the caches themselves are streams of the _SX_DB_CUR storage, kept
// as the compound file's other streams are. The data sources (DCONREF, DCONNAME, DCONBIN)
// serve data consolidation (DCON, in a sheet) too.
constexpr RecordEntry Pivot(RecordId id, const char* name) {
  // An id can have one row only, so a record that may turn up in either substream needs both
  // halves filled in that row. Both handlers are null, because the records are carried and not
  // decoded here; the phases are what this adds over a plain Entry. For DCONREF the row therefore
  // says Formats when met in the globals and Cells when met in a sheet.
  return InSheet(InGlobals(Entry(id, name, P::Carried), nullptr, GlobalsPhase::Formats), nullptr, SheetPhase::Cells);
}

}  // namespace

// Sorted by id.
constexpr RecordEntry kRecordRows[] = {
    InSheet(Entry(RecordId::Formula, "FORMULA", P::Parsed), ReadFormula, SheetPhase::Cells),
    Entry(RecordId::Eof, "EOF", P::Parsed),
    Entry(RecordId::CalcCount, "CALCCOUNT", P::Regenerated),
    Entry(RecordId::CalcMode, "CALCMODE", P::Regenerated),
    Entry(RecordId::Precision, "PRECISION", P::Carried),
    Entry(RecordId::RefMode, "REFMODE", P::Regenerated),
    Entry(RecordId::Delta, "DELTA", P::Regenerated),
    Entry(RecordId::Iteration, "ITERATION", P::Regenerated),
    Entry(RecordId::Protect, "PROTECT", P::Carried),
    Entry(RecordId::Password, "PASSWORD", P::Carried),
    Entry(RecordId::Header, "HEADER", P::Carried),
    Entry(RecordId::Footer, "FOOTER", P::Carried),
    InGlobals(Entry(RecordId::ExternSheet, "EXTERNSHEET", P::Parsed), ReadExternSheet, GlobalsPhase::Names),
    InGlobals(Entry(RecordId::Name, "NAME", P::Parsed), ReadName, GlobalsPhase::Names),
    Entry(RecordId::WindowProtect, "WINDOWPROTECT", P::Carried),
    Entry(RecordId::VerticalPageBreaks, "VERTICALPAGEBREAKS", P::Carried),
    Entry(RecordId::HorizontalPageBreaks, "HORIZONTALPAGEBREAKS", P::Carried),
    InSheet(Entry(RecordId::Note, "NOTE", P::Carried), nullptr, SheetPhase::Cells),
    Entry(RecordId::Selection, "SELECTION", P::Regenerated),
    InGlobals(Entry(RecordId::DateMode, "DATEMODE", P::Parsed), ReadDateMode),
    InGlobals(Entry(RecordId::ExternName, "EXTERNNAME", P::Parsed), ReadExternalLink, GlobalsPhase::Names),
    Entry(RecordId::LeftMargin, "LEFTMARGIN", P::Carried),
    Entry(RecordId::RightMargin, "RIGHTMARGIN", P::Carried),
    Entry(RecordId::TopMargin, "TOPMARGIN", P::Carried),
    Entry(RecordId::BottomMargin, "BOTTOMMARGIN", P::Carried),
    Entry(RecordId::PrintHeaders, "PRINTHEADERS", P::Carried),
    Entry(RecordId::PrintGridlines, "PRINTGRIDLINES", P::Carried),
    Entry(RecordId::FilePass, "FILEPASS", P::ReadOnly, "encryption"),
    InGlobals(Entry(RecordId::Font, "FONT", P::Parsed), ReadFont, GlobalsPhase::Formats),
    Entry(RecordId::Continue, "CONTINUE", P::Parsed),
    InGlobals(Entry(RecordId::Window1, "WINDOW1", P::Parsed), ReadWindow1, GlobalsPhase::Window),
    Entry(RecordId::Backup, "BACKUP", P::Carried),
    InSheet(Entry(RecordId::Pane, "PANE", P::Parsed), ReadPane),
    Entry(RecordId::CodePage, "CODEPAGE", P::Regenerated),
    Entry(RecordId::Pls, "PLS", P::Carried),
    Pivot(RecordId::DCon, "DCON"),
    Pivot(RecordId::DConRef, "DCONREF"),
    Pivot(RecordId::DConName, "DCONNAME"),
    InSheet(Entry(RecordId::DefColWidth, "DEFCOLWIDTH", P::Parsed), ReadDefColWidth, SheetPhase::Columns),
    InGlobals(Entry(RecordId::Xct, "XCT", P::Parsed), ReadExternalLink, GlobalsPhase::Names),
    InGlobals(Entry(RecordId::Crn, "CRN", P::Parsed), ReadExternalLink, GlobalsPhase::Names),
    Entry(RecordId::FileSharing, "FILESHARING", P::Carried),
    Entry(RecordId::WriteAccess, "WRITEACCESS", P::Regenerated),
    InSheet(Entry(RecordId::Obj, "OBJ", P::Carried), nullptr, SheetPhase::Cells),
    Entry(RecordId::Uncalced, "UNCALCED", P::Regenerated),
    Entry(RecordId::SaveRecalc, "SAVERECALC", P::Regenerated),
    Entry(RecordId::ObjProtect, "OBJPROTECT", P::Carried),
    InSheet(Entry(RecordId::ColInfo, "COLINFO", P::Parsed), ReadColInfo, SheetPhase::Columns),
    Entry(RecordId::Guts, "GUTS", P::Carried),
    Entry(RecordId::WsBool, "WSBOOL", P::Carried),
    Entry(RecordId::GridSet, "GRIDSET", P::Carried),
    Entry(RecordId::HCenter, "HCENTER", P::Carried),
    Entry(RecordId::VCenter, "VCENTER", P::Carried),
    InGlobals(Entry(RecordId::BoundSheet, "BOUNDSHEET", P::Parsed), ReadBoundSheet, GlobalsPhase::Sheets),
    Entry(RecordId::WriteProt, "WRITEPROT", P::Carried),
    Entry(RecordId::Country, "COUNTRY", P::Carried),
    Entry(RecordId::HideObj, "HIDEOBJ", P::Carried),
    Entry(RecordId::Sort, "SORT", P::Carried),
    Entry(RecordId::Palette, "PALETTE", P::Carried),
    Entry(RecordId::StandardWidth, "STANDARDWIDTH", P::Carried),
    Entry(RecordId::FilterMode, "FILTERMODE", P::Carried),
    Entry(RecordId::FnGroupCount, "FNGROUPCOUNT", P::Regenerated),
    Entry(RecordId::AutoFilterInfo, "AUTOFILTERINFO", P::Carried),
    Entry(RecordId::AutoFilter, "AUTOFILTER", P::Carried),
    InSheet(Entry(RecordId::Scl, "SCL", P::Parsed), ReadScl),
    Entry(RecordId::Setup, "SETUP", P::Carried),
    Pivot(RecordId::SxView, "SXVIEW"),
    Pivot(RecordId::SxVd, "SXVD"),
    Pivot(RecordId::SxVi, "SXVI"),
    Pivot(RecordId::SxIvd, "SXIVD"),
    Pivot(RecordId::SxLi, "SXLI"),
    Pivot(RecordId::SxPi, "SXPI"),
    InSheet(Entry(RecordId::MulRk, "MULRK", P::Parsed), ReadMulRk, SheetPhase::Cells),
    InSheet(Entry(RecordId::MulBlank, "MULBLANK", P::Parsed), ReadMulBlank, SheetPhase::Cells),
    Entry(RecordId::Mms, "MMS", P::Regenerated),
    Pivot(RecordId::SxDi, "SXDI"),
    Pivot(RecordId::SxString, "SXSTRING"),
    Pivot(RecordId::SxTbl, "SXTBL"),
    Pivot(RecordId::SxTbRgiItm, "SXTBRGIITM"),
    Pivot(RecordId::SxTbPg, "SXTBPG"),
    Entry(RecordId::ObProj, "OBPROJ", P::Carried),
    Pivot(RecordId::SxStreamId, "SXSTREAMID"),
    InSheet(Entry(RecordId::RString, "RSTRING", P::Parsed), ReadLabel, SheetPhase::Cells),
    Entry(RecordId::DbCell, "DBCELL", P::Regenerated),
    Entry(RecordId::BookBool, "BOOKBOOL", P::Carried),
    Entry(RecordId::ScenProtect, "SCENPROTECT", P::Carried),
    InGlobals(Entry(RecordId::Xf, "XF", P::Parsed), ReadXf, GlobalsPhase::Formats),
    Entry(RecordId::InterfaceHdr, "INTERFACEHDR", P::Regenerated),
    Entry(RecordId::InterfaceEnd, "INTERFACEEND", P::Regenerated),
    Pivot(RecordId::SxVs, "SXVS"),
    Entry(RecordId::MergeCells, "MERGECELLS", P::Carried),
    Entry(RecordId::BkHim, "BKHIM", P::Carried),
    Entry(RecordId::MsoDrawingGroup, "MSODRAWINGGROUP", P::Carried),
    InSheet(Entry(RecordId::MsoDrawing, "MSODRAWING", P::Carried), nullptr, SheetPhase::Cells),
    InSheet(Entry(RecordId::MsoDrawingSelection, "MSODRAWINGSELECTION", P::Carried), nullptr, SheetPhase::Cells),
    Entry(RecordId::PhoneticInfo, "PHONETICINFO", P::Carried),
    Pivot(RecordId::SxRule, "SXRULE"),
    Pivot(RecordId::SxEx, "SXEX"),
    Pivot(RecordId::SxFilt, "SXFILT"),
    Pivot(RecordId::SxDxf, "SXDXF"),
    Pivot(RecordId::SxItm, "SXITM"),
    Pivot(RecordId::SxName, "SXNAME"),
    Pivot(RecordId::SxSelect, "SXSELECT"),
    Pivot(RecordId::SxPair, "SXPAIR"),
    Pivot(RecordId::SxFmla, "SXFMLA"),
    Pivot(RecordId::SxFormat, "SXFORMAT"),
    InGlobals(Entry(RecordId::Sst, "SST", P::Parsed), ReadSst, GlobalsPhase::Strings),
    InSheet(Entry(RecordId::LabelSst, "LABELSST", P::Parsed), ReadLabelSst, SheetPhase::Cells),
    InGlobals(Entry(RecordId::ExtSst, "EXTSST", P::Regenerated), nullptr, GlobalsPhase::Strings),
    Pivot(RecordId::SxVdEx, "SXVDEX"),
    Pivot(RecordId::SxFormula, "SXFORMULA"),
    Entry(RecordId::TabId, "TABID", P::Regenerated),
    Entry(RecordId::LabelRanges, "LABELRANGES", P::Carried),
    Entry(RecordId::UsesElfs, "USESELFS", P::Carried),
    Entry(RecordId::Dsf, "DSF", P::Regenerated),
    InGlobals(Entry(RecordId::SupBook, "SUPBOOK", P::Parsed), ReadSupBook, GlobalsPhase::Names),
    Entry(RecordId::Prot4Rev, "PROT4REV", P::Carried),
    Entry(RecordId::CondFmt, "CONDFMT", P::Carried),
    Entry(RecordId::Cf, "CF", P::Carried),
    Entry(RecordId::DVal, "DVAL", P::Carried),
    Pivot(RecordId::DConBin, "DCONBIN"),
    InSheet(Entry(RecordId::Txo, "TXO", P::Carried), nullptr, SheetPhase::Cells),
    Entry(RecordId::RefreshAll, "REFRESHALL", P::Carried),
    Entry(RecordId::HLink, "HLINK", P::Carried),
    Entry(RecordId::CodeName, "CODENAME", P::Carried),
    Entry(RecordId::Prot4RevPass, "PROT4REVPASS", P::Carried),
    Entry(RecordId::Dv, "DV", P::Carried),
    Entry(RecordId::Excel9File, "EXCEL9FILE", P::Carried),
    Entry(RecordId::RecalcId, "RECALCID", P::Regenerated),
    InSheet(Entry(RecordId::Dimensions, "DIMENSIONS", P::Regenerated), nullptr, SheetPhase::Columns),
    InSheet(Entry(RecordId::Blank, "BLANK", P::Parsed), ReadBlank, SheetPhase::Cells),
    InSheet(Entry(RecordId::Number, "NUMBER", P::Parsed), ReadNumber, SheetPhase::Cells),
    InSheet(Entry(RecordId::Label, "LABEL", P::Parsed), ReadLabel, SheetPhase::Cells),
    InSheet(Entry(RecordId::BoolErr, "BOOLERR", P::Parsed), ReadBoolErr, SheetPhase::Cells),
    InSheet(Entry(RecordId::String, "STRING", P::Parsed), ReadString),
    InSheet(Entry(RecordId::Row, "ROW", P::Parsed), ReadRow, SheetPhase::Cells),
    Entry(RecordId::Index, "INDEX", P::Regenerated),
    Entry(RecordId::Array, "ARRAY", P::Parsed),
    Entry(RecordId::DefaultRowHeight, "DEFAULTROWHEIGHT", P::Carried),
    Entry(RecordId::Table, "TABLE", P::Parsed),
    InSheet(Entry(RecordId::Window2, "WINDOW2", P::Parsed), ReadWindow2, SheetPhase::View),
    InSheet(Entry(RecordId::Rk, "RK", P::Parsed), ReadRk, SheetPhase::Cells),
    InGlobals(Entry(RecordId::Style, "STYLE", P::Parsed), ReadStyle, GlobalsPhase::Formats),
    InGlobals(Entry(RecordId::Format, "FORMAT", P::Parsed), ReadFormat, GlobalsPhase::Formats),
    Entry(RecordId::ShrFmla, "SHRFMLA", P::Parsed),
    Entry(RecordId::HLinkTooltip, "HLINKTOOLTIP", P::Carried),
    Pivot(RecordId::QsiSxTag, "QSISXTAG"),
    Entry(RecordId::Bof, "BOF", P::Parsed),
    Pivot(RecordId::SxViewEx, "SXVIEWEX"),
    Pivot(RecordId::SxTh, "SXTH"),
    Pivot(RecordId::SxPiEx, "SXPIEX"),
    Pivot(RecordId::SxVdTEx, "SXVDTEX"),
    Pivot(RecordId::SxViewEx9, "SXVIEWEX9"),
    Entry(RecordId::SheetExt, "SHEETEXT", P::Carried),
    Entry(RecordId::BookExt, "BOOKEXT", P::Carried),
    Pivot(RecordId::SxAddl, "SXADDL"),
    Entry(RecordId::FeatHeadr, "FEATHEADR", P::Carried),
    Entry(RecordId::Feat, "FEAT", P::Carried),
    Entry(RecordId::XfCrc, "XFCRC", P::Carried),
    Entry(RecordId::XfExt, "XFEXT", P::Carried),
    Entry(RecordId::Compat12, "COMPAT12", P::Carried),
    Entry(RecordId::TableStyles, "TABLESTYLES", P::Carried),
    Entry(RecordId::StyleExt, "STYLEEXT", P::Carried),
    Entry(RecordId::Theme, "THEME", P::Carried),
    Entry(RecordId::MtrSettings, "MTRSETTINGS", P::Carried),
    Entry(RecordId::CompressPictures, "COMPRESSPICTURES", P::Carried),
    Entry(RecordId::HeaderFooter, "HEADERFOOTER", P::Carried),
    Entry(RecordId::ForceFullCalculation, "FORCEFULLCALCULATION", P::Carried),
};

namespace {

// Must come after the table: the header declares kRecordRows without a bound, and the size is
// known only once the initialiser above has been seen. Adding a row changes the count by itself.
constexpr size_t kRowCount = std::size(kRecordRows);

// Evaluated by the compiler through the static_assert below, so a misplaced row stops the build
// and costs nothing at run time.
constexpr bool SortedById() {
  // Begins at 1 because each row is compared with the one before it. The comparison is >=, so
  // equal neighbours fail as well: ids 5, 7, 7 are rejected at the third row, and ids 5, 9, 7 also
  // at the third.
  for (size_t i = 1; i < kRowCount; ++i)
    if (kRecordRows[i - 1].info.id >= kRecordRows[i].info.id) return false;
  // Reached when each id is greater than its predecessor, which also rules out duplicates that are
  // not neighbours.
  return true;
}
// Two things rest on this order. The range check below looks at the last row alone, and BuildIndex
// gives each id a single slot, so with a repeated id the later row would silently replace the
// earlier one. A new row has to be inserted at its place by id, not added at the end.
static_assert(SortedById(), "the record table must be sorted by id, each id once");

// Every id the table lists is below kDenseIds: a record's row is found by indexing.
static_assert(kRowCount < kNoRow);
// The last row has the highest id, so testing it covers the whole table. With kDenseIds at 0x0900
// the highest id that fits is 0x08FF; a record with a larger id needs kDenseIds raised first,
// which lengthens the index by one byte per id.
static_assert(static_cast<size_t>(kRecordRows[kRowCount - 1].info.id) < kDenseIds);

// Turns the table round, from row to id into id to row, so that LookupEntry needs two array reads
// and no search. The row numbers come from the table's order at compile time, so inserting a row
// renumbers the later ones with nothing to update by hand.
constexpr std::array<uint8_t, kDenseIds> BuildIndex() {
  std::array<uint8_t, kDenseIds> index{};
  // Zero cannot mark an unlisted id, since it is the number of a real row, FORMULA. Without this
  // fill, LookupEntry would return that row for unlisted ids, and their data would be treated as a
  // formula cell.
  index.fill(kNoRow);
  // FORMULA is row 0, EOF row 1 and CALCCOUNT row 2, so the slot at CALCCOUNT's id receives 2. The
  // narrowing to a byte loses nothing: the row count is below 0xFF, so the largest row number is
  // at most 253 and cannot be mistaken for kNoRow.
  for (size_t i = 0; i < kRowCount; ++i) index[static_cast<size_t>(kRecordRows[i].info.id)] = static_cast<uint8_t>(i);
  return index;
}

}  // namespace

// A constexpr variable at namespace scope would normally be private to this source file; the
// extern declaration in RecordTable.h, included above, gives it external linkage so that the
// inline LookupEntry can use it elsewhere. The same holds for kRecordRows and kUnknownRecord.
// Being constants, they are ready before any dynamic initialisation runs.
constexpr std::array<uint8_t, kDenseIds> kRecordRowOfId = BuildIndex();
constexpr RecordEntry kUnknownRecord = Entry(RecordId{0}, "unknown", P::Carried);

}  // namespace xls::records

namespace xls {

// The reference points into the constant table or to the shared unknown row, so it stays valid for
// the life of the program, and there is a result for any id. Callers tell an unlisted record by
// its row, not by a null or an error.
const RecordInfo& LookupRecord(RecordId id) { return records::LookupEntry(id).info; }
// The text is a string literal with static lifetime, which the caller must not free. Unlisted ids
// all give "unknown", so a message about one needs the number too.
const char* RecordName(RecordId id) { return LookupRecord(id).name; }

}  // namespace xls
