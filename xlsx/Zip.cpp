// The zip container: the central directory read with every bound checked, entries inflated and
// deflated with zlib, entries written with known sizes (no data descriptors), zip64 where a
// size, an offset or the count needs it.
#include "xlsx/Zip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Files.h"
#include "xlsx/Error.h"

namespace xlsx {
namespace {

// Record signatures as U32 yields them: zip stores them little-endian, so 0x04034b50 stands in the
// file as the bytes 50 4B 03 04.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
// The largest 32-bit value doubles as zip64's marker: a size or offset field holding it says that
// the real number is in a 64-bit field elsewhere. The writer therefore switches to zip64 at >=
// k32, not only above it.
constexpr uint32_t k32 = 0xFFFFFFFFu;
// Piece size of the stored reads and of the inflate and deflate output buffers, so it bounds what
// a sink gets in one call.
constexpr size_t kChunk = 256 * 1024;

// Numbers are put together byte by byte, so neither the host's byte order nor the alignment of `p`
// matters. These helpers check no bounds; the caller proves that the bytes exist first.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // The casts come before the shifts: a byte of 0x80 or more shifted by 24 would not fit the int
  // it is promoted to.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Being noreturn, it lets the bound checks below stand as plain statements: whatever follows one
// may rely on the condition it tested.
[[noreturn]] void Corrupt(const std::string& label, const std::string& what) {
  throw Error(ErrorCode::CorruptZip, "the zip package '" + label + "' is broken: " + what);
}

// Starts with a space so that it can be joined straight onto the words before it.
std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

// Removes the zip64 field (id 1) from extra fields; the writer adds its own where needed.
std::string WithoutZip64(std::string_view extra) {
  std::string out;
  size_t i = 0;
  // Each field is a 2-byte id, a 2-byte length and that many bytes. With a field of id 1 and
  // length 8 followed by another of length 5, the first 12 bytes are skipped and the last 9 kept.
  while (i + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data() + i);
    const uint16_t id = U16(p);
    const size_t len = U16(p + 2);
    // A length that runs past the end stops the walk; that field and what follows it are dropped,
    // so the result holds whole fields only.
    if (i + 4 + len > extra.size()) break;
    if (id != 1) out.append(extra.substr(i, 4 + len));
    i += 4 + len;
  }
  return out;
}

}  // namespace

// Folds the ASCII letters alone, independent of the locale; the bytes of a multi-byte UTF-8
// character are all 0x80 or above and pass unchanged. Reader and writer both key their name maps
// with this, so they agree on which names are the same.
std::string FoldPartName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---- FileBytes

