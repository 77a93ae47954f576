// Record framing and string encoding for the writer.
#include "xls/RecordWriter.h"

#include "xls/Error.h"
#include "xls/RecordIds.h"
#include "xls/Strings.h"

namespace xls {

// Frames records in a buffer: Begin writes the id and a zero length, the field writers append, and
// End patches the real length in. With a sink set, Begin first hands on a full buffer, and m_base
// grows by the bytes handed on, so Position() does not move.
void RecordWriter::Flush() {
  if (m_sink && !m_buf.empty()) {
    m_sink->Write(m_buf);
    m_base += m_buf.size();
    m_buf.clear();
  }
}

void RecordWriter::Begin(RecordId id) {
  // Handing on before the header is written keeps this record's length field in the buffer for End
  // to patch.
  if (m_sink && m_buf.size() >= m_bufferBytes) Flush();
  m_recordStart = Position();
  U16(static_cast<uint16_t>(id));
  U16(0);
}

void RecordWriter::End() {
  // The 4 header bytes do not count: a Record16 ends 6 bytes after its start and gets length 2.
  size_t length = Position() - m_recordStart - 4;
  if (length > 8224)
    throw std::logic_error("BIFF record 0x" + std::to_string(m_buf[m_recordStart - m_base]) + " of " +
                           std::to_string(length) + " bytes is longer than a record may be");
  PatchU16(m_recordStart + 2, static_cast<uint16_t>(length));
}

void RecordWriter::Record(RecordId id, std::span<const uint8_t> data) {
  Begin(id);
  Append(data);
  End();
}

void RecordWriter::Record16(RecordId id, uint16_t value) {
  Begin(id);
  U16(value);
  End();
}

void RecordWriter::Raw(RecordId id, std::span<const uint8_t> data, std::span<const uint32_t> pieceStarts) {
  size_t start = 0;
  // One pass more than there are starts: 10000 bytes with a start at 8224 give records of 8224 and
  // 1776 bytes.
  for (size_t k = 0; k <= pieceStarts.size(); ++k) {
    size_t end = k < pieceStarts.size() ? pieceStarts[k] : data.size();
    Record(id, data.subspan(start, end - start));
    id = RecordId::Continue;
    start = end;
  }
}

void RecordWriter::StringChars(std::string_view utf8) {
  if (IsLatin1(utf8)) {
    U8(0);
    for (size_t i = 0; i < utf8.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        U8(c);
      } else {
        // Two UTF-8 bytes become one character: C3 A9 gives C0 | 29 = E9.
        U8(static_cast<uint8_t>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
        ++i;
      }
    }
  } else {
    U8(1);
    for (char16_t u : ToUtf16(utf8)) U16(u);
  }
}

void RecordWriter::String16(std::string_view utf8) {
  int64_t units = Utf16Length(utf8);
  U16(static_cast<uint16_t>(units));
  StringChars(utf8);
}

void RecordWriter::String8(std::string_view utf8) {
  int64_t units = Utf16Length(utf8);
  U8(static_cast<uint8_t>(units));
  StringChars(utf8);
}

}  // namespace xls
