// The driver's statements: running SQL on the workbook engine (with ? parameters written into
// the text as literals the engine's tokenizer reads back as the same values), results read
// row by row, values converted to the application's C types, and the catalog functions.

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "excel/odbc/Driver.h"
#include "excel/provider/JetSchema.h"
#include "excel/sql/PreparedStatement.h"
#include "excel/sql/TableStore.h"
#include "platform/Text.h"

namespace transita::xlsodbc {
namespace {

// ---------------------------------------------------------------------------------------------
// Types.

ResultColumn ColumnOf(const std::string& name, const jet::ColumnType& t) {
  // DATA_TYPE, size and type name are set together here, so what Columns reports, what a SELECT
  // describes and what DescribeParam answers agree for one engine type. Table name and nullability
  // are not filled in; callers that know them set them afterwards.
  ResultColumn c;
  c.name = name;
  switch (t.type) {
    case DBTYPE_WSTR:
      // A maximum length of 0 stands for a text without a declared limit. It is reported as
      // LONGCHAR with 32767, the most characters an Excel cell holds; a length such as 255 becomes
      // VARCHAR of size 255.
      if (t.maxLength == 0) {
        c.sqlType = SQL_WLONGVARCHAR;
        c.size = 32767;
        c.typeName = "LONGCHAR";
      } else {
        c.sqlType = SQL_WVARCHAR;
        c.size = t.maxLength;
        c.typeName = "VARCHAR";
      }
      break;
    case DBTYPE_I4:
      c.sqlType = SQL_INTEGER, c.size = 10, c.typeName = "INTEGER";
      break;
    case DBTYPE_I2:
      c.sqlType = SQL_SMALLINT, c.size = 5, c.typeName = "SMALLINT";
      break;
    case DBTYPE_UI1:
      c.sqlType = SQL_TINYINT, c.size = 3, c.typeName = "BYTE";
      break;
    case DBTYPE_R4:
      c.sqlType = SQL_REAL, c.size = 7, c.typeName = "REAL";
      break;
    case DBTYPE_CY:
      // The scale of 4 is the one non-zero digits value set here. GetData also treats this SQL
      // type specially: it rewrites the cell's text through PlainDecimal before handing it out.
      c.sqlType = SQL_NUMERIC, c.size = 19, c.digits = 4, c.typeName = "CURRENCY";
      break;
    case DBTYPE_DATE:
      // 19 is the length of a timestamp written to whole seconds, as in "2024-03-05 12:00:00".
      c.sqlType = SQL_TYPE_TIMESTAMP, c.size = 19, c.typeName = "DATETIME";
      break;
    case DBTYPE_BOOL:
      c.sqlType = SQL_BIT, c.size = 1, c.typeName = "LOGICAL";
      break;
    case DBTYPE_GUID:
      c.sqlType = SQL_GUID, c.size = 36, c.typeName = "GUID";
      break;
    // Any engine type without its own case is presented as a double, so a new DBTYPE has to be
    // added above to be reported as anything else.
    default:
      c.sqlType = SQL_DOUBLE, c.size = 15, c.typeName = "NUMBER";
      break;
  }
  return c;
}

// SQL_GUID counts as character data here. That makes FitsColumn accept any text in such a column,
// gives it quotes as literal prefix and suffix in ColAttribute, and fills CHAR_OCTET_LENGTH for it
// in Columns.
bool IsCharType(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR || t == SQL_GUID;
}

// SQL_BIT counts as numeric, so a text "1" bound to a bit parameter goes to the engine as a
// number. Code that reports a numeric radix has to exclude SQL_BIT itself, because a bit has none.
bool IsNumericSqlType(SQLSMALLINT t) {
  switch (t) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIT:
      return true;
    default:
      return false;
  }
}

// Size in bytes of the value in transfer, as opposed to c.size, which counts characters or digits.
// Wide text takes two bytes per UTF-16 unit, so VARCHAR of size 255 gives 510.
SQLLEN OctetLength(const ResultColumn& c) {
  switch (c.sqlType) {
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_WCHAR:
      return static_cast<SQLLEN>(c.size * 2);
    case SQL_INTEGER:
    case SQL_REAL:
      return 4;
    case SQL_SMALLINT:
      return 2;
    case SQL_TINYINT:
    case SQL_BIT:
      return 1;
    case SQL_TYPE_TIMESTAMP:
      return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_NUMERIC:
      // A decimal travels as characters by default, and ODBC counts its precision plus 2 for sign
      // and decimal point: 19 + 2 = 21.
      return 21;
    case SQL_GUID:
      return 16;
    default:
      return 8;
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter values, bound to the prepared statement's ? markers as the values they are.

bool LooksLikeNumber(std::string_view s) {
  // Strict check of the whole text: optional sign, digits with at most one point, optional
  // exponent. "-1.5e3", ".5" and "5." pass; "", "-", ".", "1e", "1 2" and "0x10" do not. Spaces
  // are refused too, so such a text stays a text parameter.
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else if ((s[i] == 'e' || s[i] == 'E') && digits) {
      // The exponent must run to the end of the text and have at least one digit after its
      // optional sign, which is why this branch returns directly instead of going back to the
      // outer loop.
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
      if (j >= s.size()) return false;
      for (; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
      return true;
    } else {
      return false;
    }
  }
  return digits;
}

template <typename T>
T Read(const void* p) {
  // Copied bytewise because application buffers carry no alignment guarantee: with row-wise
  // binding or a byte offset, a double may start at any address. T has to be a plain C type or
  // struct for this to be valid.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void AppendTwo(std::string& out, unsigned v) {
  // Zero-pads to two digits, 7 becoming "07". Values of 100 and more keep just their last two
  // digits, so the text never changes length.
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

std::string DateText(int year, unsigned month, unsigned day) {
  char buf[32];
  // Year first and zero-padded, for example 2024, 3, 5 gives "2024-03-05", the same order
  // ParseTimestamp reads back.
  snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

std::string NumericText(const SQL_NUMERIC_STRUCT& n) {
  // The 128-bit little-endian magnitude, as decimal digits.
  unsigned char mag[SQL_MAX_NUMERIC_LEN];
  // Works on a copy, since the division below destroys the magnitude while it extracts digits.
  std::memcpy(mag, n.val, sizeof mag);
  std::string digits;
  // Each pass divides the whole 128-bit number by 10, from the most significant byte down, and the
  // remainder is the next decimal digit from the right. As rem stays below 10, cur is at most 9 *
  // 256 + 255 = 2559, so cur / 10 fits a byte. The loop body runs before the zero test, so a
  // magnitude of 0 still yields "0".
  for (;;) {
    bool zero = true;
    unsigned rem = 0;
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
      const unsigned cur = rem * 256 + mag[i];
      mag[i] = static_cast<unsigned char>(cur / 10);
      rem = cur % 10;
      if (mag[i]) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rem));
    if (zero) break;
  }
  const int scale = n.scale;
  // Padding leaves at least one digit before the point. Magnitude 12345 with scale 2 gives
  // "123.45"; magnitude 5 with scale 2 is first padded to "005" and becomes "0.05".
  if (scale > 0) {
    while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
  } else if (scale < 0) {
    // A negative scale multiplies by a power of ten: magnitude 12 with scale -3 is "12000".
    digits.append(static_cast<size_t>(-scale), '0');
  }
  return (n.sign == 0 ? "-" : "") + digits;
}

// Binds one parameter value to marker `number` (1-based): a text as text (a number when the
// application says the parameter is numeric and it reads as one), numbers as numbers, a bit as
// yes/no, dates as their text. False with `state`/`error` set when it cannot be bound.
bool BindValue(sql::PreparedStatement& ps, size_t marker, const ParamBinding& p, const void* value, SQLLEN length,
               std::string& state, std::string& error) {
  // The application may leave the C type to the driver; it then follows from the SQL type the
  // parameter was declared with. From here on cType is never SQL_C_DEFAULT unless the
  // application's own value was something DefaultCType does not return.
  SQLSMALLINT cType = p.cType == SQL_C_DEFAULT ? DefaultCType(p.sqlType) : p.cType;
  const bool numericTarget = IsNumericSqlType(p.sqlType);
  // A leading plus sign is dropped for numbers, "+5" being bound as "5". A text that does not read
  // as a number stays text even for a numeric parameter, so the decision whether it fits the
  // column is left to the engine.
  auto text = [&](const std::string& s) {
    return numericTarget && LooksLikeNumber(s) ? ps.BindNumberText(marker, s[0] == '+' ? s.substr(1) : s)
                                               : ps.BindText(marker, s);
  };
  auto number = [&](const std::string& s) { return ps.BindNumberText(marker, s); };
  auto dateText = [&](const std::string& s) { return ps.BindText(marker, s); };
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
      const char* s = static_cast<const char*>(value);
      const size_t n = length == SQL_NTS ? strlen(s) : static_cast<size_t>(length);
      // Binary data for a parameter that is not character-typed is written as hexadecimal text,
      // two digits per byte, high half first: bytes 0xAB 0x01 become "AB01". For a character
      // parameter the bytes are taken as the text itself.
      if (cType == SQL_C_BINARY && !IsCharType(p.sqlType)) {
        static const char* hex = "0123456789ABCDEF";
        std::string h;
        for (size_t i = 0; i < n; ++i) {
          h += hex[static_cast<unsigned char>(s[i]) >> 4];
          h += hex[static_cast<unsigned char>(s[i]) & 15];
        }
        return text(h);
      }
      return text(std::string(s, n));
    }
    case SQL_C_WCHAR: {
      const SQLWCHAR* w = static_cast<const SQLWCHAR*>(value);
      size_t units = 0;
      // Lengths from the application are in bytes, while the conversion wants UTF-16 units, so a
      // length of 6 means 3 units. Only SQL_NTS makes the code look for the terminating zero.
      if (length == SQL_NTS)
        while (w[units]) ++units;
      else
        units = static_cast<size_t>(length) / sizeof(SQLWCHAR);
      return text(Utf16ToUtf8(w, units));
    }
    case SQL_C_BIT:
      return ps.BindBoolean(marker, Read<unsigned char>(value) != 0);
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      // The integer cases read exactly the width and signedness the C type names. Reading an
      // unsigned value through the signed case would turn 200 into -56.
      return number(std::to_string(Read<signed char>(value)));
    case SQL_C_UTINYINT:
      return number(std::to_string(Read<unsigned char>(value)));
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return number(std::to_string(Read<short>(value)));
    case SQL_C_USHORT:
      return number(std::to_string(Read<unsigned short>(value)));
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return number(std::to_string(Read<SQLINTEGER>(value)));
    case SQL_C_ULONG:
      return number(std::to_string(Read<SQLUINTEGER>(value)));
    case SQL_C_SBIGINT:
      return number(std::to_string(Read<SQLBIGINT>(value)));
    case SQL_C_UBIGINT:
      return number(std::to_string(Read<SQLUBIGINT>(value)));
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
      const double d = cType == SQL_C_FLOAT ? Read<float>(value) : Read<double>(value);
      // Infinity and NaN are caught here with their own state and message. The other failure path,
      // a bind call that returns false without setting state, gets a general message in BindRow.
      if (!std::isfinite(d)) {
        state = "22003";
        error = "The parameter value is not a finite number; a cell cannot hold it.";
        return false;
      }
      // A floating value goes over as a double instead of as text, so no decimal formatting in
      // this driver can shorten it.
      return ps.BindNumber(marker, d);
    }
    case SQL_C_NUMERIC:
      // Converted digit by digit rather than through a double, which holds about 15 to 17
      // significant digits while this struct can carry up to 38.
      return number(NumericText(Read<SQL_NUMERIC_STRUCT>(value)));
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE: {
      const auto d = Read<SQL_DATE_STRUCT>(value);
      return dateText(DateText(d.year, d.month, d.day));
    }
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME: {
      const auto t = Read<SQL_TIME_STRUCT>(value);
      // A time alone is bound without a date part, for example "09:05:00".
      std::string s;
      AppendTwo(s, t.hour);
      s += ':';
      AppendTwo(s, t.minute);
      s += ':';
      AppendTwo(s, t.second);
      return dateText(s);
    }
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
      const auto t = Read<SQL_TIMESTAMP_STRUCT>(value);
      std::string s = DateText(t.year, t.month, t.day) + " ";
      AppendTwo(s, t.hour);
      s += ':';
      AppendTwo(s, t.minute);
      s += ':';
      AppendTwo(s, t.second);
      // ODBC gives the fraction in nanoseconds; it is cut, not rounded, to milliseconds, so
      // 123456789 becomes ".123". A fraction of zero leaves the text at whole seconds.
      if (t.fraction) {
        char frac[16];
        snprintf(frac, sizeof frac, ".%03u", static_cast<unsigned>(t.fraction / 1000000));
        s += frac;
      }
      return dateText(s);
    }
    default:
      state = "HYC00";
      error = "The C type " + std::to_string(cType) + " of a parameter is not supported.";
      return false;
  }
}

