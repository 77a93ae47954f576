// The token walker: each token's size by its id, and the tokens that name a sheet or a name.
#include "xls/records/Tokens.h"

#include "xls/RecordIds.h"

namespace xls::records {
namespace {

constexpr uint16_t kBrai = 0x1051;  // a chart's series or label formula

uint16_t U16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

}  // namespace

bool TokensRefer(std::span<const uint8_t> f, const TokenVisitor& visit) {
  size_t i = 0;
  while (i < f.size()) {
    const uint8_t token = f[i];
    // Operand tokens come in three classes (0x20, 0x40, 0x60 above their base).
    const uint8_t base = token >= 0x20 ? static_cast<uint8_t>((token & 0x1F) | 0x20) : token;
    size_t size = 0;  // bytes after the token id
    switch (base) {
      case 0x01:  // tExp
      case 0x02:  // tTbl
        size = 4;
        break;
      case 0x17:  // tStr: characters, one or two bytes each
        if (i + 2 >= f.size()) return false;
        size = 2 + static_cast<size_t>(f[i + 1]) * ((f[i + 2] & 1) ? 2 : 1);
        break;
      case 0x19:  // tAttr; tAttrChoose carries a jump table
        if (i + 3 >= f.size()) return false;
        size = 3;
        if (f[i + 1] & 0x04) size += (static_cast<size_t>(U16(f, i + 2)) + 1) * 2;
        break;
      case 0x1C:  // tErr
      case 0x1D:  // tBool
        size = 1;
        break;
      case 0x1E:  // tInt
        size = 2;
        break;
      case 0x1F:  // tNum
        size = 8;
        break;
      case 0x20:  // tArray (its values follow the formula)
        size = 7;
        break;
      case 0x21:  // tFunc
        size = 2;
        break;
      case 0x22:  // tFuncVar
        size = 3;
        break;
      case 0x23:  // tName
        if (i + 2 >= f.size()) return false;
        if (visit.definedName && visit.definedName(U16(f, i + 1))) return true;
        size = 4;
        break;
      case 0x24:  // tRef
      case 0x2A:  // tRefErr
      case 0x2C:  // tRefN
        size = 4;
        break;
      case 0x25:  // tArea
      case 0x2B:  // tAreaErr
      case 0x2D:  // tAreaN
        size = 8;
        break;
      case 0x26:  // tMemArea
      case 0x27:  // tMemErr
      case 0x28:  // tMemNoMem
        size = 6;
        break;
      case 0x29:  // tMemFunc
        size = 2;
        break;
      case 0x39:  // tNameX
      case 0x3A:  // tRef3d
      case 0x3B:  // tArea3d
      case 0x3C:  // tRefErr3d
      case 0x3D:  // tAreaErr3d
        if (i + 2 >= f.size()) return false;
        if (visit.externSheet && visit.externSheet(U16(f, i + 1))) return true;
        size = base == 0x3B || base == 0x3D ? 10 : 6;
        break;
      default:
        // Operators and the other one-byte tokens (0x03-0x16) have no data.
        if (token >= 0x03 && token <= 0x16) break;
        return false;
    }
    i += 1 + size;
  }
  return false;
}

std::span<const uint8_t> FormulaOf(uint16_t id, std::span<const uint8_t> d) {
  size_t at = 0;
  switch (id) {
    case static_cast<uint16_t>(RecordId::Formula):
      at = 20;  // address, value, flags, chn, then cce
      break;
    case static_cast<uint16_t>(RecordId::ShrFmla):
      at = 8;  // range, reserved, uses, then cce
      break;
    case static_cast<uint16_t>(RecordId::Array):
      at = 12;  // range, flags, chn, then cce
      break;
    case kBrai:
      at = 6;  // id, type, flags, number format, then cce
      break;
    default:
      return {};
  }
  if (d.size() < at + 2) return {};
  const size_t cce = U16(d, at);
  if (d.size() < at + 2 + cce) return {};
  return d.subspan(at + 2, cce);
}

std::span<const uint8_t> NameFormula(std::span<const uint8_t> d) {
  if (d.size() < 15) return {};
  const size_t chars = d[3];
  const uint16_t cce = U16(d, 4);
  const size_t at = 15 + chars * ((d[14] & 1) ? 2 : 1);
  if (at + cce > d.size()) return {};
  return d.subspan(at, cce);
}

}  // namespace xls::records
