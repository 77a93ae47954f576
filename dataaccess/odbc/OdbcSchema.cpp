// The ODBC provider's schema rowsets: CATALOGS from SQLTables(SQL_ALL_CATALOGS), TABLES from
// SQLTables, COLUMNS from SQLColumns, INDEXES from SQLStatistics and SQLPrimaryKeys, mapped to
// the columns, types and flags of the OLE DB rowsets. An unset catalog restriction means the
// session's current catalog; restrictions are exact names (pattern characters are escaped,
// and the rows are filtered again by name). The columns and indexes of one table come from
// one table: an exact name match wins over one without case, and of several schemas holding
// the name only the login's default schema (the one `select * from "T"` reads) is taken. Rows
// of one catalog are of that catalog as spelt, and the catalog list names the session's own,
// also where the driver compares catalog names without case.
#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>

#include "dataaccess/odbc/OdbcObjects.h"

namespace transita::odbc {
namespace {

using Row = MemoryRowset::Row;
using Value = std::optional<std::string>;

// Process-wide tally shared by all sessions. Relaxed order is enough because no other data is
// published through it; only the increments themselves must not get lost.
std::atomic<uint64_t> g_catalogCalls{0};

// Counts one catalog function call (CatalogCallsMade) and passes its result on.
SQLRETURN Counted(SQLRETURN result) {
  // The ODBC call is the argument, so it has already run when control gets here; calls that failed
  // are counted too.
  g_catalogCalls.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// Reads every row of a catalog function's result, columns 1..count, as texts.
bool ReadAllRows(SQLHSTMT statement, int count, std::vector<Row>& rows) {
  // One buffer serves every column of every row, so each value must be copied out before the next
  // SQLGetData. A text keeps at most 4095 bytes, the last byte being the terminator.
  std::string buffer(4096, '\0');
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA) return true;
    // On a failed fetch the rows read so far stay in the vector. Callers that need the result must
    // return an error on false rather than use them.
    if (!OdbcOk(rc)) return false;
    Row row(count);
    // Columns are read in ascending order because many drivers refuse SQLGetData on a column
    // before the last one read. ODBC numbers columns from 1, the Row from 0.
    for (int i = 0; i < count; ++i) {
      SQLLEN indicator = 0;
      const SQLRETURN get = SQLGetData(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, buffer.data(),
                                       static_cast<SQLLEN>(buffer.size()), &indicator);
      // A column that is NULL or cannot be read leaves its slot unset, so a driver that returns
      // fewer columns does not fail the whole rowset.
      if (!OdbcOk(get) || indicator == SQL_NULL_DATA) continue;
      // The indicator is the full length, not the stored one. At 5000 bytes only 4095 are in the
      // buffer, and Utf8CompletePrefix decides how many of them to keep. SQL_NO_TOTAL is negative
      // and must be tested before the cast to size_t, which would turn it into a huge length.
      const size_t length = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(buffer.size())
                                ? Utf8CompletePrefix(buffer.data(), buffer.size() - 1)
                                : static_cast<size_t>(indicator);
      row[i] = std::string(buffer.data(), length);
    }
    rows.push_back(std::move(row));
  }
}

// Reads past the end of a row as NULL, which lets callers use fixed indexes on short rows. The
// result refers into the row, so it must not be used after the row is moved from or erased.
const Value& At(const Row& row, size_t index) {
  static const Value kNull;
  return index < row.size() ? row[index] : kNull;
}

// NULL, empty, non-numeric and out-of-range texts give the fallback. Only the leading number is
// parsed, so "12 x" gives 12.
long long Number(const Value& value, long long fallback = 0) {
  if (!value || value->empty()) return fallback;
  try {
    return std::stoll(*value);
  } catch (...) {
    return fallback;
  }
}

Value NumberText(long long value) { return std::to_string(value); }

// A NULL value matches no name, not even an empty one; callers rely on this to dereference the
// values that matched.
bool SameName(const Value& value, const std::string& name) {
  return value && strcasecmp(value->c_str(), name.c_str()) == 0;
}

// A list shorter than the index reads as unset, so callers may pass only the leading restrictions.
const std::optional<std::string>& Restriction(const Restrictions& restrictions, size_t index) {
  static const std::optional<std::string> kUnset;
  return index < restrictions.size() ? restrictions[index] : kUnset;
}

// An unset text becomes a null pointer, which the ODBC catalog functions take as "no restriction";
// an empty string would mean something else. The pointer leads into the caller's string, so that
// string must outlive the ODBC call. The cast is there because the ODBC prototypes take non-const
// text.
SQLCHAR* Arg(const std::optional<std::string>& text) {
  return text ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(text->c_str())) : nullptr;
}

