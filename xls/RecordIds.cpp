// The record table. Unknown records (ids this table does not list) are carried as raw bytes,
// so nothing is stripped silently; the ids below that are Regenerated are settings the writer
// always writes itself (or, for the calculation settings, writes with Excel's defaults).
#include "xls/RecordIds.h"

#include <algorithm>
#include <array>

namespace xls {
namespace {

using P = RecordPolicy;
// Shared by the five rows OBJ, MSODRAWINGGROUP, MSODRAWING, MSODRAWINGSELECTION and TXO, so a
// workbook is refused in the same words whichever of them it holds. It is a noun phrase because it
// names what the workbook holds; a full sentence would not fit there.
constexpr const char* kDrawings = "drawings (pictures, shapes, charts or comment boxes)";
// Used by the seven SX rows from SXVIEW to SXDI. SXSTREAMID has its own text, "pivot caches", so a
// workbook that holds a cache but no pivot table is described correctly.
constexpr const char* kPivot = "pivot tables";
// Used by EXTERNNAME, XCT and CRN. SUPBOOK and EXTERNSHEET are Parsed and have no text here, so
// this table alone does not make a workbook read-only because of them.
constexpr const char* kExternal = "external workbook references";

// Sorted by id.
constexpr RecordInfo kRecords[] = {
    {RecordId::Formula, "FORMULA", P::Parsed, nullptr},
    {RecordId::Eof, "EOF", P::Parsed, nullptr},
    {RecordId::CalcCount, "CALCCOUNT", P::Regenerated, nullptr},
    {RecordId::CalcMode, "CALCMODE", P::Regenerated, nullptr},
    {RecordId::Precision, "PRECISION", P::Carried, nullptr},
    {RecordId::RefMode, "REFMODE", P::Regenerated, nullptr},
    {RecordId::Delta, "DELTA", P::Regenerated, nullptr},
    {RecordId::Iteration, "ITERATION", P::Regenerated, nullptr},
    {RecordId::Protect, "PROTECT", P::Carried, nullptr},
    {RecordId::Password, "PASSWORD", P::Carried, nullptr},
    {RecordId::Header, "HEADER", P::Carried, nullptr},
    {RecordId::Footer, "FOOTER", P::Carried, nullptr},
    {RecordId::ExternSheet, "EXTERNSHEET", P::Parsed, nullptr},
    {RecordId::Name, "NAME", P::Parsed, nullptr},
    {RecordId::WindowProtect, "WINDOWPROTECT", P::Carried, nullptr},
    {RecordId::VerticalPageBreaks, "VERTICALPAGEBREAKS", P::Carried, nullptr},
    {RecordId::HorizontalPageBreaks, "HORIZONTALPAGEBREAKS", P::Carried, nullptr},
    {RecordId::Note, "NOTE", P::ReadOnly, "cell comments"},
    {RecordId::Selection, "SELECTION", P::Regenerated, nullptr},
    {RecordId::DateMode, "DATEMODE", P::Parsed, nullptr},
    {RecordId::ExternName, "EXTERNNAME", P::ReadOnly, kExternal},
    {RecordId::LeftMargin, "LEFTMARGIN", P::Carried, nullptr},
    {RecordId::RightMargin, "RIGHTMARGIN", P::Carried, nullptr},
    {RecordId::TopMargin, "TOPMARGIN", P::Carried, nullptr},
    {RecordId::BottomMargin, "BOTTOMMARGIN", P::Carried, nullptr},
    {RecordId::PrintHeaders, "PRINTHEADERS", P::Carried, nullptr},
    {RecordId::PrintGridlines, "PRINTGRIDLINES", P::Carried, nullptr},
    {RecordId::FilePass, "FILEPASS", P::ReadOnly, "encryption"},
    {RecordId::Font, "FONT", P::Parsed, nullptr},
    {RecordId::Continue, "CONTINUE", P::Parsed, nullptr},
    {RecordId::Window1, "WINDOW1", P::Parsed, nullptr},
    {RecordId::Backup, "BACKUP", P::Carried, nullptr},
    {RecordId::Pane, "PANE", P::Parsed, nullptr},
    {RecordId::CodePage, "CODEPAGE", P::Regenerated, nullptr},
    {RecordId::Pls, "PLS", P::Carried, nullptr},
    {RecordId::DConRef, "DCONREF", P::Carried, nullptr},
    {RecordId::DefColWidth, "DEFCOLWIDTH", P::Parsed, nullptr},
    {RecordId::Xct, "XCT", P::ReadOnly, kExternal},
    {RecordId::Crn, "CRN", P::ReadOnly, kExternal},
    {RecordId::FileSharing, "FILESHARING", P::Carried, nullptr},
    {RecordId::WriteAccess, "WRITEACCESS", P::Regenerated, nullptr},
    {RecordId::Obj, "OBJ", P::ReadOnly, kDrawings},
    {RecordId::Uncalced, "UNCALCED", P::Regenerated, nullptr},
    {RecordId::SaveRecalc, "SAVERECALC", P::Regenerated, nullptr},
    {RecordId::ObjProtect, "OBJPROTECT", P::Carried, nullptr},
    {RecordId::ColInfo, "COLINFO", P::Parsed, nullptr},
    {RecordId::Guts, "GUTS", P::Carried, nullptr},
    {RecordId::WsBool, "WSBOOL", P::Carried, nullptr},
    {RecordId::GridSet, "GRIDSET", P::Carried, nullptr},
    {RecordId::HCenter, "HCENTER", P::Carried, nullptr},
    {RecordId::VCenter, "VCENTER", P::Carried, nullptr},
    {RecordId::BoundSheet, "BOUNDSHEET", P::Parsed, nullptr},
    {RecordId::WriteProt, "WRITEPROT", P::Carried, nullptr},
    {RecordId::Country, "COUNTRY", P::Carried, nullptr},
    {RecordId::HideObj, "HIDEOBJ", P::Carried, nullptr},
    {RecordId::Sort, "SORT", P::Carried, nullptr},
    {RecordId::Palette, "PALETTE", P::Carried, nullptr},
    {RecordId::StandardWidth, "STANDARDWIDTH", P::Carried, nullptr},
    {RecordId::FilterMode, "FILTERMODE", P::Carried, nullptr},
    {RecordId::FnGroupCount, "FNGROUPCOUNT", P::Regenerated, nullptr},
    {RecordId::AutoFilterInfo, "AUTOFILTERINFO", P::Carried, nullptr},
    {RecordId::AutoFilter, "AUTOFILTER", P::Carried, nullptr},
    {RecordId::Scl, "SCL", P::Parsed, nullptr},
    {RecordId::Setup, "SETUP", P::Carried, nullptr},
    {RecordId::SxView, "SXVIEW", P::ReadOnly, kPivot},
    {RecordId::SxVd, "SXVD", P::ReadOnly, kPivot},
    {RecordId::SxVi, "SXVI", P::ReadOnly, kPivot},
    {RecordId::SxIvd, "SXIVD", P::ReadOnly, kPivot},
    {RecordId::SxLi, "SXLI", P::ReadOnly, kPivot},
    {RecordId::SxPi, "SXPI", P::ReadOnly, kPivot},
    {RecordId::MulRk, "MULRK", P::Parsed, nullptr},
    {RecordId::MulBlank, "MULBLANK", P::Parsed, nullptr},
    {RecordId::Mms, "MMS", P::Regenerated, nullptr},
    {RecordId::SxDi, "SXDI", P::ReadOnly, kPivot},
    {RecordId::ObProj, "OBPROJ", P::ReadOnly, "macros (a VBA project)"},
    {RecordId::SxStreamId, "SXSTREAMID", P::ReadOnly, "pivot caches"},
    {RecordId::RString, "RSTRING", P::Parsed, nullptr},
    {RecordId::DbCell, "DBCELL", P::Regenerated, nullptr},
    {RecordId::BookBool, "BOOKBOOL", P::Carried, nullptr},
    {RecordId::ScenProtect, "SCENPROTECT", P::Carried, nullptr},
    {RecordId::Xf, "XF", P::Parsed, nullptr},
    {RecordId::InterfaceHdr, "INTERFACEHDR", P::Regenerated, nullptr},
    {RecordId::InterfaceEnd, "INTERFACEEND", P::Regenerated, nullptr},
    {RecordId::MergeCells, "MERGECELLS", P::Carried, nullptr},
    {RecordId::BkHim, "BKHIM", P::ReadOnly, "a sheet background picture"},
    {RecordId::MsoDrawingGroup, "MSODRAWINGGROUP", P::ReadOnly, kDrawings},
    {RecordId::MsoDrawing, "MSODRAWING", P::ReadOnly, kDrawings},
    {RecordId::MsoDrawingSelection, "MSODRAWINGSELECTION", P::ReadOnly, kDrawings},
    {RecordId::PhoneticInfo, "PHONETICINFO", P::Carried, nullptr},
    {RecordId::Sst, "SST", P::Parsed, nullptr},
    {RecordId::LabelSst, "LABELSST", P::Parsed, nullptr},
    {RecordId::ExtSst, "EXTSST", P::Regenerated, nullptr},
    {RecordId::TabId, "TABID", P::Regenerated, nullptr},
    {RecordId::LabelRanges, "LABELRANGES", P::Carried, nullptr},
    {RecordId::UsesElfs, "USESELFS", P::Carried, nullptr},
    {RecordId::Dsf, "DSF", P::Regenerated, nullptr},
    {RecordId::SupBook, "SUPBOOK", P::Parsed, nullptr},
    {RecordId::Prot4Rev, "PROT4REV", P::Carried, nullptr},
    {RecordId::CondFmt, "CONDFMT", P::Carried, nullptr},
    {RecordId::Cf, "CF", P::Carried, nullptr},
    {RecordId::DVal, "DVAL", P::Carried, nullptr},
    {RecordId::Txo, "TXO", P::ReadOnly, kDrawings},
    {RecordId::RefreshAll, "REFRESHALL", P::Carried, nullptr},
    {RecordId::HLink, "HLINK", P::Carried, nullptr},
    {RecordId::CodeName, "CODENAME", P::Carried, nullptr},
    {RecordId::Prot4RevPass, "PROT4REVPASS", P::Carried, nullptr},
    {RecordId::Dv, "DV", P::Carried, nullptr},
    {RecordId::Excel9File, "EXCEL9FILE", P::Carried, nullptr},
    {RecordId::RecalcId, "RECALCID", P::Regenerated, nullptr},
    {RecordId::Dimensions, "DIMENSIONS", P::Regenerated, nullptr},
    {RecordId::Blank, "BLANK", P::Parsed, nullptr},
    {RecordId::Number, "NUMBER", P::Parsed, nullptr},
    {RecordId::Label, "LABEL", P::Parsed, nullptr},
    {RecordId::BoolErr, "BOOLERR", P::Parsed, nullptr},
    {RecordId::String, "STRING", P::Parsed, nullptr},
    {RecordId::Row, "ROW", P::Parsed, nullptr},
    {RecordId::Index, "INDEX", P::Regenerated, nullptr},
    {RecordId::Array, "ARRAY", P::ReadOnly, "array formulas"},
    {RecordId::DefaultRowHeight, "DEFAULTROWHEIGHT", P::Carried, nullptr},
    {RecordId::Table, "TABLE", P::ReadOnly, "data tables"},
    {RecordId::Window2, "WINDOW2", P::Parsed, nullptr},
    {RecordId::Rk, "RK", P::Parsed, nullptr},
    {RecordId::Style, "STYLE", P::Parsed, nullptr},
    {RecordId::Format, "FORMAT", P::Parsed, nullptr},
    {RecordId::ShrFmla, "SHRFMLA", P::ReadOnly, "shared formulas"},
    {RecordId::HLinkTooltip, "HLINKTOOLTIP", P::Carried, nullptr},
    {RecordId::Bof, "BOF", P::Parsed, nullptr},
    {RecordId::SheetExt, "SHEETEXT", P::Carried, nullptr},
    {RecordId::BookExt, "BOOKEXT", P::Carried, nullptr},
    {RecordId::FeatHeadr, "FEATHEADR", P::Carried, nullptr},
    {RecordId::Feat, "FEAT", P::Carried, nullptr},
    {RecordId::XfCrc, "XFCRC", P::Carried, nullptr},
    {RecordId::XfExt, "XFEXT", P::Carried, nullptr},
    {RecordId::Compat12, "COMPAT12", P::Carried, nullptr},
    {RecordId::TableStyles, "TABLESTYLES", P::Carried, nullptr},
    {RecordId::StyleExt, "STYLEEXT", P::Carried, nullptr},
    {RecordId::Theme, "THEME", P::Carried, nullptr},
    {RecordId::MtrSettings, "MTRSETTINGS", P::Carried, nullptr},
    {RecordId::CompressPictures, "COMPRESSPICTURES", P::Carried, nullptr},
    {RecordId::HeaderFooter, "HEADERFOOTER", P::Carried, nullptr},
    {RecordId::ForceFullCalculation, "FORCEFULLCALCULATION", P::Carried, nullptr},
};

// Checks the order that the binary search in LookupRecord relies on. Being constexpr, it runs
// during compilation and costs nothing at run time. Each row is compared with the one before it,
// and because the comparison is >=, an equal pair fails as well as a descending one: FORMULA
// (0x0006) before EOF (0x000A) passes, while two rows with 0x000A return false. Strict order
// between neighbours is enough to prove strict order over the whole table, so no other pairs need
// comparing.
constexpr bool SortedById() {
  // Starts at 1 because each step looks back at i - 1. The ids compare as unsigned 16-bit values,
  // so rows go by number and not by the order of the enumerators, whose BIFF2-4 BOF ids stand last
  // although their values are small.
  for (size_t i = 1; i < std::size(kRecords); ++i)
    if (kRecords[i - 1].id >= kRecords[i].id) return false;
  return true;
}
// Stops the build when a new row is put in the wrong place. Without it the search could miss a
// misplaced row and return kUnknown instead, so a ReadOnly record would be treated as Carried and
// its content would not be reported. It checks order and uniqueness only: a wrong name or policy,
// or an id left out of the table, still compiles.
static_assert(SortedById(), "the record table must be sorted by id, each id once");

// The answer for any id without a row. Its id field is a filler 0, not the id that was asked for,
// so a caller that needs the real id must keep its own, as RecordLabel does. Carried is the policy
// that loses nothing: bytes nobody understands are kept in place, whereas Regenerated would drop
// them and ReadOnly would block writing.
const RecordInfo kUnknown = {RecordId{0}, "unknown", P::Carried, nullptr};

}  // namespace

// Finds the row by binary search and falls back to kUnknown, so there is no failure to handle and
// every 16-bit value gets an answer. The reference is to a constant with static lifetime, so
// callers may keep it, and several threads may look up records at once because nothing is
// modified.
const RecordInfo& LookupRecord(RecordId id) {
  // Gives the first row whose id is not less than the one wanted, or the end when all are smaller,
  // as for 0x0900, which lies past the last row, 0x08A3.
  auto it = std::lower_bound(std::begin(kRecords), std::end(kRecords), id,
                             [](const RecordInfo& r, RecordId v) { return r.id < v; });
  // The end test must come first, since the end cannot be dereferenced. The equality test is
  // needed because the search also stops at a larger neighbour: 0x0209 is not in the table, so the
  // search lands on INDEX (0x020B), the ids differ, and the result is kUnknown.
  if (it != std::end(kRecords) && it->id == id) return *it;
  return kUnknown;
}

// The result is not null, as each row and kUnknown have a name, so it can go straight to a %s
// format. All unlisted ids share the name "unknown"; a message that must tell them apart needs the
// number too.
const char* RecordName(RecordId id) { return LookupRecord(id).name; }

}  // namespace xls
