// Saving a workbook: every part in the order the package had them, copied byte for byte where
// nothing changed, the changed parts written from their trees, the sheets added in this session
// from their spools, then the new parts and the central directory. The save is atomic (a
// temporary file in the same folder, fsync'd, renamed over the old file, the folder fsync'd),
// so a kill at any moment leaves the old file or the new one. A save while a SheetWriter still
// takes rows writes that sheet with the rows so far (a save point) and the writer goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/Workbook.h"

namespace xlsx {

// Throws Error(CannotKeep) naming KeepProblems() before anything is written, Error(InvalidArgument)
// for a workbook without sheets and for a workbook with macros saved under a ".xlsx" name,
// Error(Io) when the file cannot be written (the old file is then untouched). A path ending in
// ".xlsm" makes the workbook macro-enabled, one ending in ".xlsx" a plain workbook.
void SaveWorkbook(Workbook& book, const std::string& path);
// The package's bytes, for tests and tools (the same checks, no file).
std::vector<uint8_t> WriteWorkbookBytes(Workbook& book);

}  // namespace xlsx