SQLSMALLINT ArgLength(const std::optional<std::string>& text) { return text ? SQL_NTS : 0; }

}  // namespace

uint64_t CatalogCallsMade() { return g_catalogCalls.load(std::memory_order_relaxed); }

// Reduces the rows to one spelling of the table name. For "orders", a row "orders" drops "ORDERS"
// and "Orders". Without an exact match both survive the caseless filter, and the lower in byte
// order, "ORDERS", is kept, so the choice does not depend on the order in which the driver returns
// rows.
void KeepOneTableName(std::vector<Row>& rows, size_t nameColumn, const std::string& name) {
  const bool exact = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return At(r, nameColumn) == name; });
  if (exact) {
    std::erase_if(rows, [&](const Row& r) { return At(r, nameColumn) != name; });
    return;
  }
  std::erase_if(rows, [&](const Row& r) { return !SameName(At(r, nameColumn), name); });
  // NULL names are gone after the caseless filter, so the dereferences below are valid. The
  // optional stays unset only when no row is left.
  std::optional<std::string> first;
  for (const Row& r : rows)
    if (!first || *At(r, nameColumn) < *first) first = At(r, nameColumn);
  if (first) std::erase_if(rows, [&](const Row& r) { return At(r, nameColumn) != first; });
}

// Filters only if some row has the exact spelling. Otherwise all rows stay, since a driver may
// report the catalog as NULL or spelt differently, and filtering would empty the result.
void KeepOneCatalog(std::vector<Row>& rows, size_t catalogColumn, const std::string& catalog) {
  if (std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return At(r, catalogColumn) == catalog; }))
    std::erase_if(rows, [&](const Row& r) { return At(r, catalogColumn) != catalog; });
}

// Adds the current catalog if it is not listed in its exact spelling. With "Sales" listed and
// "SALES" current, the result is "SALES", "Sales"; without such a twin the new row goes to the
// end.
void ListCurrentCatalog(std::vector<Row>& rows, size_t catalogColumn, const std::string& current) {
  if (std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return At(r, catalogColumn) == current; })) return;
  const auto twin =
      std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return SameName(At(r, catalogColumn), current); });
  // The new row is as wide as the driver's rows, its other cells NULL. With no rows it is only
  // wide enough for the catalog column, and At supplies NULL for the rest.
  const size_t width = rows.empty() ? catalogColumn + 1 : std::max(rows.front().size(), catalogColumn + 1);
  Row row(width);
  row[catalogColumn] = current;
  rows.insert(twin, std::move(row));
}

// Keeps the rows of one schema: the preferred one if it occurs, in any case, otherwise that of the
// first row.
void KeepOneSchema(std::vector<Row>& rows, size_t schemaColumn, const std::optional<std::string>& preferred) {
  if (rows.empty()) return;
  // This must be a copy: erase_if moves rows about while it still compares against the chosen
  // schema.
  Value chosen = At(rows.front(), schemaColumn);
  bool several = false;
  for (const Row& r : rows) {
    // Compared before the choice may change on the next line. For rows "dbo", "sales" with "sales"
    // preferred, the second row first sets the flag and then becomes the choice, so "dbo" is
    // erased.
    if (At(r, schemaColumn) != chosen) several = true;
    if (preferred && SameName(At(r, schemaColumn), *preferred)) chosen = At(r, schemaColumn);
  }
  if (several) std::erase_if(rows, [&](const Row& r) { return At(r, schemaColumn) != chosen; });
}

