// Turning failures into texts: the provider's first error record, the system's text of an
// errno value, our message table of OLE DB result codes, and the masking of passwords.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "dataaccess/DataAccess.h"

namespace transita {
namespace {

// Builds error texts in two ways. For a provider object it takes the descriptions of its error
// records and passes them through MaskPasswords. For a bare code it looks up a text, from the
// system or from the table below, and FormatFailure sets it in one layout with the caller's
// context. A code without a text still gives a message, with the description part left empty. No
// function here keeps state between calls; the one-argument SystemErrorText depends on the
// thread's errno.
struct MessageEntry {
  HResult code;
  const char* text;
};

// The texts of the result codes this layer and its providers give.
constexpr MessageEntry kMessageTable[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed, but returned no result."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_FAIL, "Unspecified error."},
    {E_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {CO_E_CLASSSTRING, "Invalid class string."},
    {DB_E_BADACCESSORHANDLE, "Accessor is invalid."},
    {DB_E_BADROWHANDLE, "Row handle is invalid."},
    {DB_E_OBJECTOPEN, "Object was open."},
    {DB_E_CANTCONVERTVALUE, "Data value could not be converted for reasons other than sign mismatch or data overflow."},
    {DB_E_BADBINDINFO, "Binding information is invalid."},
    {DB_SEC_E_PERMISSIONDENIED, "Permission denied."},
    {DB_E_NOCOMMAND, "No command text was set."},
    {DB_E_BADCOLUMNID, "Column does not exist."},
    {DB_E_ERRORSINCOMMAND, "Command contained one or more errors."},
    {DB_E_CANTCANCEL, "Command cannot be canceled."},
    {DB_E_DIALECTNOTSUPPORTED, "Command dialect is not supported by this provider."},
    {DB_E_NOTFOUND, "No key matching the described characteristics could be found within the current range."},
    {DB_E_UNSUPPORTEDCONVERSION, "Requested conversion is not supported."},
    {DB_E_ERRORSOCCURRED,
     "Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if available. No work was "
     "done."},
    {DB_E_NOAGGREGATION,
     "Non-NULL controlling IUnknown was specified, and either the requested interface was not IUnknown, or the "
     "provider does not support COM aggregation."},
    {DB_E_INTEGRITYVIOLATION, "A specified value violated the integrity constraints for a column or table."},
    {DB_E_ABORTLIMITREACHED, "Execution stopped because a resource limit was reached. No results were returned."},
    {DB_E_NOTABLE, "Table does not exist."},
    {DB_E_DUPLICATETABLEID, "Table already exists."},
    {DB_E_TABLEINUSE, "Table is in use."},
    {DB_E_BADPROPERTYVALUE, "Property value is invalid."},
    {DB_E_BADACCESSORFLAGS, "Accessor flags are invalid."},
    {DB_SEC_E_AUTH_FAILED, "Authentication failed."},
    {DB_E_CANCELED, "Operation was canceled."},
    {DB_E_ALREADYINITIALIZED, "Data source object is already initialized."},
    {DB_E_NOTSUPPORTED, "Method is not supported by this provider."},
    {DB_E_BADORDINAL, "Column does not exist."},
    {DB_E_DATAOVERFLOW, "Literal value in the command exceeded the range of the type of the associated column."},
    {DB_S_ROWLIMITEXCEEDED,
     "Fetching requested number of rows will exceed total number of active rows supported by the rowset."},
    {DB_S_ENDOFROWSET, "Reached start or end of rowset or chapter."},
    {DB_S_NORESULT, "The command returned no result."},
    {DB_S_DIALECTIGNORED, "Dialect was ignored in command text."},
    {DB_S_ERRORSRETURNED, "The operation completed with errors, which were returned."},
    {DB_S_ERRORSOCCURRED,
     "Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if available."},
};

// The fixed wording and the eight hex digits have to fit in the 1024 spare bytes. Both texts go in
// as C strings, so each ends at its first zero byte.
std::string FormatFailure(const std::string& context, uint32_t code, const std::string& description) {
  // The buffer is the description plus the context plus 1024 bytes, as the texts are sized.
  std::string buffer(description.size() + context.size() + 1024, '\0');
  const int n =
      std::snprintf(buffer.data(), buffer.size(), "%s \r\n failed with error code:[0x%08x] \r\n discription:%s",
                    context.c_str(), code, description.c_str());
  // snprintf returns the length it wanted, without the terminator. The cap keeps the result inside
  // the buffer, the resize drops the unused zero bytes, and a negative return gives an empty text.
  buffer.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), buffer.size() - 1));
  return buffer;
}

