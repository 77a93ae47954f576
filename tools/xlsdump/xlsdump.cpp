// xlsdump: a developer's view of an .xls file through the workbook library.
//   xlsdump FILE             sheets, cells as tab-separated rows, names, first-row formats,
//                            panes and column widths
//   xlsdump --records FILE   the BIFF records of the Workbook stream (offset, id, name, length,
//                            and what the library does with each, from its record table)
//   xlsdump --copy OUT FILE  reads FILE and writes it back to OUT, or says why it refuses
#include <cstdio>
#include <string>

#include "xls/CompoundFile.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Reader.h"
#include "xls/RecordIds.h"
#include "xls/Strings.h"
#include "xls/Writer.h"

namespace {

// Prints what the xls library makes of a file, in one of three modes that main picks from the
// number of arguments and the first of them. The plain and the copy mode load the file into an
// xls::Workbook, which DumpWorkbook then walks to standard output or SaveWorkbook writes to a
// second path. The records mode skips that model and has DumpRecords step through the raw bytes of
// one stream. Library failures travel as xls::Error to the handler in main, which turns them into
// a message and an exit code.
std::string NumberText(double v) {
  char buf[64];
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, not as
  // 0.30000000000000004.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string CellText(const xls::Sheet& sheet, const xls::Cell& c) {
  switch (c.Type()) {
    case xls::CellType::Number:
      return NumberText(c.NumberValue());
    case xls::CellType::Text: {
      // A copy, so the sheet keeps its text. The dump separates cells by tabs and rows by line
      // ends; either one inside a text would shift what follows, so "a<tab>b" comes out as "a b".
      std::string s(sheet.TextOf(c));
      for (char& ch : s)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
      return s;
    }
    case xls::CellType::Boolean:
      return c.BooleanValue() ? "TRUE" : "FALSE";
    case xls::CellType::Error:
      return xls::CellErrorText(c.ErrorCode());
    // Other types give an empty text, but the caller has already written the cell's tabs, so later
    // columns stay in place.
    default:
      return "";
  }
}

const char* AlignmentName(xls::HorizontalAlignment a) {
  static const char* names[] = {"general", "left",    "center",        "right",
                                "fill",    "justify", "center-across", "distributed"};
  // The names must stand in the order of the enum's values. The mask keeps the index within the
  // eight entries: a value of 9 would read entry 1, "left".
  return names[static_cast<int>(a) & 7];
}

void DumpWorkbook(const xls::Workbook& wb) {
  std::printf("sheets: %zu, active sheet: %zu, 1904 dates: %s\n", wb.SheetCount(), wb.ActiveSheet(),
              wb.Uses1904Dates() ? "yes" : "no");
  for (const std::string& r : wb.ReadOnlyReasons()) std::printf("read-only: holds %s\n", r.c_str());
  for (size_t i = 0; i < wb.SheetCount(); ++i) {
    const xls::Sheet& s = wb.GetSheet(i);
    static const char* vis[] = {"visible", "hidden", "very hidden"};
    std::printf("\nsheet %zu: %s (%s)\n", i, s.Name().c_str(), vis[static_cast<int>(s.Visibility())]);
    // Empty for a sheet without a used range, so it is tested before each use. Its rows count from
    // zero and are printed from one: first row 0 and last row 4 appear as 1 and 5.
    auto used = s.UsedRange();
    if (used)
      std::printf("used range: %s%u:%s%u\n", xls::ColumnLetters(used->firstColumn).c_str(), used->firstRow + 1,
                  xls::ColumnLetters(used->lastColumn).c_str(), used->lastRow + 1);
    else
      std::printf("used range: none\n");
    // x and y change meaning with the kind of pane: columns and rows when it is frozen, twips when
    // it is split.
    const xls::Pane& p = s.GetPane();
    if (!p.present)
      std::printf("panes: none\n");
    else if (p.frozen)
      std::printf("panes: frozen, %u rows and %u columns (top row %u, left column %u)\n", p.y, p.x, p.topRow,
                  p.leftColumn);
    else
      std::printf("panes: split at x=%u y=%u twips (top row %u, left column %u)\n", p.x, p.y, p.topRow, p.leftColumn);
    std::printf("default column width: %u\n", s.DefaultColumnWidth());
    const auto& cols = s.Columns();
    std::string widths;
    for (size_t c = 0; c < cols.size(); ++c)
      if (cols[c].present)
        widths += " " + xls::ColumnLetters(static_cast<uint32_t>(c)) + "=" + std::to_string(cols[c].width);
    if (!widths.empty()) std::printf("column widths:%s\n", widths.c_str());
    if (used) {
      // Only the first used row has its formats listed. Rows() is indexed by sheet row, the same
      // numbering as firstRow.
      const auto& first = s.Rows()[used->firstRow].cells;
      for (const xls::Cell& c : first) {
        const auto& formats = wb.Formats();
        // A cell's format index may lie past the format table; such a cell is left out of this
        // list but still appears among the cells below. HasFont guards the font lookup in the same
        // way.
        if (c.FormatIndex() >= formats.CellFormatCount()) continue;
        const xls::CellFormat& f = formats.GetCellFormat(c.FormatIndex());
        bool bold = formats.HasFont(f.fontIndex) && formats.GetFont(f.fontIndex).Bold();
        std::printf(
            "format %s%u: xf %u, font %u%s, align %s, borders l%u r%u t%u b%u, fill pattern %u colour %u, number "
            "format \"%s\"\n",
            xls::ColumnLetters(c.Column()).c_str(), used->firstRow + 1, c.FormatIndex(), f.fontIndex,
            bold ? " bold" : "", AlignmentName(f.horizontal), static_cast<unsigned>(f.left.style),
            static_cast<unsigned>(f.right.style), static_cast<unsigned>(f.top.style),
            static_cast<unsigned>(f.bottom.style), f.fillPattern, f.patternColorIndex,
            formats.NumberFormatText(f.numberFormatIndex).c_str());
      }
    }
    std::printf("cells:\n");
    const auto& rows = s.Rows();
    for (size_t r = 0; r < rows.size(); ++r) {
      // Empty rows are left out; the row number at the start of each line shows the gap.
      if (rows[r].cells.empty()) continue;
      std::string line = std::to_string(r + 1);
      uint16_t col = 0;
      for (const xls::Cell& c : rows[r].cells) {
        // The line begins with the row number, so a cell in column n needs n + 1 tabs before it,
        // and col holds how many are written. Cells in columns 0 and 3 get one tab and then three
        // more, which leaves columns 1 and 2 blank. This relies on the cells of a row being in
        // ascending column order.
        for (; col <= c.Column(); ++col) line += '\t';
        line += CellText(s, c);
      }
      std::printf("%s\n", line.c_str());
    }
  }
  if (!wb.Names().empty()) std::printf("\nnames:\n");
  for (const xls::DefinedName& n : wb.Names()) {
    std::string areas;
    for (const xls::Area& a : n.areas) areas += (areas.empty() ? "" : ",") + xls::FormatArea(wb, a);
    // localSheet holds a sheet index only for a name that belongs to one sheet; without it the
    // scope stays empty.
    std::string scope = n.localSheet ? " (local to " + wb.GetSheet(*n.localSheet).Name() + ")" : "";
    std::printf("%s%s%s = %s\n", n.name.c_str(), scope.c_str(), n.hidden ? " hidden" : "", areas.c_str());
  }
}

// What reading and writing back does with the record, from the library's record table.
std::string Handling(xls::RecordId id) {
  const xls::RecordInfo& info = xls::LookupRecord(id);
  switch (info.policy) {
    case xls::RecordPolicy::Parsed:
      return "parsed";
    case xls::RecordPolicy::Regenerated:
      return "regenerated";
    case xls::RecordPolicy::Carried:
      return "carried";
    case xls::RecordPolicy::ReadOnly:
      return std::string("read-only: ") + info.holds;
  }
  return "";
}

// LoadWorkbook plays no part here, so a file it rejects can still be listed as long as its
// container and stream can be read.
int DumpRecords(const std::string& path) {
  std::vector<uint8_t> bytes = xls::ReadFileBytes(path);
  xls::CompoundFileReader cf(bytes);
  std::string name;
  // The search does not stop at a match: with both streams present, the later one in StreamNames
  // is shown.
  for (const std::string& n : cf.StreamNames())
    if (xls::EqualsIgnoreCase(n, "Workbook") || xls::EqualsIgnoreCase(n, "Book")) name = n;
  if (name.empty()) throw xls::Error(xls::ErrorCode::NoWorkbookStream, "no Workbook stream");
  std::vector<uint8_t> s = cf.ReadStream(name);
  std::printf("stream %s: %zu bytes\n", name.c_str(), s.size());
  std::printf("%-10s %-6s %-22s %-6s %s\n", "offset", "id", "name", "length", "handling");
  size_t pos = 0;
  // A record is a four-byte header, id then length, low byte first, followed by its data. The
  // bytes 09 08 10 00 give id 0x0809 and length 16, so the next header starts 20 bytes further on.
  while (pos + 4 <= s.size()) {
    uint16_t id = static_cast<uint16_t>(s[pos] | (s[pos + 1] << 8));
    uint16_t len = static_cast<uint16_t>(s[pos + 2] | (s[pos + 3] << 8));
    const auto rid = static_cast<xls::RecordId>(id);
    std::printf("%-10zu 0x%04X %-22s %-6u %s%s\n", pos, id, xls::RecordName(rid), len, Handling(rid).c_str(),
                pos + 4 + len > s.size() ? "  (past the end of the stream)" : "");
    // Moves on by at least four bytes, so a record of length zero cannot stall the loop. A length
    // that runs past the end puts pos beyond the stream, which ends the loop and also skips the
    // leftover message below.
    pos += 4 + len;
  }
  if (pos < s.size()) std::printf("%-10zu (%zu bytes left, too few for a record header)\n", pos, s.size() - pos);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, file, out;
  if (argc == 2) {
    file = argv[1];
  } else if (argc == 3 && std::string(argv[1]) == "--records") {
    mode = "records";
    file = argv[2];
  } else if (argc == 4 && std::string(argv[1]) == "--copy") {
    mode = "copy";
    out = argv[2];
    file = argv[3];
  } else {
    std::fprintf(stderr, "usage: xlsdump FILE | xlsdump --records FILE | xlsdump --copy OUT FILE\n");
    return 64;
  }
  try {
    if (mode == "records") return DumpRecords(file);
    xls::Workbook wb = xls::LoadWorkbook(file);
    if (mode == "copy") {
      xls::SaveWorkbook(wb, out);
      std::printf("copied %s to %s\n", file.c_str(), out.c_str());
      return 0;
    }
    DumpWorkbook(wb);
    return 0;
  } catch (const xls::Error& e) {
    std::fprintf(stderr, "xlsdump: %s: %s\n", xls::ErrorCodeName(e.code()), e.what());
    // Code 3 lets a script tell a copy refused as read-only from the other library errors, which
    // give 2. Wrong arguments give 64 above.
    return mode == "copy" && e.code() == xls::ErrorCode::ReadOnly ? 3 : 2;
  }
}
