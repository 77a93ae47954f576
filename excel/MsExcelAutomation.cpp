// The Excel module's automation sequences and the workbook file operations; see the header.
#include "excel/MsExcelAutomation.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>
#include <thread>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelData.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/OpenWorkbook.h"
#include "excel/provider/XlsxTarget.h"
#include "excel/sql/TableStore.h"
#include "excel/sql/Tokenizer.h"
#include "platform/Text.h"
#include "xls/Error.h"
#include "xls/FileIo.h"

namespace transita {

using namespace automation;

namespace {

bool IsJet(SideHost& host) { return MSEXCEL_IsJetProvider(host.SideSettings(kTargetSide).ProviderProgID); }

// The file of a workbook the tree names: an Excel 2007+ workbook by its whole path, an .xls
// one without its ending.
std::string WorkbookFile(const std::string& database) {
  return jet::IsOpenXmlWorkbookPath(database) ? database : database + ".xls";
}

// Runs `change` on the Excel 2007+ workbook `path` (the target connection released before,
// so that its writer lock is free) and saves it; a failure is logged with the reason and
// nothing is saved. Returns whether it succeeded.
template <class F>
bool ChangeOpenXmlWorkbook(SideHost& host, const std::string& operation, const std::string& path, F&& change) {
  try {
    const std::shared_ptr<jet::XlsxTarget> target = jet::XlsxTarget::Open(path);
    std::lock_guard lock(target->Mutex());
    change(*target);
    target->Commit();
    return true;
  } catch (const std::exception& e) {
    host.GetController().OutputMessage(Severity::Error, "%s [%s] ERROR: %s", operation.c_str(), path.c_str(), e.what());
    return false;
  }
}

// The target's catalog goes: the next connect derives it from the workbook path again.
void ClearTargetCatalog(SideHost& host) {
  host.UpdateSideSettings(kTargetSide, [](ConnectionSettings& target) { target.CatalogName.clear(); });
}

// The sheet of a table as Jet lists it: "Orders$" and "'My Sheet$'" name the sheet Orders and My Sheet.
std::string SheetNameOfTable(const std::string& table) {
  std::string sheet;
  for (char c : table)
    if (c != '$' && c != '\'') sheet += c;
  return sheet;
}

// Runs the automation steps of an operation; a failed call ends them with AutomationFailure.
// Returns true when every step succeeded.
template <class F>
bool RunAutomation(SideHost& host, ExcelSession& session, F&& steps) {
  try {
    steps();
    return true;
  } catch (const AutomationException& e) {
    return AutomationFailure(host, session, e.Error());
  } catch (const xls::Error& e) {
    return AutomationFailure(host, session, AutomationError{kExcelFailure, e.what()});
  } catch (const std::bad_alloc&) {
    return AutomationFailure(host, session, AutomationError{kOutOfMemory, ""});
  }
}

// The file of create-by-name: a bare name goes into the folder of the current database; a
// name with a folder (absolute or relative) is the path itself.
std::string PathOfNewDatabase(const std::string& currentDatabase, const std::string& name) {
  const size_t slash = currentDatabase.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : currentDatabase.substr(0, slash + 1);
  if (name.find('/') == std::string::npos) return folder + name;
  return name;
}

// Whether a defined name's definition refers to the cells of the sheet of the same name:
// "=Orders!..." or, for a sheet name that needs quotes, "='My Sheet'!...".
bool RefersToOwnSheet(const std::string& definition, const std::string& sheet) {
  if (definition.rfind("=" + sheet + "!", 0) == 0) return true;
  std::string quoted = "='";
  for (char c : sheet) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return definition.rfind(quoted + "'!", 0) == 0;
}

// The sheet a defined name's definition refers to: "Orders" of "=Orders!$A$1:$B$2", "My Sheet"
// of "='My Sheet'!$A$1"; empty when it names no sheet.
std::string SheetOfDefinition(const std::string& definition) {
  if (definition.size() < 2 || definition[0] != '=') return std::string();
  if (definition[1] != '\'') {
    const size_t bang = definition.find('!');
    return bang == std::string::npos ? std::string() : definition.substr(1, bang - 1);
  }
  std::string sheet;
  for (size_t i = 2; i < definition.size(); ++i) {
    if (definition[i] != '\'') {
      sheet += definition[i];
    } else if (i + 1 < definition.size() && definition[i + 1] == '\'') {
      sheet += '\'';
      ++i;
    } else {
      return i + 1 < definition.size() && definition[i + 1] == '!' ? sheet : std::string();
    }
  }
  return std::string();
}

// The worksheet of a table whose defined name is not its sheet's name: a sheet name that a
// defined name cannot hold ("Ship-Regions") gets the name CREATE TABLE made of it
// ("Ship_Regions"), which refers to that sheet. Empty when `definition` is no such table's.
std::string SheetOfRenamedTable(const std::string& definition, const std::string& name) {
  const std::string sheet = SheetOfDefinition(definition);
  return !sheet.empty() && sql::SameName(sql::DefinedNameFor(sheet), name) ? sheet : std::string();
}

// The worksheet that holds a table listed as `name` ("$" and "'" already removed): the sheet
// of that name, else the sheet its defined name was made from. Throws the lookup's failure.
Worksheet SheetOfTableItem(ExcelSession& session, const std::string& name) {
  try {
    return session.sheets->Item(name);
  } catch (const AutomationException& missing) {
    if (missing.Code() != kBadIndex) throw;
    std::string definition;
    try {
      definition = session.workbook->GetNames().Item(name).Value();
    } catch (const AutomationException&) {
      throw missing;
    }
    const std::string sheet = SheetOfRenamedTable(definition, name);
    if (sheet.empty()) throw missing;
    return session.sheets->Item(sheet);
  }
}

// Whether the sheet holds a table the program made: a workbook name of the sheet's own name,
// or the name CREATE TABLE makes of it ("Ship_Regions" for "Ship-Regions"), over an area of
// that sheet that begins at A1, the header row. Throws a failed lookup other than a missing name.
bool HoldsProgramTable(Workbook& workbook, const std::string& sheet) {
  for (const std::string& candidate : {sheet, sql::DefinedNameFor(sheet)}) {
    std::string definition;
    try {
      definition = workbook.GetNames().Item(candidate).Value();
    } catch (const AutomationException& missing) {
      if (missing.Code() != kBadIndex) throw;
      continue;
    }
    if (!EqualNoCase(SheetOfDefinition(definition), sheet)) continue;
    const std::string area = definition.substr(definition.rfind('!') + 1);
    if (area == "$A$1" || area.rfind("$A$1:", 0) == 0) return true;
  }
  return false;
}

// Decodes one UTF-8 character at text[i] (advancing i); an invalid byte is taken as itself.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  if (b0 >= 0xF8 || (b0 >= 0x80 && b0 < 0xC0)) extra = 0;
  if (extra && i + extra >= text.size()) extra = 0;
  char32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += 1 + extra;
  return cp;
}

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

void StopRunningTasks(SideHost& host) {
  RunnerState expected = RunnerState::Processing;
  if (host.GetController().ControllerState.compare_exchange_strong(expected, RunnerState::StopRequested))
    host.WaitAfterStopRequest(std::chrono::milliseconds(1000));
}

bool StartExcel(SideHost& host, ExcelSession& session) {
  try {
    session.application = Application::Start("Excel.Application");
    return true;
  } catch (const AutomationException&) {
  } catch (const std::bad_alloc&) {
  }
  session.application.reset();
  host.GetController().OutputMessage("%s", kExcelNotInstalled);
  return false;
}

void OpenWorkbookForEdit(ExcelSession& session, const std::string& path, bool exclusive) {
  Application& application = *session.application;
  application.SetVisible(false);
  application.SetDisplayAlerts(false);
  session.workbooks = application.GetWorkbooks();
  session.workbook = session.workbooks->Open(path);
  if (exclusive && session.workbook->MultiUserEditing()) session.workbook->ExclusiveAccess();
  session.sheets = session.workbook->GetSheets();
}

void SaveAndQuit(ExcelSession& session) {
  session.workbook->Save();
  session.application->Save();
  session.workbook->Close(false);
  session.workbooks->Close();
  session.application->Quit();
  session = ExcelSession{};
}

bool AutomationFailure(SideHost& host, ExcelSession& session, const AutomationError& error) {
  // What is open is closed before the boxes wait for the user, so that no workbook (nor the
  // mutex of a workbook the engine lent) is held meanwhile by a thread that waits for the UI.
  auto quietly = [](auto&& call) {
    try {
      call();
    } catch (const AutomationException&) {
    } catch (const std::bad_alloc&) {
    }
  };
  if (session.workbook) quietly([&] { session.workbook->Close(false); });
  if (session.workbooks) quietly([&] { session.workbooks->Close(); });
  if (session.application) quietly([&] { session.application->Quit(); });
  session = ExcelSession{};
  Prompter& prompter = host.GetController().GetPrompter();
  prompter.MessageBox(ResultCodeMessage(error.code), PromptButtons::Ok);
  prompter.MessageBox(error.description, PromptButtons::Ok);
  // The boxes are gone once answered; the log keeps why the operation changed nothing.
  const std::string reason = error.description.empty() ? ResultCodeMessage(error.code) : error.description;
  host.GetController().OutputMessage(Severity::Error, "%s", reason.c_str());
  return false;
}

std::string ColumnLetters::Text() const {
  std::string text;
  if (m_first) text += m_first;
  text += m_second;
  return text;
}

std::string ColumnLetters::CellText() const {
  const std::string letters = Text();
  return letters + "1:" + letters + "1";
}

void ColumnLetters::Advance() {
  ++m_index;
  if (m_second == 'Z') {
    m_second = 'A';
    m_first = m_first ? static_cast<char>(m_first + 1) : 'A';
  } else {
    ++m_second;
  }
}

bool ColumnLetters::PastLastColumn() const { return m_index > 255; }

size_t NarrowTextLength(std::string_view utf8) {
  size_t length = 0;
  for (size_t i = 0; i < utf8.size();) length += IsWide(NextCodePoint(utf8, i)) ? 2 : 1;
  return length;
}

int32_t HeaderColumnWidth(size_t length, float fontSize) {
  const float product = static_cast<float>(length) * fontSize;
  const double w = static_cast<double>(product) * 1.3333334;
  if (!(w >= 0)) return 1;
  if (w >= 254.0 * 12 + 12) return 255;  // Excel's widest column
  return static_cast<int32_t>(w) / 12 + 1;
}

// ---------------------------------------------------------------------------------------------
// Operations

bool MSEXCEL_CreateDatabase(SideHost& sides, const std::string& name, CreateDatabaseMode mode) {
  Controller& controller = sides.GetController();
  std::string path;
  if (mode == CreateDatabaseMode::AskUser) {
    FileDialogRequest request;
    request.title = kCreateDatabaseTitle;
    request.directory = name;
    request.filters = {{"Excel Data File", "*.xls;*.XLS;*.xlsx;*.xlsm"}};
    std::optional<std::string> chosen = controller.GetPrompter().SaveFileName(request);
    if (!chosen) return false;
    path = *chosen;
  } else {
    path = PathOfNewDatabase(sides.ConnectedDatabase(kTargetSide), name);
  }
  if (path.find(".xls") == std::string::npos) path += MSEXCEL_NewWorkbookEnding(sides.ConnectedDatabase(kTargetSide));
  controller.OutputMessage("Create Excel xls File [%s]", path.c_str());
  // A new workbook is made where its path says, never where a link planted there without a
  // file behind it leads (into another user's folder, say).
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    char target[4096] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    controller.OutputMessage(Severity::Error,
                             "Create Excel xls File [%s] ERROR: it is a link to '%s', where there is no file: a new "
                             "workbook is not made through a link",
                             path.c_str(), n > 0 ? target : "");
    return false;
  }
  if (jet::IsBinaryWorkbookPath(path)) {
    controller.OutputMessage(Severity::Error, "%s", jet::BinaryWorkbookRefusal(path).c_str());
    return false;
  }
  if (jet::IsOpenXmlWorkbookPath(path)) {
    // An Excel 2007+ workbook is written by its own library, with one empty sheet as a new
    // workbook of the .xls road has.
    try {
      jet::CreateEmptyOpenXmlWorkbook(path);
    } catch (const std::exception& e) {
      controller.OutputMessage(Severity::Error, "Create Excel xls File [%s] ERROR: %s", path.c_str(), e.what());
      return false;
    }
    if (mode == CreateDatabaseMode::AskUser && IsJet(sides)) {
      sides.UpdateSideSettings(kTargetSide, [&path](ConnectionSettings& target) {
        target.SourceName = path;
        target.CatalogName.clear();
      });
      sides.ConnectSide(kTargetSide);
    }
    return true;
  }

