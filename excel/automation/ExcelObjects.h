// The automation stand-in for Excel ("Excel.Application"): Application, Workbooks, Workbook,
// Sheets, Worksheet, Range, Font, Borders, Border, Interior, Window, Names and Name as typed
// objects with the members the Excel module calls, over the workbook file library (xls/).
//
// Every object is a counted reference (a cheap copyable handle) to the state it stands for, as
// an automation reference is; the application state lives while any handle to it lives. Every
// member that fails throws AutomationException with a result code and a description, as a
// failed automation call returns them. A member called on an object that is gone (a closed
// workbook, a deleted sheet, a quit application) fails with kDisconnected.
//
// An application runs hidden and never asks anything: what Excel would ask with alerts on is
// answered as with alerts off. A workbook opened or saved under a path holds that path's
// xls::WriterLock until it is closed, so a second writer (a workbook engine session, another
// application) is refused with the library's lock message and nothing is lost. The one
// exception is a workbook the engine lent (jet::WorkbookLoan): Workbooks.Open then works on
// the engine's model in memory, holding its mutex until the workbook is closed (on the thread
// that opened it), and Save hands the changes to the engine, which saves them.
//
// Thread: one application and its objects are used by one thread at a time; applications on
// different threads are independent (the writer locks keep them off each other's files).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "excel/automation/AutomationError.h"
#include "xls/Sheet.h"

namespace transita::automation {

namespace detail {
struct AppState;
struct BookState;
struct SheetState;
struct RangeRef;
}  // namespace detail

// Excel's enumeration values used by the callers.
inline constexpr int32_t xlWorkbookNormal = -4143;
inline constexpr int32_t xlExcel8 = 56;
inline constexpr int32_t xlShared = 2;
inline constexpr int32_t xlExclusive = 3;
inline constexpr int32_t xlNoChange = 1;
inline constexpr int32_t xlCenter = -4108;
inline constexpr int32_t xlLeft = -4131;
inline constexpr int32_t xlRight = -4152;
inline constexpr int32_t xlGeneral = 1;
inline constexpr int32_t xlEdgeLeft = 7;
inline constexpr int32_t xlEdgeTop = 8;
inline constexpr int32_t xlEdgeBottom = 9;
inline constexpr int32_t xlEdgeRight = 10;
inline constexpr int32_t xlInsideVertical = 11;
inline constexpr int32_t xlInsideHorizontal = 12;
inline constexpr int32_t xlContinuous = 1;
inline constexpr int32_t xlLineStyleNone = -4142;
inline constexpr int32_t xlColorIndexNone = -4142;
inline constexpr int32_t xlColorIndexAutomatic = -4105;

// The value of a cell as Range.Value gives it. A range of more than one cell gives an Array of
// its rows, each an array of its cells.
struct Variant {
  enum class Type { Empty, Null, Number, Text, Boolean, Error, Array } type = Type::Empty;
  double number = 0;
  std::string text;
  bool boolean = false;
  xls::CellError error = xls::CellError::Null;
  std::vector<std::vector<Variant>> rows;

  static Variant FromNumber(double v) {
    Variant x;
    x.type = Type::Number;
    x.number = v;
    return x;
  }
  static Variant FromText(std::string t) {
    Variant x;
    x.type = Type::Text;
    x.text = std::move(t);
    return x;
  }
  static Variant MakeNull() {
    Variant x;
    x.type = Type::Null;
    return x;
  }
};

// The value as text: text as it is, a number in its shortest form with up to 15 significant
// digits, "True"/"False", an error value's text, Empty as empty text. Null or an Array cannot
// be converted (kTypeMismatch).
std::string VariantToText(const Variant& value);
// The value as a single-precision number: a number, a boolean (-1/0), a text holding a number;
// anything else is kTypeMismatch.
float VariantToSingle(const Variant& value);

class Application;
class Workbook;
class Worksheet;
class Range;

class Font {
 public:
  // "Regular", "Bold", "Italic" or "Bold Italic" (without regard to case).
  void SetFontStyle(const std::string& style);
  // The size in points; Null when the cells of the range have different sizes.
  Variant Size() const;
  void SetSize(double points);

 private:
  friend class Range;
  explicit Font(std::shared_ptr<const detail::RangeRef> range) : m_range(std::move(range)) {}
  std::shared_ptr<const detail::RangeRef> m_range;
};

class Border {
 public:
  // xlContinuous (1), xlDash (-4115), xlDot (-4118), xlDouble (-4119), xlDashDot (4),
  // xlDashDotDot (5), xlSlantDashDot (13) or xlLineStyleNone (-4142).
  void SetLineStyle(int32_t lineStyle);

