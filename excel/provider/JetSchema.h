// The schema rows of the workbook provider: TABLES (worksheets as "Name$", defined names over
// one area of one sheet by name, both "TABLE"), COLUMNS (the header row of each table with the
// types declared by CREATE TABLE or guessed from the first rows) and INDEXES (a workbook has
// none). Not responsible for CATALOGS, which the provider refuses.
// Thread: the caller holds the workbook's mutex.
#pragma once

#include "dataaccess/MemoryRowset.h"
#include "excel/provider/OpenWorkbook.h"

namespace transita::jet {

// Appends the rows of `schema` that pass the restrictions (names compared as the workbook
// compares them, without case) to `out`, a rowset with the standard columns.
void BuildSchemaRows(OpenWorkbook& workbook, SchemaId schema, const Restrictions& restrictions, MemoryRowset& out);

// The type a table's column is reported with: as CREATE TABLE declared it, otherwise from its
// kind and the texts of the first rows. With `mixedAsText` (IMEX=1 of an ODBC connection) a
// column guessed to hold numbers, dates or yes/no values whose data rows hold a text as well
// is a text column.
ColumnType TypeOfColumn(OpenWorkbook& workbook, const sql::TableRef& table, size_t column, bool mixedAsText = false);

}  // namespace transita::jet
