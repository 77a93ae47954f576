// The zip container of an Office Open XML package: the entries read from a file's central
// directory (zip64 too), inflated with zlib; the entries written one after another through an
// output, each new one deflated, each kept one copied as its raw bytes (local header,
// compressed data, data descriptor), then the central directory. Knows nothing of parts'
// contents or of XML. Every failure is an Error (CorruptZip, Unsupported, Io) naming the entry
// and the offsets. Thread: one object is not for concurrent use; readers of one FileBytes may
// be used from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A file's bytes, read-only: a private mapping of the file as it was opened (a file replaced
// later by a save stays readable as it was), or bytes held in memory. Shared by the reader and
// everything that copies from it.
class FileBytes {
 public:
  // Throws Error(Io) naming the path and the system's reason; what is not a regular file is
  // refused before it is opened.
  static std::shared_ptr<const FileBytes> Map(const std::string& path);
  static std::shared_ptr<const FileBytes> Hold(std::vector<uint8_t> bytes);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }

 private:
  FileBytes() = default;
  const uint8_t* m_data = nullptr;
  size_t m_size = 0;
  bool m_mapped = false;
  std::vector<uint8_t> m_held;
};

struct ZipEntry {
  std::string name;  // as stored: "xl/workbook.xml", no leading slash
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated; others are copied but never read
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  std::string extra;  // the central record's extra fields, less its zip64 field
  std::string comment;
  uint64_t localOffset = 0;  // the local header
  uint64_t dataOffset = 0;   // the compressed data
  uint64_t rawEnd = 0;       // past the data and its data descriptor

  bool Encrypted() const { return (flags & 1) != 0; }
  bool Readable() const { return !Encrypted() && (method == 0 || method == 8); }
};

class ZipReader {
 public:
  // Reads the central directory. `label` names the file in messages. Throws Error(NotZip) when
  // there is no end-of-directory record, Error(CorruptZip) for a broken directory or header
  // and for two entries of one name.
  ZipReader(std::shared_ptr<const FileBytes> bytes, std::string label);

  const std::vector<ZipEntry>& Entries() const { return m_entries; }
  // The entry of that name, compared without case as package part names are; nullptr if none.
  const ZipEntry* Find(std::string_view name) const;
  const std::string& Label() const { return m_label; }
  const std::shared_ptr<const FileBytes>& Bytes() const { return m_bytes; }

  // The entry's contents, inflated and checked against its CRC and size. Throws
  // Error(Unsupported) for an encrypted entry or another method than stored or deflated,
  // Error(CorruptZip) for bad compressed data, a CRC or a size that does not match, and
  // Error(Limit) for an entry over `maxSize` bytes.
  std::vector<uint8_t> Read(const ZipEntry& entry, uint64_t maxSize = uint64_t{1} << 31) const;
  // The same, handed to `sink` in pieces of at most 256 KiB as it is inflated, so a large
  // part needs no buffer of its size; `sink` returns false to stop early (nothing is checked then).
  void Stream(const ZipEntry& entry, const std::function<bool(std::span<const uint8_t>)>& sink) const;
  // The entry as stored: local header, compressed data and data descriptor.
  std::span<const uint8_t> Raw(const ZipEntry& entry) const;

 private:
  std::shared_ptr<const FileBytes> m_bytes;
  std::string m_label;
  std::vector<ZipEntry> m_entries;
  std::map<std::string, size_t> m_byFoldedName;
};

// Raw deflate (no zlib header) as a stream: bytes in, compressed bytes out to `sink`, the CRC
// and size of what went in counted along.
class Deflater {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;
  Deflater(int level, Sink sink);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text) { Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
  // Ends the output so far on a byte boundary (a sync flush): what came out up to here can be
  // followed by another deflate stream's blocks, and this stream continues where it stopped.
  void Sync();
  // Ends the stream (the last block); the object takes no more input.
  void Finish();
  uint32_t Crc() const { return m_crc; }
  uint64_t Size() const { return m_size; }
  uint64_t CompressedSize() const { return m_compressed; }

 private:
  void Run(int flush);
  struct State;
  std::unique_ptr<State> m_state;
  Sink m_sink;
  uint32_t m_crc = 0;
  uint64_t m_size = 0;
  uint64_t m_compressed = 0;
};

// The bytes `text` deflated on its own, with its CRC.
struct Compressed {
  std::vector<uint8_t> bytes;
  uint32_t crc = 0;
  uint64_t size = 0;
};
Compressed DeflateBytes(std::span<const uint8_t> data, int level);
// CRC-32 of `b` after `a`, from the CRCs of both and b's length (zlib's crc32_combine).
uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

class ZipWriter {
 public:
  // Takes the package's bytes in order; it throws (Error(Io)) when they cannot be written.
  using Output = std::function<void(std::span<const uint8_t>)>;
  explicit ZipWriter(Output output);

  // A new entry of these bytes, deflated at `level` (stored when that is smaller).
  void Add(std::string_view name, std::span<const uint8_t> data, int level = 6);
  void Add(std::string_view name, std::string_view text, int level = 6) {
    Add(name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, level);
  }
  // A new deflated entry whose compressed bytes the caller writes through `writeData` (exactly
  // `compressedSize` of them, through the Output given), with the CRC and size they inflate to.
  void AddDeflated(std::string_view name, uint32_t crc, uint64_t size, uint64_t compressedSize,
                   const std::function<void(const Output&)>& writeData);
  // An entry of a package read before, copied as stored (byte for byte, compressed data and all).
  void Copy(const ZipReader& from, const ZipEntry& entry);
  // Writes the central directory; nothing may be added afterwards.
  void Finish();

  uint64_t Offset() const { return m_offset; }

 private:
  void Emit(std::span<const uint8_t> bytes);
  void Emit(const std::string& bytes) { Emit({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); }
  void LocalHeader(const ZipEntry& e);
  void CheckName(std::string_view name);

  Output m_output;
  uint64_t m_offset = 0;
  std::vector<ZipEntry> m_central;
  std::map<std::string, int> m_names;
  uint16_t m_dosTime = 0;
  uint16_t m_dosDate = 0;
  bool m_finished = false;
};

// A package part name compared without case ("xl/Workbook.xml" is "xl/workbook.xml").
std::string FoldPartName(std::string_view name);

}  // namespace xlsx
