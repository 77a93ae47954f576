// Source values made fit for a worksheet cell.
#include "excel/CellText.h"

#include <cstdint>

#include "xls/Limits.h"

namespace transita {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t min = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t n = SequenceLength(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

size_t AppendRepairedUtf8(std::string_view text, std::string& out) {
  size_t replaced = 0;
  size_t run = 0;  // start of the valid run not yet appended
  for (size_t at = 0; at < text.size();) {
    const size_t n = SequenceLength(text, at);
    if (n > 0) {
      at += n;
      continue;
    }
    out.append(text.substr(run, at - run));
    out += "\xEF\xBF\xBD";
    ++replaced;
    run = ++at;
  }
  out.append(text.substr(run));
  return replaced;
}

size_t Utf8PrefixForUnits(std::string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text.size();  // never more units than bytes
  size_t units = 0;
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const size_t add = length == 4 ? 2 : 1;
    if (units + add > maxUnits) break;
    units += add;
    at += length;
  }
  return at < text.size() ? at : text.size();
}

size_t CellTextPrefix(std::string_view text) { return Utf8PrefixForUnits(text, xls::kMaxCellTextUnits); }

}  // namespace transita
