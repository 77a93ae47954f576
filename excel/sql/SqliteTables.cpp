// The SQLite connection of an executor and the "workbook" virtual table module over its sheets.
#include "excel/sql/SqliteTables.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "excel/sql/Executor.h"
#include "excel/sql/JetFunctions.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/Strings.h"

namespace transita::sql {
namespace {

// Past this many idle statements Release finalizes what it gets back instead of keeping it, so
// many different SQL texts cannot make the connection's memory grow without end.
constexpr size_t kMaxIdleStatements = 64;
// Next looks at the cancel flag once in this many steps of a cursor, so the atomic load costs next
// to nothing per row.
constexpr uint32_t kCancelCheckRows = 1024;

// Folds A to Z only and leaves the other bytes alone, so UTF-8 sequences pass through whole.
// SQLite compares table names the same way, without case for ASCII letters only, so the binding
// keys made with this agree with its own idea of one name.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// For messages only: a quote inside the name is not doubled, so the result must not go into SQL
// text. SqlName is the one for that.
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A name in SQLite's double quotes.
std::string SqlName(std::string_view name) {
  // Doubling the inner quotes keeps a name from ending early: a"b becomes "a""b", which SQLite
  // reads back as a"b.
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What a cell of a column reads as.
struct CellRead {
  // Says which of the other fields holds the value. ReadCell resets only this one, so the others
  // may still hold what an earlier read left and mean nothing unless the type selects them.
  enum class Type : uint8_t { Null, Integer, Real, Text } type = Type::Null;
  int64_t integer = 0;
  double real = 0;
  // A view into the sheet's text, into `own` or into a literal, never an owner. It is good until
  // the next ReadCell into the same object or a change of the sheet. Copying or moving a CellRead
  // would leave it pointing at the old `own`.
  std::string_view text;
  std::string own;  // text made for the read (a number or date written out)
};

// Ignores surrounding blanks and case, and leaves `value` untouched when it returns false, so a
// caller must test the result first. Both 1 and -1 count as true.
bool ParseYesNo(std::string_view text, bool& value) {
  const std::string_view s = TrimView(text, kBlanks);
  for (std::string_view t : {"true", "yes", "on", "1", "-1"})
    if (EqualNoCase(s, t)) return value = true, true;
  for (std::string_view f : {"false", "no", "off", "0"})
    if (EqualNoCase(s, f)) return value = false, true;
  return false;
}

// A cell as its column's kind reads it: a number column gives numbers (and the digits of a
// number kept as text), a date column dates as yyyy-mm-dd hh:mm:ss, a yes/no column 1 or 0,
// a text column texts; anything else is a null, unless `asText` (IMEX=1) lets a text column
// give every value as its text.
void ReadCell(const xls::Cell* cell, const xls::Sheet& sheet, const xls::Workbook& book, ColumnKind kind, bool asText,
              CellRead& out) {
  // The null is set before anything else, so each early return below, for a missing cell or one
  // that does not fit the kind, gives a null and not the value of the row before.
  out.type = CellRead::Type::Null;
  if (!cell) return;
  const xls::CellType type = cell->Type();
  switch (kind) {
    case ColumnKind::Text:
      if (type == xls::CellType::Text) {
        out.type = CellRead::Type::Text;
        out.text = sheet.TextOf(*cell);
      } else if (asText && type == xls::CellType::Number) {
        out.own = book.Formats().IsDateFormat(cell->FormatIndex())
                      ? FormatDateTime(cell->NumberValue(), book.Uses1904Dates())
                      : FormatNumber(cell->NumberValue());
        out.type = CellRead::Type::Text;
        out.text = out.own;
      } else if (asText && type == xls::CellType::Boolean) {
        out.type = CellRead::Type::Text;
        out.text = cell->BooleanValue() ? "1" : "0";
      } else if (asText && type == xls::CellType::Error) {
        out.type = CellRead::Type::Text;
        out.text = xls::CellErrorText(cell->ErrorCode());
      }
      return;
    case ColumnKind::Number:
    case ColumnKind::Currency:
      if (type == xls::CellType::Number) {
        out.type = CellRead::Type::Real;
        out.real = cell->NumberValue();
      } else if (type == xls::CellType::Boolean) {
        out.type = CellRead::Type::Integer;
        out.integer = cell->BooleanValue() ? 1 : 0;
      } else if (type == xls::CellType::Text) {
        // The digits of a number a cell cannot hold as it is (kept as text when written).
        const std::string_view text = sheet.TextOf(*cell);
        double v = 0;
        // A text counts here only when it is a number that a double would change. A plain "12"
        // typed as text in a number column therefore reads as null, since a cell could have held
        // it as a number.
        if (!ParseNumber(text, v) || NumberFitsDouble(text)) return;
        const std::string_view t = TrimView(text, kBlanks);
        int64_t i = 0;
        // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
        const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(b, t.data() + t.size(), i);
        // The whole text must be used up: digits that fit 64 bits come back as an exact integer,
        // while a fraction, an exponent or a larger number falls through and is given as its
        // digits in text.
        if (ec == std::errc() && p == t.data() + t.size()) {
          out.type = CellRead::Type::Integer;
          out.integer = i;
        } else {
          out.type = CellRead::Type::Text;
          out.text = t;
        }
      }
      return;
    case ColumnKind::DateTime:
      if (type == xls::CellType::Number) {
        out.own = FormatDateTime(cell->NumberValue(), book.Uses1904Dates());
        out.type = CellRead::Type::Text;
        out.text = out.own;
      } else if (type == xls::CellType::Text) {
        const std::string_view text = sheet.TextOf(*cell);
        double serial = 0;
        // The parse serves only as a test. The value handed on is the trimmed text as the cell has
        // it, not a date written out again from `serial`.
        if (ParseDateValue(text, book.Uses1904Dates(), serial) == DateFit::NotADate) return;
        out.type = CellRead::Type::Text;
        out.text = TrimView(text, kBlanks);
      }
      return;
    case ColumnKind::Boolean: {
      bool b = false;
      if (type == xls::CellType::Boolean) {
        b = cell->BooleanValue();
      } else if (type == xls::CellType::Number) {
        b = cell->NumberValue() != 0;
      } else if (type == xls::CellType::Text) {
        if (!ParseYesNo(sheet.TextOf(*cell), b)) return;
      } else {
        return;
      }
      out.type = CellRead::Type::Integer;
      out.integer = b ? 1 : 0;
      return;
    }
  }
}

// The kind of column a cell fits as it is: its own kind.
ColumnKind OwnKind(const xls::Cell& cell, const xls::Workbook& book) {
  // Column uses this with `asText` set, so an error cell or a text in a number column is still
  // read as itself. A number counts as a date by its cell format alone.
  switch (cell.Type()) {
    case xls::CellType::Number:
      return book.Formats().IsDateFormat(cell.FormatIndex()) ? ColumnKind::DateTime : ColumnKind::Number;
    case xls::CellType::Boolean:
      return ColumnKind::Boolean;
    default:
      return ColumnKind::Text;  // a text, or an error value as its text
  }
}

// The key an equality on a column looks a value up by: numbers by value, texts without case.
std::string NumberKey(double v) {
  // The key is compared byte by byte, and -0 and 0 differ in their sign bit.
  if (v == 0) v = 0;  // -0 and 0 are one number
  // One tag byte and the eight bytes of the double. The tag "n" keeps a number's key from ever
  // equalling a text's, which starts with "t".
  std::string key(9, 'n');
  std::memcpy(key.data() + 1, &v, 8);
  return key;
}

// An integer and a real of the same value share a key, so 1 and 1.0 find each other. Integers
// beyond 2^53 may share one too: 9007199254740993 rounds to 9007199254740992. That is harmless
// because SQLite checks each row found again. An empty key stands for null.
std::string KeyOf(const CellRead& r) {
  switch (r.type) {
    case CellRead::Type::Integer:
      return NumberKey(static_cast<double>(r.integer));
    case CellRead::Type::Real:
      return NumberKey(r.real);
    case CellRead::Type::Text:
      return "t" + TextKey(r.text);
    default:
      return {};
  }
}

// A date column reads as text and is compared by its own collation, for which KeyOf has no
// matching key, so an equality on it is left to a full scan.
bool Indexable(ColumnKind kind) { return kind != ColumnKind::DateTime; }

// The cell at (row, col), found without a search in a row that holds every column from its
// first one on (the usual table row).
const xls::Cell* CellAt(const xls::Sheet& sheet, uint32_t row, uint32_t col) {
  const std::vector<xls::Row>& rows = sheet.Rows();
  if (row >= rows.size()) return nullptr;
  const std::vector<xls::Cell>& cells = rows[row].cells;
  if (cells.empty()) return nullptr;
  const uint32_t first = cells.front().Column();
  // With cells for columns 2 to 9, column 5 is looked for at place 3. The column number there is
  // checked, because a gap earlier in the row shifts the later cells; then the search in FindCell
  // takes over.
  if (col >= first && col - first < cells.size() && cells[col - first].Column() == col) return &cells[col - first];
  return sheet.FindCell(row, col);
}

// SQLite takes a column's affinity from the words of its type: DOUBLE gives REAL, the TEXT inside
// DATETEXT gives TEXT, and CURRENCY and YESNO fall to NUMERIC. Renaming a type can change how
// values are converted and compared. The collations wbtext and wbdate must be known to the
// connection.
const char* DeclaredType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text:
      return "TEXT COLLATE wbtext";
    case ColumnKind::Number:
      return "DOUBLE";
    case ColumnKind::Currency:
      return "CURRENCY";
    case ColumnKind::DateTime:
      return "DATETEXT COLLATE wbdate";
    case ColumnKind::Boolean:
      return "YESNO";
  }
  return "TEXT";
}

}  // namespace

