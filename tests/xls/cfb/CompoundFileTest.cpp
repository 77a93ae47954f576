// The compound-file container: round trips through our writer and reader, files read back by
// independent readers (xlrd's compdoc, olefile), malformed containers built next to the case
// they break, and the real-world workbooks beside the repository.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/MissingTool.h"
#include "support/TempDir.h"
#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Workbook.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

using xls::CompoundFileReader;
using xls::CompoundFileStream;
using xls::ErrorCode;
using Bytes = std::vector<uint8_t>;

// Fields are little-endian. The top byte is cast before the shift because a byte of 0x80 or more,
// promoted to int, would not fit when shifted by 24.
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Writes the low byte first, the reverse of Get32, and overwrites in place: the buffer must
// already reach at + 4.
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A deterministic byte pattern that differs between streams.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  // The added 1 keeps seed 0 from starting the generator at zero. Equal size and seed give equal
  // bytes, so tests can rebuild the expected data instead of storing it.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// Helpers that find the parts of a version-3 file, the way a reader does.
constexpr size_t kSector = 512;
// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
size_t SectorOffset(uint32_t id) { return (id + 1) * kSector; }
// Gives the place of a sector's own link in the FAT. One FAT sector holds 128 links of four bytes,
// and the header lists the FAT sectors from 0x4C on. For sector 130 that is the second listed FAT
// sector, 8 bytes in. Only the list in the header is consulted, so this serves files whose FAT
// needs no DIFAT sectors, or the first 109 FAT sectors of larger ones.
size_t FatOffset(const Bytes& file, uint32_t sector) {
  const uint32_t fatSector = Get32(file, 0x4C + 4 * (sector / 128));
  return SectorOffset(fatSector) + 4 * (sector % 128);
}
// Offset 0x30 of the header holds the first directory sector. Four entries of 128 bytes fit in it,
// so index must stay below 4.
size_t EntryOffset(const Bytes& file, uint32_t index) {
  return SectorOffset(Get32(file, 0x30)) + 128 * index;  // entries in the first directory sector
}
// Keeps the low byte of each UTF-16 unit up to the terminator, which is enough for ASCII names.
// Four entries cover the sample file: the root and its two streams. When nothing matches, the test
// is marked failed but goes on with index 0, the root entry.
uint32_t EntryIndex(const Bytes& file, const std::string& ascii) {
  for (uint32_t i = 0; i < 4; ++i) {
    const size_t e = EntryOffset(file, i);
    std::string name;
    for (size_t k = 0; k < 32 && file[e + 2 * k]; ++k) name.push_back(static_cast<char>(file[e + 2 * k]));
    if (name == ascii) return i;
  }
  ADD_FAILURE() << "no entry " << ascii;
  return 0;
}

// The fixture most malformed cases start from: a 10,000-byte "Workbook" in regular sectors
// and a 300-byte "Small" stream in the mini stream.
const Bytes kWorkbook = Pattern(10000, 1);
const Bytes kSmall = Pattern(300, 2);
// The cutoff is 4096 bytes, hence the two homes. The 10,000 bytes take 20 sectors, the last
// holding 272 bytes of data and 240 of padding; the 300 bytes take 5 mini sectors of 64. Several
// cases below depend on these numbers.
Bytes SampleFile() { return xls::WriteCompoundFile({{"Workbook", kWorkbook}, {"Small", kSmall}}); }

size_t WorkbookEntry(const Bytes& f) { return EntryOffset(f, EntryIndex(f, "Workbook")); }
size_t SmallEntry(const Bytes& f) { return EntryOffset(f, EntryIndex(f, "Small")); }
// Offset 0x74 of an entry is the first sector of its stream. Call this before breaking that field,
// since it reads the file as it is now.
uint32_t WorkbookStart(const Bytes& f) { return Get32(f, WorkbookEntry(f) + 0x74); }

// --------------------------------------------------------------------------------------------

struct RoundTripCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  // One stream is written for each size, in bytes; an empty list writes a container without
  // streams.
  std::vector<size_t> sizes;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes the streams, reads them back by copy and by view, then checks that the piecewise layout
// gives the same file.
TEST_P(RoundTrip, EveryStreamReadsBackExactly) {
  std::vector<CompoundFileStream> streams;
  for (size_t i = 0; i < GetParam().sizes.size(); ++i) {
    // The index is the seed, so two streams of equal size still differ and a mix-up shows.
    streams.push_back({"Stream " + std::to_string(i), Pattern(GetParam().sizes[i], i)});
  }
  const Bytes file = xls::WriteCompoundFile(streams);
  // The file must end on a sector boundary; asserted first, since a broken layout would make the
  // later failures hard to read.
  ASSERT_EQ(file.size() % 512, 0u);
  const CompoundFileReader reader(file);
  EXPECT_EQ(reader.StreamNames().size(), streams.size());
  EXPECT_TRUE(reader.StorageNames().empty());
  for (const auto& s : streams) {
    ASSERT_TRUE(reader.HasStream(s.name)) << s.name;
    EXPECT_EQ(reader.ReadStream(s.name), s.data) << s.name << " of " << s.data.size() << " bytes";
    // Streams we write lie in consecutive sectors, so regular ones are seen in place.
    const auto view = reader.ViewStream(s.name);
    // A view needs the bytes to lie together in the file. That holds from 4096 bytes up, and
    // trivially for an empty stream; 4095 bytes go to the mini stream and give no view.
    if (s.data.empty() || s.data.size() >= 4096) {
      ASSERT_TRUE(view.has_value()) << s.name;
      EXPECT_TRUE(std::equal(view->begin(), view->end(), s.data.begin(), s.data.end())) << s.name;
    } else {
      EXPECT_FALSE(view.has_value()) << s.name << " lies in the mini stream";
    }
  }
  // A save writes the same file as pieces, each regular stream from its own bytes.
  const xls::CompoundFileImage image = xls::LayOutCompoundFile(streams);
  // The head followed by the tail pieces, in order, must equal the file written in one go, so both
  // ways of saving stay interchangeable.
  Bytes joined = image.head;
  for (std::span<const uint8_t> piece : image.tail) joined.insert(joined.end(), piece.begin(), piece.end());
  EXPECT_EQ(joined, file);
  EXPECT_EQ(image.Size(), file.size());
  for (const auto& s : streams) {
    if (s.data.size() < 4096) continue;
    // Compares addresses, not contents: a piece must point at the caller's own buffer, which
    // proves the large stream was not copied. It also means the streams must outlive the image.
    EXPECT_TRUE(std::any_of(
        image.tail.begin(), image.tail.end(),
        [&](std::span<const uint8_t> piece) { return piece.data() == s.data.data() && piece.size() == s.data.size(); }))
        << s.name << " is not written in place";
  }
}

