// A worksheet's part: written row by row into a spool through the compressor, and read as a
// stream of rows.
#include "xlsx/Sheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "xlsx/Error.h"
#include "xlsx/Limits.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/StreamedSheet.h"
#include "xlsx/Styles.h"
#include "xlsx/Workbook.h"
#include "xlsx/Xml.h"

namespace xlsx {
namespace {

// Turns rows into worksheet XML and back. On the way out, AppendRow checks a row and adds its
// markup to buffer, Flush passes that to the deflater, SpoolWrite puts the compressed bytes at the
// end of the spool, and WriteInto copies the spool into the package. On the way in, SheetEvents
// rebuilds cells from parse events and hands rows that have cells to the caller's function. Row
// numbers must rise in both directions. After Finish a sheet takes no more rows but can still be
// saved.
constexpr size_t kBufferSize = 64 * 1024;
constexpr std::string_view kSheetTail = "</sheetData></worksheet>";

void AppendNumber(std::string& out, double v) {
  char buf[32];
  // Writes the shortest digits that read back as the same double, whatever the locale. That is at
  // most 24 characters, so the buffer cannot run out.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

bool NeedsPreserve(std::string_view t) {
  if (t.empty()) return false;
  // Just the two ends count: " a" needs the attribute, "a b" does not.
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return ws(t.front()) || ws(t.back());
}

std::string SheetHead(const SheetLayout& layout) {
  std::string h =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  h += "<sheetViews><sheetView workbookViewId=\"0\">";
  if (layout.frozenRows || layout.frozenColumns) {
    std::string topLeft;
    // The first cell that scrolls. One frozen row and no columns give A2 and the pane bottomLeft;
    // one row and two columns give C2 and bottomRight.
    AppendCellReference(topLeft, layout.frozenRows, layout.frozenColumns);
    const char* pane = layout.frozenRows && layout.frozenColumns ? "bottomRight"
                       : layout.frozenRows                       ? "bottomLeft"
                                                                 : "topRight";
    h += "<pane";
    // In a frozen pane the splits are counts of columns and rows; a zero split is left out.
    if (layout.frozenColumns) h += " xSplit=\"" + std::to_string(layout.frozenColumns) + "\"";
    if (layout.frozenRows) h += " ySplit=\"" + std::to_string(layout.frozenRows) + "\"";
    h += " topLeftCell=\"" + topLeft + "\" activePane=\"" + pane + "\" state=\"frozen\"/>";
    h += "<selection pane=\"" + std::string(pane) + "\" activeCell=\"" + topLeft + "\" sqref=\"" + topLeft + "\"/>";
  }
  // The schema fixes the order of these elements: views, format defaults, columns, then the rows.
  h += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (!layout.widths.empty()) {
    h += "<cols>";
    for (const ColumnWidth& w : layout.widths) {
      // The layout counts columns from 0 and the file from 1: columns 0 to 2 become min 1, max 3.
      h += "<col min=\"" + std::to_string(w.first + 1) + "\" max=\"" + std::to_string(w.last + 1) + "\" width=\"";
      AppendNumber(h, w.width);
      h += "\" customWidth=\"1\"/>";
    }
    h += "</cols>";
  }
  h += "<sheetData>";
  return h;
}

}  // namespace

StreamedSheet::StreamedSheet(const std::string& folder, const SheetLayout& l, std::shared_ptr<SharedStrings> s)
    : layout(l), strings(std::move(s)) {
  for (const ColumnWidth& w : layout.widths) {
    if (w.first > w.last) throw Error(ErrorCode::InvalidArgument, "a column width's first column is after its last");
    CheckCellAddress(0, w.last);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(w.width >= 0 && w.width <= 255))
      throw Error(ErrorCode::Limit, "a column width of " + std::to_string(w.width) + " characters is past 255");
  }
  // At least one row and one column must stay unfrozen, or the pane's top left cell would lie
  // outside the sheet.
  if (layout.frozenRows >= kMaxRows || layout.frozenColumns >= kMaxColumns)
    throw Error(ErrorCode::Limit, "frozen panes of " + std::to_string(layout.frozenRows) + " rows and " +
                                      std::to_string(layout.frozenColumns) + " columns do not fit a sheet");
  if (layout.compression < 1 || layout.compression > 9) layout.compression = 1;
  spoolPath = folder.empty() ? "." : folder;
  // O_TMPFILE makes a file without a name, which goes away with its descriptor. Some file systems
  // do not support it, hence the named fallback below.
  spool.Reset(::open(spoolPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!spool.Valid()) {
    std::string name = spoolPath + "/.transita-sheet-XXXXXX";
    // mkostemp replaces the X characters in place, so name then holds the real path for the
    // unlink. The file lives on through the open descriptor.
    spool.Reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!spool.Valid())
      throw Error(ErrorCode::Io,
                  "cannot create a spool file for a sheet in '" + spoolPath + "': " + std::strerror(errno));
    ::unlink(name.c_str());
  }
  // The callback holds this pointer, so the object must keep its address for as long as the
  // deflater is used.
  deflater = std::make_unique<Deflater>(layout.compression, [this](std::span<const uint8_t> b) { SpoolWrite(b); });
  buffer.reserve(kBufferSize + 4096);
  buffer = SheetHead(layout);
}

void StreamedSheet::SpoolWrite(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked: if 60 of 100 are taken, the loop writes the other
    // 40 at an offset 60 higher. spoolSize serves as the write position.
    const ssize_t n = ::pwrite(spool.Get(), bytes.data(), bytes.size(), static_cast<off_t>(spoolSize));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(ErrorCode::Io, "cannot write a sheet's spool file in '" + spoolPath + "': " + std::strerror(errno));
    }
    spoolSize += static_cast<uint64_t>(n);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

void StreamedSheet::Flush() {
  if (buffer.empty()) return;
  // The compressor may hold back part of its output, so spoolSize covers all the rows so far only
  // after a Sync or Finish.
  deflater->Write(buffer);
  buffer.clear();
}

// Checks the whole row before writing any of it, so a refused row leaves buffer and nextRow as
// they were.
void StreamedSheet::AppendRow(uint32_t row, std::span<const CellInput> cells) {
  if (finished) throw Error(ErrorCode::InvalidArgument, "the sheet is finished; no more rows can be added");
  // nextRow is one past the last row written. With index 4 written it is 5: index 4 is refused,
  // index 7 is accepted and leaves a gap.
  if (row < nextRow)
    throw Error(ErrorCode::InvalidArgument, "row " + std::to_string(row + 1ull) + " comes after row " +
                                                std::to_string(nextRow) + " was written; rows go in order");
  CheckCellAddress(row, 0);
  // Trailing Empty cells are cut before the limit is checked, so 20,000 cells of which the last
  // 19,000 are Empty count as 1,000. A row with nothing left is still written as an empty element
  // and moves nextRow on.
  size_t last = cells.size();
  while (last > 0 && cells[last - 1].type == CellType::Empty) --last;
  if (last > kMaxColumns)
    throw Error(ErrorCode::Limit, "row " + std::to_string(row + 1ull) + " has " + std::to_string(last) +
                                      " cells; a sheet has 16,384 columns (XFD)");
  for (size_t c = 0; c < last; ++c) {
    const CellInput& cell = cells[c];
    if (cell.type == CellType::Text) CheckCellText(cell.text);
    // The file format has no number form for infinity or NaN.
    if (cell.type == CellType::Number && !std::isfinite(cell.number))
      throw Error(ErrorCode::InvalidArgument, "cell " + ColumnName(static_cast<uint32_t>(c)) +
                                                  std::to_string(row + 1ull) + " is given a number that is not finite");
    if (cell.type == CellType::Error) throw Error(ErrorCode::InvalidArgument, "error cells cannot be written");
    // Runs for Empty cells in between as well. With 3 formats the valid numbers are 0 to 2;
    // without a styles object the check is skipped.
    if (styles && cell.style >= styles->CellFormatCount())
      throw Error(ErrorCode::InvalidArgument,
                  "cell " + ColumnName(static_cast<uint32_t>(c)) + std::to_string(row + 1ull) + " names cell format " +
                      std::to_string(cell.style) + "; the workbook has " + std::to_string(styles->CellFormatCount()));
  }
  // The length to return to if building the row fails halfway.
  const size_t mark = buffer.size();
  try {
    buffer += "<row r=\"";
    AppendUnsigned(buffer, row + 1ull);
    buffer += "\">";
    for (size_t c = 0; c < last; ++c) {
      const CellInput& cell = cells[c];
      // The reference comes from the position c, so leaving out B still puts the next cell in C.
      if (cell.type == CellType::Empty) continue;
      buffer += "<c r=\"";
      AppendCellReference(buffer, row, static_cast<uint32_t>(c));
      buffer += '"';
      // A cell without this attribute has format 0, so zero need not be written.
      if (cell.style) {
        buffer += " s=\"";
        AppendUnsigned(buffer, cell.style);
        buffer += '"';
      }
      switch (cell.type) {
        // Unlike Empty, a Blank cell is written, which keeps its format in the sheet.
        case CellType::Blank:
          buffer += "/>";
          break;
        case CellType::Number:
          buffer += "><v>";
          AppendNumber(buffer, cell.number);
          buffer += "</v></c>";
          break;
        case CellType::Boolean:
          buffer += cell.number != 0 ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
          break;
        case CellType::Text:
          // Without a string table the text falls back to inline, even if the layout asks for
          // shared.
          if (layout.text == TextCells::Shared && strings) {
            buffer += " t=\"s\"><v>";
            // Add reuses the index of a known text while CountUse counts cells: three cells with
            // one new text make one entry and three uses.
            AppendUnsigned(buffer, strings->Add(cell.text));
            strings->CountUse();
            buffer += "</v></c>";
          } else {
            buffer += NeedsPreserve(cell.text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                               : " t=\"inlineStr\"><is><t>";
            AppendEscapedText(buffer, cell.text);
            buffer += "</t></is></c>";
          }
          break;
        case CellType::Empty:
        case CellType::Error:
          break;
      }
    }
    buffer += "</row>";
  } catch (...) {
    // Removes the half-built row so the XML stays well formed; nextRow has not moved, so the same
    // row can be tried again.
    buffer.resize(mark);
    throw;
  }
  nextRow = row + 1;
  // Tested after a whole row, so buffer can pass 64 KiB by the length of that row.
  if (buffer.size() >= kBufferSize) Flush();
}

// The closing tags go through the same compressor as the rows, and must reach it before it is
// finished.
void StreamedSheet::Finish() {
  if (finished) return;
  buffer += kSheetTail;
  Flush();
  deflater->Finish();
  finished = true;
}

// Adds the sheet to a package, either finished or as it stands with its closing tags supplied
// separately. The second case leaves the sheet open, so it can be called again after more rows.
void StreamedSheet::WriteInto(ZipWriter& zip, const std::string& part) {
  Compressed tail;
  if (!finished) {
    Flush();
    // Brings the compressed rows so far into the spool. They must end on a byte boundary and
    // without a final block, because another deflate stream is joined on behind them.
    deflater->Sync();
    // Compressed on its own and kept out of the spool: closing tags stored there would end up in
    // front of rows added later.
    tail = DeflateBytes({reinterpret_cast<const uint8_t*>(kSheetTail.data()), kSheetTail.size()}, 1);
  }
  const uint64_t size = deflater->Size() + tail.size;
  // Derives the checksum of rows plus tail from their two checksums and the tail's length, without
  // reading the rows again.
  const uint32_t crc = finished ? deflater->Crc() : CombineCrc(deflater->Crc(), tail.crc, tail.size);
  // Must be read after the Sync above, which can make the spool longer.
  const uint64_t spooled = spoolSize;
  zip.AddDeflated(part, crc, size, spooled + tail.bytes.size(), [&](const ZipWriter::Output& out) {
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t at = 0;
    while (at < spooled) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), spooled - at));
      // Reads at its own offset and advances by what was returned, so a short read just means
      // another turn. A spool of 2.5 MiB takes at least three reads.
      const ssize_t n = ::pread(spool.Get(), chunk.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes before the expected end means the file is too short; going on would loop
      // forever.
      if (n <= 0)
        throw Error(ErrorCode::Io, "cannot read back a sheet's spool file in '" + spoolPath +
                                       "': " + (n < 0 ? std::strerror(errno) : "it is shorter than written"));
      out({chunk.data(), static_cast<size_t>(n)});
      at += static_cast<uint64_t>(n);
    }
    if (!tail.bytes.empty()) out(tail.bytes);
  });
}

