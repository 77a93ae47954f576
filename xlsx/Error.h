// Errors of the Office Open XML workbook library. Every failure is an xlsx::Error with a code
// from the table below and a message that names the part of the package (its path), the entry
// or offset and the numbers that explain it. Internal bugs are not reported through this type.
#pragma once

#include <stdexcept>
#include <string>

namespace xlsx {

enum class ErrorCode {
  Io,               // the file cannot be opened, read, written or renamed
  NotZip,           // the file is no zip package at all (an .xls, a text file)
  Encrypted,        // a password-protected workbook (an OLE2 file holding an EncryptedPackage)
  CorruptZip,       // the zip's directory, headers or compressed data are broken
  CorruptPart,      // a part's XML is malformed, or says something impossible
  MissingPart,      // a part the workbook needs is not in the package
  Unsupported,      // a form the library does not read: .xlsb, Strict Open XML, zip methods
  Limit,            // a limit of the format: rows, columns, cell text, sheet names
  InvalidArgument,  // a caller passed a name, index or value the model refuses
  CannotKeep,       // the workbook holds content a save would not keep whole; it cannot be written
};

// A short fixed name for the code ("corrupt part", "limit", ...).
const char* ErrorCodeName(ErrorCode code);

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  ErrorCode code() const { return m_code; }

 private:
  ErrorCode m_code;
};

}  // namespace xlsx