// The sizes sit on the edges of the format. 4608 bytes are exactly 9 sectors. The header lists 109
// FAT sectors, each covering 128 sectors of 512 bytes, or 7,143,424 bytes in all; 40 MiB is 81,920
// sectors and needs at least 640 of them. Forty streams of 4000 bytes take 63 mini sectors each,
// 2520 links, which fill 20 MiniFAT sectors.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(RoundTripCase{"Empty", {0}}, RoundTripCase{"Small", {1, 63, 64, 65, 300}},
                                           RoundTripCase{"AroundMiniCutoff", {4095, 4096, 4097}},
                                           RoundTripCase{"WholeSectors", {8192, 4608, 5000}},
                                           RoundTripCase{"Large", {15 * 1024 * 1024 + 17}},
                                           RoundTripCase{"FatNeedsDifatSectors", {40 * 1024 * 1024, 2000}},
                                           RoundTripCase{"ManyStreams", std::vector<size_t>(200, 700)},
                                           RoundTripCase{"MiniFatOverSeveralSectors", std::vector<size_t>(40, 4000)},
                                           RoundTripCase{"NoStreams", {}}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// A stream written before the layout is known leads the file from sector 0 on; the other
// streams follow the tables in place. Sizes around a sector, and one that needs DIFAT sectors.
TEST(CompoundFile, ALeadingStreamIsReadBackWithTheOthers) {
  // 4096 is the smallest size that may lead, filling 8 sectors exactly; 4097 spills one byte into
  // a ninth.
  for (size_t size : {size_t{4096}, size_t{4097}, size_t{1} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(size);
    const Bytes lead = Pattern(size, 7);
    const std::vector<CompoundFileStream> others = {{"Small", Pattern(300, 8)}, {"Big", Pattern(9000, 9)}};
    // The layout is worked out from the length of the leading stream alone; its bytes are not
    // passed in.
    const xls::LeadingStreamLayout layout = xls::LayOutAfterLeadingStream("Workbook", size, others);
    Bytes file = layout.header;
    file.insert(file.end(), lead.begin(), lead.end());
    // The caller assembles the file: header, leading stream, zeros up to restOffset, then the
    // rest. If the stream ran past restOffset, the resize below would cut off data instead of
    // padding it.
    ASSERT_LE(file.size(), layout.restOffset);
    file.resize(layout.restOffset, 0);
    file.insert(file.end(), layout.rest.head.begin(), layout.rest.head.end());
    for (std::span<const uint8_t> piece : layout.rest.tail) file.insert(file.end(), piece.begin(), piece.end());
    ASSERT_EQ(file.size() % 512, 0u);
    const CompoundFileReader reader(file);
    // Shorter names come first in the tree, so the lengths 3, 5 and 8 decide the order here, not
    // the order of writing.
    EXPECT_EQ(reader.StreamNames(), (std::vector<std::string>{"Big", "Small", "Workbook"}));  // tree order
    EXPECT_TRUE(reader.ReadStream("Workbook") == lead);
    EXPECT_EQ(reader.ReadStream("Small"), others[0].data);
    EXPECT_EQ(reader.ReadStream("Big"), others[1].data);
    const auto view = reader.ViewStream("Workbook");
    ASSERT_TRUE(view.has_value());
    // Sector 0 follows the 512-byte header, so the view must begin exactly there, inside the
    // file's own buffer.
    EXPECT_EQ(view->data(), file.data() + 512);
  }
  // One byte under the cutoff would belong in the mini stream and so cannot lead the file.
  EXPECT_THROW(xls::LayOutAfterLeadingStream("Workbook", 4095, {}), xls::Error);
}

// Lookups ignore case beyond ASCII too, as the Ä shows, while the listed names keep the case they
// were written with.
TEST(CompoundFile, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  const Bytes file = xls::WriteCompoundFile({{"WORKBOOK", Pattern(5000, 1)},
                                             {"\x05SummaryInformation", Pattern(200, 2)},
                                             {"Blätter", Pattern(10, 3)},
                                             {"日本語", Pattern(10, 4)}});
  const CompoundFileReader reader(file);
  EXPECT_TRUE(reader.HasStream("Workbook"));
  EXPECT_TRUE(reader.HasStream("workbook"));
  EXPECT_TRUE(reader.HasStream("BLÄTTER"));
  EXPECT_TRUE(reader.HasStream("日本語"));
  // The whole name has to match: "Book" is not found although "WORKBOOK" ends with it.
  EXPECT_FALSE(reader.HasStream("Book"));
  // Streams and storages are asked for separately; a stream's name does not answer for a storage.
  EXPECT_FALSE(reader.HasStorage("Workbook"));
  EXPECT_EQ(reader.ReadStream("workbook"), Pattern(5000, 1));
  const auto names = reader.StreamNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "WORKBOOK"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "\x05SummaryInformation"), names.end());
  // Caught by hand because both the code and the message are checked: the error has to name the
  // stream that was asked for.
  try {
    reader.ReadStream("Book");
    FAIL() << "a missing stream was read";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::InvalidArgument);
    EXPECT_THAT(e.what(), HasSubstr("'Book'"));
  }
}