// Where a bound value of row `row` lies, by column or row binding.
const char* Offset(const void* base, SQLULEN row, SQLLEN elementSize, SQLULEN bindType, const SQLULEN* bindOffset) {
  // A null base stays null even when a binding offset is set. Callers rely on this to see that no
  // buffer or no indicator was bound.
  if (!base) return nullptr;
  // The offset is in bytes and is read through the pointer at each call, so an application can
  // change it between executions or fetches without binding again.
  const char* p = static_cast<const char*>(base) + (bindOffset ? *bindOffset : 0);
  // With column binding, consecutive rows lie elementSize apart; otherwise bindType is the size of
  // the application's row struct. For row 2, an 8-byte element lies at +16 by column, and at +80
  // in rows of 40 bytes. Fetch uses this function for result rows as well, since both ODBC
  // constants for binding by column are 0.
  return p + row * (bindType == SQL_PARAM_BIND_BY_COLUMN ? static_cast<SQLULEN>(elementSize) : bindType);
}

// The stride between array elements in column binding. Character and binary elements are as wide
// as the buffer length given at binding, fixed types ignore that length. A type of SQL_C_DEFAULT
// says nothing about width, so BindRow and Fetch resolve it before they call.
SQLLEN CElementSize(SQLSMALLINT cType, SQLLEN bufferLength) {
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
      return bufferLength;
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT:
      return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
      return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
      return 8;
    case SQL_C_NUMERIC:
      return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
      return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
      return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
      return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
      return bufferLength;
  }
}

// ---------------------------------------------------------------------------------------------
// Running statements on the engine.

const char* StateOf(const sql::SqlError& e) {
  // Translates engine errors to SQLSTATEs, the five-character codes ODBC applications branch on.
  // The results are string literals, so callers may keep the pointer.
  switch (e.code) {
    case sql::SqlErrorCode::Syntax:
    case sql::SqlErrorCode::InvalidName:
      return "42000";
    case sql::SqlErrorCode::NoSuchTable:
      return "42S02";
    case sql::SqlErrorCode::TableExists:
      return "42S01";
    case sql::SqlErrorCode::NoSuchColumn:
      return "42S22";
    case sql::SqlErrorCode::ValueCount:
      return "21S01";
    case sql::SqlErrorCode::TypeMismatch:
      return "22018";
    case sql::SqlErrorCode::Limit:
      // The engine has one code for all limits, and the message wording tells them apart: only one
      // containing "too long" becomes 22001 (data truncated). Rewording that engine message would
      // change the state applications see.
      return e.message.find("too long") != std::string::npos ? "22001" : "HY000";
    case sql::SqlErrorCode::Interrupted:
      return "HY008";
    case sql::SqlErrorCode::Parameter:
      return "07002";
    case sql::SqlErrorCode::ReadOnly:
    case sql::SqlErrorCode::Internal:
      return "HY000";
  }
  // Reached only by a value outside the enumerators handled above; the switch has no default
  // label, so a compiler can warn when a new error code is not handled.
  return "HY000";
}

// A SELECT's rows, read from the workbook one at a time under its lock.
class CursorResult : public ResultSource {
 public:
  // Calls KeepModel on the workbook, so it has to be constructed while the workbook's mutex is
  // held, as RunStatement does. The initialisers depend on the member order: m_model is obtained
  // through m_wb.
  CursorResult(std::shared_ptr<jet::OpenWorkbook> wb, std::unique_ptr<sql::RowCursor> cursor)
      : m_wb(std::move(wb)), m_model(m_wb->KeepModel()), m_cursor(std::move(cursor)) {}
  // Returns 1 for a row, 0 at the end and -1 on failure with state and error set. The lock is held
  // for one step only, so other statements can use the workbook between two fetched rows.
  int Next(std::string& state, std::string& error) override {
    std::lock_guard lock(m_wb->Mutex());
    if (m_cursor->Next()) return 1;
    if (m_cursor->Failed()) {
      state = StateOf(m_cursor->Error());
      error = m_cursor->Error().message;
      return -1;
    }
    return 0;
  }
  // Reads the row the last successful Next left in the cursor and takes no lock itself.
  bool IsNull(size_t column) const override { return m_cursor->IsNull(column); }
  const std::string& Text(size_t column) const override { return m_cursor->Text(column); }

 private:
  // Members are destroyed in reverse order: first the cursor, then the model it reads, then the
  // workbook. Reordering them would let the cursor outlive what it points into.
  std::shared_ptr<jet::OpenWorkbook> m_wb;
  std::shared_ptr<const void> m_model;  // the book and executor the cursor reads, kept after a rollback
  std::unique_ptr<sql::RowCursor> m_cursor;
};

// The columns of a SELECT, typed as SQLColumns reports the table's columns; COUNT(*) is an
// integer.
std::vector<ResultColumn> ColumnsOf(jet::OpenWorkbook& wb, const sql::ResultDescription& d, bool mixedAsText) {
  std::vector<ResultColumn> out;
  for (const sql::ResultColumn& c : d.columns) {
    // A COUNT result has no table column behind it. It starts as a plain number and is then
    // overridden to INTEGER, and it is marked as never null because a count over no rows is 0.
    if (d.count) {
      ResultColumn r = ColumnOf(c.name, jet::GuessedColumnType(sql::ColumnKind::Number, false));
      r.sqlType = SQL_INTEGER, r.size = 10, r.typeName = "INTEGER", r.nullable = SQL_NO_NULLS;
      out.push_back(r);
    } else if (c.tableColumn >= 0) {
      // Typed by the same call that Columns uses, with the same IMEX setting, so a column has one
      // type in the catalog and in a result. The table name is filled in for this kind of column
      // only.
      out.push_back(ColumnOf(c.name, jet::TypeOfColumn(wb, d.table, static_cast<size_t>(c.tableColumn), mixedAsText)));
      out.back().table = d.table.name;
    } else {
      // An expression or literal has no cells to sample, so its type is guessed from the kind the
      // engine derived for it.
      out.push_back(ColumnOf(c.name, jet::GuessedColumnType(c.kind, false)));
    }
  }
  return out;
}

// How long a change waits for another connection's transaction on the same workbook when the
// statement sets no query timeout.
constexpr std::chrono::seconds kTransactionWait{5};

// A workbook a connection only reads follows what writers made durable since it was read.
void RefreshReader(jet::OpenWorkbook& wb) {
  try {
    wb.Refresh();
  } catch (const std::exception&) {
    // The file cannot be read now (being replaced, or gone): the state read last stays.
  }
}

// A change of an Excel 2007+ workbook, made by the provider's target: CREATE TABLE, INSERT and
// DROP TABLE (anything else is refused saying so). In auto-commit it is saved before it is
// acknowledged, or undone (the target forgets what is not saved, and the file holds every
// statement acknowledged before); an array of parameter sets is saved once, with its last set,
// and undone whole. In manual commit it waits for COMMIT. The target makes no save points of
// its own: what is in the file is what was acknowledged.
SQLRETURN RunOpenXmlChange(Stmt& stmt, Dbc& dbc, bool lastRow) {
  // RunStatement still holds the read workbook's mutex at this point, so the lock order is
  // workbook first, then target. Code that needs both has to take them in that order to avoid a
  // deadlock.
  std::unique_lock lock(dbc.xlsx->Mutex());
  jet::XlsxTarget& target = *dbc.xlsx;
  target.SetSavePoints(false);
  // Has to be read before Execute, which may make the target dirty itself. In auto-commit, unsaved
  // changes at this point can come only from earlier sets of the same array; in manual commit they
  // belong to the open transaction and are not undone here.
  const bool earlierSets = dbc.autocommit && target.Dirty();  // of this array, not saved yet
  const std::string undoneToo = earlierSets ? " (the earlier parameter sets of the array were undone with it)" : "";
  // The target counts all rows not saved yet, over several statements. The rows of this one are
  // the difference: 2 before and 3 after means 1 was inserted.
  const uint64_t rowsBefore = target.UnsavedRows();
  const jet::XlsxResult result = target.Execute(*stmt.prepared);
  const bool changed = target.Dirty();
  if (!result.ok) {
    std::string failure;
    // A failed statement that left nothing unsaved needs no undoing. Otherwise, in auto-commit,
    // the target is opened again from the file, which drops the unsaved changes, and arrayUndone
    // tells RunPrepared to mark the earlier sets as failed as well.
    if (changed && dbc.autocommit) {
      // The lock on the target is released before the connection reopens it, so ReopenOpenXml runs
      // without this function holding the target's mutex.
      lock.unlock();
      stmt.arrayUndone = earlierSets;
      if (!dbc.ReopenOpenXml(failure)) failure = " (what it had changed was undone, but " + failure + ")";
    }
    return stmt.Error(StateOf(result.error), result.error.message + undoneToo + failure);
  }
  const sql::StatementKind kind = stmt.prepared->Kind();
  if (kind == sql::StatementKind::Insert)
    stmt.rowCount = std::max<SQLLEN>(stmt.rowCount, 0) + static_cast<SQLLEN>(target.UnsavedRows() - rowsBefore);
  else
    stmt.rowCount = -1;
  // Set as soon as the change has succeeded, before the manual-commit and array cases return, so
  // all of them leave the flag behind.
  dbc.xlsxStale = true;
  if (!dbc.autocommit) {
    // Combined with the earlier value, so a later statement that changes nothing does not clear
    // the flag while the transaction still has changes. While it is set, RunStatement refuses a
    // SELECT and Prepare does not describe columns.
    dbc.xlsxPending = dbc.xlsxPending || changed;
    return SQL_SUCCESS;
  }
  // With an array of parameter sets the save waits for the last one. For 100 sets the file is
  // written once, and until then the rows exist only in the target.
  if (!lastRow) return SQL_SUCCESS;
  try {
    target.Commit();
  } catch (const std::exception& e) {
    // The message is copied before the target is reopened, because it is needed for the report
    // after the exception's cause has been cleaned up.
    const std::string why = e.what() + undoneToo;
    lock.unlock();
    stmt.arrayUndone = earlierSets;
    std::string failure;
    const bool reopened = dbc.ReopenOpenXml(failure);
    return stmt.Error("HY000", "The statement ran, but its change could not be made durable in the workbook '" +
                                   dbc.workbookPath + "': " + why + "; it was undone" +
                                   (reopened ? std::string() : ", but " + failure) + ".");
  }
  return SQL_SUCCESS;
}

