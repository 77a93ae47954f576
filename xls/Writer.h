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
// The Workbook stream is written into the temporary file as it is built (a megabyte at a
// time; positions known only later are patched in the file), so the memory a save takes beside
// the model is one buffer, never the stream or the file. A stream of a megabyte or more leads
// the compound file (LayOutAfterLeadingStream), a smaller one is laid out as WriteCompoundFile
// does; WriteWorkbookBytes gives the same bytes.
void SaveWorkbook(const Workbook& workbook, const std::string& path);
// Saves like SaveWorkbook, then is done with the workbook (for a final save, as when a session
// that wrote a workbook ends): the lookup of equal texts goes before the save, the model after
// it. The workbook is left empty, even when saving fails.
void SaveWorkbookAndRelease(Workbook&& workbook, const std::string& path);

}  // namespace xls