// The directory we write is a valid red-black tree in the order readers search it: shorter
// names first, then by upper-cased name; no red node has a red child and every path from the
// root down passes the same number of black nodes.
TEST(CompoundFile, DirectoryIsAValidRedBlackTree) {
  // The counts lie around full trees of 3, 7 and 15 nodes, where the shape and the colouring of
  // the last level change, with two larger ones.
  for (size_t n : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 40, 200}) {
    SCOPED_TRACE(n);
    std::vector<CompoundFileStream> streams;
    // 7919 shares no factor with 1000, so the numbers differ for any i below 1000 and no name
    // occurs twice. The two prefixes mix lengths and cases: i = 1 gives "s919" and i = 2 gives
    // "Stream838".
    for (size_t i = 0; i < n; ++i) streams.push_back({(i % 2 ? "s" : "Stream") + std::to_string(i * 7919 % 1000), {}});
    const Bytes file = xls::WriteCompoundFile(streams);
    struct Node {
      std::u16string name;
      uint8_t color;
      uint32_t left, right;
    };
    std::vector<Node> dir;
    // Follows the directory's chain through the FAT. Ids from 0xFFFFFFFA up are markers, not
    // sectors, so the end-of-chain value stops the loop.
    for (uint32_t s = Get32(file, 0x30); s < 0xFFFFFFFA; s = Get32(file, FatOffset(file, s))) {
      for (size_t k = 0; k < 4; ++k) {
        const size_t e = SectorOffset(s) + 128 * k;
        Node node;
        // The length at 0x40 counts bytes and includes the terminator: "s919" is stored as 10,
        // which is 5 units, and the loop takes 4. An unused entry has length 0 and gives an empty
        // name.
        for (size_t u = 0; u + 1 < file[e + 0x40] / 2u; ++u)
          node.name.push_back(file[e + 2 * u] | (file[e + 2 * u + 1] << 8));
        node.color = file[e + 0x43];
        node.left = Get32(file, e + 0x44);
        node.right = Get32(file, e + 0x48);
        dir.push_back(node);
      }
      // Stops a chain that runs in circles; the largest case needs only 201 entries.
      ASSERT_LT(dir.size(), 1000u);
    }
    // Folding a to z is enough, as the names made above are plain ASCII.
    auto upper = [](std::u16string t) {
      for (auto& c : t) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
      return t;
    };
    auto less = [&](const std::u16string& a, const std::u16string& b) {
      // Length decides before spelling, so "s919" sorts ahead of "Stream0"; only names of equal
      // length are compared by letters.
      return a.size() != b.size() ? a.size() < b.size() : upper(a) < upper(b);
    };
    // Counts the visited nodes. It ends the recursion if links form a loop, and shows at the end
    // whether every stream was reached.
    size_t seen = 0;
    // Returns the black height; checks order against the open interval (lo, hi).
    std::function<int(uint32_t, const std::u16string*, const std::u16string*, bool)> check =
        [&](uint32_t i, const std::u16string* lo, const std::u16string* hi, bool parentRed) -> int {
      // 0xFFFFFFFF means no child. Such an empty leaf counts as one black node.
      if (i == 0xFFFFFFFF) return 1;
      EXPECT_LT(i, dir.size());
      // EXPECT_LT only records the failure, so this return is what keeps a bad link from indexing
      // outside dir and a loop from recursing forever.
      if (i >= dir.size() || ++seen > n) return 0;
      const Node& node = dir[i];
      // A null bound means the interval is open on that side, as it is for the root.
      if (lo) {
        EXPECT_TRUE(less(*lo, node.name));
      }
      if (hi) {
        EXPECT_TRUE(less(node.name, *hi));
      }
      // Colour 0 is red, 1 is black.
      const bool red = node.color == 0;
      EXPECT_FALSE(red && parentRed) << "red node with a red parent";
      // Going left, this node becomes the upper bound; going right, the lower one. Each name is
      // thus checked against all its ancestors, not just its parent.
      const int left = check(node.left, lo, &node.name, red);
      const int right = check(node.right, &node.name, hi, red);
      EXPECT_EQ(left, right) << "black heights differ below entry " << i;
      // Only black nodes add to the height. A red leaf returns 1, so a black node with two red
      // leaves returns 2.
      return left + (red ? 0 : 1);
    };
    // Entry 0 is the root storage, and its child link at 0x4C points to the top of the tree of
    // streams.
    const uint32_t root = Get32(file, SectorOffset(Get32(file, 0x30)) + 0x4C);
    EXPECT_EQ(dir[root].color, 1) << "the tree's root is black";
    check(root, nullptr, nullptr, false);
    // A stream left out of the tree would still be in the directory but could not be found by a
    // search; the count catches that. The root storage itself is not counted.
    EXPECT_EQ(seen, n);
  }
}

struct BadNameCase {
  const char* label;
  // The names are written together in one file, since some are refused only because of another
  // one.
  std::vector<std::string> names;
  ErrorCode code;
};

class WriterRefuses : public ::testing::TestWithParam<BadNameCase> {};

// Each stream gets the same ten harmless bytes, so only a name can be the reason for the refusal.
TEST_P(WriterRefuses, BadNames) {
  std::vector<CompoundFileStream> streams;
  for (const auto& n : GetParam().names) streams.push_back({n, Pattern(10, 1)});
  try {
    xls::WriteCompoundFile(streams);
    FAIL() << "written";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), GetParam().code) << e.what();
  }
}

