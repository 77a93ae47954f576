// The bounded BIFF8 record reader: the one place that checks record headers, lengths and the
// stitching of CONTINUE records, and the field cursor every record parser reads through. Every
// error is Error(CorruptRecord) naming the record, its stream offset and the byte counts.
// Not thread-safe; a reader borrows the stream, which must outlive it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace xls {

inline constexpr size_t kMaxRecordData = 8224;  // bytes of data in one record, header excluded

// One logical record: its data with the data of the CONTINUE records after it appended.
struct RecordView {
  uint16_t id = 0;
  size_t offset = 0;                    // stream offset of the record header
  std::span<const uint8_t> data;        // valid until the next call of Next()
  std::span<const uint32_t> pieceStarts;  // offsets in data where a CONTINUE's data begins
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
  // The id of the record at the current position without reading it, or -1 at the end.
  int PeekId() const;

 private:
  std::span<const uint8_t> m_stream;
  size_t m_pos = 0;
  std::vector<uint8_t> m_scratch;
  std::vector<uint32_t> m_pieces;
};

// Reads the fields of one record. Reading past the end throws Error(CorruptRecord) naming the
// record, its offset, its length and what was asked for.
class ByteCursor {
 public:
  explicit ByteCursor(const RecordView& record) : m_rec(record) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  double F64();
  void Skip(size_t n);
  size_t Remaining() const { return m_rec.data.size() - m_pos; }
  size_t Position() const { return m_pos; }
  std::span<const uint8_t> Take(size_t n);

  // XLUnicodeString (16-bit count), ShortXLUnicodeString (8-bit count), and the characters
  // of a string whose count was read already (option byte first). Text runs continued into a
  // CONTINUE record start there with a new option byte, as SST strings do. Rich-text runs and
  // phonetic data are skipped. Output is UTF-8, appended to out.
  void String16(std::string& out);
  void String8(std::string& out);
  void StringChars(uint32_t count, std::string& out);

  [[noreturn]] void Fail(const std::string& what) const;
  // Strings cut short by the end of the record end there instead of failing (FORMAT records
  // of some writers claim one character more than they hold, which other readers accept).
  void SetClipStrings(bool clip) { m_clip = clip; }

 private:
  void Need(size_t n);
  size_t NextPieceStart() const;  // first CONTINUE boundary after m_pos, or data size
  void ReadChars(uint32_t count, bool wide, std::string& out);

  const RecordView& m_rec;
  size_t m_pos = 0;
  bool m_clip = false;
  mutable size_t m_piece = 0;  // first piece start that may lie after m_pos
};

// "LABEL (0x0204)"
std::string RecordLabel(uint16_t id);

}  // namespace xls
