// The BIFF8 record writer: records streamed into one growing buffer, with the strings in
// BIFF's compressed (all characters below U+0100) or UTF-16 form. The mirror of RecordReader.
// Given a sink, the buffer is handed on whenever it is full, between two records, so a stream
// of any size takes one buffer's memory; a patch of a field already handed on goes to the sink.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "xls/CarriedRecord.h"
#include "xls/RecordIds.h"

namespace xls {

// Where a streamed writer's bytes go: in order, and patched at a stream position handed on before.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  virtual void Patch(uint64_t position, std::span<const uint8_t> bytes) = 0;
};

class RecordWriter {
 public:
  void Reserve(size_t bytes) { m_buf.reserve(bytes); }
  // From now on the buffer goes to `sink` when it holds `bufferBytes` or more at a record's start.
  void StreamTo(RecordSink* sink, size_t bufferBytes) {
    m_sink = sink;
    m_bufferBytes = bufferBytes;
  }
  // Hands what is buffered to the sink.
  void Flush();
  size_t Position() const { return m_base + m_buf.size(); }
  // What is buffered: the bytes after those handed to the sink so far.
  std::vector<uint8_t>& Bytes() { return m_buf; }

  void Begin(RecordId id);
  void End();  // patches the length of the record begun last
  size_t RecordSpace() const { return 8224 - (Position() - m_recordStart - 4); }
  size_t RecordOffset() const { return Position() - m_recordStart; }  // header included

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
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    Patch(at, bytes);
  }
  void PatchU16(size_t at, uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Patch(at, bytes);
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
  void Patch(size_t at, std::span<const uint8_t> bytes) {
    if (at >= m_base) {
      std::memcpy(m_buf.data() + (at - m_base), bytes.data(), bytes.size());
    } else {
      m_sink->Patch(at, bytes);  // a field is never split: the buffer is handed on between records
    }
  }

  std::vector<uint8_t> m_buf;
  size_t m_recordStart = 0;  // a stream position
  size_t m_base = 0;         // the stream position of m_buf[0]
  RecordSink* m_sink = nullptr;
  size_t m_bufferBytes = 0;
};

}  // namespace xls
