// The application, its workbooks and their sheets, names and window: starting, opening, adding,
// saving and closing workbooks over the file library, with the writer lock of each open path.
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "excel/automation/ExcelState.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

namespace transita::automation {
namespace detail {

// The Check functions and IndexOf share this failure. IndexOf ends with the call instead of a
// return value, so this function must never return normally.
void ThrowDisconnected() {
  throw AutomationException(kDisconnected, "The object invoked has disconnected from its clients.");
}

// Handles share the state and keep it alive after Quit, so the flag and not the pointer tells that
// the application has ended. Members call this before they use the list of books.
void AppState::Check() const {
  if (quit) ThrowDisconnected();
}

// A handle to a closed workbook still reaches its BookState, but CloseBook has by then given up
// the lock and the engine's model. Members therefore call this before they touch the model or the
// sheets.
void BookState::Check() const {
  if (closed) ThrowDisconnected();
}

// Finds the sheet by the address of its state, so a renamed sheet is still found. The result also
// serves as the sheet's index in the model, because AdoptSheets fills the list in the model's
// order.
size_t BookState::IndexOf(const SheetState& sheet) const {
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].get() == &sheet) return i;
  ThrowDisconnected();
}

// Builds one state for each sheet of the model, in the same order; ActiveSheet and both forms of
// Sheets::Item use a model index directly on this list. The states point into the model, so the
// model must be loaded or filled first.
void BookState::AdoptSheets() {
  sheets.clear();
  for (size_t i = 0; i < Model().SheetCount(); ++i) {
    auto state = std::make_shared<SheetState>();
    state->sheet = &Model().GetSheet(i);
    const xls::Pane& pane = state->sheet->GetPane();
    // In a frozen pane y and x count rows and columns, and can be taken over as they are. In a
    // plain split they are distances in twips (see ApplySplit), so such a split is not carried
    // over into the counts.
    if (pane.present && pane.frozen) {
      state->splitRows = pane.y;
      state->splitColumns = pane.x;
    }
    sheets.push_back(std::move(state));
  }
}

// Ends the workbook without writing a file; a second call for the same book does nothing. The
// steps depend on their order: whether anything changed is asked while the engine's model is still
// attached, and the book leaves the list last.
void AppState::CloseBook(BookState& book) {
  if (book.closed) return;
  book.closed = true;
  book.lock.Release();
  if (book.engine) {
    // What was changed stays in the engine's model (it cannot be taken back) and is saved
    // with the engine's next save.
    if (book.Dirty()) book.engine->ChangedOutside();
    // The mutex belongs to the engine's workbook, so it is unlocked before the reference is
    // dropped. In the other order the last reference could destroy the mutex while it is still
    // locked.
    book.engineLock.unlock();
    book.engine.reset();
  }
  // Worksheet handles share these states and can outlive the list, so each state is marked for
  // them.
  for (auto& sheet : book.sheets) sheet->deleted = true;
  // This must stay the last step: Quit and Workbooks::Close pass a book that the list alone may
  // own, and erasing it can destroy what `book` refers to. The comparison uses only the address.
  std::erase_if(books, [&](const std::shared_ptr<BookState>& b) { return b.get() == &book; });
}

}  // namespace detail