// `at` must not lie past the end of `text`: the sizes are unsigned and the subtraction would wrap.
// MaskPasswords calls it only with an index below the size.
bool StartsWithNoCase(const std::string& text, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  return text.size() - at >= n && strncasecmp(text.data() + at, word, n) == 0;
}

}  // namespace

std::string ProviderErrorText(const ProviderObject* object, InterfaceId iid) {
  if (!object || !object->SupportsErrorInfo(iid)) return "Unknown Error!";
  const std::vector<ErrorRecord> records = object->GetErrorRecords();
  if (records.empty()) return "Unknown Error!";
  // A record with an empty description gives an empty text, not "Unknown Error!"; that fallback
  // stands only for no records.
  return MaskPasswords(records.front().description);
}

std::vector<std::string> ProviderErrorTexts(const ProviderObject* object, InterfaceId iid) {
  std::vector<std::string> texts;
  if (!object || !object->SupportsErrorInfo(iid)) return texts;
  for (const ErrorRecord& record : object->GetErrorRecords()) texts.push_back(MaskPasswords(record.description));
  return texts;
}

// errno is read at this call, so a library call made between the failure and this one may already
// have replaced it.
std::string SystemErrorText(const std::string& context) { return SystemErrorText(context, errno); }

std::string SystemErrorText(const std::string& context, int errorCode) {
  std::string text = std::system_category().message(errorCode);
  // For a number it does not know, the system library may answer "Unknown error" and the number.
  // Clearing that leaves the description empty, as for a result code missing from the table.
  if (text.rfind("Unknown error", 0) == 0) text.clear();
  return FormatFailure(context, static_cast<uint32_t>(errorCode), text);
}

std::string OleDbMessageText(HResult result) {
  for (const MessageEntry& entry : kMessageTable)
    if (entry.code == result) return entry.text;
  return {};
}

std::string OleDbErrorText(HResult result, const std::string& context) {
  // The cast keeps the bit pattern, so the negative E_FAIL prints as 0x80004005.
  return FormatFailure(context, static_cast<uint32_t>(result), OleDbMessageText(result));
}

// Scans once from left to right; each pass either copies one character or replaces one whole
// password value. The key is copied as written: "UID=a;pwd = x;DB=b" becomes "UID=a;pwd
// =*****;DB=b".
std::string MaskPasswords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A key counts only at the start of the text or after a separator, so the "PWD" inside
    // "MYPWD=" does not match.
    const bool atKeyStart = i == 0 || text[i - 1] == ';' || text[i - 1] == ' ' || text[i - 1] == '\t' ||
                            text[i - 1] == '(' || text[i - 1] == '"' || text[i - 1] == '\'';
    size_t keyLength = 0;
    if (atKeyStart) {
      for (const char* key : {"PWD", "PASSWORD"}) {
        if (StartsWithNoCase(text, i, key)) {
          size_t j = i + std::strlen(key);
          while (j < text.size() && text[j] == ' ') ++j;
          // Without the "=" the word is ordinary text, as in "Password expired", and is copied
          // unchanged.
          if (j < text.size() && text[j] == '=') {
            keyLength = j + 1 - i;
            break;
          }
        }
      }
    }
    if (keyLength == 0) {
      out += text[i++];
      continue;
    }
    out.append(text, i, keyLength);
    size_t j = i + keyLength;
    if (j < text.size() && text[j] == '{') {
      // A braced value ends at a "}" that is not doubled.
      ++j;
      while (j < text.size()) {
        // In "PWD={a}}b;c};X=1" the doubled brace is skipped as a pair and the ";" belongs to the
        // value; the single "}" ends it, which gives "PWD=*****;X=1".
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
    } else {
      while (j < text.size() && text[j] != ';') ++j;
    }
    // The mask has a fixed length, so it does not show how long the value was. An unbraced value
    // without a following ";" runs to the end of the text, and all of that is replaced.
    out += "*****";
    // The ";" that ended an unbraced value is not consumed: the next pass copies it, and it then
    // marks the start of a possible next key.
    i = j;
  }
  return out;
}

}  // namespace transita