std::optional<std::string> OdbcSession::DefaultSchema() {
  if (m_defaultSchemaRead) return m_defaultSchema;
  // Set before the lookup, so a failed or empty answer is remembered too and the server is asked
  // at most once per session.
  m_defaultSchemaRead = true;
  char text[256] = {};
  SQLSMALLINT length = 0;
  const bool sqlServer = OdbcOk(SQLGetInfo(m_connection->Get(), SQL_DBMS_NAME, text, sizeof(text), &length)) &&
                         strcasestr(text, "SQL Server") != nullptr;
  if (sqlServer) {
    // The schema an unqualified name resolves to for this login.
    OdbcHandle statement;
    if (NewStatement(statement) == S_OK) {
      SQLCHAR query[] = "SELECT SCHEMA_NAME()";
      SQLLEN indicator = 0;
      char schema[256] = {};
      // A positive indicator rules out both NULL and an empty name; in those cases, or if the
      // query fails, control falls through to the login name.
      if (OdbcOk(SQLExecDirect(statement.Get(), query, SQL_NTS)) && OdbcOk(SQLFetch(statement.Get())) &&
          OdbcOk(SQLGetData(statement.Get(), 1, SQL_C_CHAR, schema, sizeof(schema), &indicator)) && indicator > 0) {
        m_defaultSchema = std::string(schema, strnlen(schema, sizeof(schema)));
        return m_defaultSchema;
      }
    }
  }
  // Elsewhere a schema named like the login is the usual default.
  std::memset(text, 0, sizeof(text));
  // An empty user name leaves the default unset, and KeepOneSchema then goes by the first row.
  if (OdbcOk(SQLGetInfo(m_connection->Get(), SQL_USER_NAME, text, sizeof(text), &length)) && text[0])
    m_defaultSchema = std::string(text, strnlen(text, sizeof(text)));
  return m_defaultSchema;
}

// Escapes a name for arguments that ODBC treats as search patterns. With the escape "\",
// "my_table" becomes "my\_table"; unescaped, the "_" would also match "myXtable". The escape
// character itself is escaped as well. Arguments that are not patterns must not go through here.
std::string OdbcSession::PatternArgument(const std::string& name) {
  if (!m_escapeRead) {
    char escape[8] = {};
    SQLSMALLINT length = 0;
    if (OdbcOk(SQLGetInfo(m_connection->Get(), SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof(escape), &length)))
      m_escape = escape;
    m_escapeRead = true;
  }
  // A driver without an escape character gets the plain name, and KeepOneTableName later removes
  // the additional tables it matches.
  if (m_escape.empty()) return name;
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '%' || m_escape.find(c) != std::string::npos) out += m_escape;
    out += c;
  }
  return out;
}

HResult OdbcSession::ReadCatalogs(const Restrictions& restrictions, MemoryRowset& out) {
  OdbcHandle statement;
  if (HResult hr = NewStatement(statement); hr != S_OK) return hr;
  SQLCHAR all[] = SQL_ALL_CATALOGS;
  // Schema and table must be empty strings, not null pointers: only this combination makes
  // SQLTables list catalogs instead of tables.
  SQLCHAR empty[] = "";
  if (!OdbcOk(Counted(SQLTables(statement.Get(), all, SQL_NTS, empty, 0, empty, 0, nullptr, 0))))
    return FailFrom(statement, E_FAIL);
  std::vector<Row> rows;
  if (!ReadAllRows(statement.Get(), 5, rows)) return FailFrom(statement, E_FAIL);
  if (const std::optional<std::string> current = CurrentCatalog()) ListCurrentCatalog(rows, 0, *current);
  const auto& name = Restriction(restrictions, 0);
  for (Row& row : rows) {
    if (!At(row, 0)) continue;
    if (name && !SameName(At(row, 0), *name)) continue;
    out.AddRow({At(row, 0), At(row, 4)});
  }
  return S_OK;
}

