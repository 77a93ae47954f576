// The shared string table (xl/sharedStrings.xml): the texts text cells point at by index, read
// as a stream (rich text runs joined, phonetic guides left out, _xHHHH_ escapes decoded) and
// added to. A table read from a workbook is written back as its original XML with the new
// entries appended before its end and its counts updated, so rich text and phonetics stay.
// Holds every text in memory: a large streamed sheet writes inline strings instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xlsx {

class ZipReader;
struct ZipEntry;

class SharedStrings {
 public:
  SharedStrings() = default;
  // Reads the part. Throws Error(CorruptPart) for malformed XML.
  void Load(const ZipReader& zip, const ZipEntry& entry);

  size_t Count() const { return m_texts.size(); }
  // Text `index`; throws Error(CorruptPart) naming the index and the count when it is past the end.
  const std::string& At(uint32_t index) const;
  // The index of this text: an entry of the same text, or a new one. Text is checked (CheckCellText).
  uint32_t Add(std::string_view text);
  // Counts one more cell pointing at the table (the part's count attribute).
  void CountUse() { ++m_uses; }
  bool Changed() const { return m_texts.size() > m_loadedCount; }
  // The part's XML: the original with the new entries appended, or a new part.
  std::string Write() const;

 private:
  std::vector<std::string> m_texts;
  std::unordered_map<std::string, uint32_t> m_index;  // built on the first Add
  std::string m_original;                             // the part as read, for Write
  size_t m_loadedCount = 0;
  uint64_t m_uses = 0;
  uint64_t m_originalUses = 0;
};

}  // namespace xlsx
