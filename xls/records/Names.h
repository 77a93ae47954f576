// Defined names and the references they go through: SUPBOOK (which workbook a reference
// names) with the EXTERNNAME, XCT and CRN after it, kept as read; EXTERNSHEET (the XTI table:
// sheet ranges of a SUPBOOK), kept in its order and appended to; NAME with its formula, one or
// more areas (tArea3d/tRef3d tokens) decoded into the model, any other kept as read. Names are
// decoded once every sheet is known, since they refer to sheets by their BOUNDSHEET index.
// Not responsible for the model's rules of names (xls/Names.h) nor for any other formula.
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
    std::vector<uint8_t> record;  // the data as read
    uint16_t flags = 0;
    uint16_t localSheet = 0;  // 1-based BOUNDSHEET index, 0 for the workbook
    bool builtIn = false;
    std::string name;
    uint8_t builtInCode = 0;
    std::vector<uint8_t> formula;
  };
  std::vector<Xti> xtis;
  std::vector<RawName> names;
};

void ReadSupBook(GlobalsReader& in, const RecordView& r);
void ReadExternalLink(GlobalsReader& in, const RecordView& r);  // EXTERNNAME, XCT, CRN
void ReadExternSheet(GlobalsReader& in, const RecordView& r);
void ReadName(GlobalsReader& in, const RecordView& r);
// Turns the names and EXTERNSHEET entries read into the model's; sheetOfBound and keptOfBound
// map a BOUNDSHEET index to the model's sheet index or KeptSheets() index (-1 where not).
void DecodeNames(Workbook& wb, const NameReader& names, const std::vector<int>& sheetOfBound,
                 const std::vector<int>& keptOfBound);

// The SUPBOOKs as read (and one for this workbook's sheets when names need it and the file had
// none), EXTERNSHEET and one NAME per defined name (nothing for a workbook without any).
// tabOfSheet and tabOfKept give each model and kept sheet its tab index.
void WriteNames(RecordWriter& w, const Workbook& wb, const std::vector<uint16_t>& tabOfSheet,
                const std::vector<uint16_t>& tabOfKept);

}  // namespace xls::records
