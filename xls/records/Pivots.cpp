// The pivot tables' ties to the workbook, read from their carried records (Pivots.h).
#include "xls/records/Pivots.h"

#include "xls/Error.h"
#include "xls/RecordReader.h"
#include "xls/Strings.h"

namespace xls::records {
namespace {

// DCONREF: the range (RefU: two rows of 16 bits, two columns of 8), then the workbook and
// sheet of the range as a DConFile (a count, then an XLUnicodeStringNoCch).
constexpr size_t kDConRefRangeBytes = 6;
// A DConFile of this workbook starts with this character, the sheet's name after it; one of
// another workbook starts with 1 and an encoded path.
constexpr char kSelfReference = 0x02;
// SXVIEW: the index of the cache at this offset; the counts of the table's name and of the data
// field's caption, then the name (an XLUnicodeStringNoCch).
constexpr size_t kViewCacheAt = 14;
constexpr size_t kViewNameCountAt = 40;

// Reads the fields of carried data through the bounded cursor.
class Fields {
 public:
  Fields(RecordId id, std::span<const uint8_t> data) : m_piece(data) {
    m_view.id = id;
    m_view.pieces = std::span<const std::span<const uint8_t>>(&m_piece, 1);
    m_view.size = data.size();
  }
  const RecordView& View() const { return m_view; }

 private:
  std::span<const uint8_t> m_piece;
  RecordView m_view;
};

// Where a DCONREF or DCONNAME keeps its DConFile: the bytes before its count, and the file text.
struct FilePart {
  size_t start = 0;  // offset of cchFile
  std::string text;  // "" when cchFile is 0 (a name of this workbook)
};

std::optional<FilePart> ReadFilePart(RecordId id, std::span<const uint8_t> data) {
  if (id != RecordId::DConRef && id != RecordId::DConName) return std::nullopt;
  const Fields fields(id, data);
  ByteCursor c(fields.View());
  try {
    FilePart part;
    if (id == RecordId::DConRef) {
      c.Skip(kDConRefRangeBytes);
    } else {
      std::string name;
      c.String16(name);
    }
    part.start = c.Position();
    const uint16_t count = c.U16();
    if (count > 0) c.StringChars(count, part.text);
    return part;
  } catch (const Error&) {
    return std::nullopt;  // too short for its own counts: nothing is read of it
  }
}

std::optional<std::string> NameOf(std::span<const uint8_t> dconName) {
  const Fields fields(RecordId::DConName, dconName);
  ByteCursor c(fields.View());
  try {
    std::string name;
    c.String16(name);
    return name;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::optional<DataSource> SourceOf(RecordId id, std::span<const uint8_t> data) {
  const std::optional<FilePart> file = ReadFilePart(id, data);
  if (!file) return std::nullopt;
  DataSource source;
  if (!file->text.empty()) {
    if (file->text[0] != kSelfReference) return std::nullopt;  // another workbook's
    source.sheet = file->text.substr(1);
  }
  if (id == RecordId::DConName) {
    std::optional<std::string> name = NameOf(data);
    if (!name) return std::nullopt;
    source.name = std::move(*name);
  } else if (source.sheet.empty()) {
    return std::nullopt;  // a range needs its sheet
  }
  return source;
}

std::optional<std::vector<uint8_t>> RenamedSource(RecordId id, std::span<const uint8_t> data, std::string_view from,
                                                  std::string_view to) {
  const std::optional<FilePart> file = ReadFilePart(id, data);
  if (!file || file->text.empty() || file->text[0] != kSelfReference ||
      !EqualsIgnoreCase(std::string_view(file->text).substr(1), from))
    return std::nullopt;
  const std::u16string sheet = ToUtf16(to);
  const bool wide = !IsLatin1(to);
  std::vector<uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(file->start));
  PutU16(out, static_cast<uint16_t>(sheet.size() + 1));
  out.push_back(wide ? 1 : 0);
  std::u16string text = std::u16string(1, static_cast<char16_t>(kSelfReference)) + sheet;
  for (char16_t u : text) {
    if (wide)
      PutU16(out, static_cast<uint16_t>(u));
    else
      out.push_back(static_cast<uint8_t>(u));
  }
  // A self-reference is followed by one unused character.
  for (int i = 0; i < (wide ? 2 : 1); ++i) out.push_back(0);
  return out;
}

std::optional<PivotView> ViewOf(std::span<const uint8_t> sxview) {
  const Fields fields(RecordId::SxView, sxview);
  ByteCursor c(fields.View());
  try {
    PivotView view;
    c.Skip(kViewCacheAt);
    view.cache = c.U16();
    c.Skip(kViewNameCountAt - kViewCacheAt - 2);
    const uint16_t nameCount = c.U16();
    c.U16();  // the data field's caption
    c.StringChars(nameCount, view.name);
    return view;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::vector<std::vector<DataSource>> CacheSources(std::span<const GlobalsRecord> globals) {
  std::vector<std::vector<DataSource>> caches;
  for (const GlobalsRecord& r : globals) {
    if (r.id == RecordId::SxStreamId) {
      caches.emplace_back();
      continue;
    }
    if (caches.empty()) continue;
    if (std::optional<DataSource> source = SourceOf(r.id, r.data)) caches.back().push_back(std::move(*source));
  }
  return caches;
}

}  // namespace xls::records