// Runs the prepared statement with the values bound to it: a SELECT opens a cursor, anything
// else changes the workbook (refused when it is read-only) and, in auto-commit, is made durable
// before it returns; otherwise it joins the connection's transaction.
SQLRETURN RunStatement(Stmt& stmt, bool lastRow) {
  Dbc& dbc = *stmt.dbc;
  // Gets the connection's workbook; when there is none, the reason has been reported on stmt, so
  // only the error code is returned here.
  jet::OpenWorkbook* wbp = dbc.Workbook(stmt);
  if (!wbp) return SQL_ERROR;
  jet::OpenWorkbook& wb = *wbp;
  const sql::PreparedStatement& statement = *stmt.prepared;
  // A unique_lock rather than a lock_guard, because WaitForTransaction below takes the lock object
  // itself. It is held until the function returns, so checking, executing and journalling form one
  // step for other users of the workbook.
  std::unique_lock lock(wb.Mutex());
  if (statement.ReturnsRows()) {
    // An array would need one result per set, and a statement has room for a single open result.
    // lastRow is false for any set but the last, so the first set of an array is already refused.
    if (!lastRow) return stmt.Error("HY000", "A SELECT cannot be run with an array of parameter sets.");
    if (dbc.xlsxPending)
      return stmt.Error("HY000", "The workbook '" + wb.Path() +
                                     "' has changes of this connection's transaction not committed, and an Excel "
                                     "2007+ workbook is read as of its last commit: commit or roll back before "
                                     "reading it.");
    // Refreshing has to come before OpenCursor: the cursor and the column types are then taken
    // from the same state of the workbook.
    RefreshReader(wb);
    std::unique_ptr<sql::RowCursor> cursor;
    sql::SqlError error;
    if (!wb.Executor().OpenCursor(stmt.prepared, cursor, error)) return stmt.Error(StateOf(error), error.message);
    // Taken while the lock is held and before the cursor is moved into the result, since the
    // description belongs to the cursor.
    std::vector<ResultColumn> columns = ColumnsOf(wb, cursor->Description(), dbc.options.imex);
    auto result = std::make_unique<CursorResult>(dbc.workbook, std::move(cursor));
    result->columns = std::move(columns);
    result->uses1904 = wb.Book().Uses1904Dates();
    stmt.result = std::move(result);
    // The number of rows of a SELECT is not known before they are read, which ODBC expresses as
    // -1.
    stmt.rowCount = -1;
    return SQL_SUCCESS;
  }
  // The refusals run from the connection's own restriction to the workbook's. Each is skipped for
  // a statement that changes nothing. They all come before the wait below, so a change that can
  // never succeed does not wait for another transaction first.
  if (!statement.IsReadOnly() && dbc.ReadsOnly())
    return stmt.Error("HY000",
                      "The workbook '" + wb.Path() + "' is open for reading only: " + dbc.ReadOnlyCause() + ".");
  // Excel 2007+ files are changed through the connection's separate target and leave here;
  // everything below serves workbooks whose changes go through the engine and its journal.
  if (dbc.xlsx && !statement.IsReadOnly()) return RunOpenXmlChange(stmt, dbc, lastRow);
  if (!statement.IsReadOnly() && !wb.ReadOnlyReason().empty())
    return stmt.Error("HY000",
                      "The workbook '" + wb.Path() + "' is open for reading only: " + wb.ReadOnlyReason() + ".");
  if (!statement.IsReadOnly() && jet::IsOpenXmlWorkbookPath(wb.Path()))
    return stmt.Error("HY000", "The workbook '" + wb.Path() +
                                   "' is open for reading only: it could not be opened again for changes.");
  // A query timeout of 0 means none was set, and the 5 seconds of kTransactionWait apply. A
  // timeout of 30 makes the statement wait up to 30 seconds.
  const std::chrono::seconds wait =
      stmt.queryTimeout ? std::chrono::seconds(static_cast<long long>(stmt.queryTimeout)) : kTransactionWait;
  if (!wb.WaitForTransaction(lock, &dbc, wait))
    return stmt.Error("HYT00", "Another connection has a transaction open on the workbook '" + wb.Path() +
                                   "': a change waits for its commit or rollback, and " + std::to_string(wait.count()) +
                                   " s have passed.");
  // The result object belongs to the workbook and is reused, so it may be read only while the lock
  // is held.
  sql::ExecuteResult& result = wb.Result();
  if (!wb.Executor().Execute(statement, result)) return stmt.Error(StateOf(result.error), result.error.message);
  // Rows an INSERT (UPDATE, DELETE) touched; a CREATE or DROP TABLE has no count.
  const bool definition =
      statement.Kind() == sql::StatementKind::CreateTable || statement.Kind() == sql::StatementKind::DropTable;
  // Adds up over an array of parameter sets. RunPrepared starts with -1, which the maximum turns
  // into 0 first: sets that touch 1 and then 2 rows leave 1 and then 3.
  stmt.rowCount = definition ? -1 : std::max<SQLLEN>(stmt.rowCount, 0) + static_cast<SQLLEN>(result.rowsAffected);
  if (!dbc.autocommit) {
    // Nothing is written to the journal here. The connection is recorded as the owner of the open
    // transaction, and its commit or rollback decides about the change.
    wb.JoinTransaction(&dbc);
    return SQL_SUCCESS;
  }
  // Auto-commit: durable before it is acknowledged, or undone.
  try {
    wb.Journal(statement, result.rowsAffected);
  } catch (const std::exception& e) {
    // Two failures are kept apart for the user: either the change is gone from memory again, or it
    // could neither be saved nor undone, and reads in this process still see it.
    std::string undone = "it was undone";
    try {
      wb.DiscardUncommitted();
    } catch (const std::exception& again) {
      undone = std::string("undoing it failed too (") + again.what() + "), so the workbook in memory still holds it";
    }
    return stmt.Error("HY000", "The statement ran, but its change could not be made durable in the workbook '" +
                                   wb.Path() + "': " + e.what() + "; " + undone + ".");
  }
  return SQL_SUCCESS;
}

// Binds the values of parameter set `row` to the prepared statement: from the application's
// buffers, or what SQLPutData gave for a value given at execution.
bool BindRow(Stmt& stmt, SQLULEN row) {
  sql::PreparedStatement& ps = *stmt.prepared;
  // Every marker is bound again for each set, NULLs included, so no value of the previous set can
  // remain. Markers count from 1 in the engine and from 0 in the vectors.
  for (size_t k = 0; k < stmt.markers; ++k) {
    const ParamBinding& p = stmt.params[k];
    std::string state, error;
    bool ok = true;
    // Data given through SQLPutData takes precedence over the bound buffer, whose pointer is then
    // only a token for the application. An empty optional means NULL was sent, which differs from
    // an empty string.
    if (k < stmt.hasPutData.size() && stmt.hasPutData[k]) {
      const std::optional<std::string>& data = stmt.putData[k];
      ok = !data ? ps.BindNull(k + 1)
                 : BindValue(ps, k + 1, p, data->data(), static_cast<SQLLEN>(data->size()), state, error);
    } else {
      const SQLLEN elementSize =
          CElementSize(p.cType == SQL_C_DEFAULT ? DefaultCType(p.sqlType) : p.cType, p.bufferLength);
      const char* value = Offset(p.value, row, elementSize, stmt.paramBindType, stmt.paramBindOffsetPtr);
      const char* ind = Offset(p.indicator, row, sizeof(SQLLEN), stmt.paramBindType, stmt.paramBindOffsetPtr);
      // Without an indicator, a character value is taken to be zero-terminated.
      SQLLEN length = ind ? Read<SQLLEN>(ind) : SQL_NTS;
      if (!ind && p.cType != SQL_C_CHAR && p.cType != SQL_C_WCHAR) length = 0;
      if (length == SQL_NULL_DATA || (!value && length != 0))
        ok = ps.BindNull(k + 1);
      else
        ok = BindValue(ps, k + 1, p, value ? value : "", length, state, error);
    }
    if (!ok) {
      // An empty state means that the engine's own bind call refused the value, since BindValue
      // fills in state for the failures it detects itself.
      if (state.empty())
        stmt.Error("22018", "The value of parameter " + std::to_string(k + 1) + " cannot be bound: it is not finite.");
      else
        stmt.Error(state.c_str(), error);
      return false;
    }
  }
  return true;
}