namespace {

using detail::Guarded;

std::mutex g_hookMutex;
// One hook for the whole process, guarded by g_hookMutex. Start calls it with that mutex held, so
// a hook must not itself call Start or SetStartHook: the mutex is not recursive and the call would
// block on itself.
Application::StartHook g_startHook;

constexpr const char* kExcelClassId = "{00024500-0000-0000-C000-000000000046}";

// The streams a shared workbook keeps its change history in; the library cannot keep them up
// to date, so a saved workbook is written without them.
bool IsSharingStream(const std::string& name) { return name == "Revision Log" || name == "User Names"; }

// Open uses this to recognise a shared workbook, WriteBook to decide whether there are streams to
// drop.
bool HasSharingStreams(const xls::Workbook& model) {
  for (const auto& stream : model.OtherStreams())
    if (IsSharingStream(stream.name)) return true;
  return false;
}

// Makes the stored path independent of later changes of the working directory. In the folder
// /work, "out/../Price.xls" becomes "/work/Price.xls". The ".." is folded in the text alone,
// without following links; if the path cannot be made absolute it is kept as given.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Follows links and accepts a file that does not exist yet, which a SaveAs target often does not.
// When either path cannot be resolved, only identical text counts as the same path.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  auto ca = std::filesystem::weakly_canonical(a, ec1);
  auto cb = std::filesystem::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return ca == cb;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The common end of Application::Save, Workbook::Save and SaveAs. `path` matters only for a book
// with its own model. MarkSaved comes after the step that can throw, so a failed write leaves the
// book with its changes still unsaved.
void WriteBook(detail::BookState& book, const std::string& path) {
  if (book.engine) {
    // The engine's workbook is saved by the engine: at its next save point, at the end of the
    // task (Commit) or when it is let go. Here the changes are only handed over; a book that
    // changed nothing hands over nothing, so the engine has nothing to save for it.
    if (!book.Dirty()) return;
    // Checked before the engine is told of any change, so a refused save hands over nothing.
    if (!book.engine->ReadOnlyReason().empty())
      throw xls::Error(xls::ErrorCode::ReadOnly,
                       "the workbook '" + book.path + "' cannot be written: " + book.engine->ReadOnlyReason());
    book.engine->ChangedOutside();
    book.MarkSaved();
    return;
  }
  // The streams are removed from the model in memory as well, so the next save finds none. The
  // book's `shared` flag is separate and stays as it is.
  if (HasSharingStreams(book.Model()))
    std::erase_if(book.Model().OtherStreams(),
                  [](const xls::CompoundFileStream& s) { return IsSharingStream(s.name); });
  xls::SaveWorkbook(book.Model(), path);
  book.MarkSaved();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Application

void Application::SetStartHook(StartHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_startHook = std::move(hook);
}

// The environment variable is looked at first, then the hook, then the class text. With Excel
// switched off, even a malformed class text therefore fails as not registered.
Application Application::Start(const std::string& classText) {
  // Unset, empty and exactly "0" leave Excel available; any other text, such as "1" or "no",
  // switches it off.
  if (const char* off = std::getenv("TRANSITA_NO_EXCEL"); off && *off && std::string(off) != "0")
    throw AutomationException(kClassNotRegistered, "Class not registered.");
  {
    std::lock_guard lock(g_hookMutex);
    if (g_startHook)
      if (auto failure = g_startHook()) throw AutomationException(*failure);
  }
  // The first character decides which failure an unknown class gives: another "{...}" identifier
  // is kClassNotRegistered, while a name such as "Excel.Sheet" is kInvalidClassString. Case does
  // not matter in either form.
  if (!classText.empty() && classText.front() == '{') {
    if (strcasecmp(classText.c_str(), kExcelClassId) != 0)
      throw AutomationException(kClassNotRegistered, "Class not registered.");
  } else if (strcasecmp(classText.c_str(), "Excel.Application") != 0 &&
             strcasecmp(classText.c_str(), "Excel.Application.8") != 0) {
    throw AutomationException(kInvalidClassString, "Invalid class string.");
  }
  return Guarded([] { return Application(std::make_shared<detail::AppState>()); });
}

Workbooks Application::GetWorkbooks() const {
  m_app->Check();
  return Workbooks(m_app);
}

void Application::SetVisible(bool visible) {
  m_app->Check();
  m_app->visible = visible;
}

bool Application::Visible() const {
  m_app->Check();
  return m_app->visible;
}

void Application::SetDisplayAlerts(bool display) {
  m_app->Check();
  m_app->displayAlerts = display;
}

bool Application::DisplayAlerts() const {
  m_app->Check();
  return m_app->displayAlerts;
}

Window Application::ActiveWindow() const {
  m_app->Check();
  // `active` does not own its book. The lock can still succeed for a closed one that a handle
  // keeps alive, hence the test of `closed`. The fallback is the book added last: after opening A
  // and B and closing B, the window is A's.
  auto book = m_app->active.lock();
  if (!book || book->closed) book = m_app->books.empty() ? nullptr : m_app->books.back();
  if (!book) throw AutomationException(kNoObject, "Unable to get the ActiveWindow property of the Application class");
  return Window(m_app, book);
}

void Application::Save(std::optional<std::string> filename) {
  m_app->Check();
  if (filename) throw AutomationException(kExcelFailure, "Save method of Application class failed");
  // Unlike ActiveWindow this does not fall back to another open book. A book without a path is
  // passed over silently here, where Workbook::Save throws.
  auto book = m_app->active.lock();
  if (!book || book->closed || book->path.empty() || !book->Dirty()) return;
  Guarded([&] { WriteBook(*book, book->path); });
}

// The loop ends because CloseBook removes each book it closes, so no closed book stays in the
// list. A second Quit fails in Check.
void Application::Quit() {
  m_app->Check();
  while (!m_app->books.empty()) m_app->CloseBook(*m_app->books.back());
  m_app->quit = true;
}

// ---------------------------------------------------------------------------------------------
// Workbooks

int32_t Workbooks::Count() const {
  m_app->Check();
  return static_cast<int32_t>(m_app->books.size());
}

Workbook Workbooks::Add(std::optional<std::string> templateName) {
  m_app->Check();
  if (templateName) throw AutomationException(kExcelFailure, "Add method of Workbooks class failed");
  return Guarded([&] {
    auto book = std::make_shared<detail::BookState>();
    for (const char* name : {"Sheet1", "Sheet2", "Sheet3"}) book->own.AddSheet(name);
    book->AdoptSheets();
    // The counter only grows, so the number of a closed workbook is not given out again.
    book->name = "Book" + std::to_string(++m_app->booksAdded);
    // A new workbook counts as changed from the start, so Saved gives false although nobody has
    // edited it.
    book->dirty = true;
    m_app->books.push_back(book);
    m_app->active = book;
    return Workbook(m_app, book);
  });
}

Workbook Workbooks::Open(const std::string& filename) {
  m_app->Check();
  // Only this application's books are searched. The open book is returned as it stands, with its
  // unsaved changes and without reading the file again, and becomes the active one.
  for (const auto& open : m_app->books)
    if (!open->path.empty() && SamePath(open->path, filename)) {
      m_app->active = open;
      return Workbook(m_app, open);
    }
  // The book joins the list only after every step that can fail, so a failed Open leaves the list
  // and the active workbook as they were.
  return Guarded([&] {
    auto book = std::make_shared<detail::BookState>();
    if (std::shared_ptr<jet::OpenWorkbook> lent = jet::FindLentWorkbook(filename)) {
      // The engine holds the file in memory, with its writer lock: its model is worked on.
      book->engineLock = std::unique_lock<std::mutex>(lent->Mutex());
      lent->BeginWrite();  // an idle engine holds no lock: it is taken for the edit
      book->engine = std::move(lent);
    } else {
      book->lock = xls::WriterLock::Acquire(filename);  // before reading: nobody writes meanwhile
      book->own = xls::LoadWorkbook(filename);
    }
    book->AdoptSheets();
    book->path = AbsolutePath(filename);
    book->name = FileNameOf(filename);
    book->shared = HasSharingStreams(book->Model());
    // Sets the point that later changes are measured from. On a lent model, what the engine
    // changed earlier does not count as this workbook's change.
    book->MarkSaved();
    m_app->books.push_back(book);
    m_app->active = book;
    return Workbook(m_app, book);
  });
}

void Workbooks::Close() {
  m_app->Check();
  while (!m_app->books.empty()) m_app->CloseBook(*m_app->books.back());
}

// ---------------------------------------------------------------------------------------------
// Workbook

Workbook::Workbook(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book)
    : m_app(std::move(app)), m_book(std::move(book)) {}

Sheets Workbook::GetSheets() const {
  m_app->Check();
  m_book->Check();
  return Sheets(m_app, m_book);
}

Worksheet Workbook::ActiveSheet() const {
  m_app->Check();
  m_book->Check();
  if (m_book->sheets.empty()) throw AutomationException(kNoObject, "The workbook has no active sheet");
  // The index is held within the list: active index 3 with three sheets gives the last one, at 2.
  // The empty list must be refused first, because size() - 1 would wrap around.
  return Worksheet(m_app, m_book, m_book->sheets[std::min(m_book->Model().ActiveSheet(), m_book->sheets.size() - 1)]);
}

bool Workbook::Saved() const {
  m_app->Check();
  m_book->Check();
  // Two sources of change are combined: the model's own change count, and `dirty` for what the
  // model does not count, such as a new workbook or the end of sharing.
  return !m_book->dirty && m_book->Model().Mark().changes == m_book->saved.changes;
}

Names Workbook::GetNames() const {
  m_app->Check();
  m_book->Check();
  return Names(m_app, m_book);
}

std::string Workbook::FullName() const {
  m_app->Check();
  m_book->Check();
  return m_book->path.empty() ? m_book->name : m_book->path;
}

bool Workbook::MultiUserEditing() const {
  m_app->Check();
  m_book->Check();
  return m_book->shared;
}

bool Workbook::ExclusiveAccess() {
  m_app->Check();
  m_book->Check();
  // Setting `dirty` keeps the next Save from being skipped as unchanged; for a book with its own
  // model, that write is what drops the history streams.
  if (m_book->shared) {
    m_book->shared = false;
    m_book->dirty = true;
  }
  return true;
}

// Every argument is checked before anything is written, so a refused call changes neither the
// workbook nor a file. An empty password and a zero flag count as omitted.
void Workbook::SaveAs(const std::string& filename, std::optional<int32_t> fileFormat,
                      std::optional<std::string> password, std::optional<std::string> writeResPassword,
                      std::optional<int32_t> readOnlyRecommended, std::optional<int32_t> createBackup,
                      std::optional<int32_t> accessMode) {
  m_app->Check();
  m_book->Check();
  const char* failed = "SaveAs method of Workbook class failed";
  if (filename.empty()) throw AutomationException(kExcelFailure, failed);
  if (fileFormat && *fileFormat != xlWorkbookNormal && *fileFormat != xlExcel8)
    throw AutomationException(kExcelFailure,
                              std::string(failed) + ": only the Excel 97-2003 workbook format can be written");
  if ((password && !password->empty()) || (writeResPassword && !writeResPassword->empty()))
    throw AutomationException(kExcelFailure, std::string(failed) + ": password-protected workbooks cannot be written");
  if ((readOnlyRecommended && *readOnlyRecommended) || (createBackup && *createBackup))
    throw AutomationException(kExcelFailure,
                              std::string(failed) + ": read-only recommendation and backup copies are not supported");
  if (accessMode && *accessMode != xlShared && *accessMode != xlExclusive && *accessMode != xlNoChange)
    throw AutomationException(kExcelFailure, failed);
  Guarded([&] {
    // The book already holds this path, so no new lock is taken. For a lent workbook this only
    // hands the changes to the engine.
    if (!m_book->path.empty() && SamePath(m_book->path, filename)) {
      WriteBook(*m_book, m_book->path);
    } else if (m_book->engine) {
      throw xls::Error(
          xls::ErrorCode::Locked,
          "the workbook '" + m_book->path + "' is held open by a session: it cannot be saved under another name");
    } else {
      // Another writer keeps its file: the lock is taken before anything is written.
      xls::WriterLock lock = xls::WriterLock::Acquire(filename);
      WriteBook(*m_book, filename);
      // The book takes the new lock, path and name only after the write succeeded. If WriteBook
      // throws, it still stands for its old path and keeps that lock.
      m_book->lock = std::move(lock);
      m_book->path = AbsolutePath(filename);
      m_book->name = FileNameOf(filename);
    }
  });
  // An omitted mode equals neither constant, so it leaves the sharing state alone, as xlNoChange
  // does. A failed save does not get this far.
  if (accessMode == xlShared) m_book->shared = true;
  if (accessMode == xlExclusive) m_book->shared = false;
}

void Workbook::Save() {
  m_app->Check();
  m_book->Check();
  if (m_book->path.empty())
    throw AutomationException(kExcelFailure, "Save method of Workbook class failed: the workbook has no file name yet");
  // A workbook that holds nothing new keeps its file as it is.
  if (!m_book->Dirty()) return;
  Guarded([&] { WriteBook(*m_book, m_book->path); });
}

void Workbook::Close(std::optional<bool> saveChanges, std::optional<std::string> filename,
                     std::optional<bool> routeWorkbook) {
  m_app->Check();
  m_book->Check();
  // With a file name the workbook is written even when nothing changed. Without one, a workbook
  // that has no path makes Save throw. Any failed save leaves the workbook open with its changes,
  // because CloseBook is not reached.
  if (saveChanges.value_or(false)) {
    if (filename)
      SaveAs(*filename);
    else if (m_book->Dirty() || m_book->path.empty())
      Save();
  }
  m_app->CloseBook(*m_book);
}

// ---------------------------------------------------------------------------------------------
// Sheets

Sheets::Sheets(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book)
    : m_app(std::move(app)), m_book(std::move(book)) {}

int32_t Sheets::Count() const {
  m_app->Check();
  m_book->Check();
  return static_cast<int32_t>(m_book->sheets.size());
}

Worksheet Sheets::Item(int32_t number) const {
  m_app->Check();
  m_book->Check();
  // The test for numbers below 1 comes first, so the cast never sees a negative number. With three
  // sheets 1 to 3 are valid, and 3 gives sheets[2].
  if (number < 1 || static_cast<size_t>(number) > m_book->sheets.size())
    throw AutomationException(kBadIndex, "Unable to get the Item property of the Sheets class");
  return Worksheet(m_app, m_book, m_book->sheets[number - 1]);
}

Worksheet Sheets::Item(const std::string& name) const {
  m_app->Check();
  m_book->Check();
  auto index = m_book->Model().FindSheetIndex(name);
  if (!index) throw AutomationException(kBadIndex, "Unable to get the Item property of the Sheets class");
  return Worksheet(m_app, m_book, m_book->sheets[*index]);
}

// ---------------------------------------------------------------------------------------------
// Names

Names::Names(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book)
    : m_app(std::move(app)), m_book(std::move(book)) {}

int32_t Names::Count() const {
  m_app->Check();
  m_book->Check();
  return static_cast<int32_t>(m_book->Model().Names().size());
}

Name Names::Item(const std::string& index) const {
  m_app->Check();
  m_book->Check();
  const xls::DefinedName* name = m_book->Model().FindName(index);
  if (!name || name->localSheet) throw AutomationException(kBadIndex, "Item method of Names class failed");
  // The handle keeps the name's text and not a pointer into the model. Value and Delete look it up
  // again each time, so after the name is removed they fail with kExcelFailure.
  return Name(m_app, m_book, name->name);
}

Name::Name(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book, std::string name)
    : m_app(std::move(app)), m_book(std::move(book)), m_name(std::move(name)) {}

std::string Name::Value() const {
  m_app->Check();
  m_book->Check();
  const xls::DefinedName* name = m_book->Model().FindName(m_name);
  if (!name) throw AutomationException(kExcelFailure, "Unable to get the Value property of the Name class");
  return Guarded([&] {
    // Two areas give, for example, "=Sheet1!$A$1:$B$2,Sheet1!$D$1:$D$5": one "=" in front and
    // commas only between areas.
    std::string value = "=";
    for (size_t i = 0; i < name->areas.size(); ++i) {
      if (i) value += ",";
      value += xls::FormatArea(m_book->Model(), name->areas[i]);
    }
    return name->areas.empty() ? std::string("=#REF!") : value;
  });
}

void Name::Delete() {
  m_app->Check();
  m_book->Check();
  if (!m_book->Model().RemoveName(m_name))
    throw AutomationException(kExcelFailure, "Delete method of Name class failed");
}

// ---------------------------------------------------------------------------------------------
// Window

Window::Window(std::shared_ptr<detail::AppState> app, std::shared_ptr<detail::BookState> book)
    : m_app(std::move(app)), m_book(std::move(book)) {}

namespace {

// The pane of a split (not frozen) window: positions in twips of default-height rows and
// default-width columns.
void ApplySplit(detail::SheetState& state) {
  xls::Sheet& sheet = *state.sheet;
  // No split in either direction stores a default pane, which removes an earlier one.
  if (state.splitRows == 0 && state.splitColumns == 0) {
    sheet.SetPane(xls::Pane{});
    return;
  }
  xls::Pane pane;
  pane.present = true;
  pane.frozen = false;
  // Two rows give 510. The field has 16 bits, so the position is capped: 257 rows give exactly
  // 65535 and more rows stay there. Columns reach the cap at 60, since 60 * 1100 is 66000.
  pane.y = static_cast<uint16_t>(std::min<uint32_t>(state.splitRows * 255, 0xFFFF));
  pane.x = static_cast<uint16_t>(std::min<uint32_t>(state.splitColumns * 1100, 0xFFFF));
  // Rows count from 0, so the number of rows above the split is also the first row below it: a
  // split of 2 starts the lower pane at row 3 of the sheet.
  pane.topRow = static_cast<uint16_t>(state.splitRows);
  pane.leftColumn = static_cast<uint16_t>(state.splitColumns);
  // The active pane is the one furthest down and right, by the file format's numbers: 0 is bottom
  // right, 2 bottom left (rows only), 1 top right (columns only).
  pane.activePane = state.splitRows && state.splitColumns ? 0 : state.splitRows ? 2 : 1;
  sheet.SetPane(pane);
}

detail::SheetState& ActiveSheetOf(detail::BookState& book) {
  if (book.sheets.empty()) throw AutomationException(kNoObject, "The window has no active sheet");
  return *book.sheets[std::min(book.Model().ActiveSheet(), book.sheets.size() - 1)];
}

}  // namespace

void Window::SetSplitRow(int32_t rows) {
  m_app->Check();
  m_book->Check();
  // A sheet has 65536 rows, so at least one row stays below the split.
  if (rows < 0 || rows > 65535)
    throw AutomationException(kExcelFailure, "Unable to set the SplitRow property of the Window class");
  Guarded([&] {
    detail::SheetState& state = ActiveSheetOf(*m_book);
    // The count is kept in the sheet's state, so setting rows and columns in separate calls does
    // not lose the other one. To freeze a heading row, call SetSplitRow(1) and then
    // SetFreezePanes(true).
    state.splitRows = static_cast<uint32_t>(rows);
    if (state.sheet->GetPane().present && state.sheet->GetPane().frozen)
      state.sheet->FreezePanes(state.splitRows, state.splitColumns);
    else
      ApplySplit(state);
  });
}

void Window::SetSplitColumn(int32_t columns) {
  m_app->Check();
  m_book->Check();
  // A sheet has 256 columns, so at least one stays to the right of the split.
  if (columns < 0 || columns > 255)
    throw AutomationException(kExcelFailure, "Unable to set the SplitColumn property of the Window class");
  Guarded([&] {
    detail::SheetState& state = ActiveSheetOf(*m_book);
    state.splitColumns = static_cast<uint32_t>(columns);
    if (state.sheet->GetPane().present && state.sheet->GetPane().frozen)
      state.sheet->FreezePanes(state.splitRows, state.splitColumns);
    else
      ApplySplit(state);
  });
}

void Window::SetFreezePanes(bool freeze) {
  m_app->Check();
  m_book->Check();
  Guarded([&] {
    detail::SheetState& state = ActiveSheetOf(*m_book);
    if (!freeze) {
      // The counts are cleared along with the pane, so a later SetFreezePanes(true) has no effect
      // until a split is set again.
      state.splitRows = state.splitColumns = 0;
      state.sheet->FreezePanes(0, 0);
    } else if (state.splitRows || state.splitColumns) {
      state.sheet->FreezePanes(state.splitRows, state.splitColumns);
    }
  });
}

bool Window::FreezePanes() const {
  m_app->Check();
  m_book->Check();
  // Read from the sheet's pane and not from the split counts, which are also set for a split that
  // is not frozen.
  const xls::Pane& pane = ActiveSheetOf(*m_book).sheet->GetPane();
  return pane.present && pane.frozen;
}

}  // namespace transita::automation
