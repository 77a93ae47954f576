// What the record codecs of xls/records/ share with the reader and the writer: the state of
// the substream being read (the model it fills, what earlier records left for later ones) and
// what a record needs to be written (the string and format indexes of the file). The reader
// and the writer own these; a codec only reads and fills the parts of its own records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/Format.h"
#include "xls/RecordIds.h"
#include "xls/RecordReader.h"
#include "xls/Workbook.h"
#include "xls/records/Globals.h"
#include "xls/records/Names.h"

namespace xls::records {

// The workbook globals substream being read.
struct GlobalsReader {
  GlobalsReader(Workbook& wb, RecordReader& r) : workbook(wb), reader(r) {}

  Workbook& workbook;
  RecordReader& reader;
  std::vector<BoundSheet> sheets;  // as the BOUNDSHEET records list them
  size_t activeTab = 0;            // WINDOW1's, by BOUNDSHEET index
  uint32_t sstBase = 0;            // pool index of the SST's first string
  uint32_t sstCount = 0;
  NameReader names;  // SUPBOOK, EXTERNSHEET and NAME as read, decoded once the sheets are known
  std::string text;  // scratch for string fields
};

// One worksheet substream being read.
struct SheetReader {
  SheetReader(Workbook& wb, Sheet& s, RecordReader& r) : workbook(wb), sheet(s), reader(r) {}

  Workbook& workbook;
  Sheet& sheet;
  RecordReader& reader;  // for a record that takes the records belonging to it (FORMULA)
  uint32_t sstBase = 0;  // pool index of the SST's first string
  uint32_t sstCount = 0;
  RecordId previous{};  // the record read before this one
  std::string text;     // scratch for string fields
};

// A record kept as raw bytes (its CONTINUEs' data appended, where each began noted), to be
// written back in phase.
template <typename Phase>
CarriedRecord<Phase> MakeCarried(const RecordView& r, Phase phase) {
  CarriedRecord<Phase> raw;
  raw.id = r.id;
  raw.phase = phase;
  raw.data = r.Joined();
  size_t at = 0;
  for (size_t k = 0; k + 1 < r.pieces.size(); ++k) {
    at += r.pieces[k].size();
    raw.pieceStarts.push_back(static_cast<uint32_t>(at));
  }
  return raw;
}

// What writing a record needs from the file being written, beside the workbook.
struct WriteContext {
  const Workbook& workbook;
  const std::vector<uint32_t>& sstIndex;  // pool index -> SST index (SharedStrings; empty: the same)
  size_t xfCount;                         // XF records the file holds (at least 16)

  // A format index that names no XF (a caller's mistake or a damaged file) is written as the
  // default cell format, so the file never refers to a record it does not hold.
  uint16_t Xf(uint16_t xf) const { return xf < xfCount ? xf : kDefaultCellFormat; }
};

}  // namespace xls::records