// ODBC has two forms: the constant SQL_DATA_AT_EXEC, and SQL_LEN_DATA_AT_EXEC(n), which encodes
// the announced length as the offset minus n, so any value at or below the offset counts. With the
// offset of -100, a length of 50 arrives as -150.
bool IsDataAtExec(SQLLEN length) { return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

// Runs the prepared statement for each parameter set from `stmt.pendingRow` on; `resume` when
// SQLParamData has just given the data-at-execution values of that row.
SQLRETURN RunPrepared(Stmt& stmt, bool resume) {
  // On resume the cursor, the row count and the pending row must stay: sets before this one may
  // have run already, and their counts are part of the total.
  if (!resume) {
    stmt.CloseCursor();
    stmt.rowCount = -1;
    stmt.pendingRow = 0;
  }
  if (!stmt.prepared) return stmt.Error("HY010", "No statement was prepared.");
  // Checks only the first `markers` bindings. The application may have bound more parameters than
  // this statement uses, left over from an earlier one.
  if (stmt.params.size() < stmt.markers ||
      std::any_of(stmt.params.begin(), stmt.params.begin() + static_cast<long>(stmt.markers),
                  [](const ParamBinding& p) { return !p.bound; }))
    return stmt.Error("07002", "The statement has " + std::to_string(stmt.markers) +
                                   " parameter markers, but not all of them are bound.");
  // A statement without markers runs once whatever array size is set, because there would be
  // nothing to tell the repetitions apart.
  const SQLULEN sets = stmt.markers == 0 ? 1 : std::max<SQLULEN>(1, stmt.paramsetSize);
  if (stmt.paramsProcessedPtr && !resume) *stmt.paramsProcessedPtr = 0;
  // Suppose three sets, and the second needs data at execution. Row 0 runs, row 1 returns
  // SQL_NEED_DATA with pendingRow = 1, ParamData collects the values and calls again with resume,
  // row 1 then skips the question and runs, and row 2 is examined afresh.
  for (SQLULEN row = stmt.pendingRow; row < sets; ++row) {
    // Values given at execution: ask for them before the row runs.
    if (!(resume && row == stmt.pendingRow)) {
      // The put-data vectors get one entry per marker before anything is asked, which ParamData
      // and PutData rely on when they index them by marker.
      stmt.pendingParams.clear();
      stmt.putData.assign(stmt.markers, std::nullopt);
      stmt.hasPutData.assign(stmt.markers, false);
      for (size_t k = 0; k < stmt.markers; ++k) {
        const ParamBinding& p = stmt.params[k];
        const char* ind = Offset(p.indicator, row, sizeof(SQLLEN), stmt.paramBindType, stmt.paramBindOffsetPtr);
        if (ind && IsDataAtExec(Read<SQLLEN>(ind))) stmt.pendingParams.push_back(k);
      }
      if (!stmt.pendingParams.empty()) {
        // The complete position is stored in the statement, because control now goes back to the
        // application and returns through ParamData.
        stmt.needData = true;
        stmt.pendingIndex = 0;
        stmt.putStarted = false;
        stmt.pendingRow = row;
        return SQL_NEED_DATA;
      }
    }
    stmt.needData = false;
    if (!BindRow(stmt, row)) {
      // Sets after the failed one are not tried, and their status entries are left as they were.
      if (stmt.paramStatusPtr) stmt.paramStatusPtr[row] = SQL_PARAM_ERROR;
      stmt.pendingRow = 0;
      return SQL_ERROR;
    }
    // Cleared before each set, so that after a failure the flag can only speak about this run.
    stmt.arrayUndone = false;
    // The last argument tells the statement that no further set follows, which is what triggers
    // the single save of an array on an Excel 2007+ workbook.
    const SQLRETURN rc = RunStatement(stmt, row + 1 == sets);
    // Values sent for this set must not be taken for the next one, which may use its bound
    // buffers.
    stmt.hasPutData.assign(stmt.markers, false);
    if (stmt.paramsProcessedPtr) *stmt.paramsProcessedPtr = row + 1;
    if (stmt.paramStatusPtr) stmt.paramStatusPtr[row] = rc == SQL_ERROR ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS;
    if (rc == SQL_ERROR && stmt.arrayUndone) {
      // The sets before it were not saved yet (an .xlsx saves an array once) and are undone too.
      if (stmt.paramStatusPtr) std::fill(stmt.paramStatusPtr, stmt.paramStatusPtr + row, SQL_PARAM_ERROR);
      // With the earlier sets undone no row remains changed, so the total counted so far is
      // withdrawn.
      stmt.rowCount = 0;
    }
    if (rc == SQL_ERROR) {
      stmt.pendingRow = 0;
      return rc;
    }
  }
  stmt.pendingRow = 0;
  return SQL_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Converting a value to the application's type.

bool ParseDouble(const std::string& s, double& v) {
  // Succeeds only if the number is followed by nothing but blanks: "12 " is 12, "12a" fails. On
  // failure v may have been overwritten with the part that was read, so callers must not use it
  // then.
  if (s.empty()) return false;
  char* end = nullptr;
  v = strtod(s.c_str(), &end);
  while (end && *end == ' ') ++end;
  return end && *end == '\0';
}

bool ParseTimestamp(const std::string& s, SQL_TIMESTAMP_STRUCT& t) {
  // Reset first, so fields the text does not mention are zero: "2024-03-05" comes out as midnight.
  t = SQL_TIMESTAMP_STRUCT{};
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  // Three matched fields are enough, which makes the time optional. Text in this form is tried
  // before the time-only form and the plain number.
  if (sscanf(s.c_str(), "%u-%u-%u %u:%u:%lf", &y, &mo, &d, &h, &mi, &sec) >= 3) {
    t.year = static_cast<SQLSMALLINT>(y), t.month = static_cast<SQLUSMALLINT>(mo), t.day = static_cast<SQLUSMALLINT>(d);
    t.hour = static_cast<SQLUSMALLINT>(h), t.minute = static_cast<SQLUSMALLINT>(mi);
    t.second = static_cast<SQLUSMALLINT>(sec);
    // Rounded to milliseconds and scaled to the nanoseconds ODBC expects: seconds of 7.25 give
    // second = 7 and fraction = 250000000.
    t.fraction = static_cast<SQLUINTEGER>(std::lround((sec - std::floor(sec)) * 1000) * 1000000);
    return true;
  }
  if (sscanf(s.c_str(), "%u:%u:%lf", &h, &mi, &sec) >= 2) {
    // A time without a date is placed on 1899-12-30, the day with serial number 0, matching how a
    // cell stores a time as a fraction of a day.
    t.year = 1899, t.month = 12, t.day = 30;
    t.hour = static_cast<SQLUSMALLINT>(h), t.minute = static_cast<SQLUSMALLINT>(mi);
    t.second = static_cast<SQLUSMALLINT>(sec);
    return true;
  }
  double serial = 0;
  if (ParseDouble(s, serial)) {
    // A date serial number (1900 system) as a cell holds it.
    const auto days = static_cast<long long>(std::floor(serial));
    // 25569 is the serial number of 1970-01-01, where Unix time starts. Serial 45356.5 gives 45356
    // - 25569 = 19787 days, which is 2024-03-05.
    const time_t base = static_cast<time_t>((days - 25569) * 86400);
    struct tm tm {};
    gmtime_r(&base, &tm);
    // The fractional part of the serial is the share of the day that has passed: 0.5 * 86400 =
    // 43200 seconds, or 12:00:00.
    const long long secs = std::llround((serial - days) * 86400);
    t.year = static_cast<SQLSMALLINT>(tm.tm_year + 1900), t.month = static_cast<SQLUSMALLINT>(tm.tm_mon + 1),
    t.day = static_cast<SQLUSMALLINT>(tm.tm_mday);
    t.hour = static_cast<SQLUSMALLINT>(secs / 3600), t.minute = static_cast<SQLUSMALLINT>(secs / 60 % 60),
    t.second = static_cast<SQLUSMALLINT>(secs % 60);
    return true;
  }
  return false;
}

template <typename T>
SQLRETURN PutNumber(Stmt& stmt, SQLUSMALLINT column, const std::string& s, SQLPOINTER target, SQLLEN* indicator,
                    double lo, double hi) {
  // Tries the text as a number first, then as true or false, and last as a date, which yields its
  // serial number. The value is converted as a double in each case, and lo and hi are the limits
  // the caller sets for T.
  double v = 0;
  if (!ParseDouble(s, v)) {
    const bool uses1904 = stmt.result->uses1904;
    if (EqualNoCase(s, "true")) {
      v = 1;
    } else if (EqualNoCase(s, "false")) {
      v = 0;
    } else if (!sql::ParseDateTime(s, uses1904, v)) {  // a date is a number in its cell
      const ResultColumn& c = stmt.result->columns[column - 1];
      return stmt.Error("22018", "Column \"" + c.name + "\" is typed " + c.typeName +
                                     " from its first rows, but this row holds the text \"" + s.substr(0, 64) +
                                     "\", which is not a number: read the column as text (SQL_C_CHAR or SQL_C_WCHAR).");
    }
  }
  // Has to come before the cast below, because converting a double to an integer type that cannot
  // hold it is undefined in C++.
  if (v < lo || v > hi) return stmt.Error("22003", "The value " + s + " is out of range for the type asked for.");
  T out = static_cast<T>(v);
  // Either pointer may be null: an application can ask for the length alone, or for the value
  // without an indicator.
  if (target) std::memcpy(target, &out, sizeof out);
  if (indicator) *indicator = sizeof out;
  // The truncated value has been stored by now; the warning only reports it. Reading 3.7 as
  // SQL_C_SLONG stores 3 and returns SQL_SUCCESS_WITH_INFO, while floating targets never take this
  // branch.
  return std::trunc(v) != v && std::is_integral_v<T>
             ? stmt.Warn("01S07", "The value " + s + " was truncated to a whole number.")
             : SQL_SUCCESS;
}

// Whether a cell's text is a value of the column's type. A column's type is guessed from its
// first rows, so a later cell may hold something else (a text in a column of numbers); such a
// cell reads as NULL, whatever type the application asks for, as with the driver this one
// stands in for (IMEX=1 reads such columns as text instead). Texts and GUIDs take anything.
bool FitsColumn(const ResultColumn& column, const std::string& text, bool uses1904) {
  if (IsCharType(column.sqlType)) return true;
  double v = 0;
  // A number fits any remaining column type: in a date column it is read as a serial number, in a
  // logical one as 0 or 1.
  if (ParseDouble(text, v)) return true;
  if (column.sqlType == SQL_BIT || IsNumericSqlType(column.sqlType))
    if (EqualNoCase(text, "true") || EqualNoCase(text, "false")) return true;
  SQL_TIMESTAMP_STRUCT t{};
  // A date also fits a numeric column, since PutNumber can turn it into its serial number. Forms
  // that only ParseTimestamp understands are accepted for timestamp columns alone.
  return sql::ParseDateTime(text, uses1904, v) || (column.sqlType == SQL_TYPE_TIMESTAMP && ParseTimestamp(text, t));
}

// A number as plain decimal digits, never with an exponent ("1e-04" -> "0.0001", "1e+16" ->
// "10000000000000000"): what a CURRENCY value is to read as (pyodbc makes a Decimal of it). The
// digits are moved, not computed, so nothing is rounded.
std::string PlainDecimal(const std::string& text) {
  const size_t e = text.find_first_of("eE");
  // Text without an exponent is returned as it is, trailing zeros included; only the exponent form
  // is rewritten.
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  std::string sign;
  if (!mantissa.empty() && (mantissa[0] == '-' || mantissa[0] == '+')) {
    if (mantissa[0] == '-') sign = "-";
    mantissa.erase(0, 1);
  }
  const size_t dot = mantissa.find('.');
  // `point` is the number of digits before the decimal point. Once the point is removed from the
  // mantissa, adding the exponent moves it: "1.25e3" has digits "125" and point 1 + 3 = 4.
  long point = dot == std::string::npos ? static_cast<long>(mantissa.size()) : static_cast<long>(dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  point += exponent;
  std::string digits = mantissa;
  // The point lies before the first digit, so zeros are put in front until exactly one digit
  // precedes it. "1e-04" has point 1 - 4 = -3, gets 4 zeros to become "00001", and splits into "0"
  // and "0001".
  if (point <= 0) {
    digits.insert(0, static_cast<size_t>(-point) + 1, '0');
    point = 1;
  } else if (point > static_cast<long>(digits.size())) {
    digits.append(static_cast<size_t>(point) - digits.size(), '0');
  }
  std::string whole = digits.substr(0, static_cast<size_t>(point));
  std::string fraction = digits.substr(static_cast<size_t>(point));
  while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole = "0";
  const std::string out = fraction.empty() ? whole : whole + "." + fraction;
  // The sign is left off a zero, so "-0e0" reads as "0" and not as "-0".
  return out == "0" ? out : sign + out;
}

}  // namespace

// The C type used when the application passes SQL_C_DEFAULT, for parameters and for results alike.
// Wide text maps to UTF-16, so a default fetch of a text column fills SQLWCHAR buffers.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_TINYINT:
      return SQL_C_STINYINT;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_DOUBLE:
    case SQL_FLOAT:
      return SQL_C_DOUBLE;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    // SQL_NUMERIC and SQL_DECIMAL end up here on purpose of ODBC's own default: decimals travel as
    // characters, which keeps their digits exact.
    default:
      return SQL_C_CHAR;
  }
}

SQLRETURN Prepare(Stmt& stmt, const std::string& sql) {
  // All traces of the previous statement go first, so a failed prepare leaves no old statement
  // that could be run by mistake. Parameter bindings are kept: ODBC allows binding before
  // preparing, and RunPrepared checks them against the marker count.
  stmt.CloseCursor();
  stmt.prepared.reset();
  stmt.markers = 0;
  stmt.described.clear();
  stmt.pendingRow = 0;
  if (sql.find_first_not_of(" \t\r\n") == std::string::npos) return stmt.Error("42000", "The statement is empty.");
  sql::SqlError error;
  stmt.prepared = sql::PrepareStatement(sql, error);
  if (!stmt.prepared) return stmt.Error(StateOf(error), error.message);
  stmt.markers = stmt.prepared->ParameterCount();
  // A SELECT's columns are known before it runs (for SQLNumResultCols and SQLDescribeCol).
  Stmt scratch(stmt.dbc);  // a model that cannot be read again now is reported when the statement runs
  // Columns are described only if a workbook is already open and can be read; preparing does not
  // fail otherwise. `described` then stays empty, and the columns become known when the statement
  // runs.
  if (stmt.prepared->ReturnsRows() && stmt.dbc->workbook && !stmt.dbc->xlsxPending &&
      stmt.dbc->FollowOpenXml(scratch)) {
    jet::OpenWorkbook& wb = *stmt.dbc->workbook;
    std::lock_guard lock(wb.Mutex());
    RefreshReader(wb);
    sql::ResultDescription description;
    if (wb.Executor().Describe(*stmt.prepared, description, error))
      stmt.described = ColumnsOf(wb, description, stmt.dbc->options.imex);
  }
  return SQL_SUCCESS;
}

const std::vector<ResultColumn>* ResultColumns(const Stmt& stmt) {
  // An open result comes first, since it may be a catalog result that has nothing to do with the
  // prepared statement. A null pointer means that the statement returns no rows, which
  // ColAttribute reports as an error.
  if (stmt.result) return &stmt.result->columns;
  return stmt.prepared && stmt.prepared->ReturnsRows() ? &stmt.described : nullptr;
}

SQLRETURN Execute(Stmt& stmt) {
  // Checked here before RunPrepared gets to close the cursor, so a call without a prepared
  // statement leaves an open catalog result usable.
  if (!stmt.prepared) return stmt.Error("HY010", "No statement was prepared.");
  return RunPrepared(stmt, false);
}

SQLRETURN ExecDirect(Stmt& stmt, const std::string& sql) {
  if (Prepare(stmt, sql) == SQL_ERROR) return SQL_ERROR;
  return RunPrepared(stmt, false);
}

SQLRETURN ParamData(Stmt& stmt, SQLPOINTER* value) {
  // The application calls this in turn with SQLPutData. With two waiting parameters, the first
  // call names one, the second call names the other, and the third finds the list finished and
  // runs the statement.
  if (!stmt.needData) return stmt.Error("HY010", "No parameter is waiting for its data.");
  // Only a parameter that was already handed out is stepped over, so the first call starts at
  // index 0.
  if (stmt.putStarted) ++stmt.pendingIndex;
  stmt.putStarted = false;
  if (stmt.pendingIndex < stmt.pendingParams.size()) {
    const ParamBinding& p = stmt.params[stmt.pendingParams[stmt.pendingIndex]];
    const SQLLEN elementSize = CElementSize(p.cType, p.bufferLength);
    // Gives back the address that was bound for this parameter, by which the application
    // recognises whose data is wanted. It is not read here and may be any token the application
    // chose.
    if (value)
      *value =
          const_cast<char*>(Offset(p.value, stmt.pendingRow, elementSize, stmt.paramBindType, stmt.paramBindOffsetPtr));
    stmt.putStarted = true;
    // The first SQLPutData of a parameter starts its value.
    stmt.hasPutData[stmt.pendingParams[stmt.pendingIndex]] = false;
    return SQL_NEED_DATA;
  }
  // Every value is here: run the row (and the rows after it).
  for (size_t k : stmt.pendingParams)
    if (!stmt.hasPutData[k]) {
      // A parameter for which no SQLPutData came gets an empty value, not NULL; NULL has to be
      // sent explicitly.
      stmt.hasPutData[k] = true;
      stmt.putData[k] = std::string();
    }
  stmt.needData = false;
  // Resuming runs the waiting set and goes on with the following ones, so this call can return
  // SQL_NEED_DATA again for a later set.
  return RunPrepared(stmt, true);
}

