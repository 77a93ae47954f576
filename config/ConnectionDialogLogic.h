// What the connection dialog shows and does, without a widget: the DBMS type list, the sorted
// provider lists, what a provider change puts into the source-name box and its label, the file
// picker's request, the default workbook of the Jet providers, and Test Connections. CConfigDlg
// only wires its controls to these. Thread: the UI thread (Test Connections and the default
// workbook may show message boxes through the controller's prompter).
#pragma once

#include <functional>

#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "dataaccess/ConnectionSettings.h"
#include "port/Prompter.h"

namespace transita {

class Controller;
class SideHost;

// The DBMS type list of both type boxes, in its order; the sides use entries 1 and 5.
const std::vector<std::string>& DbmsTypeList();
inline constexpr int kSourceDbmsTypeIndex = 1;  // "MSSQL"
inline constexpr int kTargetDbmsTypeIndex = 5;  // "Excel"

// Label texts of the source-name box.
inline constexpr const char* kSourceNameLabel = "Source Name";
inline constexpr const char* kServerPortLabel = "Server:Port";
inline constexpr const char* kTcpIpDefaultServer = "127.0.0.1";
inline constexpr const char* kDefaultWorkbookName = "Excel_New.xls";

// Message texts of Test Connections and the picker's title.
inline constexpr const char* kSourceConnectError = "Source DB Connect ERROR!";
inline constexpr const char* kSourceConnectOk = "Source Connection Successful!";
inline constexpr const char* kTargetConnectError = "Target DB Connect ERROR!";
inline constexpr const char* kTargetConnectOk = "Target Connection Successful!";
inline constexpr const char* kOpenDatabaseFileTitle = "Open the database file";

// Whether `a` sorts before `b` in a sorted combo box: without regard to case, ties broken by
// the exact text so the order is total.
bool SortedBoxLess(const std::string& a, const std::string& b);
// Where `text` goes in a list kept in that order.
size_t SortedInsertPosition(const std::vector<std::string>& sorted, const std::string& text);

// The provider entries of a DBMS type (looked up without regard to case), in the order the
// sorted provider box shows them; empty for a type without providers.
std::vector<std::string> ProviderListForDbmsType(const std::string& dbmsType);

// The entry of `entries` equal to `provider` without regard to case, else 0 (the file's
// provider is then replaced by entry 0). -1 for an empty list.
int SelectProviderIndex(const std::vector<std::string>& entries, const std::string& provider);

// The first entry that begins with `value` (without regard to case), or -1: how a value is put
// into a provider or source-name box when the dialog becomes visible.
int FindEntryBeginningWith(const std::vector<std::string>& entries, const std::string& value);

// The providers that open a workbook file by its path (the Jet providers and the Office 12.0
// one): they get a default workbook and a file picker.
bool IsJetProviderName(const std::string& provider);

// What a provider change puts into a side's source-name box. The list is always emptied first.
struct SourceNameChoices {
  std::optional<std::string> label;     // the new label text, or unchanged
  std::vector<std::string> names;       // the new list, in sorted order
  int selected = -1;                    // the entry to select, or none
  std::optional<std::string> editText;  // a text for the box ("127.0.0.1"), or unchanged
};

// The sources a provider change discovers names from (by default the program's: FreeTDS's
// configuration for aliases, unixODBC's odbc.ini for data sources, the host name).
struct NameDiscovery {
  std::vector<std::string> aliasFiles;  // empty: FreeTdsConfigFiles()
  std::optional<std::string> computerName;
};

// "Microsoft OLE DB Provider for SQL Server": the server aliases, the one of this computer
// selected; the ODBC provider and the two Excel drivers: the data sources of `dbmsType` whose
// driver fits it, entry 0 selected; "TCP/IP:Port": label "Server:Port" and "127.0.0.1"; any
// other provider leaves label and list unfilled. Provider names are compared without regard
// to case.
SourceNameChoices ProviderChangeChoices(const std::string& provider, const std::string& dbmsType,
                                        const NameDiscovery& discovery = {});

// The default workbook's path: the folder of the target's current database (up to and
// including its last '/'), or `programDirectory` when it has none, followed by "Excel_New.xls"
// ("Excel_New.xlsx" for the Office 12.0 provider, whose workbooks are Excel 2007+ ones unless
// named .xls).
std::string DefaultWorkbookPath(const std::string& targetCurrentDatabase, const std::string& programDirectory,
                                const std::string& provider = {});

// Prepares the default workbook of a Jet provider on the target: an empty folder of that name
// is removed; when no file of that name exists the workbook is created with
// MSEXCEL_CreateDatabase by name (CreateDatabaseMode::ByName, which logs "Create Excel xls
// File [%s]"). A folder that holds files is never removed: it is reported with an "E::" line
// and nothing is created.
// Returns the path, which the dialog lists whatever happened.
std::string PrepareDefaultWorkbook(SideHost& host, const std::string& programDirectory,
                                   const std::string& provider = {});

// The file picker's request for a box of the side whose group box shows `groupCaption`:
// "EXCEL" gives the "Excel File" filter, "ACCESS" the "Access File" filter, anything else
// "All" then both (captions compared without regard to case); title "Open the database file",
// starting in the work folder (DataDirectory(), where the default workbook is made).
FileDialogRequest DatabaseFileRequest(const std::string& groupCaption);

// Test Connections on the dialog's current values: for each side, source first, builds the
// initialisation properties as connecting does, opens a data source, shows "Source DB Connect
// ERROR!" and the provider's error text, or "Source Connection Successful!" (the target with
// its own texts), and releases it again. A failing source does not stop the target test.
// `state` is not changed. Returns whether each side connected.
struct TestConnectionsResult {
  bool source = false;
  bool target = false;
};
// `cancelled`, when given, is asked after each side's wait: once it says true, no more boxes are
// shown and no further side is tried (the user gave up waiting).
TestConnectionsResult TestConnections(Controller& controller, const ConfigFileState& state,
                                      const std::function<bool()>& cancelled = {});

}  // namespace transita
