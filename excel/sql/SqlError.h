// Errors of the workbook SQL engine: a code that says what kind of failure it is (the user's
// SQL, the workbook's limits, a missing table) and a message that names the token, the table
// or the numbers that explain it. Syntax errors carry the line and column of the token.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace transita::sql {

enum class SqlErrorCode : uint8_t {
  Syntax,        // the text is not a statement the engine knows
  NoSuchTable,   // no worksheet or defined name of that name
  TableExists,   // CREATE TABLE of a name already taken
  NoSuchColumn,  // a column the table's header row does not hold
  ValueCount,    // INSERT with a wrong number of values
  TypeMismatch,  // a value that does not fit its column, or a type the workbook cannot hold
  Limit,         // a limit of the format: rows, columns, cell text, name length
  InvalidName,   // a table or column name the workbook cannot take
  ReadOnly,      // the workbook cannot be changed
  Interrupted,   // the caller cancelled the statement, or its table went away under it
  Parameter,     // a ? marker without a bound value
  Internal,      // a fault of the engine itself
};

// A short fixed name for the code ("syntax error", "limit", ...).
const char* SqlErrorCodeName(SqlErrorCode code);

struct SqlError {
  SqlErrorCode code = SqlErrorCode::Internal;
  std::string message;
  uint32_t line = 0;    // 1-based; 0 when the error has no position in the text
  uint32_t column = 0;  // 1-based, in bytes
};

// Thrown inside the executor and caught at its edge; never leaves Executor::Execute or OpenCursor.
class SqlException : public std::runtime_error {
 public:
  SqlException(SqlErrorCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  SqlErrorCode code() const { return m_code; }

 private:
  SqlErrorCode m_code;
};

// The 1-based line and column of a byte offset in a statement text.
void LineColumn(std::string_view text, size_t offset, uint32_t& line, uint32_t& column);

}  // namespace transita::sql