// 32 units are one too many, as the name field has 64 bytes and needs a terminator. A slash
// separates storages, so "a//b" has a storage without a name, and "A/b" needs a storage A that
// clashes with the stream "a" once case is ignored. In the bad UTF-8 case a lead byte is followed
// by a parenthesis instead of a continuation byte.
INSTANTIATE_TEST_SUITE_P(
    Names, WriterRefuses,
    ::testing::Values(BadNameCase{"Empty", {""}, ErrorCode::InvalidArgument},
                      BadNameCase{"ThirtyTwoUnits", {std::string(32, 'a')}, ErrorCode::InvalidArgument},
                      BadNameCase{"EmptyStorageName", {"a//b"}, ErrorCode::InvalidArgument},
                      BadNameCase{"StreamAndStorageAlike", {"a", "A/b"}, ErrorCode::InvalidArgument},
                      BadNameCase{"Colon", {"a:b"}, ErrorCode::InvalidArgument},
                      BadNameCase{"Bang", {"a!b"}, ErrorCode::InvalidArgument},
                      BadNameCase{"BadUtf8", {"\xC3("}, ErrorCode::InvalidArgument},
                      BadNameCase{"DuplicateWithoutCase", {"Workbook", "WORKBOOK"}, ErrorCode::InvalidArgument}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// The longest name that fits: 31 units and the terminator fill the 64 bytes. It guards the other
// side of the limit tested above.
TEST(CompoundFile, ThirtyOneUnitNameIsAllowed) {
  const std::string name(31, 'n');
  const Bytes file = xls::WriteCompoundFile({{name, Pattern(10, 1)}});
  EXPECT_EQ(CompoundFileReader(file).ReadStream(name), Pattern(10, 1));
}

// --------------------------------------------------------------------------------------------
// Malformed containers. Each case breaks the sample file in one way; opening it or reading the
// named stream must give the error code with every fragment in the message.

struct MalformedCase {
  const char* label;
  // Edits the sample file in place. Offsets must be read from the file before the field they
  // depend on is overwritten.
  std::function<void(Bytes&)> breakIt;
  const char* stream;  // nullptr: opening fails
  ErrorCode code;
  std::vector<std::string> fragments;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

// Opening and reading share one try block. A case with no stream must throw in the constructor;
// one with a stream must open first, though an error thrown already at opening would pass as well
// if its code and message fit.
TEST_P(Malformed, GivesAClearError) {
  const auto& c = GetParam();
  Bytes file = SampleFile();
  c.breakIt(file);
  try {
    const CompoundFileReader reader(file);
    if (!c.stream) FAIL() << "opened";
    reader.ReadStream(c.stream);
    FAIL() << "read " << c.stream;
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), c.code) << e.what();
    for (const auto& f : c.fragments) {
      EXPECT_THAT(e.what(), HasSubstr(f)) << "'" << f << "' not in: " << e.what();
    }
  }
}

// These cases rely on how the writer lays out the sample: one FAT sector, and Workbook in
// consecutive sectors at the end of the file. Cutting 4096 bytes therefore takes away 8 of its 20
// sectors, which is an error, unlike a last sector cut short, which is tolerated further down. The
// correct byte order value is 0xFFFE. Since only one FAT sector is in use, the second slot at 0x4C
// + 4 is free for the cases that plant a bad id there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Malformed,
    ::testing::Values(MalformedCase{"EmptyFile",
                                    [](Bytes& f) { f.clear(); },
                                    nullptr,
                                    ErrorCode::NotCompoundFile,
                                    {"OLE2 signature", "0 bytes"}},
                      MalformedCase{"NoSignature",
                                    [](Bytes& f) {
                                      // PK is how a ZIP archive begins, so this resembles a newer
                                      // workbook format under the wrong name.
                                      f[0] = 'P';
                                      f[1] = 'K';
                                    },
                                    nullptr,
                                    ErrorCode::NotCompoundFile,
                                    {"not a compound file"}},
                      MalformedCase{"TruncatedHeader",
                                    [](Bytes& f) { f.resize(300); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"truncated header", "300 bytes", "512"}},
                      MalformedCase{"TruncatedBeforeTheDirectory",
                                    [](Bytes& f) { f.resize(SectorOffset(Get32(f, 0x30))); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"the directory", "past the end of the file"}},
                      MalformedCase{"TruncatedInsideAStream",
                                    [](Bytes& f) { f.resize(f.size() - 4096); },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"Workbook", "10000 bytes"}},
                      MalformedCase{"ByteOrder",
                                    [](Bytes& f) { Set16(f, 0x1C, 0xFEFF); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"byte order", "0xFEFF"}},
                      MalformedCase{"SectorShift",
                                    [](Bytes& f) { Set16(f, 0x1E, 10); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"sector shift is 10", "9 or 12"}},
                      MalformedCase{"MiniSectorShift",
                                    [](Bytes& f) { Set16(f, 0x20, 7); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"mini sector shift is 7"}},
                      MalformedCase{"MiniStreamCutoff",
                                    [](Bytes& f) { Set32(f, 0x38, 8192); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"cutoff is 8192"}},
                      MalformedCase{"FatChainLoops",
                                    [](Bytes& f) {
                                      // The start sector is kept because both the broken link and
                                      // its target are counted from it.
                                      const uint32_t s = WorkbookStart(f);
                                      // Sectors s to s + 5 are passed before the link goes back to
                                      // s + 2, which is where the 6 in the expected message comes
                                      // from.
                                      Set32(f, FatOffset(f, s + 5), s + 2);
                                    },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"Workbook", "loops back to sector", "after 6 sectors"}},
                      MalformedCase{"FatChainPastTheEnd",
                                    [](Bytes& f) { Set32(f, FatOffset(f, WorkbookStart(f) + 3), 70000); },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"sector 70000", "past the end"}},
                      MalformedCase{"StreamStartPastTheEnd",
                                    [](Bytes& f) { Set32(f, WorkbookEntry(f) + 0x74, 100000); },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"sector 100000", "past the end of the file"}},
                      MalformedCase{"StreamSizePastTheEnd",
                                    [](Bytes& f) { Set32(f, WorkbookEntry(f) + 0x78, 1000000000); },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"1000000000 bytes", "holds only"}},
                      MalformedCase{"StreamOverlapsTheDirectory",
                                    [](Bytes& f) { Set32(f, WorkbookEntry(f) + 0x74, Get32(f, 0x30)); },
                                    "Workbook",
                                    ErrorCode::CorruptContainer,
                                    {"belongs to the directory"}},
                      MalformedCase{"DirectoryLoops",
                                    [](Bytes& f) { Set32(f, WorkbookEntry(f) + 0x48, EntryIndex(f, "Small")); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"directory tree loops", "reached twice"}},
                      MalformedCase{"DirectoryLinksToItself",
                                    [](Bytes& f) {
                                      const uint32_t i = EntryIndex(f, "Small");
                                      // 0x44 is the left link of an entry and 0x48 the right one.
                                      // Here the entry becomes its own left child, the shortest
                                      // loop there is.
                                      Set32(f, EntryOffset(f, i) + 0x44, i);
                                    },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"directory tree loops"}},
                      MalformedCase{"DirectoryChainLoops",
                                    [](Bytes& f) {
                                      const uint32_t d = Get32(f, 0x30);
                                      // The directory's first sector names itself as its
                                      // successor, so the fault lies in the FAT chain and not in
                                      // the tree links of the entries.
                                      Set32(f, FatOffset(f, d), d);
                                    },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"the directory", "loops back to sector"}},
                      MalformedCase{"DirectoryStartsNowhere",
                                    [](Bytes& f) { Set32(f, 0x30, 0xFFFFFFFE); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"directory", "ENDOFCHAIN"}},
                      MalformedCase{"DirectoryOverlapsTheFat",
                                    [](Bytes& f) { Set32(f, 0x30, Get32(f, 0x4C)); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"belongs to the FAT"}},
                      MalformedCase{"RootEntryMissing",
                                    [](Bytes& f) { f[EntryOffset(f, 0) + 0x42] = 1; },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"entry 0 has type 1"}},
                      MalformedCase{"DifatLoops",
                                    [](Bytes& f) {
                                      // A DIFAT sector whose next link points to itself.
                                      const uint32_t s = WorkbookStart(f) + 4;
                                      // The header fields at 0x44 and 0x48 give the first DIFAT
                                      // sector and their number. A sector from the middle of
                                      // Workbook's data is borrowed for it, so the file keeps its
                                      // length.
                                      Set32(f, 0x44, s);
                                      Set32(f, 0x48, 1);
                                      // The first 127 slots are marked free, so that no leftover
                                      // stream data is taken for a FAT sector and reported before
                                      // the loop.
                                      for (size_t k = 0; k < 127; ++k) Set32(f, SectorOffset(s) + 4 * k, 0xFFFFFFFF);
                                      // The last four bytes of a DIFAT sector, at 508, link to the
                                      // next one.
                                      Set32(f, SectorOffset(s) + 508, s);
                                    },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"DIFAT chain loops back to sector"}},
                      MalformedCase{"DifatPastTheEnd",
                                    [](Bytes& f) {
                                      // The sample has far fewer than 5000 sectors, so the first
                                      // DIFAT sector the header announces cannot be there.
                                      Set32(f, 0x44, 5000);
                                      Set32(f, 0x48, 1);
                                    },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"DIFAT sector 0", "5000", "past the end"}},
                      MalformedCase{"DifatHoldsASpecialId",
                                    [](Bytes& f) { Set32(f, 0x4C + 4, 0xFFFFFFFD); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"DIFAT entry 1", "FATSECT"}},
                      MalformedCase{"FatSectorListedTwice",
                                    [](Bytes& f) { Set32(f, 0x4C + 4, Get32(f, 0x4C)); },
                                    nullptr,
                                    ErrorCode::CorruptContainer,
                                    {"already belongs to the FAT"}},
                      MalformedCase{"MiniChainLoops",
                                    [](Bytes& f) {
                                      // The MiniFAT's first sector: entry of mini sector 2 links back to 0.
                                      const uint32_t m = Get32(f, 0x3C);
                                      // The links of Small are found relative to its first mini
                                      // sector. Its 300 bytes need 5 mini sectors, but the third
                                      // now leads back to the first, so the chain closes before
                                      // the size is reached.
                                      Set32(f, SectorOffset(m) + 4 * (Get32(f, SmallEntry(f) + 0x74) + 2),
                                            Get32(f, SmallEntry(f) + 0x74));
                                    },
                                    "Small",
                                    ErrorCode::CorruptContainer,
                                    {"Small", "MiniFAT chain loops back"}},
                      MalformedCase{"MiniSectorPastTheMiniStream",
                                    [](Bytes& f) { Set32(f, SmallEntry(f) + 0x74, 400); },
                                    "Small",
                                    ErrorCode::CorruptContainer,
                                    {"mini sector 400", "past the end of the mini stream"}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Oddities met in real files that other readers accept and so must we.
struct TolerableCase {
  const char* label;
  // Edits the sample in place like the malformed cases, but the result still has to open.
  std::function<void(Bytes&)> change;
  size_t workbookBytes;  // what reading "Workbook" gives afterwards
};

class Tolerable : public ::testing::TestWithParam<TolerableCase> {};

// Besides the expected length of Workbook, this checks that the oddity leaves Small intact and
// that a view, if offered, agrees with the copy.
TEST_P(Tolerable, StillOpens) {
  Bytes file = SampleFile();
  GetParam().change(file);
  const CompoundFileReader reader(file);
  const Bytes workbook = reader.ReadStream("Workbook");
  ASSERT_EQ(workbook.size(), GetParam().workbookBytes);
  // Compares only as many bytes as were read: some cases give a shortened stream, which must be a
  // prefix of the original. The length was asserted just before.
  EXPECT_TRUE(std::equal(workbook.begin(), workbook.end(), kWorkbook.begin()));
  EXPECT_EQ(reader.ReadStream("Small"), kSmall);
  // A view in place is either the same bytes or not offered.
  if (const auto view = reader.ViewStream("Workbook")) {
    EXPECT_TRUE(std::equal(view->begin(), view->end(), workbook.begin(), workbook.end()));
  }
}

// The last sector ends with 240 bytes of padding. Cutting 200 bytes loses no data; cutting 400
// loses 160, leaving 9840. Ending the chain at the third sector leaves 3 * 512 = 1536 bytes. The
// other changes touch fields a reader can ignore: the high half of a size in version 3, a DIFAT
// start when the number of DIFAT sectors is zero, and ids that lead outside the file or the
// directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tolerable,
    ::testing::Values(
        TolerableCase{"Unchanged", [](Bytes&) {}, 10000},
        TolerableCase{"GarbageInHighSizeBitsOfVersion3",
                      [](Bytes& f) { Set32(f, WorkbookEntry(f) + 0x7C, 0xDEADBEEF); }, 10000},
        TolerableCase{"LastSectorCutShortAfterTheData", [](Bytes& f) { f.resize(f.size() - 200); }, 10000},
        TolerableCase{"LastSectorCutShortInsideTheData", [](Bytes& f) { f.resize(f.size() - 400); },
                      10000 - (400 - 240)},
        TolerableCase{"ChainEndsBeforeTheSize",
                      [](Bytes& f) { Set32(f, FatOffset(f, WorkbookStart(f) + 2), 0xFFFFFFFE); }, 1536},
        TolerableCase{"DifatEntryPastATruncatedEnd", [](Bytes& f) { Set32(f, 0x4C + 4, 9000); }, 10000},
        TolerableCase{"DifatStartZeroWithoutSectors", [](Bytes& f) { Set32(f, 0x44, 0); }, 10000},
        TolerableCase{"LinkPastTheDirectoryEnd", [](Bytes& f) { Set32(f, SmallEntry(f) + 0x44, 77); }, 10000}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A version-4 file (4096-byte sectors) built by hand: FAT in sector 0, directory in 1, MiniFAT
// in 2, the mini stream in 3 and a 5000-byte stream in 4 and 5.
TEST(CompoundFile, ReadsVersion4) {
  // In version 4 the header takes up a whole 4096-byte sector as well, so seven units hold the
  // header and sectors 0 to 5.
  constexpr size_t kBig = 4096;
  Bytes f(kBig * 7, 0);
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), sig, 8);
  Set16(f, 0x18, 0x3E);
  Set16(f, 0x1A, 4);
  Set16(f, 0x1C, 0xFFFE);
  // Sizes are stored as powers of two: 12 gives sectors of 4096 bytes, and the 6 below gives mini
  // sectors of 64.
  Set16(f, 0x1E, 12);
  Set16(f, 0x20, 6);
  // The number of directory sectors, a field version 3 leaves at zero.
  Set32(f, 0x28, 1);
  Set32(f, 0x2C, 1);
  Set32(f, 0x30, 1);
  Set32(f, 0x38, 4096);
  Set32(f, 0x3C, 2);
  Set32(f, 0x40, 1);
  // No DIFAT sectors: the chain is ended at once, and the count at 0x48 stays zero from the
  // initial fill.
  Set32(f, 0x44, 0xFFFFFFFE);
  // All 109 slots must be written. Left at zero, the unused ones would list sector 0 as a FAT
  // sector again and again.
  for (size_t i = 0; i < 109; ++i) Set32(f, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  auto sector = [&](uint32_t id) { return (id + 1) * kBig; };
  // Marks all 1024 entries free first; the six in use are set afterwards.
  for (size_t i = 0; i < 1024; ++i) Set32(f, sector(0) + 4 * i, 0xFFFFFFFF);
  // Sector 0 is the FAT itself and carries the mark for that. Sectors 1 to 3 are chains of one
  // sector each, and 4 leads to 5, which ends the big stream.
  const uint32_t fat[] = {0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 5, 0xFFFFFFFE};
  for (size_t i = 0; i < 6; ++i) Set32(f, sector(0) + 4 * i, fat[i]);
  for (size_t i = 0; i < 1024; ++i) Set32(f, sector(2) + 4 * i, 0xFFFFFFFF);
  // Mini sector 0 leads to 1, which ends the chain: 100 bytes need two mini sectors of 64.
  Set32(f, sector(2), 1);
  Set32(f, sector(2) + 4, 0xFFFFFFFE);
  // Fills one 128-byte directory entry. The name length is in bytes and includes the terminator,
  // so "Tiny" is stored as 10, and the 64-bit size is split into two halves.
  auto entry = [&](uint32_t index, const std::u16string& name, uint8_t type, uint32_t left, uint32_t right,
                   uint32_t child, uint32_t start, uint64_t size) {
    const size_t e = sector(1) + 128 * index;
    for (size_t k = 0; k < name.size(); ++k) Set16(f, e + 2 * k, name[k]);
    Set16(f, e + 0x40, static_cast<uint16_t>(2 * (name.size() + 1)));
    f[e + 0x42] = type;
    // Every node is black, which is enough for a reader that only follows the links.
    f[e + 0x43] = 1;
    Set32(f, e + 0x44, left);
    Set32(f, e + 0x48, right);
    Set32(f, e + 0x4C, child);
    Set32(f, e + 0x74, start);
    Set32(f, e + 0x78, static_cast<uint32_t>(size));
    Set32(f, e + 0x7C, static_cast<uint32_t>(size >> 32));
  };
  // A 4096-byte sector holds 32 entries. All are written as unused with no links before the real
  // ones replace the first three; zeros in the link fields would point to entry 0.
  for (uint32_t i = 0; i < 32; ++i) entry(i, u"", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
  // Type 5 is the root. Its child is entry 1, and its start and size describe the mini stream:
  // sector 3, two mini sectors long.
  entry(0, u"Root Entry", 5, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, 128);
  // Tiny is the left child because its shorter name sorts first. At 5000 bytes this stream is over
  // the cutoff, so its start of 4 is a regular sector.
  entry(1, u"Workbook", 2, 2, 0xFFFFFFFF, 0xFFFFFFFF, 4, 5000);
  // At 100 bytes it is below the cutoff, so its start of 0 counts mini sectors inside sector 3.
  entry(2, u"Tiny", 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 100);
  const Bytes big = Pattern(5000, 7), tiny = Pattern(100, 8);
  std::memcpy(f.data() + sector(4), big.data(), big.size());
  std::memcpy(f.data() + sector(3), tiny.data(), tiny.size());

  const CompoundFileReader reader(f);
  EXPECT_EQ(reader.SectorSize(), 4096u);
  EXPECT_EQ(reader.MajorVersion(), 4);
  EXPECT_EQ(reader.ReadStream("Workbook"), big);
  EXPECT_EQ(reader.ReadStream("Tiny"), tiny);

  // In version 4 the high 32 bits of a size count.
  Set32(f, sector(1) + 128 + 0x7C, 1);
  try {
    CompoundFileReader(f).ReadStream("Workbook");
    FAIL() << "a 4 GiB stream in a 28 KiB file was read";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::CorruptContainer) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("4294972296 bytes"));
  }
}

