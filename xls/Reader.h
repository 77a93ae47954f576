// Reading a BIFF8 workbook (.xls) into the model. Malformed input never crashes or hangs: it
// gets an xls::Error (NotCompoundFile, CorruptContainer, NoWorkbookStream, OldFormat,
// Encrypted, CorruptRecord) whose message names the record, offset and byte counts. Content the
// model cannot keep is noted in Workbook::ReadOnlyReasons(). Any thread; no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "xls/Workbook.h"

namespace xls {

// Reads a whole .xls file held in memory.
Workbook ReadWorkbook(std::span<const uint8_t> fileBytes);
// Reads the file at path (Error(Io) when it cannot be read); errors name the path. The records
// are parsed in place in the file's bytes when the Workbook stream lies in consecutive sectors
// (else from a copy, the file's bytes released first), so reading needs about the file's size
// plus the model.
Workbook LoadWorkbook(const std::string& path);
// Parses a bare BIFF8 Workbook stream (no container); other streams are not looked at.
Workbook ReadWorkbookStream(std::span<const uint8_t> stream);

}  // namespace xls
