// The OLE2 compound-file container: reading (header, DIFAT, FAT, MiniFAT, directory, streams)
// and writing (version 3). File data is never trusted: each chain has a visited set and a
// bound, each length is checked against the file, and every failure is an xls::Error.
#include "xls/CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "xls/Error.h"
#include "xls/Strings.h"

namespace xls {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Largest value a chain walk treats as a sector id; the values above it are markers. A walk can
// therefore test id <= kMaxRegSect to end on ENDOFCHAIN or FREESECT alike, and LayOut refuses a
// file whose sector count would reach this number.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// Has the same bits as kFreeSect but is an entry index in the directory, not a sector id. It marks
// a missing left, right or child link.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kMiniSectorSize = 64;
// Streams below this size live in 64-byte mini sectors, and those of exactly 4096 bytes or more
// get sectors of their own. ReadEntry, ViewStream and LayOut must split at the same point, or a
// start would be looked up in the wrong table.
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr size_t kHeaderDifatEntries = 109;

constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;

// Builds the value from single bytes, so it works at an unaligned address and on hosts of either
// byte order. The caller guarantees that two bytes are readable.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, because p[3] << 24 on a promoted int could run into the
  // sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void Corrupt(const std::string& message) {
  throw Error(ErrorCode::CorruptContainer, "corrupt compound file: " + message);
}

// Goes through the four nibbles from the top, so leading zeros are kept: 0x00FE gives "0x00FE".
std::string Hex16(uint16_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(v >> shift) & 0xF]);
  return text;
}

// Turns the marker values into their names for error texts, since 4294967294 would tell a reader
// little. Any other id is printed in decimal.
std::string SectorName(uint32_t id) {
  switch (id) {
    case kFreeSect:
      return "FREESECT";
    case kEndOfChain:
      return "ENDOFCHAIN";
    case kFatSect:
      return "FATSECT";
    case kDifSect:
      return "DIFSECT";
    default:
      return std::to_string(id);
  }
}

// The numbers must agree with the Owner values that the reading methods store in m_owner, which
// are passed here unchanged. Adding an owner needs a case here too, otherwise messages say
// "nothing".
const char* OwnerName(uint8_t owner) {
  switch (owner) {
    case 1:
      return "the DIFAT";
    case 2:
      return "the FAT";
    case 3:
      return "the directory";
    case 4:
      return "the MiniFAT";
    case 5:
      return "the mini stream";
  }
  return "nothing";
}

