// The main window: layout, command table, clock, keyboard filter and close path.
#include "window/main/CConverterDlg.h"
#include "platform/Files.h"
#include "window/main/WindowState.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "Converters/Conditions.h"
#include "config/Product.h"
#include "platform/Profile.h"
#include "platform/ProgramDirectory.h"
#include "platform/SettingsLocation.h"
#include "window/artwork/Artwork.h"
#include "window/dialogs/CAboutDlg.h"
#include "window/main/WindowController.h"
#include "window/trees/CDBTreeView.h"
#include "window/widgets/Controls.h"
#include "window/widgets/FolderPanel.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/QtPrompter.h"
#include "window/widgets/TaskListView.h"
#include "window/widgets/TipsPane.h"

namespace transita {
namespace {

// One row of the menu table. `grayed` is only the starting state: BuildMenus turns it into a
// disabled action, and EnableCommand changes it later by `id`.
struct MenuItem {
  const char* text;
  int id;
  bool grayed;
  int picture;  // main toolbar picture, or -1
};

// One top-level menu with its rows in display order.
struct TopMenu {
  const char* title;
  std::vector<MenuItem> items;
};

// The main menu. "Change Charset" (32774) and "Change Storage Engine(MyISAM)" (32794) belong
// to D&atabases but are removed at start-up, so they are not listed.
const std::vector<TopMenu>& MainMenu() {
  // Built on the first call and kept for the whole run, so BuildMenus can walk it by reference.
  // The order of the entries is also the numbering SetTopMenuVisible takes: "&Connect" is 0,
  // "&About" is 6.
  static const std::vector<TopMenu> menu = {
      {"&Connect",
       {{"&Config", kCmdConfig, false, 0},
        {"Co&nnect", kCmdConnect, false, 1},
        {"Driver Check", kCmdDriverCheck, false, -1},
        {"E&xit", kCmdExit, false, -1}}},
      {"&Operation",
       {{"Migrate", kCmdMigrate, false, 2},
        {"Delete Selected", kCmdDeleteSelected, false, 3},
        {"&Backup", kCmdBackup, false, 4}}},
      {"D&atabases", {{"New Database", kCmdNewDatabase, true, -1}}},
      {"&Database",
       {{"Delete Database", kCmdDeleteDatabase, true, -1},
        {"Clear all tables", kCmdClearAllTables, true, -1},
        {"Clear all Data", kCmdClearAllData, true, -1}}},
      {"&Table",
       {{"Migration Condition", kCmdMigrationCondition, true, -1},
        {"Drop Table", kCmdDropTable, true, -1},
        {"Drop View", kCmdDropView, true, -1},
        {"Rename Table", kCmdRenameTable, true, -1}}},
      {"&Help", {{"&Manual", kCmdManual, false, -1}}},
      {"&About", {{"Quillon website", kCmdWebsite, false, 5}}},
  };
  return menu;
}

struct ToolItem {
  int id;
  const char* caption;
  const char* tooltip;
};

// The order of the rows picks the pictures, because BuildToolBar counts up from 0 while it walks
// them: Configure gets picture 0, Backup 4, About 5. A row moved or inserted here shifts the icons
// of the rows after it, and the menu table names the same picture numbers.
constexpr ToolItem kMainTools[] = {
    {kCmdConfigureButton, " Configure ", "Database Connections Config"},
    {kCmdConnectButton, " Connect ", "Connect the DataSources"},
    {kCmdMigrateButton, " Migrate ", "Convert from source into target"},
    {kCmdDeleteButton, " Delete ", "Delete the selected object"},
    {kCmdBackupButton, " Backup ", "Backup the selected object"},
    {kCmdAboutButton, " About ", nullptr},
};

constexpr int kClockPaneMinWidth = 42;

// The main window is a dialog to Qt, but a window to a screen reader.
QAccessibleInterface* MainWindowAccessible(const QString& key, QObject* object) {
  // Qt passes the class name from the meta-object, so this string must follow any renaming of the
  // class or its namespace. Returning null for other names leaves those objects to Qt's own
  // factories.
  if (key != QLatin1String("transita::CConverterDlg")) return nullptr;
  auto* widget = qobject_cast<QWidget*>(object);
  return widget ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

CConverterDlg::CConverterDlg(Prompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  ui::SetControlId(this, 102);
  // The static initialiser installs the factory on the first construction only, so further windows
  // in the same process don't install it again.
  static const bool accessibleInstalled = (QAccessible::installFactory(MainWindowAccessible), true);
  (void)accessibleInstalled;
  // Without a prompter from the caller the window makes and owns one. A prompter that is passed in
  // stays the caller's and must outlive the window, because the controller keeps working with it
  // until the destructor.
  if (!prompter) {
    m_qtPrompter = std::make_unique<ui::QtPrompter>(this, kProductTitle);
    prompter = m_qtPrompter.get();
  }
  m_prompter = prompter;
  // Must come before BuildBody, which hands the controller's tree models and task records to the
  // widgets. The window's widgets don't exist yet at this point.
  m_controller = std::make_unique<WindowController>(*this, *m_prompter);
  m_urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  // Menus, title, icon.
  BuildMenus();
  setWindowTitle(QString::fromStdString(ProductTitleAndVersion()));
  setWindowIcon(res::ProgramIcon());
  // The condition file exists (in the settings folder).
  CreateConditionFile();
  // Splitter, folders, trees, toolbar, output tabs, task list, tips pane.
  BuildToolBar();
  BuildBody();
  // The Task List tab in front.
  m_tabs->setCurrentWidget(m_taskList);
  // The menus and buttons are already connected by now, but they look their ID up in the table
  // only when triggered, so filling it after them is enough.
  BuildCommandTable();
  InstallTaskProcedures();
  // The driver check runs as soon as the program's window is shown: CConverterApp posts it
  // (PostStartupDriverCheck), so a window made by a test or a screenshot opens no dialog.
  // Idle; the status bar.
  m_controller->ControllerState = RunnerState::Idle;
  BuildStatusBar();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(m_menuBar);
  layout->addWidget(m_toolBar);
  // The splitter and the status bar have no member of their own and are found by object name. The
  // names here must match those set in BuildBody and BuildStatusBar, or the lookup gives null.
  auto* body = findChild<QSplitter*>("MainSplitter");
  layout->addWidget(body, 1);
  layout->addWidget(findChild<QStatusBar*>("StatusBar"));
  // The starting size, set before RestoreWindowState so that whatever is restored is applied on
  // top of it.
  resize(840, 640);

  // The window is moved by any free spot of its client area.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_toolBar),
                     static_cast<QWidget*>(findChild<QStatusBar*>("StatusBar"))})
    ui::MakeDraggableByClientArea(w);
  // Filtering on the application shows this window key presses before the focused control gets
  // them, including those in its dialogs. It is installed after BuildBody because eventFilter uses
  // m_sourceTree for each event it sees.
  qApp->installEventFilter(this);
  // F1 is the Help menu's Manual key (SetMenuShortcut).