// ---- the module ----------------------------------------------------------------------------

struct WorkbookVtab {
  // Must stay the first member: SQLite hands back a pointer to it, and the callbacks cast that
  // pointer to the whole struct.
  sqlite3_vtab base;
  SqliteEngine* engine;
  // Not owned. The engine's binding map holds the object, and Disconnect frees only the vtab.
  Binding* binding;
};

// One scan of a table. `base` comes first for the same cast as in WorkbookVtab. Filter sets the
// scan up, and may do so many times for one cursor, as in the inner loop of a join.
struct WorkbookCursor {
  sqlite3_vtab_cursor base;
  size_t sheetIndex = 0;
  // The sheet as it was at Filter. SheetGone compares this address with the workbook's current one
  // before a cell is read through it.
  const xls::Sheet* sheet = nullptr;
  // The rows of a full scan, `end` excluded. Filter fixes the end, so rows that a statement
  // appends to the table it is reading are not met by the same scan.
  uint32_t row = 0, end = 0;
  bool useList = false;
  // The rows of an index lookup, copied from the index. The index may gain rows or be rebuilt
  // during the scan without disturbing this list.
  std::vector<uint32_t> list;
  size_t at = 0;
  uint32_t steps = 0;
  CellRead read;
};

// The callbacks SQLite drives. Connect declares the columns, BestIndex picks a full scan or one
// equality lookup, and Filter starts the scan that Eof, Column, Rowid and Next then walk. Update
// receives each written row and passes it to the executor. Rows are known to SQLite by their index
// in the sheet, which is what Rowid returns and Update gets back.
struct WorkbookModule {
  // Keeps the error twice: with its code in the engine, where Step and Exec pick it up and throw
  // it, and as plain text for SQLite, which knows no such code. SQLite frees zErrMsg itself, so
  // the text must come from its own allocator, and an earlier one is freed first.
  static int Fail(sqlite3_vtab* vtab, SqliteEngine& engine, const SqlError& error) {
    engine.SetPending(error);
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", error.message.c_str());
    return SQLITE_ERROR;
  }

