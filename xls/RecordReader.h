// The bounded BIFF8 record reader: the one place that checks record headers, lengths and the
// stitching of CONTINUE records, and the field cursor every record parser reads through. Every
// error is Error(CorruptRecord) naming the record, its stream offset and the byte counts.
// Not thread-safe; a reader borrows the stream, which must outlive it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xls/RecordIds.h"

namespace xls {

inline constexpr size_t kMaxRecordData = 8224;  // bytes of data in one record, header excluded

// One logical record: its own data and the data of the CONTINUE records after it, as pieces
// that point into the stream (nothing is copied). Valid until the next call of Next().
struct RecordView {
  RecordId id{};
  size_t offset = 0;                                 // stream offset of the record header
  std::span<const std::span<const uint8_t>> pieces;  // at least one; [0] is the record's own
  size_t size = 0;                                   // bytes of all pieces together

  std::span<const uint8_t> First() const { return pieces[0]; }
  std::vector<uint8_t> Joined() const;  // all pieces in one buffer
};

class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> stream) : m_stream(stream) {}
  // Reads the record at the current position and the CONTINUE records that follow it.
  // Returns false at the end of the stream. A record header cut short, a length over 8,224
  // bytes or data past the end throws.
  bool Next(RecordView& out);
  size_t Position() const { return m_pos; }
  void Seek(size_t offset) { m_pos = offset; }
  size_t StreamSize() const { return m_stream.size(); }
  // The id of the record at the current position without reading it; false at the end.
  bool PeekId(RecordId& id) const;
  // The stream's bytes from offset to the current position: the records read since, whole
  // with their headers and CONTINUEs.
  std::span<const uint8_t> BytesSince(size_t offset) const { return m_stream.subspan(offset, m_pos - offset); }

 private:
  std::span<const uint8_t> m_stream;
  size_t m_pos = 0;
  std::vector<std::span<const uint8_t>> m_pieces;
};

// Reads the fields of one record. Reading past the end throws Error(CorruptRecord) naming the
// record, its offset, its length and what was asked for.
class ByteCursor {
 public:
  explicit ByteCursor(const RecordView& record)
      : m_rec(record), m_single(record.pieces.size() == 1 ? record.pieces[0].data() : nullptr) {}
  // Fast paths for a record without CONTINUE; the general forms walk the pieces.
  uint8_t U8() {
    if (m_single && m_pos < m_rec.size) return m_single[m_pos++];
    return U8Pieces();
  }
  uint16_t U16() {
    if (m_single && m_pos + 2 <= m_rec.size) {
      uint16_t v = static_cast<uint16_t>(m_single[m_pos] | (m_single[m_pos + 1] << 8));
      m_pos += 2;
      return v;
    }
    return U16Pieces();
  }
  uint32_t U32() {
    if (m_single && m_pos + 4 <= m_rec.size) {
      const uint8_t* p = m_single + m_pos;
      m_pos += 4;
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
             (static_cast<uint32_t>(p[3]) << 24);
    }
    return U32Pieces();
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  double F64();
  void Skip(size_t n);
  size_t Remaining() const { return m_rec.size - m_pos; }
  size_t Position() const { return m_pos; }
  std::vector<uint8_t> Take(size_t n);

  // XLUnicodeString (16-bit count), ShortXLUnicodeString (8-bit count), and the characters
  // of a string whose count was read already (option byte first). Text runs continued into a
  // CONTINUE record start there with a new option byte, as SST strings do. Rich-text runs and
  // phonetic data are skipped. Output is UTF-8, appended to out.
  void String16(std::string& out);
  void String8(std::string& out);
  void StringChars(uint32_t count, std::string& out);
  // String16 that keeps what follows the characters: when the string has rich-text runs or
  // phonetic data, extra receives them as StringPool::SetExtra stores them (else it is cleared).
  void String16Keeping(std::string& out, std::vector<uint8_t>& extra);

  [[noreturn]] void Fail(const std::string& what) const;
  // Strings cut short by the end of the record end there instead of failing (FORMAT records
  // of some writers claim one character more than they hold, which other readers accept).
  void SetClipStrings(bool clip) { m_clip = clip; }

 private:
  void Need(size_t n) {
    if (n > Remaining()) NeedFailed(n);
  }
  [[noreturn]] void NeedFailed(size_t n) const;
  uint8_t U8Pieces();
  uint16_t U16Pieces();
  uint32_t U32Pieces();
  void Locate() const;            // makes m_piece the piece holding m_pos
  const uint8_t* Here() const;    // the byte at m_pos
  size_t ContiguousLeft() const;  // bytes from m_pos to the end of its piece
  void ReadChars(uint32_t count, bool wide, std::string& out);
  void StringBody(uint32_t count, std::string& out, std::vector<uint8_t>* extra);

  const RecordView& m_rec;
  size_t m_pos = 0;
  bool m_clip = false;
  const uint8_t* m_single;          // the data when the record has no CONTINUE, else nullptr
  mutable size_t m_piece = 0;       // piece holding m_pos
  mutable size_t m_pieceStart = 0;  // record offset where m_piece begins
};

// "LABEL (0x0204)"
std::string RecordLabel(RecordId id);

}  // namespace xls
