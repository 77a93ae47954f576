// Errors of the workbook file library. Every failure is an xls::Error with a code from the
// table below and a message that names what was wrong with the numbers that explain it
// (record, offset, byte counts, limits). Internal bugs are not reported through this type.
#pragma once

#include <stdexcept>
#include <string>

namespace xls {

enum class ErrorCode {
  Io,                // the file cannot be opened, read, written or renamed
  NotCompoundFile,   // the file is not an OLE2 compound file (no .xls at all)
  CorruptContainer,  // the compound file's sectors, chains or directory are broken
  NoWorkbookStream,  // a compound file without a "Workbook" stream
  OldFormat,         // a BIFF5 or older workbook ("Book" stream, or an old BOF)
  Encrypted,         // the workbook is password-protected (FILEPASS)
  CorruptRecord,     // a BIFF record is malformed
  Limit,             // a limit of the format: rows, columns, cell text, sheet names
  InvalidArgument,   // a caller passed a name, index or value the model refuses
  ReadOnly,          // the workbook holds content the library cannot keep; it cannot be written
  Locked,            // another writer holds the workbook's lock
};

// A short fixed name for the code ("corrupt record", "limit", ...).
const char* ErrorCodeName(ErrorCode code);

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  ErrorCode code() const { return m_code; }

 private:
  ErrorCode m_code;
};

}  // namespace xls
