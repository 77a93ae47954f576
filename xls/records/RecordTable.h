// The record table as the reader dispatches with it: each row of the one table (RecordIds.h)
// with the codec function that reads the record in the workbook globals and in a worksheet,
// and the phase of the substream the record belongs to. Reader.cpp takes a record, looks its
// row up, moves the phase on, calls the codec, then carries the record or notes that the
// workbook is read-only, as the row's policy says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "xls/CarriedRecord.h"
#include "xls/RecordIds.h"
#include "xls/RecordReader.h"

namespace xls::records {

struct GlobalsReader;
struct SheetReader;

using GlobalsHandler = void (*)(GlobalsReader&, const RecordView&);
using SheetHandler = void (*)(SheetReader&, const RecordView&);

struct RecordEntry {
  RecordInfo info;
  GlobalsHandler globals = nullptr;                 // reads it in the workbook globals; nullptr: not read there
  GlobalsPhase globalsPhase = GlobalsPhase::Start;  // the part of the globals it belongs to
  SheetHandler sheet = nullptr;                     // reads it in a worksheet
  SheetPhase sheetPhase = SheetPhase::Start;
};

// The rows, and for each id below kDenseIds the index of its row (kNoRow: not listed).
inline constexpr size_t kDenseIds = 0x0900;
inline constexpr uint8_t kNoRow = 0xFF;
extern const RecordEntry kRecordRows[];
extern const std::array<uint8_t, kDenseIds> kRecordRowOfId;
extern const RecordEntry kUnknownRecord;

// The row of id, found by indexing (the reader looks up every record); an id the table does
// not list gets the unknown row: no handler, Carried.
inline const RecordEntry& LookupEntry(RecordId id) {
  size_t v = static_cast<size_t>(id);
  if (v >= kDenseIds || kRecordRowOfId[v] == kNoRow) return kUnknownRecord;
  return kRecordRows[kRecordRowOfId[v]];
}

}  // namespace xls::records
