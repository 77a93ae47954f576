// Failures of the Excel automation stand-in: the result code and the description text a failed
// automation call gives (an HRESULT and the description of its exception information), the
// exception that carries them out of a member, and the system's message text of a result code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace transita::automation {

// Result codes, as Excel and the automation runtime give them.
using ResultCode = uint32_t;
inline constexpr ResultCode kExcelFailure = 0x800A03EC;        // Excel's "generic" failure of a member
inline constexpr ResultCode kBadIndex = 0x8002000B;            // DISP_E_BADINDEX: no such item
inline constexpr ResultCode kTypeMismatch = 0x80020005;        // DISP_E_TYPEMISMATCH
inline constexpr ResultCode kParamNotFound = 0x80020004;       // DISP_E_PARAMNOTFOUND
inline constexpr ResultCode kOutOfMemory = 0x8007000E;         // E_OUTOFMEMORY
inline constexpr ResultCode kNoObject = 0x80004003;            // E_POINTER: a missing object
inline constexpr ResultCode kDisconnected = 0x80010108;        // RPC_E_DISCONNECTED
inline constexpr ResultCode kClassNotRegistered = 0x80040154;  // REGDB_E_CLASSNOTREG
inline constexpr ResultCode kInvalidClassString = 0x800401F3;  // CO_E_CLASSSTRING

struct AutomationError {
  ResultCode code = kExcelFailure;
  std::string description;  // Excel's description; may be empty
};

// Thrown by every member of the stand-in that fails. Thread: any.
class AutomationException : public std::runtime_error {
 public:
  explicit AutomationException(AutomationError error)
      : std::runtime_error(error.description), m_error(std::move(error)) {}
  AutomationException(ResultCode code, const std::string& description)
      : AutomationException(AutomationError{code, description}) {}
  const AutomationError& Error() const { return m_error; }
  ResultCode Code() const { return m_error.code; }

 private:
  AutomationError m_error;
};

// The message text of a result code as the first failure box shows it: the system's text
// (without its final line break); without one, "IDispatch error #%d" (the code less 0x80040200)
// for codes above 0x80040200 up to 0x8004FFFF, otherwise "Unknown error 0x%0lX".
std::string ResultCodeMessage(ResultCode code);

}  // namespace transita::automation
