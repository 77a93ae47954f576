// Executor of the workbook SQL engine: the engine's own statements against the tables of
// TableStore, every other one through SQLite over virtual tables of the workbook.
#include "excel/sql/Executor.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "excel/sql/JetFunctions.h"
#include "excel/sql/SqliteTables.h"

#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/Strings.h"

namespace transita::sql {
namespace {

// For error messages: a quote inside the name is not doubled, so the result is not fit to be
// pasted into SQL.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A value shown in an error: quoted as SQL writes it, the first 40 bytes.
std::string ShownValue(std::string_view v) {
  std::string out = "'";
  // A value of 40 bytes is shown whole; one of 41 shows its first 40 and "...".
  out += v.size() > 40 ? std::string(v.substr(0, 40)) + "..." : std::string(v);
  out += "'";
  return out;
}

// Folds A to Z alone and ignores the locale, so the bytes of UTF-8 letters pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `lower` must already be in lower case: only the letters of `a` are folded.
bool EqualsLower(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lower[i]) return false;
  return true;
}

// Reads the words and numbers a yes/no column accepts as text, blanks around them ignored. `value`
// is written only when the result is true; a text such as "2" is refused.
bool ParseBoolean(std::string_view text, bool& value) {
  const std::string_view s = TrimView(text, kBlanks);
  for (std::string_view t : {"true", "yes", "on", "1", "-1"})
    if (EqualsLower(s, t)) return value = true, true;
  for (std::string_view f : {"false", "no", "off", "0"})
    if (EqualsLower(s, f)) return value = false, true;
  return false;
}

// Throws a Parameter error naming the first marker that has no value.
void CheckBound(const std::vector<BoundValue>& bindings) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (bindings[i].bound) continue;
    throw SqlException(SqlErrorCode::Parameter, "no value is bound to parameter " + std::to_string(i + 1) +
                                                    " (the statement has " + std::to_string(bindings.size()) +
                                                    (bindings.size() == 1 ? " ? marker)" : " ? markers)"));
  }
}

// The SqlError of an exception the executor caught: its own, or one of the workbook library's.
SqlError ErrorOf(const xls::Error& e) {
  // Codes with no counterpart below stay Internal; the library's own message is kept in each case.
  SqlErrorCode code = SqlErrorCode::Internal;
  if (e.code() == xls::ErrorCode::Limit)
    code = SqlErrorCode::Limit;
  else if (e.code() == xls::ErrorCode::ReadOnly)
    code = SqlErrorCode::ReadOnly;
  else if (e.code() == xls::ErrorCode::InvalidArgument)
    code = SqlErrorCode::InvalidName;
  return SqlError{code, e.what()};
}

// The type name a column not declared by CREATE TABLE is kept as when ALTER TABLE declares the
// table's columns.
const char* TypeNameOf(ColumnKind kind) {
  // The name is more than a label: LookUp derives the column's traits (floating, decimal, date
  // style, range) from it once ALTER TABLE has put it into a declaration.
  switch (kind) {
    case ColumnKind::Text:
      return "TEXT";
    case ColumnKind::Number:
      return "DOUBLE";
    case ColumnKind::Currency:
      return "CURRENCY";
    case ColumnKind::DateTime:
      return "DATETIME";
    case ColumnKind::Boolean:
      return "BIT";
  }
  return "TEXT";
}

// The bounds of a declared number type, both inclusive, with the range and the type as the error
// message writes them.
struct RangeLimits {
  double low, high;
  const char* text;
  const char* type;
};

// Any has no limits and gives 0 to 0, which would refuse every number but 0; a caller must test
// for Any before it compares.
RangeLimits LimitsOf(NumberRange range) {
  switch (range) {
    case NumberRange::Long:
      return {-2147483648.0, 2147483647.0, "-2,147,483,648 to 2,147,483,647", "LONG"};
    case NumberRange::Short:
      return {-32768.0, 32767.0, "-32,768 to 32,767", "SHORT"};
    case NumberRange::Byte:
      return {0.0, 255.0, "0 to 255", "BYTE"};
    case NumberRange::Currency:
      return {-922337203685477.5808, 922337203685477.5807, "-922,337,203,685,477.5808 to 922,337,203,685,477.5807",
              "CURRENCY"};
    case NumberRange::Any:
      break;
  }
  return {0, 0, "", ""};
}

}  // namespace

Executor::Executor(xls::Workbook& workbook, ExecutorOptions options) : m_store(workbook), m_options(options) {
  m_store.SetGuessOptions(GuessOptions{options.guessRows, options.mixedAsText, options.everyCell});
}

// The engine was built on a reference to this executor, so it goes first, while the store and the
// other members still exist.
Executor::~Executor() { m_engine.reset(); }

// Tables already looked up carry kinds guessed under the old options, so they are forgotten and
// guessed anew at their next use.
void Executor::SetOptions(const ExecutorOptions& options) {
  m_options = options;
  m_store.SetGuessOptions(GuessOptions{options.guessRows, options.mixedAsText, options.everyCell});
  InvalidateCache();
}

// Forgets the tables looked up so far. References that Resolve handed out end here, so callers
// copy what they still need before calling this. Declarations in m_declared are kept.
void Executor::InvalidateCache() {
  m_cache.clear();
  Changed(true);
  if (m_engine) m_engine->Invalidate();
}

// m_changes rises with each call, m_structure only when the caller says that more than appended
// rows may differ: an INSERT passes false, while InvalidateCache and an UPDATE or DELETE run by
// SQLite pass true.
void Executor::Changed(bool structure) {
  ++m_changes;
  if (structure) ++m_structure;
}

// Made at first need, so a program that runs only statements of the executor's own never starts
// SQLite.
SqliteEngine& Executor::Engine() {
  if (!m_engine) m_engine = std::make_unique<SqliteEngine>(*this);
  return *m_engine;
}

bool Executor::Execute(std::string_view sql, ExecuteResult& result) {
  // Prepare writes its error straight into the result, so the lines below reset the other fields
  // and leave the error alone.
  if (m_adhoc.Prepare(sql, result.error)) return Execute(m_adhoc, result);
  result.ok = false;
  result.hasRows = false;
  result.rows.Clear();
  result.rowsAffected = 0;
  return false;
}