 private:
  friend class Borders;
  Border(std::shared_ptr<const detail::RangeRef> range, int32_t index) : m_range(std::move(range)), m_index(index) {}
  std::shared_ptr<const detail::RangeRef> m_range;
  int32_t m_index;
};

class Borders {
 public:
  // xlDiagonalDown (5) .. xlInsideHorizontal (12); any other index is kBadIndex.
  Border Item(int32_t index) const;

 private:
  friend class Range;
  explicit Borders(std::shared_ptr<const detail::RangeRef> range) : m_range(std::move(range)) {}
  std::shared_ptr<const detail::RangeRef> m_range;
};

class Interior {
 public:
  // A colour of the palette, 1..56 (stored as the file's palette index 8..63 with a solid fill),
  // xlColorIndexNone (no fill) or xlColorIndexAutomatic.
  void SetColorIndex(int32_t colorIndex);

 private:
  friend class Range;
  explicit Interior(std::shared_ptr<const detail::RangeRef> range) : m_range(std::move(range)) {}
  std::shared_ptr<const detail::RangeRef> m_range;
};

// A rectangle of cells of one worksheet, or whole rows of it (EntireRow). Formatting a range
// gives each of its existing cells a new cell format (a range of single cells creates blank
// cells, as Excel does); whole rows also get the row's own format, so the empty cells of the
// row read formatted too.
class Range {
 public:
  Range EntireRow() const;
  // A single cell's value, or an Array for more cells.
  Variant Value() const;
  // xlCenter, xlLeft, xlRight, xlGeneral, xlFill (5), xlJustify (-4130), xlCenterAcrossSelection
  // (7) or xlDistributed (-4117).
  void SetHorizontalAlignment(int32_t alignment);
  Font GetFont() const;
  Borders GetBorders() const;
  Interior GetInterior() const;
  // In characters, 0 to 255; stored in the sheet's column information as 1/256 of a character.
  void SetColumnWidth(double characters);
  // Defines (or redefines) the workbook name `name` over the range.
  void SetName(const std::string& name);

  // The cells covered (0-based), for callers and tests.
  xls::CellRange Cells() const;
  bool IsEntireRow() const;

 private:
  friend class Worksheet;
  explicit Range(std::shared_ptr<const detail::RangeRef> ref) : m_ref(std::move(ref)) {}
  std::shared_ptr<const detail::RangeRef> m_ref;
};

class Worksheet {
 public:
  // Refused for the last visible sheet of the workbook, as Excel refuses it.
  void Delete();
  void Activate();
  // False for a hidden or very hidden sheet (which cannot be activated).
  bool Visible() const;
  std::string Name() const;
  void SetName(const std::string& name);
  // "A1", "A1:B1", "AB1:AB1", "$A$1:$C$10" (columns A..IV, rows 1..65536).
  Range GetRange(const std::string& cell1) const;
  // The cells in use (A1 on an empty sheet).
  Range UsedRange() const;

 private:
  friend class Sheets;
  friend class Window;
  friend class Workbook;
  Worksheet(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book,
            std::shared_ptr<detail::SheetState> sheet);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
  std::shared_ptr<detail::SheetState> m_sheet;
};

class Sheets {
 public:
  int32_t Count() const;
  Worksheet Item(int32_t number) const;           // 1-based; kBadIndex past the ends
  Worksheet Item(const std::string& name) const;  // without regard to case; kBadIndex when absent

 private:
  friend class Workbook;
  Sheets(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
};

class Name {
 public:
  // The definition: "=Sheet1!$A$1:$C$10" (several areas separated by ","; "=#REF!" without one).
  std::string Value() const;
  void Delete();

 private:
  friend class Names;
  Name(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book, std::string name);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
  std::string m_name;
};

class Names {
 public:
  int32_t Count() const;
  // The workbook-level name (without regard to case); kBadIndex when there is none.
  Name Item(const std::string& index) const;

 private:
  friend class Workbook;
  Names(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
};

// The window of a workbook; it acts on the workbook's active sheet.
class Window {
 public:
  // Splits the window above row `rows`+1 (0 removes the split); on a frozen window it moves
  // the freeze to that row.
  void SetSplitRow(int32_t rows);
  void SetSplitColumn(int32_t columns);
  // true freezes the panes at the split; false removes freeze and split.
  void SetFreezePanes(bool freeze);
  bool FreezePanes() const;