  static int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    auto* engine = static_cast<SqliteEngine*>(aux);
    // SQLite passes the module, database and table names first, so the binding id from the CREATE
    // VIRTUAL TABLE of Sync is the fourth argument. As xCreate and xConnect are one function,
    // SQLite also lets the module's own name be used as a table, and then no id is given.
    if (argc < 4) return SQLITE_ERROR;
    const size_t id = static_cast<size_t>(std::strtoull(argv[3], nullptr, 10));
    if (id >= engine->m_byId.size()) return SQLITE_ERROR;
    Binding* binding = engine->m_byId[id];
    const TableRef& t = binding->table;
    std::string sql = "CREATE TABLE x(";
    std::vector<std::string> used;
    for (size_t i = 0; i < t.ColumnCount(); ++i) {
      // A header that names a column twice: the later one gets its place as a suffix. SQLite's
      // names end at a NUL, which a header cell may hold: it is declared as "_" (the column is
      // reached by its place, so its cells are read as they are).
      std::string name = t.columns[i];
      // The replacement comes before the key is made, so two headers that differ only in a NUL
      // against "_" are seen as the same name.
      std::replace(name.begin(), name.end(), '\0', '_');
      std::string key = AsciiLower(xls::FoldedKey(name));
      if (std::find(used.begin(), used.end(), key) != used.end()) {
        // Places count from 1: with the headers Total and Total the second is declared as Total_2.
        name += "_" + std::to_string(i + 1);
        key = AsciiLower(xls::FoldedKey(name));
      }
      used.push_back(key);
      if (i) sql += ", ";
      sql += SqlName(name) + " " + DeclaredType(t.kinds[i]);
    }
    // SQLite refuses a table without columns, so an empty header row gets one made-up column.
    // TableRef does not have it, which is why Column and Update compare their column numbers with
    // ColumnCount.
    if (t.ColumnCount() == 0) sql += "\"F1\" TEXT";
    sql += ")";
    const int rc = sqlite3_declare_vtab(db, sql.c_str());
    if (rc != SQLITE_OK) {
      *err = sqlite3_mprintf("cannot read table \"%s\": %s", t.name.c_str(), sqlite3_errmsg(db));
      return rc;
    }
    auto* vtab = new (std::nothrow) WorkbookVtab{};
    if (!vtab) return SQLITE_NOMEM;
    vtab->engine = engine;
    vtab->binding = binding;
    *out = &vtab->base;
    return SQLITE_OK;
  }

  static int Disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<WorkbookVtab*>(vtab);
    return SQLITE_OK;
  }

  static int BestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
    auto* vtab = reinterpret_cast<WorkbookVtab*>(base);
    const TableRef& t = vtab->binding->table;
    // `endRow` is one past the last row: a header in row 0 and an end of 101 give 100 rows. The
    // floor of 1 keeps the logarithm below from going negative for an empty table.
    const double rows = std::max<double>(1, static_cast<double>(t.endRow) - t.headerRow - 1);
    int best = -1;
    // Takes the first usable equality on an indexable column; further constraints are left to
    // SQLite. A negative column number is the rowid, which has no index here.
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0 ||
          static_cast<size_t>(c.iColumn) >= t.ColumnCount() || !Indexable(t.kinds[static_cast<size_t>(c.iColumn)]))
        continue;
      best = i;
      break;
    }
    if (best >= 0) {
      // Asks SQLite to pass the compared value to Filter as argv[0].
      info->aConstraintUsage[best].argvIndex = 1;
      info->aConstraintUsage[best].omit = 0;  // SQLite checks each row found: the index may give more
      // Shifted by one so that 0 can mean a full scan. Filter takes the one off again.
      info->idxNum = info->aConstraint[best].iColumn + 1;
      // For 100 rows a lookup costs about 16.6 against 100 for the scan, so SQLite tends to put an
      // indexed table on the inner side of a join.
      info->estimatedCost = 10 + std::log2(rows);
      info->estimatedRows = 4;
    } else {
      info->idxNum = 0;
      info->estimatedCost = rows;
      info->estimatedRows = static_cast<sqlite3_int64>(rows);
    }
    return SQLITE_OK;
  }

  static int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) WorkbookCursor{};
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
  }

  static int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<WorkbookCursor*>(cursor);
    return SQLITE_OK;
  }

  // The count is tested first because GetSheet needs a valid index. The address is compared too,
  // as another sheet may have moved into the same place.
  static bool SheetGone(const Executor& executor, const WorkbookCursor& c) {
    const xls::Workbook& book = executor.m_store.Workbook();
    return c.sheetIndex >= book.SheetCount() || &book.GetSheet(c.sheetIndex) != c.sheet;
  }

  // Builds the column's index on first use and later only extends it. An index that covers rows up
  // to 50 of a table that now ends at 53 reads rows 50, 51 and 52. It starts over when the sheet,
  // the executor's structure number or a shrunken table no longer agrees with what was indexed.
  static Binding::Index& IndexOf(Executor& executor, Binding& b, size_t column) {
    if (b.indexes.size() < b.table.ColumnCount()) b.indexes.resize(b.table.ColumnCount());
    Binding::Index& index = b.indexes[column];
    const TableRef& t = b.table;
    const xls::Workbook& book = executor.m_store.Workbook();
    const xls::Sheet& sheet = book.GetSheet(t.sheet);
    const bool valid =
        index.built && index.sheet == &sheet && index.structure == executor.m_structure && index.endRow <= t.endRow;
    uint32_t from = t.headerRow + 1;
    if (valid) {
      from = index.endRow;
    } else {
      index.rows.clear();
      index.built = true;
      index.sheet = &sheet;
      index.structure = executor.m_structure;
    }
    const ColumnKind kind = t.kinds[column];
    const uint32_t col = t.firstColumn + static_cast<uint32_t>(column);
    CellRead read;
    for (uint32_t r = std::max(from, t.headerRow + 1); r < t.endRow; ++r) {
      ReadCell(CellAt(sheet, r, col), sheet, book, kind, executor.m_options.mixedAsText, read);
      // Null cells get no entry, as an equality in SQL matches no null.
      if (read.type == CellRead::Type::Null) continue;
      // Rows are visited from top to bottom, so each key's list stays in sheet order, as a full
      // scan would give them.
      index.rows[KeyOf(read)].push_back(r);
    }
    index.endRow = t.endRow;
    return index;
  }

  static int Filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<WorkbookCursor*>(base);
    auto* vtab = reinterpret_cast<WorkbookVtab*>(base->pVtab);
    Executor& executor = vtab->engine->Owner();
    Binding& b = *vtab->binding;
    const xls::Workbook& book = executor.m_store.Workbook();
    // The binding outlives its table, so a statement may get here after the table has gone. This
    // must come before GetSheet.
    if (!b.exists || b.table.sheet >= book.SheetCount())
      return Fail(base->pVtab, *vtab->engine,
                  SqlError{SqlErrorCode::Interrupted, "interrupted: the table was dropped while it was being read"});
    c->sheetIndex = b.table.sheet;
    c->sheet = &book.GetSheet(b.table.sheet);
    c->row = b.table.headerRow + 1;
    c->end = std::max(c->row, b.table.endRow);
    c->useList = false;
    c->steps = 0;
    // The list stays empty unless a key is made and found. A null, or a text that is no number
    // against a number column, therefore ends the scan at once without building an index.
    if (idxNum > 0 && argc > 0) {
      c->useList = true;
      c->list.clear();
      c->at = 0;
      const size_t column = static_cast<size_t>(idxNum - 1);
      std::string key;
      sqlite3_value* v = argv[0];
      const ColumnKind kind = b.table.kinds[column];
      if (sqlite3_value_type(v) != SQLITE_NULL) {
        if (kind == ColumnKind::Text) {
          const unsigned char* text = sqlite3_value_text(v);
          // The key must be made just as KeyOf makes it for a cell, tag included, or rows that
          // match would be missed.
          key = "t" + TextKey(std::string_view(reinterpret_cast<const char*>(text),
                                               static_cast<size_t>(sqlite3_value_bytes(v))));
        } else {
          double number = 0;
          if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
            number = sqlite3_value_double(v);
            key = NumberKey(number);
          } else if (sqlite3_value_type(v) == SQLITE_TEXT) {
            const unsigned char* text = sqlite3_value_text(v);
            if (ParseNumber(
                    std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(v))),
                    number))
              key = NumberKey(number);
          }
        }
      }
      if (!key.empty()) {
        Binding::Index& index = IndexOf(executor, b, column);
        if (auto it = index.rows.find(key); it != index.rows.end()) c->list = it->second;
      }
    }
    return SQLITE_OK;
  }

  static int Next(sqlite3_vtab_cursor* base) {
    auto* c = reinterpret_cast<WorkbookCursor*>(base);
    auto* vtab = reinterpret_cast<WorkbookVtab*>(base->pVtab);
    Executor& executor = vtab->engine->Owner();
    if (SheetGone(executor, *c))
      return Fail(base->pVtab, *vtab->engine,
                  SqlError{SqlErrorCode::Interrupted, "interrupted: the table was dropped while it was being read"});
    // The progress handler sees the same flag, but it counts SQLite's own instructions; this test
    // counts rows read, so a scan that does little else stops as well.
    if (++c->steps % kCancelCheckRows == 0 && executor.m_cancel && executor.m_cancel->load(std::memory_order_relaxed))
      return Fail(base->pVtab, *vtab->engine,
                  SqlError{SqlErrorCode::Interrupted, "interrupted: the statement was cancelled"});
    if (c->useList)
      ++c->at;
    else
      ++c->row;
    return SQLITE_OK;
  }

  static int Eof(sqlite3_vtab_cursor* base) {
    auto* c = reinterpret_cast<WorkbookCursor*>(base);
    return c->useList ? c->at >= c->list.size() : c->row >= c->end;
  }

  static uint32_t RowOf(const WorkbookCursor& c) { return c.useList ? c.list[c.at] : c.row; }

  static int Column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
    auto* c = reinterpret_cast<WorkbookCursor*>(base);
    auto* vtab = reinterpret_cast<WorkbookVtab*>(base->pVtab);
    // No result is set in this case, and that is how SQLite marks the value so that
    // sqlite3_value_nochange in Update tells it apart and leaves the cell alone.
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;  // an UPDATE that leaves the column as it is
    Executor& executor = vtab->engine->Owner();
    if (SheetGone(executor, *c))
      return Fail(base->pVtab, *vtab->engine,
                  SqlError{SqlErrorCode::Interrupted, "interrupted: the table was dropped while it was being read"});
    const TableRef& t = vtab->binding->table;
    if (column < 0 || static_cast<size_t>(column) >= t.ColumnCount()) {
      sqlite3_result_null(ctx);
      return SQLITE_OK;
    }
    const xls::Workbook& book = executor.m_store.Workbook();
    const xls::Cell* cell = CellAt(*c->sheet, RowOf(*c), t.firstColumn + static_cast<uint32_t>(column));
    const size_t index = static_cast<size_t>(column);
    // The program's own reads (and a VARIANT column) lose no cell: each gives its own value, as
    // its own kind reads it, whatever the column's kind.
    const bool everyCell = executor.m_options.everyCell || (index < t.traits.size() && t.traits[index].keepsKinds);
    if (everyCell && cell)
      ReadCell(cell, *c->sheet, book, OwnKind(*cell, book), true, c->read);
    else
      ReadCell(cell, *c->sheet, book, t.kinds[index], executor.m_options.mixedAsText, c->read);
    switch (c->read.type) {
      case CellRead::Type::Null:
        sqlite3_result_null(ctx);
        break;
      case CellRead::Type::Integer:
        sqlite3_result_int64(ctx, c->read.integer);
        break;
      case CellRead::Type::Real:
        sqlite3_result_double(ctx, c->read.real);
        break;
      case CellRead::Type::Text:
        // SQLite has to copy the text: it may lie in the cursor's `read`, which the next column
        // overwrites.
        sqlite3_result_text(ctx, c->read.text.data(), static_cast<int>(c->read.text.size()), SQLITE_TRANSIENT);
        break;
    }
    // The cell's own kind where SQLite's types do not tell it, for RowCursor::Kind.
    if (c->read.type != CellRead::Type::Null && cell) {
      if (cell->Type() == xls::CellType::Boolean)
        sqlite3_result_subtype(ctx, kSubtypeBoolean);
      else if (cell->Type() == xls::CellType::Error)
        sqlite3_result_subtype(ctx, kSubtypeError);
      else if (cell->Type() == xls::CellType::Number && book.Formats().IsDateFormat(cell->FormatIndex()))
        sqlite3_result_subtype(ctx, kSubtypeDate);
      else if (cell->Type() == xls::CellType::Number)
        sqlite3_result_subtype(ctx, kSubtypeNumber);
      else
        sqlite3_result_subtype(ctx, kSubtypeText);
    }
    return SQLITE_OK;
  }

  static int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = RowOf(*reinterpret_cast<WorkbookCursor*>(base));
    return SQLITE_OK;
  }

  // A value SQLite hands over, as the executor converts values for a column. `keep` holds the
  // text made for a number.
  static Executor::Scalar ScalarOf(sqlite3_value* v, std::string& keep) {
    // `text` views either `keep` or SQLite's own value, so both must outlive the scalar. A null
    // leaves the scalar as it was constructed.
    Executor::Scalar s;
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        break;
      case SQLITE_INTEGER: {
        const int64_t i = sqlite3_value_int64(v);
        s.kind = Literal::Kind::Number;
        keep = std::to_string(i);
        s.text = keep;
        // Within 2^53, which is 9007199254740992, each integer has an exact double. Beyond it
        // `hasNumber` is not set here and the digits in `text` carry the value.
        if (i <= (int64_t{1} << 53) && i >= -(int64_t{1} << 53)) {
          s.hasNumber = true;
          s.number = static_cast<double>(i);
        }
        break;
      }
      case SQLITE_FLOAT:
        s.kind = Literal::Kind::Number;
        s.hasNumber = true;
        s.number = sqlite3_value_double(v);
        keep = FormatNumber(s.number);
        s.text = keep;
        break;
      default: {
        s.kind = Literal::Kind::Text;
        const unsigned char* text = sqlite3_value_text(v);
        s.text = std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(v)));
        break;
      }
    }
    return s;
  }

  // SQLite's argument count and first values tell the case: one argument is a DELETE, a null in
  // argv[0] an INSERT, anything else an UPDATE of that row. The new column values start at
  // argv[2]. Exceptions must not pass through SQLite's C code, so the errors expected here are
  // caught and turned into result codes.
  static int Update(sqlite3_vtab* base, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    auto* vtab = reinterpret_cast<WorkbookVtab*>(base);
    SqliteEngine& engine = *vtab->engine;
    Executor& executor = engine.Owner();
    Binding& b = *vtab->binding;
    try {
      executor.m_store.CheckWritable();
      if (!b.exists) throw SqlException(SqlErrorCode::NoSuchTable, "no such table: " + Quoted(b.sqlName));
      if (argc == 1) {  // DELETE: the rows go when the statement has run
        // Removing the row now would shift the ones below it, and the row numbers the running scan
        // still has to visit would be wrong.
        b.pendingDeletes.push_back(static_cast<uint32_t>(sqlite3_value_int64(argv[0])));
        return SQLITE_OK;
      }
      const size_t n = static_cast<size_t>(argc - 2);
      // Sized once and never grown: the scalars hold views into these strings, and a reallocation
      // would move short ones.
      std::vector<std::string> keep(n);
      if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL)
          throw SqlException(SqlErrorCode::TypeMismatch, "the row number of a workbook row cannot be given");
        std::vector<Executor::Scalar> values(n);
        for (size_t i = 0; i < n; ++i) values[i] = ScalarOf(argv[i + 2], keep[i]);
        executor.EngineInsert(b, values);
        *rowid = b.table.endRow - 1;
        return SQLITE_OK;
      }
      // A row's number is its place in the sheet, so setting a new rowid would mean moving the
      // row.
      if (sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
        throw SqlException(SqlErrorCode::TypeMismatch, "the row number of a workbook row cannot be changed");
      // Only columns the statement assigns are passed on. Rewriting the others with the value they
      // read as could change cells that do not fit their column's kind, for those read as null.
      std::vector<std::pair<size_t, Executor::Scalar>> changed;
      for (size_t i = 0; i < n && i < b.table.ColumnCount(); ++i)
        if (!sqlite3_value_nochange(argv[i + 2])) changed.emplace_back(i, ScalarOf(argv[i + 2], keep[i]));
      executor.EngineUpdate(b, static_cast<uint32_t>(sqlite3_value_int64(argv[0])), changed);
      return SQLITE_OK;
    } catch (const SqlException& e) {
      return Fail(base, engine, SqlError{e.code(), e.what()});
    } catch (const xls::Error& e) {
      return Fail(
          base, engine,
          SqlError{e.code() == xls::ErrorCode::Limit ? SqlErrorCode::Limit : SqlErrorCode::TypeMismatch, e.what()});
    } catch (const std::bad_alloc&) {
      return SQLITE_NOMEM;
    }
  }

  static const sqlite3_module kModule;
};

