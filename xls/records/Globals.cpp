// The globals codec: the frame of every substream, the workbook-wide settings, the sheet
// list and the shared strings, read into the model and written from it.
#include "xls/records/Globals.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "xls/Error.h"
#include "xls/Limits.h"
#include "xls/RecordIds.h"
#include "xls/Strings.h"
#include "xls/records/Context.h"

namespace xls::records {
namespace {

// BOF: version, substream kind, build, year, file history flags, lowest version.
constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBuild = 0x0DBB, kYear = 0x07CC;
constexpr uint32_t kFileHistory = 0x00000041, kLowestVersion = 0x00000006;

// BOUNDSHEET: the visibility (two bits) and the sheet's type.
constexpr uint8_t kVisibilityMask = 0x03;
enum SheetType : uint8_t { kWorksheet = 0x00, kMacroSheet = 0x01, kChartSheet = 0x02, kVbaModule = 0x06 };

// WINDOW1: position and size of the window (8 bytes), options, then these fields.
constexpr size_t kWindow1Size = 18;
constexpr size_t kWindow1ActiveTab = 10, kWindow1FirstTab = 12, kWindow1SelectedTabs = 14;
constexpr uint8_t kDefaultWindow1[kWindow1Size] = {0xE0, 0x01, 0x5A, 0x00, 0xCF, 0x3F, 0x4E, 0x2A, 0x38,
                                                   0x00, 0,    0,    0,    0,    1,    0,    0x58, 0x02};

// The header the writer gives every file.
constexpr uint16_t kInterfaceCodePage = 0x04B0;  // UTF-16
constexpr uint16_t kCodePageUtf16 = 1200;
constexpr char kWriteAccessUser[] = "Transita";
constexpr size_t kWriteAccessSize = 112;  // the user name padded with spaces
constexpr uint16_t kBuiltInFunctionGroups = 14;

std::string Hex(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

}  // namespace

uint16_t ReadBof(const RecordView& r, const std::string& where) {
  if (r.id == RecordId::BofBiff2 || r.id == RecordId::BofBiff3 || r.id == RecordId::BofBiff4)
    throw Error(ErrorCode::OldFormat,
                "the workbook is in an Excel 2-4 format (BIFF2-4); only Excel 97-2003 (BIFF8) workbooks can be read");
  if (r.id != RecordId::Bof)
    throw Error(ErrorCode::CorruptRecord, where + " at offset " + std::to_string(r.offset) +
                                              " does not start with a BOF record but with " + RecordLabel(r.id));
  ByteCursor c(r);
  uint16_t version = c.U16();
  if (version != kBiff8)
    throw Error(ErrorCode::OldFormat, "the workbook is in the Excel 5/95 format (BIFF5, BOF version 0x" + Hex(version) +
                                          "); only Excel 97-2003 (BIFF8) workbooks can be read");
  return c.U16();
}

uint16_t BofKind(const RecordView& r) {
  ByteCursor c(r);
  c.U16();
  return c.U16();
}

void ReadGlobalsBof(const RecordView& r) {
  uint16_t kind = ReadBof(r, "the Workbook stream");
  if (kind != kBofGlobals)
    throw Error(ErrorCode::CorruptRecord,
                "the Workbook stream's first BOF has type 0x" + Hex(kind) + " instead of workbook globals (0x0005)");
}

void WriteBof(RecordWriter& w, uint16_t kind) {
  w.Begin(RecordId::Bof);
  w.U16(kBiff8);
  w.U16(kind);
  w.U16(kBuild);
  w.U16(kYear);
  w.U32(kFileHistory);
  w.U32(kLowestVersion);
  w.End();
}

void WriteEof(RecordWriter& w) {
  w.Begin(RecordId::Eof);
  w.End();
}

// BOUNDSHEET: the stream offset of the sheet's BOF, visibility, type, name.
void ReadBoundSheet(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  BoundSheet s;
  s.offset = c.U32();
  s.visibility = c.U8() & kVisibilityMask;
  s.type = c.U8();
  c.String8(s.name);
  in.sheets.push_back(std::move(s));
}

void CreateSheets(GlobalsReader& in) {
  Workbook& wb = in.workbook;
  bool activeSet = false;
  for (size_t i = 0; i < in.sheets.size(); ++i) {
    BoundSheet& s = in.sheets[i];
    if (s.type != kWorksheet || s.dialog) {
      KeptSheet kept;
      kept.name = s.name;
      kept.type = s.type;
      kept.visibility = s.visibility;
      kept.before = wb.SheetCount();
      s.keptIndex = static_cast<int>(wb.KeptSheets().size());
      wb.KeptSheets().push_back(std::move(kept));
      continue;
    }
    // Names beyond Excel's own rules (too long, characters it refuses, two alike) are kept
    // as the file has them.
    Sheet* sheet = &wb.AppendSheetUnchecked(s.name);
    sheet->SetVisibility(static_cast<SheetVisibility>(s.visibility > 2 ? 1 : s.visibility));
    s.modelIndex = static_cast<int>(wb.SheetCount() - 1);
    if (i == in.activeTab || (!activeSet && i > in.activeTab)) {
      wb.SetActiveSheet(wb.SheetCount() - 1);
      activeSet = true;
    }
  }
}

void WriteBoundSheets(RecordWriter& w, const Workbook& wb, const std::vector<Tab>& tabs,
                      std::vector<size_t>& offsetAt) {
  offsetAt.clear();
  for (const Tab& t : tabs) {
    w.Begin(RecordId::BoundSheet);
    offsetAt.push_back(w.Position());
    w.U32(0);
    if (t.kept) {
      const KeptSheet& k = wb.KeptSheets()[t.index];
      w.U8(k.visibility);
      w.U8(k.type);
      w.String8(k.name);
    } else {
      const Sheet& s = wb.GetSheet(t.index);
      w.U8(static_cast<uint8_t>(s.Visibility()));
      w.U8(kWorksheet);
      w.String8(s.Name());
    }
    w.End();
  }
}

// WINDOW1 is kept as read for the window's position and size; the active tab is the model's.
void ReadWindow1(GlobalsReader& in, const RecordView& r) {
  in.workbook.Window1() = r.Joined();
  if (r.size >= kWindow1ActiveTab + 2) {
    ByteCursor c(r);
    c.Skip(kWindow1ActiveTab);
    in.activeTab = c.U16();
  }
}

void WriteWindow1(RecordWriter& w, const Workbook& wb, uint16_t activeTab) {
  std::vector<uint8_t> bytes = wb.Window1();
  if (bytes.size() != kWindow1Size) bytes.assign(kDefaultWindow1, kDefaultWindow1 + kWindow1Size);
  auto put16 = [&](size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  uint16_t active = activeTab;
  put16(kWindow1ActiveTab, active);
  uint16_t first = static_cast<uint16_t>(bytes[kWindow1FirstTab] | (bytes[kWindow1FirstTab + 1] << 8));
  if (first > active) put16(kWindow1FirstTab, 0);
  put16(kWindow1SelectedTabs, 1);
  w.Record(RecordId::Window1, bytes);
}

void WriteWindowDefaults(RecordWriter& w) {
  w.Record16(RecordId::Backup, 0);
  w.Record16(RecordId::HideObj, 0);
}

void ReadDateMode(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  in.workbook.SetUses1904Dates(c.U16() == 1);
}

void WriteDateMode(RecordWriter& w, const Workbook& wb) { w.Record16(RecordId::DateMode, wb.Uses1904Dates() ? 1 : 0); }

void WritePrecision(RecordWriter& w) { w.Record16(RecordId::Precision, 1); }

void WriteHeader(RecordWriter& w, size_t tabCount) {
  w.Record16(RecordId::InterfaceHdr, kInterfaceCodePage);
  w.Record16(RecordId::Mms, 0);
  w.Begin(RecordId::InterfaceEnd);
  w.End();
  w.Begin(RecordId::WriteAccess);
  w.U16(sizeof kWriteAccessUser - 1);
  w.U8(0);
  for (size_t i = 0; i + 1 < sizeof kWriteAccessUser; ++i) w.U8(static_cast<uint8_t>(kWriteAccessUser[i]));
  while (w.RecordOffset() - 4 < kWriteAccessSize) w.U8(' ');
  w.End();
  w.Record16(RecordId::CodePage, kCodePageUtf16);
  w.Record16(RecordId::Dsf, 0);
  w.Begin(RecordId::TabId);
  for (size_t i = 0; i < tabCount; ++i) w.U16(static_cast<uint16_t>(i + 1));
  w.End();
  w.Record16(RecordId::FnGroupCount, kBuiltInFunctionGroups);
}

void WriteCalcSettings(RecordWriter& w) {
  w.Record16(RecordId::CalcMode, 1);     // automatic
  w.Record16(RecordId::CalcCount, 100);  // iterations
  w.Record16(RecordId::RefMode, 1);      // A1 references
  w.Record16(RecordId::Iteration, 0);
  w.Begin(RecordId::Delta);
  w.F64(0.001);
  w.End();
  w.Record16(RecordId::SaveRecalc, 1);
}

SharedStrings MapSharedStrings(const Workbook& wb) {
  SharedStrings sst;
  const StringPool& pool = wb.Strings();
  std::vector<uint64_t> used((pool.Size() + 63) / 64, 0);
  for (size_t i = 0; i < wb.SheetCount(); ++i)
    for (const Row& r : wb.GetSheet(i).Rows())
      for (const Cell& c : r.cells)
        if (c.Type() == CellType::Text) {
          used[c.StringIndex() / 64] |= uint64_t{1} << (c.StringIndex() % 64);
          ++sst.total;
        }
  for (uint64_t bits : used) sst.unique += static_cast<uint32_t>(__builtin_popcountll(bits));
  if (sst.unique == pool.Size()) return sst;  // every text: the SST is the pool
  sst.index.assign(pool.Size(), SharedStrings::kNotInSst);
  uint32_t next = 0;
  for (uint32_t s = 0; s < pool.Size(); ++s)
    if (used[s / 64] & (uint64_t{1} << (s % 64))) sst.index[s] = next++;
  return sst;
}

// SST: the total of text cells, the number of strings, then the strings (their rich-text runs
// and phonetic guides kept with them in the pool).
void ReadSst(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  c.U32();  // total references
  uint32_t unique = c.U32();
  StringPool& pool = in.workbook.Strings();
  // Capped before allocating: every string takes at least 3 bytes.
  size_t cap = std::min<size_t>(unique, c.Remaining() / 3 + 1);
  pool.Reserve(pool.Size() + cap, c.Remaining());
  in.sstBase = pool.Size();
  std::vector<uint8_t> extra;
  for (uint32_t i = 0; i < unique; ++i) {
    if (c.Remaining() == 0)
      c.Fail("it promises " + std::to_string(unique) + " strings but holds only " + std::to_string(i));
    in.text.clear();
    c.String16Keeping(in.text, extra);
    uint32_t index = pool.AddUnique(in.text);
    if (!extra.empty()) pool.SetExtra(index, std::move(extra));
  }
  in.sstCount = unique;
}

namespace {

// Whether every byte is below 0x80, eight at a time: a long text is tested as fast as copied.
bool IsAscii(std::string_view text) {
  size_t i = 0;
  uint64_t any = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ull) == 0;
}

}  // namespace

// SST with CONTINUE records: a string's header (count and option byte) never splits; its
// characters may, and the CONTINUE then starts with a new option byte. EXTSST indexes it.
void WriteSst(RecordWriter& w, const StringPool& pool, const SharedStrings& sst) {
  uint32_t perBucket = std::max<uint32_t>(8, (sst.unique + 127) / 128);
  std::vector<std::pair<uint32_t, uint16_t>> buckets;
  w.Begin(RecordId::Sst);
  w.U32(sst.total);
  w.U32(sst.unique);
  uint32_t k = 0;
  std::u16string wide;
  std::vector<uint8_t> narrow;     // a Latin-1 text's 8-bit characters
  std::vector<uint8_t> wideBytes;  // another text's UTF-16LE
  for (uint32_t s = 0; s < pool.Size(); ++s) {
    if (sst.Of(s) == SharedStrings::kNotInSst) continue;
    std::string_view text = pool.Get(s);
    const bool ascii = IsAscii(text);
    bool latin = ascii || IsLatin1(text);
    // Rich-text runs and phonetic data kept from the file: [runs u16][length u32][bytes].
    const std::vector<uint8_t>* extra = pool.Extra(s);
    uint16_t runs = extra ? static_cast<uint16_t>((*extra)[0] | ((*extra)[1] << 8)) : 0;
    uint32_t phonetic = extra ? static_cast<uint32_t>((*extra)[2] | ((*extra)[3] << 8) | ((*extra)[4] << 16) |
                                                      (static_cast<uint32_t>((*extra)[5]) << 24))
                              : 0;
    // The header and the first character stay together in one record. A string with runs
    // starts a new record when the whole of it fits there but not here: some readers (xlrd)
    // cannot follow runs that continue into the next record.
    size_t whole = 0;
    if (extra) {
      size_t units = static_cast<size_t>(Utf16Length(text));
      whole = 9 + (latin ? units : 2 * units) + extra->size() - 6;
    }
    if (w.RecordSpace() < (extra ? 11u : 5u) || (extra && whole > w.RecordSpace() && whole <= 8224)) {
      w.End();
      w.Begin(RecordId::Continue);
    }
    if (k % perBucket == 0)
      buckets.emplace_back(static_cast<uint32_t>(w.Position()), static_cast<uint16_t>(w.RecordOffset()));
    ++k;
    // The characters as the record holds them: 8-bit (the text itself when it is ASCII) or
    // UTF-16LE. They are copied in runs, a record's space at a time; a CONTINUE record goes on
    // with the option byte of the characters' form.
    std::span<const uint8_t> bytes;
    size_t units = 0;
    if (ascii) {
      bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      units = text.size();
    } else if (latin) {
      narrow.clear();
      for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80 || i + 1 >= text.size()) {
          narrow.push_back(c);
        } else {
          narrow.push_back(static_cast<uint8_t>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
        }
      }
      bytes = narrow;
      units = narrow.size();
    } else {
      wide = ToUtf16(text);
      units = wide.size();
      wideBytes.resize(2 * units);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(wideBytes.data(), wide.data(), wideBytes.size());
      } else {
        for (size_t i = 0; i < units; ++i) {
          wideBytes[2 * i] = static_cast<uint8_t>(wide[i]);
          wideBytes[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
        }
      }
      bytes = wideBytes;
    }
    w.U16(static_cast<uint16_t>(units));
    w.U8(static_cast<uint8_t>((latin ? 0 : 1) | (runs ? 0x08 : 0) | (phonetic ? 0x04 : 0)));
    if (runs) w.U16(runs);
    if (phonetic) w.U32(phonetic);
    size_t at = 0;  // in units
    while (at < units) {
      size_t n = latin ? std::min(units - at, w.RecordSpace()) : std::min(units - at, w.RecordSpace() / 2);
      // A surrogate pair stays in one record.
      if (!latin && n > 0 && at + n < units && wide[at + n - 1] >= 0xD800 && wide[at + n - 1] <= 0xDBFF) --n;
      if (n == 0) {
        w.End();
        w.Begin(RecordId::Continue);
        w.U8(latin ? 0 : 1);
        continue;
      }
      const size_t unit = latin ? 1 : 2;
      w.Append(bytes.subspan(at * unit, n * unit));
      at += n;
    }
    if (extra) {
      // Runs and phonetic data go on into a CONTINUE as they are, without an option byte.
      std::span<const uint8_t> tail(extra->data() + 6, extra->size() - 6);
      while (!tail.empty()) {
        if (w.RecordSpace() == 0) {
          w.End();
          w.Begin(RecordId::Continue);
        }
        size_t n = std::min(tail.size(), w.RecordSpace());
        w.Append(tail.first(n));
        tail = tail.subspan(n);
      }
    }
  }
  w.End();
  w.Begin(RecordId::ExtSst);
  w.U16(static_cast<uint16_t>(perBucket));
  for (const auto& [pos, offset] : buckets) {
    w.U32(pos);
    w.U16(offset);
    w.U16(0);
  }
  w.End();
}

}  // namespace xls::records