  ExcelSession session;
  if (!StartExcel(sides, session)) return false;
  const bool ok = RunAutomation(sides, session, [&] {
    Application& application = *session.application;
    session.workbooks = application.GetWorkbooks();
    session.workbook = session.workbooks->Add();
    session.sheets = session.workbook->GetSheets();
    session.sheets->Item(2).Delete();
    session.sheets->Item(1).Delete();
    application.SetVisible(false);
    application.SetDisplayAlerts(false);
    session.workbook->SaveAs(path, xlWorkbookNormal, std::string(), std::string(), 0, 0, xlShared);
    application.Quit();
    session = ExcelSession{};
  });
  if (!ok) return false;

  if (mode == CreateDatabaseMode::AskUser && IsJet(sides)) {
    sides.UpdateSideSettings(kTargetSide, [&path](ConnectionSettings& target) {
      target.SourceName = path;
      target.CatalogName.clear();
    });
    sides.ConnectSide(kTargetSide);
  }
  return true;
}

SideResult MSEXCEL_DropDatabase(SideHost& sides, const std::string& database, bool recreated) {
  Controller& controller = sides.GetController();
  StopRunningTasks(sides);
  const bool connected = EqualNoCase(database, sides.ConnectedDatabase(kTargetSide));
  if (connected) {
    if (!recreated) controller.GetPrompter().MessageBox(kConnectedDatabaseDropped, PromptButtons::Ok);
    sides.ReleaseSideConnection(kTargetSide);
  }
  const std::string file = WorkbookFile(database);
  // A workbook another writer holds (a session, an Excel call on another thread) stays: on
  // this platform the file could be unlinked under it and written back later.
  xls::WriterLock lock;
  try {
    lock = xls::WriterLock::Acquire(file);
  } catch (const xls::Error& e) {
    if (e.code() == xls::ErrorCode::Locked) {
      controller.OutputMessage("%s (%s)", SystemErrorText("Drop Database", EBUSY).c_str(), e.what());
      return {false, SideFollowUp::None};
    }
  }
  if (::unlink(file.c_str()) != 0) {
    const int error = errno;
    controller.OutputMessage("%s", SystemErrorText("Drop Database", error).c_str());
    return {false, SideFollowUp::None};
  }
  lock.Release();
  controller.OutputMessage("Drop Database SUCCESSFULLY!!!");
  if (recreated) return {true, SideFollowUp::None};
  if (connected || EqualNoCase(database, sides.ConnectedDatabase(kTargetSide)))
    return {true, SideFollowUp::OpenConnectionDialog};
  return {true, SideFollowUp::None};
}

