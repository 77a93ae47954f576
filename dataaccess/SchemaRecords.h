// The standard schema rowsets CATALOGS, TABLES, COLUMNS and INDEXES: their columns (names,
// OLE DB types, order), which a provider's schema rowset reports, and the records the callers
// read them into. Text fields of a record hold at most 128 bytes (the 129-byte field of the
// record less its terminator, cut on a character boundary); GUIDs 16 bytes; numbers their types.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "dataaccess/OleDbTypes.h"

namespace transita {

inline constexpr size_t kSchemaTextBytes = 128;

using Guid = std::array<uint8_t, 16>;

// One column of a standard schema rowset.
struct SchemaColumn {
  const char* name;
  DBType type;
};

// The columns of a standard schema rowset, in the standard's order.
std::span<const SchemaColumn> StandardSchemaColumns(SchemaId schema);

// The number of restrictions a standard schema rowset takes (CATALOGS 1, TABLES 4,
// COLUMNS 4, INDEXES 5).
size_t StandardRestrictionCount(SchemaId schema);

struct CatalogRecord {
  std::string catalogName;
  std::string description;
};

struct TableRecord {
  std::string tableCatalog;
  std::string tableSchema;
  std::string tableName;
  std::string tableType;
  Guid tableGuid{};
  std::string description;
};

struct ColumnRecord {
  std::string tableCatalog;
  std::string tableSchema;
  std::string tableName;
  std::string columnName;
  Guid columnGuid{};
  uint32_t columnPropId = 0;
  uint32_t ordinalPosition = 0;
  bool columnHasDefault = false;
  std::string columnDefault;
  uint32_t columnFlags = 0;
  bool isNullable = false;
  DBType dataType = DBTYPE_EMPTY;
  Guid typeGuid{};
  uint32_t characterMaximumLength = 0;
  uint32_t characterOctetLength = 0;
  uint16_t numericPrecision = 0;
  int16_t numericScale = 0;
  uint32_t datetimePrecision = 0;
  std::string characterSetCatalog;
  std::string characterSetSchema;
  std::string characterSetName;
  std::string collationCatalog;
  std::string collationSchema;
  std::string collationName;
  std::string domainCatalog;
  std::string domainSchema;
  std::string domainName;
  std::string description;
};

struct IndexRecord {
  std::string tableCatalog;
  std::string tableSchema;
  std::string tableName;
  std::string indexCatalog;
  std::string indexSchema;
  std::string indexName;
  bool primaryKey = false;
  bool unique = false;
  bool clustered = false;
  uint16_t type = 0;  // DBPROPVAL_IT_BTREE 1, _HASH 2, _CONTENT 3, _OTHER 4
  int32_t fillFactor = 0;
  int32_t initialSize = 0;
  int32_t nulls = 0;
  bool sortBookmarks = false;
  bool autoUpdate = false;
  int32_t nullCollation = 0;
  uint32_t ordinalPosition = 0;
  std::string columnName;
  Guid columnGuid{};
  uint32_t columnPropId = 0;
  int16_t collation = 0;  // DB_COLLATION_ASC 1, DB_COLLATION_DESC 2
  uint64_t cardinality = 0;
  int32_t pages = 0;
  std::string filterCondition;
  bool integrated = false;
};

inline constexpr uint16_t DBPROPVAL_IT_BTREE = 1;
inline constexpr uint16_t DBPROPVAL_IT_HASH = 2;
inline constexpr uint16_t DBPROPVAL_IT_CONTENT = 3;
inline constexpr uint16_t DBPROPVAL_IT_OTHER = 4;
inline constexpr int16_t DB_COLLATION_ASC = 1;
inline constexpr int16_t DB_COLLATION_DESC = 2;

// Cuts UTF-8 text to at most `maxBytes` bytes without splitting a character; returns the
// number of bytes kept.
size_t Utf8CutLength(const char* text, size_t length, size_t maxBytes);

}  // namespace transita
