// The workbook provider, registered as "Microsoft.Jet.OLEDB.4.0": a data source over one .xls
// file (DBPROP_INIT_DATASOURCE) with the provider string "Excel 8.0;HDR=Yes;", whose sessions
// run the workbook SQL engine's statements and give the schema rowsets TABLES (worksheets as
// "Name$", defined names by name, both "TABLE"), COLUMNS (names from the header row, types
// declared by CREATE TABLE or guessed from the first rows) and INDEXES (always empty);
// CATALOGS is not supported, as with the provider it stands in for.
//
// Behaviour callers see through the data access layer:
// - Column types: text VARCHAR(n) as DBTYPE_WSTR with flags 0x4A and its length (255 unless
//   declared shorter); long text (declared MEMO, or a value past 255 characters in the first
//   rows) as DBTYPE_WSTR with 0xEA; numbers as DBTYPE_R8, or I4/I2/UI1/R4 as declared, currency
//   CY, dates DATE, yes/no BOOL, all with 0x5A. A command's rowset reports no bookmark column.
// - Durability: the workbook is kept in memory while a data source, session or rowset uses it,
//   saved atomically at save points spaced in time during runs of statements (see
//   OpenWorkbook.h), at Session::Commit, and when the last user releases it. The data source
//   holds the file's writer lock meanwhile, so a second data source on the file or the
//   automation stand-in is refused. A workbook with content the library cannot keep is opened
//   for reading only.
// Thread: any; calls on one data source and its sessions run one at a time.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/Provider.h"

namespace transita {

class Session;
namespace jet {
class OpenWorkbook;
class XlsxTarget;
}  // namespace jet

inline constexpr const char* kWorkbookDbmsName = "Excel Workbook";
inline constexpr const char* kWorkbookDbmsVersion = "8.0";

// The workbook a session of this provider holds in memory (to lend it, see OpenWorkbook.h);
// null for no session or a session of another provider.
std::shared_ptr<jet::OpenWorkbook> WorkbookOfSession(const std::shared_ptr<Session>& session);
// What the log is to say about the writer lock of the workbook a session holds
// (OpenWorkbook::TakeLockNotice: a lock a killed process left, taken over); empty for none.
std::string TakeWorkbookLockNotice(const std::shared_ptr<Session>& session);
// The Excel 2007+ workbook (.xlsx, .xlsm) a session of "Microsoft.ACE.OLEDB.12.0" holds; null for
// no session or any other session (an .xls workbook's session of that provider is the Jet
// provider's, WorkbookOfSession).
std::shared_ptr<jet::XlsxTarget> XlsxTargetOfSession(const std::shared_ptr<Session>& session);

namespace jet {
// Checks a provider string: the workbook type ("Excel 8.0") and keys such as HDR=Yes. Returns
// an empty text when the provider can honour it, otherwise why not.
std::string CheckProviderString(const std::string& text);
}  // namespace jet

// Registers the workbook provider under its ProgID. Safe to call more than once.
void RegisterWorkbookProvider();
// Registers "Microsoft.ACE.OLEDB.12.0" (AceProvider.cpp): the file name decides the format, an
// .xls workbook going to the Jet provider's data source, an .xlsx or .xlsm to XlsxTarget, an
// .xlsb refused. Safe to call more than once.
void RegisterAceProvider();

// Registers every provider of the program: RegisterBuiltInProviders() of the data access layer
// (the ODBC providers) and the two workbook providers. The program calls it at start-up, before the
// driver check. Safe to call more than once.
void RegisterAllProviders();

}  // namespace transita
