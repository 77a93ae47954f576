// The name codec: SUPBOOK, EXTERNSHEET and NAME read and decoded into the model's defined
// names, and written from them with a formula of tArea3d tokens over one internal SUPBOOK.
#include "xls/records/Names.h"

#include "xls/Names.h"
#include "xls/RecordIds.h"
#include "xls/Strings.h"
#include "xls/records/Context.h"
#include "xls/records/Fields.h"
#include "xls/records/Tokens.h"

namespace xls::records {
namespace {

// SUPBOOK: the number of sheets, then this marker for the workbook itself or for add-ins;
// anything else is the name of another workbook.
constexpr uint16_t kSupBookInternal = 0x0401;
constexpr uint16_t kSupBookAddIns = 0x3A01;
constexpr size_t kXtiBytes = 6;
// NAME: where the local sheet (1-based tab index, 0 for the workbook) is in its data.
constexpr size_t kNameItabAt = 8;

// NAME option flags.
constexpr Flag<uint16_t> kNameHidden{0x0001};
constexpr uint16_t kNameMacroKinds = 0x0002 | 0x0004 | 0x0008;  // fFunc, fOB, fProc: macro functions
constexpr Flag<uint16_t> kNameBuiltIn{0x0020};

// Formula tokens of a name that is areas (each in its reference, value and array class).
constexpr uint8_t kTokenList = 0x10;                      // tList: union of the two before
constexpr uint8_t kTokensMemFunc[] = {0x29, 0x49, 0x69};  // tMemFunc: size of the subexpression
constexpr uint8_t kTokensMemArea[] = {0x26, 0x46, 0x66};  // tMemArea: reserved, size
constexpr uint8_t kTokensArea3d[] = {0x3B, 0x5B, 0x7B};   // ixti, rows, columns
constexpr uint8_t kTokensRef3d[] = {0x3A, 0x5A, 0x7A};    // ixti, row, column
constexpr size_t kMemFuncBytes = 3, kMemAreaBytes = 7, kArea3dBytes = 11, kRef3dBytes = 7;
// A column field of a reference: the column and whether row and column are relative.
constexpr uint16_t kColumnMask = 0x00FF;
constexpr Flag<uint16_t> kRowRelative{0x4000};
constexpr Flag<uint16_t> kColumnRelative{0x8000};

template <size_t N>
bool OneOf(uint8_t token, const uint8_t (&set)[N]) {
  for (uint8_t t : set)
    if (t == token) return true;
  return false;
}

// Decodes a name's formula when it is one or more areas (tArea3d, tRef3d, joined by tList,
// maybe inside tMemFunc/tMemArea); returns false for anything else.
bool DecodeAreas(const ExternalLinks& links, std::span<const uint8_t> f, std::vector<Area>& areas) {
  size_t i = 0;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); };
  size_t unions = 0;
  while (i < f.size()) {
    uint8_t token = f[i];
    if (OneOf(token, kTokensMemFunc)) {
      if (i + kMemFuncBytes > f.size()) return false;
      i += kMemFuncBytes;
    } else if (OneOf(token, kTokensMemArea)) {
      if (i + kMemAreaBytes > f.size()) return false;
      i += kMemAreaBytes;
    } else if (token == kTokenList) {
      ++unions;
      i += 1;
    } else if (OneOf(token, kTokensArea3d) || OneOf(token, kTokensRef3d)) {
      bool area = OneOf(token, kTokensArea3d);
      size_t size = area ? kArea3dBytes : kRef3dBytes;
      if (i + size > f.size()) return false;
      uint16_t ixti = u16(i + 1);
      if (ixti >= links.entries.size()) return false;
      const ExternSheetEntry& x = links.entries[ixti];
      if (!links.internal || x.supBook != *links.internal) return false;
      if (x.first.kind != SheetRef::Kind::Sheet || !(x.first == x.last)) return false;
      Area a;
      a.sheet = x.first.index;
      if (area) {
        a.firstRow = u16(i + 3);
        a.lastRow = u16(i + 5);
        uint16_t c1 = u16(i + 7), c2 = u16(i + 9);
        a.firstColumn = c1 & kColumnMask;
        a.lastColumn = c2 & kColumnMask;
        a.firstRowRelative = kRowRelative.Get(c1);
        a.firstColumnRelative = kColumnRelative.Get(c1);
        a.lastRowRelative = kRowRelative.Get(c2);
        a.lastColumnRelative = kColumnRelative.Get(c2);
      } else {
        a.firstRow = a.lastRow = u16(i + 3);
        uint16_t c1 = u16(i + 5);
        a.firstColumn = a.lastColumn = c1 & kColumnMask;
        a.firstRowRelative = a.lastRowRelative = kRowRelative.Get(c1);
        a.firstColumnRelative = a.lastColumnRelative = kColumnRelative.Get(c1);
      }
      if (a.firstRow > a.lastRow || a.firstColumn > a.lastColumn) return false;
      areas.push_back(a);
      i += size;
    } else {
      return false;
    }
  }
  return !areas.empty() && unions + 1 == areas.size();
}

