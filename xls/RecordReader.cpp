// Record iteration with CONTINUE stitching, and the bounded field cursor.
#include "xls/RecordReader.h"

#include <cstdio>
#include <cstring>

#include "xls/Error.h"
#include "xls/RecordIds.h"
#include "xls/Strings.h"

namespace xls {
namespace {

// Builds the value from single bytes, so neither alignment nor the host's byte order matters: 09
// 08 gives 0x0809. It checks no bounds; the caller must have two bytes at p.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint16_t kContinueId = static_cast<uint16_t>(RecordId::Continue);

}  // namespace

// Adds the number because unlisted ids share one name: EOF gives "EOF (0x000A)". The longest table
// names have 20 characters, so 64 is ample, and snprintf would cut a longer one short.
std::string RecordLabel(RecordId id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s (0x%04X)", RecordName(id), static_cast<unsigned>(id));
  return buf;
}

// Asks for a whole 4-byte header though it reads two bytes. A tail of one to three bytes gives
// false here, while Next throws for it.
bool RecordReader::PeekId(RecordId& id) const {
  if (m_pos + 4 > m_stream.size()) return false;
  id = static_cast<RecordId>(Le16(m_stream.data() + m_pos));
  return true;
}

// Returns false only at the exact end of the stream. The view's pieces point into m_pieces, which
// the next call reuses, so a view must be used up before Next is called again.
bool RecordReader::Next(RecordView& out) {
  if (m_pos >= m_stream.size()) return false;
  // Fast path: a whole record in the stream, not followed by a CONTINUE.
  if (m_pos + 4 <= m_stream.size()) {
    uint16_t id = Le16(m_stream.data() + m_pos);
    size_t len = Le16(m_stream.data() + m_pos + 2);
    size_t next = m_pos + 4 + len;
    // An oversized or truncated record fails this test too and falls through to the slower path,
    // which reports the error.
    if (len <= kMaxRecordData && next <= m_stream.size() &&
        (next + 2 > m_stream.size() || Le16(m_stream.data() + next) != kContinueId)) {
      m_pieces.resize(1);
      m_pieces[0] = m_stream.subspan(m_pos + 4, len);
      out.id = static_cast<RecordId>(id);
      out.offset = m_pos;
      out.size = len;
      out.pieces = std::span<const std::span<const uint8_t>>(m_pieces.data(), 1);
      m_pos = next;
      return true;
    }
  }
  // Checks a header and its data before any subspan is taken. The first test also keeps the later
  // subtraction from wrapping below zero.
  auto header = [&](size_t at, RecordId& id, size_t& len) {
    if (at + 4 > m_stream.size())
      throw Error(ErrorCode::CorruptRecord, "record header at offset " + std::to_string(at) +
                                                " is cut short: " + std::to_string(m_stream.size() - at) +
                                                " of 4 bytes left in the stream");
    id = static_cast<RecordId>(Le16(m_stream.data() + at));
    len = Le16(m_stream.data() + at + 2);
    if (len > kMaxRecordData)
      throw Error(ErrorCode::CorruptRecord, "record " + RecordLabel(id) + " at offset " + std::to_string(at) +
                                                " claims " + std::to_string(len) +
                                                " bytes; a record holds at most 8224");
    if (at + 4 + len > m_stream.size())
      throw Error(ErrorCode::CorruptRecord, "record " + RecordLabel(id) + " at offset " + std::to_string(at) +
                                                " claims " + std::to_string(len) + " bytes but the stream ends after " +
                                                std::to_string(m_stream.size() - at - 4));
  };
  RecordId id;
  size_t len;
  header(m_pos, id, len);
  out.id = id;
  out.offset = m_pos;
  m_pieces.clear();
  m_pieces.push_back(m_stream.subspan(m_pos + 4, len));
  out.size = len;
  m_pos += 4 + len;
  // CONTINUE records that follow belong to this one.
  while (id != RecordId::Continue && m_pos + 4 <= m_stream.size() && Le16(m_stream.data() + m_pos) == kContinueId) {
    RecordId cid;
    size_t clen;
    header(m_pos, cid, clen);
    m_pieces.push_back(m_stream.subspan(m_pos + 4, clen));
    // Counts data only, while m_pos also passes the header: pieces of 8224 and 100 bytes give size
    // 8324, but the stream advances 8332.
    out.size += clen;
    m_pos += 4 + clen;
  }
  // Set after the loop, since push_back may move the array.
  out.pieces = std::span<const std::span<const uint8_t>>(m_pieces.data(), m_pieces.size());
  return true;
}

std::vector<uint8_t> RecordView::Joined() const {
  std::vector<uint8_t> all;
  all.reserve(size);
  for (auto p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void ByteCursor::Fail(const std::string& what) const {
  throw Error(ErrorCode::CorruptRecord, "record " + RecordLabel(m_rec.id) + " at offset " +
                                            std::to_string(m_rec.offset) + " (" + std::to_string(m_rec.size) +
                                            " bytes): " + what);
}

void ByteCursor::NeedFailed(size_t n) const {
  Fail("reading " + std::to_string(n) + " bytes at " + std::to_string(m_pos) + " runs past its end");
}

// Moves forward only, which suffices because m_pos does not go back. With pieces of 10 and 6
// bytes, position 10 selects the second piece with start 10. It stops at the last piece, so the
// index stays valid at the end of the record.
void ByteCursor::Locate() const {
  while (m_piece + 1 < m_rec.pieces.size() && m_pos >= m_pieceStart + m_rec.pieces[m_piece].size()) {
    m_pieceStart += m_rec.pieces[m_piece].size();
    ++m_piece;
  }
}

const uint8_t* ByteCursor::Here() const {
  Locate();
  return m_rec.pieces[m_piece].data() + (m_pos - m_pieceStart);
}

size_t ByteCursor::ContiguousLeft() const {
  Locate();
  return m_pieceStart + m_rec.pieces[m_piece].size() - m_pos;
}

uint8_t ByteCursor::U8Pieces() {
  Need(1);
  uint8_t v = *Here();
  ++m_pos;
  return v;
}
uint16_t ByteCursor::U16Pieces() {
  Need(2);
  if (m_single) {
    uint16_t v = Le16(m_single + m_pos);
    m_pos += 2;
    return v;
  }
  if (ContiguousLeft() >= 2) {
    uint16_t v = Le16(Here());
    m_pos += 2;
    return v;
  }
  // The two bytes lie in different pieces. Separate statements fix the order of the reads; within
  // one expression it would be unspecified.
  uint16_t lo = U8();
  return static_cast<uint16_t>(lo | (U8() << 8));
}
uint32_t ByteCursor::U32Pieces() {
  Need(4);
  if (m_single || ContiguousLeft() >= 4) {
    const uint8_t* p = m_single ? m_single + m_pos : Here();
    m_pos += 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  uint32_t lo = U16();
  return lo | (static_cast<uint32_t>(U16()) << 16);
}
double ByteCursor::F64() {
  // Checks all eight bytes first, so a short record fails before the cursor moves and the message
  // gives the full length.
  Need(8);
  uint64_t lo = U32();
  uint64_t bits = lo | (static_cast<uint64_t>(U32()) << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
void ByteCursor::Skip(size_t n) {
  Need(n);
  m_pos += n;
}
std::vector<uint8_t> ByteCursor::Take(size_t n) {
  // Must precede reserve, so that a false length from the file is refused before memory is
  // requested for it.
  Need(n);
  std::vector<uint8_t> out;
  out.reserve(n);
  while (out.size() < n) {
    size_t k = std::min(n - out.size(), ContiguousLeft());
    const uint8_t* p = Here();
    out.insert(out.end(), p, p + k);
    m_pos += k;
  }
  return out;
}

void ByteCursor::ReadChars(uint32_t count, bool wide, std::string& out) {
  // Lives outside the loop because a surrogate pair may be split between two pieces.
  uint32_t pendingHigh = 0;
  while (count > 0) {
    size_t avail = m_pos < m_rec.size ? ContiguousLeft() : 0;
    size_t boundary = m_pos + avail;
    size_t unit = wide ? 2 : 1;
    // Whole characters only: 7 bytes of wide text give 3, and the odd byte left over makes the
    // next pass take 0 and fail.
    size_t take = std::min<size_t>(count, avail / unit);
    if (take == 0) {
      if (boundary == m_rec.size && m_clip) break;
      if (boundary == m_rec.size) Fail(std::to_string(count) + " characters of a string run past its end");
      Fail("a UTF-16 character is split across a CONTINUE record");
    }
    const uint8_t* p = Here();
    if (wide) {
      for (size_t i = 0; i < take; ++i) {
        uint32_t u = Le16(p + 2 * i);
        if (pendingHigh) {
          if (u >= 0xDC00 && u <= 0xDFFF) {
            // For example, D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
            pendingHigh = 0;
            continue;
          }
          // The high half had no partner. It becomes U+FFFD, and the current unit is still handled
          // below.
          AppendUtf8(out, 0xFFFD);
          pendingHigh = 0;
        }
        if (u < 0x80) {
          out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
          pendingHigh = u;  // its low half may follow in this chunk or after a CONTINUE
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          AppendUtf8(out, 0xFFFD);
        } else {
          AppendUtf8(out, u);
        }
      }
    } else {
      if (pendingHigh) {
        AppendUtf8(out, 0xFFFD);
        pendingHigh = 0;
      }
      size_t ascii = 0;
      while (ascii + 8 <= take) {  // eight characters at a time while all are ASCII
        uint64_t w;
        std::memcpy(&w, p + ascii, 8);
        // Tests the top bit of all eight bytes at once; the loop below then finds the exact place.
        if (w & 0x8080808080808080ull) break;
        ascii += 8;
      }
      while (ascii < take && p[ascii] < 0x80) ++ascii;
      out.append(reinterpret_cast<const char*>(p), ascii);
      for (size_t i = ascii; i < take; ++i) {
        uint8_t c = p[i];
        if (c < 0x80)
          out.push_back(static_cast<char>(c));
        else
          AppendUtf8(out, c);
      }
    }
    m_pos += take * unit;
    count -= static_cast<uint32_t>(take);
    // The option byte is read only while characters are still due. If the string ends exactly at
    // the boundary, the next piece begins with other data and must be left alone.
    if (count > 0 && m_pos == boundary && boundary < m_rec.size) {
      // The string goes on in the next CONTINUE record, which starts with its own option byte.
      uint8_t option = U8();
      if (option & ~0x01)
        Fail("a string continued at " + std::to_string(m_pos - 1) + " has option byte " + std::to_string(option));
      // The width may change here, so one string can be part 8-bit and part 16-bit.
      wide = option & 0x01;
    }
  }
  if (pendingHigh) AppendUtf8(out, 0xFFFD);
}

void ByteCursor::StringChars(uint32_t count, std::string& out) { StringBody(count, out, nullptr); }

void ByteCursor::String16Keeping(std::string& out, std::vector<uint8_t>& extra) {
  extra.clear();
  uint16_t count = U16();
  StringBody(count, out, &extra);
}

// The run count and phonetic length come before the characters, but their data comes after, so
// both are held until the text is read.
void ByteCursor::StringBody(uint32_t count, std::string& out, std::vector<uint8_t>* extra) {
  uint8_t option = U8();
  uint16_t runs = 0;
  uint32_t extLength = 0;
  if (option & 0x08) runs = U16();
  if (option & 0x04) extLength = U32();
  if (m_clip && (runs * 4u > Remaining() || extLength > Remaining())) {
    runs = 0;  // flags that cannot be right in a string cut short: read just its characters
    extLength = 0;
  }
  ReadChars(count, option & 0x01, out);
  if (extLength > Remaining()) Fail("phonetic data of " + std::to_string(extLength) + " bytes runs past its end");
  // Two runs and 10 phonetic bytes give 6 + 8 + 10 = 24 bytes. A plain string leaves extra empty.
  if (extra && (runs || extLength)) {
    // [runs u16][phonetic length u32][runs, 4 bytes each][phonetic data]
    extra->push_back(static_cast<uint8_t>(runs));
    extra->push_back(static_cast<uint8_t>(runs >> 8));
    for (int i = 0; i < 4; ++i) extra->push_back(static_cast<uint8_t>(extLength >> (8 * i)));
    std::vector<uint8_t> bytes = Take(4u * runs);
    extra->insert(extra->end(), bytes.begin(), bytes.end());
    bytes = Take(extLength);
    extra->insert(extra->end(), bytes.begin(), bytes.end());
    return;
  }
  // Even unwanted data must be passed over, or the next read would start inside it.
  if (runs) Skip(4u * runs);
  if (extLength) Skip(extLength);
}

void ByteCursor::String16(std::string& out) {
  uint16_t count = U16();
  StringChars(count, out);
}

void ByteCursor::String8(std::string& out) {
  uint8_t count = U8();
  StringChars(count, out);
}

}  // namespace xls
