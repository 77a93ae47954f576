// A rowset over rows held in memory as texts: what a provider hands out for a schema rowset
// (or any small result it has already read). Values are UTF-8 texts or null.
// Thread: one at a time, like every rowset.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataaccess/Provider.h"
#include "dataaccess/SchemaRecords.h"

namespace transita {

class MemoryRowset : public Rowset {
 public:
  explicit MemoryRowset(std::vector<ColumnInfo> columns);

  // A rowset with the columns of a standard schema rowset.
  static std::unique_ptr<MemoryRowset> ForSchema(SchemaId schema);

  using Row = std::vector<std::optional<std::string>>;

  // Appends a row; missing trailing values are null, extra ones are dropped.
  void AddRow(Row row);
  size_t RowCount() const { return m_rows.size(); }
  const std::vector<ColumnInfo>& Columns() const { return m_columns; }

  HResult GetColumnInfo(std::vector<ColumnInfo>& columns) override;
  HResult NextRow() override;
  HResult GetDataAsText(std::span<TextSlot> slots) override;

 private:
  std::vector<ColumnInfo> m_columns;
  std::vector<Row> m_rows;
  size_t m_next = 0;  // index of the row NextRow moves to
  bool m_onRow = false;
};

// Copies `length` bytes of UTF-8 text into a slot as TextSlot says: at most 8,191 bytes, cut on
// a character boundary (status DBSTATUS_S_TRUNCATED when cut), zero-terminated.
void CopyTextToSlot(const char* text, size_t length, TextSlot& slot);
void SetSlotNull(TextSlot& slot);

// The bytes of a buffer that hold the first bytes of a longer UTF-8 text, less a last
// character that is not complete in it.
size_t Utf8CompletePrefix(const char* text, size_t length);

}  // namespace transita