// ---- SheetWriter

void SheetWriter::AppendRow(std::span<const CellInput> cells) {
  if (!m_sheet) throw Error(ErrorCode::InvalidArgument, "the sheet writer holds no sheet");
  // Passing nextRow satisfies the order check, so rows follow each other without gaps.
  m_sheet->AppendRow(m_sheet->nextRow, cells);
}

void SheetWriter::AppendRowAt(uint32_t row, std::span<const CellInput> cells) {
  if (!m_sheet) throw Error(ErrorCode::InvalidArgument, "the sheet writer holds no sheet");
  m_sheet->AppendRow(row, cells);
}

// Skipped rows count too: a new sheet whose single row went to index 9 returns 10.
uint32_t SheetWriter::RowCount() const { return m_sheet ? m_sheet->nextRow : 0; }

void SheetWriter::Finish() {
  if (m_sheet) m_sheet->Finish();
}

// ---- Reading

namespace {

// Days from 1899-12-30 of an ISO 8601 date and time ("2024-02-29T13:45:00"), for t="d" cells.
bool IsoToSerial(std::string_view s, double& out) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0;
  double ss = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  auto num = [&](size_t at, size_t len, int& v) {
    // The number must use up its whole field: "2x" stops after one character and is refused.
    return std::from_chars(s.data() + at, s.data() + at + len, v).ptr == s.data() + at + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  if (s.size() >= 16 && s[10] == 'T') {
    if (!num(11, 2, hh) || !num(14, 2, mm)) return false;
    // Fractions of a second are kept. Parsing ends at the first character that does not fit, so a
    // trailing Z has no effect.
    if (s.size() >= 19) std::from_chars(s.data() + 17, s.data() + s.size(), ss);
  }
  // Days from civil (Howard Hinnant's algorithm), 1970-01-01 is serial 25569.
  y -= m <= 2;
  // January and February belong to the year before, which puts the leap day last. An era is 400
  // years; the adjustment for negative years makes the division round down.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 2024-02-29 the month becomes 11, so (153 * 11 + 2) /
  // 5 = 337, and 337 + 29 - 1 = 365.
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For the same date the year is 2023, era 5 and yoe 23: doe is 8395 + 5 - 0 + 365 = 8765, and
  // 730485 + 8765 - 719468 = 19782 days.
  const long days = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
  // The time is a fraction of a day: 19782 + 25569 = 45351, and 13:45:00 adds 49500 / 86400, about
  // 0.573.
  out = static_cast<double>(days + 25569) + (hh * 3600 + mm * 60 + ss) / 86400.0;
  return true;
}

// Tracks the position in the sheet with a few flags: Start opens a row or cell and picks where
// text goes, Text collects it, and End turns it into a CellValue or passes the row on. One
// RowValues is reused for all rows, so the callback must copy what it wants to keep.
struct SheetEvents : XmlEvents {
  const Workbook& book;
  const std::string& part;
  const std::function<bool(const RowValues&)>& onRow;
  RowValues row;
  bool inRow = false, haveRow = false;
  bool stop = false;
  int64_t lastRow = -1;
  int64_t lastCol = -1;
  // The cell being read.
  bool inCell = false;
  std::string type;
  CellValue cell;
  enum class Into { None, Value, Formula, InlineText } into = Into::None;
  bool inInline = false;
  bool inPhonetic = false;
  std::string value, formula;

