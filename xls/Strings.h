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

#include "xls/PageBuffer.h"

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
  // A pool whose lookup moves to 8-byte slots past `narrowTexts` texts instead of 2^24 - 1
  // (tests reach the wide lookup with a few texts).
  explicit StringPool(uint32_t narrowTexts);
  uint32_t Add(std::string_view utf8);
  // Add() for several texts at once (a row's): the lookups overlap, which is much faster for
  // a large pool. indexes receives one index per text.
  void AddBatch(std::span<const std::string_view> texts, uint32_t* indexes);
  // Appends without looking for an equal text (the reader, whose SST already is a table).
  uint32_t AddUnique(std::string_view utf8);
  std::string_view Get(uint32_t index) const {
    const uint32_t* offsets = Offsets();
    return std::string_view(m_chars.Data() + offsets[index], offsets[index + 1] - offsets[index]);
  }
  uint32_t Size() const { return m_size; }
  // What a shared string read from a file holds besides its characters (rich-text runs that
  // refer to fonts by index, phonetic guides), kept as read and written back with it. A text
  // with extra data is never handed out by Add() for the plain text.
  void SetExtra(uint32_t index, std::vector<uint8_t> extra);
  // Appends a text with its extra data (as SetExtra stores it) without looking for an equal text
  // and without dropping the lookup: the text is never in it. For a cell's own rich text.
  uint32_t AddWithExtra(std::string_view utf8, std::vector<uint8_t> extra);
  const std::vector<uint8_t>* Extra(uint32_t index) const {
    if (m_extras.empty()) return nullptr;
    auto it = m_extras.find(index);
    return it == m_extras.end() ? nullptr : &it->second;
  }
  void Reserve(size_t strings, size_t bytes);
  // Frees the table Add() finds equal texts with (4 bytes a slot, about twice the texts); the
  // next Add() builds it again. For a pool that is only read from now on, as before a final save.
  void DropLookup();

 private:
  const uint32_t* Offsets() const { return reinterpret_cast<const uint32_t*>(m_offsets.Data()); }
  uint32_t Append(std::string_view text);  // stores the text, returns its index
  void Rehash(size_t texts);               // a lookup with room for this many texts
  bool NeedsRehash(size_t texts) const;
  template <typename Slot>
  void AddBatchTo(std::span<const std::string_view> texts, uint32_t* indexes);
  template <typename Slot>
  size_t Find(std::string_view text, uint64_t hash) const;  // slot of text or of an empty slot
  template <typename Slot>
  void Insert(uint32_t index, uint64_t hash);

  // The texts one after another, and where each starts (Size()+1 offsets, the last the end).
  PageBuffer m_chars;
  size_t m_charCount = 0;
  PageBuffer m_offsets;
  uint32_t m_size = 0;
  // The lookup of equal texts, built on first Add(): open addressing, linear probing, at most
  // three quarters full. A slot is 0 when empty, else the text's index + 1 under a tag of the
  // text's hash: 4-byte slots (8-bit tag, 24-bit index) while the pool holds fewer than 2^24
  // texts, 8-byte slots (32-bit tag, 32-bit index) beyond.
  PageBuffer m_slots;
  size_t m_slotCount = 0;
  bool m_wideSlots = false;
  uint32_t m_narrowTexts;
  std::unordered_map<uint32_t, std::vector<uint8_t>> m_extras;
};

}  // namespace xls