// There are no transaction callbacks, so SQLite cannot undo cell changes through this module when
// a statement fails halfway.
const sqlite3_module WorkbookModule::kModule = {
    /* iVersion */ 2,
    /* xCreate */ WorkbookModule::Connect,
    /* xConnect */ WorkbookModule::Connect,
    /* xBestIndex */ WorkbookModule::BestIndex,
    /* xDisconnect */ WorkbookModule::Disconnect,
    /* xDestroy */ WorkbookModule::Disconnect,
    /* xOpen */ WorkbookModule::Open,
    /* xClose */ WorkbookModule::Close,
    /* xFilter */ WorkbookModule::Filter,
    /* xNext */ WorkbookModule::Next,
    /* xEof */ WorkbookModule::Eof,
    /* xColumn */ WorkbookModule::Column,
    /* xRowid */ WorkbookModule::Rowid,
    /* xUpdate */ WorkbookModule::Update,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

// ---- the connection --------------------------------------------------------------------

namespace {

// Statements read and write the workbook's tables and call functions; nothing else.
int Authorize(void* data, int action, const char* a, const char*, const char*, const char*) {
  SqliteEngine& engine = *static_cast<SqliteEngine*>(data);
  // Set while Exec runs the engine's own CREATE and DROP statements, which the rules below would
  // refuse.
  if (engine.Internal()) return SQLITE_OK;
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
      const Binding* b = a ? engine.FindBinding(a) : nullptr;
      // SQLite asks while it prepares a statement. Its own schema tables have no binding, so
      // reading or writing them is denied along with everything unknown.
      return b && b->exists && b->created ? SQLITE_OK : SQLITE_DENY;
    }
    default:
      return SQLITE_DENY;
  }
}