SQLRETURN PutData(Stmt& stmt, SQLPOINTER data, SQLLEN length) {
  if (!stmt.needData || !stmt.putStarted) return stmt.Error("HY010", "SQLParamData has not asked for a value.");
  const size_t k = stmt.pendingParams[stmt.pendingIndex];
  const ParamBinding& p = stmt.params[k];
  // NULL replaces whatever pieces were sent before it. The flag with an empty optional is what
  // BindRow recognises as NULL.
  if (length == SQL_NULL_DATA) {
    stmt.hasPutData[k] = true;
    stmt.putData[k].reset();
    return SQL_SUCCESS;
  }
  // The first piece creates the value and later ones are appended, so long data can arrive in
  // several calls. A piece sent after NULL is refused below.
  if (!stmt.hasPutData[k]) {
    stmt.hasPutData[k] = true;
    stmt.putData[k] = std::string();
  }
  if (!stmt.putData[k]) return stmt.Error("HY011", "The value was already given as NULL.");
  size_t bytes = 0;
  if (length == SQL_NTS) {
    // Counts in bytes like the other branch, two per UTF-16 unit, so "AB" gives 4. The terminator
    // is not stored, because it would end up in the middle of a value sent in pieces.
    if (p.cType == SQL_C_WCHAR) {
      const SQLWCHAR* w = static_cast<const SQLWCHAR*>(data);
      while (w[bytes / 2]) bytes += 2;
    } else {
      bytes = strlen(static_cast<const char*>(data));
    }
  } else {
    bytes = static_cast<size_t>(length);
  }
  stmt.putData[k]->append(static_cast<const char*>(data), bytes);
  return SQL_SUCCESS;
}

SQLRETURN BindParameter(Stmt& stmt, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                        SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                        SQLLEN* indicator) {
  // Only pointers are stored here. The values are read when the statement runs, so the
  // application's buffers have to stay valid and may be refilled between executions.
  if (number == 0) return stmt.Error("07009", "Parameter numbers start at 1.");
  if (ioType != SQL_PARAM_INPUT) return stmt.Error("HYC00", "Only input parameters are supported.");
  // Parameters can be bound in any order: binding number 3 first creates entries for 1 and 2 as
  // well, and RunPrepared looks at `bound` to find those never filled in.
  if (stmt.params.size() < number) stmt.params.resize(number);
  ParamBinding& p = stmt.params[number - 1];
  p.bound = true;
  p.ioType = ioType;
  p.cType = cType;
  p.sqlType = sqlType;
  p.columnSize = columnSize;
  p.digits = digits;
  p.value = value;
  p.bufferLength = bufferLength;
  p.indicator = indicator;
  return SQL_SUCCESS;
}

SQLRETURN BindCol(Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                  SQLLEN* indicator) {
  if (column == 0) return stmt.Error("07009", "Bookmark columns are not supported.");
  if (stmt.cols.size() < column) stmt.cols.resize(column);
  ColBinding& b = stmt.cols[column - 1];
  // Passing neither a buffer nor an indicator unbinds the column. An indicator alone still counts
  // as bound and receives the length or NULL mark.
  b.bound = target != nullptr || indicator != nullptr;
  b.cType = cType;
  b.value = target;
  b.bufferLength = bufferLength;
  b.indicator = indicator;
  return SQL_SUCCESS;
}

SQLRETURN GetData(Stmt& stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                  SQLLEN* indicator) {
  if (!stmt.result) return stmt.Error("24000", "No result is open.");
  // A result may be open without a current row: before the first Fetch, and after it has reported
  // the end.
  if (!stmt.onRow) return stmt.Error("24000", "No row is current: SQLFetch has not given one.");
  if (column == 0 || column > stmt.result->columns.size())
    return stmt.Error("07009", "Column " + std::to_string(column) + " does not exist; the result has " +
                                   std::to_string(stmt.result->columns.size()) + " columns.");
  const ResultColumn& col = stmt.result->columns[column - 1];
  if (cType == SQL_C_DEFAULT) cType = DefaultCType(col.sqlType);
  if (cType == SQL_ARD_TYPE) cType = DefaultCType(col.sqlType);
  // The column number, offset and done flag carry one value across several calls. Asking for
  // another column starts that one from its beginning, while repeating the same column continues
  // it or, once it is finished, answers SQL_NO_DATA.
  if (stmt.getDataColumn != column) {
    stmt.getDataColumn = column;
    stmt.getDataOffset = 0;
    stmt.getDataDone = false;
    stmt.wideCache.clear();
  } else if (stmt.getDataDone) {
    return SQL_NO_DATA;
  }
  // A cell that does not fit its column's type is treated exactly like an empty one. The done flag
  // is set even for NULL, so a loop that reads until SQL_NO_DATA ends.
  if (stmt.result->IsNull(column - 1) || !FitsColumn(col, stmt.result->Text(column - 1), stmt.result->uses1904)) {
    stmt.getDataDone = true;
    if (!indicator) return stmt.Error("22002", "The value is NULL, and no indicator was given.");
    *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  // Declared outside the branch because `s` may refer to it until the function returns. It is
  // rebuilt on each call with the same outcome, so an offset from an earlier call still points to
  // the right place.
  std::string plain;
  const bool decimal = col.sqlType == SQL_NUMERIC || col.sqlType == SQL_DECIMAL;
  if (decimal) plain = PlainDecimal(stmt.result->Text(column - 1));
  const std::string& s = decimal ? plain : stmt.result->Text(column - 1);
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
      // "abcdefgh" read with a 5-byte buffer: the first call stores "abcd" with indicator 8 and
      // warns 01004, the second stores "efgh" with indicator 4 and succeeds, the third gives
      // SQL_NO_DATA. The indicator tells what remained before the call, not what was copied.
      const size_t remaining = s.size() - stmt.getDataOffset;
      if (indicator) *indicator = static_cast<SQLLEN>(remaining);
      // Character data keeps one byte for the terminator, binary data uses the whole buffer. A
      // buffer length of 0 leaves no room, which lets an application ask for the length first and
      // fetch the text afterwards.
      const size_t room = cType == SQL_C_CHAR ? (bufferLength > 0 ? static_cast<size_t>(bufferLength) - 1 : 0)
                                              : static_cast<size_t>(std::max<SQLLEN>(bufferLength, 0));
      const size_t n = std::min(room, remaining);
      if (target && bufferLength > 0) {
        std::memcpy(target, s.data() + stmt.getDataOffset, n);
        if (cType == SQL_C_CHAR) static_cast<char*>(target)[n] = '\0';
      }
      stmt.getDataOffset += n;
      if (n < remaining) return stmt.Warn("01004", "String data, right truncated.");
      stmt.getDataDone = true;
      return SQL_SUCCESS;
    }
    case SQL_C_WCHAR: {
      // Converted once, at the first piece; later pieces are cut from the cache. The offset counts
      // UTF-16 units in this case and bytes in the one above, while the indicator is in bytes in
      // both.
      if (stmt.getDataOffset == 0) stmt.wideCache = Utf8ToUtf16(s);
      const std::u16string& w = stmt.wideCache;
      const size_t remaining = w.size() - stmt.getDataOffset;
      if (indicator) *indicator = static_cast<SQLLEN>(remaining * sizeof(SQLWCHAR));
      // An odd buffer length is rounded down: 7 bytes hold 3 units, of which one is the
      // terminator, leaving room for 2.
      const size_t room = bufferLength >= 2 ? static_cast<size_t>(bufferLength) / 2 - 1 : 0;
      const size_t n = std::min(room, remaining);
      if (target && bufferLength >= 2) {
        std::memcpy(target, w.data() + stmt.getDataOffset, n * sizeof(SQLWCHAR));
        static_cast<SQLWCHAR*>(target)[n] = 0;
      }
      stmt.getDataOffset += n;
      if (n < remaining) return stmt.Warn("01004", "String data, right truncated.");
      stmt.getDataDone = true;
      return SQL_SUCCESS;
    }
    default:
      break;
  }
  // Values of fixed size are delivered whole, so there is never a second piece. The flag is set
  // before converting, so it also holds after a failed conversion.
  stmt.getDataDone = true;
  switch (cType) {
    case SQL_C_BIT:
      return PutNumber<unsigned char>(stmt, column, s, target, indicator, 0, 1);
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return PutNumber<signed char>(stmt, column, s, target, indicator, -128, 127);
    case SQL_C_UTINYINT:
      return PutNumber<unsigned char>(stmt, column, s, target, indicator, 0, 255);
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return PutNumber<short>(stmt, column, s, target, indicator, -32768, 32767);
    case SQL_C_USHORT:
      return PutNumber<unsigned short>(stmt, column, s, target, indicator, 0, 65535);
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return PutNumber<SQLINTEGER>(stmt, column, s, target, indicator, -2147483648.0, 2147483647.0);
    case SQL_C_ULONG:
      return PutNumber<SQLUINTEGER>(stmt, column, s, target, indicator, 0, 4294967295.0);
    case SQL_C_SBIGINT:
      // The limits for 64-bit types lie slightly inside the real ones (about 9.223e18 and
      // 18.447e18), because a double cannot represent the largest integers exactly and would round
      // up to a value the cast cannot take.
      return PutNumber<SQLBIGINT>(stmt, column, s, target, indicator, -9.2e18, 9.2e18);
    case SQL_C_UBIGINT:
      return PutNumber<SQLUBIGINT>(stmt, column, s, target, indicator, 0, 1.8e19);
    case SQL_C_DOUBLE:
      return PutNumber<double>(stmt, column, s, target, indicator, -HUGE_VAL, HUGE_VAL);
    case SQL_C_FLOAT:
      return PutNumber<float>(stmt, column, s, target, indicator, -HUGE_VAL, HUGE_VAL);
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME: {
      SQL_TIMESTAMP_STRUCT t{};
      // Accepts a date with or without time, a time alone, or a serial number. All six C types
      // start from the same parsed timestamp and then take the fields they need.
      if (!ParseTimestamp(s, t)) return stmt.Error("22018", "The value \"" + s.substr(0, 64) + "\" is not a date.");
      if (cType == SQL_C_TYPE_DATE || cType == SQL_C_DATE) {
        SQL_DATE_STRUCT d{t.year, t.month, t.day};
        if (target) std::memcpy(target, &d, sizeof d);
        if (indicator) *indicator = sizeof d;
      } else if (cType == SQL_C_TYPE_TIME || cType == SQL_C_TIME) {
        SQL_TIME_STRUCT d{t.hour, t.minute, t.second};
        if (target) std::memcpy(target, &d, sizeof d);
        if (indicator) *indicator = sizeof d;
      } else {
        if (target) std::memcpy(target, &t, sizeof t);
        if (indicator) *indicator = sizeof t;
      }
      return SQL_SUCCESS;
    }
    case SQL_C_NUMERIC: {
      double v = 0;
      if (!ParseDouble(s, v)) return stmt.Error("22018", "The value \"" + s.substr(0, 64) + "\" is not a number.");
      SQL_NUMERIC_STRUCT n{};
      n.precision = 38;
      n.scale = 0;
      n.sign = v >= 0 ? 1 : 0;
      unsigned long long mag = static_cast<unsigned long long>(std::llround(std::fabs(v)));
      // Stores the magnitude with its lowest byte first, the layout NumericText reads: 300 gives
      // val[0] = 44 and val[1] = 1.
      for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(mag >> (8 * i));
      if (target) std::memcpy(target, &n, sizeof n);
      if (indicator) *indicator = sizeof n;
      return SQL_SUCCESS;
    }
    default:
      return stmt.Error("HY003", "The C type " + std::to_string(cType) + " is not supported.");
  }
}