// --------------------------------------------------------------------------------------------
// Independent readers: xlrd's compdoc module and olefile read what we write.

TEST(CompoundFile, IndependentReadersReadWhatWeWrite) {
  const transita::test::TempDir tmp("transita-cfb");
  const std::filesystem::path dir = tmp.Path();
  std::vector<CompoundFileStream> streams = {
      {"Workbook", Pattern(9 * 1024 * 1024 + 3, 1)},  // needs DIFAT sectors
      {"\x05SummaryInformation", Pattern(4095, 2)},
      {"\x05DocumentSummaryInformation", Pattern(4096, 3)},
      {"Empty", {}},
  };
  // The sizes run from 0 to 2813 bytes in steps of 97, so all of these land in the mini stream,
  // most of them ending inside a mini sector. The seeds start at 10 to stay clear of those used
  // above.
  for (int i = 0; i < 30; ++i) streams.push_back({"S" + std::to_string(i), Pattern(i * 97, 10 + i)});
  const Bytes file = xls::WriteCompoundFile(streams);
  const auto path = dir / "out.cfb";
  xls::SaveFileAtomically(path, file);
  for (const auto& s : streams) {
    // The expected bytes are stored under the stream's index, since a name may hold a control
    // character. Taking the index from the address works only because s is a reference into the
    // vector.
    std::ofstream(dir / ("expect-" + std::to_string(&s - streams.data())), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.data.data()), static_cast<std::streamsize>(s.data.size()));
  }
  std::string names;
  // The names are passed in the order of the vector, matching the numbers of the expect files.
  // They contain no single quote, so plain quoting suffices for the shell.
  for (const auto& s : streams) names += " '" + s.name + "'";
  const std::string command = std::string("/usr/bin/python3 ") + TRANSITA_CFB_TEST_DIR + "/check_streams.py " +
                              path.string() + " " + dir.string() + names;
  // The script's exit status is the verdict; the command is printed so that a failure can be
  // repeated by hand.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Gnumeric opens a workbook whose FAT needs DIFAT sectors (a file over 7 MB).
