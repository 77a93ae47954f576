// The in-memory text rowset and the copy of a text into a value slot.
#include "dataaccess/MemoryRowset.h"

#include <cstring>

namespace transita {

// Holds rows as optional texts and hands them out one at a time through fixed-size slots. AddRow
// fits each row to the column count, NextRow moves the position, and GetDataAsText copies the
// current row, so NextRow must succeed before each new row is read. Long texts are cut by
// CopyTextToSlot, which uses Utf8CompletePrefix to avoid splitting a character.
size_t Utf8CompletePrefix(const char* text, size_t length) {
  if (length == 0) return 0;
  // Find the lead byte of the last character (at most three continuation bytes back).
  size_t lead = length - 1;
  size_t stepped = 0;
  while (lead > 0 && stepped < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
    --lead;
    ++stepped;
  }
  const auto byte = static_cast<unsigned char>(text[lead]);
  size_t need = 1;
  if ((byte & 0xE0) == 0xC0)
    need = 2;
  else if ((byte & 0xF0) == 0xE0)
    need = 3;
  else if ((byte & 0xF8) == 0xF0)
    need = 4;
  else if ((byte & 0xC0) == 0x80)
    return length;  // not UTF-8 at all: keep the bytes as they are
  // With 8,191 bytes ending in the lead byte of a two-byte character, lead is 8190 and 8190 + 2
  // exceeds the length, so 8190 is returned.
  return lead + need <= length ? length : lead;
}

void CopyTextToSlot(const char* text, size_t length, TextSlot& slot) {
  size_t kept = length;
  slot.status = DBSTATUS_S_OK;
  // 8,191 bytes still fit whole; from 8,192 on the text is cut, because one byte is kept for the
  // terminator.
  if (length > kTextValueBytes - 1) {
    kept = Utf8CompletePrefix(text, kTextValueBytes - 1);
    slot.status = DBSTATUS_S_TRUNCATED;
  }
  std::memcpy(slot.value, text, kept);
  slot.value[kept] = '\0';
  slot.length = static_cast<uint32_t>(kept);
}

// Only the first byte is cleared; bytes of an earlier row may remain behind it in a reused slot.
void SetSlotNull(TextSlot& slot) {
  slot.value[0] = '\0';
  slot.length = 0;
  slot.status = DBSTATUS_S_ISNULL;
}

MemoryRowset::MemoryRowset(std::vector<ColumnInfo> columns) : m_columns(std::move(columns)) {}

std::unique_ptr<MemoryRowset> MemoryRowset::ForSchema(SchemaId schema) {
  std::vector<ColumnInfo> columns;
  uint32_t ordinal = 1;
  for (const SchemaColumn& c : StandardSchemaColumns(schema)) {
    ColumnInfo info;
    info.name = c.name;
    info.ordinal = ordinal++;
    info.type = c.type;
    info.size = c.type == DBTYPE_WSTR ? kSchemaTextBytes : 0;
    info.flags = DBCOLUMNFLAGS_ISNULLABLE | DBCOLUMNFLAGS_MAYBENULL;
    columns.push_back(std::move(info));
  }
  return std::make_unique<MemoryRowset>(std::move(columns));
}

void MemoryRowset::AddRow(Row row) {
  // GetDataAsText indexes a row by column without checking its size and relies on this resize.
  row.resize(m_columns.size());
  m_rows.push_back(std::move(row));
}

HResult MemoryRowset::GetColumnInfo(std::vector<ColumnInfo>& columns) {
  columns = m_columns;
  ClearErrors();
  return S_OK;
}

HResult MemoryRowset::NextRow() {
  // The end code is positive, so Succeeded() accepts it; callers must compare with S_OK. m_next
  // stays put, so further calls report the end again.
  if (m_next >= m_rows.size()) {
    m_onRow = false;
    return DB_S_ENDOFROWSET;
  }
  ++m_next;
  m_onRow = true;
  return S_OK;
}

HResult MemoryRowset::GetDataAsText(std::span<TextSlot> slots) {
  if (!m_onRow) return Fail(DB_E_BADROWHANDLE, "No row is current.");
  if (slots.size() > m_columns.size()) return Fail(DB_E_BADORDINAL, "More columns were bound than the rowset has.");
  // m_next already points past the current row: after the first NextRow it is 1 and row 0 is read.
  const Row& row = m_rows[m_next - 1];
  for (size_t i = 0; i < slots.size(); ++i) {
    // This tests for presence, not content: an empty text is copied with status DBSTATUS_S_OK and
    // length 0, distinct from a null.
    if (row[i])
      CopyTextToSlot(row[i]->data(), row[i]->size(), slots[i]);
    else
      SetSlotNull(slots[i]);
  }
  return S_OK;
}

}  // namespace transita
