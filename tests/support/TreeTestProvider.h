// An in-process provider for the tree and connect tests whose schema the test writes: the data
// source properties (each may be missing), the catalogs, and tables with their schema, type,
// columns and index rows, served as MemoryRowsets. Registered under kTreeTestProgId; the
// schema in use is the one last given to UseTreeTestSchema. A command "select @@Version" gives
// `versionQueryText` as one row; every other statement fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace transita::test {

inline constexpr const char* kTreeTestProgId = "Transita.TreeTest";

struct TreeTestTable {
  std::string schema;
  std::string name;
  std::string type;  // "TABLE", "VIEW", "SYSTEM TABLE"
  std::vector<std::string> columns;
  std::vector<std::string> indexRows;  // INDEX_NAME of each row, one row per index column
};

struct TreeTestSchema {
  std::optional<std::string> dbmsName;
  std::optional<std::string> dbmsVersion;
  std::optional<std::string> dataSourceName;
  std::optional<std::string> currentCatalog;
  bool catalogsSupported = true;
  bool tablesSupported = true;
  std::vector<std::string> catalogs;
  std::vector<TreeTestTable> tables;
  std::string versionQueryText = "Tree Test Server 2.5";
  bool failInitialize = false;
  // Called whenever a TABLES rowset is opened (on the thread of the reload).
  std::function<void()> onOpenTables;
};

// Registers the provider (once) and makes `schema` the one its new data sources serve.
void UseTreeTestSchema(std::shared_ptr<TreeTestSchema> schema);

}  // namespace transita::test