// The formula of a name over its areas: tArea3d each, joined by tList, the union inside a
// tMemFunc that gives its size. xtiOfSheet maps a sheet to its EXTERNSHEET entry.
std::vector<uint8_t> EncodeAreas(const DefinedName& n, const std::vector<int>& xtiOfSheet) {
  std::vector<uint8_t> formula;
  auto put16 = [&](uint16_t v) {
    formula.push_back(static_cast<uint8_t>(v));
    formula.push_back(static_cast<uint8_t>(v >> 8));
  };
  std::vector<uint8_t> body;
  for (size_t k = 0; k < n.areas.size(); ++k) {
    const Area& a = n.areas[k];
    std::swap(body, formula);
    formula.push_back(kTokensArea3d[0]);  // reference class
    put16(static_cast<uint16_t>(xtiOfSheet[a.sheet]));
    put16(static_cast<uint16_t>(a.firstRow));
    put16(static_cast<uint16_t>(a.lastRow));
    put16(static_cast<uint16_t>(a.firstColumn | kRowRelative.Put(a.firstRowRelative) |
                                kColumnRelative.Put(a.firstColumnRelative)));
    put16(static_cast<uint16_t>(a.lastColumn | kRowRelative.Put(a.lastRowRelative) |
                                kColumnRelative.Put(a.lastColumnRelative)));
    std::swap(body, formula);
    if (k > 0) body.push_back(kTokenList);  // the union of the areas so far
  }
  if (n.areas.size() > 1) {
    formula.push_back(kTokensMemFunc[0]);  // over the union
    put16(static_cast<uint16_t>(body.size()));
  }
  formula.insert(formula.end(), body.begin(), body.end());
  return formula;
}

}  // namespace

void ReadSupBook(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  c.U16();  // sheets
  uint16_t kind = c.U16();
  ExternalLinks& links = in.workbook.Links();
  if (kind == kSupBookInternal && !links.internal) {
    links.internal = links.supBookCount;
    links.internalRecord = links.records.size();
  }
  ++links.supBookCount;
  links.records.push_back(MakeCarried(r, GlobalsPhase::Names));
}

void ReadExternalLink(GlobalsReader& in, const RecordView& r) {
  ExternalLinks& links = in.workbook.Links();
  links.records.push_back(MakeCarried(r, GlobalsPhase::Names));
}

void ReadExternSheet(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  uint16_t count = c.U16();
  if (static_cast<size_t>(count) * kXtiBytes > c.Remaining())
    c.Fail("EXTERNSHEET lists " + std::to_string(count) + " references but holds " +
           std::to_string(c.Remaining() / kXtiBytes));
  for (uint16_t i = 0; i < count; ++i) {
    NameReader::Xti x;
    x.supBook = c.U16();
    x.firstSheet = c.U16();
    x.lastSheet = c.U16();
    in.names.xtis.push_back(x);
  }
}