HResult OdbcSession::ReadTables(const Restrictions& restrictions, MemoryRowset& out) {
  // A copy, because the session's current catalog may replace it; the other restrictions are only
  // referred to.
  std::optional<std::string> catalog = Restriction(restrictions, 0);
  if (!catalog) catalog = CurrentCatalog();
  const auto& schema = Restriction(restrictions, 1);
  const auto& name = Restriction(restrictions, 2);
  const auto& type = Restriction(restrictions, 3);
  // The escaped texts need variables of their own, since Arg hands the driver pointers into them.
  std::optional<std::string> schemaPattern, namePattern;
  if (schema) schemaPattern = PatternArgument(*schema);
  if (name) namePattern = PatternArgument(*name);

  OdbcHandle statement;
  if (HResult hr = NewStatement(statement); hr != S_OK) return hr;
  if (!OdbcOk(Counted(SQLTables(statement.Get(), Arg(catalog), ArgLength(catalog), Arg(schemaPattern),
                                ArgLength(schemaPattern), Arg(namePattern), ArgLength(namePattern), Arg(type),
                                ArgLength(type)))))
    return FailFrom(statement, E_FAIL);
  std::vector<Row> rows;
  if (!ReadAllRows(statement.Get(), 5, rows)) return FailFrom(statement, E_FAIL);
  // The catalog is settled before the name. Otherwise an exact name in a catalog that differs only
  // by case could displace the table of the wanted catalog.
  if (catalog) KeepOneCatalog(rows, 0, *catalog);
  if (name) KeepOneTableName(rows, 2, *name);
  for (Row& row : rows) {
    if (type && At(row, 3) != *type) continue;
    // The unset fifth cell is TABLE_GUID, which ODBC does not supply. Several schemas holding the
    // name are all listed here, unlike in ReadColumns.
    out.AddRow({At(row, 0), At(row, 1), At(row, 2), At(row, 3), std::nullopt, At(row, 4)});
  }
  return S_OK;
}

