// The OLE2 compound-file container (the "structured storage" an .xls file is): a reader that
// finds and reads the streams below the root entry, and a writer that packs streams into a new
// version-3 file. Knows sectors, allocation tables and the directory; knows nothing of BIFF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

// A stream directly below the root ("Workbook"), or inside storages, named by its path of
// names joined by '/' ("_VBA_PROJECT_CUR/VBA/dir"). With storage set it is the storage of that
// path itself (data empty): for its class id, or to keep a storage that holds nothing.
struct CompoundFileStream {
  std::string name;  // UTF-8; each name at most 31 UTF-16 units, none of / \ : !
  std::vector<uint8_t> data;
  bool storage = false;
  std::array<uint8_t, 16> clsid = {};  // a storage's class id
};

// Parses an OLE2 compound file (v3 512-byte and v4 4096-byte sectors). Throws xls::Error
// (NotCompoundFile, CorruptContainer) with sector numbers and byte counts in the message.
// The constructor reads the header, the DIFAT, the FAT, the MiniFAT and the directory; streams
// are read on demand. Every sector chain is walked with a visited set and a length bound, and
// every length is checked against the file before anything is allocated.
// Tolerated like other robust readers: a last sector cut short (tables read as if zero-padded,
// a stream ends where the file ends), a stream whose chain ends before its stated size (the
// stream is what the chain holds), garbage in the high 32 bits of a v3 stream size, DIFAT
// entries past the end of a truncated file, links to directory entries past a truncated
// directory's end (ignored).
// A const reader may be used from several threads at once.
class CompoundFileReader {
 public:
  explicit CompoundFileReader(std::span<const uint8_t> file);  // bytes must outlive the reader
  std::vector<std::string> StreamNames() const;                // streams directly below the root
  bool HasStream(std::string_view name) const;                 // case-insensitive, below root
  bool HasStorage(std::string_view name) const;                // e.g. "_VBA_PROJECT_CUR", "MBD..."
  std::vector<std::string> StorageNames() const;
  // The stream's bytes. Throws Error(InvalidArgument) when there is no such stream below the
  // root and Error(CorruptContainer) when its sectors are broken.
  std::vector<uint8_t> ReadStream(std::string_view name) const;
  // The stream's bytes in place, without a copy, when it lies in consecutive whole sectors of
  // the file (as streams this library writes do); std::nullopt otherwise (use ReadStream).
  // Throws as ReadStream does. The span lives as long as the file's bytes.
  std::optional<std::span<const uint8_t>> ViewStream(std::string_view name) const;

  // Every stream and storage inside the root's storages, a storage before what it holds,
  // named by path ("_VBA_PROJECT_CUR/VBA/dir"); streams with their bytes. A stream that cannot
  // be read is left out and its path added to unreadable. Throws Error(CorruptContainer) when
  // the storages' trees loop.
  std::vector<CompoundFileStream> ReadStorages(std::vector<std::string>& unreadable) const;

  uint32_t SectorSize() const { return m_sectorSize; }      // 512 or 4096
  uint16_t MajorVersion() const { return m_majorVersion; }  // 3 or 4

  struct Entry {
    std::string name;       // UTF-8
    std::u16string name16;  // as stored
    uint8_t type = 0;       // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0, start = 0;
    uint64_t size = 0;
    std::array<uint8_t, 16> clsid = {};
  };

 private:
  enum Owner : uint8_t { kFree = 0, kDifat, kFat, kDirectory, kMiniFat, kMiniStream };

  void ReadHeaderAndFat();
  void ReadDirectory();
  void ReadMiniStreamTables();
  std::span<const uint8_t> Sector(uint32_t id) const;  // may be short for the last sector
  void CopySector(uint32_t id, uint8_t* out) const;    // sectorSize bytes, zero-padded
  const Entry* FindBelowRoot(std::string_view name, uint8_t type) const;
  const Entry& StreamEntry(std::string_view name) const;  // throws when missing or oversized
  void CheckSize(const Entry& entry) const;               // throws when oversized
  std::vector<uint8_t> ReadEntry(const Entry& entry) const;
  // The entries of the tree whose top is node, in order; visited marks entries seen already.
  std::vector<uint32_t> Siblings(uint32_t node, std::vector<bool>& visited) const;
  std::vector<uint32_t> StreamChain(const Entry& entry) const;  // regular sectors, checked
  // Walks a FAT chain from start; stops at the end of chain, after maxSectors sectors, or
  // throws on a loop or a sector past the end. what names the chain in messages.
  std::vector<uint32_t> FatChain(uint32_t start, uint64_t maxSectors, const std::string& what) const;

  std::span<const uint8_t> m_file;
  uint16_t m_majorVersion = 3;
  uint32_t m_sectorSize = 512;
  uint32_t m_sectorCount = 0;   // sectors present in the file, the last possibly short
  std::vector<uint32_t> m_fat;  // m_sectorCount entries
  std::vector<uint32_t> m_miniFat;
  std::vector<uint32_t> m_miniStreamChain;  // regular sectors holding the mini stream
  uint64_t m_miniStreamSize = 0;
  std::vector<uint8_t> m_owner;  // structural owner of each sector (Owner)
  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_rootChildren;  // entry indexes directly below the root, tree order
};

// Builds a compound file holding the given streams (and the storages their paths name): version 3,
// 512-byte sectors, streams under 4096 bytes in the mini stream, DIFAT sectors when the FAT
// needs more than 109 sectors. Throws Error(InvalidArgument) for a bad or duplicate name
// (names compare without case) and Error(Limit) for a stream of 4 GiB or more.
std::vector<uint8_t> WriteCompoundFile(const std::vector<CompoundFileStream>& streams);

// The same file as pieces to be written one after another, so a save needs no copy of the
// streams: `head` (the header, the tables, the directory and the mini stream), then `tail`:
// each stream of 4096 bytes or more in place, followed by the zeros that fill its last sector.
// The spans of `tail` point into the streams given, which must outlive them. Throws as
// WriteCompoundFile does.
struct CompoundFileImage {
  std::vector<uint8_t> head;
  std::vector<std::span<const uint8_t>> tail;
  uint64_t Size() const;
};
CompoundFileImage LayOutCompoundFile(const std::vector<CompoundFileStream>& streams);

// A file whose first stream is written while it is built, before its size is known: the file
// is `header` (its first 512 bytes, written when the rest is known), then that stream from
// sector 0 on in consecutive sectors (the last one filled up with zeros), then from byte
// `restOffset` on `rest.head` (the tables, the directory and the mini stream) and `rest.tail`
// (the other streams of 4096 bytes or more in place, as LayOutCompoundFile has them). The
// leading stream is the first directory entry below the root and needs 4096 bytes or more
// (Error(InvalidArgument)); throws otherwise as WriteCompoundFile does.
struct LeadingStreamLayout {
  std::vector<uint8_t> header;
  uint64_t restOffset = 0;
  CompoundFileImage rest;
};
LeadingStreamLayout LayOutAfterLeadingStream(const std::string& name, uint64_t size,
                                             const std::vector<CompoundFileStream>& others);

}  // namespace xls