SQLRETURN Fetch(Stmt& stmt) {
  if (!stmt.result) return stmt.Error("24000", "No result is open.");
  // One call fills a rowset, which is a single row unless the application set a larger array size.
  const SQLULEN rows = std::max<SQLULEN>(1, stmt.rowArraySize);
  SQLULEN fetched = 0;
  SQLRETURN overall = SQL_SUCCESS;
  for (SQLULEN r = 0; r < rows; ++r) {
    std::string state, error;
    // GetData refuses column 0, so 0 means that no column has been started. Without the reset,
    // reading the same column in the next row would continue the old value or report SQL_NO_DATA.
    stmt.getDataColumn = 0;
    const int got = stmt.result->Next(state, error);
    if (got < 0) {
      stmt.onRow = false;
      return stmt.Error(state.c_str(), error);
    }
    if (got == 0) {
      stmt.onRow = false;
      break;
    }
    stmt.onRow = true;
    ++fetched;
    // Bound columns beyond the width of the result are passed over, since bindings may remain from
    // a wider result.
    for (size_t c = 0; c < stmt.cols.size() && c < stmt.result->columns.size(); ++c) {
      const ColBinding& b = stmt.cols[c];
      if (!b.bound) continue;
      const SQLLEN size = CElementSize(
          b.cType == SQL_C_DEFAULT ? DefaultCType(stmt.result->columns[c].sqlType) : b.cType, b.bufferLength);
      // The address of row r within the application's arrays: with column binding and a 20-byte
      // buffer, row 2 goes to the bound address plus 40. Both pointers stay null if they were
      // bound as null.
      char* value = const_cast<char*>(Offset(b.value, r, size, stmt.rowBindType, stmt.rowBindOffsetPtr));
      SQLLEN* ind = reinterpret_cast<SQLLEN*>(
          const_cast<char*>(Offset(b.indicator, r, sizeof(SQLLEN), stmt.rowBindType, stmt.rowBindOffsetPtr)));
      stmt.getDataColumn = 0;
      // Bound columns use the same conversion as SQLGetData, so NULL handling, truncation and
      // errors are identical. A truncated value makes the whole fetch return
      // SQL_SUCCESS_WITH_INFO, while an error ends it at once.
      const SQLRETURN rc = GetData(stmt, static_cast<SQLUSMALLINT>(c + 1), b.cType, value, b.bufferLength, ind);
      if (rc == SQL_ERROR) return rc;
      if (rc == SQL_SUCCESS_WITH_INFO) overall = rc;
    }
    // Lets the application call SQLGetData afterwards for a column that was also bound and get it
    // from the start.
    stmt.getDataColumn = 0;
    if (stmt.rowStatusPtr) stmt.rowStatusPtr[r] = SQL_ROW_SUCCESS;
    if (stmt.maxRows && ++stmt.rowCount >= 0 && static_cast<SQLULEN>(stmt.rowCount) > stmt.maxRows) {
      stmt.onRow = false;
      --fetched;
      break;
    }
  }
  if (stmt.rowStatusPtr)
    for (SQLULEN r = fetched; r < rows; ++r) stmt.rowStatusPtr[r] = SQL_ROW_NOROW;
  if (stmt.rowsFetchedPtr) *stmt.rowsFetchedPtr = fetched;
  if (fetched == 0) return SQL_NO_DATA;
  stmt.onRow = true;
  return overall;
}

// ---------------------------------------------------------------------------------------------
// Catalog functions.

namespace {

using Row = std::vector<std::optional<std::string>>;

// Builds an empty result whose columns are known; callers add rows by position, so each row needs
// as many entries as there are columns and in the same order. SQL_VARCHAR in the lists is reported
// as its wide form with size 255, because the driver's text is Unicode.
std::unique_ptr<TableResult> MakeTable(const std::vector<std::pair<const char*, SQLSMALLINT>>& columns) {
  auto t = std::make_unique<TableResult>();
  for (const auto& [name, type] : columns) {
    ResultColumn c;
    c.name = name;
    c.sqlType = type;
    if (type == SQL_VARCHAR) c.sqlType = SQL_WVARCHAR, c.size = 255, c.typeName = "VARCHAR";
    if (type == SQL_SMALLINT) c.size = 5, c.typeName = "SMALLINT";
    if (type == SQL_INTEGER) c.size = 10, c.typeName = "INTEGER";
    t->columns.push_back(c);
  }
  return t;
}

// LIKE with % and _ (escaped by \), without regard to case.
bool Matches(std::string_view pattern, std::string_view text) {
  // An exhausted pattern matches only an exhausted text, so the whole name has to match and not
  // just its beginning.
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '%') {
    // Tries every length for the percent sign, from nothing to the whole rest, which is why the
    // loop includes text.size(). "Sh%1" finds "Sheet1" when % covers "eet".
    for (size_t i = 0; i <= text.size(); ++i)
      if (Matches(pattern.substr(1), text.substr(i))) return true;
    return false;
  }
  if (text.empty()) return false;
  // The escaped character is compared literally: "a\_b" matches "a_b" but not "axb". A backslash
  // at the very end of the pattern has nothing to escape and stands for itself.
  if (pattern[0] == '\\' && pattern.size() > 1) {
    return tolower(static_cast<unsigned char>(pattern[1])) == tolower(static_cast<unsigned char>(text[0])) &&
           Matches(pattern.substr(2), text.substr(1));
  }
  if (pattern[0] == '_' ||
      tolower(static_cast<unsigned char>(pattern[0])) == tolower(static_cast<unsigned char>(text[0])))
    return Matches(pattern.substr(1), text.substr(1));
  return false;
}

bool Passes(const Stmt& stmt, const Arg& pattern, const std::string& value) {
  // An argument that was not given restricts nothing, whereas an empty one is a pattern that only
  // an empty name matches. With SQL_ATTR_METADATA_ID on, the argument is an identifier, so % and _
  // lose their special meaning.
  if (!pattern) return true;
  if (stmt.metadataId == SQL_TRUE) return sql::SameName(*pattern, value);
  return Matches(*pattern, value);
}

// Whether CREATE TABLE declared the column part of the table's primary key, or NOT NULL. The
// engine keeps that where it keeps the column's declared type; an engine that keeps neither
// declares no key and lets every column be null.
template <typename Column>
bool DeclaredKey(const Column& column) {
  // The test depends on the template parameter, so for a column type without this member the other
  // branch is compiled and the access is dropped instead of being an error.
  if constexpr (requires { column.primaryKey; })
    return static_cast<bool>(column.primaryKey);
  else
    return false;
}
template <typename Column>
bool DeclaredNotNull(const Column& column) {
  // A key column counts as NOT NULL even when it was not declared so, because a primary key cannot
  // contain nulls.
  if constexpr (requires { column.notNull; })
    return static_cast<bool>(column.notNull) || DeclaredKey(column);
  else
    return DeclaredKey(column);
}

std::vector<std::string> CatalogsOf(const Dbc& dbc) {
  std::vector<std::string> names;
  // Without a default directory there is nothing to list besides the connection's own workbook,
  // and an empty list is returned if none is open.
  if (dbc.options.defaultDir.empty()) {
    if (dbc.workbook) names.push_back(dbc.CurrentCatalog());
    return names;
  }
  std::string dir = dbc.options.defaultDir;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Catalogs are named by full path without the extension: "Book1.xls" in "/data" becomes
      // "/data/Book1". The length check passes over a file named just ".xls", and the root
      // directory gets special treatment to avoid a double slash.
      if (name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), ".xls"))
        names.push_back((dir == "/" ? "" : dir) + "/" + name.substr(0, name.size() - 4));
    }
    closedir(d);
  }
  // The current workbook may lie in another directory or have another extension; it is added then,
  // but not twice.
  if (dbc.workbook && std::find(names.begin(), names.end(), dbc.CurrentCatalog()) == names.end())
    names.push_back(dbc.CurrentCatalog());
  std::sort(names.begin(), names.end());
  return names;
}

// The workbook a catalog argument names: the current one, or another opened for reading.
std::shared_ptr<jet::OpenWorkbook> CatalogWorkbook(Stmt& stmt, const Arg& catalog) {
  Dbc& dbc = *stmt.dbc;
  if (!catalog || catalog->empty() || sql::SameName(*catalog, dbc.CurrentCatalog()) ||
      (!dbc.workbookPath.empty() && sql::SameName(*catalog, dbc.workbookPath))) {
    // Opens the connection's workbook if needed and puts any failure on stmt, so callers can
    // return SQL_ERROR directly when they get a null pointer.
    if (!dbc.Workbook(stmt)) return nullptr;
    return dbc.workbook;
  }
  // A temporary connection opens the other workbook, so the application's own connection keeps its
  // current catalog. It is switched to read-only before UseCatalog, and the returned shared
  // pointer keeps the workbook alive after the temporary is gone.
  Dbc other(dbc.env);
  other.options = dbc.options;
  other.options.readOnly = true;
  if (other.UseCatalog(*catalog) == SQL_ERROR) {
    // The diagnostics would vanish with the temporary connection, so they are copied to the
    // statement the application will ask.
    stmt.diags.insert(stmt.diags.end(), other.diags.begin(), other.diags.end());
    return nullptr;
  }
  return other.workbook;
}

bool TypeWanted(const Arg& types) {
  // No list, an empty one and "%" all mean every type.
  if (!types || types->empty() || *types == "%") return true;
  std::string list = *types;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string t = list.substr(start, end - start);
    std::string clean;
    // Entries may be quoted or not: "'TABLE','VIEW'" is split at the comma and cleaned to TABLE
    // and VIEW. Only TABLE exists here, so a list such as "VIEW" yields an empty result and not an
    // error.
    for (char c : t)
      if (c != '\'' && c != ' ') clean += c;
    if (EqualNoCase(clean, "TABLE")) return true;
    start = end + 1;
  }
  return false;
}

// Returns the cell type of a catalog row, in which numbers are kept as text and converted by
// GetData like any other value.
std::optional<std::string> Num(long long n) { return std::to_string(n); }

std::string CatalogOfPath(const std::string& path) {
  // Gives TABLE_CAT in the form CatalogsOf uses: "/data/Book1.xls" becomes "/data/Book1", while a
  // path ending in ".xlsx" stays whole.
  return path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".xls") ? path.substr(0, path.size() - 4) : path;
}

}  // namespace

