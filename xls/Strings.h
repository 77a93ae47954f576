// Text of the workbook: UTF-8 <-> UTF-16 conversion as BIFF8 stores it, and the string pool
// that holds every cell text once (the model's shared string table). Cells refer to texts by
// their index in the pool, so a cell stays a small fixed-size value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xls {

// Length of valid UTF-8 text in UTF-16 units (characters outside the BMP count 2), or -1 when
// the text is not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF refused).
int64_t Utf16Length(std::string_view utf8);
// Whether every character of valid UTF-8 text is below U+0100 (BIFF's compressed form).
bool IsLatin1(std::string_view utf8);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);
// Decodes UTF-16LE units (lone surrogates become U+FFFD) and appends UTF-8.
void AppendUtf16AsUtf8(std::string& out, const uint16_t* units, size_t count);
std::u16string ToUtf16(std::string_view utf8);  // valid UTF-8 only
std::string ToUtf8(std::u16string_view utf16);
// Compares two UTF-8 texts without case (ASCII and Latin-1/Unicode simple folding of the
// letters Excel folds for sheet and defined names: ASCII, Latin-1, Greek, Cyrillic).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// The text folded as EqualsIgnoreCase folds it: equal keys for texts that compare equal.
std::string FoldedKey(std::string_view utf8);

// Owns the texts of one workbook. Add() returns the index of an equal text when there is one,
// so every text is stored once. Indexes are stable for the pool's life. Not thread-safe.
class StringPool {
 public:
  StringPool();
  uint32_t Add(std::string_view utf8);
  // Add() for several texts at once (a row's): the lookups overlap, which is much faster for
  // a large pool. indexes receives one index per text.
  void AddBatch(std::span<const std::string_view> texts, uint32_t* indexes);
  // Appends without looking for an equal text (the reader, whose SST already is a table).
  uint32_t AddUnique(std::string_view utf8);
  std::string_view Get(uint32_t index) const {
    return std::string_view(m_chars.data() + m_offsets[index], m_offsets[index + 1] - m_offsets[index]);
  }
  uint32_t Size() const { return static_cast<uint32_t>(m_offsets.size() - 1); }
  // What a shared string read from a file holds besides its characters (rich-text runs that
  // refer to fonts by index, phonetic guides), kept as read and written back with it. A text
  // with extra data is never handed out by Add() for the plain text.
  void SetExtra(uint32_t index, std::vector<uint8_t> extra);
  const std::vector<uint8_t>* Extra(uint32_t index) const {
    if (m_extras.empty()) return nullptr;
    auto it = m_extras.find(index);
    return it == m_extras.end() ? nullptr : &it->second;
  }
  void Reserve(size_t strings, size_t bytes);
  // Frees the table Add() finds equal texts with (8 bytes a slot, about twice the texts); the
  // next Add() builds it again. For a pool that is only read from now on, as before a final save.
  void DropLookup();
  size_t MemoryBytes() const;

 private:
  void Rehash(size_t slots);
  size_t Find(std::string_view text, uint64_t hash) const;  // slot of text or of an empty slot

  std::string m_chars;
  std::vector<uint32_t> m_offsets;  // Size()+1 entries
  // Open addressing: (hash high 32 bits << 32) | (index + 1), 0 = empty; built on first Add().
  std::vector<uint64_t> m_slots;
  std::unordered_map<uint32_t, std::vector<uint8_t>> m_extras;
};

}  // namespace xls
