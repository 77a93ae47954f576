// Opening a workbook: the package's zip, [Content_Types].xml, the relationships, the
// workbook part, styles and shared strings. The sheets' cells are read later, as a stream
// (Sheet.h: ReadSheetRows). Refused: a password-protected workbook (Error(Encrypted)), an .xlsb
// and a Strict Open XML workbook (Error(Unsupported)), a package without a workbook part
// (Error(MissingPart)); what a save could not keep whole is noted in KeepProblems().
#pragma once

#include <memory>
#include <string>

#include "xlsx/Workbook.h"

namespace xlsx {

// Maps the file (it may be replaced by a save of the workbook while this one lives).
Workbook LoadWorkbook(const std::string& path);
// A package in memory or mapped; `label` names it in messages.
Workbook ReadWorkbook(std::shared_ptr<const FileBytes> bytes, const std::string& label);

}  // namespace xlsx