SQLRETURN Tables(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& types) {
  stmt.CloseCursor();
  auto t = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                      {"TABLE_SCHEM", SQL_VARCHAR},
                      {"TABLE_NAME", SQL_VARCHAR},
                      {"TABLE_TYPE", SQL_VARCHAR},
                      {"REMARKS", SQL_VARCHAR}});
  // ODBC uses special argument combinations to list catalogs, table types or schemas instead of
  // tables. They count only if the other names are empty, so they are tested before the ordinary
  // search.
  const bool empty = [](const Arg& a) { return !a || a->empty(); }(schema) && (!table || table->empty());
  if (catalog && *catalog == SQL_ALL_CATALOGS && empty) {
    for (const std::string& name : CatalogsOf(*stmt.dbc))
      t->rows.push_back(Row{name, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  } else if (types && *types == SQL_ALL_TABLE_TYPES && (!catalog || catalog->empty()) && empty) {
    t->rows.push_back(Row{std::nullopt, std::nullopt, std::nullopt, "TABLE", std::nullopt});
  } else if (schema && *schema == SQL_ALL_SCHEMAS && (!catalog || catalog->empty()) && (!table || table->empty())) {
    // A workbook has no schemas.
  } else if (TypeWanted(types)) {
    // Only this branch needs an open workbook; the special lists above can be answered without
    // one.
    auto wb = CatalogWorkbook(stmt, catalog);
    if (!wb) return SQL_ERROR;
    std::lock_guard lock(wb->Mutex());
    const std::string cat = CatalogOfPath(wb->Path());
    for (const sql::TableListing& l : wb->Executor().Store().ListTables())
      if (Passes(stmt, table, l.name)) t->rows.push_back(Row{cat, std::nullopt, l.name, "TABLE", std::nullopt});
  }
  // Assigned at the end, so a failed call leaves the statement without an open result.
  stmt.result = std::move(t);
  return SQL_SUCCESS;
}

SQLRETURN Columns(Stmt& stmt, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& column) {
  stmt.CloseCursor();
  auto t = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                      {"TABLE_SCHEM", SQL_VARCHAR},
                      {"TABLE_NAME", SQL_VARCHAR},
                      {"COLUMN_NAME", SQL_VARCHAR},
                      {"DATA_TYPE", SQL_SMALLINT},
                      {"TYPE_NAME", SQL_VARCHAR},
                      {"COLUMN_SIZE", SQL_INTEGER},
                      {"BUFFER_LENGTH", SQL_INTEGER},
                      {"DECIMAL_DIGITS", SQL_SMALLINT},
                      {"NUM_PREC_RADIX", SQL_SMALLINT},
                      {"NULLABLE", SQL_SMALLINT},
                      {"REMARKS", SQL_VARCHAR},
                      {"COLUMN_DEF", SQL_VARCHAR},
                      {"SQL_DATA_TYPE", SQL_SMALLINT},
                      {"SQL_DATETIME_SUB", SQL_SMALLINT},
                      {"CHAR_OCTET_LENGTH", SQL_INTEGER},
                      {"ORDINAL_POSITION", SQL_INTEGER},
                      {"IS_NULLABLE", SQL_VARCHAR}});
  // Workbooks have no schemas, so a request for a particular one gets the correct columns and no
  // rows.
  if (!schema || schema->empty() || *schema == "%") {
    auto wb = CatalogWorkbook(stmt, catalog);
    if (!wb) return SQL_ERROR;
    // Held for the whole listing: the table references, declared columns and cells sampled for the
    // types all belong to the workbook's current state.
    std::lock_guard lock(wb->Mutex());
    const std::string cat = CatalogOfPath(wb->Path());
    sql::TableStore& store = wb->Executor().Store();
    for (const sql::TableListing& l : store.ListTables()) {
      if (!Passes(stmt, table, l.name)) continue;
      const std::optional<sql::TableRef> ref = store.Find(l.name);
      if (!ref) continue;
      const std::vector<sql::DeclaredColumn>* declared = wb->Executor().DeclaredColumnsOf(*ref);
      for (size_t i = 0; i < ref->ColumnCount(); ++i) {
        if (!Passes(stmt, column, ref->columns[i])) continue;
        const ResultColumn c = ColumnOf(ref->columns[i], jet::TypeOfColumn(*wb, *ref, i, stmt.dbc->options.imex));
        // Entries not assigned below stay NULL, such as TABLE_SCHEM and REMARKS. The indexes
        // follow the column list above, and a change to one has to be made in both.
        Row row(18);
        row[0] = cat;
        row[2] = l.name;
        row[3] = c.name;
        row[4] = Num(c.sqlType);
        row[5] = c.typeName;
        row[6] = Num(static_cast<long long>(c.size));
        row[7] = Num(OctetLength(c));
        if (c.sqlType == SQL_NUMERIC) row[8] = Num(c.digits);
        if (IsNumericSqlType(c.sqlType) && c.sqlType != SQL_BIT)
          row[9] = Num(c.sqlType == SQL_DOUBLE || c.sqlType == SQL_REAL ? 2 : 10);
        // The declarations may be missing altogether or cover fewer columns than the table has
        // now; such columns are reported as nullable.
        const bool notNull = declared && i < declared->size() && DeclaredNotNull((*declared)[i]);
        row[10] = Num(notNull ? SQL_NO_NULLS : SQL_NULLABLE);
        const bool datetime = c.sqlType == SQL_TYPE_TIMESTAMP;
        // DATA_TYPE holds the concise type, while this field holds the general one with its
        // subcode next to it: a timestamp is 93 in the first, 9 here and 3 in the subcode. For
        // other types both are equal.
        row[13] = Num(datetime ? SQL_DATETIME : c.sqlType);
        if (datetime) row[14] = Num(SQL_CODE_TIMESTAMP);
        if (IsCharType(c.sqlType)) row[15] = Num(OctetLength(c));
        row[16] = Num(static_cast<long long>(i + 1));
        row[17] = notNull ? "NO" : "YES";
        t->rows.push_back(std::move(row));
      }
    }
  }
  stmt.result = std::move(t);
  return SQL_SUCCESS;
}

namespace {

// The names of the key columns CREATE TABLE declared for `table` of the catalog, in order,
// and the catalog's name; empty when it declared none (or the table is not there).
std::vector<std::string> KeyColumns(Stmt& stmt, const Arg& catalog, const Arg& table, std::string& catalogName,
                                    std::string& tableName, bool& failed) {
  // The table is looked up by exact name and not as a pattern. `failed` separates a workbook that
  // could not be opened, which callers report as an error, from a table without a key, which is an
  // empty result.
  std::vector<std::string> keys;
  failed = false;
  if (!table || table->empty()) return keys;
  auto wb = CatalogWorkbook(stmt, catalog);
  if (!wb) {
    failed = true;
    return keys;
  }
  std::lock_guard lock(wb->Mutex());
  catalogName = CatalogOfPath(wb->Path());
  const std::optional<sql::TableRef> ref = wb->Executor().Store().Find(*table);
  if (!ref) return keys;
  // Takes the name as the workbook spells it, which may differ from the argument in case.
  tableName = ref->name;
  if (const std::vector<sql::DeclaredColumn>* declared = wb->Executor().DeclaredColumnsOf(*ref))
    for (size_t i = 0; i < declared->size() && i < ref->columns.size(); ++i)
      if (DeclaredKey((*declared)[i])) keys.push_back(ref->columns[i]);
  return keys;
}

// The name a declared primary key is reported under, as Access names it.
constexpr const char* kPrimaryKeyName = "PrimaryKey";

}  // namespace

SQLRETURN Statistics(Stmt& stmt, const Arg& catalog, const Arg&, const Arg& table) {
  stmt.CloseCursor();
  auto t = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                      {"TABLE_SCHEM", SQL_VARCHAR},
                      {"TABLE_NAME", SQL_VARCHAR},
                      {"NON_UNIQUE", SQL_SMALLINT},
                      {"INDEX_QUALIFIER", SQL_VARCHAR},
                      {"INDEX_NAME", SQL_VARCHAR},
                      {"TYPE", SQL_SMALLINT},
                      {"ORDINAL_POSITION", SQL_SMALLINT},
                      {"COLUMN_NAME", SQL_VARCHAR},
                      {"ASC_OR_DESC", SQL_VARCHAR},
                      {"CARDINALITY", SQL_INTEGER},
                      {"PAGES", SQL_INTEGER},
                      {"FILTER_CONDITION", SQL_VARCHAR}});
  // The only index a workbook has is the primary key CREATE TABLE declared: unique.
  std::string cat, name;
  bool failed = false;
  const std::vector<std::string> keys = KeyColumns(stmt, catalog, table, cat, name, failed);
  if (failed) return SQL_ERROR;
  for (size_t i = 0; i < keys.size(); ++i) {
    // One row per key column, all under the same index name. NON_UNIQUE is false as the key is
    // unique, "A" stands for ascending order, and cardinality and pages stay NULL.
    Row row(13);
    row[0] = cat;
    row[2] = name;
    row[3] = Num(SQL_FALSE);
    row[5] = kPrimaryKeyName;
    row[6] = Num(SQL_INDEX_OTHER);
    row[7] = Num(static_cast<long long>(i + 1));
    row[8] = keys[i];
    row[9] = "A";
    t->rows.push_back(std::move(row));
  }
  stmt.result = std::move(t);
  return SQL_SUCCESS;
}

SQLRETURN PrimaryKeys(Stmt& stmt, const Arg& catalog, const Arg&, const Arg& table) {
  stmt.CloseCursor();
  auto t = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                      {"TABLE_SCHEM", SQL_VARCHAR},
                      {"TABLE_NAME", SQL_VARCHAR},
                      {"COLUMN_NAME", SQL_VARCHAR},
                      {"KEY_SEQ", SQL_SMALLINT},
                      {"PK_NAME", SQL_VARCHAR}});
  std::string cat, name;
  bool failed = false;
  const std::vector<std::string> keys = KeyColumns(stmt, catalog, table, cat, name, failed);
  if (failed) return SQL_ERROR;
  for (size_t i = 0; i < keys.size(); ++i)
    t->rows.push_back(Row{cat, std::nullopt, name, keys[i], Num(static_cast<long long>(i + 1)), kPrimaryKeyName});
  stmt.result = std::move(t);
  return SQL_SUCCESS;
}

// Answers catalog questions that have no content in a workbook with a regular result of the
// columns ODBC prescribes and no rows. Applications that query them during discovery can then go
// on, where an error might stop them.
SQLRETURN EmptyCatalogResult(Stmt& stmt, EmptyCatalog which) {
  stmt.CloseCursor();
  switch (which) {
    case EmptyCatalog::ForeignKeys:
      stmt.result = MakeTable({{"PKTABLE_CAT", SQL_VARCHAR},
                               {"PKTABLE_SCHEM", SQL_VARCHAR},
                               {"PKTABLE_NAME", SQL_VARCHAR},
                               {"PKCOLUMN_NAME", SQL_VARCHAR},
                               {"FKTABLE_CAT", SQL_VARCHAR},
                               {"FKTABLE_SCHEM", SQL_VARCHAR},
                               {"FKTABLE_NAME", SQL_VARCHAR},
                               {"FKCOLUMN_NAME", SQL_VARCHAR},
                               {"KEY_SEQ", SQL_SMALLINT},
                               {"UPDATE_RULE", SQL_SMALLINT},
                               {"DELETE_RULE", SQL_SMALLINT},
                               {"FK_NAME", SQL_VARCHAR},
                               {"PK_NAME", SQL_VARCHAR},
                               {"DEFERRABILITY", SQL_SMALLINT}});
      break;
    case EmptyCatalog::Procedures:
      stmt.result = MakeTable({{"PROCEDURE_CAT", SQL_VARCHAR},
                               {"PROCEDURE_SCHEM", SQL_VARCHAR},
                               {"PROCEDURE_NAME", SQL_VARCHAR},
                               {"NUM_INPUT_PARAMS", SQL_INTEGER},
                               {"NUM_OUTPUT_PARAMS", SQL_INTEGER},
                               {"NUM_RESULT_SETS", SQL_INTEGER},
                               {"REMARKS", SQL_VARCHAR},
                               {"PROCEDURE_TYPE", SQL_SMALLINT}});
      break;
    case EmptyCatalog::ProcedureColumns:
      stmt.result = MakeTable({{"PROCEDURE_CAT", SQL_VARCHAR},
                               {"PROCEDURE_SCHEM", SQL_VARCHAR},
                               {"PROCEDURE_NAME", SQL_VARCHAR},
                               {"COLUMN_NAME", SQL_VARCHAR},
                               {"COLUMN_TYPE", SQL_SMALLINT},
                               {"DATA_TYPE", SQL_SMALLINT},
                               {"TYPE_NAME", SQL_VARCHAR},
                               {"COLUMN_SIZE", SQL_INTEGER},
                               {"BUFFER_LENGTH", SQL_INTEGER},
                               {"DECIMAL_DIGITS", SQL_SMALLINT},
                               {"NUM_PREC_RADIX", SQL_SMALLINT},
                               {"NULLABLE", SQL_SMALLINT},
                               {"REMARKS", SQL_VARCHAR},
                               {"COLUMN_DEF", SQL_VARCHAR},
                               {"SQL_DATA_TYPE", SQL_SMALLINT},
                               {"SQL_DATETIME_SUB", SQL_SMALLINT},
                               {"CHAR_OCTET_LENGTH", SQL_INTEGER},
                               {"ORDINAL_POSITION", SQL_INTEGER},
                               {"IS_NULLABLE", SQL_VARCHAR}});
      break;
    case EmptyCatalog::TablePrivileges:
      stmt.result = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                               {"TABLE_SCHEM", SQL_VARCHAR},
                               {"TABLE_NAME", SQL_VARCHAR},
                               {"GRANTOR", SQL_VARCHAR},
                               {"GRANTEE", SQL_VARCHAR},
                               {"PRIVILEGE", SQL_VARCHAR},
                               {"IS_GRANTABLE", SQL_VARCHAR}});
      break;
    case EmptyCatalog::ColumnPrivileges:
      stmt.result = MakeTable({{"TABLE_CAT", SQL_VARCHAR},
                               {"TABLE_SCHEM", SQL_VARCHAR},
                               {"TABLE_NAME", SQL_VARCHAR},
                               {"COLUMN_NAME", SQL_VARCHAR},
                               {"GRANTOR", SQL_VARCHAR},
                               {"GRANTEE", SQL_VARCHAR},
                               {"PRIVILEGE", SQL_VARCHAR},
                               {"IS_GRANTABLE", SQL_VARCHAR}});
      break;
  }
  return SQL_SUCCESS;
}