// NAME: flags, shortcut key, name length, formula length, reserved, local sheet, four
// reserved bytes, the name (for a built-in name its one-character code), the formula.
void ReadName(GlobalsReader& in, const RecordView& r) {
  ByteCursor c(r);
  NameReader::RawName n;
  n.record = r.Joined();
  n.flags = c.U16();
  c.U8();  // keyboard shortcut
  uint8_t length = c.U8();
  uint16_t formulaLength = c.U16();
  c.U16();
  n.localSheet = c.U16();
  c.Skip(4);
  n.builtIn = kNameBuiltIn.Get(n.flags);
  c.StringChars(length, n.name);
  if (n.builtIn) {
    n.builtInCode = n.name.empty() ? 0 : static_cast<uint8_t>(n.name[0]);
    if (!n.name.empty() && static_cast<unsigned char>(n.name[0]) >= 0x80) {
      // A code of 0x80 or more was decoded as UTF-8 of one Latin-1 character.
      n.builtInCode = static_cast<uint8_t>(((n.name[0] & 0x03) << 6) | (n.name.size() > 1 ? (n.name[1] & 0x3F) : 0));
    }
  }
  if (formulaLength > c.Remaining())
    c.Fail("the formula of the name \"" + n.name + "\" claims " + std::to_string(formulaLength) + " bytes but " +
           std::to_string(c.Remaining()) + " remain");
  auto f = c.Take(formulaLength);
  n.formula.assign(f.begin(), f.end());
  in.names.names.push_back(std::move(n));
}

void DecodeNames(Workbook& wb, const NameReader& in, const std::vector<int>& sheetOfBound,
                 const std::vector<int>& keptOfBound) {
  ExternalLinks& links = wb.Links();
  for (const NameReader::Xti& x : in.xtis) {
    ExternSheetEntry e;
    e.supBook = x.supBook;
    auto ref = [&](uint16_t itab) {
      if (links.internal && x.supBook == *links.internal) {
        if (itab < sheetOfBound.size() && sheetOfBound[itab] >= 0)
          return SheetRef{SheetRef::Kind::Sheet, static_cast<uint16_t>(sheetOfBound[itab])};
        if (itab < keptOfBound.size() && keptOfBound[itab] >= 0)
          return SheetRef{SheetRef::Kind::Kept, static_cast<uint16_t>(keptOfBound[itab])};
      }
      return SheetRef{SheetRef::Kind::Stored, itab};
    };
    e.first = ref(x.firstSheet);
    e.last = ref(x.lastSheet);
    links.entries.push_back(e);
  }
  for (const NameReader::RawName& n : in.names) {
    const char* builtInText = BuiltInNameText(static_cast<BuiltInName>(n.builtInCode));
    DefinedName d;
    d.hidden = kNameHidden.Get(n.flags);
    if (n.builtIn) {
      d.builtIn = static_cast<BuiltInName>(n.builtInCode);
      d.name = builtInText ? builtInText : "";
    } else {
      d.name = n.name;
    }
    bool local = true;
    if (n.localSheet) {
      size_t bound = static_cast<uint16_t>(n.localSheet - 1);
      int s = bound < sheetOfBound.size() ? sheetOfBound[bound] : -1;
      if (s >= 0)
        d.localSheet = static_cast<uint16_t>(s);
      else
        local = false;  // local to a sheet the model does not hold: kept with its tab as stored
    }
    // Only names of areas the model knows how to write are decoded; any other (a formula, a
    // constant, #REF!, a macro, an unknown built-in name) goes back as it was read.
    bool areas =
        local && !(n.flags & kNameMacroKinds) && (!n.builtIn || builtInText) && DecodeAreas(links, n.formula, d.areas);
    if (!areas) d.areas.clear();
    d.record = n.record;
    wb.AddNameUnchecked(std::move(d));
  }
  wb.SetFileNameCount(in.names.size());
}