bool MSEXCEL_DropTable(SideHost& sides, const std::string& database, const std::string& table) {
  StopRunningTasks(sides);
  sides.ReleaseSideConnection(kTargetSide);
  ClearTargetCatalog(sides);
  if (jet::IsOpenXmlWorkbookPath(database)) {
    const bool dropped = ChangeOpenXmlWorkbook(sides, "Drop Table", database, [&](jet::XlsxTarget& target) {
      const jet::XlsxResult result = target.Execute("Drop Table " + sql::QuoteName(table));
      if (!result.ok) throw std::runtime_error(result.error.message);
    });
    if (dropped) sides.GetController().OutputMessage("Drop Table SUCCESSFULLY!!!");
    sides.ConnectSide(kTargetSide);
    return dropped;
  }

  ExcelSession session;
  if (!StartExcel(sides, session)) return false;
  const std::string sheetName = SheetNameOfTable(table);
  const bool ok = RunAutomation(sides, session, [&] {
    OpenWorkbookForEdit(session, database + ".xls", true);
    SheetOfTableItem(session, sheetName).Delete();
    SaveAndQuit(session);
  });
  if (!ok) return false;
  // Logged once the workbook is saved, so a refused save is never reported as a success.
  sides.GetController().OutputMessage("Drop Table SUCCESSFULLY!!!");
  sides.ConnectSide(kTargetSide);
  return true;
}