TEST(CompoundFile, GnumericReadsAWorkbookNeedingDifatSectors) {
  TRANSITA_REQUIRE_TOOL(std::system("command -v ssconvert >/dev/null 2>&1") == 0,
                        "Gnumeric's ssconvert (package gnumeric)");
  const transita::test::TempDir tmp("transita-cfb");
  const std::filesystem::path dir = tmp.Path();
  xls::Workbook workbook;
  xls::Sheet& sheet = workbook.AddSheet("Data");
  // 240,000 cells, each with its own text, so that no two can share storage and the file grows
  // past what the header's FAT list can cover.
  constexpr uint32_t kRows = 24000, kCols = 10;
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kCols; ++c)
      sheet.SetText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c) + " ünïcode");
  }
  const auto path = dir / "big.xls";
  xls::SaveWorkbook(workbook, path);
  const Bytes file = xls::ReadFileBytes(path);
  // Offset 0x48 is the number of DIFAT sectors. Without this check the test could pass on a file
  // that became too small to exercise them.
  ASSERT_GT(Get32(file, 0x48), 0u) << "the file needs DIFAT sectors (" << file.size() << " bytes)";
  const std::string command = "ssconvert --export-type=Gnumeric_stf:stf_csv " + path.string() + " " +
                              (dir / "big.csv").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream csv(dir / "big.csv");
  std::string line, last;
  size_t lines = 0;
  while (std::getline(csv, line)) {
    ++lines;
    // Only the last row is kept, as it lies furthest into the data and would suffer first from a
    // wrong sector chain.
    last = line;
  }
  // No text holds a line break, so each row is exactly one line.
  EXPECT_EQ(lines, kRows);
  // rfind with position 0 tests for a prefix. Rows count from 0, so the last is 23999, and the
  // accented letters show that the text encoding survived.
  EXPECT_EQ(last.rfind("\"r23999c0 ünïcode\",\"r23999c1 ünïcode\"", 0), 0u) << last;
}