// The border where exceptions become results: Run and what it calls throw, and callers of this get
// false with an error and no rows. Only SqlException and xls::Error are caught; others, such as a
// failed allocation, pass through.
bool Executor::Execute(const PreparedStatement& statement, ExecuteResult& result) {
  result.ok = false;
  result.error = SqlError{};
  result.hasRows = false;
  result.rows.Clear();
  result.rowsAffected = 0;
  try {
    Run(statement, result);
  } catch (const SqlException& e) {
    result.error = SqlError{e.code(), e.what()};
    result.hasRows = false;
    result.rows.Clear();
    return false;
  } catch (const xls::Error& e) {
    result.error = ErrorOf(e);
    result.hasRows = false;
    result.rows.Clear();
    // An error of the workbook library can come from the middle of a change, so what was
    // remembered about the tables is no longer relied on.
    InvalidateCache();
    return false;
  }
  result.ok = true;
  return true;
}

void Executor::Run(const PreparedStatement& statement, ExecuteResult& result) {
  // Checked before anything runs, so a missing value stops the statement before the workbook is
  // touched, and the conversions below can read each binding without asking whether it is bound.
  CheckBound(statement.Bindings());
  // Asked before the kind, because an INSERT can go either way: those that need SQLite leave here,
  // and the others reach RunInsert below.
  if (statement.RunsInSqlite()) return RunSqlite(statement, result);
  switch (statement.Kind()) {
    case StatementKind::CreateTable:
      return RunCreate(statement);
    case StatementKind::Insert:
      return RunInsert(statement, result);
    case StatementKind::DropTable:
      return RunDrop(statement);
    case StatementKind::AlterTable:
      return RunAlter(statement);
    case StatementKind::Select:
    case StatementKind::Update:
    case StatementKind::Delete:
    case StatementKind::None:
      break;
  }
  throw SqlException(SqlErrorCode::Internal, "the statement was not prepared");
}

// Adds a hint where the likely slip can be seen. With a sheet Data, the name Data gets "[Data$]"
// suggested; Dta$A1:B2 without a sheet Dta is told that no such worksheet exists. Dta$ alone gets
// no hint.
std::string Executor::NoSuchTableMessage(std::string_view key) const {
  std::string message = "no such table: " + Quoted(key);
  const size_t dollar = key.find('$');
  if (dollar == std::string_view::npos) {
    if (m_store.Workbook().FindSheet(key)) message += " (the worksheet of that name is [" + std::string(key) + "$])";
  } else if (dollar + 1 < key.size() && !m_store.Workbook().FindSheet(key.substr(0, dollar))) {
    message += " (no worksheet is called \"" + std::string(key.substr(0, dollar)) + "\")";
  }
  return message;
}

// Finds a table in the workbook and lays its declaration, if one still holds, over the guessed
// kinds. Columns are matched by position, which works because DeclaredColumnsOf gives a
// declaration only for the very header it was recorded with.
std::optional<TableRef> Executor::LookUp(std::string_view name) {
  std::optional<TableRef> found = m_store.Find(name);
  if (!found) return found;
  if (const std::vector<DeclaredColumn>* declared = DeclaredColumnsOf(*found)) {
    found->traits.resize(declared->size());
    for (size_t i = 0; i < declared->size(); ++i) {
      const DeclaredColumn& column = (*declared)[i];
      found->kinds[i] = column.kind;
      found->traits[i] =
          ColumnTraits{IsFloatingType(column.typeName), DateStyleOf(column.typeName), NumberRangeOf(column.typeName),
                       IsDecimalType(column.typeName), KeepsValueKinds(column.typeName)};
    }
  }
  return found;
}

// Returns the cached entry itself, so that RunInsert's Append can keep its end row current. The
// reference is good only until the cache changes: another Resolve may add an entry, and
// InvalidateCache clears them all.
TableRef& Executor::Resolve(const Name& name) {
  const std::string_view key = name.Value(m_nameScratch);
  for (CachedTable& c : m_cache)
    if (c.key.size() == key.size() && SameName(c.key, key)) return c.table;
  std::optional<TableRef> found = LookUp(key);
  if (!found) throw SqlException(SqlErrorCode::NoSuchTable, NoSuchTableMessage(key));
  // The key may be a view into m_nameScratch, which the next name overwrites; the cache therefore
  // keeps a copy.
  m_cache.push_back(CachedTable{std::string(key), std::move(*found)});
  return m_cache.back().table;
}

size_t Executor::ColumnIndex(const TableRef& table, const Name& column) {
  // Shares m_nameScratch with Resolve, so a view of an earlier name must not be held across this
  // call.
  const std::string_view name = column.Value(m_nameScratch);
  // The first match wins: of two columns with the same header, a name reaches the left one.
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (SameName(table.columns[i], name)) return i;
  throw SqlException(SqlErrorCode::NoSuchColumn, "no such column: " + Quoted(name) + " in table " + Quoted(table.name));
}

void Executor::RunCreate(const PreparedStatement& statement) {
  std::vector<std::string> names;
  std::vector<ColumnKind> kinds;
  names.reserve(statement.DeclaredColumns().size());
  for (const DeclaredColumn& column : statement.DeclaredColumns()) {
    names.push_back(column.name);
    kinds.push_back(column.kind);
  }
  // Done before the sheet is made, so that no older lookup survives even if Create throws.
  InvalidateCache();
  const TableRef created = m_store.Create(statement.TableName(), names, kinds, statement.Tree().createMode);
  // The declared columns hold for the sheet under its header as it is (an existing sheet that
  // IF NOT EXISTS took may write its names in another case): rows written from now on are
  // converted by them.
  const std::string& sheet = m_store.SheetOf(created).Name();
  std::vector<DeclaredColumn> columns = statement.DeclaredColumns();
  // A sheet that IF NOT EXISTS took may have more or fewer columns than were declared. With 2
  // declared and 3 in the sheet, the third gets a default declaration; LookUp needs one entry per
  // column.
  columns.resize(created.ColumnCount());
  m_declared[xls::FoldedKey(sheet)] = DeclaredTable{sheet, created.columns, std::move(columns)};
}

// Gives the declaration that holds for a table, or null when its kinds are to be guessed. The
// pointer looks into m_declared and ends when that entry is erased or replaced.
const std::vector<DeclaredColumn>* Executor::DeclaredColumnsOf(const TableRef& table) const {
  if (m_declared.empty() || table.sheet >= m_store.Workbook().SheetCount()) return nullptr;
  const std::string& sheet = m_store.SheetOf(table).Name();
  const auto found = m_declared.find(xls::FoldedKey(sheet));
  if (found == m_declared.end() || !SameName(found->second.sheet, sheet)) return nullptr;
  // The header is compared exactly. Once a header cell is edited, or when the table is a range
  // covering other columns, the declaration no longer applies.
  return found->second.header == table.columns ? &found->second.columns : nullptr;
}