bool MSEXCEL_DropView(SideHost& sides, const std::string& view) { return true; }

bool MSEXCEL_RenameTable(SideHost& sides, const std::string& oldName, const std::string& newName) {
  StopRunningTasks(sides);
  const std::string database = sides.SelectedTableDatabase(kTargetSide);
  sides.ReleaseSideConnection(kTargetSide);
  ClearTargetCatalog(sides);
  if (jet::IsOpenXmlWorkbookPath(database)) {
    const bool renamed = ChangeOpenXmlWorkbook(sides, "Rename Table", database,
                                               [&](jet::XlsxTarget& target) { target.Rename(oldName, newName); });
    sides.ConnectSide(kTargetSide);
    return renamed;
  }

  ExcelSession session;
  if (!StartExcel(sides, session)) return false;
  const std::string oldSheet = SheetNameOfTable(oldName);
  const bool ok = RunAutomation(sides, session, [&] {
    OpenWorkbookForEdit(session, database + ".xls", true);
    // The table's defined name: the sheet's own name, or for a sheet whose name cannot be a
    // defined name ("New Sales") the one CREATE TABLE gave it.
    std::string oldDefinedName = oldSheet;
    std::string definition;
    try {
      definition = session.workbook->GetNames().Item(oldDefinedName).Value();
    } catch (const AutomationException&) {
      oldDefinedName = sql::DefinedNameFor(oldSheet);
      if (oldDefinedName == oldSheet) throw;
      definition = session.workbook->GetNames().Item(oldDefinedName).Value();
    }
    const std::string madeFrom = SheetOfRenamedTable(definition, oldDefinedName);
    if (!RefersToOwnSheet(definition, oldSheet) && madeFrom.empty()) {
      const PromptAnswer answer =
          sides.GetController().GetPrompter().MessageBox(kUserDefinedNameClear, PromptButtons::YesNo);
      if (answer == PromptAnswer::Yes) session.workbook->GetNames().Item(oldDefinedName).Delete();
    } else {
      Worksheet worksheet = session.sheets->Item(madeFrom.empty() ? oldSheet : madeFrom);
      worksheet.SetName(newName);
      // A sheet name may hold what a defined name may not (a blank): the table's name is the
      // one CREATE TABLE gives such a sheet ("New_Sales" for "New Sales").
      const std::string definedName = sql::DefinedNameFor(newName);
      worksheet.UsedRange().SetName(definedName);
      // A new name that differs only in case replaced the old one already.
      if (!EqualNoCase(oldDefinedName, definedName)) session.workbook->GetNames().Item(oldDefinedName).Delete();
    }
    SaveAndQuit(session);
  });
  if (!ok) return false;
  sides.ConnectSide(kTargetSide);
  return true;
}