// SQLite's count of the memory it holds takes a lock on every allocation; nothing here reads
// it. Turned off before the engine's first connection, which is possible only before SQLite's
// first use in the process (otherwise it stays on).
void QuietSqlite() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

// A throw from here means the destructor will not run, so each failing path closes the connection
// itself. The connection is opened without SQLite's mutex and must not be used by two threads at
// once.
SqliteEngine::SqliteEngine(Executor& executor) : m_executor(executor) {
  QuietSqlite();
  const int rc =
      sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK || !m_db) {
    // SQLite can hand out a connection even when opening fails, and it has to be closed all the
    // same.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    throw SqlException(SqlErrorCode::Internal,
                       "the query engine could not start (SQLite error " + std::to_string(rc) + ")");
  }
  int ignored = 0;
  // "x" is a name when a column has it and a text otherwise, as the dialect reads it.
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 1, &ignored);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, &ignored);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
  sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, 100'000'000);
  if (!RegisterJetFunctions(m_db) ||
      sqlite3_create_module_v2(m_db, "workbook", &WorkbookModule::kModule, this, nullptr) != SQLITE_OK) {
    // Copied before the close, because the message belongs to the connection.
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    throw SqlException(SqlErrorCode::Internal, "the query engine could not start: " + message);
  }
  sqlite3_set_authorizer(m_db, Authorize, this);
  // Called about every 4096 instructions of SQLite's machine, which also covers work that fetches
  // no rows, such as a sort. A nonzero answer stops the statement with SQLITE_INTERRUPT, which
  // Throw turns into an Interrupted error. The flag pointer is read anew at each call.
  sqlite3_progress_handler(
      m_db, 4096,
      [](void* data) -> int {
        const auto* e = static_cast<const SqliteEngine*>(data);
        const std::atomic<bool>* cancel = e->m_executor.m_cancel;
        return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
      },
      this);
}