// Upper case of one UTF-16 unit for name comparison: ASCII and Latin-1 letters, which covers
// every stream and storage name that workbooks use.
char16_t FoldUpper(char16_t c) {
  // Lower and upper case lie 32 apart in both ranges, so 0xE9 becomes 0xC9.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xF7 is the division sign and has no case. 0xFF is left out because its capital lies outside
  // Latin-1, at U+0178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

// UTF-8 to UTF-16; returns false on malformed UTF-8.
bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<uint8_t>(in[i]);
    uint32_t cp;
    size_t len;
    // The lead byte gives the sequence length and the top bits of the code point. A continuation
    // byte (0x80 to 0xBF) in lead position matches no branch and fails.
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1F;
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0F;
      len = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
      cp = b0 & 0x07;
      len = 4;
    } else
      return false;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the
    // input fails instead of reading past it.
    if (i + len > in.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<uint8_t>(in[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point for each sequence length, indexed by len. It rejects overlong forms: C0
    // 80 decodes to 0, which is below kMin[2] = 0x80. The same test turns away encoded surrogates
    // and values above U+10FFFF.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return true;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t cp = in[i];
    // A high surrogate counts as half of a pair only if a low one follows directly; the i + 1 test
    // keeps a high surrogate at the very end from reading past the view. D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600, and the extra ++i steps over the low half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Equality for lookups, folding case as NameLess does. The two agree: names are the same here
// exactly when neither is less than the other there.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  }
  return true;
}

// The directory's order of sibling names: shorter first, then by upper-cased units.
bool NameLess(std::u16string_view a, std::u16string_view b) {
  // Length decides before any letter does, so "Z" sorts ahead of "AA". The writer's trees must
  // follow this order, because a reader that searches them picks left or right by it.
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = FoldUpper(a[i]), y = FoldUpper(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

CompoundFileReader::CompoundFileReader(std::span<const uint8_t> file) : m_file(file) {
  ReadHeaderAndFat();
  ReadDirectory();
  ReadMiniStreamTables();
}

std::span<const uint8_t> CompoundFileReader::Sector(uint32_t id) const {
  // The + 1 skips the header block, so with 512-byte sectors sector 0 lies at offset 512. For id
  // 0xFFFFFFFF the sum wraps to 0, but the test on the next line turns that id away before the
  // offset is used.
  const uint64_t offset = static_cast<uint64_t>(id + 1) * m_sectorSize;
  if (id >= m_sectorCount || offset >= m_file.size()) return {};
  // The last sector of a file may be short, so the span can hold fewer bytes than m_sectorSize.
  // Callers that need a full sector use CopySector.
  const uint64_t available = std::min<uint64_t>(m_sectorSize, m_file.size() - offset);
  return m_file.subspan(static_cast<size_t>(offset), static_cast<size_t>(available));
}

// Fills m_sectorSize bytes of out whatever the id: what the file lacks is set to zero, and an id
// past the end gives a sector of zeros. Table parsing can then use fixed offsets without testing
// the length again.
void CompoundFileReader::CopySector(uint32_t id, uint8_t* out) const {
  const auto bytes = Sector(id);
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  if (bytes.size() < m_sectorSize) std::memset(out + bytes.size(), 0, m_sectorSize - bytes.size());
}

void CompoundFileReader::ReadHeaderAndFat() {
  // The signature is tested before the header length, so callers can tell a foreign file from a
  // damaged one. Seven bytes of anything give NotCompoundFile, while 300 bytes that begin with the
  // signature give CorruptContainer.
  if (m_file.size() < sizeof kSignature || std::memcmp(m_file.data(), kSignature, sizeof kSignature) != 0) {
    throw Error(ErrorCode::NotCompoundFile, "not a compound file: the file does not start with the OLE2 signature (" +
                                                std::to_string(m_file.size()) + " bytes)");
  }
  if (m_file.size() < kHeaderSize) {
    Corrupt("truncated header: the file has " + std::to_string(m_file.size()) + " bytes, the header needs " +
            std::to_string(kHeaderSize));
  }
  const uint8_t* h = m_file.data();
  m_majorVersion = Le16(h + 0x1A);
  const uint16_t byteOrder = Le16(h + 0x1C);
  const uint16_t sectorShift = Le16(h + 0x1E);
  const uint16_t miniSectorShift = Le16(h + 0x20);
  const uint32_t miniCutoff = Le32(h + 0x38);
  // The fields are checked before a sector size is derived from them. Past this block a sector is
  // 512 or 4096 bytes, which the divisions by 4, 64 and 128 further on rely on.
  if (byteOrder != 0xFFFE) {
    Corrupt("byte order mark is " + Hex16(byteOrder) + ", expected 0xFFFE");
  }
  if (sectorShift != 9 && sectorShift != 12) {
    Corrupt("sector shift is " + std::to_string(sectorShift) + ", expected 9 or 12");
  }
  if (miniSectorShift != 6) {
    Corrupt("mini sector shift is " + std::to_string(miniSectorShift) + ", expected 6");
  }
  if (miniCutoff != kMiniStreamCutoff) {
    Corrupt("mini stream cutoff is " + std::to_string(miniCutoff) + " bytes, expected 4096");
  }
  // Must be set before the first CopySector or FatChain call, since both depend on it directly or
  // through m_sectorCount.
  m_sectorSize = 1u << sectorShift;
  // Sector 0 starts after the first sector-sized block (512 bytes in v3, 4096 in v4).
  const uint64_t dataBytes = m_file.size() > m_sectorSize ? m_file.size() - m_sectorSize : 0;
  // Rounds up so that a short last sector still counts. A file of 1300 bytes with 512-byte sectors
  // has 788 bytes after the header block, hence two sectors, the second with 276 bytes. The cap
  // keeps the count in 32 bits and out of the marker range.
  m_sectorCount = static_cast<uint32_t>(std::min<uint64_t>((dataBytes + m_sectorSize - 1) / m_sectorSize, kMaxRegSect));
  m_owner.assign(m_sectorCount, kFree);
  const uint32_t perSector = m_sectorSize / 4;

  // Gives a sector to one structure and fails if it already has an owner, which stops two tables
  // from being read out of the same bytes. It indexes m_owner directly, so callers must have
  // compared id with m_sectorCount.
  auto claim = [&](uint32_t id, Owner owner) {
    if (m_owner[id] != kFree) {
      Corrupt("sector " + std::to_string(id) + " is claimed by " + OwnerName(owner) + " but already belongs to " +
              OwnerName(m_owner[id]));
    }
    m_owner[id] = owner;
  };

  // The DIFAT: 109 entries in the header, then a chain of DIFAT sectors whose last entry
  // links to the next one.
  std::vector<uint32_t> difat;
  difat.reserve(kHeaderDifatEntries);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) difat.push_back(Le32(h + 0x4C + 4 * i));
  const uint32_t firstDifat = Le32(h + 0x44);
  const uint32_t numDifat = Le32(h + 0x48);
  // Writers mark an absent chain in different ways. A first sector of 0 means "none" only together
  // with a count of 0; with another count, sector 0 is a real start. Otherwise the count is not
  // used to bound the walk, which runs until a marker.
  const bool noDifatChain = numDifat == 0 && (firstDifat == kEndOfChain || firstDifat == kFreeSect || firstDifat == 0);
  if (!noDifatChain) {
    std::vector<uint8_t> buffer(m_sectorSize);
    uint32_t id = firstDifat;
    uint32_t walked = 0;
    while (id != kEndOfChain && id != kFreeSect && id != kDifSect) {
      if (id >= m_sectorCount) {
        Corrupt("DIFAT sector " + std::to_string(walked) + " is sector " + SectorName(id) +
                ", past the end of the file (" + std::to_string(m_sectorCount) + " sectors)");
      }
      // A loop is told apart from a clash with another structure by the owner found. As each pass
      // claims a new sector, the walk ends after at most m_sectorCount steps.
      if (m_owner[id] == kDifat) {
        Corrupt("the DIFAT chain loops back to sector " + std::to_string(id) + " after " + std::to_string(walked) +
                " sectors");
      }
      claim(id, kDifat);
      ++walked;
      CopySector(id, buffer.data());
      // The last slot of the sector is the link, so a 512-byte sector gives 127 FAT sector ids and
      // a 4096-byte one gives 1023.
      for (uint32_t k = 0; k + 1 < perSector; ++k) difat.push_back(Le32(buffer.data() + 4 * k));
      id = Le32(buffer.data() + 4 * (perSector - 1));
    }
  }

  // The FAT: one entry a sector of the file. Sector ids in the DIFAT past a truncated file's
  // end leave their part of the FAT free; unused DIFAT entries are skipped.
  m_fat.assign(m_sectorCount, kFreeSect);
  std::vector<uint8_t> buffer(m_sectorSize);
  // Position in the FAT, counted over the used DIFAT entries only. It is kept apart from i because
  // a skipped entry takes up no part of the FAT.
  uint64_t fatIndex = 0;
  for (size_t i = 0; i < difat.size(); ++i) {
    const uint32_t id = difat[i];
    if (id == kFreeSect || id == kEndOfChain) continue;
    if (id > kMaxRegSect) {
      Corrupt("DIFAT entry " + std::to_string(i) + " holds the invalid sector id " + SectorName(id));
    }
    // An id past the end is not claimed, but fatIndex still moves on below. Without that, the FAT
    // sectors after it would describe the wrong range of sector ids.
    if (id < m_sectorCount) claim(id, kFat);
    // FAT sectors beyond the file's sector count describe nothing that exists.
    if (id < m_sectorCount && fatIndex * perSector < m_sectorCount) {
      CopySector(id, buffer.data());
      const uint64_t base = fatIndex * perSector;
      // The final FAT sector usually describes more sectors than exist. With 300 sectors and 128
      // entries a FAT sector, index 2 starts at base 256 and supplies 44 entries.
      const uint64_t n = std::min<uint64_t>(perSector, m_sectorCount - base);
      for (uint64_t k = 0; k < n; ++k) m_fat[base + k] = Le32(buffer.data() + 4 * k);
    }
    ++fatIndex;
  }
}

// Follows m_fat from start and returns the sector ids in order. It stops at maxSectors or at a
// marker value, so the chain may be shorter than asked for, or empty when start is a marker or
// maxSectors is 0. Ownership is not checked here; the callers compare the result with m_owner. The
// text in what opens the error messages.
std::vector<uint32_t> CompoundFileReader::FatChain(uint32_t start, uint64_t maxSectors, const std::string& what) const {
  std::vector<uint32_t> chain;
  std::vector<bool> visited(m_sectorCount, false);
  uint32_t id = start;
  // The length is tested first, so a chain with surplus sectors behind the needed ones is cut
  // without looking at its next link.
  while (chain.size() < maxSectors && id <= kMaxRegSect) {
    if (id >= m_sectorCount) {
      Corrupt(what + ": sector " + std::to_string(id) + " (link " + std::to_string(chain.size()) +
              " of its chain) is past the end of the file (" + std::to_string(m_sectorCount) + " sectors, " +
              std::to_string(m_file.size()) + " bytes)");
    }
    if (visited[id]) {
      Corrupt(what + ": the FAT chain loops back to sector " + std::to_string(id) + " after " +
              std::to_string(chain.size()) + " sectors");
    }
    visited[id] = true;
    chain.push_back(id);
    id = m_fat[id];
  }
  return chain;
}

void CompoundFileReader::ReadDirectory() {
  const uint8_t* h = m_file.data();
  const uint32_t firstDir = Le32(h + 0x30);
  // The directory's length is not known beforehand, so the sector count serves as the bound; a
  // chain without loops cannot be longer.
  const auto chain = FatChain(firstDir, m_sectorCount, "the directory");
  if (chain.empty()) {
    Corrupt("the directory starts at sector " + SectorName(firstDir) + " and holds no entry");
  }
  for (uint32_t id : chain) {
    if (m_owner[id] != kFree) {
      Corrupt("directory sector " + std::to_string(id) + " also belongs to " + OwnerName(m_owner[id]));
    }
    m_owner[id] = kDirectory;
  }
  const uint32_t perSector = m_sectorSize / kDirEntrySize;
  std::vector<uint8_t> buffer(m_sectorSize);
  m_entries.reserve(chain.size() * perSector);
  for (uint32_t id : chain) {
    CopySector(id, buffer.data());
    for (uint32_t k = 0; k < perSector; ++k) {
      const uint8_t* e = buffer.data() + k * kDirEntrySize;
      Entry entry;
      // The name length counts bytes with the terminating zero; odd or oversized lengths in
      // broken files are cut to what the 64-byte field holds.
      uint32_t nameBytes = std::min<uint32_t>(Le16(e + 0x40), 64);
      // "Book" is stored with a length of 10 bytes, giving 5 units and 4 after the terminator is
      // dropped. A length of 11 gives the same, and a length of 0 or 1 gives an empty name.
      uint32_t units = nameBytes / 2;
      if (units > 0) --units;
      for (uint32_t u = 0; u < units; ++u) {
        const char16_t c = static_cast<char16_t>(Le16(e + 2 * u));
        // A zero inside the stated length ends the name early, so a padded name still matches on
        // lookup.
        if (c == 0) break;
        entry.name16.push_back(c);
      }
      entry.name = Utf16ToUtf8(entry.name16);
      entry.type = e[0x42];
      entry.left = Le32(e + 0x44);
      entry.right = Le32(e + 0x48);
      entry.child = Le32(e + 0x4C);
      std::memcpy(entry.clsid.data(), e + 0x50, 16);
      entry.start = Le32(e + 0x74);
      const uint32_t sizeLow = Le32(e + 0x78);
      const uint32_t sizeHigh = Le32(e + 0x7C);
      // Version 3 files keep only 32 bits of size; writers have left garbage in the rest.
      entry.size = m_majorVersion == 4 ? (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow : sizeLow;
      m_entries.push_back(std::move(entry));
    }
  }
  // Entry 0 exists here: the chain has at least one sector, and a sector yields 4 or 32 entries.
  // ReadMiniStreamTables relies on this entry being the root.
  if (m_entries[0].type != kTypeRoot) {
    Corrupt("directory entry 0 has type " + std::to_string(m_entries[0].type) + ", expected the root entry (type 5)");
  }

  // The entries below the root form a binary tree through their left and right links. Walk it
  // in order without recursion; an entry reached twice means the tree loops. A link to an
  // entry past the directory's end (a truncated directory) is ignored.
  std::vector<bool> visited(m_entries.size(), false);
  std::vector<uint32_t> stack;
  uint32_t node = m_entries[0].child;
  auto valid = [&](uint32_t i) { return i != kNoStream && i < m_entries.size(); };
  visited[0] = true;
  auto enter = [&](uint32_t i) {
    if (visited[i]) {
      Corrupt("the directory tree loops: entry " + std::to_string(i) + " is reached twice (" +
              std::to_string(m_entries.size()) + " entries)");
    }
    visited[i] = true;
  };
  // Goes left as far as possible, takes the entry, then turns to its right subtree, which yields
  // the names in the tree's sort order. A root B with left A and right C gives A, B, C. Since
  // enter marks an entry before it is pushed, the stack cannot outgrow the directory.
  while (valid(node) || !stack.empty()) {
    while (valid(node)) {
      enter(node);
      stack.push_back(node);
      node = m_entries[node].left;
    }
    const uint32_t current = stack.back();
    stack.pop_back();
    const uint8_t type = m_entries[current].type;
    // An entry of another type is left out of the list, but its left and right links are still
    // followed. Child links are not followed here; ReadStorages descends through them.
    if (type == kTypeStream || type == kTypeStorage) m_rootChildren.push_back(current);
    node = m_entries[current].right;
  }
}

void CompoundFileReader::ReadMiniStreamTables() {
  const uint8_t* h = m_file.data();
  const Entry& root = m_entries[0];
  // The mini stream lives in the root entry's chain. An empty mini stream (size 0, or a start
  // of ENDOFCHAIN or FREESECT as some writers leave it) needs no MiniFAT at all.
  if (root.size == 0 || root.start > kMaxRegSect) return;
  const uint64_t needed = (root.size + m_sectorSize - 1) / m_sectorSize;
  m_miniStreamChain = FatChain(root.start, needed, "the mini stream (root entry)");
  for (uint32_t id : m_miniStreamChain) {
    if (m_owner[id] != kFree) {
      Corrupt("mini stream sector " + std::to_string(id) + " also belongs to " + OwnerName(m_owner[id]));
    }
    m_owner[id] = kMiniStream;
  }
  // The usable size is limited to what the chain really covers. ReadEntry depends on this: a mini
  // sector number below the derived count must have a container sector in m_miniStreamChain.
  m_miniStreamSize = std::min<uint64_t>(root.size, static_cast<uint64_t>(m_miniStreamChain.size()) * m_sectorSize);

  const uint32_t firstMiniFat = Le32(h + 0x3C);
  const auto chain = FatChain(firstMiniFat, m_sectorCount, "the MiniFAT");
  for (uint32_t id : chain) {
    if (m_owner[id] != kFree) {
      Corrupt("MiniFAT sector " + std::to_string(id) + " also belongs to " + OwnerName(m_owner[id]));
    }
    m_owner[id] = kMiniFat;
  }
  // Entries past the mini stream's end point nowhere; keep only those that can be used.
  const uint64_t miniSectors = (m_miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize;
  const uint32_t perSector = m_sectorSize / 4;
  // If the MiniFAT is shorter than the mini stream, the table stays short too, and ReadEntry
  // treats a mini sector without an entry as the end of its chain.
  const uint64_t keep = std::min<uint64_t>(miniSectors, static_cast<uint64_t>(chain.size()) * perSector);
  m_miniFat.assign(keep, kFreeSect);
  std::vector<uint8_t> buffer(m_sectorSize);
  for (size_t i = 0; i < chain.size() && i * perSector < keep; ++i) {
    CopySector(chain[i], buffer.data());
    // Limits the copy from the last MiniFAT sector. For keep = 200 and 128 entries a sector, the
    // second sector supplies 72.
    const uint64_t n = std::min<uint64_t>(perSector, keep - i * perSector);
    for (uint64_t k = 0; k < n; ++k) m_miniFat[i * perSector + k] = Le32(buffer.data() + 4 * k);
  }
}

// Searches the children of the root in directory order and compares without case. A name that is
// not valid UTF-8 is simply not found. The pointer refers into m_entries, so the caller must not
// keep it beyond the reader.
const CompoundFileReader::Entry* CompoundFileReader::FindBelowRoot(std::string_view name, uint8_t type) const {
  std::u16string wanted;
  if (!Utf8ToUtf16(name, wanted)) return nullptr;
  for (uint32_t i : m_rootChildren) {
    const Entry& e = m_entries[i];
    if (e.type == type && SameName(e.name16, wanted)) return &e;
  }
  return nullptr;
}

std::vector<std::string> CompoundFileReader::StreamNames() const {
  std::vector<std::string> names;
  for (uint32_t i : m_rootChildren) {
    if (m_entries[i].type == kTypeStream) names.push_back(m_entries[i].name);
  }
  return names;
}

std::vector<std::string> CompoundFileReader::StorageNames() const {
  std::vector<std::string> names;
  for (uint32_t i : m_rootChildren) {
    if (m_entries[i].type == kTypeStorage) names.push_back(m_entries[i].name);
  }
  return names;
}

bool CompoundFileReader::HasStream(std::string_view name) const { return FindBelowRoot(name, kTypeStream) != nullptr; }

bool CompoundFileReader::HasStorage(std::string_view name) const {
  return FindBelowRoot(name, kTypeStorage) != nullptr;
}

// Looks up a stream for ViewStream and ReadStream. A missing name is the caller's mistake and
// gives InvalidArgument, while an impossible size gives CorruptContainer.
const CompoundFileReader::Entry& CompoundFileReader::StreamEntry(std::string_view name) const {
  const Entry* entry = FindBelowRoot(name, kTypeStream);
  if (!entry) {
    throw Error(ErrorCode::InvalidArgument, "the compound file has no stream named '" + std::string(name) + "'");
  }
  CheckSize(*entry);
  return *entry;
}

// Must run before ReadEntry, which for a small stream sizes its buffer from entry.size. The limit
// is the file without its header block, because a stream cannot hold more bytes than that. A
// stream that is merely cut short passes and is shortened while it is read.
void CompoundFileReader::CheckSize(const Entry& entry) const {
  const uint64_t fileData = m_file.size() > m_sectorSize ? m_file.size() - m_sectorSize : 0;
  if (entry.size > fileData) {
    Corrupt("stream '" + entry.name + "' claims " + std::to_string(entry.size) + " bytes, but the file holds only " +
            std::to_string(fileData) + " bytes of sectors");
  }
}

// Walks one storage's tree of children in the same order as ReadDirectory does for the root. The
// visited set belongs to the caller and is shared between calls, so an entry that two storages
// claim, or a storage inside itself, is reported as a loop.
std::vector<uint32_t> CompoundFileReader::Siblings(uint32_t node, std::vector<bool>& visited) const {
  std::vector<uint32_t> out, stack;
  auto valid = [&](uint32_t i) { return i != kNoStream && i < m_entries.size(); };
  while (valid(node) || !stack.empty()) {
    while (valid(node)) {
      if (visited[node])
        Corrupt("the directory tree loops: entry " + std::to_string(node) + " is reached twice (" +
                std::to_string(m_entries.size()) + " entries)");
      visited[node] = true;
      stack.push_back(node);
      node = m_entries[node].left;
    }
    const uint32_t current = stack.back();
    stack.pop_back();
    if (m_entries[current].type == kTypeStream || m_entries[current].type == kTypeStorage) out.push_back(current);
    node = m_entries[current].right;
  }
  return out;
}

// Returns what lies inside the root's storages, under paths such as "A/B/Data"; streams directly
// below the root are not included. A storage comes first, then its own streams, then its nested
// storages. A stream that cannot be read is named in unreadable and the rest goes on, but a loop
// in the tree throws out of the whole call.
std::vector<CompoundFileStream> CompoundFileReader::ReadStorages(std::vector<std::string>& unreadable) const {
  std::vector<CompoundFileStream> out;
  std::vector<bool> visited(m_entries.size(), false);
  visited[0] = true;
  // The root's children count as visited from the start, so a nested storage that links back to
  // one of them is caught by Siblings.
  for (uint32_t i : m_rootChildren) visited[i] = true;
  struct Pending {
    uint32_t entry;
    std::string path;
  };
  std::vector<Pending> storages;
  // Pushed in reverse because the list is used as a stack: the first storage in directory order is
  // popped first. The nested storages below are handled alike.
  for (auto it = m_rootChildren.rbegin(); it != m_rootChildren.rend(); ++it)
    if (m_entries[*it].type == kTypeStorage) storages.push_back({*it, m_entries[*it].name});
  while (!storages.empty()) {
    Pending p = std::move(storages.back());
    storages.pop_back();
    const Entry& storage = m_entries[p.entry];
    CompoundFileStream self;
    self.name = p.path;
    self.storage = true;
    self.clsid = storage.clsid;
    out.push_back(std::move(self));
    const std::vector<uint32_t> children = Siblings(storage.child, visited);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (m_entries[*it].type == kTypeStorage) storages.push_back({*it, p.path + "/" + m_entries[*it].name});
    for (uint32_t c : children) {
      if (m_entries[c].type != kTypeStream) continue;
      const std::string path = p.path + "/" + m_entries[c].name;
      try {
        CheckSize(m_entries[c]);
        out.push_back(CompoundFileStream{path, ReadEntry(m_entries[c])});
      } catch (const Error&) {
        unreadable.push_back(path);
      }
    }
  }
  return out;
}

// Gets a large stream's sectors and refuses one that runs into a sector of the FAT, directory or
// another table. The chain holds at most the sectors the size needs, and fewer if the FAT ends it
// early.
std::vector<uint32_t> CompoundFileReader::StreamChain(const Entry& entry) const {
  const std::string what = "stream '" + entry.name + "'";
  const uint64_t needed = (entry.size + m_sectorSize - 1) / m_sectorSize;
  auto chain = FatChain(entry.start, needed, what);
  for (uint32_t id : chain) {
    if (m_owner[id] != kFree) {
      Corrupt(what + " uses sector " + std::to_string(id) + ", which belongs to " + OwnerName(m_owner[id]));
    }
  }
  return chain;
}

// Offers a stream without copying, which works only when its sectors lie one after another. The
// span points into the caller's file bytes. nullopt means the stream exists but has to be fetched
// with ReadStream; an empty stream gives an empty span instead.
std::optional<std::span<const uint8_t>> CompoundFileReader::ViewStream(std::string_view name) const {
  const Entry& entry = StreamEntry(name);
  if (entry.size == 0) return std::span<const uint8_t>();
  // Small streams are not offered as a view; ReadEntry gathers them from their mini sectors.
  if (entry.size < kMiniStreamCutoff) return std::nullopt;
  const auto chain = StreamChain(entry);
  const uint64_t needed = (entry.size + m_sectorSize - 1) / m_sectorSize;
  // A short chain is left to ReadStream, which returns the part that exists. The test also
  // guarantees chain[0] below, since a size of 4096 or more needs at least one sector.
  if (chain.size() != needed) return std::nullopt;
  for (size_t i = 1; i < chain.size(); ++i) {
    if (chain[i] != chain[i - 1] + 1) return std::nullopt;
  }
  const uint64_t offset = static_cast<uint64_t>(chain[0] + 1) * m_sectorSize;
  if (offset + entry.size > m_file.size()) return std::nullopt;  // cut short: ReadStream clamps
  return m_file.subspan(static_cast<size_t>(offset), static_cast<size_t>(entry.size));
}

std::vector<uint8_t> CompoundFileReader::ReadStream(std::string_view name) const {
  return ReadEntry(StreamEntry(name));
}

// Reads one entry from sectors or from the mini stream, depending on its size. The result may be
// shorter than entry.size when the chain or the file ends early, so callers must use the returned
// length.
std::vector<uint8_t> CompoundFileReader::ReadEntry(const Entry& stream) const {
  const Entry* entry = &stream;
  const std::string what = "stream '" + entry->name + "'";
  std::vector<uint8_t> out;
  if (entry->size == 0) return out;

  if (entry->size >= kMiniStreamCutoff) {
    const auto chain = StreamChain(*entry);
    // A chain that ends early gives a shorter stream, as other readers do.
    const uint64_t size = std::min<uint64_t>(entry->size, chain.size() * uint64_t{m_sectorSize});
    out.resize(static_cast<size_t>(size));
    uint64_t pos = 0;
    size_t i = 0;
    while (i < chain.size() && pos < size) {
      // Copy runs of consecutive sectors at once.
      size_t j = i + 1;
      while (j < chain.size() && chain[j] == chain[j - 1] + 1) ++j;
      const uint64_t offset = static_cast<uint64_t>(chain[i] + 1) * m_sectorSize;
      // The run is cut to what the stream still needs, so padding in its last sector is not
      // copied. Sectors 7, 8, 9, 20 take two copies, one for 7 to 9 and one for 20.
      const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(j - i) * m_sectorSize, size - pos);
      const uint64_t have = offset < m_file.size() ? m_file.size() - offset : 0;
      const uint64_t n = std::min(want, have);
      if (n > 0) std::memcpy(out.data() + pos, m_file.data() + offset, static_cast<size_t>(n));
      pos += n;
      if (n < want) break;  // the file ends inside a short last sector
      i = j;
    }
    // Drops the part of the buffer that was not filled because the file ended first.
    out.resize(static_cast<size_t>(pos));
    return out;
  }

  // A small stream: a chain of 64-byte mini sectors inside the mini stream.
  const uint64_t miniSectors = (m_miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize;
  const uint64_t needed = (entry->size + kMiniSectorSize - 1) / kMiniSectorSize;
  out.resize(static_cast<size_t>(entry->size));
  // One flag for each mini sector; together with the count it keeps a looping MiniFAT from
  // repeating data.
  std::vector<bool> visited(static_cast<size_t>(miniSectors), false);
  uint32_t id = entry->start;
  uint64_t pos = 0;
  uint64_t count = 0;
  const uint32_t perSector = m_sectorSize / kMiniSectorSize;
  while (count < needed && id <= kMaxRegSect) {
    if (id >= miniSectors) {
      Corrupt(what + ": mini sector " + std::to_string(id) + " (link " + std::to_string(count) +
              " of its chain) is past the end of the mini stream (" + std::to_string(miniSectors) + " mini sectors, " +
              std::to_string(m_miniStreamSize) + " bytes)");
    }
    if (visited[id]) {
      Corrupt(what + ": the MiniFAT chain loops back to mini sector " + std::to_string(id) + " after " +
              std::to_string(count) + " mini sectors");
    }
    visited[id] = true;
    // Maps the mini sector to the file sector that contains it. With 512-byte sectors there are 8
    // in each, so mini sector 19 lies in the third sector of the mini stream's chain, 3 * 64 = 192
    // bytes in.
    const uint32_t container = m_miniStreamChain[id / perSector];
    const uint64_t offset =
        static_cast<uint64_t>(container + 1) * m_sectorSize + static_cast<uint64_t>(id % perSector) * kMiniSectorSize;
    const uint64_t want = std::min<uint64_t>(kMiniSectorSize, entry->size - pos);
    const uint64_t have = offset < m_file.size() ? m_file.size() - offset : 0;
    const uint64_t n = std::min(want, have);
    if (n > 0) std::memcpy(out.data() + pos, m_file.data() + offset, static_cast<size_t>(n));
    pos += n;
    if (n < want) break;  // the file ends inside a short last sector
    ++count;
    // A mini sector without a MiniFAT entry ends the chain, so the stream comes out shorter rather
    // than failing.
    id = id < m_miniFat.size() ? m_miniFat[id] : kEndOfChain;
  }
  out.resize(static_cast<size_t>(pos));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Tree links of one directory entry while the layout is built. The links are indices into the
// nodes vector, and those are also the final entry numbers in the directory.
struct Node {
  std::u16string name;
  uint32_t left = kNoStream, right = kNoStream;
  bool red = false;
};

// Builds a balanced tree over sorted entries [lo, hi) of nodes; returns the subtree's root.
// Nodes on the last, incomplete level are red, all others black: every path from the root to
// a leaf then passes the same number of black nodes and no red node has a red child.
uint32_t BuildTree(std::vector<Node>& nodes, const std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth,
                   int fullLevels) {
  if (lo >= hi) return kNoStream;
  // Taking the middle keeps the two halves within one entry of each other, so the depth differs by
  // at most one level. With five entries index 2 is the root, 1 and 4 are its children, and 0 and
  // 3 form the red last level.
  const size_t mid = lo + (hi - lo) / 2;
  const uint32_t index = sorted[mid];
  nodes[index].left = BuildTree(nodes, sorted, lo, mid, depth + 1, fullLevels);
  nodes[index].right = BuildTree(nodes, sorted, mid + 1, hi, depth + 1, fullLevels);
  nodes[index].red = depth >= fullLevels;
  return index;
}

}  // namespace

uint64_t CompoundFileImage::Size() const {
  uint64_t size = head.size();
  for (std::span<const uint8_t> piece : tail) size += piece.size();
  return size;
}

// Joins the head and the tail pieces into one buffer. The pieces still refer to the data in
// streams, which is why they are copied before returning.
std::vector<uint8_t> WriteCompoundFile(const std::vector<CompoundFileStream>& streams) {
  CompoundFileImage image = LayOutCompoundFile(streams);
  std::vector<uint8_t> file = std::move(image.head);
  file.reserve(static_cast<size_t>(image.Size()));
  for (std::span<const uint8_t> piece : image.tail) file.insert(file.end(), piece.begin(), piece.end());
  return file;
}

namespace {

// The layout of LayOutCompoundFile; with leadSize > 0, streams[0] is a leading stream of that
// size (its data is not given: it is written before the layout, in sectors 0 on), and `head`
// holds the header followed by the sectors after it.
CompoundFileImage LayOut(const std::vector<CompoundFileStream>& streams, uint64_t leadSize) {
  constexpr uint32_t kSector = 512;
  constexpr uint32_t kPerFatSector = kSector / 4;
  constexpr uint32_t kPerDifatSector = kPerFatSector - 1;

  // Directory entries: 0 is the root, then the storages and streams the paths name, in the
  // caller's order; each storage's children form a tree of their own.
  const size_t n = streams.size();
  // Sectors taken by the leading stream, rounded up. They have ids 0 up to this number and no
  // place in head, so later ids are reduced by leadSectors to find their bytes there.
  const uint32_t leadSectors = static_cast<uint32_t>((leadSize + kSector - 1) / kSector);
  // Stream 0 has empty data in leading mode, so sizes have to be asked for here; data.size() would
  // make it look like an empty stream.
  auto sizeOf = [&](size_t i) -> uint64_t { return i == 0 && leadSize > 0 ? leadSize : streams[i].data.size(); };
  std::vector<Node> nodes(1);
  std::vector<uint8_t> types(1, kTypeRoot);
  std::vector<uint32_t> parents(1, kNoStream);
  std::vector<std::array<uint8_t, 16>> clsids(1);
  std::vector<uint32_t> streamNode(n, kNoStream);
  nodes[0].name = u"Root Entry";
  auto checkName = [&](const std::string& whole, const std::u16string& u) {
    // The 64-byte name field holds 31 units and the terminator. An empty part is refused too,
    // which rules out paths such as "/a", "a//b" and "a/".
    if (u.empty() || u.size() > 31) {
      throw Error(ErrorCode::InvalidArgument, "stream name '" + whole + "' has a name of " + std::to_string(u.size()) +
                                                  " UTF-16 units; a compound file allows 1 to 31");
    }
    for (char16_t c : u) {
      if (c == u'\\' || c == u':' || c == u'!' || c == 0) {
        throw Error(ErrorCode::InvalidArgument,
                    "stream name '" + whole + "' holds a character a compound file forbids");
      }
    }
  };
  // Finds a child by name with the order the tree uses: two names are equal when neither is less.
  // Types are not compared, so the caller can detect a stream and a storage of the same name.
  auto childNamed = [&](uint32_t parent, const std::u16string& name) -> uint32_t {
    for (uint32_t k = 1; k < nodes.size(); ++k)
      if (parents[k] == parent && !NameLess(nodes[k].name, name) && !NameLess(name, nodes[k].name)) return k;
    return kNoStream;
  };
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = streams[i].name;
    std::u16string whole;
    if (!Utf8ToUtf16(name, whole)) {
      throw Error(ErrorCode::InvalidArgument, "stream name is not valid UTF-8");
    }
    std::vector<std::u16string> parts(1);
    for (char16_t c : whole) {
      if (c == u'/')
        parts.emplace_back();
      else
        parts.back().push_back(c);
    }
    uint32_t parent = 0;
    // Walks down the path and creates the storages that do not exist yet, so "A/x" and "A/y" share
    // one storage A. For the last part, the storage flag of the stream decides what kind of entry
    // it becomes.
    for (size_t k = 0; k < parts.size(); ++k) {
      checkName(name, parts[k]);
      const bool last = k + 1 == parts.size();
      const bool storage = !last || streams[i].storage;
      uint32_t found = childNamed(parent, parts[k]);
      // A match of the other kind is dropped here and then found again by the second childNamed
      // call, which raises the error. One name below the same parent cannot be both a stream and a
      // storage.
      if (found != kNoStream && (types[found] == kTypeStorage) != storage) found = kNoStream;
      if (found != kNoStream && last && !storage) {
        throw Error(ErrorCode::InvalidArgument, "two streams are named '" + name + "' (names compare without case)");
      }
      if (found == kNoStream) {
        if (childNamed(parent, parts[k]) != kNoStream) {
          throw Error(ErrorCode::InvalidArgument, "two entries are named '" + name + "' (names compare without case)");
        }
        found = static_cast<uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes.back().name = parts[k];
        types.push_back(storage ? kTypeStorage : kTypeStream);
        parents.push_back(parent);
        clsids.emplace_back();
      }
      // A storage may first arise from a path and be listed by itself later. The explicit item
      // supplies the class id, and if it is listed twice the later one wins.
      if (last && storage) clsids[found] = streams[i].clsid;
      if (last && !storage) streamNode[i] = found;
      parent = found;
    }
    if (sizeOf(i) > 0xFFFFFFFFull) {
      throw Error(ErrorCode::Limit, "stream '" + name + "' has " + std::to_string(sizeOf(i)) +
                                        " bytes; a version 3 compound file holds under 4 GiB");
    }
  }
  std::vector<uint32_t> childOf(nodes.size(), kNoStream);
  for (uint32_t p = 0; p < nodes.size(); ++p) {
    if (types[p] == kTypeStream) continue;
    std::vector<uint32_t> sorted;
    for (uint32_t k = 1; k < nodes.size(); ++k)
      if (parents[k] == p) sorted.push_back(k);
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t a, uint32_t b) { return NameLess(nodes[a].name, nodes[b].name); });
    // Counts the levels that are completely filled. Five entries give 2, since 3 <= 5 but 7 > 5,
    // so depth 2 becomes red. Seven entries give 3 and leave the whole tree black.
    int fullLevels = 0;
    while ((size_t{1} << (fullLevels + 1)) - 1 <= sorted.size()) ++fullLevels;
    childOf[p] = BuildTree(nodes, sorted, 0, sorted.size(), 0, fullLevels);
  }
  const size_t entryCount = nodes.size();

  // Layout: FAT sectors, DIFAT sectors, MiniFAT, directory, mini stream, then the big streams.
  uint64_t miniSectorsTotal = 0;
  uint64_t bigSectorsTotal = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t size = sizeOf(i);
    if (size == 0) continue;
    if (size < kMiniStreamCutoff) {
      miniSectorsTotal += (size + kMiniSectorSize - 1) / kMiniSectorSize;
    } else {
      bigSectorsTotal += (size + kSector - 1) / kSector;
    }
  }
  const uint64_t miniStreamBytes = miniSectorsTotal * kMiniSectorSize;
  const uint64_t miniStreamSectors = (miniStreamBytes + kSector - 1) / kSector;
  const uint64_t miniFatSectors = (miniSectorsTotal + kPerFatSector - 1) / kPerFatSector;
  const uint64_t dirSectors = (entryCount + (kSector / kDirEntrySize) - 1) / (kSector / kDirEntrySize);
  const uint64_t contentSectors = miniStreamSectors + miniFatSectors + dirSectors + bigSectorsTotal;
  uint64_t fatSectors = 1, difatSectors = 0;
  // The FAT also describes its own sectors and the DIFAT's, so its size depends on itself. The
  // counts only grow until they fit: 128 content sectors and one FAT sector make 129, which needs
  // two; 130 still fits in two, and the loop ends. The 110th FAT sector brings in the first DIFAT
  // sector.
  for (;;) {
    const uint64_t total = contentSectors + fatSectors + difatSectors;
    const uint64_t needFat = (total + kPerFatSector - 1) / kPerFatSector;
    const uint64_t needDifat =
        needFat > kHeaderDifatEntries ? (needFat - kHeaderDifatEntries + kPerDifatSector - 1) / kPerDifatSector : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = std::max(fatSectors, needFat);
    difatSectors = std::max(difatSectors, needDifat);
  }
  const uint64_t totalSectors = contentSectors + fatSectors + difatSectors;
  if (totalSectors >= kMaxRegSect) {
    throw Error(ErrorCode::Limit,
                "the streams need " + std::to_string(totalSectors) + " sectors; a compound file holds fewer");
  }
  // The regions follow each other without gaps, and each start is the previous start plus that
  // region's size. The head buffer, the FAT chains and the header fields all rest on these
  // numbers.
  const uint32_t fatStart = leadSectors;
  const uint32_t difatStart = fatStart + static_cast<uint32_t>(fatSectors);
  const uint32_t miniFatStart = difatStart + static_cast<uint32_t>(difatSectors);
  const uint32_t dirStart = miniFatStart + static_cast<uint32_t>(miniFatSectors);
  const uint32_t miniStreamStart = dirStart + static_cast<uint32_t>(dirSectors);
  uint32_t nextBig = miniStreamStart + static_cast<uint32_t>(miniStreamSectors);

  // The head ends where the first big stream starts; the big streams follow it in place.
  CompoundFileImage image;
  std::vector<uint8_t>& file = image.head;
  // One extra sector makes room for the header. Filling with zeros also supplies the padding after
  // mini streams and the unused bytes of the directory and header.
  file.assign(static_cast<size_t>((static_cast<uint64_t>(nextBig - leadSectors) + 1) * kSector), 0);
  static constexpr uint8_t kZeros[kSector] = {};
  // Valid for sectors held in head, from leadSectors up to the first big stream. Big streams and
  // the leading stream appear in the FAT but have no bytes here.
  auto sectorPtr = [&](uint32_t id) { return file.data() + (static_cast<size_t>(id - leadSectors) + 1) * kSector; };
  // Writes the link for sector id. For id 300 with 128 entries a sector this is the third FAT
  // sector, slot 44.
  auto fatEntry = [&](uint32_t id, uint32_t value) {
    Put32(sectorPtr(fatStart + id / kPerFatSector) + 4 * (id % kPerFatSector), value);
  };
  // Every FAT entry starts free; the used ones are set below.
  std::memset(sectorPtr(fatStart), 0xFF, static_cast<size_t>(fatSectors) * kSector);
  // Links count consecutive sectors from first and closes the chain with ENDOFCHAIN. A count of 0
  // writes nothing, so empty regions need no special case.
  auto chainFat = [&](uint32_t first, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) {
      fatEntry(first + static_cast<uint32_t>(k), k + 1 < count ? first + static_cast<uint32_t>(k) + 1 : kEndOfChain);
    }
  };
  for (uint64_t k = 0; k < fatSectors; ++k) fatEntry(fatStart + static_cast<uint32_t>(k), kFatSect);
  for (uint64_t k = 0; k < difatSectors; ++k) fatEntry(difatStart + static_cast<uint32_t>(k), kDifSect);
  chainFat(miniFatStart, miniFatSectors);
  chainFat(dirStart, dirSectors);
  chainFat(miniStreamStart, miniStreamSectors);

  // Stream contents, the MiniFAT and each stream's start.
  std::vector<uint32_t> starts(n, kEndOfChain);
  if (miniFatSectors > 0) {
    std::memset(sectorPtr(miniFatStart), 0xFF, static_cast<size_t>(miniFatSectors) * kSector);
  }
  uint8_t* miniStream = miniStreamSectors > 0 ? sectorPtr(miniStreamStart) : nullptr;
  uint8_t* miniFat = miniFatSectors > 0 ? sectorPtr(miniFatStart) : nullptr;
  uint32_t nextMini = 0;
  if (leadSize > 0) {
    starts[0] = 0;
    // The sectors of the leading stream are linked although their data is written elsewhere, as
    // the FAT covers the whole file.
    chainFat(0, leadSectors);
  }
  for (size_t i = leadSize > 0 ? 1 : 0; i < n; ++i) {
    const auto& data = streams[i].data;
    if (data.empty()) continue;
    if (data.size() < kMiniStreamCutoff) {
      const uint32_t count = static_cast<uint32_t>((data.size() + kMiniSectorSize - 1) / kMiniSectorSize);
      starts[i] = nextMini;
      std::memcpy(miniStream + static_cast<size_t>(nextMini) * kMiniSectorSize, data.data(), data.size());
      for (uint32_t k = 0; k < count; ++k) {
        // The links are mini sector numbers, not sector ids. Three mini sectors from 5 get the
        // entries 6, 7 and ENDOFCHAIN.
        Put32(miniFat + 4 * static_cast<size_t>(nextMini + k), k + 1 < count ? nextMini + k + 1 : kEndOfChain);
      }
      nextMini += count;
    } else {
      const uint64_t count = (data.size() + kSector - 1) / kSector;
      starts[i] = nextBig;
      // Only a view of the caller's data is stored, so streams must stay alive and unchanged until
      // the image is written. The order of the pieces must match the order in which nextBig hands
      // out sectors.
      image.tail.emplace_back(data.data(), data.size());
      // Fills the last sector so that the next big stream begins on a sector boundary. A stream of
      // 5000 bytes gets 120 zeros, which come from a static array and outlive this function.
      if (data.size() % kSector != 0) image.tail.emplace_back(kZeros, kSector - data.size() % kSector);
      chainFat(nextBig, count);
      nextBig += static_cast<uint32_t>(count);
    }
  }

  // Directory.
  auto writeEntry = [&](size_t index, const std::u16string& name, uint8_t type, const Node& node, uint32_t child,
                        uint32_t start, uint64_t size, const std::array<uint8_t, 16>& clsid) {
    // A 512-byte sector holds four entries, so entry 6 is the third one in the second directory
    // sector.
    uint8_t* e = sectorPtr(dirStart + static_cast<uint32_t>(index / 4)) + (index % 4) * kDirEntrySize;
    for (size_t u = 0; u < name.size(); ++u) Put16(e + 2 * u, name[u]);
    // The length is in bytes and includes the terminating zero: "Root Entry" has 10 units and
    // gives 22. ReadDirectory undoes this.
    Put16(e + 0x40, static_cast<uint16_t>((name.size() + 1) * 2));
    e[0x42] = type;
    e[0x43] = node.red ? 0 : 1;
    Put32(e + 0x44, node.left);
    Put32(e + 0x48, node.right);
    Put32(e + 0x4C, child);
    std::memcpy(e + 0x50, clsid.data(), 16);
    Put32(e + 0x74, start);
    Put32(e + 0x78, static_cast<uint32_t>(size));
  };
  Node rootNode;
  // The root entry stands for the mini stream: its start and size locate the container of the
  // small streams. It has no siblings, hence the default node with its black colour and empty
  // links.
  writeEntry(0, nodes[0].name, kTypeRoot, rootNode, childOf[0], miniStreamSectors > 0 ? miniStreamStart : kEndOfChain,
             miniStreamBytes, clsids[0]);
  // Reverse of streamNode, from directory entry to stream. The value n means no stream and stays
  // on the root and on storages, which do not look it up.
  std::vector<size_t> streamOfNode(entryCount, n);
  for (size_t i = 0; i < n; ++i)
    if (streamNode[i] != kNoStream) streamOfNode[streamNode[i]] = i;
  for (size_t k = 1; k < entryCount; ++k) {
    if (types[k] == kTypeStorage) {
      writeEntry(k, nodes[k].name, kTypeStorage, nodes[k], childOf[k], 0, 0, clsids[k]);
    } else {
      const size_t i = streamOfNode[k];
      writeEntry(k, nodes[k].name, kTypeStream, nodes[k], kNoStream, starts[i], sizeOf(i), clsids[k]);
    }
  }
  // Fills up the last directory sector. The links need an explicit "none", because the zeros
  // already there would point to entry 0; type 0 marks the entries as unused.
  for (size_t index = entryCount; index < dirSectors * 4; ++index) {
    uint8_t* e = sectorPtr(dirStart + static_cast<uint32_t>(index / 4)) + (index % 4) * kDirEntrySize;
    Put32(e + 0x44, kNoStream);
    Put32(e + 0x48, kNoStream);
    Put32(e + 0x4C, kNoStream);
  }

  // DIFAT: the first 109 FAT sectors in the header, the rest in DIFAT sectors.
  uint8_t* h = file.data();
  std::memcpy(h, kSignature, sizeof kSignature);
  Put16(h + 0x18, 0x003E);
  Put16(h + 0x1A, 3);
  Put16(h + 0x1C, 0xFFFE);
  Put16(h + 0x1E, 9);
  Put16(h + 0x20, 6);
  Put32(h + 0x2C, static_cast<uint32_t>(fatSectors));
  Put32(h + 0x30, dirStart);
  Put32(h + 0x38, kMiniStreamCutoff);
  Put32(h + 0x3C, miniFatSectors > 0 ? miniFatStart : kEndOfChain);
  Put32(h + 0x40, static_cast<uint32_t>(miniFatSectors));
  Put32(h + 0x44, difatSectors > 0 ? difatStart : kEndOfChain);
  Put32(h + 0x48, static_cast<uint32_t>(difatSectors));
  // With fewer than 109 FAT sectors the remaining slots are marked free, so that a reader skips
  // them and does not take sector 0 for part of the FAT.
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) {
    Put32(h + 0x4C + 4 * i, i < fatSectors ? fatStart + static_cast<uint32_t>(i) : kFreeSect);
  }
  if (difatSectors > 0) {
    std::memset(sectorPtr(difatStart), 0xFF, static_cast<size_t>(difatSectors) * kSector);
    for (uint64_t f = kHeaderDifatEntries; f < fatSectors; ++f) {
      const uint64_t k = f - kHeaderDifatEntries;
      // FAT sector 236 is number 127 of those beyond the header, and with 127 ids a sector it goes
      // to slot 0 of the second DIFAT sector.
      Put32(sectorPtr(difatStart + static_cast<uint32_t>(k / kPerDifatSector)) + 4 * (k % kPerDifatSector),
            fatStart + static_cast<uint32_t>(f));
    }
    for (uint64_t d = 0; d < difatSectors; ++d) {
      // The slot after the 127 ids links to the next DIFAT sector. It is written after the memset
      // above, which had set it to free.
      Put32(sectorPtr(difatStart + static_cast<uint32_t>(d)) + 4 * kPerDifatSector,
            d + 1 < difatSectors ? difatStart + static_cast<uint32_t>(d) + 1 : kEndOfChain);
    }
  }
  return image;
}

}  // namespace

