// Defined names and the references they go through: SUPBOOK (which workbook a reference
// names), EXTERNSHEET (the XTI table: sheet ranges of a SUPBOOK) and NAME with its formula
// (one or more areas as tArea3d/tRef3d tokens). Names are decoded once every sheet is known,
// since they refer to sheets by their BOUNDSHEET index. Not responsible for the model's rules
// of names (xls/Names.h) nor for any other formula.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/RecordReader.h"
#include "xls/RecordWriter.h"
#include "xls/Workbook.h"

namespace xls::records {

struct GlobalsReader;

// What the name records of the globals leave for DecodeNames.
struct NameReader {
  struct Xti {
    uint16_t supBook = 0, firstSheet = 0, lastSheet = 0;
  };
  struct RawName {
    uint16_t flags = 0;
    uint16_t localSheet = 0;  // 1-based BOUNDSHEET index, 0 for the workbook
    bool builtIn = false;
    std::string name;
    uint8_t builtInCode = 0;
    std::vector<uint8_t> formula;
  };
  std::vector<Xti> xtis;
  std::vector<bool> supBookInternal;  // per SUPBOOK: whether it is this workbook
  std::vector<RawName> names;
};

void ReadSupBook(GlobalsReader& in, const RecordView& r);
void ReadExternSheet(GlobalsReader& in, const RecordView& r);
void ReadName(GlobalsReader& in, const RecordView& r);
// Turns the names read into the model's names; sheetOfBound maps a BOUNDSHEET index to the
// model's sheet index (-1 for a sheet the model does not hold). A name the model cannot keep
// makes the workbook read-only, with the reason.
void DecodeNames(Workbook& wb, const NameReader& names, const std::vector<int>& sheetOfBound);

// SUPBOOK, EXTERNSHEET and one NAME per defined name (nothing for a workbook without names).
void WriteNames(RecordWriter& w, const Workbook& wb);

}  // namespace xls::records