SqliteEngine::~SqliteEngine() {
  // Cursors are ended first, while the connection still exists; the idle statements follow, and
  // the connection goes last.
  InterruptCursors("interrupted: the workbook was closed while it was being read");
  for (auto& [text, list] : m_idle)
    for (sqlite3_stmt* s : list) sqlite3_finalize(s);
  m_idle.clear();
  if (m_db) sqlite3_close_v2(m_db);
}

// Runs the engine's own SQL with the authorizer lifted. A locked table is reported as Interrupted,
// and Sync relies on that code to end the cursors and try the DROP again.
void SqliteEngine::Exec(const std::string& sql) {
  m_internal = true;
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
  m_internal = false;
  if (rc == SQLITE_OK) return;
  const std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  if (rc == SQLITE_LOCKED) throw SqlException(SqlErrorCode::Interrupted, text);
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  // An error left by Fail has the exact code, so it is preferred to SQLite's text.
  if (m_hasPending) {
    m_hasPending = false;
    throw SqlException(m_pending.code, m_pending.message);
  }
  throw SqlException(SqlErrorCode::Internal, text);
}

// The id is the binding's place in m_byId and is written into the virtual table's definition, so
// entries must not be removed or reordered. The binding is held by a unique_ptr, which keeps its
// address valid when the map grows. It is made even for names that turn out to be no table.
Binding& SqliteEngine::BindingFor(std::string_view name) {
  const std::string key = AsciiLower(name);
  auto it = m_bindings.find(key);
  if (it != m_bindings.end()) return *it->second;
  auto b = std::make_unique<Binding>();
  b->sqlName = std::string(name);
  b->id = m_byId.size();
  m_byId.push_back(b.get());
  Binding& out = *b;
  m_bindings.emplace(key, std::move(b));
  return out;
}

Binding* SqliteEngine::FindBinding(std::string_view sqlName) {
  auto it = m_bindings.find(AsciiLower(sqlName));
  return it == m_bindings.end() ? nullptr : it->second.get();
}