void WriteNames(RecordWriter& w, const Workbook& wb, const std::vector<uint16_t>& tabOfSheet,
                const std::vector<uint16_t>& tabOfKept) {
  const auto& names = wb.Names();
  const ExternalLinks& links = wb.Links();
  if (names.empty() && links.records.empty() && links.entries.empty()) return;
  const uint16_t tabs = static_cast<uint16_t>(tabOfSheet.size() + tabOfKept.size());
  bool needInternal = false;
  for (const DefinedName& n : names) needInternal = needInternal || !n.areas.empty();
  std::optional<uint16_t> internal = links.internal;
  bool appendInternal = needInternal && !internal;
  if (appendInternal) internal = links.supBookCount;

  // EXTERNSHEET: the entries read, then one more for each sheet a name refers to that none
  // of them names alone.
  std::vector<ExternSheetEntry> entries = links.entries;
  std::vector<int> xtiOfSheet(wb.SheetCount(), -1);
  for (size_t i = 0; i < entries.size() && internal; ++i) {
    const ExternSheetEntry& e = entries[i];
    if (e.supBook == *internal && e.first.kind == SheetRef::Kind::Sheet && e.first == e.last &&
        e.first.index < xtiOfSheet.size() && xtiOfSheet[e.first.index] < 0)
      xtiOfSheet[e.first.index] = static_cast<int>(i);
  }
  for (const DefinedName& n : names)
    for (const Area& a : n.areas)
      if (a.sheet < xtiOfSheet.size() && xtiOfSheet[a.sheet] < 0) {
        xtiOfSheet[a.sheet] = static_cast<int>(entries.size());
        SheetRef ref{SheetRef::Kind::Sheet, a.sheet};
        entries.push_back(ExternSheetEntry{*internal, ref, ref});
      }

  for (size_t i = 0; i < links.records.size(); ++i) {
    const GlobalsRecord& r = links.records[i];
    if (links.internalRecord && i == *links.internalRecord && r.data.size() >= 2) {
      GlobalsRecord patched = r;  // this workbook's SUPBOOK counts its sheets
      patched.data[0] = static_cast<uint8_t>(tabs);
      patched.data[1] = static_cast<uint8_t>(tabs >> 8);
      w.Raw(patched);
    } else {
      w.Raw(r);
    }
  }
  if (appendInternal) {
    w.Begin(RecordId::SupBook);
    w.U16(tabs);
    w.U16(kSupBookInternal);
    w.End();
  }
  auto tabOf = [&](const SheetRef& ref) -> uint16_t {
    switch (ref.kind) {
      case SheetRef::Kind::Sheet:
        return ref.index < tabOfSheet.size() ? tabOfSheet[ref.index] : 0xFFFF;
      case SheetRef::Kind::Kept:
        return ref.index < tabOfKept.size() ? tabOfKept[ref.index] : 0xFFFF;
      default:
        return ref.index;
    }
  };
  if (!entries.empty()) {
    w.Begin(RecordId::ExternSheet);
    w.U16(static_cast<uint16_t>(entries.size()));
    for (const ExternSheetEntry& e : entries) {
      w.U16(e.supBook);
      w.U16(tabOf(e.first));
      w.U16(tabOf(e.last));
    }
    w.End();
  }
  for (const DefinedName& n : names) {
    // A name goes back as read unless its areas were changed since.
    std::vector<Area> asRead;
    if (!n.record.empty() && !n.areas.empty()) {
      std::span<const uint8_t> formula = NameFormula(n.record);
      if (formula.empty() || !DecodeAreas(links, formula, asRead) || asRead != n.areas) asRead.clear();
    }
    if (!n.record.empty() && (n.areas.empty() || !asRead.empty())) {
      std::vector<uint8_t> data = n.record;
      if (n.localSheet && data.size() >= kNameItabAt + 2) {
        uint16_t itab = static_cast<uint16_t>(tabOf(SheetRef{SheetRef::Kind::Sheet, *n.localSheet}) + 1);
        data[kNameItabAt] = static_cast<uint8_t>(itab);
        data[kNameItabAt + 1] = static_cast<uint8_t>(itab >> 8);
      }
      std::vector<uint32_t> pieces;
      for (size_t at = kMaxRecordData; at < data.size(); at += kMaxRecordData)
        pieces.push_back(static_cast<uint32_t>(at));
      w.Raw(RecordId::Name, data, pieces);
      continue;
    }
    std::vector<uint8_t> formula = EncodeAreas(n, xtiOfSheet);
    bool builtIn = n.builtIn != BuiltInName::None;
    w.Begin(RecordId::Name);
    w.U16(static_cast<uint16_t>(kNameHidden.Put(n.hidden) | kNameBuiltIn.Put(builtIn)));
    w.U8(0);
    w.U8(builtIn ? 1 : static_cast<uint8_t>(Utf16Length(n.name)));
    w.U16(static_cast<uint16_t>(formula.size()));
    w.U16(0);
    w.U16(n.localSheet ? static_cast<uint16_t>(tabOf(SheetRef{SheetRef::Kind::Sheet, *n.localSheet}) + 1) : 0);
    w.U32(0);
    if (builtIn) {
      w.U8(0);
      w.U8(static_cast<uint8_t>(n.builtIn));
    } else {
      w.StringChars(n.name);
    }
    w.Append(formula);
    w.End();
  }
}

}  // namespace xls::records
