// An Excel 2007+ workbook open for the workbook provider; see XlsxTarget.h.
#include "excel/provider/XlsxTarget.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "excel/CellText.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/OpenWorkbook.h"
#include "excel/sql/Parser.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Names.h"
#include "xls/Strings.h"
#include "xlsx/Error.h"
#include "xlsx/Limits.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"

namespace transita::jet {
namespace {

// Which file is at a path, and which version of it: device, inode, size and time; empty for
// no file.
std::string FileVersionAt(const std::string& path) {
  // A missing file gives the empty string, so a path with no file still has a comparable version:
  // Save expects the same empty answer before it creates the file.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // Inode and device show a file put in place by a rename, while size and time show one written in
  // place. The nanoseconds matter because two writes can fall within one second.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

using sql::ColumnKind;
using sql::Literal;
using sql::SqlErrorCode;
using sql::SqlException;

// The one refusal text for statements that parse but have no implementation here; both Execute
// overloads and Run answer with it.
constexpr const char* kNotYet =
    "this statement is not supported on an Excel 2007+ workbook (.xlsx, .xlsm) yet: CREATE TABLE, DROP TABLE, "
    "INSERT ... VALUES and SELECT are";

// The strict > means that a path consisting of the ending alone, such as ".xlsx", does not match.
bool EndsWithNoCase(const std::string& path, std::string_view ending) {
  return path.size() > ending.size() && EqualNoCase(std::string_view(path).substr(path.size() - ending.size()), ending);
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Puts a value into an error message in quotes. Values over 40 bytes are cut and marked with three
// dots, so one long cell text does not swamp the message.
std::string ShownValue(std::string_view v) {
  std::string out = "'";
  out += v.size() > 40 ? std::string(v.substr(0, 40)) + "..." : std::string(v);
  return out + "'";
}

// Reads a yes/no word, ignoring case and surrounding blanks. It returns whether the text was
// understood; on false, value keeps what it had, so callers must look at the result first. Text
// "2" is refused here, although Insert takes a number literal 2 as true.
bool ParseBoolean(std::string_view text, bool& value) {
  const std::string_view s = TrimView(text, kBlanks);
  // Each return uses the comma operator: it stores into value and then returns true, also on the
  // "false" words below, because the text was understood.
  for (std::string_view t : {"true", "yes", "on", "1", "-1"})
    if (EqualNoCase(s, t)) return value = true, true;
  for (std::string_view f : {"false", "no", "off", "0"})
    if (EqualNoCase(s, f)) return value = false, true;
  return false;
}

// The inclusive bounds of a numeric column type, with the two texts Insert needs to explain a
// value outside them.
struct RangeLimits {
  double low, high;
  const char* text;
  const char* type;
};

// Gives the bounds to check a number against, or nothing when the type sets none. Insert skips the
// range check entirely on nothing.
std::optional<RangeLimits> LimitsOf(sql::NumberRange range) {
  switch (range) {
    case sql::NumberRange::Long:
      return RangeLimits{-2147483648.0, 2147483647.0, "-2,147,483,648 to 2,147,483,647", "LONG"};
    case sql::NumberRange::Short:
      return RangeLimits{-32768.0, 32767.0, "-32,768 to 32,767", "SHORT"};
    case sql::NumberRange::Byte:
      return RangeLimits{0.0, 255.0, "0 to 255", "BYTE"};
    case sql::NumberRange::Currency:
      return RangeLimits{-922337203685477.5808, 922337203685477.5807,
                         "-922,337,203,685,477.5808 to 922,337,203,685,477.5807", "CURRENCY"};
    case sql::NumberRange::Any:
      break;
  }
  return std::nullopt;
}

// A table name as a statement writes it, without the "$" a worksheet is written with.
std::string_view SheetPart(std::string_view name) {
  // Only one trailing '$' goes: "Orders$" becomes "Orders", and a '$' elsewhere belongs to the
  // name.
  if (!name.empty() && name.back() == '$') name.remove_suffix(1);
  return name;
}

// A sheet name inside a formula: quoted, apostrophes doubled.
std::string FormulaSheet(std::string_view sheet) {
  // For O'Brien the result is 'O''Brien'. SheetOfArea undoes exactly this, so a formula built here
  // is read back to the same sheet name.
  std::string out = "'";
  for (char c : sheet) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Whether a SELECT of the engine's own grammar streams its sheet (columns or COUNT(*) of a
// whole sheet or a name, without WHERE); a range of a sheet ("Orders$A1:C9") runs in the engine.
bool Streams(const sql::Statement& tree) {
  // A non-negative whereRoot means the statement has a WHERE, which the streaming Select refuses.
  if (tree.kind != sql::StatementKind::Select || tree.whereRoot >= 0) return false;
  std::string scratch;
  const std::string_view table = tree.table.Value(scratch);
  // The search takes the first '$', so "Orders$" streams (position 6, length 7) and "Orders$A1:C9"
  // does not (position 6, length 12). A sheet with a '$' inside its own name also fails this test
  // and goes to the engine, which handles such names.
  const size_t dollar = table.find('$');
  return dollar == std::string_view::npos || dollar + 1 == table.size();
}

// The default cell format of an .xls workbook (what a cell without a format of its own has).
constexpr uint16_t kDefaultXf = 15;

// Translates library errors into the codes callers of this class see. Run, RunInEngine and Rename
// share it, so the same library failure is reported alike on every route; codes without a
// counterpart become Internal.
SqlException FromLibrary(const xlsx::Error& e) {
  switch (e.code()) {
    case xlsx::ErrorCode::Limit:
      return SqlException(SqlErrorCode::Limit, e.what());
    case xlsx::ErrorCode::InvalidArgument:
      return SqlException(SqlErrorCode::InvalidName, e.what());
    default:
      return SqlException(SqlErrorCode::Internal, e.what());
  }
}

}  // namespace

bool IsOpenXmlWorkbookPath(const std::string& path) {
  return EndsWithNoCase(path, ".xlsx") || EndsWithNoCase(path, ".xlsm");
}

// Kept apart from IsOpenXmlWorkbookPath because .xlsb is recognised only to be refused, with the
// text of BinaryWorkbookRefusal.
bool IsBinaryWorkbookPath(const std::string& path) { return EndsWithNoCase(path, ".xlsb"); }

std::string BinaryWorkbookRefusal(const std::string& path) {
  return "The workbook '" + path +
         "' is an Excel binary workbook (.xlsb), which this provider does not open: save it as an Excel "
         "workbook (.xlsx) or a macro-enabled workbook (.xlsm) and name that file.";
}

void CreateEmptyOpenXmlWorkbook(const std::string& path) {
  xlsx::Workbook book;
  // A workbook in this format must hold at least one sheet, so an empty one still gets a sheet
  // without rows. Its writer is finished before the save.
  xlsx::SheetWriter sheet = book.AddSheet("Sheet3");
  sheet.Finish();
  xlsx::SaveWorkbook(book, path);
}

// Copies the given sheets of an Excel 2007+ workbook into an .xls model, so that the .xls engine
// can query them. The model holds only the sheets in tabs, in that order: sheet 0 of the model is
// tabs[0], whatever its place in the book. The reader text ends the message for a sheet that is
// too wide, so it must read on after "more than".
xls::Workbook XlsModelOf(const xlsx::Workbook& book, const std::vector<size_t>& tabs, std::string_view reader) {
  xls::Workbook model;
  // Date serials are copied unchanged below, so both books must count from the same day; the two
  // date systems lie 1,462 days apart.
  model.SetUses1904Dates(book.Uses1904Dates());
  sql::TableStore formats(model);
  // Asked for once and shared by all date cells, which in the model are plain numbers told apart
  // by their format alone.
  const uint16_t dateXf = formats.DateFormat(sql::DateStyle::DateTime);
  for (size_t tab : tabs) {
    const std::string& name = book.Sheets()[tab].name;
    xls::Sheet& sheet = model.AppendSheetUnchecked(name);
    const auto tooWide = [&] {
      return SqlException(SqlErrorCode::Limit, "sheet " + Quoted(name) + " has cells past column 256 (IV), more than " +
                                                   std::string(reader));
    };
    try {
      xlsx::ReadSheetRows(book, tab, [&](const xlsx::RowValues& row) {
        // Rows past the .xls format's 65,536 go in as the reader puts cells (the model holds
        // them; only the format's writer would refuse them).
        const bool past = row.row >= xls::kMaxRows;
        for (const xlsx::CellValue& cell : row.cells) {
          // This check has to come before the cast: column 256 as a uint8_t would become 0 and
          // land in column A.
          if (cell.col >= xls::kMaxColumns) throw tooWide();
          const auto col = static_cast<uint8_t>(cell.col);
          switch (cell.type) {
            case xlsx::CellType::Text:
              if (past)
                sheet.PutCellUnchecked(row.row, xls::Cell::Text(col, model.Strings().Add(cell.text), kDefaultXf));
              else
                sheet.SetText(row.row, cell.col, cell.text);
              break;
            case xlsx::CellType::Number: {
              // The reader marks a date with a flag, but the model has no such flag. Without the
              // date format the engine would see a bare serial number.
              const uint16_t xf = cell.date ? dateXf : kDefaultXf;
              if (past)
                sheet.PutCellUnchecked(row.row, xls::Cell::Number(col, cell.number, xf));
              else
                sheet.SetNumber(row.row, cell.col, cell.number, xf);
              break;
            }
            case xlsx::CellType::Boolean:
              if (past)
                sheet.PutCellUnchecked(row.row, xls::Cell::Boolean(col, cell.number != 0, kDefaultXf));
              else
                sheet.SetBoolean(row.row, cell.col, cell.number != 0);
              break;
            case xlsx::CellType::Error: {
              // Errors are matched by their shown text. A text that matches none of the listed
              // ones keeps this starting value and reads as #N/A.
              xls::CellError error = xls::CellError::NA;
              for (xls::CellError e :
                   {xls::CellError::Null, xls::CellError::Div0, xls::CellError::Value, xls::CellError::Ref,
                    xls::CellError::Name, xls::CellError::Num, xls::CellError::NA, xls::CellError::GettingData})
                if (cell.text == xls::CellErrorText(e)) error = e;
              if (past)
                sheet.PutCellUnchecked(row.row, xls::Cell::ErrorValue(col, error, kDefaultXf));
              else
                sheet.SetError(row.row, cell.col, error);
              break;
            }
            default:
              break;
          }
        }
        return true;
      });
    } catch (const xls::Error& e) {
      // Failures of the .xls model are turned into the exception type RunInEngine handles, and the
      // sheet's name is added to them.
      throw SqlException(SqlErrorCode::Internal, "sheet " + Quoted(name) + ": " + e.what());
    }
  }
  // The names over one area of those sheets, so a table is found by its name as in a .xls.
  for (const xlsx::DefinedName& defined : book.Names()) {
    // Names local to a sheet and hidden names are not tables, and the _xlnm. prefix marks Excel's
    // built-in names such as print areas.
    if (defined.localSheet || defined.hidden || defined.name.rfind("_xlnm.", 0) == 0) continue;
    const std::optional<std::string> covered = SheetOfArea(defined.formula);
    if (!covered) continue;
    std::optional<uint16_t> index;
    // The index looked for is the position in tabs, since that is how the model numbers its
    // sheets. With tabs {4, 2}, a name over book sheet 2 gets index 1; a name over a sheet that
    // was not copied is dropped.
    for (size_t i = 0; i < tabs.size(); ++i)
      if (xlsx::SameSheetName(book.Sheets()[tabs[i]].name, *covered)) index = static_cast<uint16_t>(i);
    if (!index) continue;
    std::string area;
    // Takes what follows the last '!' and drops the '$' marks, so 'My Sheet'!$A$1:$C$9 leaves
    // A1:C9. The last '!' is used because a quoted sheet name may contain one too.
    for (char c : std::string_view(defined.formula).substr(defined.formula.rfind('!') + 1))
      if (c != '$') area += c;
    // SheetOfArea accepted the formula only because its area holds a ':', so colon is a real
    // position and both halves exist.
    const size_t colon = area.find(':');
    const std::optional<xlsx::CellAddress> first = xlsx::ParseCellReference(std::string_view(area).substr(0, colon));
    const std::optional<xlsx::CellAddress> last = xlsx::ParseCellReference(std::string_view(area).substr(colon + 1));
    // An area whose corners do not parse, or which reaches past the model's last column, defines
    // no table; the sheet itself can still be queried by its own name.
    if (!first || !last || last->col >= xls::kMaxColumns) continue;
    xls::DefinedName name;
    name.name = defined.name;
    xls::Area a;
    a.sheet = *index;
    a.firstRow = first->row;
    a.lastRow = last->row;
    a.firstColumn = static_cast<uint16_t>(first->col);
    a.lastColumn = static_cast<uint16_t>(last->col);
    name.areas.push_back(a);
    model.AddNameUnchecked(std::move(name));
  }
  return model;
}

// Opens the workbook at path, or starts an empty one when there is no file; the file then appears
// with the first save. Anything that forbids saving does not fail the open: it is kept in
// m_readOnlyReason, SELECT goes on working and CheckWritable refuses changes. Only a lock held by
// another writer and a failing load come back as exceptions.
std::shared_ptr<XlsxTarget> XlsxTarget::Open(const std::string& path) {
  std::shared_ptr<XlsxTarget> open(new XlsxTarget(path));
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) open->m_book = xlsx::LoadWorkbook(path);
  std::string reason;
  // The reasons are tried in order and the first that applies is the one shown. Content that would
  // be lost comes first, because saving would damage the user's file even where writing is
  // permitted.
  if (!open->m_book.KeepProblems().empty()) {
    reason = "it cannot be kept whole when saved (";
    for (size_t i = 0; i < open->m_book.KeepProblems().size(); ++i)
      reason += (i ? "; " : "") + open->m_book.KeepProblems()[i];
    reason += ")";
  } else if (open->m_book.HasMacros() && EndsWithNoCase(path, ".xlsx")) {
    reason = "it holds macros (a VBA project), which a .xlsx workbook cannot hold; name it .xlsm";
  } else if (exists) {
    reason = WhyNotReplaceable(path);
  }
  // A workbook that can only be read takes no writer lock, so it does not keep others from
  // writing.
  if (reason.empty()) {
    try {
      open->m_lock = xls::WriterLock::Acquire(path);
    } catch (const xls::Error& e) {
      // Another writer at work is an error the caller must see. Any other failure to lock, for
      // example in a folder that cannot be written, only makes the workbook read-only.
      if (e.code() == xls::ErrorCode::Locked) throw;
      reason = e.what();
    }
  }
  open->m_readOnlyReason = reason;
  // Save compares against this value and refuses when the file on disk has another version. For a
  // new workbook it is empty, so a file that turns up at the path later also stops the save.
  open->m_fileVersion = FileVersionAt(path);
  // Opening counts as a save for the spacing of save points, so the first one comes no sooner than
  // the minimum interval after opening.
  open->m_lastSaveEnd = std::chrono::steady_clock::now();
  return open;
}

// Last chance to write changes that were never committed. An unchanged or read-only workbook is
// left alone.
XlsxTarget::~XlsxTarget() {
  if (!m_dirty || !m_readOnlyReason.empty()) return;
  try {
    for (auto& added : m_added) added->writer.Finish();
    Save();
  } catch (const std::exception& e) {
    ReportFinalSaveFailure(m_path, e.what());
  }
}

// Runs a statement given as text. The engine's own grammar is tried first; what it cannot parse,
// and a SELECT that cannot stream, goes to the SQLite route. Failures of the statement come back
// in result.error with ok false.
XlsxResult XlsxTarget::Execute(const std::string& text) {
  XlsxResult result;
  sql::Statement tree;
  sql::ParseContext context;
  if (!sql::ParseStatement(text, tree, context)) {
    result.ok = false;
    result.error = context.Error();
    // A statement the .xls engine runs in SQLite is no syntax error: a SELECT runs there over
    // the sheets it names; UPDATE, DELETE and INSERT ... SELECT are not done on this format yet.
    sql::PreparedStatement prepared;
    // The second parser's error is dropped on purpose: when it cannot prepare the text either, the
    // caller gets the first parser's message, already in result.
    sql::SqlError ignored;
    if (prepared.Prepare(text, ignored) && prepared.RunsInSqlite()) {
      // Only reading statements may run there, because the engine works on a copy of the sheets
      // and a change made to it would never reach m_book.
      if (prepared.IsReadOnly()) return RunInEngine(prepared);
      result.error = {SqlErrorCode::Syntax, kNotYet};
    }
    return result;
  }
  // The grammar also accepts SELECTs that the streaming reader does not do, namely those with a
  // WHERE or over a range. They are prepared again for the engine.
  if (tree.kind == sql::StatementKind::Select && !Streams(tree)) {
    sql::PreparedStatement prepared;
    if (!prepared.Prepare(text, result.error)) {
      result.ok = false;
      return result;
    }
    return RunInEngine(prepared);
  }
  // Plain text brings no values with it, so a statement with ? markers is refused here, before it
  // touches the workbook.
  if (tree.parameterCount) {
    result.ok = false;
    result.error = {SqlErrorCode::Parameter, "no value is bound to parameter 1 (the statement has " +
                                                 std::to_string(tree.parameterCount) +
                                                 (tree.parameterCount == 1 ? " ? marker)" : " ? markers)")};
    return result;
  }
  Run(tree, nullptr, result);
  return result;
}

// Runs a prepared statement, taking its bound values along. Statements that do not need SQLite use
// the tree already parsed; the others are read-only queries or are refused.
XlsxResult XlsxTarget::Execute(const sql::PreparedStatement& statement) {
  XlsxResult result;
  if (statement.RunsInSqlite()) {
    // The streamed SELECT (columns or COUNT(*) of one sheet, no WHERE) reads a sheet of any
    // size; every other SELECT runs in the engine.
    sql::Statement tree;
    sql::ParseContext context;
    // Run gets no bindings on this path, so a statement with parameters must not take it. The text
    // is parsed again because streaming needs a tree of the engine's own grammar; if that fails,
    // the statement goes to the engine.
    if (statement.ParameterCount() == 0 && sql::ParseStatement(statement.Text(), tree, context) && Streams(tree)) {
      Run(tree, nullptr, result);
      return result;
    }
    if (statement.IsReadOnly()) return RunInEngine(statement);
    result.ok = false;
    result.error = {SqlErrorCode::Syntax, kNotYet};
    return result;
  }
  Run(statement.Tree(), &statement.Bindings(), result);
  return result;
}

// Wraps SelectInEngine so that its exceptions become an error result.
XlsxResult XlsxTarget::RunInEngine(const sql::PreparedStatement& statement) {
  XlsxResult result;
  try {
    SelectInEngine(statement, result);
  } catch (const SqlException& e) {
    // The cursor can fail after some rows have been added, so the result is emptied first;
    // otherwise the caller would get an error along with part of the rows.
    result = {};
    result.ok = false;
    result.error = {e.code(), e.what()};
  } catch (const xlsx::Error& e) {
    result = {};
    result.ok = false;
    const SqlException s = FromLibrary(e);
    result.error = {s.code(), s.what()};
  }
  return result;
}

// Carries out a parsed statement and turns its exceptions into result.error. AfterChange follows
// only a change that succeeded, since a throw skips it; its argument tells whether sheets changed
// or just rows. A null bindings means that no parameter has a value.
void XlsxTarget::Run(const sql::Statement& tree, const std::vector<sql::BoundValue>* bindings, XlsxResult& result) {
  try {
    switch (tree.kind) {
      case sql::StatementKind::CreateTable:
        Create(tree);
        AfterChange(true);
        return;
      case sql::StatementKind::Insert:
        Insert(tree, bindings);
        AfterChange(false);
        return;
      case sql::StatementKind::DropTable:
        Drop(tree);
        AfterChange(true);
        return;
      case sql::StatementKind::Select:
        Select(tree, result);
        return;
      default:
        throw SqlException(SqlErrorCode::Syntax, kNotYet);
    }
  } catch (const SqlException& e) {
    result.ok = false;
    result.error = {e.code(), e.what()};
  } catch (const xlsx::Error& e) {
    result.ok = false;
    {
      const SqlException s = FromLibrary(e);
      result.error = {s.code(), s.what()};
    }
  }
}

// Create, Insert, Drop and Rename call this before anything else, so a read-only workbook is
// refused before it changes in memory.
void XlsxTarget::CheckWritable() const {
  if (!m_readOnlyReason.empty())
    throw SqlException(SqlErrorCode::ReadOnly,
                       "The workbook '" + m_path + "' is open for reading only: " + m_readOnlyReason + ".");
}

// Finds the sheet created in this session that a statement means, by sheet name (with or without
// '$') or by defined name; null when there is none. The objects are held by pointer, so the result
// stays valid while m_added grows, but not once its entry is erased.
XlsxTarget::Added* XlsxTarget::FindAdded(std::string_view name) {
  const std::string_view sheet = SheetPart(name);
  for (auto& added : m_added) {
    // An entry whose sheet is no longer in the book does not count as a table.
    const std::optional<size_t> tab = m_book.FindSheet(added->table);
    if (!tab) continue;
    if (xlsx::SameSheetName(added->table, sheet) || sql::SameName(added->definedName, name)) return added.get();
  }
  return nullptr;
}

// Finds the worksheet a table name stands for. A sheet name wins over a defined name, and a name
// written with '$' can mean only a sheet. So "Orders" may be found through a defined name over
// another sheet, while "Orders$" may not. Sheets that are not worksheets are never tables.
std::optional<size_t> XlsxTarget::FindTab(std::string_view name) const {
  std::optional<size_t> tab = m_book.FindSheet(SheetPart(name));
  if (!tab && (name.empty() || name.back() != '$'))
    if (const std::optional<std::string> sheet = SheetOfTableName(name)) tab = m_book.FindSheet(*sheet);
  if (tab && m_book.Sheets()[*tab].kind == xlsx::SheetKind::Worksheet) return tab;
  return std::nullopt;
}

std::optional<std::string> XlsxTarget::SheetOfTableName(std::string_view name) const {
  for (const xlsx::DefinedName& defined : m_book.Names()) {
    if (defined.localSheet || defined.hidden || !sql::SameName(defined.name, name)) continue;
    // The first workbook-wide name that matches decides: if it does not cover one area, the answer
    // is nothing, and later names are not tried.
    return SheetOfArea(defined.formula);
  }
  return std::nullopt;
}

// Reads the sheet name out of a defined name's formula, or gives nothing when the formula is not
// one area of one sheet. For 'It''s'!$A$1:$C$9 the answer is It's.
std::optional<std::string> SheetOfArea(std::string_view formula) {
  // 'My Sheet'!$A$1:$C$9 or Orders!$A$1:$C$9: one area of one sheet.
  std::string sheet;
  size_t i = 0;
  if (!formula.empty() && formula[0] == '\'') {
    for (i = 1; i < formula.size(); ++i) {
      if (formula[i] == '\'') {
        // Two apostrophes in a row are one apostrophe of the name; a single one closes it.
        if (i + 1 < formula.size() && formula[i + 1] == '\'') {
          sheet += '\'';
          ++i;
          continue;
        }
        break;
      }
      sheet += formula[i];
    }
    // Reached when no closing apostrophe was found.
    if (i >= formula.size()) return std::nullopt;
    ++i;
  } else {
    while (i < formula.size() && formula[i] != '!') sheet += formula[i++];
  }
  if (i >= formula.size() || formula[i] != '!' || sheet.empty()) return std::nullopt;
  const std::string_view area = formula.substr(i + 1);
  // A comma or space would join several areas, a parenthesis belongs to a function and another '!'
  // to a second sheet. Without a ':' the formula names a single cell, which is not taken as a
  // table either.
  if (area.find_first_of(",!( ") != std::string_view::npos || area.find(':') == std::string_view::npos)
    return std::nullopt;
  return sheet;
}

// Gives the format of header cells. It is added to the book's styles on first use and its index
// kept, so many CREATE TABLEs share one format.
uint32_t XlsxTarget::HeaderFormat() {
  if (!m_headerXf) {
    // As the header step formats a sheet of the .xls road: bold, centred, thin borders, the
    // fill of palette colour 8.
    xlsx::Styles& styles = m_book.GetStyles();
    xlsx::Font bold;
    bold.bold = true;
    xlsx::CellFormat head;
    head.font = styles.AddFont(bold);
    head.fill = styles.AddFill({"solid", "FF00FFFF"});
    head.border = styles.AddBorder(xlsx::Border::All(xlsx::BorderStyle::Thin));
    head.horizontal = xlsx::HorizontalAlignment::Center;
    m_headerXf = styles.AddCellFormat(head);
  }
  return *m_headerXf;
}

// Gives the format for a date cell, adding each kind to the book on first use.
uint32_t XlsxTarget::DateFormat(sql::DateStyle style, bool milliseconds) {
  // A date without a time has no place for milliseconds, so the flag is dropped and both cases
  // share one format.
  milliseconds = milliseconds && style != sql::DateStyle::Date;
  // The style's value picks one of the first three formats, and milliseconds move it three
  // further: style value 2 gives hh:mm:ss at index 2 and hh:mm:ss.000 at index 5. kFormats must
  // therefore keep the order of the DateStyle values.
  const size_t index = static_cast<size_t>(style) + (milliseconds ? 3 : 0);
  std::optional<uint32_t>& xf = m_dateXfs[index];
  if (!xf) {
    static constexpr const char* kFormats[] = {"yyyy-mm-dd hh:mm:ss",     "yyyy-mm-dd", "hh:mm:ss",
                                               "yyyy-mm-dd hh:mm:ss.000", "yyyy-mm-dd", "hh:mm:ss.000"};
    xlsx::CellFormat format;
    format.numberFormat = m_book.GetStyles().AddNumberFormat(kFormats[index]);
    xf = m_book.GetStyles().AddCellFormat(format);
  }
  return *xf;
}

// Creates a sheet with a header row and leaves its writer open for the INSERTs that follow. The
// columns are checked completely before an existing sheet is removed, so a faulty CREATE OR
// REPLACE leaves the old one in place.
void XlsxTarget::Create(const sql::Statement& tree) {
  CheckWritable();
  std::string scratch;
  const std::string table(tree.table.Value(scratch));
  const std::string sheet(SheetPart(table));
  std::vector<Column> columns;
  std::unordered_set<std::string> folded;  // the names so far, without case
  for (const sql::ColumnDef& def : tree.columns) {
    std::string s;
    Column c;
    c.name = std::string(def.name.Value(s));
    c.typeName = std::string(def.typeName);
    c.kind = def.kind;
    c.length = def.length;
    c.traits = sql::ColumnTraits{sql::IsFloatingType(def.typeName), sql::DateStyleOf(def.typeName),
                                 sql::NumberRangeOf(def.typeName), sql::IsDecimalType(def.typeName),
                                 sql::KeepsValueKinds(def.typeName)};
    // The set holds folded names, so ID and id count as the same column; Insert looks columns up
    // without regard to case and could not tell them apart.
    if (!folded.insert(xls::FoldedKey(c.name)).second)
      throw SqlException(SqlErrorCode::InvalidName,
                         "column " + Quoted(c.name) + " is named twice in table " + Quoted(table));
    columns.push_back(std::move(c));
  }
  if (columns.size() > xlsx::kMaxColumns)
    throw SqlException(SqlErrorCode::Limit, "table " + Quoted(table) + " has " + std::to_string(columns.size()) +
                                                " columns; a sheet holds at most 16,384");
  // SIZE_MAX means that no particular place is asked for. OR REPLACE puts the old sheet's index
  // here, so the new sheet takes over its tab position.
  size_t position = SIZE_MAX;
  if (const std::optional<size_t> tab = FindTab(sheet)) {
    Added* added = FindAdded(sheet);
    switch (tree.createMode) {
      case sql::CreateMode::Create:
        throw SqlException(SqlErrorCode::TableExists, "table " + Quoted(table) + " already exists");
      // Succeeds without a new sheet only when the table was created in this session with the same
      // column names in the same order. A sheet read from the file has no open writer, so later
      // INSERTs could not work and the statement fails at once.
      case sql::CreateMode::IfNotExists: {
        if (!added)
          throw SqlException(SqlErrorCode::ReadOnly,
                             "rows cannot be added to sheet " + Quoted(sheet) +
                                 " of an Excel 2007+ workbook read from its file yet: replace the sheet instead");
        bool same = added->columns.size() == columns.size();
        for (size_t i = 0; same && i < columns.size(); ++i)
          same = sql::SameName(added->columns[i].name, columns[i].name);
        if (!same)
          throw SqlException(SqlErrorCode::TableExists,
                             "table " + Quoted(table) + " exists with other columns than CREATE TABLE names");
        // The names agree, but types and lengths may differ: the new definitions govern the rows
        // inserted from now on, and rows already written keep their cells.
        for (size_t i = 0; i < columns.size(); ++i) added->columns[i] = columns[i];
        return;
      }
      case sql::CreateMode::OrReplace:
        position = *tab;
        m_book.RemoveSheet(*tab);
        if (added) {
          // The old entry must go along with its sheet. The new sheet usually bears the same name,
          // and FindAdded would otherwise return the old entry and its old writer.
          m_added.erase(std::find_if(m_added.begin(), m_added.end(), [&](const auto& a) { return a.get() == added; }));
        }
        break;
    }
  }
  // The header row: its widths from the names, as the header step sizes the columns of the
  // .xls road (11 points, the new workbook's font).
  xlsx::SheetLayout layout;
  layout.frozenRows = 1;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int32_t width = HeaderColumnWidth(NarrowTextLength(columns[i].name), 11.0f);
    layout.widths.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i), static_cast<double>(width)});
  }
  auto added = std::make_unique<Added>();
  added->table = sheet;
  added->definedName = sql::DefinedNameFor(sheet);
  added->writer = m_book.AddSheet(sheet, layout, position);
  // Set as soon as the book has changed, so that the sheet is still saved if a later step of this
  // method fails.
  m_dirty = true;
  const uint32_t headXf = HeaderFormat();
  m_row.clear();
  for (const Column& c : columns) m_row.push_back(xlsx::CellInput::Text(c.name, headXf));
  // The header goes through the same writer as the data, so RowCount includes it. Select subtracts
  // it for COUNT(*), and SetNames relies on it for the last row of the area.
  added->writer.AppendRow(m_row);
  added->columns = std::move(columns);
  // The table becomes visible to INSERT only now, when its header is written and its columns are
  // set.
  m_added.push_back(std::move(added));
}