SQLRETURN DescribeParam(Stmt& stmt, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                        SQLSMALLINT* nullable) {
  if (!stmt.prepared) return stmt.Error("HY010", "No statement was prepared.");
  if (number == 0 || number > stmt.markers)
    return stmt.Error("07009", "Parameter " + std::to_string(number) + " does not exist; the statement has " +
                                   std::to_string(stmt.markers) + " parameter markers.");
  // A marker the engine cannot place is taken for a text, which every column converts.
  ResultColumn described;
  // Uses the workbook only if it is already open; describing a parameter does not open one.
  // Without it the text type set by ResultColumn's defaults is the answer.
  if (jet::OpenWorkbook* wb = stmt.dbc->workbook.get()) {
    std::lock_guard lock(wb->Mutex());
    std::vector<sql::ParameterDescription> markers;
    sql::SqlError error;
    // A failure of the engine is not reported, as the default above is still a usable answer. The
    // comparison with the list's size guards the index below.
    if (wb->Executor().DescribeParameters(*stmt.prepared, markers, error) && number <= markers.size()) {
      const sql::ParameterDescription& m = markers[number - 1];
      const std::optional<sql::TableRef> table = m.tableColumn >= 0 && !stmt.prepared->TableName().empty()
                                                     ? wb->Executor().Store().Find(stmt.prepared->TableName())
                                                     : std::nullopt;
      // If the marker belongs to a column of an existing table, it gets exactly the type Columns
      // reports for it. If the table cannot be found, the type is guessed from the engine's kind,
      // and a marker without a column keeps the default.
      if (table && static_cast<size_t>(m.tableColumn) < table->ColumnCount())
        described = ColumnOf(
            m.column, jet::TypeOfColumn(*wb, *table, static_cast<size_t>(m.tableColumn), stmt.dbc->options.imex));
      else if (m.tableColumn >= 0)
        described = ColumnOf(m.column, jet::GuessedColumnType(m.kind, false));
    }
  }
  // Each output pointer may be null, meaning that the application does not want that item.
  if (type) *type = described.sqlType;
  if (size) *size = described.size;
  if (digits) *digits = described.digits;
  if (nullable) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

// Workbook rows have no row identifier or version column to report, so the result has the
// prescribed columns and no rows.
SQLRETURN SpecialColumns(Stmt& stmt) {
  stmt.CloseCursor();
  stmt.result = MakeTable({{"SCOPE", SQL_SMALLINT},
                           {"COLUMN_NAME", SQL_VARCHAR},
                           {"DATA_TYPE", SQL_SMALLINT},
                           {"TYPE_NAME", SQL_VARCHAR},
                           {"COLUMN_SIZE", SQL_INTEGER},
                           {"BUFFER_LENGTH", SQL_INTEGER},
                           {"DECIMAL_DIGITS", SQL_SMALLINT},
                           {"PSEUDO_COLUMN", SQL_SMALLINT}});
  return SQL_SUCCESS;
}

SQLRETURN TypeInfo(Stmt& stmt, SQLSMALLINT dataType) {
  stmt.CloseCursor();
  auto t = MakeTable({{"TYPE_NAME", SQL_VARCHAR},
                      {"DATA_TYPE", SQL_SMALLINT},
                      {"COLUMN_SIZE", SQL_INTEGER},
                      {"LITERAL_PREFIX", SQL_VARCHAR},
                      {"LITERAL_SUFFIX", SQL_VARCHAR},
                      {"CREATE_PARAMS", SQL_VARCHAR},
                      {"NULLABLE", SQL_SMALLINT},
                      {"CASE_SENSITIVE", SQL_SMALLINT},
                      {"SEARCHABLE", SQL_SMALLINT},
                      {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT},
                      {"FIXED_PREC_SCALE", SQL_SMALLINT},
                      {"AUTO_UNIQUE_VALUE", SQL_SMALLINT},
                      {"LOCAL_TYPE_NAME", SQL_VARCHAR},
                      {"MINIMUM_SCALE", SQL_SMALLINT},
                      {"MAXIMUM_SCALE", SQL_SMALLINT},
                      {"SQL_DATA_TYPE", SQL_SMALLINT},
                      {"SQL_DATETIME_SUB", SQL_SMALLINT},
                      {"NUM_PREC_RADIX", SQL_INTEGER},
                      {"INTERVAL_PRECISION", SQL_SMALLINT}});
  // The parts of a type's description that differ from type to type; the remaining columns are
  // derived from them in the loop. `number` decides whether the sign, auto-increment and radix
  // columns are filled or left NULL.
  struct TypeRow {
    const char* name;
    SQLSMALLINT type;
    long long size;
    const char* prefix;
    const char* params;
    SQLSMALLINT searchable;
    bool number;
  };
  // In the order of their DATA_TYPE, as ODBC asks.
  static const TypeRow kTypes[] = {
      {"LONGCHAR", SQL_WLONGVARCHAR, 32767, "'", nullptr, SQL_PRED_CHAR, false},
      {"VARCHAR", SQL_WVARCHAR, 255, "'", "max length", SQL_SEARCHABLE, false},
      {"LOGICAL", SQL_BIT, 1, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, false},
      {"BYTE", SQL_TINYINT, 3, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"CURRENCY", SQL_NUMERIC, 19, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"INTEGER", SQL_INTEGER, 10, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"SMALLINT", SQL_SMALLINT, 5, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"REAL", SQL_REAL, 7, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"NUMBER", SQL_DOUBLE, 15, nullptr, nullptr, SQL_ALL_EXCEPT_LIKE, true},
      {"DATETIME", SQL_TYPE_TIMESTAMP, 19, "'", nullptr, SQL_ALL_EXCEPT_LIKE, false},
  };
  for (const TypeRow& r : kTypes) {
    // Requests for the non-Unicode text types and for the older timestamp code also find their
    // counterparts: SQL_VARCHAR returns the VARCHAR row although that row is typed SQL_WVARCHAR.
    // An unknown type gives an empty result.
    const bool wanted = dataType == SQL_ALL_TYPES || dataType == r.type ||
                        (dataType == SQL_VARCHAR && r.type == SQL_WVARCHAR) ||
                        (dataType == SQL_LONGVARCHAR && r.type == SQL_WLONGVARCHAR) ||
                        (dataType == SQL_TIMESTAMP && r.type == SQL_TYPE_TIMESTAMP);
    if (!wanted) continue;
    Row row(19);
    row[0] = r.name;
    row[1] = Num(r.type);
    row[2] = Num(r.size);
    // The same quote opens and closes a literal. Types without a prefix keep NULL in both columns,
    // which tells the application to write their values unquoted.
    if (r.prefix) row[3] = row[4] = r.prefix;
    if (r.params) row[5] = r.params;
    row[6] = Num(SQL_NULLABLE);
    row[7] = Num(SQL_FALSE);
    row[8] = Num(r.searchable);
    if (r.number) row[9] = Num(SQL_FALSE);
    row[10] = Num(r.type == SQL_NUMERIC ? SQL_TRUE : SQL_FALSE);
    if (r.number) row[11] = Num(SQL_FALSE);
    row[12] = r.name;
    // Both scale limits are 4, the fixed number of decimals ColumnOf reports for CURRENCY.
    if (r.type == SQL_NUMERIC) row[13] = row[14] = Num(4);
    row[15] = Num(r.type == SQL_TYPE_TIMESTAMP ? SQL_DATETIME : r.type);
    if (r.type == SQL_TYPE_TIMESTAMP) row[16] = Num(SQL_CODE_TIMESTAMP);
    if (r.number) row[17] = Num(r.type == SQL_DOUBLE || r.type == SQL_REAL ? 2 : 10);
    t->rows.push_back(std::move(row));
  }
  stmt.result = std::move(t);
  return SQL_SUCCESS;
}

SQLRETURN ColAttribute(Stmt& stmt, SQLUSMALLINT column, SQLUSMALLINT field, std::string& text, bool& isText,
                       SQLLEN& number) {
  isText = false;
  // Works before execution too, from the columns Prepare described. The answer goes either to
  // `text` with isText set or to `number`, and the caller has to look at isText to know which.
  const std::vector<ResultColumn>* columns = ResultColumns(stmt);
  if (!columns) return stmt.Error("07005", "The statement has no result.");
  // The count concerns the whole result and not a column, so it is answered before the column
  // number is checked; applications usually pass 0 there.
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    number = static_cast<SQLLEN>(columns->size());
    return SQL_SUCCESS;
  }
  if (column == 0 || column > columns->size())
    return stmt.Error("07009", "Column " + std::to_string(column) + " does not exist.");
  const ResultColumn& c = (*columns)[column - 1];
  auto n = [&](SQLLEN v) {
    number = v;
    return SQL_SUCCESS;
  };
  auto s = [&](const std::string& v) {
    text = v;
    isText = true;
    return SQL_SUCCESS;
  };
  const bool isChar = IsCharType(c.sqlType);
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_COLUMN_NAME:
      return s(c.name);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
      return s(c.table);
    case SQL_DESC_CATALOG_NAME:
      return s(stmt.dbc->CurrentCatalog());
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
      // Three fields share this line: the schema name is always empty, and the literal quotes are
      // given for character types only.
      return s(isChar && field != SQL_DESC_SCHEMA_NAME ? "'" : "");
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_TYPE_NAME:
      return s(c.typeName);
    case SQL_DESC_TYPE:
      // The general type, with the subcode in the interval code field below; the concise field
      // keeps the full timestamp type.
      return n(c.sqlType == SQL_TYPE_TIMESTAMP ? SQL_DATETIME : c.sqlType);
    case SQL_DESC_CONCISE_TYPE:
      return n(c.sqlType);
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return n(c.sqlType == SQL_TYPE_TIMESTAMP ? SQL_CODE_TIMESTAMP : 0);
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
      return n(static_cast<SQLLEN>(c.size));
    case SQL_DESC_OCTET_LENGTH:
      return n(OctetLength(c));
    case SQL_DESC_DISPLAY_SIZE:
      // Characters needed to show a value. Numbers get 2 more than their digits for sign and
      // point, so INTEGER with 10 digits needs 12, while VARCHAR of 255 needs just 255. A double
      // may also need an exponent and gets a fixed 24.
      return n(c.sqlType == SQL_DOUBLE ? 24
               : c.sqlType == SQL_BIT  ? 1
                                       : static_cast<SQLLEN>(c.size) + (isChar ? 0 : 2));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
      return n(c.digits);
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
      return n(c.nullable);
    case SQL_DESC_UNSIGNED:
      // ODBC wants SQL_TRUE for columns that are not numeric, so texts and dates answer true here.
      return n(IsNumericSqlType(c.sqlType) && c.sqlType != SQL_TINYINT ? SQL_FALSE : SQL_TRUE);
    case SQL_DESC_FIXED_PREC_SCALE:
      return n(c.sqlType == SQL_NUMERIC ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      return n(SQL_FALSE);
    case SQL_DESC_SEARCHABLE:
      return n(isChar ? SQL_PRED_SEARCHABLE : SQL_PRED_BASIC);
    case SQL_DESC_UPDATABLE:
      return n(SQL_ATTR_READONLY);
    case SQL_DESC_UNNAMED:
      return n(c.name.empty() ? SQL_UNNAMED : SQL_NAMED);
    case SQL_DESC_NUM_PREC_RADIX:
      // Zero marks a column without a radix; a bit is excluded because IsNumericSqlType counts it
      // as a number.
      return n(IsNumericSqlType(c.sqlType) && c.sqlType != SQL_BIT
                   ? (c.sqlType == SQL_DOUBLE || c.sqlType == SQL_REAL ? 2 : 10)
                   : 0);
    default:
      return stmt.Error("HY091", "The descriptor field " + std::to_string(field) + " is not supported.");
  }
}

}  // namespace transita::xlsodbc