HResult OdbcSession::ReadColumns(const Restrictions& restrictions, MemoryRowset& out) {
  std::optional<std::string> catalog = Restriction(restrictions, 0);
  if (!catalog) catalog = CurrentCatalog();
  const auto& schema = Restriction(restrictions, 1);
  const auto& table = Restriction(restrictions, 2);
  const auto& column = Restriction(restrictions, 3);
  std::optional<std::string> schemaPattern, tablePattern, columnPattern;
  if (schema) schemaPattern = PatternArgument(*schema);
  if (table) tablePattern = PatternArgument(*table);
  if (column) columnPattern = PatternArgument(*column);

  OdbcHandle statement;
  if (HResult hr = NewStatement(statement); hr != S_OK) return hr;
  if (!OdbcOk(Counted(SQLColumns(statement.Get(), Arg(catalog), ArgLength(catalog), Arg(schemaPattern),
                                 ArgLength(schemaPattern), Arg(tablePattern), ArgLength(tablePattern),
                                 Arg(columnPattern), ArgLength(columnPattern)))))
    return FailFrom(statement, E_FAIL);
  std::vector<Row> rows;
  if (!ReadAllRows(statement.Get(), 18, rows)) return FailFrom(statement, E_FAIL);
  if (catalog) KeepOneCatalog(rows, 0, *catalog);
  // The columns of one table: one name, one schema.
  if (table) {
    KeepOneTableName(rows, 2, *table);
    // Comes after all rows are read, because DefaultSchema may run a query on a second statement,
    // which a connection limited to one active result would refuse while rows are pending.
    if (!schema) KeepOneSchema(rows, 1, DefaultSchema());
  }
  for (Row& row : rows) {
    if (column && !SameName(At(row, 3), *column)) continue;
    const auto sqlType = static_cast<SQLSMALLINT>(Number(At(row, 4)));
    const DBType type = OleDbTypeOfSqlType(sqlType);
    const long long size = Number(At(row, 6));
    // A missing value counts as unknown, and record[10] reports unknown as nullable: only
    // SQL_NO_NULLS gives 0.
    const auto nullable = static_cast<SQLSMALLINT>(Number(At(row, 10), SQL_NULLABLE_UNKNOWN));
    // A default given as the bare word NULL is no default.
    Value defaultValue = At(row, 12);
    if (defaultValue && strcasecmp(defaultValue->c_str(), "NULL") == 0) defaultValue.reset();
    const bool isText = type == DBTYPE_STR || type == DBTYPE_WSTR || type == DBTYPE_BYTES;
    const bool isNumeric = type == DBTYPE_NUMERIC || type == DBTYPE_I2 || type == DBTYPE_I4 || type == DBTYPE_I8 ||
                           type == DBTYPE_UI1 || type == DBTYPE_R4 || type == DBTYPE_R8;
    // Cells not assigned below stay NULL in the rowset.
    Row record(28);
    record[0] = At(row, 0);
    record[1] = At(row, 1);
    record[2] = At(row, 2);
    record[3] = At(row, 3);
    record[6] = At(row, 16);
    record[7] = NumberText(defaultValue ? 1 : 0);
    record[8] = defaultValue;
    // A negative size is passed as 0, because the cast to the unsigned SQLULEN would make it
    // enormous.
    record[9] = NumberText(ColumnFlagsOf(sqlType, static_cast<SQLULEN>(size < 0 ? 0 : size), nullable));
    record[10] = NumberText(nullable == SQL_NO_NULLS ? 0 : 1);
    record[11] = NumberText(type);
    if (isText) {
      // Length in characters, then in bytes: 50 two-byte characters give 50 and 100. Without a
      // byte length from the driver the size stands in for it.
      record[13] = NumberText(size);
      record[14] = At(row, 15) ? At(row, 15) : NumberText(size);
    }
    // For numeric(10,2) the precision is 10 and the scale 2; other numeric types get a precision
    // only.
    if (isNumeric) record[15] = NumberText(size);
    if (type == DBTYPE_NUMERIC) record[16] = At(row, 8);
    if (type == DBTYPE_DBTIMESTAMP || type == DBTYPE_DBTIME) record[17] = At(row, 8);
    record[27] = At(row, 11);
    out.AddRow(std::move(record));
  }
  return S_OK;
}

