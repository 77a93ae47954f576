// Names of the library's error codes.
#include "xlsx/Error.h"

namespace xlsx {

// Maps each ErrorCode to a string literal, so the returned pointer stays valid for the life of the
// program and needs no freeing. A value outside the enum, as from a cast, leaves the switch and
// gives "error".
const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Io:
      return "I/O error";
    case ErrorCode::NotZip:
      return "not a zip package";
    case ErrorCode::Encrypted:
      return "encrypted workbook";
    case ErrorCode::CorruptZip:
      return "corrupt zip package";
    case ErrorCode::CorruptPart:
      return "corrupt part";
    case ErrorCode::MissingPart:
      return "missing part";
    case ErrorCode::Unsupported:
      return "unsupported form";
    case ErrorCode::Limit:
      return "limit exceeded";
    case ErrorCode::InvalidArgument:
      return "invalid argument";
    case ErrorCode::CannotKeep:
      return "workbook cannot be kept whole";
  }
  return "error";
}

}  // namespace xlsx