  m_clock.setInterval(1000);
  connect(&m_clock, &QTimer::timeout, this, &CConverterDlg::OnClockTick);
  m_clock.start();
  // What the user arranged last time.
  RestoreWindowState(*this);
}

CConverterDlg::~CConverterDlg() {
  // First of all, so that no event arriving during the teardown runs eventFilter, which reads the
  // trees and the controller.
  qApp->removeEventFilter(this);
  // The runner ends before the widgets its queued calls reach; its questions are no longer shown.
  if (m_qtPrompter) m_qtPrompter->SetClosing(true);
  m_controller->ShutdownRunner();
  // Reset by hand to fix the order: the runner has stopped, then the controller goes, and only
  // afterwards does the QWidget base destructor delete the child widgets.
  m_controller.reset();
}

MigrationController& CConverterDlg::Controller() { return *m_controller; }

void CConverterDlg::PostToUi(std::function<void()> job) {
  // A call from the UI thread runs the job before returning, so it can overtake jobs that other
  // threads queued earlier. A call from another thread returns without waiting for the job.
  if (QThread::currentThread() == thread()) {
    job();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

// The keys of the menu commands, shown beside their texts. Delete Selected acts on the focused
// tree or task list (each takes Delete itself), so its key is shown but not taken window-wide.
void CConverterDlg::SetMenuShortcut(QAction* action, int id) {
  switch (id) {
    case kCmdExit:
      action->setShortcut(QKeySequence::Quit);
      // Some platforms define no standard Quit key, which leaves the shortcut empty; Ctrl+Q fills
      // in there.
      if (action->shortcut().isEmpty()) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
      break;
    case kCmdManual:
      action->setShortcut(QKeySequence::HelpContents);
      break;
    case kCmdRenameTable:
      action->setShortcut(QKeySequence(Qt::Key_F2));
      break;
    case kCmdDeleteSelected:
      action->setShortcut(QKeySequence::Delete);
      action->setShortcutContext(Qt::WidgetShortcut);
      break;
    default:
      break;
  }
}

void CConverterDlg::BuildMenus() {
  m_menuBar = new QMenuBar(this);
  m_menuBar->setObjectName("MainMenu");
  m_menuBar->setAccessibleName("Menu");
  m_menuBar->setMinimumHeight(22);
  int position = 0;
  for (const TopMenu& top : MainMenu()) {
    QMenu* menu = m_menuBar->addMenu(top.title);
    menu->menuAction()->setProperty("position", position++);
    for (const MenuItem& item : top.items) {
      QAction* action = menu->addAction(item.text);
      ui::SetCommandId(action, item.id);
      SetMenuShortcut(action, item.id);
      action->setEnabled(!item.grayed);
      if (item.picture >= 0) action->setIcon(res::MainToolIcon(item.picture));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    }
    // Pushed in table order, so the index in m_topMenus equals the menu's "position" property.
    m_topMenus.push_back(menu);
  }
}

void CConverterDlg::BuildToolBar() {
  m_toolBar = new QToolBar("    ", this);
  m_toolBar->setObjectName("Minitools");
  m_toolBar->setAccessibleName("Commands");
  ui::SetControlId(m_toolBar, 1001);
  m_toolBar->setIconSize(QSize(24, 24));
  m_toolBar->setStyleSheet(
      "QToolBar#Minitools { border-bottom: 1px solid #b8c4d0; spacing: 2px; padding: 2px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #e6ecf2); }");
  int picture = 0;
  for (const ToolItem& t : kMainTools) {
    auto* button = new QToolButton(m_toolBar);
    button->setText(t.caption);
    // The caption's padding is for the eye; a screen reader says the word.
    button->setAccessibleName(QString(t.caption).trimmed());
    // The counter advances once per row, which ties each icon to the row's place in kMainTools.
    button->setIcon(res::MainToolIcon(picture++));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // A click on the toolbar must not take the focus away from the tree or the task list, because
    // Delete Selected acts on the focused one.
    button->setFocusPolicy(Qt::NoFocus);
    if (t.tooltip) button->setToolTip(t.tooltip);
    ui::SetControlId(button, t.id);
    const int id = t.id;
    connect(button, &QToolButton::clicked, this, [this, id] { Dispatch(id); });
    m_toolBar->addWidget(button);
  }
}

void CConverterDlg::BuildBody() {
  auto* body = new QSplitter(Qt::Vertical, this);
  body->setObjectName("MainSplitter");
  // Neither area can be dragged down to nothing, so the trees and the output tabs stay reachable.
  body->setChildrenCollapsible(false);

  // The "outlook" area: the two folders side by side.
  auto* outlook = new QSplitter(Qt::Horizontal, body);
  outlook->setObjectName("outlook");
  ui::SetControlId(outlook, 1000);
  // The trees are views on models that belong to the controller, one for each side.
  m_sourceTree = new CDBTreeView(*this, m_controller->Tree(kSourceSide), kSourceSide, nullptr);
  m_targetTree = new CDBTreeView(*this, m_controller->Tree(kTargetSide), kTargetSide, nullptr);
  m_sourceFolder = new ui::FolderPanel("MSSQL", m_sourceTree, outlook);
  m_targetFolder = new ui::FolderPanel("Excel", m_targetTree, outlook);
  outlook->addWidget(m_sourceFolder);
  outlook->addWidget(m_targetFolder);
  // QSplitter scales these to the space it has, so 1 and 1 mean two equal halves; the equal
  // stretch factors keep them level when the window is resized.
  outlook->setSizes({1, 1});
  outlook->setStretchFactor(0, 1);
  outlook->setStretchFactor(1, 1);
  m_sourceTree->setAccessibleName("Source databases (MSSQL)");
  m_targetTree->setAccessibleName("Target databases (Excel)");
  // Without tracking, Qt reports mouse moves only while a button is held, and the tooltip in
  // eventFilter would not follow a hovering pointer.
  m_sourceTree->viewport()->setMouseTracking(true);
  // A placeholder: the first mouse move over the tree replaces it with the text for the item under
  // the pointer, or with an empty text.
  m_sourceTree->viewport()->setToolTip("Tree Tool Tip");
  m_sourceTree->viewport()->installEventFilter(this);

  // The "Output" area: Log and Task List; Tips while the option is on.
  m_tabs = new QTabWidget(body);
  m_tabs->setObjectName("Output");
  ui::SetControlId(m_tabs, 124);
  m_tabs->setDocumentMode(true);
  m_tabs->setIconSize(QSize(16, 16));
  m_output = new ui::OutputList(m_tabs);
  m_taskList = new ui::TaskListView(m_controller->Tasks(), m_tabs);
  m_tabs->setAccessibleName("Output");
  m_output->setAccessibleName("Log");
  connect(m_output, &ui::OutputList::SaveRequested, this, [this] { SaveLog(); });
  // Made at once but given no tab. ShowTipsTab puts it into the tabs and takes it out again, and
  // until then it stays a hidden child of the window.
  m_tips = new ui::TipsPane(this);
  m_tips->setAccessibleName("Tips");
  m_tips->hide();
  // ShowOutputTab uses the OutputTab value directly as a tab index, so Log must stay at 0 and Task
  // List at 1.
  m_tabs->addTab(m_output, res::TabIcon(8), "Log");
  m_tabs->addTab(m_taskList, res::TabIcon(2), "Task List");
  connect(m_taskList, &ui::TaskListView::CommandRequested, this, [this](int id) { Dispatch(id); });

  body->addWidget(outlook);
  body->addWidget(m_tabs);
  // Stretch factors and starting sizes hold the same ratio, 3:2 (360 to 240), so the trees get the
  // larger share both at first and when the window grows.
  body->setStretchFactor(0, 3);
  body->setStretchFactor(1, 2);
  body->setSizes({360, 240});
}

void CConverterDlg::SaveLog() {
  FileDialogRequest request;
  request.title = "Save Log";
  request.directory = DataDirectory();
  request.fileName = "transita-log.txt";
  request.filters = {{"Text File", "*.txt"}};
  request.defaultExtension = "txt";
  const std::optional<std::string> chosen = m_prompter->SaveFileName(request);
  // No value means the user cancelled. The check for an empty name is also what allows
  // path.front() below.
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  // A name that doesn't start with a slash is placed in the data directory. The two are joined
  // without a separator, so DataDirectory() has to end with one.
  if (path.front() != '/') path = DataDirectory() + path;
  const FileWriteError error = WriteFileAtomically(path, m_output->AllText().toStdString() + "\n");
  // The message goes through "%s" because it may contain a percent sign, which would otherwise be
  // read as a format. It lands in the same log that was being saved.
  if (error) m_controller->OutputMessage(Severity::Error, "%s", error.Message().c_str());
}

void CConverterDlg::BuildStatusBar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar");
  ui::SetControlId(bar, 59393);
  bar->setSizeGripEnabled(true);
  m_panes[0] = new QLabel(QString::fromStdString(ProductTitleAndVersion()), bar);
  m_panes[1] = new QLabel(kStatusIdleAtStart, bar);
  m_panes[2] = new QLabel(bar);
  const int paneIds[3] = {0, 1, 59367};
  for (int i = 0; i < 3; ++i) {
    m_panes[i]->setProperty("paneId", paneIds[i]);
    m_panes[i]->setContentsMargins(4, 0, 4, 0);
  }
  m_panes[2]->setAlignment(Qt::AlignCenter);
  // Wide enough for a full time plus 12 pixels, 8 of which the left and right margins take, so the
  // pane doesn't change width as the digits change. If the text measures 50 the minimum is 62; if
  // it measures 24 the floor of 42 applies instead of 36.
  m_panes[2]->setMinimumWidth(
      std::max(kClockPaneMinWidth, m_panes[2]->fontMetrics().horizontalAdvance("00:00:00") + 12));
  m_panes[2]->setText(QTime::currentTime().toString("HH:mm:ss"));
  // The first two panes share the free width 5 to 2. The clock is a permanent widget, which Qt
  // keeps at the right end and doesn't cover with temporary messages.
  bar->addWidget(m_panes[0], 5);
  bar->addWidget(m_panes[1], 2);
  bar->addPermanentWidget(m_panes[2]);
}

void CConverterDlg::BuildCommandTable() {
  using ui::CommandTable;
  // A toolbar button and its menu item have different IDs; listing both in one entry makes them
  // run the same handler. The handlers capture `this` and read the members when they run, not now.
  m_commands.Add({kCmdConfigureButton, kCmdConfig}, [this] { OnConfigure(); });
  m_commands.Add({kCmdConnectButton, kCmdConnect}, [this] { OnConnect(); });
  m_commands.Add({kCmdMigrateButton, kCmdMigrate}, [this] { OnMigrate(); });
  m_commands.Add({kCmdDeleteButton, kCmdDeleteSelected}, [this] { OnDeleteSelected(); });
  m_commands.Add({kCmdBackupButton, kCmdBackup}, [this] { OnBackup(); });
  m_commands.Add({kCmdDriverCheck}, [this] { OnDriverCheck(); });
  m_commands.Add({kCmdAboutButton, kCmdSysAbout}, [this] { ShowAbout(); });
  m_commands.Add({kCmdManual}, [this] { OpenManual(); });
  m_commands.Add({kCmdWebsite}, [this] { OpenUrl(QString::fromStdString(ProductWebsite())); });
  // Goes through closeEvent like the title bar's button, so Exit asks the same question while
  // tasks are running.
  m_commands.Add({kCmdExit}, [this] { close(); });
  m_commands.Add({kCmdNewDatabase}, [this] { OnNewDatabase(); });
  // These commands differ only in the ID passed on to the target tree. The ID is captured by value
  // because the loop variable is gone when the handler runs.
  for (int id : {kCmdDeleteDatabase, kCmdClearAllTables, kCmdClearAllData, kCmdDropTable, kCmdDropView, kCmdRenameTable,
                 kCmdChangeStorageEngine})
    m_commands.Add({id}, [this, id] { SendToTargetTree(id); });
  m_commands.Add({kCmdMigrationCondition}, [this] { SendToSourceTree(kCmdMigrationCondition); });
  // An empty handler keeps the ID known to the table, so Dispatch doesn't report it as unknown
  // although nothing happens.
  m_commands.Add({kCmdChangeCharset}, [] {});
  // The task list's toolbar.
  m_commands.Add({ui::kCmdStartStop}, [this] { m_controller->OnStartStop(); });
  m_commands.Add({ui::kCmdItemUp}, [this] { m_taskList->MoveSelectedUp(); });
  m_commands.Add({ui::kCmdItemDown}, [this] { m_taskList->MoveSelectedDown(); });
  m_commands.Add({ui::kCmdDeleteTask}, [this] {
    // After a deletion the clock tick is run early, so the list doesn't wait up to a second for
    // its next one. The zero timer delays it until the current handler has returned.
    if (m_taskList->DeleteSelected()) QTimer::singleShot(0, this, &CConverterDlg::OnClockTick);
  });
  m_commands.Add({ui::kCmdClearAllTasks}, [this] { m_taskList->ClearAll(); });
}

// The path is kept in the controller, where eventFilter reads it for the source tree's tooltips.
void CConverterDlg::CreateConditionFile() { m_controller->ConditionFilePath = EnsureConditionFile(); }

void CConverterDlg::OnNewDatabase() {
  // The command is passed on only while the target tree's root is selected; with any other
  // selection the user is told what to select and nothing is created.
  if (TargetRootSelected()) {
    SendToTargetTree(kCmdNewDatabase);
    return;
  }
  m_prompter->MessageBox("Can only create database in TARGET!!!\nPlease Select Target ROOT to create new database!",
                         PromptButtons::Ok, PromptIcon::Information);
}

void CConverterDlg::ShowAbout() {
  // Both callbacks end in m_urlOpener, so an opener set with SetUrlOpener also catches what the
  // About box opens.
  CAboutDlg about([this] { OpenManual(); }, [this](const QString& url) { OpenUrl(url); }, CurrentSettingsLocation(),
                  this);
  about.exec();
}

void CConverterDlg::OpenManual() {
  // The manual lies beside the program; a TRANSITA_HOME without its own copy uses that one, and
  // an installed program (bin/transita) finds it in share/doc/transita/manual.
  QString path = QString::fromStdString(ProgramDirectory()) + "manual/index.html";
  // The candidates are tried in order, each only if the one before doesn't exist. If none exists,
  // the path beside the executable is still the one handed to the opener.
  if (!QFileInfo::exists(path)) path = QCoreApplication::applicationDirPath() + "/manual/index.html";
  if (!QFileInfo::exists(path)) {
    const QString installed = QCoreApplication::applicationDirPath() + "/" TRANSITA_INSTALLED_MANUAL_DIR "/index.html";
    // canonicalFilePath() resolves links and ".." parts but returns an empty string for a missing
    // file, hence the check before it.
    if (QFileInfo::exists(installed)) path = QFileInfo(installed).canonicalFilePath();
  }
  m_urlOpener(QUrl::fromLocalFile(path));
}

void CConverterDlg::OpenUrl(const QString& address) { m_urlOpener(QUrl(address)); }

void CConverterDlg::ShowTipsTab(bool show) {
  // The tab's presence is the only record of the option: -1 means it is off. Asking for the state
  // it already has therefore changes nothing.
  const int index = m_tabs->indexOf(m_tips);
  if (show && index < 0) {
    m_tabs->insertTab(2, m_tips, res::TabIcon(10), "Tips");
  } else if (!show && index >= 0) {
    // QTabWidget gives up the page without deleting it, so m_tips stays valid and can be inserted
    // again.
    m_tabs->removeTab(index);
    m_tips->hide();
  }
}

void CConverterDlg::ShowTip(const QString& text) {
  // The pane gets the text even while its tab is absent; only bringing it to the front depends on
  // the tab.
  m_tips->AddTip(text);
  if (m_tabs->indexOf(m_tips) >= 0) m_tabs->setCurrentWidget(m_tips);
}

void CConverterDlg::SetStatusText(const QString& text) { m_panes[1]->setText(text); }

void CConverterDlg::EnableCommand(int commandId, bool enabled) {
  // Only the menu bar is searched, so a toolbar button for the same command keeps its state. An ID
  // without a menu item is ignored.
  if (QAction* action = ui::FindCommand(m_menuBar, commandId)) action->setEnabled(enabled);
}

void CConverterDlg::SetTopMenuVisible(int position, bool visible) {
  // Positions outside the table are ignored; with seven menus the valid ones are 0 to 6.
  if (position >= 0 && position < static_cast<int>(m_topMenus.size()))
    m_topMenus[position]->menuAction()->setVisible(visible);
}

// The flag lives as a dynamic property on the tree widget. Before it is first set it reads as 0,
// the same as after Escape.
int CConverterDlg::TargetRenameConfirmed() const { return m_targetTree->property("renameConfirmed").toInt(); }

void CConverterDlg::SetTargetRenameConfirmed(int value) { m_targetTree->setProperty("renameConfirmed", value); }

QString CConverterDlg::SourceTreeTooltipText(const TreeItemInfo& item, const std::string& conditionFile) {
  // Only tables carry a condition. The empty string for other levels makes eventFilter clear the
  // tooltip.
  if (item.level != 2) return QString();
  return QString::fromStdString(ConditionTooltipText(conditionFile, item.database, item.text));
}

void CConverterDlg::OnClockTick() {
  m_panes[2]->setText(QTime::currentTime().toString("HH:mm:ss"));
  // The list is told whether its tab is the one in front.
  m_taskList->Tick(m_tabs->currentWidget() == m_taskList);
}

void CConverterDlg::closeEvent(QCloseEvent* event) {
  // The question and the wait below both run nested event loops, in which the user can press the
  // close button again. Without this flag a second question would open on top of the first.
  if (m_closeInProgress) {  // a second close while the first one waits
    event->ignore();
    return;
  }
  m_closeInProgress = true;
  // Each round asks, requests a stop, waits and looks at the state again. A runner that is still
  // processing after the wait brings the question back, and any answer but Ok leaves the window
  // open with the flag cleared for the next attempt.
  while (m_controller->ControllerState.load() == RunnerState::Processing) {
    if (m_prompter->MessageBox("Some Tasks is Processing, STOP ALL and EXIT?", PromptButtons::OkCancel,
                               PromptIcon::Question) != PromptAnswer::Ok) {
      m_closeInProgress = false;
      event->ignore();
      return;
    }
    m_controller->RequestRunnerStop();
    // A nested loop rather than a sleep, so that jobs the runner posts to the UI thread with
    // PostToUi still run during the wait.
    QEventLoop wait;
    QTimer::singleShot(m_controller->Timings().closeWait, &wait, &QEventLoop::quit);
    wait.exec();
  }
  // From here on the close is certain, so the clock stops and the arrangement is saved while the
  // widgets are still in place.
  m_clock.stop();
  SaveWindowState(*this);
  // Must be set before the base call: QDialog::closeEvent calls reject() on a visible dialog, and
  // without the flag our reject() would call close() again.
  m_closeAccepted = true;
  m_closeInProgress = false;
  QDialog::closeEvent(event);
}

// A first call, with the flag unset, turns into close() and so runs closeEvent with its question.
// When that accepts, QDialog::closeEvent comes back here with the flag set, and the base reject()
// hides the window and ends exec().
void CConverterDlg::reject() {
  // Closing goes through the close path; Escape never gets here (keyPressEvent).
  if (m_closeAccepted)
    QDialog::reject();
  else
    close();
}

// Reached only by keys the focused control didn't accept. QDialog itself would press the default
// button on Enter and reject the dialog on Escape.
void CConverterDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // neither the default button nor closing
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool CConverterDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    // F1 in one of the window's dialogs opens the manual too (the main window has its menu's
    // key); taken once, where the key arrives first.
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier && widget &&
        widget == QApplication::focusWidget() && widget->window() != this) {
      bool ours = false;
      // Walks up through the owners of the focused window. A message box opened from the About box
      // counts as ours, because its chain leads through that box to this window; a window with no
      // such chain keeps its F1.
      for (QWidget* up = widget->window()->parentWidget(); up && !ours; up = up->parentWidget()) ours = up == this;
      if (ours) {
        OpenManual();
        return true;
      }
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if ((enter || key->key() == Qt::Key_Escape) && widget && widget->window() == this) {
      // Recorded before the key reaches the label editor, so the flag already holds 1 for Enter or
      // 0 for Escape when the edit ends. Keys in other windows, dialogs included, leave it alone.
      SetTargetRenameConfirmed(enter ? 1 : 0);
      // Delivered unchanged to the focused control (the tree's label editor gets it), but it
      // never presses a button.
      if (qobject_cast<QAbstractButton*>(widget)) return true;
    }
  }
  if (watched == m_sourceTree->viewport() && event->type() == QEvent::MouseMove) {
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    // No item under the pointer gives an empty text, which removes the tooltip of the item just
    // left.
    std::optional<TreeItemInfo> item = SourceTreeItemAt(pos);
    const QString text = item ? SourceTreeTooltipText(*item, m_controller->ConditionFilePath) : QString();
    // Acts only when the text changes, so moving within one item doesn't redraw its tooltip.
    if (text != m_sourceTree->viewport()->toolTip()) {
      m_sourceTree->viewport()->setToolTip(text);
      // A tooltip already on screen keeps its old text when only the property changes, so it is
      // shown anew at the pointer. An empty text makes QToolTip hide it.
      if (QToolTip::isVisible()) QToolTip::showText(m_sourceTree->viewport()->mapToGlobal(pos), text);
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace transita