  SheetEvents(const Workbook& b, const std::string& p, const std::function<bool(const RowValues&)>& f)
      : book(b), part(p), onRow(f) {}

  [[noreturn]] void Bad(const std::string& why) const {
    throw Error(ErrorCode::CorruptPart, "the sheet part '" + part + "' is broken: " + why);
  }

  // Clears haveRow, so calling it again for the same row does nothing. A row without cells is not
  // passed on, and a false from the callback sets stop.
  void Emit() {
    if (haveRow && !row.cells.empty() && !onRow(row)) stop = true;
    row.cells.clear();
    haveRow = false;
  }

  void Start(std::string_view local, const char** atts) override {
    if (local == "row") {
      Emit();
      // A row without a number follows the previous one; lastRow starts at -1, so the first
      // becomes 0.
      int64_t r = lastRow + 1;
      for (const char** a = atts; *a; a += 2)
        if (std::string_view(a[0]) == "r") {
          uint64_t v = 0;
          const std::string_view s(a[1]);
          if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc() || v == 0)
            Bad("row number '" + std::string(s) + "'");
          r = static_cast<int64_t>(v) - 1;
        }
      if (r >= static_cast<int64_t>(kMaxRows))
        Bad("row " + std::to_string(r + 1) + " is past the last row of a sheet (1,048,576)");
      // Refuses a repeated row number as well as a lower one.
      if (r <= lastRow) Bad("row " + std::to_string(r + 1) + " comes after row " + std::to_string(lastRow + 1));
      lastRow = r;
      lastCol = -1;
      row.row = static_cast<uint32_t>(r);
      inRow = haveRow = true;
    } else if (local == "c") {
      if (!inRow) return;
      inCell = true;
      cell = CellValue{};
      type.clear();
      value.clear();
      formula.clear();
      // A cell without a reference takes the next column: after C (2) comes D (3).
      int64_t col = lastCol + 1;
      for (const char** a = atts; *a; a += 2) {
        const std::string_view n(a[0]);
        if (n == "r") {
          const auto ref = ParseCellReference(a[1]);
          if (!ref) Bad("cell reference '" + std::string(a[1]) + "' in row " + std::to_string(lastRow + 1));
          // The row part of the reference is not used; the enclosing row element decides.
          col = ref->col;
        } else if (n == "t") {
          type = a[1];
        } else if (n == "s") {
          std::from_chars(a[1], a[1] + std::strlen(a[1]), cell.style);
        }
      }
      if (col >= static_cast<int64_t>(kMaxColumns)) Bad("a cell past column XFD");
      lastCol = col;
      cell.col = static_cast<uint32_t>(col);
    } else if (inCell) {
      if (local == "v")
        into = Into::Value;
      else if (local == "f")
        into = Into::Formula;
      else if (local == "is")
        inInline = true;
      else if (local == "rPh")
        inPhonetic = true;
      else if (local == "t" && inInline && !inPhonetic)
        into = Into::InlineText;
    }
  }