HResult OdbcSession::ReadIndexes(const Restrictions& restrictions, MemoryRowset& out) {
  std::optional<std::string> catalog = Restriction(restrictions, 0);
  if (!catalog) catalog = CurrentCatalog();
  const auto& schema = Restriction(restrictions, 1);
  const auto& indexName = Restriction(restrictions, 2);
  const auto& indexType = Restriction(restrictions, 3);
  const auto& table = Restriction(restrictions, 4);

  // SQLStatistics takes one table: without a table restriction, every table of the catalog.
  std::vector<std::string> tables;
  if (table) {
    tables.push_back(*table);
  } else {
    Restrictions tableRestrictions(4);
    tableRestrictions[0] = catalog;
    tableRestrictions[1] = schema;
    // Limits the list to base tables; views and system tables have other type names.
    tableRestrictions[3] = std::string("TABLE");
    auto list = MemoryRowset::ForSchema(SchemaId::Tables);
    if (HResult hr = ReadTables(tableRestrictions, *list); hr != S_OK) return hr;
    std::unique_ptr<Rowset> asRowset = std::move(list);
    std::vector<ColumnInfo> ignored;
    if (Failed(asRowset->GetColumnInfo(ignored))) return E_FAIL;
    std::vector<TextSlot> slots(3);
    while (asRowset->NextRow() == S_OK && Succeeded(asRowset->GetDataAsText(slots)))
      if (slots[2].status != DBSTATUS_S_ISNULL) tables.emplace_back(slots[2].value, slots[2].length);
  }

  for (const std::string& tableName : tables) {
    // The primary key's name, so its index can be told apart.
    std::set<std::string> primaryKeys;
    {
      OdbcHandle statement;
      if (HResult hr = NewStatement(statement); hr != S_OK) return hr;
      std::optional<std::string> name = tableName;
      // Failure here is tolerated: the indexes are still listed, just with none marked as primary.
      // Unlike SQLTables, this function and SQLStatistics take plain names, so nothing is escaped.
      if (OdbcOk(Counted(SQLPrimaryKeys(statement.Get(), Arg(catalog), ArgLength(catalog), Arg(schema),
                                        ArgLength(schema), Arg(name), ArgLength(name))))) {
        std::vector<Row> rows;
        if (ReadAllRows(statement.Get(), 6, rows)) {
          if (catalog) KeepOneCatalog(rows, 0, *catalog);
          for (const Row& row : rows)
            if (At(row, 5)) primaryKeys.insert(*At(row, 5));
        }
      }
    }
    OdbcHandle statement;
    if (HResult hr = NewStatement(statement); hr != S_OK) return hr;
    std::optional<std::string> name = tableName;
    // Asks for unique and non-unique indexes. SQL_QUICK lets the server leave out cardinality and
    // pages that are not readily at hand, so those cells may be NULL.
    if (!OdbcOk(Counted(SQLStatistics(statement.Get(), Arg(catalog), ArgLength(catalog), Arg(schema), ArgLength(schema),
                                      Arg(name), ArgLength(name), SQL_INDEX_ALL, SQL_QUICK))))
      return FailFrom(statement, E_FAIL);
    std::vector<Row> rows;
    if (!ReadAllRows(statement.Get(), 13, rows)) return FailFrom(statement, E_FAIL);
    if (catalog) KeepOneCatalog(rows, 0, *catalog);
    if (table && !schema) KeepOneSchema(rows, 1, DefaultSchema());
    for (Row& row : rows) {
      const long long odbcType = Number(At(row, 6));
      // SQL_TABLE_STAT rows describe the table itself. The constant is 0, so a row with a NULL
      // type is skipped as well. The name check makes the later dereferences valid.
      if (odbcType == SQL_TABLE_STAT || !At(row, 5)) continue;
      const uint16_t type = odbcType == SQL_INDEX_HASHED ? DBPROPVAL_IT_HASH : DBPROPVAL_IT_BTREE;
      if (indexName && !SameName(At(row, 5), *indexName)) continue;
      if (indexType && Number(indexType) != type) continue;
      const bool primary = primaryKeys.count(*At(row, 5)) > 0;
      // There is one record per index column, so an index over two columns gives two records that
      // differ in position and column name.
      Row record(25);
      record[0] = At(row, 0);
      record[1] = At(row, 1);
      record[2] = At(row, 2);
      record[3] = At(row, 0);
      record[4] = At(row, 4) ? At(row, 4) : At(row, 1);
      record[5] = At(row, 5);
      record[6] = NumberText(primary ? 1 : 0);
      // ODBC reports NON_UNIQUE while the rowset wants UNIQUE, hence the inversion: 0 gives 1. A
      // NULL falls back to 1 and is reported as not unique.
      record[7] = NumberText(Number(At(row, 3), 1) == 0 ? 1 : 0);
      record[8] = NumberText(odbcType == SQL_INDEX_CLUSTERED ? 1 : 0);
      record[9] = NumberText(type);
      record[16] = At(row, 7);
      record[17] = At(row, 8);
      const Value& order = At(row, 9);
      // ODBC gives "A" or "D"; a missing order leaves the collation NULL instead of claiming
      // ascending.
      if (order && !order->empty()) record[20] = NumberText((*order)[0] == 'D' ? DB_COLLATION_DESC : DB_COLLATION_ASC);
      record[21] = At(row, 10);
      record[22] = At(row, 11);
      record[23] = At(row, 12);
      out.AddRow(std::move(record));
    }
  }
  return S_OK;
}

}  // namespace transita::odbc
