// libFuzzer entry point over the workbook reader: the compound-file container (every stream
// below the root is read) and, once the library has it, the whole BIFF8 workbook reader.
// An xls::Error is the expected answer to bad input; anything else (a crash, a sanitizer
// report, another exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xls/CompoundFile.h"
#include "xls/Error.h"
#if __has_include("xls/Reader.h")
#include "xls/Reader.h"
#define TRANSITA_FUZZ_WORKBOOK 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    const xls::CompoundFileReader reader(bytes);
    for (const auto& name : reader.StreamNames()) {
      try {
        const auto copy = reader.ReadStream(name);
        if (const auto view = reader.ViewStream(name)) {
          if (view->size() != copy.size()) __builtin_trap();  // the two reads disagree
        }
      } catch (const xls::Error&) {
      }
    }
    reader.StorageNames();
    reader.HasStorage("_VBA_PROJECT_CUR");
  } catch (const xls::Error&) {
  }
#ifdef TRANSITA_FUZZ_WORKBOOK
  try {
    [[maybe_unused]] auto workbook = xls::ReadWorkbook(bytes);
  } catch (const xls::Error&) {
  }
#endif
  return 0;
}