  void End(std::string_view local) override {
    if (local == "c" && inCell) {
      // Runs at the closing tag, when the value and formula texts are complete.
      Finish();
      inCell = false;
    } else if (local == "row") {
      inRow = false;
      Emit();
    } else if (local == "v" || local == "f" || local == "t") {
      // Turns collecting off, so white space between elements does not get into the value.
      into = Into::None;
    } else if (local == "is") {
      inInline = false;
    } else if (local == "rPh") {
      inPhonetic = false;
    }
  }

  void Text(std::string_view text) override {
    switch (into) {
      case Into::Value:
      case Into::InlineText:
        // Cached values and inline text share one string; pieces are joined, as the parser may
        // split a text and inline text may have several runs.
        value.append(text);
        break;
      case Into::Formula:
        formula.append(text);
        break;
      case Into::None:
        break;
    }
  }

  bool Stop() const override { return stop; }

  // Interprets the collected text by the cell's type attribute. An unknown or absent type is
  // treated as a number, and an empty value gives Blank except for texts, errors and shared
  // strings.
  void Finish() {
    cell.formula = formula;
    const bool empty = value.empty();
    if (type == "s") {
      if (empty) Bad("a shared string cell without its index");
      uint32_t index = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), index).ec != std::errc())
        Bad("shared string index '" + value + "'");
      cell.type = CellType::Text;
      // The table's texts were decoded when it was loaded, so they are not decoded a second time,
      // unlike the inline ones below.
      cell.text = book.Strings().At(index);
    } else if (type == "inlineStr" || type == "str") {
      cell.type = CellType::Text;
      cell.text = DecodeEscapes(value);
    } else if (type == "b") {
      cell.type = empty ? CellType::Blank : CellType::Boolean;
      cell.number = value == "1" || value == "true" ? 1 : 0;
    } else if (type == "e") {
      cell.type = CellType::Error;
      cell.text = value;
    } else if (type == "d") {
      cell.type = empty ? CellType::Blank : CellType::Number;
      if (!empty && !IsoToSerial(value, cell.number)) Bad("date '" + value + "'");
      // This type marks a date by itself, so the cell's format is not consulted.
      cell.date = !empty;
    } else {
      if (empty) {
        cell.type = CellType::Blank;
      } else {
        cell.type = CellType::Number;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), cell.number);
        if (r.ec != std::errc())
          Bad("number '" + value + "' in cell " + ColumnName(cell.col) + std::to_string(lastRow + 1));
        // A plain number is a date only through its format: 45351 with a date format is shown as
        // 29 February 2024.
        cell.date = book.GetStyles().IsDateFormat(cell.style);
      }
    }
    // The moved-from cell is replaced by a fresh one when the next cell starts.
    row.cells.push_back(std::move(cell));
  }
};

}  // namespace