std::shared_ptr<const FileBytes> FileBytes::Map(const std::string& path) {
  std::string refused;
  const transita::UniqueFd fd = transita::OpenRegularFileForReading(path, refused);
  if (!fd.Valid()) throw Error(ErrorCode::Io, "cannot open '" + path + "': " + refused);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw Error(ErrorCode::Io, "cannot read '" + path + "': " + std::strerror(errno));
  std::shared_ptr<FileBytes> out(new FileBytes());
  out->m_size = static_cast<size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file returns here with a null pointer and size 0;
  // Bytes() is then an empty span.
  if (out->m_size == 0) return out;
  void* map = ::mmap(nullptr, out->m_size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
  if (map == MAP_FAILED) throw Error(ErrorCode::Io, "cannot read '" + path + "': " + std::strerror(errno));
  out->m_data = static_cast<const uint8_t*>(map);
  // Set only once the mapping exists, since the destructor unmaps on this flag. The mapping
  // outlives the descriptor, which may be closed on return.
  out->m_mapped = true;
  return out;
}

std::shared_ptr<const FileBytes> FileBytes::Hold(std::vector<uint8_t> bytes) {
  std::shared_ptr<FileBytes> out(new FileBytes());
  out->m_held = std::move(bytes);
  // The pointer is taken after the move, from the vector in its final place. The class cannot be
  // copied, so it stays valid for the object's life.
  out->m_data = out->m_held.data();
  out->m_size = out->m_held.size();
  return out;
}

FileBytes::~FileBytes() {
  if (m_mapped) ::munmap(const_cast<uint8_t*>(m_data), m_size);
}

// ---- ZipReader

ZipReader::ZipReader(std::shared_ptr<const FileBytes> bytes, std::string label)
    : m_bytes(std::move(bytes)), m_label(std::move(label)) {
  // Goes from the end record to the central directory and from each of its entries to the local
  // header, so that every ZipEntry kept has offsets that lie inside the file. Stream and Raw cut
  // their spans from these offsets without checking again.
  const std::span<const uint8_t> all = m_bytes->Bytes();
  const uint8_t* base = all.data();
  const uint64_t size = all.size();
  if (size >= 8 && U32(base) == 0xE011CFD0u && U32(base + 4) == 0xE11AB1A1u)
    throw Error(ErrorCode::Encrypted, "'" + m_label +
                                          "' is an OLE2 compound file, not a zip package: a password-protected "
                                          "workbook or an Excel 97-2003 one");
  // The end record is in the last 22 + 65,535 bytes (its comment may be that long).
  int64_t end = -1;
  if (size >= 22) {
    const uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    // Searches backwards, so the last matching record wins. Starting one too high suits the
    // decrement in the condition: for a file of 100 bytes the offsets tried are 78 down to 0.
    for (uint64_t at = size - 22 + 1; at-- > lowest;) {
      // The signature may also occur by chance inside a comment or data, so the record's comment
      // length must fit in the file as well. Bytes after the comment are tolerated.
      if (U32(base + at) == kEndSig && at + 22 + U16(base + at + 20) <= size) {
        end = static_cast<int64_t>(at);
        break;
      }
    }
  }
  if (end < 0)
    throw Error(ErrorCode::NotZip, "'" + m_label + "' is not a zip package (no end of central directory record; " +
                                       std::to_string(size) + " bytes)");
  const uint8_t* e = base + end;
  if (U16(e + 4) != 0 || U16(e + 6) != 0) Corrupt(m_label, "it spans several disks");
  uint64_t count = U16(e + 10);
  uint64_t cdSize = U32(e + 12);
  uint64_t cdOffset = U32(e + 16);
  // Any one of the three at its maximum sends the reader to the zip64 record, which then supplies
  // all three.
  if (count == 0xFFFF || cdSize == k32 || cdOffset == k32) {
    // The locator is 20 bytes long and stands directly before the end record; the offset of the
    // zip64 record is 8 bytes into it.
    if (end < 20 || U32(base + end - 20) != kLocator64Sig) Corrupt(m_label, "a zip64 directory without its locator");
    const uint64_t at64 = U64(base + end - 20 + 8);
    if (at64 + 56 > static_cast<uint64_t>(end) || U32(base + at64) != kEnd64Sig)
      Corrupt(m_label, "no zip64 end of directory record" + At(at64));
    count = U64(base + at64 + 32);
    cdSize = U64(base + at64 + 40);
    cdOffset = U64(base + at64 + 48);
  }
  // Compared by subtraction because a 64-bit offset plus size could wrap around; the first test
  // makes sure that `size - cdOffset` does not go below zero.
  if (cdOffset > size || cdSize > size - cdOffset)
    Corrupt(m_label, "the central directory" + At(cdOffset) + " of " + std::to_string(cdSize) +
                         " bytes runs past the end of the file (" + std::to_string(size) + " bytes)");
  // A central record has 46 fixed bytes, so a directory of 460 bytes holds at most 10 entries.
  // Checked before the reserve, so that a false count cannot ask for memory out of proportion to
  // the file.
  if (count > cdSize / 46)
    Corrupt(m_label, std::to_string(count) + " entries cannot fit a directory of " + std::to_string(cdSize) + " bytes");
  m_entries.reserve(count);
  uint64_t at = cdOffset;
  const uint64_t cdEnd = cdOffset + cdSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > cdEnd || U32(base + at) != kCentralSig)
      Corrupt(m_label, "central directory entry " + std::to_string(i + 1) + At(at) + " has no signature");
    const uint8_t* c = base + at;
    ZipEntry z;
    z.versionMadeBy = U16(c + 4);
    z.versionNeeded = U16(c + 6);
    z.flags = U16(c + 8);
    z.method = U16(c + 10);
    z.dosTime = U16(c + 12);
    z.dosDate = U16(c + 14);
    z.crc = U32(c + 16);
    z.compressedSize = U32(c + 20);
    z.size = U32(c + 24);
    const uint16_t nameLen = U16(c + 28), extraLen = U16(c + 30), commentLen = U16(c + 32);
    z.internalAttributes = U16(c + 36);
    z.externalAttributes = U32(c + 38);
    z.localOffset = U32(c + 42);
    if (at + 46 + nameLen + extraLen + commentLen > cdEnd)
      Corrupt(m_label, "central directory entry " + std::to_string(i + 1) + At(at) + " runs past the directory");
    z.name.assign(reinterpret_cast<const char*>(c + 46), nameLen);
    const std::string_view extra(reinterpret_cast<const char*>(c + 46 + nameLen), extraLen);
    z.comment.assign(reinterpret_cast<const char*>(c + 46 + nameLen + extraLen), commentLen);
    // zip64: the fields that are all ones follow in this order.
    for (size_t x = 0; x + 4 <= extra.size();) {
      const auto* p = reinterpret_cast<const uint8_t*>(extra.data() + x);
      const size_t len = U16(p + 2);
      if (x + 4 + len > extra.size()) break;
      if (U16(p) == 1) {
        // The values start after the 4 bytes of id and length. `f` advances only for a field that
        // was all ones: with size at the marker and compressedSize at 1000, the first 8 bytes are
        // the size and the next 8, if needed, the local offset.
        size_t f = 4;
        auto take = [&](uint64_t& field) {
          if (field != k32) return;
          if (f + 8 > 4 + len) Corrupt(m_label, "the zip64 field of '" + z.name + "' is too short");
          field = U64(p + f);
          f += 8;
        };
        take(z.size);
        take(z.compressedSize);
        take(z.localOffset);
      }
      x += 4 + len;
    }
    // The zip64 values now sit in the 64-bit members. ZipWriter::Finish builds a new field from
    // them, so keeping the old one would give a copied entry two.
    z.extra = WithoutZip64(extra);
    at += 46ull + nameLen + extraLen + commentLen;
    // The local header: its own name and extra lengths say where the data starts.
    if (z.localOffset + 30 > size || U32(base + z.localOffset) != kLocalSig)
      Corrupt(m_label, "the entry '" + z.name + "' has no local header" + At(z.localOffset));
    const uint8_t* l = base + z.localOffset;
    const uint64_t localExtraLen = U16(l + 28);
    z.dataOffset = z.localOffset + 30 + U16(l + 26) + localExtraLen;
    if (z.dataOffset > size || z.compressedSize > size - z.dataOffset)
      Corrupt(m_label, "the data of '" + z.name + "' (" + std::to_string(z.compressedSize) + " bytes" +
                           At(z.dataOffset) + ") runs past the end of the file (" + std::to_string(size) + " bytes)");
    z.rawEnd = z.dataOffset + z.compressedSize;
    // Flag bit 3 says that a data descriptor follows the data. Raw must include it, because a
    // copied entry keeps this flag in its local header.
    if (z.flags & 8) {
      bool zip64 = false;
      for (uint64_t x = 0; x + 4 <= localExtraLen;) {
        const uint8_t* p = l + 30 + U16(l + 26) + x;
        if (U16(p) == 1) zip64 = true;
        x += 4 + U16(p + 2);
      }
      // The descriptor is a CRC and two sizes: 4 + 4 + 4 = 12 bytes, or 4 + 8 + 8 = 20 with zip64
      // sizes. Its signature is optional and adds 4 when present.
      uint64_t len = zip64 ? 20 : 12;
      if (z.rawEnd + 4 <= size && U32(base + z.rawEnd) == kDescriptorSig) len += 4;
      // Held to the file's size, so that the span Raw cuts stays within the bytes.
      z.rawEnd = std::min<uint64_t>(size, z.rawEnd + len);
    }
    const std::string folded = FoldPartName(z.name);
    // The map stores the index the entry is about to get, so this must come before the push_back
    // below.
    if (!m_byFoldedName.emplace(folded, m_entries.size()).second)
      Corrupt(m_label, "it holds two entries named '" + z.name + "'");
    m_entries.push_back(std::move(z));
  }
}