// The tail of the result refers to the data in streams, so the caller has to keep them until the
// image has been written.
CompoundFileImage LayOutCompoundFile(const std::vector<CompoundFileStream>& streams) { return LayOut(streams, 0); }

// For a caller that writes one large stream straight after the header, before the other parts are
// laid out. The result separates the header, which belongs at offset 0, from the rest, which
// belongs at restOffset behind the stream. The spans in the rest refer to others, which must
// outlive the layout.
LeadingStreamLayout LayOutAfterLeadingStream(const std::string& name, uint64_t size,
                                             const std::vector<CompoundFileStream>& others) {
  constexpr uint64_t kSector = 512;
  // A smaller stream would belong in the mini stream, which is part of the head, and could not
  // occupy sectors from 0 on.
  if (size < kMiniStreamCutoff)
    throw Error(ErrorCode::InvalidArgument, "a leading stream of " + std::to_string(size) +
                                                " bytes belongs in the mini stream; it needs at least 4096");
  std::vector<CompoundFileStream> streams;
  streams.reserve(others.size() + 1);
  streams.push_back(CompoundFileStream{name, {}});
  streams.insert(streams.end(), others.begin(), others.end());
  LeadingStreamLayout layout;
  layout.rest = LayOut(streams, size);
  std::vector<uint8_t>& head = layout.rest.head;
  layout.header.assign(head.begin(), head.begin() + kSector);
  head.erase(head.begin(), head.begin() + kSector);
  // Header block plus the stream rounded up to whole sectors: 5000 bytes take 10 sectors, so the
  // rest starts at 11 * 512 = 5632. The gap after the stream's last byte is not covered by rest.
  layout.restOffset = ((size + kSector - 1) / kSector + 1) * kSector;
  // The tail's spans point into `streams`, which go with this function: point them at `others`.
  for (std::span<const uint8_t>& piece : layout.rest.tail) {
    for (size_t k = 0; k < others.size(); ++k) {
      const std::vector<uint8_t>& copy = streams[k + 1].data;
      // Finds the copied stream that contains the piece and keeps the same offset in the caller's
      // original. Padding pieces match none of them and keep pointing to their static zeros.
      if (!copy.empty() && piece.data() >= copy.data() && piece.data() < copy.data() + copy.size()) {
        piece = std::span<const uint8_t>(others[k].data.data() + (piece.data() - copy.data()), piece.size());
        break;
      }
    }
  }
  return layout;
}

}  // namespace xls