// --------------------------------------------------------------------------------------------
// The real-world workbooks: those xlrd opens open here with a workbook stream; the malformed
// ones open or fail with a clear error, never crash.

TEST(CompoundFile, RealWorldFiles) {
  const std::filesystem::path dir = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no real-world workbooks at " << dir;
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.path().extension() != ".xls") continue;
    ++files;
    const std::string name = item.path().filename();
    SCOPED_TRACE(name);
    const Bytes bytes = xls::ReadFileBytes(item.path());
    // The prefix bad_ marks files that may fail. For all others any error, at opening or at
    // reading, fails the test.
    const bool malformed = name.rfind("bad_", 0) == 0;
    try {
      const CompoundFileReader reader(bytes);
      // Workbooks of the older BIFF5 format keep their data in a stream called "Book".
      const char* stream = reader.HasStream("Workbook") ? "Workbook" : "Book";
      // Once a container opens it must hold a workbook stream, even if its name marks it as
      // malformed. Failing here ends the whole test, not just this file.
      ASSERT_TRUE(reader.HasStream(stream));
      const Bytes data = reader.ReadStream(stream);
      EXPECT_GT(data.size(), 100u);
      // No view is offered when the stream is scattered over the file or lies in the mini stream,
      // so its absence is no failure.
      if (const auto view = reader.ViewStream(stream)) {
        EXPECT_TRUE(std::equal(view->begin(), view->end(), data.begin(), data.end()));
      }
      for (const auto& other : reader.StreamNames()) {
        // Has its own try so that one unreadable stream does not keep the remaining ones from
        // being read.
        try {
          reader.ReadStream(other);
        } catch (const xls::Error& e) {
          EXPECT_TRUE(malformed) << other << ": " << e.what();
        }
      }
    } catch (const xls::Error& e) {
      EXPECT_TRUE(malformed) << e.what();
      // NotCompoundFile is not accepted here: even the malformed samples have to be recognised as
      // containers.
      EXPECT_EQ(e.code(), ErrorCode::CorruptContainer) << e.what();
    }
  }
  // Without this, a directory holding no workbooks would let the test pass without checking
  // anything.
  EXPECT_GT(files, 0);
}

