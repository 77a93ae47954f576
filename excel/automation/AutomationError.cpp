// The system's texts of the result codes the automation stand-in gives, and the fallbacks used
// when there is none.
#include "excel/automation/AutomationError.h"

#include <cstdio>

#include "dataaccess/DataAccess.h"

namespace transita::automation {
namespace {

struct CodeText {
  ResultCode code;
  const char* text;
};

// The automation runtime's own codes; the rest come from the data access layer's table.
constexpr CodeText kAutomationTexts[] = {
    {kBadIndex, "Invalid index."},
    {kTypeMismatch, "Type mismatch."},
    {kParamNotFound, "Parameter not found."},
    {0x80020003, "Member not found."},
    {0x80020009, "Exception occurred."},
    {kDisconnected, "The object invoked has disconnected from its clients."},
};

}  // namespace

std::string ResultCodeMessage(ResultCode code) {
  std::string text;
  for (const CodeText& entry : kAutomationTexts)
    if (entry.code == code) text = entry.text;
  if (text.empty()) text = OleDbMessageText(static_cast<HResult>(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) return text;
  char buffer[64];
  if (code > 0x80040200 && code <= 0x8004FFFF)
    std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(code - 0x80040200));
  else
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
  return buffer;
}

}  // namespace transita::automation