 private:
  friend class Application;
  Window(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
};

class Workbook {
 public:
  Sheets GetSheets() const;
  Names GetNames() const;
  // The sheet the workbook's window shows.
  Worksheet ActiveSheet() const;
  // True while the workbook holds no change since it was opened or last saved; showing
  // another sheet is no change here, as in Excel (but a save writes which sheet is shown).
  bool Saved() const;
  // The workbook's file name (with its folder), empty for a workbook never saved.
  std::string FullName() const;
  // True while the workbook is shared (saved with AccessMode xlShared, or read from a file
  // with a shared workbook's revision streams).
  bool MultiUserEditing() const;
  // Takes the workbook out of shared use (its revision history is discarded); true.
  bool ExclusiveAccess();
  // Saves under `filename` (atomically). FileFormat must be xlWorkbookNormal or xlExcel8 (or
  // omitted); a password cannot be written (refused); AccessMode xlShared marks the open
  // workbook shared, xlExclusive takes it out of shared use. Takes the writer lock of the new
  // path first: a path another writer holds is refused and its file left as it is.
  void SaveAs(const std::string& filename, std::optional<int32_t> fileFormat = std::nullopt,
              std::optional<std::string> password = std::nullopt,
              std::optional<std::string> writeResPassword = std::nullopt,
              std::optional<int32_t> readOnlyRecommended = std::nullopt,
              std::optional<int32_t> createBackup = std::nullopt, std::optional<int32_t> accessMode = std::nullopt);
  // Saves under the workbook's path; a workbook never saved or holding content the library
  // cannot write is refused with the reason.
  void Save();
  // SaveChanges true saves first (under `filename` when given); false or omitted discards the
  // changes. Releases the writer lock. RouteWorkbook is accepted and ignored.
  void Close(std::optional<bool> saveChanges = std::nullopt, std::optional<std::string> filename = std::nullopt,
             std::optional<bool> routeWorkbook = std::nullopt);

 private:
  friend class Workbooks;
  Workbook(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book);
  std::shared_ptr<detail::AppState> m_app;
  std::shared_ptr<detail::BookState> m_book;
};

class Workbooks {
 public:
  int32_t Count() const;
  // A new workbook with the sheets "Sheet1", "Sheet2" and "Sheet3"; a template is not supported.
  Workbook Add(std::optional<std::string> templateName = std::nullopt);
  // Opens the file for editing: reads it (the library's error on failure) and takes its writer
  // lock (the library's lock message when another writer holds it). A workbook already open
  // under that path is returned again.
  Workbook Open(const std::string& filename);
  // Closes every open workbook without saving.
  void Close();

 private:
  friend class Application;
  explicit Workbooks(std::shared_ptr<detail::AppState> app) : m_app(std::move(app)) {}
  std::shared_ptr<detail::AppState> m_app;
};

class Application {
 public:
  // Starts the application. `classText` is resolved as a class identifier string when it
  // begins with "{" and as a programmatic identifier otherwise; only "Excel.Application" (and
  // its class identifier) is known. Fails when Excel is unavailable: the environment variable
  // TRANSITA_NO_EXCEL is set to a value other than "0", or a test's start hook says so.
  static Application Start(const std::string& classText = "Excel.Application");

  // A hook consulted by Start: it returns the failure to report, or nothing to start normally.
  // An empty function removes the hook. Thread: set it while no application is being started.
  using StartHook = std::function<std::optional<AutomationError>()>;
  static void SetStartHook(StartHook hook);

  Workbooks GetWorkbooks() const;
  void SetVisible(bool visible);
  bool Visible() const;
  void SetDisplayAlerts(bool display);
  bool DisplayAlerts() const;
  // The window of the active workbook; kNoObject when no workbook is open.
  Window ActiveWindow() const;
  // Saves the active workbook when it has a path and unsaved changes (the file name is not
  // supported). Nothing happens without an active workbook.
  void Save(std::optional<std::string> filename = std::nullopt);
  // Closes every workbook without saving and ends the application; later calls fail.
  void Quit();

 private:
  explicit Application(std::shared_ptr<detail::AppState> app) : m_app(std::move(app)) {}
  std::shared_ptr<detail::AppState> m_app;
};

}  // namespace transita::automation
