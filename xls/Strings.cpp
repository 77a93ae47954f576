// UTF-8/UTF-16 conversion and the workbook's string pool.
#include "xls/Strings.h"

#include <algorithm>
#include <cstring>

#include "xls/Error.h"

namespace xls {
namespace {

// Decodes one code point at text[i]; returns false on invalid UTF-8. Advances i.
bool NextCodePoint(std::string_view text, size_t& i, uint32_t& cp) {
  // Reads text[i] at once, so i must be below the size. On failure i stays where it was, and
  // callers that go on after a bad byte step over it themselves; cp may then hold a partial value.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  unsigned char c = s[i];
  if (c < 0x80) {
    cp = c;
    ++i;
    return true;
  }
  int extra;
  // The smallest code point that needs this many bytes. It catches overlong forms: C0 80 decodes
  // to 0, which is below 0x80, so it is refused.
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return false;
  if (i + static_cast<size_t>(extra) >= n) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

// Folds by arithmetic, one code point to one, in some Latin, Greek, Cyrillic and full-width
// ranges; the others come back unchanged.
uint32_t FoldCase(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0x80) return cp;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  if (cp >= 0x100 && cp <= 0x17F && cp != 0x130 && cp != 0x131 && cp != 0x138 && cp != 0x149 && cp != 0x17F) {
    // In these two stretches the capitals are the odd code points, so 0x139 becomes 0x13A and
    // 0x13A stays. Outside them the even ones are moved, so 0x100 becomes 0x101.
    bool oddLower = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if (oddLower) return (cp % 2 == 1) ? cp + 1 : cp;
    return (cp % 2 == 0) ? cp + 1 : cp;
  }
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;  // full-width Latin
  return cp;
}

// 64-bit hash of a text, eight bytes at a time, with a strong final mix (all bits matter:
// the low ones pick the slot, the high ones are the tag compared before the texts).
uint64_t HashText(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  // The length goes into the start value because the tail is padded with zeros: without it, "a"
  // and "a" followed by a zero byte would hash alike.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xC2B2AE3D27D4EB4Full);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w * 0x87C37B91114253D5ull)) * 0x4CF5AD432745937Full;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < n; ++i) tail |= static_cast<uint64_t>(p[i]) << (8 * i);
  h = (h ^ (tail * 0x87C37B91114253D5ull)) * 0x4CF5AD432745937Full;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Returns -1 at the first invalid sequence. Code points from 0x10000 up count as two units, a
// surrogate pair, so "a" followed by U+1F600 has length 3.
int64_t Utf16Length(std::string_view utf8) {
  int64_t units = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++units;
      ++i;
      continue;
    }
    uint32_t cp;
    if (!NextCodePoint(utf8, i, cp)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

// Looks at lead bytes only and expects valid UTF-8. The leads C2 and C3 cover U+0080 to U+00FF;
// the byte after one is skipped, as it would otherwise be taken for a lead and refused.
bool IsLatin1(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80 && c != 0xC2 && c != 0xC3) return false;
    if (c >= 0x80) ++i;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16AsUtf8(std::string& out, const uint16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A lone half, also one at the very end, becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp;
    if (!NextCodePoint(utf8, i, cp)) {
      cp = 0xFFFD;
      // NextCodePoint has not moved i, so without this step the loop would never leave the bad
      // byte. Going one byte at a time gives each bad byte its own U+FFFD.
      ++i;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  std::vector<uint16_t> units(utf16.begin(), utf16.end());
  AppendUtf16AsUtf8(out, units.data(), units.size());
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t ca, cb;
    if (!NextCodePoint(a, i, ca)) {
      // Bit 31 keeps a bad byte apart from real code points, so a stray E9 does not equal U+00E9,
      // while the same bad byte on both sides still matches.
      ca = static_cast<unsigned char>(a[i++]) | 0x80000000u;
    }
    if (!NextCodePoint(b, j, cb)) {
      cb = static_cast<unsigned char>(b[j++]) | 0x80000000u;
    }
    if (FoldCase(ca) != FoldCase(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string FoldedKey(std::string_view utf8) {
  std::string key;
  key.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp;
    if (!NextCodePoint(utf8, i, cp)) {
      key.push_back(utf8[i++]);
      continue;
    }
    AppendUtf8(key, FoldCase(cp));
  }
  return key;
}

namespace {

// The two widths of a lookup slot: 0 is empty, else a tag from the hash's high bits over the
// text's index + 1. Tags are compared before texts, so a probe rarely reads a text.
struct NarrowSlot {
  using Value = uint32_t;
  static constexpr uint32_t kMaxIndex = 0x00FFFFFEu;  // index + 1 fits 24 bits
  // Storing index + 1 keeps a used slot nonzero even when the tag is 0. A hash with the top byte
  // AB and index 4 give 0xAB000005, from which Index returns 4.
  static Value Make(uint64_t hash, uint32_t index) { return (static_cast<uint32_t>(hash >> 56) << 24) | (index + 1u); }
  static bool SameTag(Value v, uint64_t hash) { return (v >> 24) == static_cast<uint32_t>(hash >> 56); }
  static uint32_t Index(Value v) { return (v & 0x00FFFFFFu) - 1u; }
};

struct WideSlot {
  using Value = uint64_t;
  static Value Make(uint64_t hash, uint32_t index) { return (hash & 0xFFFFFFFF00000000ull) | (index + 1u); }
  static bool SameTag(Value v, uint64_t hash) { return (v >> 32) == (hash >> 32); }
  static uint32_t Index(Value v) { return static_cast<uint32_t>(v) - 1u; }
};

// Keeps the end offsets, and index + 1 in a slot, within 32 bits.
constexpr size_t kMaxChars = 0xFFFFFFF0u;

}  // namespace

StringPool::StringPool() : StringPool(NarrowSlot::kMaxIndex) {}

StringPool::StringPool(uint32_t narrowTexts) : m_narrowTexts(std::min(narrowTexts, NarrowSlot::kMaxIndex)) {
  m_offsets.Reserve(sizeof(uint32_t));  // offset 0: new memory is zero
}

void StringPool::SetExtra(uint32_t index, std::vector<uint8_t> extra) {
  if (extra.empty()) return;
  m_extras[index] = std::move(extra);
  DropLookup();  // the lookup is rebuilt without this text on the next Add()
}

// Appends without entering the lookup, so a later Add of the same text does not share this entry
// and its extra. Rehash skips such entries for the same reason.
uint32_t StringPool::AddWithExtra(std::string_view utf8, std::vector<uint8_t> extra) {
  if (extra.empty()) return Add(utf8);
  const uint32_t index = Append(utf8);
  m_extras[index] = std::move(extra);
  return index;
}

void StringPool::Reserve(size_t strings, size_t bytes) {
  m_offsets.Reserve((strings + 1) * sizeof(uint32_t));
  m_chars.Reserve(bytes);
}

void StringPool::DropLookup() {
  m_slots.Release();
  m_slotCount = 0;
}

// Stores the text without looking for an equal one and leaves the lookup to the caller. A text
// starts where the one before it ends, so only ends are written: "ab" and then "cde" give the
// offsets 0, 2, 5.
uint32_t StringPool::Append(std::string_view text) {
  if (m_charCount + text.size() > kMaxChars || m_size >= kMaxChars)
    throw Error(ErrorCode::Limit, "the workbook's texts exceed 4 GiB");
  if (m_charCount + text.size() > m_chars.Capacity()) m_chars.Reserve(m_charCount + text.size());
  if ((static_cast<size_t>(m_size) + 2) * sizeof(uint32_t) > m_offsets.Capacity())
    m_offsets.Reserve((static_cast<size_t>(m_size) + 2) * sizeof(uint32_t));
  if (m_charCount + text.size() > m_chars.Populated()) m_chars.Populate(m_charCount + text.size());
  if ((static_cast<size_t>(m_size) + 2) * sizeof(uint32_t) > m_offsets.Populated())
    m_offsets.Populate((static_cast<size_t>(m_size) + 2) * sizeof(uint32_t));
  if (!text.empty()) std::memcpy(m_chars.Data() + m_charCount, text.data(), text.size());
  m_charCount += text.size();
  reinterpret_cast<uint32_t*>(m_offsets.Data())[m_size + 1] = static_cast<uint32_t>(m_charCount);
  return m_size++;
}

bool StringPool::NeedsRehash(size_t texts) const {
  // Three quarters full is the limit: 16 slots take 12 texts, and 13 call for a new table.
  if (m_slotCount == 0 || texts * 4 > m_slotCount * 3) return true;
  return !m_wideSlots && texts > m_narrowTexts;
}

// Probes linearly from the hash's low bits. The mask needs m_slotCount to be a power of two, and
// one slot must be free or the search for a missing text would not end. Returns the slot of an
// equal text or the first empty one, so callers test the slot for zero.
template <typename Slot>
size_t StringPool::Find(std::string_view text, uint64_t hash) const {
  const auto* slots = reinterpret_cast<const typename Slot::Value*>(m_slots.Data());
  const size_t mask = m_slotCount - 1;
  size_t slot = hash & mask;
  while (slots[slot] != 0) {
    const typename Slot::Value v = slots[slot];
    if (Slot::SameTag(v, hash) && Get(Slot::Index(v)) == text) return slot;
    slot = (slot + 1) & mask;
  }
  return slot;
}

// The text must already be in the pool. If an equal one is in the table, the earlier index stays
// and this one is not entered.
template <typename Slot>
void StringPool::Insert(uint32_t index, uint64_t hash) {
  auto* slots = reinterpret_cast<typename Slot::Value*>(m_slots.Data());
  size_t slot = Find<Slot>(Get(index), hash);
  if (slots[slot] == 0) slots[slot] = Slot::Make(hash, index);
}

uint32_t StringPool::AddUnique(std::string_view utf8) {
  const uint32_t index = Append(utf8);
  // With no lookup built there is nothing to update; the next AddBatch builds it from the stored
  // texts.
  if (m_slotCount != 0) {
    // m_size already includes the new text, so Rehash enters it along with the rest.
    if (NeedsRehash(m_size)) {
      Rehash(m_size);
    } else if (m_wideSlots) {
      Insert<WideSlot>(index, HashText(utf8));
    } else {
      Insert<NarrowSlot>(index, HashText(utf8));
    }
  }
  return index;
}

void StringPool::Rehash(size_t texts) {
  const bool wide = texts > m_narrowTexts;
  // Doubling from 16 keeps the size a power of two, as the mask requires: 100 texts give 256
  // slots.
  size_t n = 16;
  while (n < texts * 2) n *= 2;  // half full at most: room to grow before the next rehash
  m_slots.Release();
  m_wideSlots = wide;
  m_slotCount = n;
  m_slots.Reserve(n * (wide ? sizeof(WideSlot::Value) : sizeof(NarrowSlot::Value)));  // zero: empty
  // Every page of it is written (hashes spread the texts) and probes jump all over it.
  if (m_slots.Capacity() >= (size_t{2} << 20)) m_slots.PreferHugePages();
  m_slots.Populate(m_slots.Capacity());
  const size_t mask = n - 1;
  // Hashes are computed a few strings ahead and their slots prefetched: the table is far
  // larger than the caches, so each insertion would otherwise wait for memory.
  constexpr uint32_t kAhead = 16;
  uint64_t ring[kAhead];
  const uint32_t count = Size();
  const size_t slotBytes = wide ? 8 : 4;
  for (uint32_t i = 0; i < std::min(count, kAhead); ++i) {
    ring[i] = HashText(Get(i));
    __builtin_prefetch(m_slots.Data() + (ring[i] & mask) * slotBytes);
  }
  for (uint32_t i = 0; i < count; ++i) {
    // ring[i % kAhead] holds the hash of text i until it is read here; the same place then takes
    // the hash of text i + 16, so the read must come first.
    const uint64_t hash = ring[i % kAhead];
    if (i + kAhead < count) {
      const uint64_t next = HashText(Get(i + kAhead));
      ring[i % kAhead] = next;
      __builtin_prefetch(m_slots.Data() + (next & mask) * slotBytes);
    }
    if (!m_extras.empty() && m_extras.count(i)) continue;
    if (wide)
      Insert<WideSlot>(i, hash);
    else
      Insert<NarrowSlot>(i, hash);
  }
}

template <typename Slot>
void StringPool::AddBatchTo(std::span<const std::string_view> texts, uint32_t* indexes) {
  constexpr size_t kMax = 256;
  uint64_t hashes[kMax];
  // The pointer and mask hold for the whole batch: AddBatch has made room beforehand, and Append
  // touches only the characters and offsets.
  auto* slots = reinterpret_cast<typename Slot::Value*>(m_slots.Data());
  const size_t mask = m_slotCount - 1;
  for (size_t start = 0; start < texts.size(); start += kMax) {
    const size_t n = std::min(kMax, texts.size() - start);
    for (size_t i = 0; i < n; ++i) {
      hashes[i] = HashText(texts[start + i]);
      __builtin_prefetch(&slots[hashes[i] & mask]);
    }
    for (size_t i = 0; i < n; ++i) {
      const std::string_view text = texts[start + i];
      const size_t slot = Find<Slot>(text, hashes[i]);
      if (slots[slot] != 0) {
        indexes[start + i] = Slot::Index(slots[slot]);
        continue;
      }
      // The slot is filled at once, so a repeat within the batch finds it: "a", "b", "a" in an
      // empty pool give 0, 1, 0. Append goes first, so if it throws, the table gets no entry for a
      // text that was not stored.
      const uint32_t index = Append(text);
      slots[slot] = Slot::Make(hashes[i], index);
      indexes[start + i] = index;
    }
  }
}

void StringPool::AddBatch(std::span<const std::string_view> texts, uint32_t* indexes) {
  // Counts each text as new, since repeats are not known yet. With 11 texts in 16 slots, adding
  // one needs 13, and 13 * 4 > 16 * 3 leads to a table of 32.
  const size_t needed = static_cast<size_t>(Size()) + texts.size() + 1;
  if (NeedsRehash(needed)) Rehash(needed);
  if (m_wideSlots)
    AddBatchTo<WideSlot>(texts, indexes);
  else
    AddBatchTo<NarrowSlot>(texts, indexes);
}

uint32_t StringPool::Add(std::string_view utf8) {
  uint32_t index;
  AddBatch(std::span<const std::string_view>(&utf8, 1), &index);
  return index;
}

}  // namespace xls