void MSEXCEL_SetTableHead(SideHost& sides, const std::string& name) {
  sides.GetController().OutputMessage("MSEXCEL_SetTableHead of [%s]", name.c_str());
  // An Excel 2007+ workbook's sheets got their formatted header rows when they were created
  // (XlsxTarget.h): their rows were streamed into the file behind them.
  if (XlsxTargetOfSession(sides.SideSession(kTargetSide))) return;
  // The workbook the target session holds stays in memory through the release: the header
  // rows are formatted on it and the reconnect takes it up again, so nothing is written or
  // read here; the task saves it once at its end.
  const jet::WorkbookLoan loan(WorkbookOfSession(sides.SideSession(kTargetSide)));
  sides.ReleaseSideConnection(kTargetSide);

  ExcelSession session;
  if (!StartExcel(sides, session)) return;
  RunAutomation(sides, session, [&] {
    OpenWorkbookForEdit(session, sides.SideSettings(kTargetSide).CatalogName + ".xls", false);
    Application& application = *session.application;
    // Formatting activates each sheet it formats; when it changed nothing, the sheet shown
    // before is shown again, so the workbook is left as it was and nothing is saved.
    Worksheet shown = session.workbook->ActiveSheet();
    for (int32_t i = 1; i <= session.sheets->Count(); ++i) {
      Worksheet worksheet = session.sheets->Item(i);
      // A user's own sheet keeps its first row, widths and panes.
      if (!HoldsProgramTable(*session.workbook, worksheet.Name())) continue;
      worksheet.Activate();
      application.ActiveWindow().SetSplitRow(1);
      application.ActiveWindow().SetFreezePanes(true);
      Range header = worksheet.GetRange("A1:B1").EntireRow();
      header.SetHorizontalAlignment(xlCenter);
      header.GetFont().SetFontStyle("Bold");
      for (int32_t index : {xlEdgeTop, xlEdgeBottom, xlEdgeLeft, xlInsideVertical})
        header.GetBorders().Item(index).SetLineStyle(xlContinuous);
      header.GetInterior().SetColorIndex(8);
      // The walk ends at the first empty header cell, or after the last column of the sheet.
      for (ColumnLetters column; !column.PastLastColumn(); column.Advance()) {
        const std::string cell = column.CellText();
        const std::string text = VariantToText(worksheet.GetRange(cell).Value());
        if (text.empty()) break;
        const float size = VariantToSingle(header.GetFont().Size());
        worksheet.GetRange(cell).SetColumnWidth(HeaderColumnWidth(NarrowTextLength(text), size));
      }
    }
    if (session.workbook->Saved() && shown.Visible()) shown.Activate();
    SaveAndQuit(session);
  });
  if (IsJet(sides)) ClearTargetCatalog(sides);
  sides.ConnectSide(kTargetSide);
}

}  // namespace transita
