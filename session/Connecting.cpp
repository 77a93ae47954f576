// Connecting the two sides: the one-side connect, the double click on a database, the sides'
// face for the DBMS modules (SideHost), and the controller's Connect command.
#include <algorithm>
#include <cctype>

#include "dataaccess/DataAccess.h"
#include "dataaccess/QueryReport.h"
#include "excel/provider/JetProvider.h"
#include "platform/PasswordProtection.h"
#include "platform/Text.h"
#include "session/MigrationController.h"
#include "session/SessionSides.h"
#include "sqlserver/SqlServer.h"

namespace transita {
namespace {

bool IsJetProvider(const std::string& progId) { return MSEXCEL_IsJetProvider(progId); }

struct SideTexts {
  const char* hint;
  const char* box;
  const char* connected;
  const char* name;
};

constexpr SideTexts kSideTexts[2] = {
    {"Source Connection error! Please comfirm source database connection properties !", "Source Connection error!",
     "Connect Source Database!", "Source"},
    {"Target Connection error! Please comfirm target database connection properties !", "Target Connection error!",
     "Connect Target Database!", "Target"},
};

// The cancel token of the connect running on this thread, if any (SessionSides::CancelScope).
thread_local const CancelToken* t_connectToken = nullptr;

bool ConnectCancelled() { return t_connectToken && t_connectToken->cancelled.load(); }

}  // namespace

SessionSides::CancelScope::CancelScope(const CancelToken& token) : m_previous(t_connectToken) {
  t_connectToken = &token;
}

SessionSides::CancelScope::~CancelScope() { t_connectToken = m_previous; }

bool MigrationController::RunAwayFromUi(const std::string&, const std::function<void(const CancelToken&)>& job) {
  CancelToken token;
  job(token);
  return true;
}

SessionSides::SessionSides(Controller& controller, SessionSettings& settings, Hooks hooks)
    : m_controller(controller), m_settings(settings), m_hooks(std::move(hooks)) {
  m_trees[0] = std::make_unique<SchemaTreeModel>(controller, kSourceSide);
  m_trees[1] = std::make_unique<SchemaTreeModel>(controller, kTargetSide);
}

void MigrationController::ConnectCommand() {
  const RunnerState state = ControllerState.load();
  if (state == RunnerState::Processing) {
    if (GetPrompter().MessageBox(kTasksProcessingStopAll, PromptButtons::OkCancel, PromptIcon::Question) ==
        PromptAnswer::Ok)
      RequestRunnerStop();
    return;
  }
  if (state == RunnerState::StopRequested) {
    GetPrompter().MessageBox(kTasksStoppingTryLater);
    return;
  }
  // Nothing was ever accepted in the connection dialog: there is nothing to connect with yet,
  // so the dialog opens (with the settings file's values) instead of two connection errors.
  const AcceptedSettings accepted = Settings();
  if (accepted.Source.Provider.empty() && accepted.Target.Provider.empty()) {
    OpenConnectionDialog();
    return;
  }
  const bool finished = RunAwayFromUi(kBusyConnecting, [this](const CancelToken& token) {
    SessionSides::CancelScope scope(token);
    ConnectSource();
    if (!token.cancelled.load()) ConnectTarget();
  });
  if (!finished) OutputMessage(Severity::Warning, "%s", kConnectCancelled);
}

bool SessionSides::ConnectSide(Side side) {
  const bool target = side == kTargetSide;
  const SideTexts& texts = kSideTexts[target ? 1 : 0];
  SchemaTreeModel& tree = Tree(side);

  // The old objects go first; the side counts as not connected from here on.
  tree.ReleaseConnection();
  WaitCursor wait(m_controller);

  // The initialisation properties from the accepted settings.
  ConnectionSettings settings = SideSettings(side);
  PropertySet properties;
  properties.set = PropertySetId::DBInit;
  // The copies of the password this attempt makes go once the data source is open (or the
  // attempt ends): the accepted settings keep the one every reconnect starts from, and the
  // provider its own until it has logged in.
  struct LoginCopies {
    ConnectionSettings& settings;
    PropertySet& properties;
    ~LoginCopies() {
      WipeSecret(settings.PassWord);
      for (Property& p : properties.properties)
        if (p.id == DBPROP_AUTH_PASSWORD) WipeSecret(p.value.text);
    }
  } wipeLoginCopies{settings, properties};
  if (target) {
    // Derives the target's catalog name from the workbook path as it builds the properties.
    MSEXCEL_BuildInitProperties(*this, properties);
    settings.CatalogName = SideSettings(kTargetSide).CatalogName;
  } else {
    MSSQL_BuildInitProperties(settings, properties);
  }

  // The data source.
  OpenDataSourceResult opened = OpenDataSource(settings.ProviderProgID, properties);
  // The user gave up waiting: nothing of this attempt is used or reported.
  if (ConnectCancelled()) return false;
  if (!opened) {
    if (!opened.errorText.empty()) m_controller.OutputMessage(Severity::Error, "%s", opened.errorText.c_str());
    for (const std::string& text : opened.moreErrorTexts)
      m_controller.OutputMessage(Severity::Error, "%s", text.c_str());
    m_controller.ShowTip(texts.hint);
    m_controller.GetPrompter().MessageBox(texts.box);
    return false;
  }
  m_controller.OutputMessage("%s", texts.connected);

  // The session.
  std::shared_ptr<Session> session;
  if (OpenSession(opened.dataSource, session) != S_OK || !session) {
    m_controller.GetPrompter().MessageBox("Couldn't create session on data source");
    return false;
  }
  if (target)
    if (const std::string notice = TakeWorkbookLockNotice(session); !notice.empty())
      m_controller.OutputMessage(Severity::Warning, "%s", notice.c_str());

  if (ConnectCancelled()) return false;
  // The tree's connection, then its reload.
  DBConnection connection;
  connection.session = session;
  connection.dataSource = opened.dataSource;
  connection.currentDatabase = settings.CatalogName;
  connection.provider = settings.ProviderProgID;
  connection.side = side;
  connection.dbmsType = target ? kDbmsTypeExcel : kDbmsTypeSqlServer;
  connection.user = settings.UserID;
  tree.SetConnection(std::move(connection));
  tree.ReloadTree();

  // The DBMS display name with its version in square brackets. The version is added only
  // to a name this attempt read, so a kept name never collects a second version.
  std::string displayName;
  {
    std::lock_guard<std::mutex> lock(m_dbmsNameMutex);
    displayName = m_dbmsNames[target ? 1 : 0];
  }
  std::optional<std::string> name =
      GetDataSourceInfoText(*opened.dataSource, PropertySetId::DataSourceInfo, DBPROP_DBMSNAME);
  if (name) {
    displayName = Trim(*name);
    if (!displayName.empty()) {
      if (std::optional<std::string> version =
              GetDataSourceInfoText(*opened.dataSource, PropertySetId::DataSourceInfo, DBPROP_DBMSVER))
        displayName += "[" + *version + "]";
      else
        m_controller.OutputMessage("Get %s DBMS Version Error!", texts.name);
    }
  } else {
    m_controller.OutputMessage("Get %s DBMS Name Error!", texts.name);
    displayName = Trim(displayName);
  }
  m_controller.OutputMessage("%s", kOperationSucceeded);

  // A provider that names no DBMS: the version query's text.
  if (displayName.empty())
    displayName = target ? MSEXCEL_GetVersion(*this, session) : MSSQL_GetVersion(m_controller, session);

  {
    std::lock_guard<std::mutex> lock(m_dbmsNameMutex);
    m_dbmsNames[target ? 1 : 0] = displayName;
  }
  if (m_hooks.publishDbmsName) m_hooks.publishDbmsName(side, displayName);
  if (m_hooks.setFolderTitle) m_hooks.setFolderTitle(side, displayName);
  return true;
}

std::string SessionSides::DbmsName(Side side) const {
  std::lock_guard<std::mutex> lock(m_dbmsNameMutex);
  return m_dbmsNames[side == kTargetSide ? 1 : 0];
}

void SessionSides::DoubleClickSelected(Side side) {
  std::optional<SelectedTreeItem> item = SelectedItem(side);
  if (!item || item->level != kLevelDatabase) return;
  SchemaTreeModel& tree = Tree(side);
  tree.SetCurrentDatabase(item->text);
  m_controller.OutputMessage(kSelectDatabaseLog, item->text.c_str());
  // Only the kind of side is kept: a copy of the session would keep the workbook open (and
  // locked) across the reconnect.
  int dbmsType = 0;
  std::string provider;
  std::shared_ptr<Session> session;
  {
    const DBConnection connection = tree.Connection();
    dbmsType = connection.dbmsType;
    provider = connection.provider;
    if (dbmsType == kDbmsTypeSqlServer) session = connection.session;
  }
  if (dbmsType == kDbmsTypeSqlServer) {
    std::string statement = MSSQL_UseStatement(item->text);
    if (!statement.empty() && statement.back() == ';') statement.pop_back();
    ShowQueryResult(m_controller, session, statement, Report::Quiet);
    session.reset();
    tree.ReloadTree();
  } else if (dbmsType == kDbmsTypeExcel && tree.TreeSide() == kTargetSide) {
    const std::string catalog = IsJetProvider(provider) ? std::string() : item->text;
    UpdateSideSettings(kTargetSide, [&catalog](ConnectionSettings& target) { target.CatalogName = catalog; });
    ConnectTarget();
  }
}

std::shared_ptr<Session> SessionSides::SideSession(Side side) const {
  if (side != kSourceSide && side != kTargetSide) return nullptr;
  DBConnection connection = Connection(side);
  return connection.IsConnected() ? connection.session : nullptr;
}

std::string SessionSides::SideCurrentDatabase(Side side) const { return Connection(side).currentDatabase; }

void SessionSides::SetSideCurrentDatabase(Side side, const std::string& name) {
  if (side == kSourceSide || side == kTargetSide) Tree(side).SetCurrentDatabase(name);
}

std::string SessionSides::ConnectedDatabase(Side side) const {
  DBConnection connection = Connection(side);
  return connection.IsConnected() ? connection.currentDatabase : std::string();
}

std::string SessionSides::SelectedTableDatabase(Side side) const {
  std::optional<SelectedTreeItem> item = SelectedItem(side);
  return item ? item->grandparentText : std::string();
}

void SessionSides::ReleaseSideConnection(Side side) { Tree(side).ReleaseConnection(); }

void SessionSides::ReloadSideTree(Side side) {
  if (side == kSourceSide || side == kTargetSide) Tree(side).ReloadTree();
}

bool SessionSides::Settle(Side side, SideResult result) {
  switch (result.followUp) {
    case SideFollowUp::None:
      break;
    case SideFollowUp::ReloadTree:
      ReloadSideTree(side);
      break;
    case SideFollowUp::OpenConnectionDialog:
      if (m_hooks.openConnectionDialog) m_hooks.openConnectionDialog();
      break;
  }
  return result.ok;
}

void SessionSides::WaitAfterStopRequest(std::chrono::milliseconds duration) {
  if (m_hooks.waitAfterStopRequest)
    m_hooks.waitAfterStopRequest(duration);
  else
    SideHost::WaitAfterStopRequest(duration);
}

}  // namespace transita
