// Writing the model as a BIFF8 workbook (.xls) that Excel 97-2003 and later, LibreOffice,
// Gnumeric and xlrd open. A workbook holding content the library cannot keep is refused with
// Error(ReadOnly) naming that content; a workbook without sheets is Error(InvalidArgument).
// Any thread, as long as no other thread changes the workbook meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xls/Workbook.h"

namespace xls {

// The Workbook stream alone (BIFF8 records), and the whole compound file.
std::vector<uint8_t> WriteWorkbookStream(const Workbook& workbook);
std::vector<uint8_t> WriteWorkbookBytes(const Workbook& workbook);
// Writes the file atomically (temporary file in the same folder, flushed, renamed over the
// old one); the old file is untouched on any failure. Error(Io) names the path. Keeping other
// writers away is the caller's part: hold a WriterLock (FileIo.h) for the workbook meanwhile.
// The file is written around the Workbook stream in place, so the memory a save takes beside
// the model is the stream, never a second copy of it as a whole file.
void SaveWorkbook(const Workbook& workbook, const std::string& path);
// Saves like SaveWorkbook, then is done with the workbook: the model is released as soon as
// the Workbook stream is built, before the file is written (for a final save, as when a
// session that wrote a workbook ends). The workbook is left empty, even when saving fails.
void SaveWorkbookAndRelease(Workbook&& workbook, const std::string& path);

}  // namespace xls
