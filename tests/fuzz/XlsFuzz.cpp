// libFuzzer entry point over the workbook reader: the compound-file container (every stream
// below the root is read, then written again and read back) and, once the library has it,
// the whole BIFF8 workbook reader.
// An xls::Error is the expected answer to bad input; anything else (a crash, a sanitizer
// report, another exception, a hang) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xls/CompoundFile.h"
#include "xls/Error.h"
#if __has_include("xls/Reader.h")
#include "xls/Reader.h"
#define TRANSITA_FUZZ_WORKBOOK 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::vector<xls::CompoundFileStream> streams;
  try {
    const xls::CompoundFileReader reader(bytes);
    for (const auto& name : reader.StreamNames()) {
      try {
        auto copy = reader.ReadStream(name);
        if (const auto view = reader.ViewStream(name)) {
          if (!std::equal(view->begin(), view->end(), copy.begin(), copy.end())) {
            __builtin_trap();  // the two ways of reading disagree
          }
        }
        streams.push_back({name, std::move(copy)});
      } catch (const xls::Error&) {
      }
    }
    reader.StorageNames();
    reader.HasStorage("_VBA_PROJECT_CUR");
  } catch (const xls::Error&) {
  }
  // What was read, written again, must read back the same (names the writer refuses aside).
  try {
    const auto rewritten = xls::WriteCompoundFile(streams);
    const xls::CompoundFileReader again(rewritten);
    for (const auto& s : streams) {
      if (again.ReadStream(s.name) != s.data) __builtin_trap();
    }
  } catch (const xls::Error& e) {
    if (e.code() != xls::ErrorCode::InvalidArgument) __builtin_trap();
  }
#ifdef TRANSITA_FUZZ_WORKBOOK
  try {
    [[maybe_unused]] auto workbook = xls::ReadWorkbook(bytes);
  } catch (const xls::Error&) {
  }
#endif
  return 0;
}
