// Inside the library: a worksheet being written as its rows arrive, shared by its SheetWriter
// and its workbook. The XML goes through a 64 KiB buffer into the compressor, whose output
// goes to a spool file that has no name (O_TMPFILE, or unlinked at once), so nothing is left
// behind whatever ends the process. A save copies the spool's bytes and ends the part with the
// closing tags compressed on their own, after a sync flush that leaves the spool on a byte
// boundary: the spool's stream goes on from there unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "xlsx/Sheet.h"
#include "xlsx/Zip.h"

namespace xlsx {

class SharedStrings;
class Styles;

struct StreamedSheet {
  // Throws Error(Io) when the spool cannot be made in `folder`.
  StreamedSheet(const std::string& folder, const SheetLayout& layout, std::shared_ptr<SharedStrings> strings);

  void AppendRow(uint32_t row, std::span<const CellInput> cells);
  void Finish();
  // Writes the part as it is now into `zip` under `part`.
  void WriteInto(ZipWriter& zip, const std::string& part);

  SheetLayout layout;
  std::shared_ptr<SharedStrings> strings;  // Shared text only
  const Styles* styles = nullptr;          // to check the cells' format indexes
  transita::UniqueFd spool;
  std::string spoolPath;  // for messages
  uint64_t spoolSize = 0;
  std::unique_ptr<Deflater> deflater;
  std::string buffer;
  uint32_t nextRow = 0;
  bool finished = false;

 private:
  void Flush();
  void SpoolWrite(std::span<const uint8_t> bytes);
};

}  // namespace xlsx
