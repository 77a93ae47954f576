// The connection dialog's lists, name discovery, default workbook and Test Connections.
#include "config/ConnectionDialogLogic.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "platform/OdbcInstall.h"
#include "platform/ServerAliases.h"
#include "platform/SettingsLocation.h"
#include "platform/Text.h"
#include "port/Controller.h"
#include "sqlserver/SqlServer.h"

namespace transita {

namespace {

// The length test comes first because strncasecmp would also stop at the end of a shorter text. An
// empty prefix matches every text.
bool BeginsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::vector<std::string> Sorted(std::vector<std::string> entries) {
  std::stable_sort(entries.begin(), entries.end(), SortedBoxLess);
  return entries;
}

}  // namespace

// Built on the first call and returned by reference, so callers share one list. Its order is as
// written here, not the order of SortedBoxLess.
const std::vector<std::string>& DbmsTypeList() {
  static const std::vector<std::string> types = {"Text Data File", "MSSQL", "MySQL",  "Sybase",
                                                 "Access",         "Excel", "Oracle", "SybaseIQ"};
  return types;
}

// Orders without regard to case, then by bytes when only case differs: "ABC" comes before "abc".
// Only identical strings therefore count as equivalent, which gives the sort and the binary search
// one definite order.
bool SortedBoxLess(const std::string& a, const std::string& b) {
  const int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

// `sorted` must already be in SortedBoxLess order, since this is a binary search. The result runs
// from 0 to the list's size and lies behind identical entries: "access" goes to position 1 in
// {"Access", "Excel"}.
size_t SortedInsertPosition(const std::vector<std::string>& sorted, const std::string& text) {
  return static_cast<size_t>(std::upper_bound(sorted.begin(), sorted.end(), text, SortedBoxLess) - sorted.begin());
}

// A type that is neither side's gives an empty list, for which SelectProviderIndex returns -1.
std::vector<std::string> ProviderListForDbmsType(const std::string& dbmsType) {
  if (EqualNoCase(dbmsType, kSourceDbmsType))
    return Sorted({kOdbcProviderDisplayName, kSqlOleDbDisplayName, kTcpIpDisplayName});
  if (EqualNoCase(dbmsType, kTargetDbmsType))
    return Sorted(
        {kJet40DisplayName, kJet351DisplayName, kAce12DisplayName, kExcelDriverPtDisplayName, kExcelDriverDisplayName});
  return {};
}

// An unknown provider falls back to entry 0, so a result of 0 does not prove a match. A caller
// that must know compares the entry with the provider again, as CheckProvider does.
int SelectProviderIndex(const std::vector<std::string>& entries, const std::string& provider) {
  if (entries.empty()) return -1;
  for (size_t i = 0; i < entries.size(); ++i)
    if (EqualNoCase(entries[i], provider)) return static_cast<int>(i);
  return 0;
}

// Takes the first match in list order. An empty value matches the first entry, and -1 means that
// none begins with it.
int FindEntryBeginningWith(const std::vector<std::string>& entries, const std::string& value) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (BeginsWithNoCase(entries[i], value)) return static_cast<int>(i);
  return -1;
}

bool IsJetProviderName(const std::string& provider) {
  return EqualNoCase(provider, kJet40DisplayName) || EqualNoCase(provider, kJet351DisplayName) ||
         EqualNoCase(provider, kAce12DisplayName);
}

// The provider alone chooses the branch; `dbmsType` only narrows which ODBC data source names are
// listed. A provider that fits no branch returns the choices as constructed.
SourceNameChoices ProviderChangeChoices(const std::string& provider, const std::string& dbmsType,
                                        const NameDiscovery& discovery) {
  SourceNameChoices choices;
  if (EqualNoCase(provider, kSqlOleDbDisplayName)) {
    const std::vector<ServerAlias> aliases =
        discovery.aliasFiles.empty() ? ListServerAliases() : ListServerAliases(discovery.aliasFiles);
    // This index counts in the unsorted alias list, so it cannot be used for `choices.names` once
    // that is sorted.
    const int own = SelectServerAlias(aliases, discovery.computerName ? *discovery.computerName : ComputerName());
    std::vector<std::string> names;
    for (const ServerAlias& alias : aliases) names.push_back(alias.name);
    choices.names = Sorted(names);
    if (own >= 0) {
      // The selection follows the alias into its sorted place.
      const auto it = std::find(choices.names.begin(), choices.names.end(), aliases[own].name);
      choices.selected = static_cast<int>(it - choices.names.begin());
    }
    choices.label = kSourceNameLabel;
  } else if (EqualNoCase(provider, kOdbcProviderDisplayName) || EqualNoCase(provider, kExcelDriverPtDisplayName) ||
             EqualNoCase(provider, kExcelDriverDisplayName)) {
    choices.names = Sorted(ListOdbcDataSourceNames(DataSourceDriverPrefixes(dbmsType)));
    if (!choices.names.empty()) choices.selected = 0;
    choices.label = kSourceNameLabel;
  } else if (EqualNoCase(provider, kTcpIpDisplayName)) {
    choices.label = kServerPortLabel;
    choices.editText = kTcpIpDefaultServer;
  }
  return choices;
}

// Keeps the folder of the target's current database: "/data/sales.xls" gives "/data/" plus the
// default name, with an "x" appended for the ACE provider. A database without a slash falls back
// to the program directory.
std::string DefaultWorkbookPath(const std::string& targetCurrentDatabase, const std::string& programDirectory,
                                const std::string& provider) {
  const size_t slash = targetCurrentDatabase.rfind('/');
  std::string folder = slash == std::string::npos ? programDirectory : targetCurrentDatabase.substr(0, slash + 1);
  // Needed when the program directory comes without its final slash. An empty folder stays empty,
  // because adding a slash would move the workbook to the root directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kDefaultWorkbookName + (EqualNoCase(provider, kAce12DisplayName) ? "x" : "");
}

// Returns the path whatever happens, so getting one back does not prove that a workbook exists
// there.
std::string PrepareDefaultWorkbook(SideHost& host, const std::string& programDirectory, const std::string& provider) {
  const std::string path = DefaultWorkbookPath(host.ConnectedDatabase(kTargetSide), programDirectory, provider);
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // Only an empty folder goes; one with files in it is the user's and stays.
    if (!fs::remove(path, ec) || fs::exists(path, ec)) {
      host.GetController().OutputMessage(Severity::Error,
                                         "Create Excel xls File [%s]: a folder of that name holds files", path.c_str());
      return path;
    }
  }
  // An existing workbook is kept as it is. The test is made anew because the branch above may just
  // have removed an empty folder of this name.
  if (!fs::exists(path, ec)) MSEXCEL_CreateDatabase(host, path, CreateDatabaseMode::ByName);
  return path;
}