TEST(CompoundFile, KnownRealWorldStreams) {
  const std::filesystem::path dir = std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no real-world workbooks at " << dir;
  struct Known {
    const char* file;
    // One of the names is written as two literals because the C of CompObj is a hex digit and
    // would otherwise become part of the escape before it.
    const char* stream;
    size_t bytes;
  };
  // Sizes as xlrd and olefile read them.
  for (const Known& k :
       {Known{"poi_WORKBOOK_in_capitals.xls", "Workbook", 61619}, Known{"poi_ar_org_apsme_form.xls", "Workbook", 21189},
        Known{"poi_61045_govdocs1_626534.xls", "Workbook", 6158}, Known{"old_sheetjs_biff5_RkNumber.xls", "Book", 7726},
        Known{"sheetjs_LONumbers.xls",
              "\x01"
              "CompObj",
              73}}) {
    SCOPED_TRACE(k.file);
    const Bytes bytes = xls::ReadFileBytes((dir / k.file).string());
    const CompoundFileReader reader(bytes);
    // Four of these sizes are above the cutoff and one, 73 bytes, is far below it, so both the FAT
    // and the MiniFAT paths are checked.
    EXPECT_EQ(reader.ReadStream(k.stream).size(), k.bytes);
  }
  const Bytes withMacros = xls::ReadFileBytes((dir / "sheetjs_BlankSheetTypes.xls").string());
  EXPECT_TRUE(CompoundFileReader(withMacros).HasStorage("_VBA_PROJECT_CUR"));
  const Bytes withObjects = xls::ReadFileBytes((dir / "poi_60460.xls").string());
  // The whole list is compared, so the root entry must not show up among the storages.
  EXPECT_EQ(CompoundFileReader(withObjects).StorageNames(), std::vector<std::string>{"MBD0435D8BE"});
}

// The fuzz corpus and every input the fuzzer ever broke the container with: each opens, or
// fails with an xls::Error, and each of its streams reads or fails the same way.
TEST(CompoundFile, FuzzCorpusAndCrashes) {
  int files = 0;
  for (const char* sub : {"corpus/xls", "crashes/xls"}) {
    const std::filesystem::path dir = std::filesystem::path(TRANSITA_FUZZ_DIR) / sub;
    // Either directory may be missing, for instance when no crash has been collected yet; the
    // count at the end still demands at least one file.
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      SCOPED_TRACE(item.path().string());
      ++files;
      const Bytes bytes = xls::ReadFileBytes(item.path());
      try {
        const CompoundFileReader reader(bytes);
        // Reached only if the container opened. Every stream is tried, even after an earlier one
        // has failed.
        for (const auto& name : reader.StreamNames()) {
          try {
            reader.ReadStream(name);
          } catch (const xls::Error& e) {
            // Once the file is open its signature has been accepted, so a stream can only fail as
            // corrupt.
            EXPECT_EQ(e.code(), ErrorCode::CorruptContainer) << e.what();
          }
        }
      } catch (const xls::Error& e) {
        // Random input may lack the signature, so both codes are fine here. An exception of
        // another type is not caught and fails the test.
        EXPECT_TRUE(e.code() == ErrorCode::CorruptContainer || e.code() == ErrorCode::NotCompoundFile) << e.what();
      }
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