void Executor::RunDrop(const PreparedStatement& statement) {
  // The table and the sheet's name are taken as copies: InvalidateCache destroys the entry Resolve
  // returned, and after Drop there is no sheet left to ask for its name.
  const TableRef table = Resolve(statement.Tree().table);
  const std::string sheet = m_store.SheetOf(table).Name();
  InvalidateCache();
  m_store.Drop(table);
  m_declared.erase(xls::FoldedKey(sheet));
}

void Executor::RunAlter(const PreparedStatement& statement) {
  // Refuses a read-only workbook before the table is looked up or any declaration is touched.
  m_store.CheckWritable();
  // A copy, because InvalidateCache below ends the cached entry while AddColumn still needs the
  // table.
  TableRef table = Resolve(statement.Tree().table);
  const DeclaredColumn& added = statement.DeclaredColumns().at(0);
  const std::vector<DeclaredColumn>* declared = DeclaredColumnsOf(table);
  // The table's columns as declared, the new one after them: a table read from its rows keeps
  // the kinds guessed for it now.
  std::vector<DeclaredColumn> columns;
  if (declared) {
    // Copied as well, since the declaration it points to is erased further down.
    columns = *declared;
  } else {
    for (size_t i = 0; i < table.ColumnCount(); ++i)
      columns.push_back(DeclaredColumn{table.columns[i], TypeNameOf(table.kinds[i]), table.kinds[i], 0});
  }
  const std::string sheet = m_store.SheetOf(table).Name();
  // Comes after the last use of `declared` and of the guessed kinds, and before the sheet gets its
  // new column.
  InvalidateCache();
  m_store.AddColumn(table, added.name, added.kind);
  columns.push_back(added);
  m_declared.erase(xls::FoldedKey(sheet));
  // The header as the sheet's table reads it now (a defined name over part of a sheet reads
  // its own columns; the declaration is kept for the sheet's table as CREATE TABLE keeps it).
  if (const std::optional<TableRef> whole = m_store.Find(sheet + "$"); whole && whole->columns.size() == columns.size())
    m_declared[xls::FoldedKey(sheet)] = DeclaredTable{sheet, whole->columns, std::move(columns)};
  else
    m_declared[xls::FoldedKey(sheet)] = DeclaredTable{sheet, table.columns, std::move(columns)};
}

// Brings a literal of the statement and a value bound to a marker to one form, so both follow the
// rules of ConvertScalar. The text may be a view into `scratch`, so each value of a row needs a
// scratch of its own that lives until the row is stored.
void Executor::ConvertValue(const TableRef& table, size_t column, const Literal& written,
                            const std::vector<BoundValue>& bindings, xls::CellInput& out, std::string& scratch) {
  Scalar value;
  if (written.kind != Literal::Kind::Parameter) {
    value.kind = written.kind;
    value.text = written.Value(scratch);
    value.boolean = written.boolean;
  } else {
    const BoundValue& bound = bindings[written.parameter];
    value.kind = bound.kind;
    value.text = bound.text;
    value.boolean = bound.boolean;
  }
  ConvertScalar(table, column, value, out, scratch);
}

