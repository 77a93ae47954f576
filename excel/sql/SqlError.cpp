// Error names and positions of the workbook SQL engine.
#include "excel/sql/SqlError.h"

namespace transita::sql {

// The switch has no default, so a compiler can warn when a new code gets no name; the return after
// it covers values outside the enum.
const char* SqlErrorCodeName(SqlErrorCode code) {
  switch (code) {
    case SqlErrorCode::Syntax:
      return "syntax error";
    case SqlErrorCode::NoSuchTable:
      return "no such table";
    case SqlErrorCode::TableExists:
      return "table exists";
    case SqlErrorCode::NoSuchColumn:
      return "no such column";
    case SqlErrorCode::ValueCount:
      return "value count";
    case SqlErrorCode::TypeMismatch:
      return "type mismatch";
    case SqlErrorCode::Limit:
      return "limit";
    case SqlErrorCode::InvalidName:
      return "invalid name";
    case SqlErrorCode::ReadOnly:
      return "read-only";
    case SqlErrorCode::Interrupted:
      return "interrupted";
    case SqlErrorCode::Parameter:
      return "parameter";
    case SqlErrorCode::Internal:
      return "internal error";
  }
  return "internal error";
}

void LineColumn(std::string_view text, size_t offset, uint32_t& line, uint32_t& column) {
  if (offset > text.size()) offset = text.size();
  line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  column = static_cast<uint32_t>(offset - lineStart + 1);
}

}  // namespace transita::sql
