// Names of the library's error codes.
#include "xls/Error.h"

namespace xls {

// Each code maps to a string literal, so the pointer stays valid for the whole run and the caller
// frees nothing. The switch has no default, which lets compilers warn about an enumerator left
// out.
const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Io:
      return "I/O error";
    case ErrorCode::NotCompoundFile:
      return "not a compound file";
    case ErrorCode::CorruptContainer:
      return "corrupt compound file";
    case ErrorCode::NoWorkbookStream:
      return "no workbook stream";
    case ErrorCode::OldFormat:
      return "unsupported old format";
    case ErrorCode::Encrypted:
      return "encrypted workbook";
    case ErrorCode::CorruptRecord:
      return "corrupt record";
    case ErrorCode::Limit:
      return "limit exceeded";
    case ErrorCode::InvalidArgument:
      return "invalid argument";
    case ErrorCode::ReadOnly:
      return "read-only workbook";
    case ErrorCode::Locked:
      return "workbook locked";
  }
  // Reached by a value outside the enumerators, so the result is never null.
  return "error";
}

}  // namespace xls