// The pointer leads into m_entries, which is filled by the constructor and not changed after it;
// it is good as long as the reader lives.
const ZipEntry* ZipReader::Find(std::string_view name) const {
  const auto it = m_byFoldedName.find(FoldPartName(name));
  return it == m_byFoldedName.end() ? nullptr : &m_entries[it->second];
}

// The entry must come from this reader: its offsets mean nothing in another package's bytes.
std::span<const uint8_t> ZipReader::Raw(const ZipEntry& entry) const {
  return m_bytes->Bytes().subspan(entry.localOffset, entry.rawEnd - entry.localOffset);
}

// Feeds each piece to the CRC and then to the sink, and compares size and CRC after the last one.
// A sink has thus already seen the data when a mismatch throws, and must not treat it as verified
// until Stream returns. An inflated piece is valid only during the call, as the next one
// overwrites the buffer.
void ZipReader::Stream(const ZipEntry& e, const std::function<bool(std::span<const uint8_t>)>& sink) const {
  if (e.Encrypted()) throw Error(ErrorCode::Unsupported, "the part '" + e.name + "' of '" + m_label + "' is encrypted");
  const std::span<const uint8_t> data = m_bytes->Bytes().subspan(e.dataOffset, e.compressedSize);
  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  uint64_t total = 0;
  if (e.method == 0) {
    for (size_t at = 0; at < data.size(); at += kChunk) {
      const std::span<const uint8_t> piece = data.subspan(at, std::min(kChunk, data.size() - at));
      crc = static_cast<uint32_t>(crc32_z(crc, piece.data(), piece.size()));
      if (!sink(piece)) return;
    }
    total = data.size();
  } else if (e.method == 8) {
    z_stream z{};
    // Negative window bits mean raw deflate with a 32 KiB window, without zlib's header and
    // checksum, which is how zip stores it.
    if (inflateInit2(&z, -15) != Z_OK) throw Error(ErrorCode::Io, "zlib could not start inflating");
    // Frees zlib's state on every way out: the normal end, a sink that stops early, and an
    // exception from Corrupt or from the sink itself.
    struct Guard {
      z_stream& z;
      ~Guard() { inflateEnd(&z); }
    } guard{z};
    std::vector<uint8_t> out(kChunk);
    size_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && fed < data.size()) {
        // avail_in is a 32-bit count, so a large entry goes in by pieces of at most 1 GiB; 2.5 GiB
        // takes three.
        const size_t n = std::min<size_t>(data.size() - fed, 1u << 30);
        z.next_in = const_cast<Bytef*>(data.data() + fed);
        z.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible. It is accepted when the input ran
      // dry and there is more to feed; otherwise it is an error like the rest.
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0 && fed < data.size()))
        Corrupt(m_label, "the compressed data of '" + e.name +
                             "' cannot be inflated (zlib: " + (z.msg ? z.msg : std::to_string(rc)) + ", after " +
                             std::to_string(z.total_in) + " of " + std::to_string(e.compressedSize) + " bytes)");
      const size_t produced = out.size() - z.avail_out;
      if (produced > 0) {
        crc = static_cast<uint32_t>(crc32_z(crc, out.data(), produced));
        total += produced;
        if (!sink({out.data(), produced})) return;
      }
      // All the input is used, nothing came out and the end of the stream was not reached: without
      // this the loop would have nothing left to wait for.
      if (rc != Z_STREAM_END && produced == 0 && z.avail_in == 0 && fed >= data.size())
        Corrupt(m_label, "the compressed data of '" + e.name + "' ends early (" + std::to_string(e.compressedSize) +
                             " bytes inflate to " + std::to_string(total) + " of " + std::to_string(e.size) + ")");
    }
  } else {
    throw Error(ErrorCode::Unsupported, "the part '" + e.name + "' of '" + m_label + "' is compressed with method " +
                                            std::to_string(e.method) + "; only stored and deflated parts can be read");
  }
  if (total != e.size)
    Corrupt(m_label, "'" + e.name + "' inflates to " + std::to_string(total) + " bytes, its directory says " +
                         std::to_string(e.size));
  if (crc != e.crc) Corrupt(m_label, "the CRC of '" + e.name + "' does not match its contents");
}

