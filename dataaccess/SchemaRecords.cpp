// The column layouts of the standard schema rowsets and the UTF-8 cut of record texts.
#include "dataaccess/SchemaRecords.h"

namespace transita {
namespace {

// Holds the fixed column layouts of four schema rowsets, the number of restrictions each accepts,
// and a helper that shortens UTF-8 text without splitting a character. Both lookups switch on
// SchemaId, so a schema added to one needs a case in the other. The layouts have static storage,
// so the spans handed out stay valid for the whole run.
constexpr SchemaColumn kCatalogColumns[] = {
    {"CATALOG_NAME", DBTYPE_WSTR},
    {"DESCRIPTION", DBTYPE_WSTR},
};

// TableRecord has no field for TABLE_PROPID, DATE_CREATED or DATE_MODIFIED, but they are still
// part of the layout.
constexpr SchemaColumn kTableColumns[] = {
    {"TABLE_CATALOG", DBTYPE_WSTR}, {"TABLE_SCHEMA", DBTYPE_WSTR}, {"TABLE_NAME", DBTYPE_WSTR},
    {"TABLE_TYPE", DBTYPE_WSTR},    {"TABLE_GUID", DBTYPE_GUID},   {"DESCRIPTION", DBTYPE_WSTR},
    {"TABLE_PROPID", DBTYPE_UI4},   {"DATE_CREATED", DBTYPE_DATE}, {"DATE_MODIFIED", DBTYPE_DATE},
};

// Array order is column order: index 0 is ordinal 1, so ORDINAL_POSITION at index 6 is ordinal 7.
// Inserting an entry shifts the ordinals of those after it.
constexpr SchemaColumn kColumnColumns[] = {
    {"TABLE_CATALOG", DBTYPE_WSTR},
    {"TABLE_SCHEMA", DBTYPE_WSTR},
    {"TABLE_NAME", DBTYPE_WSTR},
    {"COLUMN_NAME", DBTYPE_WSTR},
    {"COLUMN_GUID", DBTYPE_GUID},
    {"COLUMN_PROPID", DBTYPE_UI4},
    {"ORDINAL_POSITION", DBTYPE_UI4},
    {"COLUMN_HASDEFAULT", DBTYPE_BOOL},
    {"COLUMN_DEFAULT", DBTYPE_WSTR},
    {"COLUMN_FLAGS", DBTYPE_UI4},
    {"IS_NULLABLE", DBTYPE_BOOL},
    {"DATA_TYPE", DBTYPE_UI2},
    {"TYPE_GUID", DBTYPE_GUID},
    {"CHARACTER_MAXIMUM_LENGTH", DBTYPE_UI4},
    {"CHARACTER_OCTET_LENGTH", DBTYPE_UI4},
    {"NUMERIC_PRECISION", DBTYPE_UI2},
    {"NUMERIC_SCALE", DBTYPE_I2},
    {"DATETIME_PRECISION", DBTYPE_UI4},
    {"CHARACTER_SET_CATALOG", DBTYPE_WSTR},
    {"CHARACTER_SET_SCHEMA", DBTYPE_WSTR},
    {"CHARACTER_SET_NAME", DBTYPE_WSTR},
    {"COLLATION_CATALOG", DBTYPE_WSTR},
    {"COLLATION_SCHEMA", DBTYPE_WSTR},
    {"COLLATION_NAME", DBTYPE_WSTR},
    {"DOMAIN_CATALOG", DBTYPE_WSTR},
    {"DOMAIN_SCHEMA", DBTYPE_WSTR},
    {"DOMAIN_NAME", DBTYPE_WSTR},
    {"DESCRIPTION", DBTYPE_WSTR},
};

// An index over several columns takes one row per column, told apart by ORDINAL_POSITION and
// COLUMN_NAME.
constexpr SchemaColumn kIndexColumns[] = {
    {"TABLE_CATALOG", DBTYPE_WSTR},
    {"TABLE_SCHEMA", DBTYPE_WSTR},
    {"TABLE_NAME", DBTYPE_WSTR},
    {"INDEX_CATALOG", DBTYPE_WSTR},
    {"INDEX_SCHEMA", DBTYPE_WSTR},
    {"INDEX_NAME", DBTYPE_WSTR},
    {"PRIMARY_KEY", DBTYPE_BOOL},
    {"UNIQUE", DBTYPE_BOOL},
    {"CLUSTERED", DBTYPE_BOOL},
    {"TYPE", DBTYPE_UI2},
    {"FILL_FACTOR", DBTYPE_I4},
    {"INITIAL_SIZE", DBTYPE_I4},
    {"NULLS", DBTYPE_I4},
    {"SORT_BOOKMARKS", DBTYPE_BOOL},
    {"AUTO_UPDATE", DBTYPE_BOOL},
    {"NULL_COLLATION", DBTYPE_I4},
    {"ORDINAL_POSITION", DBTYPE_UI4},
    {"COLUMN_NAME", DBTYPE_WSTR},
    {"COLUMN_GUID", DBTYPE_GUID},
    {"COLUMN_PROPID", DBTYPE_UI4},
    {"COLLATION", DBTYPE_I2},
    {"CARDINALITY", DBTYPE_UI8},
    {"PAGES", DBTYPE_I4},
    {"FILTER_CONDITION", DBTYPE_WSTR},
    {"INTEGRATED", DBTYPE_BOOL},
};

}  // namespace

std::span<const SchemaColumn> StandardSchemaColumns(SchemaId schema) {
  switch (schema) {
    case SchemaId::Catalogs:
      return kCatalogColumns;
    case SchemaId::Tables:
      return kTableColumns;
    case SchemaId::Columns:
      return kColumnColumns;
    case SchemaId::Indexes:
      return kIndexColumns;
  }
  return {};
}

// Counts the values a caller may filter by, not the columns: CATALOGS has two columns but one
// restriction. An id outside the four cases gives 0.
size_t StandardRestrictionCount(SchemaId schema) {
  switch (schema) {
    case SchemaId::Catalogs:
      return 1;
    case SchemaId::Tables:
      return 4;
    case SchemaId::Columns:
      return 4;
    case SchemaId::Indexes:
      return 5;
  }
  return 0;
}

size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  // Here length exceeds maxBytes, so text[cut] lies inside the text. With bytes 61 C3 A9 and
  // maxBytes 2, text[2] is a continuation byte, so cut moves to 1, where C3 starts the character,
  // and 1 is returned.
  size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that does not fit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace transita
