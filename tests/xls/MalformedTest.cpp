// Malformed Workbook streams: each case breaks a valid stream in one way and expects a clear
// error naming the record, offset or counts, never a crash or a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/Reader.h"
#include "xls/RecordIds.h"
#include "xls/Writer.h"

namespace {

using ::testing::HasSubstr;

using Bytes = std::vector<uint8_t>;

// Builds the stream the cases break. It must contain every record they look for: the texts give
// SST and LABELSST records, and the name that refers to a sheet gives an EXTERNSHEET.
Bytes ValidStream() {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  for (uint32_t r = 0; r < 50; ++r) {
    s.SetText(r, 0, "text " + std::to_string(r));
    s.SetNumber(r, 1, r * 1.5);
  }
  wb.SetName({"N", xls::BuiltInName::None, std::nullopt, false, {xls::ParseArea(wb, "S!$A$1:$B$2")}});
  return xls::WriteWorkbookStream(wb);
}

// Walks the stream from header to header and returns the offset of the first record with this id.
// The offset is that of the header, so callers add 2 for the length field and 4 for the first body
// byte. A missing record fails the test but still returns 0, and the caller then goes on with the
// start of the stream.
size_t FindRecord(const Bytes& s, xls::RecordId id) {
  size_t pos = 0;
  while (pos + 4 <= s.size()) {
    uint16_t rid = static_cast<uint16_t>(s[pos] | (s[pos + 1] << 8));
    if (rid == static_cast<uint16_t>(id)) return pos;
    // A header is the id and the body length, two little-endian bytes each. A record with a body
    // of 8 bytes therefore puts the next header 12 bytes further on.
    pos += 4 + (s[pos + 2] | (s[pos + 3] << 8));
  }
  ADD_FAILURE() << "record " << xls::RecordName(id) << " not found";
  return 0;
}

// Overwrites two bytes in little-endian order, so 9000 (0x2328) is stored as 28 23. The stream
// does not grow: at + 1 must lie inside it.
void Put16(Bytes& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first, which makes the four bytes little-endian as a whole.
void Put32(Bytes& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

// One way to break the stream. breakIt changes its copy in place, and both the error code and a
// part of the message must match, so that a case cannot pass through an unrelated error with the
// same code.
struct BrokenCase {
  const char* label;
  std::function<void(Bytes&)> breakIt;
  xls::ErrorCode code;
  const char* messagePart;
};

TEST(Malformed, BrokenStreamsGiveClearErrors) {
  const std::vector<BrokenCase> cases = {
      {"cut inside a record", [](Bytes& s) { s.resize(FindRecord(s, xls::RecordId::Sst) + 10); },
       xls::ErrorCode::CorruptRecord, "stream ends"},
      {"cut inside a header", [](Bytes& s) { s.resize(FindRecord(s, xls::RecordId::Sst) + 2); },
       xls::ErrorCode::CorruptRecord, "cut short"},
      {"length over 8224", [](Bytes& s) { Put16(s, FindRecord(s, xls::RecordId::Sst) + 2, 9000); },
       xls::ErrorCode::CorruptRecord, "at most 8224"},
      {"SST count lies", [](Bytes& s) { Put32(s, FindRecord(s, xls::RecordId::Sst) + 8, 5000); },
       xls::ErrorCode::CorruptRecord, "promises 5000 strings"},
      {"string longer than its record", [](Bytes& s) { Put16(s, FindRecord(s, xls::RecordId::Sst) + 12, 60000); },
       xls::ErrorCode::CorruptRecord, "run past its end"},
      {"shared string index out of range", [](Bytes& s) { Put32(s, FindRecord(s, xls::RecordId::LabelSst) + 10, 999); },
       xls::ErrorCode::CorruptRecord, "refers to shared string 999"},
      {"sheet offset past the end",
       [](Bytes& s) { Put32(s, FindRecord(s, xls::RecordId::BoundSheet) + 4, 0x7FFFFFF0); },
       xls::ErrorCode::CorruptRecord, "past the end"},
      {"sheet offset not at a BOF",
       [](Bytes& s) {
         Put32(s, FindRecord(s, xls::RecordId::BoundSheet) + 4,
               static_cast<uint32_t>(FindRecord(s, xls::RecordId::Sst)));
       },
       xls::ErrorCode::CorruptRecord, "does not start with a BOF"},
      {"column past IV", [](Bytes& s) { Put16(s, FindRecord(s, xls::RecordId::LabelSst) + 6, 300); },
       xls::ErrorCode::CorruptRecord, "column 300"},
      {"no EOF", [](Bytes& s) { s.resize(s.size() - 4); }, xls::ErrorCode::CorruptRecord, "without an EOF"},
      {"BIFF5 BOF", [](Bytes& s) { Put16(s, 4, 0x0500); }, xls::ErrorCode::OldFormat, "BIFF5"},
      {"encrypted",
       [](Bytes& s) {
         Put16(s, FindRecord(s, xls::RecordId::InterfaceHdr), static_cast<uint16_t>(xls::RecordId::FilePass));
       },
       xls::ErrorCode::Encrypted, "encrypted"},
      {"a sheet's records zeroed (a damaged sector)",
       [](Bytes& s) {
         // From the first cell on, as many whole records as fill about a sector: the records
         // after them still line up, so only the zeros tell that cells are gone.
         const size_t from = FindRecord(s, xls::RecordId::LabelSst);
         size_t to = from;
         while (to - from < 512) to += 4 + (s[to + 2] | (s[to + 3] << 8));
         std::memset(s.data() + from, 0, to - from);
       },
       xls::ErrorCode::CorruptRecord, "the sheet 'S' holds zeroed bytes at offset"},
      {"EXTERNSHEET count lies", [](Bytes& s) { Put16(s, FindRecord(s, xls::RecordId::ExternSheet) + 4, 3000); },
       xls::ErrorCode::CorruptRecord, "EXTERNSHEET"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes s = ValidStream();
    c.breakIt(s);
    try {
      xls::ReadWorkbookStream(s);
      ADD_FAILURE() << "read without an error";
    } catch (const xls::Error& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.messagePart));
    }
  }
}

// Sheet substreams may not share or overlap their bytes (each is parsed once).
TEST(Malformed, SheetsSharingOrOverlappingTheirRecords) {
  xls::Workbook wb;
  wb.AddSheet("One").SetText(0, 0, "a");
  wb.AddSheet("Two").SetText(0, 0, "b");
  Bytes good = xls::WriteWorkbookStream(wb);
  size_t first = FindRecord(good, xls::RecordId::BoundSheet);
  // The BOUNDSHEET records follow each other, so the second starts after the first one's 4 header
  // bytes and its body.
  size_t second = first + 4 + (good[first + 2] | (good[first + 3] << 8));
  // Bytes 4 to 7 of the record hold the offset of the first sheet's BOF, lowest byte first.
  uint32_t oneStart = static_cast<uint32_t>(good[first + 4] | (good[first + 5] << 8) | (good[first + 6] << 16) |
                                            (good[first + 7] << 24));
  struct Case {
    const char* label;
    uint32_t secondOffset;
    const char* message;
  };
  // The second sheet is pointed at the first one's start, then 20 bytes into it. Both must be
  // reported as sharing or overlapping, which the expected messages tell apart.
  const std::vector<Case> cases = {
      {"same offset", oneStart, "both start at offset"},
      {"inside the first", oneStart + 20, "before the next sheet begins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes s = good;
    // Only the second sheet's offset changes; the records of both sheets stay where they were.
    Put32(s, second + 4, c.secondOffset);
    try {
      xls::ReadWorkbookStream(s);
      ADD_FAILURE() << "read";
    } catch (const xls::Error& e) {
      EXPECT_EQ(e.code(), xls::ErrorCode::CorruptRecord);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A CONTINUE that goes on with a string must start with a valid option byte.
TEST(Malformed, ContinueWithBadOptionByte) {
  xls::Workbook wb;
  xls::Sheet& s = wb.AddSheet("S");
  s.SetText(0, 0, std::string(9000, 'q'));  // a string split over SST and CONTINUE
  Bytes stream = xls::WriteWorkbookStream(wb);
  // The long text is the only one in the workbook and exceeds the 8224 bytes a record may hold, so
  // the first CONTINUE found is the one carrying its rest.
  size_t cont = FindRecord(stream, xls::RecordId::Continue);
  // The first body byte of such a CONTINUE says whether the characters that follow take one byte
  // or two. 0x7E has bits set that this flag does not use.
  stream[cont + 4] = 0x7E;
  try {
    xls::ReadWorkbookStream(stream);
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::CorruptRecord);
    EXPECT_THAT(e.what(), HasSubstr("option byte"));
  }
  // Zero means one byte per character, which is right for "q". The text then reads back whole,
  // which shows that the option byte alone caused the error.
  stream[cont + 4] = 0x00;
  EXPECT_EQ(xls::ReadWorkbookStream(stream).GetSheet(0).GetCell(0, 0).text, std::string(9000, 'q'));
}

// Every single-byte corruption of a small workbook is read or refused with xls::Error, and
// the error blames the workbook (a corrupt record, an old format, encryption), never the caller
// or the disk; nothing else escapes the reader. A workbook that reads is one the writer can
// write again, and what it writes reads back with the same sheets. The flips give both
// outcomes, so neither half holds vacuously.
TEST(Malformed, NoByteFlipCrashes) {
  const Bytes good = ValidStream();
  size_t read = 0, refused = 0;
  for (size_t at = 0; at < good.size(); at += 3) {
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x3C)}) {
      Bytes s = good;
      s[at] = v;
      const std::string flip = "byte " + std::to_string(at) + " set to " + std::to_string(v);
      xls::Workbook wb;
      try {
        wb = xls::ReadWorkbookStream(s);
        ++read;
      } catch (const xls::Error& e) {
        ++refused;
        EXPECT_THAT(e.code(), ::testing::AnyOf(xls::ErrorCode::CorruptRecord, xls::ErrorCode::OldFormat,
                                               xls::ErrorCode::Encrypted))
            << flip << ": " << xls::ErrorCodeName(e.code()) << ": " << e.what();
        EXPECT_STRNE(e.what(), "") << flip;
        continue;
      } catch (const std::exception& e) {
        ADD_FAILURE() << flip << ": not an xls::Error: " << e.what();
        continue;
      } catch (...) {
        ADD_FAILURE() << flip << ": not an xls::Error";
        continue;
      }
      if (wb.IsReadOnly() || wb.SheetCount() == 0) continue;
      try {
        const xls::Workbook back = xls::ReadWorkbookStream(xls::WriteWorkbookStream(wb));
        EXPECT_EQ(back.SheetCount(), wb.SheetCount()) << flip;
      } catch (const std::exception& e) {
        ADD_FAILURE() << flip << ": read, but its copy fails: " << e.what();
      }
    }
  }
  EXPECT_GT(read, 0u);
  EXPECT_GT(refused, 0u);
}

TEST(Malformed, NotAnXlsFile) {
  const std::string text = "this is plain text, not a workbook";
  try {
    xls::ReadWorkbook(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::NotCompoundFile);
  }
  // A compound file without a Workbook stream, and one with a "Book" stream whose BOF says
  // BIFF5 (the BOF tells the version, not the stream's name).
  Bytes other = xls::WriteCompoundFile({{"Something", Bytes(10, 1)}});
  // The stream is a single BOF: id 0x0809, a body of 8 bytes, then version 0x0500, all
  // little-endian.
  Bytes book = xls::WriteCompoundFile({{"Book", Bytes{0x09, 0x08, 8, 0, 0x00, 0x05, 0x05, 0x00, 0, 0, 0, 0}}});
  try {
    xls::ReadWorkbook(other);
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::NoWorkbookStream);
  }
  try {
    xls::ReadWorkbook(book);
    FAIL();
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::OldFormat);
  }
}

}  // namespace