// Checks the tab before parsing, then streams the part. Rows already handed over stay with the
// caller if a later one turns out broken and throws.
void ReadSheetRows(const Workbook& book, size_t sheetIndex, const std::function<bool(const RowValues&)>& onRow) {
  if (sheetIndex >= book.m_tabs.size())
    throw Error(ErrorCode::InvalidArgument, "there is no sheet " + std::to_string(sheetIndex + 1) +
                                                " (the workbook has " + std::to_string(book.m_tabs.size()) + ")");
  const SheetInfo& info = book.m_tabs[sheetIndex];
  if (info.kind != SheetKind::Worksheet)
    throw Error(ErrorCode::InvalidArgument, "the sheet \"" + info.name + "\" is not a worksheet");
  if (info.added || !book.m_zip)
    throw Error(
        ErrorCode::InvalidArgument,
        "the sheet \"" + info.name + "\" was added in this session; save the workbook and read it from the file");
  const ZipEntry* entry = book.m_zip->Find(info.part);
  if (!entry)
    throw Error(ErrorCode::MissingPart,
                "the part '" + info.part + "' of sheet \"" + info.name + "\" is not in '" + book.m_label + "'");
  SheetEvents events(book, info.part, onRow);
  StreamXmlPart(*book.m_zip, *entry, events);
  if (!events.stop) events.Emit();
}

std::vector<RowValues> LoadSheetRows(const Workbook& book, size_t sheetIndex) {
  std::vector<RowValues> rows;
  ReadSheetRows(book, sheetIndex, [&](const RowValues& r) {
    // Copies the row, since the reader clears and refills the same object for the next one.
    rows.push_back(r);
    return true;
  });
  return rows;
}

}  // namespace xlsx
