// The workbook provider's schema rows.
#include "excel/provider/JetSchema.h"

#include "excel/sql/TableStore.h"
#include "xls/Strings.h"

namespace transita::jet {
namespace {

using Row = MemoryRowset::Row;

// A list shorter than the index counts as unrestricted there. The static empty value lets the
// function return a reference in that case too; otherwise the reference points into `r` and is
// good only as long as `r` is.
const std::optional<std::string>& Restriction(const Restrictions& r, size_t index) {
  static const std::optional<std::string> kUnset;
  return index < r.size() ? r[index] : kUnset;
}

// An unset restriction lets every value through.
bool Passes(const Restrictions& r, size_t index, const std::string& value) {
  const std::optional<std::string>& wanted = Restriction(r, index);
  return !wanted || sql::SameName(*wanted, value);
}

std::optional<std::string> Number(uint64_t n) { return std::to_string(n); }

// The digits a numeric type holds, as OLE DB reports them; 0 for other types.
uint32_t PrecisionOf(DBType type) {
  switch (type) {
    case DBTYPE_UI1:
      return 3;
    case DBTYPE_I2:
      return 5;
    case DBTYPE_I4:
      return 10;
    case DBTYPE_R4:
      return 7;
    case DBTYPE_R8:
      return 15;
    case DBTYPE_CY:
      return 19;
    default:
      return 0;
  }
}

// Whether a text of the column's first rows is longer than a VARCHAR(255) holds.
bool HasLongText(const xls::Sheet& sheet, const sql::TableRef& table, size_t column) {
  // The window starts below the header and ends at whichever comes first, the table's end or
  // kGuessRows data rows. With the header in row 0 and endRow 4, no row past 3 is read.
  const uint32_t end = std::min<uint32_t>(table.endRow, table.headerRow + 1 + sql::kGuessRows);
  for (uint32_t row = table.headerRow + 1; row < end; ++row) {
    const xls::Cell* cell = sheet.FindCell(row, table.firstColumn + static_cast<uint32_t>(column));
    // A text of exactly 255 units still counts as short; the first one of 256 or more ends the
    // search.
    if (cell && cell->Type() == xls::CellType::Text && xls::Utf16Length(sheet.TextOf(*cell)) > 255) return true;
  }
  return false;
}

// Whether a data row of the column holds a text.
bool HoldsText(const xls::Sheet& sheet, const sql::TableRef& table, size_t column) {
  const uint32_t col = table.firstColumn + static_cast<uint32_t>(column);
  // Unlike HasLongText this is not limited to the first rows: a column without texts is walked
  // down to endRow, so the cost grows with the table.
  for (uint32_t row = table.headerRow + 1; row < table.endRow; ++row) {
    const xls::Cell* cell = sheet.FindCell(row, col);
    if (cell && cell->Type() == xls::CellType::Text) return true;
  }
  return false;
}

// Applies just the column name restriction; BuildSchemaRows has already chosen the table.
void AddColumnRows(OpenWorkbook& workbook, const sql::TableRef& table, const Restrictions& r, MemoryRowset& out) {
  for (size_t i = 0; i < table.ColumnCount(); ++i) {
    if (!Passes(r, 3, table.columns[i])) continue;
    const ColumnType t = TypeOfColumn(workbook, table, i);
    Row row(28);
    row[2] = table.name;
    row[3] = table.columns[i];
    // The ordinal counts from 1 over the whole table, so a restriction does not renumber: asking
    // for the third column alone still reports 3.
    row[6] = Number(i + 1);    // ORDINAL_POSITION
    row[7] = "0";              // COLUMN_HASDEFAULT
    row[9] = Number(t.flags);  // COLUMN_FLAGS
    row[10] = "1";             // IS_NULLABLE: any cell may be empty
    row[11] = Number(t.type);  // DATA_TYPE
    if (t.type == DBTYPE_WSTR) {
      row[13] = Number(t.maxLength);                // CHARACTER_MAXIMUM_LENGTH (0 for long text)
      // Two bytes per UTF-16 unit: a length of 255 gives 510, and long text gives 0 in both cells.
      row[14] = Number(uint64_t{t.maxLength} * 2);  // CHARACTER_OCTET_LENGTH
    }
    if (const uint32_t p = PrecisionOf(t.type)) row[15] = Number(p);  // NUMERIC_PRECISION
    if (t.type == DBTYPE_DATE) row[17] = "0";                         // DATETIME_PRECISION
    out.AddRow(std::move(row));
  }
}

}  // namespace

// A declared type wins over everything, `mixedAsText` included; only undeclared columns are
// guessed from the cells.
ColumnType TypeOfColumn(OpenWorkbook& workbook, const sql::TableRef& table, size_t column, bool mixedAsText) {
  const xls::Sheet& sheet = workbook.Book().GetSheet(table.sheet);
  if (const std::vector<sql::DeclaredColumn>* declared = workbook.Executor().DeclaredColumnsOf(table)) {
    // Indexed without a check, so the declaration must have an entry for each column of the table.
    const sql::DeclaredColumn& c = (*declared)[column];
    return DeclaredColumnType(c.typeName, c.length, c.kind);
  }
  const sql::ColumnKind kind = table.kinds[column];
  if (kind != sql::ColumnKind::Text && mixedAsText && HoldsText(sheet, table, column))
    return GuessedColumnType(sql::ColumnKind::Text, HasLongText(sheet, table, column));
  // The first rows are searched for long texts only when the kind is Text; other kinds skip the
  // scan.
  return GuessedColumnType(kind, kind == sql::ColumnKind::Text && HasLongText(sheet, table, column));
}

void BuildSchemaRows(OpenWorkbook& workbook, SchemaId schema, const Restrictions& r, MemoryRowset& out) {
  sql::TableStore& store = workbook.Executor().Store();
  switch (schema) {
    case SchemaId::Catalogs:
    case SchemaId::Indexes:
      return;  // no indexes in a workbook
    case SchemaId::Tables: {
      const std::optional<std::string>& type = Restriction(r, 3);
      // The type is compared exactly, unlike the names, so "table" in lower case gives no rows.
      if (type && *type != "TABLE") return;
      for (const sql::TableListing& t : store.ListTables()) {
        if (!Passes(r, 2, t.name)) continue;
        Row row(9);
        row[2] = t.name;
        row[3] = "TABLE";
        out.AddRow(std::move(row));
      }
      return;
    }
    case SchemaId::Columns: {
      if (const std::optional<std::string>& name = Restriction(r, 2)) {
        // A name that matches no table leaves `out` without rows; it is not an error.
        if (std::optional<sql::TableRef> table = store.Find(*name)) AddColumnRows(workbook, *table, r, out);
        return;
      }
      for (const sql::TableListing& t : store.ListTables())
        if (std::optional<sql::TableRef> table = store.Find(t.name)) AddColumnRows(workbook, *table, r, out);
      return;
    }
  }
}

}  // namespace transita::jet