// Turns one value into the cell its column takes. Null gives an empty cell; a column that keeps
// kinds follows the value; otherwise the column's kind decides. It throws instead of storing a
// value that does not fit, and touches no row, so callers can convert a whole row before writing
// any of it.
void Executor::ConvertScalar(const TableRef& table, size_t column, const Scalar& literal, xls::CellInput& out,
                             std::string& scratch) {
  if (literal.kind == Literal::Kind::Null) {
    out = xls::CellInput::Empty();
    return;
  }
  const std::string_view text = literal.text;
  // A table without a declaration may have no traits; its columns then get the defaults.
  const ColumnTraits traits = column < table.traits.size() ? table.traits[column] : ColumnTraits{};
  // Builds the exception without throwing it, so each place of use says `throw` and visibly ends
  // there.
  auto mismatch = [&](const char* what) {
    return SqlException(SqlErrorCode::TypeMismatch, "data type mismatch: " + ShownValue(text) + " is not " + what +
                                                        " (column " + Quoted(table.columns[column]) + " of table " +
                                                        Quoted(table.name) + ")");
  };
  // Text is left out here and goes through the column's kind below, as in any other column.
  if (traits.keepsKinds && literal.kind != Literal::Kind::Text) {
    // A column that keeps each value's kind: a number, a yes/no value or a date lands as one,
    // whatever the other cells of the column hold.
    switch (literal.kind) {
      case Literal::Kind::Number: {
        double v = 0;
        if (!ParseNumber(text, v)) throw mismatch("a number");
        out = xls::CellInput::Number(v);
        return;
      }
      case Literal::Kind::Boolean:
        out = xls::CellInput::Boolean(literal.boolean);
        return;
      case Literal::Kind::Date: {
        double v = 0;
        // The day number depends on the workbook's date system: the same date has a different
        // number when days are counted from 1904.
        const DateFit fit = ParseDateValue(text, m_store.Workbook().Uses1904Dates(), v);
        if (fit == DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        if (fit == DateFit::OutOfRange) {
          out = xls::CellInput::Text(TrimView(text, kBlanks));
          return;
        }
        // The column declares no date style of its own, so the style is taken from how this value
        // was written.
        out = xls::CellInput::Number(v, m_store.DateFormat(DateStyleOfValue(text), HasMilliseconds(v)));
        return;
      }
      default:
        break;
    }
  }
  switch (table.kinds[column]) {
    case ColumnKind::Text: {
      // A text of at most 32,767 bytes has at most as many UTF-16 units; the workbook checks
      // that it is valid UTF-8 as it stores it.
      const int64_t units = text.size() <= xls::kMaxCellTextUnits ? 0 : xls::Utf16Length(text);
      if (units < 0) throw mismatch("valid UTF-8 text");
      if (units > xls::kMaxCellTextUnits)
        throw SqlException(SqlErrorCode::Limit,
                           "value too long for a cell: " + WithThousands(static_cast<uint64_t>(units)) +
                               " characters in column " + Quoted(table.columns[column]) + " of table " +
                               Quoted(table.name) + " (a cell holds at most 32,767)");
      out = xls::CellInput::Text(text);
      return;
    }
    case ColumnKind::Number:
    case ColumnKind::Currency: {
      double v = 0;
      // Turns false only for a number read from text with more digits than a double keeps, in a
      // column of no floating type. 12345678901234567890 as a double would become
      // 12345678901234567168, so such a value is stored as text.
      bool exact = true;
      if (literal.kind == Literal::Kind::Boolean)
        v = literal.boolean ? 1 : 0;
      else if (literal.kind == Literal::Kind::Date)
        throw mismatch("a number");
      else if (literal.hasNumber)
        v = literal.number;
      else if (!ParseNumber(text, v))
        throw mismatch("a number");
      else
        exact = traits.floating || NumberFitsDouble(text);
      // A currency column has its own range whatever its traits say; other columns use the
      // declared one, which is Any when nothing limits them.
      const NumberRange range = table.kinds[column] == ColumnKind::Currency ? NumberRange::Currency : traits.range;
      if (range != NumberRange::Any) {
        const RangeLimits limits = LimitsOf(range);
        // The bounds themselves fit: a SHORT takes 32767 and refuses 32768. Only the range is
        // tested here; a fraction is not rounded.
        if (v < limits.low || v > limits.high)
          throw SqlException(SqlErrorCode::TypeMismatch,
                             std::string(kRangePrefix) + ": " + std::string(TrimView(text, kBlanks)) +
                                 " does not fit column " + Quoted(table.columns[column]) + " of table " +
                                 Quoted(table.name) + " (a " + limits.type + " holds " + limits.text + ")");
        if (range == NumberRange::Currency) {
          // A CURRENCY holds ten-thousandths.
          v = std::nearbyint(v * 10000.0) / 10000.0;
          exact = true;
        }
      }
      if (!exact) {
        // More digits than a number cell holds: the text keeps them all.
        out = xls::CellInput::Text(TrimView(text, kBlanks));
        return;
      }
      out = xls::CellInput::Number(v);
      return;
    }
    case ColumnKind::DateTime: {
      double v = 0;
      // A number, given as a double or as digits, is taken as the day number itself and skips date
      // parsing; a yes/no value is refused, and text must read as a date.
      if (literal.hasNumber) {
        v = literal.number;
      } else if (literal.kind == Literal::Kind::Number) {
        if (!ParseNumber(text, v)) throw mismatch("a date");
      } else if (literal.kind != Literal::Kind::Text && literal.kind != Literal::Kind::Date) {
        throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
      } else {
        const DateFit fit = ParseDateValue(text, m_store.Workbook().Uses1904Dates(), v);
        if (fit == DateFit::NotADate) throw mismatch("a date (yyyy-mm-dd hh:mm:ss)");
        if (fit == DateFit::OutOfRange) {
          // A date before the workbook's first day or past 9999-12-31 stays as it was written.
          out = xls::CellInput::Text(TrimView(text, kBlanks));
          return;
        }
      }
      // The cell holds a plain number; its format is what makes it a date, and a time with
      // milliseconds asks for one that shows them.
      out = xls::CellInput::Number(v, m_store.DateFormat(traits.dateStyle, HasMilliseconds(v)));
      return;
    }
    case ColumnKind::Boolean: {
      bool b = false;
      if (literal.kind == Literal::Kind::Boolean) {
        b = literal.boolean;
      } else if (literal.kind == Literal::Kind::Date) {
        throw mismatch("a yes/no value");
      } else if (literal.hasNumber) {
        // Any number but 0 counts as yes, so 2 is accepted as a number although ParseBoolean
        // refuses the text "2".
        b = literal.number != 0;
      } else if (literal.kind == Literal::Kind::Number) {
        double v = 0;
        ParseNumber(text, v);
        b = v != 0;
      } else if (!ParseBoolean(text, b)) {
        throw mismatch("a yes/no value");
      }
      out = xls::CellInput::Boolean(b);
      return;
    }
  }
  (void)scratch;
}

// Appends one row without SQLite. All values are converted into m_row before Append is called, so
// a wrong count, an unknown column or a value that does not fit leaves the sheet as it was, and no
// rollback is needed.
void Executor::RunInsert(const PreparedStatement& statement, ExecuteResult& result) {
  m_store.CheckWritable();
  const Statement& tree = statement.Tree();
  const std::vector<BoundValue>& bindings = statement.Bindings();
  // Kept as a reference on purpose: Append moves the end of the cached table on, so the next
  // INSERT finds the right row without a new lookup.
  TableRef& table = Resolve(tree.table);
  const size_t n = table.ColumnCount();
  if (n == 0)
    throw SqlException(SqlErrorCode::ValueCount,
                       "table " + Quoted(table.name) + " has no columns (its header row is empty)");
  const std::vector<Literal>& values = tree.values;
  // Starts with empty cells, so columns the INSERT does not name stay empty and nothing is left
  // from the row before.
  m_row.assign(n, xls::CellInput::Empty());
  // Grown before the first conversion and never shrunk: resizing later could move strings that
  // cells of m_row still look into.
  if (m_scratch.size() < n) m_scratch.resize(n);
  if (tree.insertColumns.empty()) {
    if (values.size() != n)
      throw SqlException(SqlErrorCode::ValueCount,
                         "table " + Quoted(table.name) + " has " + std::to_string(n) +
                             (n == 1 ? " column but " : " columns but ") + std::to_string(values.size()) +
                             (values.size() == 1 ? " value was supplied" : " values were supplied"));
    for (size_t i = 0; i < n; ++i) ConvertValue(table, i, values[i], bindings, m_row[i], m_scratch[i]);
  } else {
    const auto& columns = tree.insertColumns;
    if (columns.size() != values.size())
      throw SqlException(SqlErrorCode::ValueCount,
                         std::to_string(columns.size()) +
                             (columns.size() == 1 ? " column was named but " : " columns were named but ") +
                             std::to_string(values.size()) +
                             (values.size() == 1 ? " value was supplied" : " values were supplied"));
    // Tracks columns by index, not by the name written, so two spellings of the same column are
    // caught too.
    std::vector<bool> named(n, false);
    for (size_t i = 0; i < columns.size(); ++i) {
      const size_t index = ColumnIndex(table, columns[i]);
      if (named[index])
        throw SqlException(SqlErrorCode::ValueCount, "column " + Quoted(table.columns[index]) + " is named twice");
      named[index] = true;
      ConvertValue(table, index, values[i], bindings, m_row[index], m_scratch[index]);
    }
  }
  // A row of nulls still takes its row: a blank first cell keeps the next row from landing on it.
  bool any = false;
  for (const xls::CellInput& c : m_row) any = any || c.type != xls::CellType::Empty;
  if (!any) m_row[0] = xls::CellInput::Blank();
  m_store.Append(table, m_row);
  // Other names for the same sheet ([T$] beside T) have an older idea of its end: forget them.
  if (m_cache.size() > 1) {
    const size_t sheet = table.sheet;
    const TableRef* written = &table;
    // The written entry is told from the others by its address. Erasing may move entries, so
    // `table` must not be used after this line.
    std::erase_if(m_cache, [&](const CachedTable& c) { return c.table.sheet == sheet && &c.table != written; });
  }
  result.rowsAffected = 1;
  ++m_rowsWritten;
  Changed(false);
}

// ---- statements SQLite runs ----------------------------------------------------------------

void Executor::SaveRow(size_t sheet, uint32_t row) {
  if (!m_saving) return;
  // Sheet and row share one key: sheet 2, row 5 gives 2 * 4294967296 + 5 = 8589934597.
  const uint64_t key = (static_cast<uint64_t>(sheet) << 32) | row;
  // Only the first call for a row counts; by a second one the row may already hold this
  // statement's changes.
  if (!m_savedKeys.insert(key).second) return;
  const xls::Sheet& s = m_store.Workbook().GetSheet(sheet);
  // A row past the sheet's last one is kept as an empty row, so rolling back empties what an
  // append put there.
  m_saved.push_back(SavedRow{sheet, row, row < s.Rows().size() ? s.Rows()[row] : xls::Row{}});
}

// Puts back the rows kept by SaveRow and the last rows of defined names that appends extended,
// then forgets the lists and the cached tables, whose end rows describe the undone state.
void Executor::RollBack() {
  xls::Workbook& book = m_store.Workbook();
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
    if (it->sheet < book.SheetCount()) book.GetSheet(it->sheet).RowAt(it->row) = std::move(it->cells);
  for (auto it = m_savedNames.rbegin(); it != m_savedNames.rend(); ++it)
    if (it->first < book.Names().size()) book.SetNameLastRow(it->first, it->second);
  m_saved.clear();
  m_savedKeys.clear();
  m_savedNames.clear();
  InvalidateCache();
}

// Stores one row for an INSERT that SQLite runs, possibly one of many. Unlike RunInsert it first
// records what the append will change, because a later row of the same statement may fail.
void Executor::EngineInsert(Binding& binding, const std::vector<Scalar>& values) {
  TableRef& table = binding.table;
  const size_t n = table.ColumnCount();
  if (n == 0)
    throw SqlException(SqlErrorCode::ValueCount,
                       "table " + Quoted(table.name) + " has no columns (its header row is empty)");
  std::vector<xls::CellInput> row(n, xls::CellInput::Empty());
  std::vector<std::string> scratch(n);
  // Columns beyond the values given stay empty.
  for (size_t i = 0; i < n && i < values.size(); ++i) ConvertScalar(table, i, values[i], row[i], scratch[i]);
  bool any = false;
  for (const xls::CellInput& c : row) any = any || c.type != xls::CellType::Empty;
  if (!any) row[0] = xls::CellInput::Blank();
  // What the append changes, kept to be put back if the statement fails.
  const xls::Sheet& sheet = m_store.SheetOf(table);
  // The row the append is expected to land on: for a whole sheet the first one past both the
  // sheet's and the table's end, for a range or name the one right under it. This has to agree
  // with Append, or RollBack would restore the wrong row.
  const uint32_t target = table.source == TableSource::Sheet ? std::max(sheet.EndRow(), table.endRow) : table.endRow;
  if (target < xls::kMaxRows) SaveRow(table.sheet, target);
  if (m_saving && table.source == TableSource::DefinedName) {
    if (const std::optional<size_t> index = m_store.Workbook().FindNameIndex(table.name)) {
      // Each name is remembered once, with its last row from before the statement; after the first
      // appended row it would already show the extended one.
      const bool seen =
          std::any_of(m_savedNames.begin(), m_savedNames.end(), [&](const auto& p) { return p.first == *index; });
      if (!seen) m_savedNames.emplace_back(*index, m_store.Workbook().Names()[*index].areas.at(0).lastRow);
    }
  }
  m_store.Append(table, row);
  ++m_rowsWritten;
}

// Changes the cells of one row for an UPDATE. All values are converted first, so if the second of
// two does not fit, the first is not written either; then the row is saved, then changed.
void Executor::EngineUpdate(Binding& binding, uint32_t row, const std::vector<std::pair<size_t, Scalar>>& values) {
  const TableRef& table = binding.table;
  if (values.empty()) return;
  std::vector<xls::CellInput> cells(values.size());
  std::vector<std::string> scratch(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    ConvertScalar(table, values[i].first, values[i].second, cells[i], scratch[i]);
  SaveRow(table.sheet, row);
  xls::Sheet& sheet = m_store.Workbook().GetSheet(table.sheet);
  // Column places count from the table's left edge: in a table whose firstColumn is 2, place 1 is
  // the sheet's column 3.
  for (size_t i = 0; i < values.size(); ++i)
    sheet.SetCell(row, table.firstColumn + static_cast<uint32_t>(values[i].first), cells[i]);
}

// Runs a SELECT by draining a cursor into the result, and a writing statement by stepping it to
// its end while SaveRow records the old rows. The virtual tables call EngineInsert and
// EngineUpdate during those steps; deleted rows are only noted and are removed afterwards.
void Executor::RunSqlite(const PreparedStatement& statement, ExecuteResult& result) {
  if (statement.ReturnsRows()) {
    RowCursor cursor;
    OpenSqlite(statement, statement.Bindings(), cursor);
    ResultSet& rows = result.rows;
    rows.columns = cursor.Columns();
    rows.kinds = cursor.Kinds();
    result.hasRows = true;
    while (cursor.Next()) {
      // Cells are stored row after row in one list: with 3 columns, row 2 column 1 (from 0) is at
      // 2 * 3 + 1 = 7.
      for (size_t i = 0; i < rows.columns.size(); ++i) {
        rows.cells.push_back(cursor.Text(i));
        rows.nulls.push_back(cursor.IsNull(i) ? 1 : 0);
      }
    }
    // Next returns false at the end and on failure alike, so the failure has to be asked for.
    if (cursor.Failed()) throw SqlException(cursor.Error().code, cursor.Error().message);
    return;
  }
  m_store.CheckWritable();
  SqliteEngine& engine = Engine();
  sqlite3_stmt* stmt = engine.Acquire(statement);
  // Hands the statement back on each way out. It is made before Bind, so an exception thrown while
  // binding releases it as well.
  struct Give {
    SqliteEngine& engine;
    sqlite3_stmt* stmt;
    ~Give() { engine.Release(stmt); }
  } give{engine, stmt};
  engine.Bind(stmt, statement.Bindings());
  engine.BeginWrite();
  // Saving starts with empty lists, so a rollback can only restore what this statement changed.
  m_saving = true;
  m_saved.clear();
  m_savedKeys.clear();
  m_savedNames.clear();
  const uint64_t rowsBefore = m_rowsWritten;
  try {
    // Any rows the statement returns are passed over; the loop is there to run it to its end.
    while (engine.Step(stmt, statement) == SQLITE_ROW) {
    }
    // Taken before the rows are removed, so a DELETE reports the rows SQLite counted.
    result.rowsAffected = static_cast<uint64_t>(engine.Changes());
    // The rows DELETE named go now, each table's at once, so no row moves while SQLite still
    // names rows by their places.
    for (Binding* b : engine.TakePendingDeletes()) {
      std::vector<uint32_t>& rows = b->pendingDeletes;
      // Rows noted as 7, 3, 7 become 3, 7: ascending and once each, as one batch for DeleteRows.
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      // Moved out so the binding's list is empty before the sheet changes; the clear() makes that
      // certain, since a moved-from vector has no promised content.
      const std::vector<uint32_t> taken = std::move(rows);
      rows.clear();
      m_store.DeleteRows(b->table, taken);
    }
  } catch (...) {
    // Switched off first, so that nothing is recorded while the old rows are put back. The
    // exception goes on to Execute, which turns it into the result's error.
    m_saving = false;
    m_rowsWritten = rowsBefore;
    engine.BeginWrite();  // forgets the rows a failed DELETE named
    RollBack();
    throw;
  }
  m_saving = false;
  m_saved.clear();
  m_savedKeys.clear();
  m_savedNames.clear();
  // Cached tables may still have their end rows from before the statement.
  m_cache.clear();
  Changed(statement.Kind() != StatementKind::Insert);
}

void Executor::OpenSqlite(const PreparedStatement& statement, const std::vector<BoundValue>& values,
                          RowCursor& cursor) {
  SqliteEngine& engine = Engine();
  sqlite3_stmt* stmt = engine.Acquire(statement);
  // The cursor takes the statement over before anything below can throw; from here its Close
  // releases the statement and takes the cursor off the engine's list.
  cursor.m_engine = &engine;
  cursor.m_stmt = stmt;
  engine.Register(&cursor);
  // What reads (a caller lets it run on a workbook open for reading) reads and nothing else.
  if (!sqlite3_stmt_readonly(stmt)) throw SqlException(SqlErrorCode::Syntax, "only a SELECT returns rows");
  engine.Bind(stmt, values);
  DescribeSqlite(statement, stmt, cursor.m_description, &cursor.m_styles);
  // SELECT ?: the kind of the value bound to it.
  const Translation& tr = statement.Translated();
  // An item describes the column at its own place only when there is no * and the counts agree;
  // otherwise the pairs could be shifted.
  if (!tr.selectStar && tr.items.size() == cursor.m_description.columns.size()) {
    for (size_t i = 0; i < tr.items.size(); ++i) {
      const SelectItem& item = tr.items[i];
      if (item.shape != SelectItem::Shape::Marker || item.marker >= values.size()) continue;
      const Literal::Kind kind = values[item.marker].kind;
      // Only numbers and yes/no values change the kind; for other values the column stays as
      // DescribeSqlite left it.
      if (kind == Literal::Kind::Number) cursor.m_description.columns[i].kind = ColumnKind::Number;
      if (kind == Literal::Kind::Boolean) cursor.m_description.columns[i].kind = ColumnKind::Boolean;
    }
  }
  // Only a pointer: the statement must outlive the cursor. OpenCursor sees to that with m_keep,
  // and RunSqlite by keeping its cursor local.
  cursor.m_statement = &statement;
  for (const ResultColumn& column : cursor.m_description.columns) {
    cursor.m_columns.push_back(column.name);
    cursor.m_kinds.push_back(column.kind);
  }
  cursor.m_cells.resize(cursor.m_columns.size());
  cursor.m_cellKinds.resize(cursor.m_columns.size());
}

// Names and types the result columns without reading a row. A column SQLite traces back to a table
// takes name, kind and number style from there; for an expression the shape of its select item
// decides. `styles` may be null when only the description is wanted.
void Executor::DescribeSqlite(const PreparedStatement& statement, sqlite3_stmt* stmt, ResultDescription& d,
                              std::vector<RowCursor::NumberStyle>* styles) {
  const Translation& tr = statement.Translated();
  SqliteEngine& engine = Engine();
  d = ResultDescription{};
  Binding* main = tr.table.empty() ? nullptr : engine.FindBinding(tr.table);
  if (main && main->exists) d.table = main->table;
  const std::vector<Binding*> tables = engine.TablesOf(statement);
  const int n = sqlite3_column_count(stmt);
  // True when item i surely belongs to column i. Without it, aliases and shapes are unknown and
  // the code below falls back on SQLite's names.
  const bool aligned = !tr.selectStar && tr.items.size() == static_cast<size_t>(n);
  int unnamed = 0;
  if (styles) styles->assign(static_cast<size_t>(n), RowCursor::NumberStyle::Shortest);
  // A column of one of the statement's tables, by name.
  auto findColumn = [&](std::string_view column, const TableRef*& table) -> int32_t {
    // Tables are searched in order and the first that has the column wins, even if a later one has
    // it too.
    for (const Binding* b : tables) {
      for (size_t i = 0; i < b->table.ColumnCount(); ++i)
        if (SameName(b->table.columns[i], column)) {
          table = &b->table;
          return static_cast<int32_t>(i);
        }
    }
    return -1;
  };
  auto styleOf = [](const TableRef& t, size_t i) {
    if (t.kinds[i] == ColumnKind::Currency) return RowCursor::NumberStyle::Currency;
    // Undeclared tables may have fewer traits than columns, hence the test of the size.
    if (i < t.traits.size() && t.traits[i].decimal) return RowCursor::NumberStyle::Plain;
    return RowCursor::NumberStyle::Shortest;
  };
  for (int i = 0; i < n; ++i) {
    ResultColumn column;
    const char* name = sqlite3_column_name(stmt, i);
    // SQLite gives an origin only for a plain column; for an expression both origin calls return
    // null and the else branch below is taken.
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* originTable = sqlite3_column_table_name(stmt, i);
    const SelectItem* item = aligned ? &tr.items[static_cast<size_t>(i)] : nullptr;
    column.name = name ? name : "";
    const TableRef* source = nullptr;
    int32_t sourceColumn = -1;
    if (origin && originTable) {
      if (Binding* b = engine.FindBinding(originTable); b && b->exists) {
        source = &b->table;
        for (size_t c = 0; c < b->table.ColumnCount(); ++c)
          if (SameName(b->table.columns[c], origin)) sourceColumn = static_cast<int32_t>(c);
        if (sourceColumn < 0 && b->table.ColumnCount() > 0) {
          // A header named twice: the virtual table's name for it ends in its place.
          const std::string_view o = origin;
          const size_t us = o.rfind('_');
          // "Total_3" gives 3 - 1 = 2, the third column. An ending that is no number makes atoi
          // return 0, hence -1, and the column is treated as an expression; a place past the last
          // column is turned down in the next line.
          if (us != std::string_view::npos) sourceColumn = std::atoi(origin + us + 1) - 1;
          if (sourceColumn >= static_cast<int32_t>(b->table.ColumnCount())) sourceColumn = -1;
        }
      }
    }
    const bool aliased = item ? item->aliased : false;
    if (source && sourceColumn >= 0) {
      column.kind = source->kinds[static_cast<size_t>(sourceColumn)];
      column.sourceTable = source->name;
      column.sourceColumn = sourceColumn;
      // Without an alias the column is called as the header writes it, not as the query does.
      if (!aliased) column.name = source->columns[static_cast<size_t>(sourceColumn)];
      // Set only for columns of the statement's main table; a column from a joined table has just
      // its source table and place.
      if (main && main->exists && &main->table == source) column.tableColumn = sourceColumn;
      if (styles) (*styles)[static_cast<size_t>(i)] = styleOf(*source, static_cast<size_t>(sourceColumn));
    } else {
      // An expression: Jet's name for it unless it has one; its kind from what it is.
      const bool named = aliased || (!item && name && std::all_of(name, name + std::strlen(name), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
                                  static_cast<unsigned char>(c) >= 0x80;
                         }));
      // Only unnamed expressions are counted: in a, b+1, c, d+1 they become Expr1000 and Expr1001.
      if (!named) column.name = "Expr" + std::to_string(1000 + unnamed++);
      ColumnKind kind = ColumnKind::Text;
      if (item) {
        switch (item->shape) {
          case SelectItem::Shape::Count:
          case SelectItem::Shape::Number:
          case SelectItem::Shape::NumberFunction:
          case SelectItem::Shape::Arithmetic:
            kind = ColumnKind::Number;
            break;
          case SelectItem::Shape::DateFunction:
            kind = ColumnKind::DateTime;
            break;
          case SelectItem::Shape::Aggregate: {
            // Number unless the column is found. Then SUM and AVG stay Currency over a currency
            // column and are Number over any other, while the remaining aggregates give back one
            // of the column's values and so take its kind: MAX of a date column is a date.
            kind = ColumnKind::Number;
            const TableRef* t = nullptr;
            const int32_t c = item->column.empty() ? -1 : findColumn(item->column, t);
            if (c >= 0) {
              const ColumnKind k = t->kinds[static_cast<size_t>(c)];
              if (item->function == "avg")
                kind = k == ColumnKind::Currency ? k : ColumnKind::Number;
              else if (item->function == "sum")
                kind = k == ColumnKind::Currency ? k : ColumnKind::Number;
              else
                kind = k;
              if (styles && kind != ColumnKind::Text)
                (*styles)[static_cast<size_t>(i)] = styleOf(*t, static_cast<size_t>(c));
            }
            break;
          }
          default:
            break;
        }
      }
      column.kind = kind;
    }
    d.columns.push_back(std::move(column));
  }
  // True when the whole result is a single COUNT.
  d.count = n == 1 && aligned && tr.items[0].shape == SelectItem::Shape::Count;
}

// The statement is compiled but not stepped, so its markers need no values and no row is read.
void Executor::DescribeResult(const PreparedStatement& statement, ResultDescription& description) {
  if (!statement.ReturnsRows()) throw SqlException(SqlErrorCode::Syntax, "only a SELECT returns rows");
  SqliteEngine& engine = Engine();
  sqlite3_stmt* stmt = engine.Acquire(statement);
  struct Give {
    SqliteEngine& engine;
    sqlite3_stmt* stmt;
    ~Give() { engine.Release(stmt); }
  } give{engine, stmt};
  DescribeSqlite(statement, stmt, description, nullptr);
}

bool Executor::Describe(const PreparedStatement& statement, ResultDescription& description, SqlError& error) {
  try {
    DescribeResult(statement, description);
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  } catch (const xls::Error& e) {
    error = ErrorOf(e);
    return false;
  }
  return true;
}

// Tells for each marker which column it is compared with or stored in. Markers for which none is
// found keep the default description, and that is not an error.
bool Executor::DescribeParameters(const PreparedStatement& statement, std::vector<ParameterDescription>& parameters,
                                  SqlError& error) {
  parameters.assign(statement.ParameterCount(), ParameterDescription{});
  if (parameters.empty()) return true;
  try {
    if (statement.RunsInSqlite()) {
      SqliteEngine& engine = Engine();
      engine.Release(engine.Acquire(statement));  // its tables and columns exist
      const Translation& tr = statement.Translated();
      Binding* main = tr.table.empty() ? nullptr : engine.FindBinding(tr.table);
      std::vector<Binding*> tables = engine.TablesOf(statement);
      if (main && main->exists) {
        // The main table goes to the front, so a column name that several tables share is taken as
        // the main table's.
        std::erase(tables, main);
        tables.insert(tables.begin(), main);
      }
      for (size_t k = 0; k < tr.markers.size() && k < parameters.size(); ++k) {
        const MarkerUse& use = tr.markers[k];
        ParameterDescription& d = parameters[k];
        // VALUES (?, ?) without a column list: the second marker has position 1 and describes the
        // table's second column. A position past the last column falls through and stays
        // undescribed.
        if (use.insertPosition >= 0 && main && main->exists &&
            static_cast<size_t>(use.insertPosition) < main->table.ColumnCount()) {
          const size_t c = static_cast<size_t>(use.insertPosition);
          d = ParameterDescription{static_cast<int32_t>(c), main->table.columns[c], main->table.kinds[c]};
          continue;
        }
        if (use.column.empty()) continue;
        for (const Binding* b : tables) {
          bool found = false;
          for (size_t c = 0; c < b->table.ColumnCount() && !found; ++c) {
            if (!SameName(b->table.columns[c], use.column)) continue;
            // -1 says that the column belongs to a table other than the main one, although its
            // name and kind are given.
            d.tableColumn = b == main ? static_cast<int32_t>(c) : -1;
            d.column = b->table.columns[c];
            d.kind = b->table.kinds[c];
            found = true;
          }
          if (found) break;
        }
      }
      return true;
    }
    const Statement& st = statement.Tree();
    const TableRef& table = Resolve(st.table);
    auto describe = [&](const Literal& value, size_t column) {
      if (value.kind != Literal::Kind::Parameter) return;
      ParameterDescription& d = parameters[value.parameter];
      d.tableColumn = static_cast<int32_t>(column);
      d.column = table.columns[column];
      d.kind = table.kinds[column];
    };
    if (st.kind == StatementKind::Insert) {
      if (st.insertColumns.empty()) {
        // Stops at the shorter of the two lists: a wrong number of values is reported by RunInsert
        // when the statement runs, not here.
        for (size_t i = 0; i < st.values.size() && i < table.ColumnCount(); ++i) describe(st.values[i], i);
      } else {
        for (size_t i = 0; i < st.values.size() && i < st.insertColumns.size(); ++i)
          describe(st.values[i], ColumnIndex(table, st.insertColumns[i]));
      }
    }
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  }
  return true;
}

// Opens a SELECT for reading row by row. `cursor` is set only on success; on failure it is empty,
// and the half-opened one is closed by its destructor.
bool Executor::OpenCursor(std::shared_ptr<const PreparedStatement> statement, std::unique_ptr<RowCursor>& cursor,
                          SqlError& error) {
  cursor.reset();
  if (!statement) {
    error = SqlError{SqlErrorCode::Internal, "no statement was prepared"};
    return false;
  }
  std::unique_ptr<RowCursor> c(new RowCursor());
  try {
    if (!statement->ReturnsRows()) throw SqlException(SqlErrorCode::Syntax, "only a SELECT returns rows");
    CheckBound(statement->Bindings());
    OpenSqlite(*statement, statement->Bindings(), *c);
    // The first row is read now: the rows the cursor reads are those of its table when it
    // opened, and what makes the statement fail is said here.
    if (c->Next()) c->m_ready = true;
    if (c->Failed()) throw SqlException(c->Error().code, c->Error().message);
  } catch (const SqlException& e) {
    error = SqlError{e.code(), e.what()};
    return false;
  } catch (const xls::Error& e) {
    error = ErrorOf(e);
    return false;
  }
  // From here the cursor shares the statement, so m_statement stays valid after the caller lets go
  // of it.
  c->m_keep = std::move(statement);
  cursor = std::move(c);
  return true;
}

bool Executor::OpenCursor(std::string_view sql, std::unique_ptr<RowCursor>& cursor, SqlError& error) {
  cursor.reset();
  std::shared_ptr<PreparedStatement> statement = PrepareStatement(sql, error);
  return statement && OpenCursor(std::move(statement), cursor, error);
}

// ---- cursors -------------------------------------------------------------------------------

RowCursor::~RowCursor() { Close(); }

// Gives the statement back to the engine; calling it again does nothing. The cells of the last row
// and the done and failed marks stay, so they can still be read afterwards.
void RowCursor::Close() {
  if (!m_engine) return;
  SqliteEngine* engine = m_engine;
  m_engine = nullptr;
  engine->Unregister(this);
  if (m_stmt) engine->Release(m_stmt);
  m_stmt = nullptr;
}

// Ends a cursor from outside. One that had already reached its end keeps its normal end; any other
// reports `why` as its error, though a row read ahead at opening is still handed out by Next
// first.
void RowCursor::Interrupt(const std::string& why) {
  Close();
  if (m_done) return;
  m_failed = true;
  m_error = SqlError{SqlErrorCode::Interrupted, why};
}

namespace {

// What one value of a row is: as the workbook's tables marked it (see kSubtypeDate), else by
// SQLite's type and the column's kind (a sort or an expression forgets the mark).
CellKind KindOf(sqlite3_value* value, ColumnKind column) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return CellKind::Null;
  // The mark outranks the column's kind, because cells of one column can differ: a text in a
  // number column stays Text.
  switch (sqlite3_value_subtype(value)) {
    case kSubtypeDate:
      return CellKind::Date;
    case kSubtypeBoolean:
      return CellKind::Boolean;
    case kSubtypeError:
      return CellKind::Error;
    case kSubtypeNumber:
      return CellKind::Number;
    case kSubtypeText:
      return CellKind::Text;
    default:
      break;
  }
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
    return column == ColumnKind::Boolean ? CellKind::Boolean : CellKind::Number;
  // Unmarked text counts as a date only in a date column; an unmarked number in such a column was
  // already called a number above.
  return column == ColumnKind::DateTime ? CellKind::Date : CellKind::Text;
}

}  // namespace