// Converts the values of one INSERT to cells by the column types and appends them as a row. All
// checks come before AppendRow, so a refused value leaves no partial row in the sheet.
void XlsxTarget::Insert(const sql::Statement& tree, const std::vector<sql::BoundValue>* bindings) {
  CheckWritable();
  std::string scratch;
  const std::string table(tree.table.Value(scratch));
  Added* added = FindAdded(table);
  if (!added) {
    // Tells a sheet that exists but was read from the file, to which no rows can be added, from a
    // table that does not exist at all.
    if (FindTab(table))
      throw SqlException(SqlErrorCode::ReadOnly,
                         "rows cannot be added to sheet " + Quoted(SheetPart(table)) +
                             " of an Excel 2007+ workbook read from its file yet: replace the sheet instead");
    throw SqlException(SqlErrorCode::NoSuchTable, "no such table: " + Quoted(table));
  }
  const std::vector<Column>& columns = added->columns;
  const size_t n = columns.size();
  // The place of each value: its column.
  std::vector<size_t> places;
  // Without a column list the values go to the columns in order, and there must be exactly one for
  // each.
  if (tree.insertColumns.empty()) {
    if (tree.values.size() != n)
      throw SqlException(SqlErrorCode::ValueCount, "table " + Quoted(table) + " has " + std::to_string(n) +
                                                       (n == 1 ? " column but " : " columns but ") +
                                                       std::to_string(tree.values.size()) + " values were supplied");
    for (size_t i = 0; i < n; ++i) places.push_back(i);
  } else {
    if (tree.insertColumns.size() != tree.values.size())
      throw SqlException(SqlErrorCode::ValueCount, std::to_string(tree.insertColumns.size()) + " columns but " +
                                                       std::to_string(tree.values.size()) + " values were supplied");
    // Turns the listed names into column positions. With columns A, B, C and the list (C, A),
    // places becomes {2, 0}: the first value goes to column 2, the second to column 0, and B stays
    // empty.
    for (const sql::Name& name : tree.insertColumns) {
      std::string s;
      const std::string_view wanted = name.Value(s);
      size_t i = 0;
      while (i < n && !sql::SameName(columns[i].name, wanted)) ++i;
      if (i == n)
        throw SqlException(SqlErrorCode::NoSuchColumn,
                           "table " + Quoted(table) + " has no column named " + Quoted(wanted));
      places.push_back(i);
    }
  }
  // Columns that get no value, or NULL, keep this empty cell.
  m_row.assign(n, xlsx::CellInput::Empty());
  // Each value has a string of its own, because the text read below may be a view into it. The
  // vector is sized before the loop: growing it during the loop would move the strings and leave
  // earlier views dangling. It is never shrunk, so later rows reuse the memory.
  if (m_scratch.size() < tree.values.size()) m_scratch.resize(tree.values.size());
  for (size_t v = 0; v < tree.values.size(); ++v) {
    const Literal& literal = tree.values[v];
    Literal::Kind kind = literal.kind;
    std::string_view text;
    bool boolean = literal.boolean;
    if (kind == Literal::Kind::Parameter) {
      // Positions count from 0 and messages from 1. All three cases are reported alike: no
      // bindings at all, too few of them, or a marker left unbound.
      if (!bindings || literal.parameter >= bindings->size() || !(*bindings)[literal.parameter].bound)
        throw SqlException(SqlErrorCode::Parameter,
                           "no value is bound to parameter " + std::to_string(literal.parameter + 1));
      const sql::BoundValue& bound = (*bindings)[literal.parameter];
      // From here on a bound value is treated just like a literal of the same kind.
      kind = bound.kind;
      text = bound.text;
      boolean = bound.boolean;
    } else {
      text = literal.Value(m_scratch[v]);
    }
    const size_t column = places[v];
    const Column& c = columns[column];
    xlsx::CellInput& out = m_row[column];
    // Builds the exception without throwing it, so that each caller's throw is visible where the
    // flow ends.
    auto mismatch = [&](const char* what) {
      return SqlException(SqlErrorCode::TypeMismatch, "data type mismatch: " + ShownValue(text) + " is not " + what +
                                                          " (column " + Quoted(c.name) + " of table " + Quoted(table) +
                                                          ")");
    };
    if (kind == Literal::Kind::Null) continue;
    // Such a column stores a number, boolean or date as its own kind of cell, whatever the
    // declared type. Text falls through to the switch and is handled by the column's kind.
    if (c.traits.keepsKinds && kind != Literal::Kind::Text) {
      double v2 = 0;
      if (kind == Literal::Kind::Number) {
        if (!sql::ParseNumber(text, v2)) throw mismatch("a number");
        out = xlsx::CellInput::Number(v2);
        continue;
      }
      if (kind == Literal::Kind::Boolean) {
        out = xlsx::CellInput::Boolean(boolean);
        continue;
      }
      if (kind == Literal::Kind::Date) {
        const sql::DateFit fit = sql::ParseDateValue(text, m_book.Uses1904Dates(), v2);
        if (fit == sql::DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        // A real date that the workbook's date system cannot express is kept as its trimmed text
        // instead of being refused. The DateTime case below does the same.
        if (fit == sql::DateFit::OutOfRange)
          out = xlsx::CellInput::Text(TrimView(text, kBlanks));
        else
          out = xlsx::CellInput::Date(v2, DateFormat(sql::DateStyleOfValue(text), sql::HasMilliseconds(v2)));
        continue;
      }
    }
    switch (c.kind) {
      case ColumnKind::Text: {
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so a text of at most 32,767 bytes
        // is sure to fit and needs no counting. Longer ones are counted, since 40,000 bytes of
        // accented letters may be only 20,000 units.
        const int64_t units = text.size() <= xlsx::kMaxCellTextUnits ? 0 : xlsx::Utf16Length(text);
        if (units < 0) throw mismatch("valid UTF-8 text");
        if (units > xlsx::kMaxCellTextUnits)
          throw SqlException(SqlErrorCode::Limit, "value too long for a cell: " + std::to_string(units) +
                                                      " characters in column " + Quoted(c.name) + " of table " +
                                                      Quoted(table) + " (a cell holds at most 32,767)");
        out = xlsx::CellInput::Text(text);
        break;
      }
      case ColumnKind::Number:
      case ColumnKind::Currency: {
        double number = 0;
        // Cleared when a double would lose digits of the number as written. Such a value is stored
        // as text, so that a long identifier keeps all its digits. Columns of a floating type
        // accept the rounding.
        bool exact = true;
        if (kind == Literal::Kind::Boolean)
          number = boolean ? 1 : 0;
        else if (kind == Literal::Kind::Date)
          throw mismatch("a number");
        else if (!sql::ParseNumber(text, number))
          throw mismatch("a number");
        else
          exact = c.traits.floating || sql::NumberFitsDouble(text);
        // A currency column has the currency limits whatever range its traits give.
        const sql::NumberRange range = c.kind == ColumnKind::Currency ? sql::NumberRange::Currency : c.traits.range;
        if (const std::optional<RangeLimits> limits = LimitsOf(range)) {
          // Both ends are allowed: a SHORT takes 32767 and refuses 32768. The error repeats the
          // number as it was written.
          if (number < limits->low || number > limits->high)
            throw SqlException(SqlErrorCode::TypeMismatch,
                               std::string("numeric value out of range: ") + std::string(TrimView(text, kBlanks)) +
                                   " does not fit column " + Quoted(c.name) + " of table " + Quoted(table) + " (a " +
                                   limits->type + " holds " + limits->text + ")");
          if (range == sql::NumberRange::Currency) {
            // Currency keeps four decimals: 1.23456 becomes 12345.6, rounds to 12346 and is stored
            // as 1.2346. The rounded value is what the type holds, so it goes in as a number even
            // if the written digits did not fit a double.
            number = std::nearbyint(number * 10000.0) / 10000.0;
            exact = true;
          }
        }
        out = exact ? xlsx::CellInput::Number(number) : xlsx::CellInput::Text(TrimView(text, kBlanks));
        break;
      }
      case ColumnKind::DateTime: {
        double serial = 0;
        // A number is taken as a date serial as it stands, in the workbook's own date system; only
        // texts and date literals are parsed as dates.
        if (kind == Literal::Kind::Number) {
          if (!sql::ParseNumber(text, serial)) throw mismatch("a date");
        } else if (kind != Literal::Kind::Text && kind != Literal::Kind::Date) {
          throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        } else {
          const sql::DateFit fit = sql::ParseDateValue(text, m_book.Uses1904Dates(), serial);
          if (fit == sql::DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
          if (fit == sql::DateFit::OutOfRange) {
            out = xlsx::CellInput::Text(TrimView(text, kBlanks));
            break;
          }
        }
        // The column's type chooses the format, unlike in columns that keep each value's kind,
        // where the value's own text chooses it. Milliseconds are shown only if this value has
        // some.
        out = xlsx::CellInput::Date(serial, DateFormat(c.traits.dateStyle, sql::HasMilliseconds(serial)));
        break;
      }
      case ColumnKind::Boolean: {
        bool b = false;
        if (kind == Literal::Kind::Boolean) {
          b = boolean;
        } else if (kind == Literal::Kind::Date) {
          throw mismatch("a yes/no value");
        } else if (kind == Literal::Kind::Number) {
          double number = 0;
          sql::ParseNumber(text, number);
          b = number != 0;
        } else if (!ParseBoolean(text, b)) {
          throw mismatch("a yes/no value");
        }
        out = xlsx::CellInput::Boolean(b);
        break;
      }
    }
  }
  added->writer.AppendRow(m_row);
  // Counts the rows of all tables and never goes down, also when a table is dropped, so its
  // difference from m_rowsAtSave cannot wrap below zero.
  ++m_rows;
  m_dirty = true;
}

// Removes a table's sheet together with the table's own name; works on sheets from the file as
// well as on those of this session.
void XlsxTarget::Drop(const sql::Statement& tree) {
  CheckWritable();
  std::string scratch;
  const std::string table(tree.table.Value(scratch));
  const std::optional<size_t> tab = FindTab(table);
  if (!tab) throw SqlException(SqlErrorCode::NoSuchTable, "no such table: " + Quoted(table));
  // Only worksheets count. The last one stays, because the workbook would be left without a table
  // sheet.
  size_t worksheets = 0;
  for (const xlsx::SheetInfo& info : m_book.Sheets()) worksheets += info.kind == xlsx::SheetKind::Worksheet;
  if (worksheets == 1)
    throw SqlException(SqlErrorCode::ReadOnly,
                       "table " + Quoted(table) + " is the workbook's only sheet, which cannot be dropped");
  const std::string sheet = m_book.Sheets()[*tab].name;
  if (Added* added = FindAdded(table)) {
    m_book.RemoveName(added->definedName, std::nullopt);
    m_added.erase(std::find_if(m_added.begin(), m_added.end(), [&](const auto& a) { return a.get() == added; }));
  }
  // The table's own name goes with its sheet (other names that refer to the sheet become
  // #REF!, as Excel leaves them).
  for (const xlsx::DefinedName& defined : m_book.Names()) {
    const std::optional<std::string> covered = SheetOfArea(defined.formula);
    if (!defined.localSheet && covered && xlsx::SameSheetName(*covered, sheet) &&
        (sql::SameName(defined.name, table) || sql::SameName(defined.name, sql::DefinedNameFor(sheet))))
      m_book.RemoveName(defined.name, std::nullopt);
  }
  // The sheet goes last: the tab index must still hold up to here, and the names were recognised
  // by formulas that still refer to this sheet.
  m_book.RemoveSheet(*tab);
  m_dirty = true;
}

// Renames a table's sheet and the defined name that belongs to it. Callers reach it directly and
// not through Run, so errors arrive as SqlException. It does not call AfterChange: the new name
// reaches the disk with the next save.
void XlsxTarget::Rename(const std::string& table, const std::string& newName) {
  CheckWritable();
  const std::optional<size_t> tab = FindTab(table);
  if (!tab) throw SqlException(SqlErrorCode::NoSuchTable, "no such table: " + Quoted(table));
  const std::string sheet = m_book.Sheets()[*tab].name;
  Added* added = FindAdded(table);
  // A copy of the table's own name entry, if it has one. Names over the sheet that match neither
  // the sheet nor the table as given are not renamed.
  std::optional<xlsx::DefinedName> own;
  for (const xlsx::DefinedName& defined : m_book.Names())
    if (!defined.localSheet && SheetOfArea(defined.formula) &&
        xlsx::SameSheetName(*SheetOfArea(defined.formula), sheet) &&
        (sql::SameName(defined.name, sql::DefinedNameFor(sheet)) || sql::SameName(defined.name, table)))
      own = defined;
  try {
    if (sheet != newName) m_book.RenameSheet(*tab, newName);
    if (own) {
      // The formula followed the sheet; the name follows the table.
      for (const xlsx::DefinedName& defined : m_book.Names())
        if (sql::SameName(defined.name, own->name) && !defined.localSheet) own = defined;
      m_book.RemoveName(own->name, std::nullopt);
      own->name = sql::DefinedNameFor(newName);
      m_book.SetName(*own);
    }
  } catch (const xlsx::Error& e) {
    throw FromLibrary(e);
  }
  // Updated after the library has accepted the new name, so a failed rename leaves this entry
  // matching its sheet.
  if (added) {
    added->table = newName;
    added->definedName = sql::DefinedNameFor(newName);
  }
  m_dirty = true;
}

// Answers a SELECT without WHERE by reading the sheet row by row. COUNT(*) keeps no rows, so its
// memory does not grow with the sheet; a SELECT of columns collects them all before it builds the
// result.
void XlsxTarget::Select(const sql::Statement& tree, XlsxResult& result) {
  if (tree.whereRoot >= 0)
    throw SqlException(SqlErrorCode::Syntax, "WHERE is not supported on an Excel 2007+ workbook (.xlsx, .xlsm) yet");
  std::string scratch;
  const std::string table(tree.table.Value(scratch));
  const std::optional<size_t> tab = FindTab(table);
  if (!tab) throw SqlException(SqlErrorCode::NoSuchTable, "no such table: " + Quoted(table));
  result.returnsRows = true;
  // The rows of a sheet created in this session have gone to its writer and are not read back
  // here. Only their number is known, which is the writer's count less the header row.
  if (Added* added = FindAdded(table)) {
    if (!tree.selectCount)
      throw SqlException(SqlErrorCode::ReadOnly, "the rows of table " + Quoted(table) +
                                                     " are read from the file once the workbook has been saved");
    result.columns = {"Expr1000"};
    result.kinds = {ColumnKind::Number};
    result.count = true;
    result.rows.push_back({std::to_string(added->writer.RowCount() - 1)});
    return;
  }
  std::vector<std::string> header;
  uint64_t count = 0;
  std::vector<std::vector<xlsx::CellValue>> rows;
  xlsx::ReadSheetRows(m_book, *tab, [&](const xlsx::RowValues& row) {
    // Only the sheet's very first row is a header. If the first row the reader delivers lies
    // lower, no header is taken, and COUNT(*) counts that row as data.
    if (header.empty() && count == 0 && rows.empty() && row.row == 0) {
      // Empty cells are not delivered, so gaps get made-up names that keep header[i] at sheet
      // column i. With cells in A and C only, the names are A's text, F2 and C's text.
      for (const xlsx::CellValue& cell : row.cells) {
        while (header.size() < cell.col) header.push_back("F" + std::to_string(header.size() + 1));
        header.push_back(cell.type == xlsx::CellType::Text ? cell.text : sql::FormatNumber(cell.number));
      }
      return true;
    }
    ++count;
    if (!tree.selectCount) rows.push_back(row.cells);
    return true;
  });
  if (tree.selectCount) {
    result.columns = {"Expr1000"};
    result.kinds = {ColumnKind::Number};
    result.count = true;
    result.rows.push_back({std::to_string(count)});
    return;
  }
  // The sheet columns to return, in the order asked for. As header positions equal sheet columns,
  // these numbers compare directly with cell.col below.
  std::vector<size_t> wanted;
  if (tree.selectStar) {
    for (size_t i = 0; i < header.size(); ++i) wanted.push_back(i);
  } else {
    for (const sql::Name& name : tree.selectColumns) {
      std::string s;
      const std::string_view n = name.Value(s);
      size_t i = 0;
      while (i < header.size() && !sql::SameName(header[i], n)) ++i;
      if (i == header.size())
        throw SqlException(SqlErrorCode::NoSuchColumn, "table " + Quoted(table) + " has no column named " + Quoted(n));
      wanted.push_back(i);
    }
  }
  for (size_t i : wanted) {
    result.columns.push_back(header[i]);
    // The columns of a sheet have no declared type here, so all are given as text; cellKinds tells
    // what each cell really is.
    result.kinds.push_back(ColumnKind::Text);
  }
  for (const std::vector<xlsx::CellValue>& cells : rows) {
    // Cells absent from the row stay empty with kind Null. rows and cellKinds grow together, one
    // entry each per row.
    std::vector<std::optional<std::string>> out(wanted.size());
    std::vector<sql::CellKind>& kinds = result.cellKinds.emplace_back(wanted.size(), sql::CellKind::Null);
    for (const xlsx::CellValue& cell : cells) {
      // Goes through all the wanted columns without stopping at a match, because a SELECT may name
      // one column twice.
      for (size_t w = 0; w < wanted.size(); ++w) {
        if (wanted[w] != cell.col) continue;
        switch (cell.type) {
          case xlsx::CellType::Text:
            out[w] = cell.text;
            kinds[w] = sql::CellKind::Text;
            break;
          case xlsx::CellType::Error:
            out[w] = cell.text;
            kinds[w] = sql::CellKind::Error;
            break;
          case xlsx::CellType::Number:
            out[w] =
                cell.date ? sql::FormatDateTime(cell.number, m_book.Uses1904Dates()) : sql::FormatNumber(cell.number);
            kinds[w] = cell.date ? sql::CellKind::Date : sql::CellKind::Number;
            break;
          case xlsx::CellType::Boolean:
            out[w] = cell.number != 0 ? "1" : "0";
            kinds[w] = sql::CellKind::Boolean;
            break;
          default:
            break;
        }
      }
    }
    result.rows.push_back(std::move(out));
  }
}

// Runs a SELECT in the .xls engine over a copy of the sheets it names. Copying only those spares
// the cost of the others, and a sheet too wide for the model fails only the statements that use
// it.
void XlsxTarget::SelectInEngine(const sql::PreparedStatement& statement, XlsxResult& result) {
  // The sheets the statement names (as "Name$", "Name$A1:C9", or a defined name over one), in
  // the order first named; a name that is no table (a column, an alias) names none.
  std::vector<size_t> tabs;
  std::string unsaved;
  for (const std::string& name : statement.Translated().candidates) {
    // A range's sheet ends at one of its '$' (a sheet's name may hold one too).
    std::optional<size_t> tab = FindTab(name);
    // Tries each '$' in turn as the end of the sheet name. For "A$B$C1:D2" it tries "A$" and then
    // "A$B$", which finds the sheet A$B if there is one.
    for (size_t dollar = name.find('$'); !tab && dollar != std::string::npos; dollar = name.find('$', dollar + 1))
      tab = FindTab(name.substr(0, dollar + 1));
    if (!tab || std::find(tabs.begin(), tabs.end(), *tab) != tabs.end()) continue;
    // A sheet added in this session is in the file once saved; the name may also be a column.
    if (FindAdded(m_book.Sheets()[*tab].name)) {
      // Remembered, not refused yet: the word may turn out to be a column. The error is raised
      // only if the engine then misses a table.
      if (unsaved.empty()) unsaved = name;
      continue;
    }
    tabs.push_back(*tab);
  }
  xls::Workbook model = XlsModelOf(
      m_book, tabs,
      "this statement can read in an Excel 2007+ workbook: WHERE, ORDER BY, GROUP BY, joins and ranges read the "
      "first 256 columns of a sheet (SELECT of columns or COUNT(*) without WHERE reads a sheet of any width)");
  // The program's reads: each cell as it is, telling its own kind.
  sql::Executor executor(model, sql::ExecutorOptions{.everyCell = true});
  // The statement outlives the cursor: shared without an owner.
  const std::shared_ptr<const sql::PreparedStatement> shared(std::shared_ptr<const void>(), &statement);
  std::unique_ptr<sql::RowCursor> cursor;
  sql::SqlError error;
  if (!executor.OpenCursor(shared, cursor, error)) {
    // The engine reports a missing table for a sheet that was left out of the model. The user did
    // create it, so the message says when its rows can be read instead.
    if (error.code == SqlErrorCode::NoSuchTable && !unsaved.empty())
      throw SqlException(SqlErrorCode::ReadOnly, "the rows of table " + Quoted(unsaved) +
                                                     " are read from the file once the workbook has been saved");
    throw SqlException(error.code, error.message);
  }
  result.returnsRows = true;
  result.columns = cursor->Columns();
  result.kinds = cursor->Kinds();
  const size_t width = result.columns.size();
  while (cursor->Next()) {
    std::vector<std::optional<std::string>>& row = result.rows.emplace_back(width);
    std::vector<sql::CellKind>& kinds = result.cellKinds.emplace_back(width, sql::CellKind::Null);
    for (size_t c = 0; c < width; ++c) {
      kinds[c] = cursor->Kind(c);
      if (!cursor->IsNull(c)) row[c] = cursor->Text(c);
    }
  }
  // Next returns false both at the end and on failure, so only this check tells a complete result
  // from one cut short.
  if (cursor->Failed()) throw SqlException(cursor->Error().code, cursor->Error().message);
}

// Lists worksheets with a '$' first, then the defined names that can serve as tables. A name
// already listed is not repeated, compared without case.
std::vector<std::string> XlsxTarget::TableNames() const {
  std::vector<std::string> names;
  for (const xlsx::SheetInfo& info : m_book.Sheets())
    if (info.kind == xlsx::SheetKind::Worksheet) names.push_back(info.name + "$");
  // The names over one area of a worksheet (CREATE TABLE's among them), as a .xls workbook's
  // tables are listed.
  auto listed = [&names](std::string_view name) {
    for (const std::string& n : names)
      if (sql::SameName(n, name)) return true;
    return false;
  };
  for (const xlsx::DefinedName& defined : m_book.Names()) {
    if (defined.localSheet || defined.hidden || defined.name.rfind("_xlnm.", 0) == 0) continue;
    const std::optional<std::string> sheet = SheetOfArea(defined.formula);
    if (sheet && m_book.FindSheet(*sheet) && !listed(defined.name)) names.push_back(defined.name);
  }
  // SetNames puts the names of new tables into the book only when it is saved, so before that they
  // are added from here.
  for (const auto& added : m_added)
    if (!listed(added->definedName)) names.push_back(added->definedName);
  return names;
}

// Describes a table's columns, or gives nothing when there is no such table. Tables of this
// session answer with their declared types and lengths; a sheet from the file has only header
// texts, so its columns are all text with no type name and length 0.
std::optional<std::vector<XlsxColumn>> XlsxTarget::Columns(const std::string& table) const {
  const std::optional<size_t> tab = FindTab(table);
  for (const auto& added : m_added) {
    if (!xlsx::SameSheetName(added->table, SheetPart(table)) && !sql::SameName(added->definedName, table)) continue;
    std::vector<XlsxColumn> columns;
    for (const Column& c : added->columns) columns.push_back({c.name, c.typeName, c.kind, c.length});
    return columns;
  }
  if (!tab) return std::nullopt;
  std::vector<XlsxColumn> columns;
  xlsx::ReadSheetRows(m_book, *tab, [&](const xlsx::RowValues& row) {
    // A sheet whose first row is empty has no header, and the answer is an empty list, not
    // nothing.
    if (row.row != 0) return false;
    for (const xlsx::CellValue& cell : row.cells) {
      while (columns.size() < cell.col)
        columns.push_back({"F" + std::to_string(columns.size() + 1), {}, ColumnKind::Text, 0});
      columns.push_back(
          {cell.type == xlsx::CellType::Text ? cell.text : sql::FormatNumber(cell.number), {}, ColumnKind::Text, 0});
    }
    return false;
  });
  return columns;
}

void XlsxTarget::SetNames() {
  // Each table's name covers its header and the rows so far, as CREATE TABLE's name does in a
  // .xls workbook.
  for (const auto& added : m_added) {
    // Without columns there is no area to name, and size() - 1 below would wrap around to a huge
    // column number.
    if (added->columns.empty()) continue;
    // With the table Orders, three columns and eight rows under the header, this gives
    // 'Orders'!$A$1:$C$9. It is built anew for each save because the area grows with the rows.
    std::string formula = FormulaSheet(added->table) + "!$A$1:$";
    formula += xlsx::ColumnName(static_cast<uint32_t>(added->columns.size() - 1));
    formula += "$" + std::to_string(added->writer.RowCount());
    try {
      m_book.SetName({added->definedName, std::nullopt, formula, false});
    } catch (const xlsx::Error&) {
      // A name Excel would not take stays out; the sheet holds the rows all the same.
    }
  }
}

// Writes the workbook to its path, or throws and leaves the counters alone, so that the changes
// still count as unsaved. The names are set before writing so that the file contains them.
void XlsxTarget::Save() {
  const auto start = std::chrono::steady_clock::now();
  // The lock keeps our own writers out; a file put in its place by hand is not written over.
  if (FileVersionAt(m_path) != m_fileVersion)
    throw xlsx::Error(xlsx::ErrorCode::Io, "the workbook '" + m_path +
                                               "' is not saved: another program replaced or changed the file since "
                                               "it was opened or saved last");
  SetNames();
  xlsx::SaveWorkbook(m_book, m_path);
  // Our own save changes the file's version. Without taking it anew, the next Save would mistake
  // this one for a change by another program.
  m_fileVersion = FileVersionAt(m_path);
  m_lastSaveEnd = std::chrono::steady_clock::now();
  m_lastSaveTook = m_lastSaveEnd - start;
  m_rowsAtSave = m_rows;
  m_dirty = false;
  ++m_saves;
}

// Saves now and then during a long series of changes, so that a crash loses only part of the work.
// A change of sheets needs no minimum number of rows, but the time since the last save counts for
// both kinds.
void XlsxTarget::AfterChange(bool structural) {
  if (!m_savePoints) return;
  if (!structural && m_rows - m_rowsAtSave < kSaveEveryRows) return;
  const auto now = std::chrono::steady_clock::now();
  // The wait grows with the duration of the last save, which keeps the share of time spent saving
  // bounded as the workbook gets larger. The minimum interval holds for small ones.
  const auto wait = std::max<std::chrono::steady_clock::duration>(kMinSaveInterval, kSaveSpacing * m_lastSaveTook);
  if (now - m_lastSaveEnd < wait) return;
  try {
    Save();
  } catch (const std::exception& e) {
    // The statement itself has succeeded, so the failure is not raised here. The first message is
    // kept until Commit reports it, as later ones often just follow from it.
    if (m_savePointError.empty()) m_savePointError = e.what();
    // Restarts the wait after a failure too; otherwise each further INSERT would try the whole
    // save again.
    m_lastSaveEnd = std::chrono::steady_clock::now();
  }
}

// Saves what is not yet on disk and reports failures, including those of earlier save points. A
// read-only workbook has nothing to save and returns at once.
void XlsxTarget::Commit() {
  if (!m_readOnlyReason.empty()) return;
  std::string pointError;
  // Taking the message out clears it, so a failed save point is reported by one Commit only.
  std::swap(pointError, m_savePointError);
  if (m_dirty) {
    // Read before the save for use in its error message; it counts the rows that would be lost if
    // the program ended now.
    const uint64_t unsaved = m_rows - m_rowsAtSave;
    try {
      Save();
    } catch (const std::exception& e) {
      throw xlsx::Error(xlsx::ErrorCode::Io, std::string(e.what()) + " (" + std::to_string(unsaved) +
                                                 " rows written since the last save are not on disk)");
    }
  }
  // Reached only when the changes are on disk or there were none. The caller still learns that a
  // save point failed in between.
  if (!pointError.empty()) throw xlsx::Error(xlsx::ErrorCode::Io, "a save point failed: " + pointError);
}

}  // namespace transita::jet
