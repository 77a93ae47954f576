// The BIFF8 record writer: records streamed into one growing buffer, with the strings in
// BIFF's compressed (all characters below U+0100) or UTF-16 form. The mirror of RecordReader.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "xls/CarriedRecord.h"
#include "xls/RecordIds.h"

namespace xls {

class RecordWriter {
 public:
  void Reserve(size_t bytes) { m_buf.reserve(bytes); }
  size_t Position() const { return m_buf.size(); }
  std::vector<uint8_t>& Bytes() { return m_buf; }

  void Begin(RecordId id);
  void End();  // patches the length of the record begun last
  size_t RecordSpace() const { return 8224 - (m_buf.size() - m_recordStart - 4); }
  size_t RecordOffset() const { return m_buf.size() - m_recordStart; }  // header included

  void U8(uint8_t v) { m_buf.push_back(v); }
  void U16(uint16_t v) {
    m_buf.push_back(static_cast<uint8_t>(v));
    m_buf.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  void Append(std::span<const uint8_t> bytes) { m_buf.insert(m_buf.end(), bytes.begin(), bytes.end()); }
  void Zeros(size_t n) { m_buf.insert(m_buf.end(), n, 0); }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PatchU16(size_t at, uint16_t v) {
    m_buf[at] = static_cast<uint8_t>(v);
    m_buf[at + 1] = static_cast<uint8_t>(v >> 8);
  }

  // A whole record with these bytes; Raw() writes a carried record and its CONTINUEs.
  void Record(RecordId id, std::span<const uint8_t> data);
  void Record16(RecordId id, uint16_t value);  // a record of one 16-bit field
  template <typename Phase>
  void Raw(const CarriedRecord<Phase>& record) {
    Raw(record.id, record.data, record.pieceStarts);
  }
  void Raw(RecordId id, std::span<const uint8_t> data, std::span<const uint32_t> pieceStarts);

  // Option byte and characters of valid UTF-8 text (no count). Returns the UTF-16 length.
  void StringChars(std::string_view utf8);
  // XLUnicodeString with a 16-bit count, ShortXLUnicodeString with an 8-bit count.
  void String16(std::string_view utf8);
  void String8(std::string_view utf8);

 private:
  std::vector<uint8_t> m_buf;
  size_t m_recordStart = 0;
};

}  // namespace xls