// Moves to the next row and turns its values into text. False means the end or a failure, told
// apart by Failed(); in both cases the statement has already been given back.
bool RowCursor::Next() {
  // Tested before the done and failed marks: the row read at opening is still in m_cells and must
  // be delivered even if the cursor has been closed since.
  if (m_ready) {  // the row read when the cursor opened
    m_ready = false;
    return true;
  }
  if (m_done || m_failed || !m_stmt) return false;
  int rc = 0;
  try {
    rc = m_engine->Step(m_stmt, *m_statement);
  } catch (const SqlException& e) {
    m_failed = true;
    m_error = SqlError{e.code(), e.what()};
    Close();
    return false;
  }
  // Errors leave Step as exceptions and were handled above, so any other code counts as the end of
  // the rows.
  if (rc != SQLITE_ROW) {
    m_done = true;
    Close();
    return false;
  }
  for (size_t i = 0; i < m_cells.size(); ++i) {
    sqlite3_value* value = sqlite3_column_value(m_stmt, static_cast<int>(i));
    std::string& cell = m_cells[i];
    // Emptied here, so a null leaves an empty text and nothing of the previous row; IsNull tells a
    // null from an empty text.
    cell.clear();
    m_cellKinds[i] = KindOf(value, m_kinds[i]);
    switch (sqlite3_value_type(value)) {
      case SQLITE_NULL:
        break;
      case SQLITE_INTEGER: {
        // The longest 64-bit integer, -9223372036854775808, takes 20 characters. to_chars writes
        // no terminator, so the text is cut at `end`.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(value));
        cell.assign(buf, end);
        break;
      }
      case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(value);
        switch (m_styles[i]) {
          case NumberStyle::Currency:
            // Four decimals, matching the ten-thousandths to which ConvertScalar rounds a currency
            // value.
            cell = PlainNumber(v, 4);
            break;
          case NumberStyle::Plain:
            cell = PlainNumber(v, -1);
            break;
          case NumberStyle::Shortest:
            AppendNumber(cell, v);
            break;
        }
        break;
      }
      default: {
        // The bytes as they are: asking for them as text would have SQLite add a terminator.
        const void* bytes = sqlite3_value_blob(value);
        // SQLite returns a null pointer for a value of no bytes; the cell then stays empty.
        if (bytes) cell.assign(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_value_bytes(value)));
        break;
      }
    }
  }
  return true;
}

}  // namespace transita::sql