std::vector<uint8_t> ZipReader::Read(const ZipEntry& e, uint64_t maxSize) const {
  // Tested on the directory's size before anything is reserved, so the limit also bounds the
  // allocation below.
  if (e.size > maxSize)
    throw Error(ErrorCode::Limit, "the part '" + e.name + "' of '" + m_label + "' is " + std::to_string(e.size) +
                                      " bytes; at most " + std::to_string(maxSize) + " are read whole");
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(e.size));
  Stream(e, [&](std::span<const uint8_t> piece) {
    // Stream compares the total only at the end. Checking each piece before it is appended keeps
    // `out` within the declared size, however far the data would expand.
    if (out.size() + piece.size() > e.size)
      Corrupt(m_label,
              "'" + e.name + "' inflates to more than the " + std::to_string(e.size) + " bytes its directory says");
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  });
  return out;
}

// ---- Deflater

struct Deflater::State {
  // zlib's own state points back to this z_stream, so it must not move; living on the heap behind
  // m_state, it does not.
  z_stream z{};
  std::vector<uint8_t> out = std::vector<uint8_t>(kChunk);
  bool finished = false;
};

Deflater::Deflater(int level, Sink sink) : m_state(std::make_unique<State>()), m_sink(std::move(sink)) {
  // Window bits of -15 give the raw deflate that zip expects, matching the reader's inflateInit2.
  if (deflateInit2(&m_state->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error(ErrorCode::Io, "zlib could not start deflating");
  m_crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

Deflater::~Deflater() { deflateEnd(&m_state->z); }

// Calls deflate until it leaves room in the output buffer, the sign that it has taken all input
// and has no more output pending. When the last output fills the buffer exactly, one more round
// yields nothing; the Z_BUF_ERROR it may return is harmless, so only Z_STREAM_ERROR throws.
void Deflater::Run(int flush) {
  z_stream& z = m_state->z;
  do {
    z.next_out = m_state->out.data();
    z.avail_out = static_cast<uInt>(m_state->out.size());
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw Error(ErrorCode::Io, "zlib failed while deflating");
    const size_t produced = m_state->out.size() - z.avail_out;
    if (produced > 0) {
      m_compressed += produced;
      m_sink({m_state->out.data(), produced});
    }
  } while (z.avail_out == 0);
}

void Deflater::Write(std::span<const uint8_t> bytes) {
  // Not just a shortcut: crc32_z given a null pointer returns the initial CRC, so an empty span
  // without data would wipe the one counted so far.
  if (bytes.empty()) return;
  m_crc = static_cast<uint32_t>(crc32_z(m_crc, bytes.data(), bytes.size()));
  m_size += bytes.size();
  z_stream& z = m_state->z;
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(n);
    Run(Z_NO_FLUSH);
    // Moving on is right because Run returns only when all of avail_in has been consumed.
    bytes = bytes.subspan(n);
  }
}

void Deflater::Sync() {
  // No new input, only a flush of what zlib still holds back from earlier writes.
  m_state->z.avail_in = 0;
  Run(Z_SYNC_FLUSH);
}

void Deflater::Finish() {
  // Makes a second call harmless; the stream has already had its last block.
  if (m_state->finished) return;
  m_state->z.avail_in = 0;
  Run(Z_FINISH);
  m_state->finished = true;
}

Compressed DeflateBytes(std::span<const uint8_t> data, int level) {
  Compressed out;
  Deflater d(level,
             [&](std::span<const uint8_t> piece) { out.bytes.insert(out.bytes.end(), piece.begin(), piece.end()); });
  d.Write(data);
  // Part of the output may still be inside zlib until this returns, so `out.bytes` is complete
  // only from here on.
  d.Finish();
  out.crc = d.Crc();
  out.size = d.Size();
  return out;
}

// Lets pieces whose CRCs were computed separately be joined without reading them again. `lengthB`
// is the number of bytes that crcB covers, so for deflated data the size before compression.
uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
  return static_cast<uint32_t>(crc32_combine64(crcA, crcB, static_cast<z_off64_t>(lengthB)));
}

// ---- ZipWriter

ZipWriter::ZipWriter(Output output) : m_output(std::move(output)) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The format counts years from 1980, so a clock set earlier gives midnight of 1 January 1980
  // rather than a negative year.
  if (t.tm_year < 80) t = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  // Hours, minutes and seconds take 5, 6 and 5 bits, the seconds halved to fit: 14:30:10 gives 14
  // * 2048 + 30 * 32 + 5 = 29637.
  m_dosTime = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  m_dosDate = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// All output passes through here, so that m_offset is the position in the package from which the
// header offsets are taken.
void ZipWriter::Emit(std::span<const uint8_t> bytes) {
  m_output(bytes);
  m_offset += bytes.size();
}

void ZipWriter::CheckName(std::string_view name) {
  if (m_finished)
    throw Error(ErrorCode::InvalidArgument, "the zip package is finished; '" + std::string(name) + "' cannot be added");
  if (name.empty() || name.size() > 0xFFFF)
    throw Error(ErrorCode::InvalidArgument, "a zip entry needs a name of 1 to 65,535 bytes");
  // Checking also reserves the name, so it must be called once per entry, and before the entry's
  // first byte goes out.
  if (!m_names.emplace(FoldPartName(name), 0).second)
    throw Error(ErrorCode::InvalidArgument, "the package already holds a part named '" + std::string(name) + "'");
}

void ZipWriter::LocalHeader(const ZipEntry& e) {
  // In a local header the zip64 field carries both sizes even if only one is too large: for 5 GiB
  // deflated to 1 GiB both 32-bit fields are all ones. The field lists size before compressedSize,
  // the reverse of the fixed header.
  const bool zip64 = e.size >= k32 || e.compressedSize >= k32;
  std::string h;
  Put32(h, kLocalSig);
  Put16(h, zip64 ? 45 : 20);
  Put16(h, e.flags);
  Put16(h, e.method);
  Put16(h, e.dosTime);
  Put16(h, e.dosDate);
  Put32(h, e.crc);
  Put32(h, zip64 ? k32 : static_cast<uint32_t>(e.compressedSize));
  Put32(h, zip64 ? k32 : static_cast<uint32_t>(e.size));
  Put16(h, static_cast<uint16_t>(e.name.size()));
  // 4 bytes of id and length plus two 8-byte sizes.
  Put16(h, zip64 ? 20 : 0);
  h += e.name;
  if (zip64) {
    Put16(h, 1);
    Put16(h, 16);
    Put64(h, e.size);
    Put64(h, e.compressedSize);
  }
  Emit(h);
}

namespace {

bool Ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

void ZipWriter::Add(std::string_view name, std::span<const uint8_t> data, int level) {
  Compressed c = DeflateBytes(data, level);
  // A tie is stored as well. Empty data always lands here, since even an empty deflate stream
  // takes some bytes. The CRC is that of the uncompressed bytes, so it serves both forms.
  if (c.bytes.size() >= data.size()) {
    // Called in this branch only, because AddDeflated makes the same call; doing it before the
    // choice would reserve the name twice and refuse it the second time.
    CheckName(name);
    ZipEntry e;
    e.name = std::string(name);
    // Flag bit 11 declares the name to be UTF-8; a plain ASCII name needs no such mark.
    e.flags = Ascii(name) ? 0 : 0x800;
    e.method = 0;
    e.dosTime = m_dosTime;
    e.dosDate = m_dosDate;
    e.crc = c.crc;
    e.size = e.compressedSize = data.size();
    e.localOffset = m_offset;
    LocalHeader(e);
    Emit(data);
    m_central.push_back(std::move(e));
    return;
  }
  AddDeflated(name, c.crc, c.size, c.bytes.size(), [&](const Output& out) { out(c.bytes); });
}

// The header goes out before the data, so CRC and sizes must be known beforehand; the output is
// never revisited to fill them in.
void ZipWriter::AddDeflated(std::string_view name, uint32_t crc, uint64_t size, uint64_t compressedSize,
                            const std::function<void(const Output&)>& writeData) {
  CheckName(name);
  ZipEntry e;
  e.name = std::string(name);
  e.flags = Ascii(name) ? 0 : 0x800;
  e.method = 8;
  e.dosTime = m_dosTime;
  e.dosDate = m_dosDate;
  e.crc = crc;
  e.size = size;
  e.compressedSize = compressedSize;
  e.localOffset = m_offset;
  LocalHeader(e);
  const uint64_t start = m_offset;
  writeData([this](std::span<const uint8_t> bytes) { Emit(bytes); });
  // Measured by how far m_offset moved. On a mismatch the header and data are already in the
  // output, but the entry is not added to the central directory.
  if (m_offset - start != compressedSize)
    throw Error(ErrorCode::InvalidArgument, "the part '" + e.name + "' was given " + std::to_string(m_offset - start) +
                                                " compressed bytes; " + std::to_string(compressedSize) +
                                                " were announced");
  m_central.push_back(std::move(e));
}

void ZipWriter::Copy(const ZipReader& from, const ZipEntry& entry) {
  CheckName(entry.name);
  ZipEntry e = entry;
  // Only the local offset is adapted. dataOffset and rawEnd in the copy still refer to the source
  // package; Finish does not use them.
  e.localOffset = m_offset;
  Emit(from.Raw(entry));
  m_central.push_back(std::move(e));
}

void ZipWriter::Finish() {
  if (m_finished) return;
  // Set before writing, so that after a failed output a second call does not append another
  // directory.
  m_finished = true;
  const uint64_t cdOffset = m_offset;
  for (const ZipEntry& e : m_central) {
    std::string zip64;
    // Unlike the local header, the central field holds only the values that need it, in the order
    // the reader takes them. Small sizes at an offset of 5 GiB give 8 bytes of values and a field
    // of 12.
    if (e.size >= k32) Put64(zip64, e.size);
    if (e.compressedSize >= k32) Put64(zip64, e.compressedSize);
    if (e.localOffset >= k32) Put64(zip64, e.localOffset);
    std::string extra;
    if (!zip64.empty()) {
      Put16(extra, 1);
      Put16(extra, static_cast<uint16_t>(zip64.size()));
      extra += zip64;
    }
    extra += e.extra;
    // The length is a 16-bit field. When both do not fit, the kept extra fields go and the zip64
    // field, without which the entry could not be found or measured, stays: 12 + 65,530 bytes
    // become 12.
    if (extra.size() > 0xFFFF) extra.resize(extra.size() - e.extra.size());
    std::string c;
    Put32(c, kCentralSig);
    Put16(c, e.versionMadeBy ? e.versionMadeBy : 20);
    // Entries made here have version 0 and get 20, that is 2.0; a zip64 field needs at least 4.5,
    // and a copied entry that asks for more keeps its own number.
    Put16(c, zip64.empty() ? (e.versionNeeded ? e.versionNeeded : 20) : std::max<uint16_t>(45, e.versionNeeded));
    Put16(c, e.flags);
    Put16(c, e.method);
    Put16(c, e.dosTime);
    Put16(c, e.dosDate);
    Put32(c, e.crc);
    Put32(c, e.compressedSize >= k32 ? k32 : static_cast<uint32_t>(e.compressedSize));
    Put32(c, e.size >= k32 ? k32 : static_cast<uint32_t>(e.size));
    Put16(c, static_cast<uint16_t>(e.name.size()));
    Put16(c, static_cast<uint16_t>(extra.size()));
    Put16(c, static_cast<uint16_t>(std::min<size_t>(e.comment.size(), 0xFFFF)));
    Put16(c, 0);
    Put16(c, e.internalAttributes);
    Put32(c, e.externalAttributes);
    Put32(c, e.localOffset >= k32 ? k32 : static_cast<uint32_t>(e.localOffset));
    c += e.name;
    c += extra;
    c += e.comment.substr(0, 0xFFFF);
    Emit(c);
  }
  const uint64_t cdSize = m_offset - cdOffset;
  const uint64_t count = m_central.size();
  std::string end;
  // The limits are inclusive because 0xFFFF and k32 themselves send a reader to the zip64 record.
  if (count >= 0xFFFF || cdSize >= k32 || cdOffset >= k32) {
    const uint64_t end64 = m_offset;
    Put32(end, kEnd64Sig);
    // The record's size without its signature and this very field: 56 - 4 - 8 = 44.
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, cdSize);
    Put64(end, cdOffset);
    // The locator has to stand directly before the end record; readers, the one above included,
    // look for it there.
    Put32(end, kLocator64Sig);
    Put32(end, 0);
    Put64(end, end64);
    Put32(end, 1);
  }
  Put32(end, kEndSig);
  Put16(end, 0);
  Put16(end, 0);
  // Clamped to 0xFFFF, the marker that goes with the zip64 record written above.
  Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  Put32(end, cdSize >= k32 ? k32 : static_cast<uint32_t>(cdSize));
  Put32(end, cdOffset >= k32 ? k32 : static_cast<uint32_t>(cdOffset));
  Put16(end, 0);
  Emit(end);
}

}  // namespace xlsx