// Brings SQLite's virtual table in line with the workbook. Nothing is done while the executor's
// change number is the one last seen. Otherwise the table is looked up again and, if its place or
// columns differ, dropped and created anew, or only dropped when it is gone.
void SqliteEngine::Sync(Binding& b) {
  if (b.checked == m_executor.m_changes && (b.created || !b.exists)) return;
  std::optional<TableRef> table = m_executor.LookUp(b.sqlName);
  b.checked = m_executor.m_changes;
  std::string signature;
  if (table) {
    // Sheet 0, first column 1 and header row 0 give "0/1/0", followed by each column's name and
    // kind between control characters. The end row is left out on purpose: added rows must not
    // cost a new table.
    signature = std::to_string(table->sheet) + "/" + std::to_string(table->firstColumn) + "/" +
                std::to_string(table->headerRow);
    for (size_t i = 0; i < table->ColumnCount(); ++i) {
      signature += '\x1f';
      signature += table->columns[i];
      signature += '\x1e';
      signature += static_cast<char>('0' + static_cast<int>(table->kinds[i]));
    }
  }
  const bool existed = b.exists && b.created;
  b.exists = table.has_value();
  if (table) b.table = std::move(*table);
  if (existed && b.exists && signature == b.signature) return;  // the same columns: rows are read afresh
  auto drop = [&] {
    // Cursors over the table's old shape end here, as a dropped table ends them.
    const std::string why = "interrupted: the table " + Quoted(b.sqlName) + " changed while it was being read";
    const std::string key = AsciiLower(b.sqlName);
    // A copy, since a cursor that is interrupted may take itself off the list.
    const std::vector<RowCursor*> cursors = m_cursors;
    for (RowCursor* c : cursors)
      if (c->m_statement)
        for (const std::string& name : c->m_statement->Translated().candidates)
          if (AsciiLower(name) == key) {
            c->Interrupt(why);
            break;
          }
    const std::string sql = "DROP TABLE temp." + SqlName(b.sqlName);
    try {
      Exec(sql);
    } catch (const SqlException& e) {
      if (e.code() != SqlErrorCode::Interrupted) throw;
      // A cursor still reads the old table: its read ends here.
      InterruptCursors("interrupted: the table " + Quoted(b.sqlName) + " changed while it was being read");
      Exec(sql);
    }
    b.created = false;
    // A kept statement would describe the old columns until its next step: prepare afresh.
    for (auto& [text, list] : m_idle)
      for (sqlite3_stmt* s : list) sqlite3_finalize(s);
    m_idle.clear();
    m_idleCount = 0;
  };
  if (b.created) drop();
  // The indexes are kept by column place, and the places may now mean other columns.
  b.indexes.clear();
  b.signature = signature;
  if (!b.exists) return;
  Exec("CREATE VIRTUAL TABLE temp." + SqlName(b.sqlName) + " USING workbook(" + std::to_string(b.id) + ")");
  b.created = true;
}

std::vector<Binding*> SqliteEngine::TablesOf(const PreparedStatement& statement) {
  std::vector<Binding*> out;
  for (const std::string& name : statement.Translated().candidates) {
    Binding* b = FindBinding(name);
    if (b && b->exists) out.push_back(b);
  }
  return out;
}

sqlite3_stmt* SqliteEngine::Acquire(const PreparedStatement& statement) {
  const Translation& tr = statement.Translated();
  // Must come before the search in m_idle: a changed table empties that store, and a statement
  // taken earlier would be finalized while in use.
  for (const std::string& name : tr.candidates) Sync(BindingFor(name));
  auto it = m_idle.find(tr.sql);
  if (it != m_idle.end() && !it->second.empty()) {
    sqlite3_stmt* stmt = it->second.back();
    // Taken out of the store, so two cursors open on the same SQL have a statement each.
    it->second.pop_back();
    --m_idleCount;
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(m_db, tr.sql.c_str(), static_cast<int>(tr.sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    Throw(rc, statement);
  }
  return stmt;
}

// Makes the statement ready for another run. The reset ends its read, so it no longer locks the
// tables, and clearing the bindings drops the old values, which would otherwise stay bound for the
// next user.
void SqliteEngine::Release(sqlite3_stmt* stmt) {
  if (!stmt) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (m_idleCount >= kMaxIdleStatements) {
    sqlite3_finalize(stmt);
    return;
  }
  // SQLite returns the text the statement was prepared from, the same text Acquire looks up.
  m_idle[sqlite3_sql(stmt)].push_back(stmt);
  ++m_idleCount;
}

void SqliteEngine::Bind(sqlite3_stmt* stmt, const std::vector<BoundValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const BoundValue& v = values[i];
    const int at = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    switch (v.kind) {
      case Literal::Kind::Null:
      case Literal::Kind::Parameter:
        rc = sqlite3_bind_null(stmt, at);
        break;
      case Literal::Kind::Text:
      case Literal::Kind::Date:  // yyyy-mm-dd hh:mm:ss, as the tables give dates
        rc = sqlite3_bind_text(stmt, at, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
      case Literal::Kind::Boolean:
        rc = sqlite3_bind_int(stmt, at, v.boolean ? 1 : 0);
        break;
      case Literal::Kind::Number: {
        int64_t integer = 0;
        const std::string_view t = v.text;
        // "42" is bound as an integer. "1.5" stops at the point, fails the test for the whole text
        // and is bound as a double. A number that neither type can hold exactly is bound as text
        // so that no digit is lost.
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), integer);
        double real = 0;
        if (ec == std::errc() && p == t.data() + t.size())
          rc = sqlite3_bind_int64(stmt, at, integer);
        else if (ParseNumber(t, real) && NumberFitsDouble(t))
          rc = sqlite3_bind_double(stmt, at, real);
        else
          rc = sqlite3_bind_text(stmt, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);  // all its digits
        break;
      }
    }
    if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  }
}

int SqliteEngine::Step(sqlite3_stmt* stmt, const PreparedStatement& statement) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
  // The module has left a more exact error than SQLite's. The flag is cleared so that it is not
  // thrown again for a later statement, and the reset frees the tables before the exception
  // leaves.
  if (m_hasPending) {
    m_hasPending = false;
    sqlite3_reset(stmt);
    throw SqlException(m_pending.code, m_pending.message);
  }
  Throw(rc, statement);
}

void SqliteEngine::SetPending(const SqlError& error) {
  m_hasPending = true;
  m_pending = error;
}

void SqliteEngine::Invalidate() {
  // A change number no real count is expected to reach, so the next Sync looks each table up
  // again. The virtual tables themselves stay unless their signature has changed.
  for (auto& [key, b] : m_bindings) b->checked = ~uint64_t{0};
}

// Clears what a failed statement may have left. Row numbers still waiting from it would otherwise
// be deleted along with those of the next one.
void SqliteEngine::BeginWrite() {
  for (auto& [key, b] : m_bindings) b->pendingDeletes.clear();
  m_hasPending = false;
}

// Returns the bindings in order of their ids and leaves their lists filled for the caller to work
// through; BeginWrite empties them.
std::vector<Binding*> SqliteEngine::TakePendingDeletes() {
  std::vector<Binding*> out;
  for (Binding* b : m_byId)
    if (!b->pendingDeletes.empty()) out.push_back(b);
  return out;
}