// The caption is compared without regard to case; one that is neither EXCEL nor ACCESS gets the
// combined filter first, then one for each kind.
FileDialogRequest DatabaseFileRequest(const std::string& groupCaption) {
  FileDialogRequest request;
  request.title = kOpenDatabaseFileTitle;
  request.directory = DataDirectory();
  if (EqualNoCase(groupCaption, "EXCEL"))
    request.filters = {{"Excel File", "*.xls;*.xlsx;*.xlsm"}};
  else if (EqualNoCase(groupCaption, "ACCESS"))
    request.filters = {{"Access File", "*.mdb"}};
  else
    request.filters = {
        {"All", "*.mdb;*.xls;*.xlsx;*.xlsm"}, {"Access File", "*.mdb"}, {"Excel File", "*.xls;*.xlsx;*.xlsm"}};
  return request;
}

// The target is tested even when the source fails, so one run reports on both. `cancelled` may be
// empty, in which case nothing interrupts the test.
TestConnectionsResult TestConnections(Controller& controller, const ConfigFileState& state,
                                      const std::function<bool()>& cancelled) {
  Prompter& prompter = controller.GetPrompter();
  TestConnectionsResult result;
  // One side: the display name stays in Provider (the builders recognise "TCP/IP:Port" by it),
  // the ProgID is resolved from it; the data source is released when `opened` goes.
  auto testSide = [&](bool target) {
    // Works on a copy, so resolving the ProgID leaves the dialog's state unchanged.
    ConnectionSettings settings = target ? state.Target : state.Source;
    settings.ProviderProgID = ResolveProviderProgID(settings.Provider);
    PropertySet properties;
    properties.set = PropertySetId::DBInit;
    if (target)
      MSEXCEL_BuildTestInitProperties(settings, properties);
    else
      MSSQL_BuildInitProperties(settings, properties);
    OpenDataSourceResult opened = OpenDataSource(settings.ProviderProgID, properties);
    // Asked only after the open has returned, as a cancel may arrive while it runs. The outcome is
    // then dropped without a message, and even a successful connection counts as false.
    if (cancelled && cancelled()) return false;
    if (!opened) {
      prompter.MessageBox(target ? kTargetConnectError : kSourceConnectError);
      prompter.MessageBox(opened.errorText.empty() ? std::string("Unknown Error!") : opened.errorText);
      return false;
    }
    prompter.MessageBox(target ? kTargetConnectOk : kSourceConnectOk);
    return true;
  };
  result.source = testSide(false);
  // A false source result may mean failure or cancellation, so the callback is asked again. This
  // also catches a cancel made while the source's messages were shown.
  if (cancelled && cancelled()) return result;
  result.target = testSide(true);
  return result;
}

}  // namespace transita
