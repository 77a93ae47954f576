// The state behind the automation stand-in's handles: one application with its open workbooks,
// each workbook with its model, path, writer lock and sheets. Internal to excel/automation.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "excel/automation/ExcelObjects.h"
#include "excel/provider/OpenWorkbook.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Workbook.h"

namespace transita::automation::detail {

struct SheetState {
  xls::Sheet* sheet = nullptr;  // owned by the workbook model
  bool deleted = false;
  uint32_t splitRows = 0;  // the window's split, in rows and columns
  uint32_t splitColumns = 0;
};

struct BookState {
  // A book on a workbook the engine lent (jet::WorkbookLoan) works on the engine's model under
  // its mutex, held from opening to closing, and under its writer lock; any other book on a
  // model of its own, with a writer lock of its own.
  std::shared_ptr<jet::OpenWorkbook> engine;
  std::unique_lock<std::mutex> engineLock;
  xls::Workbook own;
  std::vector<std::shared_ptr<SheetState>> sheets;  // in the model's order
  std::string name;                                 // "Book1", or the file name
  std::string path;                                 // empty until saved or when added
  xls::WriterLock lock;                             // held while open under `path`
  bool closed = false;
  bool shared = false;
  // Changed beyond the model since the last write: a book added and not saved yet, a shared
  // book made exclusive (its sharing streams go when it is written).
  bool dirty = false;
  // The model's mark when it was read or last written (for a book on the engine's model: when
  // the changes were last handed over to the engine).
  xls::ChangeMark saved;

  xls::Workbook& Model() { return engine ? engine->Book() : own; }
  const xls::Workbook& Model() const { return engine ? engine->Book() : own; }
  // Whether a save would write anything the file does not hold yet.
  bool Dirty() const { return dirty || Model().Mark() != saved; }
  void MarkSaved() {
    dirty = false;
    saved = Model().Mark();
  }
  void Check() const;
  size_t IndexOf(const SheetState& sheet) const;
  void AdoptSheets();  // builds `sheets` from the model
};

struct AppState {
  bool quit = false;
  bool visible = false;  // an application started through automation is hidden
  bool displayAlerts = true;
  int booksAdded = 0;
  std::vector<std::shared_ptr<BookState>> books;
  std::weak_ptr<BookState> active;

  void Check() const;
  void CloseBook(BookState& book);  // without saving
};

// A range of one sheet: the cells it covers and whether it stands for whole rows.
struct RangeRef {
  std::shared_ptr<AppState> app;
  std::shared_ptr<BookState> book;
  std::shared_ptr<SheetState> sheet;
  xls::CellRange cells;
  bool entireRow = false;

  void Check() const {
    app->Check();
    book->Check();
    if (sheet->deleted) throw AutomationException(kDisconnected, "Object has been deleted.");
  }
};

[[noreturn]] void ThrowDisconnected();

// Runs a member's body and turns the library's errors into automation failures: an xls::Error
// gives kExcelFailure with the library's message, running out of memory kOutOfMemory.
template <class F>
auto Guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const xls::Error& e) {
    throw AutomationException(kExcelFailure, e.what());
  } catch (const std::bad_alloc&) {
    throw AutomationException(kOutOfMemory, "Not enough memory.");
  }
}

}  // namespace transita::automation::detail