// The pointer is not owned, so a cursor must be unregistered before it is destroyed.
void SqliteEngine::Register(RowCursor* cursor) { m_cursors.push_back(cursor); }
void SqliteEngine::Unregister(RowCursor* cursor) { std::erase(m_cursors, cursor); }

void SqliteEngine::InterruptCursors(const std::string& why) {
  // Works on a copy for the same reason as in Sync: the list may change while cursors are being
  // interrupted.
  const std::vector<RowCursor*> cursors = m_cursors;
  for (RowCursor* c : cursors) c->Interrupt(why);
}

int SqliteEngine::Changes() const { return sqlite3_changes(m_db); }

void SqliteEngine::Throw(int rc, const PreparedStatement& statement) {
  const Translation& tr = statement.Translated();
  // Message and offset describe the connection's latest call, so they are read before anything
  // else can use it.
  std::string message = sqlite3_errmsg(m_db);
  const int offset = sqlite3_error_offset(m_db);
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  if (rc == SQLITE_INTERRUPT) throw SqlException(SqlErrorCode::Interrupted, "interrupted: the statement was cancelled");
  if (StartsWith(message, "no such table: ")) {
    // The prefix is 15 characters long. From "no such table: temp.Sales" this leaves "Sales", the
    // schema being the engine's own and not the user's.
    std::string name = message.substr(15);
    if (StartsWith(name, "temp.")) name = name.substr(5);
    throw SqlException(SqlErrorCode::NoSuchTable, m_executor.NoSuchTableMessage(name));
  }
  if (StartsWith(message, "no such column: ")) {
    std::string text = "no such column: " + Quoted(message.substr(16));
    const std::vector<Binding*> tables = TablesOf(statement);
    // The table is named only when the statement has a single one; with more, SQLite does not say
    // which was meant.
    if (tables.size() == 1) text += " in table " + Quoted(tables[0]->table.name);
    throw SqlException(SqlErrorCode::NoSuchColumn, text);
  }
  if (StartsWith(message, "near ") || message == "incomplete input" || StartsWith(message, "unrecognized token")) {
    const SqlError e = SyntaxErrorOf(message, offset, tr, statement.Text());
    throw SqlException(SqlErrorCode::Syntax, e.message);
  }
  // The engine's function names are the user's.
  for (size_t at = message.find("jet_"); at != std::string::npos; at = message.find("jet_", at)) message.erase(at, 4);
  if (StartsWith(message, kMismatchPrefix) || StartsWith(message, kRangePrefix))
    throw SqlException(SqlErrorCode::TypeMismatch, message);
  if (StartsWith(message, "not authorized"))
    throw SqlException(SqlErrorCode::Syntax,
                       "statement not allowed: a statement reads and changes the workbook's tables, nothing else");
  if (offset >= 0) {
    uint32_t line = 0, column = 0;
    // The offset counts in the translated SQL, so OriginOf takes it back to the user's text before
    // line and column are worked out.
    LineColumn(statement.Text(), tr.OriginOf(static_cast<uint32_t>(offset)), line, column);
    message += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  }
  throw SqlException(rc == SQLITE_ERROR ? SqlErrorCode::Syntax : SqlErrorCode::Internal, message);
}

SqlError SyntaxErrorOf(std::string_view message, int offset, const Translation& translation, std::string_view text) {
  SqlError e;
  e.code = SqlErrorCode::Syntax;
  // Without an offset the error is placed at the end of the text, which fits incomplete input.
  const uint32_t origin =
      offset >= 0 ? translation.OriginOf(static_cast<uint32_t>(offset)) : static_cast<uint32_t>(text.size());
  LineColumn(text, origin, e.line, e.column);
  std::string what(message);
  if (what == "incomplete input") what = "near end of text: syntax error";
  // SQLite names the token as it read it; the user wrote the one at the origin.
  if (StartsWith(what, "near \"") && offset >= 0) {
    // The token is read again from the user's text, as the translation may have replaced it with
    // another. It is cut to 40 bytes so that a long literal does not fill the message.
    Tokenizer tokens(text.substr(origin));
    const Token t = tokens.Next();
    if (t.kind != TokenKind::End) {
      std::string shown(t.text.substr(0, 40));
      if (t.text.size() > 40) shown += "...";
      what = "near \"" + shown + "\": syntax error";
    } else {
      what = "near end of text: syntax error";
    }
  }
  for (size_t at = what.find("jet_"); at != std::string::npos; at = what.find("jet_", at)) what.erase(at, 4);
  e.message = what + " at line " + std::to_string(e.line) + ", column " + std::to_string(e.column);
  return e;
}

// Prepares the statement without running it, on a connection that has no tables. It returns false
// and fills `error` only for errors of grammar; an unknown table or function counts as a pass.
bool CheckSqliteSyntax(const Translation& translation, std::string_view text, SqlError& error) {
  struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
      if (db) sqlite3_close_v2(db);
    }
  };
  // One connection per thread, kept for later checks and closed when the thread ends. It is opened
  // without a mutex, so it must not be shared.
  thread_local Connection connection;
  if (!connection.db) QuietSqlite();
  if (!connection.db &&
      sqlite3_open_v2(":memory:", &connection.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    if (connection.db) sqlite3_close_v2(connection.db);
    connection.db = nullptr;
    return true;  // the executor's connection will say
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(connection.db, translation.sql.c_str(), static_cast<int>(translation.sql.size()),
                                    &stmt, nullptr);
  if (stmt) sqlite3_finalize(stmt);
  if (rc == SQLITE_OK) return true;
  const std::string message = sqlite3_errmsg(connection.db);
  if (!StartsWith(message, "near ") && message != "incomplete input" && !StartsWith(message, "unrecognized token"))
    return true;  // tables and functions are known only to the executor's connection
  error = SyntaxErrorOf(message, sqlite3_error_offset(connection.db), translation, text);
  return false;
}

}  // namespace transita::sql
