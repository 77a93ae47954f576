// The target object commands in the main window on Qt's offscreen platform: the target on
// workbooks the engine writes (read back with python3-xlrd), the source and a target with views
// on the in-process tree test provider, questions answered by the scripted prompter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <set>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "objects/TargetObjectCommands.h"
#include "support/TreeTestProvider.h"
#include "support/UiFixture.h"
#include "tasks/TaskRecord.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"
#include "window/widgets/Controls.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"
#include "window/widgets/TipsPane.h"

namespace transita::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What python3-xlrd reads of a workbook: its sheets in order and its defined names, sorted;
// `missing` when the file is not there.
struct XlrdView {
  // Tells a deleted file from one that was opened: when it is set, the other two fields stay
  // empty.
  bool missing = false;
  std::vector<std::string> sheets;
  // A set, so expectations can be written without knowing in which order the workbook stores its
  // defined names.
  std::set<std::string> names;
};

// Lets a reader other than the engine under test judge the file. The script prints one tagged line
// per item, so the sheet Orders arrives as "SOrders" and its defined name as "NOrders", and the
// tag decides which list the rest of the line goes to. A file that is not there is a valid answer,
// because several commands delete it.
XlrdView ReadWithXlrd(const std::string& path) {
  XlrdView view;
  if (!std::filesystem::exists(path)) {
    view.missing = true;
    return view;
  }
  QProcess python;
  // The path goes in as an argument of its own and is read as sys.argv[1], so blanks or quotes in
  // it need no escaping inside the script text.
  python.start("/usr/bin/python3", {"-c",
                                    "import sys, xlrd\n"
                                    "b = xlrd.open_workbook(sys.argv[1])\n"
                                    "for s in b.sheet_names(): print('S' + s)\n"
                                    "for n in b.name_obj_list: print('N' + n.name)\n",
                                    QString::fromStdString(path)});
  // These checks are EXPECT and not ASSERT because ASSERT can only leave a function that returns
  // void. After a failure the view is returned with whatever was printed, and the caller's
  // comparisons fail as well.
  EXPECT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith('S')) view.sheets.push_back(line.mid(1).toStdString());
    if (line.startsWith('N')) view.names.insert(line.mid(1).toStdString());
  }
  return view;
}

// A null menu gives an empty list, so a loop over the actions of an item without a menu simply
// does nothing.
QList<QAction*> MenuActions(const QMenu* menu) { return menu ? menu->actions() : QList<QAction*>(); }

// The way a command is given: a context menu item, a main menu item or a toolbar button.
enum class Via { ContextMenu, MainMenu, Toolbar };

// Each test drives the real main window and then compares four things: the boxes recorded by
// m_prompter, the lines of the output list, the target tree and the file on disk. The ASSERTs
// inside the helpers leave only the helper, so after a failed set-up the test body still runs on
// and may report follow-up failures.
class ObjectCommandsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    RegisterAllProviders();
    // The database is named by the workbook's path without its extension. Home() must end in a
    // separator, as nothing is put between: a home of /tmp/t/ gives the database /tmp/t/book and
    // the file /tmp/t/book.xls. Questions, log lines and the tree's database item show the short
    // form, the tree's root the long one.
    m_database = Home() + "book";
    m_book = m_database + ".xls";
    // The posted Config command opens the connection dialog: it is noted and closed.
    m_closer.setInterval(10);
    // A modal dialog runs an event loop of its own and holds up the code that opened it. The timer
    // still fires inside that loop, so rejecting the dialog from here is what lets a test go on.
    // The object name is noted first, for the tests to compare.
    QObject::connect(&m_closer, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        m_dialogsClosed.push_back(dialog->objectName().toStdString());
        dialog->reject();
      }
    });
    m_closer.start();
  }

  MigrationController& C() { return Window().Controller(); }
  CDBTreeView* Source() { return Window().SourceTreeView(); }
  CDBTreeView* Target() { return Window().TargetTreeView(); }

  // A workbook of the engine with the tables Orders, Customers and Products (one row each) and
  // the default sheet Sheet3.
  void MakeWorkbook() {
    C().ReleaseSideConnection(kTargetSide);  // the connected workbook stays locked otherwise
    // Every call starts from a fresh file. The confirmation test comes through here 18 times (6
    // commands with 3 answer sets each), and tables left from an earlier pass would spoil its
    // sheet lists.
    std::filesystem::remove(m_book);
    ASSERT_TRUE(MSEXCEL_CreateDatabase(C(), m_book, CreateDatabaseMode::ByName));
    PropertySet properties;
    AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, m_book);
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kJetProgId, properties);
    ASSERT_TRUE(opened) << opened.errorText;
    // The session and the data source are locals of this helper, so its own hold on the workbook
    // ends before the test connects to the file.
    std::shared_ptr<Session> session;
    ASSERT_EQ(OpenSession(opened.dataSource, session), S_OK);
    // The order matters: the new sheets follow Sheet3 in the order they are created, and the tests
    // compare the sheet list in order. Each table also brings a defined name of its own name,
    // while Sheet3 has none.
    for (const char* table : {"Orders", "Customers", "Products"}) {
      ASSERT_TRUE(ExecuteSql(C(), session, std::string("CREATE TABLE ") + table + " (Name VARCHAR(20), N NUMBER)",
                             Report::Quiet));
      ASSERT_TRUE(ExecuteSql(C(), session, std::string("INSERT INTO ") + table + " VALUES ('a', 1)", Report::Quiet));
    }
  }

  // The source on the tree test provider: the database shop with a table and a view.
  void ConnectSource() {
    // The schema is handed to the test provider before connecting, because the settings below
    // carry only the provider's ProgID and the catalog and have no place for it.
    auto schema = std::make_shared<TreeTestSchema>();
    schema->dbmsName = "Tree DBMS";
    schema->dbmsVersion = "1.0";
    schema->dataSourceName = "Tree Source";
    schema->catalogs = {"shop"};
    schema->tables = {{"dbo", "Customers", "TABLE", {"ID"}, {}}, {"dbo", "Active", "VIEW", {"ID"}, {}}};
    UseTreeTestSchema(schema);
    ConnectionSettings source;
    source.ProviderProgID = kTreeTestProgId;
    source.CatalogName = "shop";
    C().UpdateSettings([&](AcceptedSettings& s) { s.Source = source; });
    C().ConnectSource();
  }

  // A new workbook as the connected target, its tree shown.
  void ConnectWorkbook() {
    MakeWorkbook();
    ConnectionSettings target;
    target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
    target.ProviderProgID = kJetProgId;
    target.SourceName = m_book;
    // Only the target half of the accepted settings is replaced, so a source connected earlier
    // keeps its settings.
    C().UpdateSettings([&](AcceptedSettings& s) { s.Target = target; });
    ASSERT_TRUE(C().ConnectTarget());
    // The tree can lag behind the connection. Waiting for the Tables folder alone is not enough,
    // as a click on an outdated item would select nothing in the model.
    ASSERT_TRUE(WaitUntil([&] { return TargetTables() != nullptr && ShowsTheModel(Target()); }));
    // Drops what connecting may have asked or reported, so that a test counts boxes from here on.
    // Answers for a command are therefore queued after this call.
    m_prompter.Clear();
  }

  // The target comes second, which leaves the prompter cleared for the test. The source tree is
  // waited for last, down to a table, since the tests look up its items by path and need them
  // present.
  void ConnectBoth() {
    ConnectSource();
    ConnectWorkbook();
    ASSERT_TRUE(WaitUntil([&] { return Source()->ItemAtPath({"Tree Source", "shop", "Tables", "Customers"}); }));
  }

  // A target with views: the tree test provider behind the target tree.
  void ConnectTargetWithViews() {
    auto schema = std::make_shared<TreeTestSchema>();
    schema->dataSourceName = "Views Source";
    schema->catalogs = {"shop"};
    schema->tables = {
        {"dbo", "Stock", "TABLE", {"ID"}, {}}, {"dbo", "V1", "VIEW", {"ID"}, {}}, {"dbo", "V2", "VIEW", {"ID"}, {}}};
    UseTreeTestSchema(schema);
    PropertySet properties;
    OpenDataSourceResult opened = OpenDataSource(kTreeTestProgId, properties);
    ASSERT_TRUE(opened) << opened.errorText;
    std::shared_ptr<Session> session;
    ASSERT_EQ(OpenSession(opened.dataSource, session), S_OK);
    DBConnection connection;
    connection.session = session;
    connection.dataSource = opened.dataSource;
    connection.currentDatabase = "shop";
    connection.provider = kTreeTestProgId;
    // The connection is put together by hand instead of going through ConnectTarget. It is marked
    // as an Excel target although the test provider serves it, so the commands treat it as a
    // workbook that happens to have views.
    connection.dbmsType = kDbmsTypeExcel;
    connection.side = kTargetSide;
    C().Tree(kTargetSide).SetConnection(connection);
    C().Tree(kTargetSide).ReloadTree();
    ASSERT_TRUE(WaitUntil([&] { return Target()->ItemAtPath({"Views Source", "shop", "Views", "V2"}) != nullptr; }));
  }

  // Whether the widget shows the model's latest items (a selection there reaches the model).
  bool ShowsTheModel(CDBTreeView* tree) {
    // The probe has a side effect: it leaves the root item selected. A test that needs another
    // selection, or none, must make it after the wait.
    tree->SelectItem(tree->topLevelItem(0));
    return tree->Model().SelectedItem().has_value();
  }

  // Found by position, as the first child of the root. Null is a normal answer while the tree is
  // being rebuilt or once the database is gone, so callers inside WaitUntil can poll it. A rebuilt
  // tree has new items, so look the item up again after a command and do not keep the pointer.
  QTreeWidgetItem* TargetDatabase() {
    QTreeWidgetItem* root = Target()->topLevelItem(0);
    return root && root->childCount() > 0 ? root->child(0) : nullptr;
  }
  // The Tables folder is taken as the database's first child and its label is not checked.
  QTreeWidgetItem* TargetTables() {
    QTreeWidgetItem* database = TargetDatabase();
    return database && database->childCount() > 0 ? database->child(0) : nullptr;
  }
  // Gives null both when the folder is missing and when no child has the name; the loop condition
  // covers the first case.
  QTreeWidgetItem* TargetTable(const QString& name) {
    QTreeWidgetItem* tables = TargetTables();
    for (int i = 0; tables && i < tables->childCount(); ++i)
      if (tables->child(i)->text(0) == name) return tables->child(i);
    return nullptr;
  }
  // Scrolling must come first: the item's rectangle is measured in viewport coordinates and moves
  // when the tree scrolls.
  QPoint PointOf(CDBTreeView* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    return tree->visualItemRect(item).center();
  }
  // The click is sent to the viewport and not to the tree widget, because the point is in viewport
  // coordinates and item views take their mouse events there.
  void Click(CDBTreeView* tree, QTreeWidgetItem* item) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, PointOf(tree, item));
  }

  // Gives command `id` on `item` of the target tree the way `via` says.
  void Give(Via via, int id, QTreeWidgetItem* item) {
    // The menu is prepared for the item's position but never popped up, so no menu loop blocks the
    // test. Triggering its action runs the command directly.
    if (via == Via::ContextMenu) {
      std::unique_ptr<QMenu> menu = Target()->PrepareContextMenu(PointOf(Target(), item));
      ASSERT_NE(menu, nullptr);
      QAction* action = ui::FindCommand(menu.get(), id);
      ASSERT_NE(action, nullptr) << id << " not in " << MenuTexts(menu.get()).join(", ").toStdString();
      action->trigger();
      return;
    }
    // Main menu and toolbar commands carry no item and act on the selection, so the item has to be
    // selected first.
    Click(Target(), item);
    if (via == Via::MainMenu) {
      QAction* action = ui::FindCommand(Window().MainMenuBar(), id);
      ASSERT_NE(action, nullptr);
      ASSERT_TRUE(action->isEnabled()) << id;
      action->trigger();
    } else {
      // Clicking a disabled button does nothing in Qt, so a button that is wrongly disabled shows
      // up later, in the caller's checks of questions and log.
      auto* button = qobject_cast<QToolButton*>(ui::FindControl(Window().MainToolBar(), id));
      ASSERT_NE(button, nullptr);
      button->click();
    }
  }

  // Cuts the first 24 bytes off each line of the output list and keeps the rest for comparison. A
  // line shorter than that would make substr throw, so the cut has to change together with the
  // timestamp's format.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (int i = 0; i < Window().OutputList()->count(); ++i)
      lines.push_back(Window().OutputList()->item(i)->text().toStdString().substr(24));  // timestamp cut off
    return lines;
  }
  // Takes the line count noted before a command: with 7 noted and 10 lines now, the last 3 are
  // returned. Should the list have become shorter than the count, the minimum keeps the iterator
  // in range and the result is empty.
  std::vector<std::string> LogSince(size_t count) {
    std::vector<std::string> lines = Log();
    return std::vector<std::string>(lines.begin() + std::min(count, lines.size()), lines.end());
  }
  // Compares whole lines over the entire log of the test, so a line written by an earlier step
  // matches too. Use LogSince where it matters which command wrote it.
  bool Logged(const std::string& text) {
    for (const std::string& line : Log())
      if (line == text) return true;
    return false;
  }

  // A task that runs until a stop is requested, holding a copy of the target session
  // meanwhile, as a conversion into the workbook does.
  std::shared_ptr<TaskRecord> StartHoldingTask(std::atomic<bool>& release) {
    // The procedure keeps references to the fixture and to the caller's flag, so a test must not
    // return before the runner has ended.
    C().Procedures().Register(TaskKind::ConvertView, [this, &release](TaskContext& context) {
      std::shared_ptr<Session> session = C().SideSession(kTargetSide);
      // Polls every 5 ms for either way out: a stop requested by the command under test, or the
      // caller's flag.
      while (C().ControllerState.load() != RunnerState::StopRequested && !release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // The copy is given up before the task reports its end, so whoever waits for the task finds
      // the workbook no longer held by it. Ending it with false is what the tests later see as the
      // state Failure.
      session.reset();
      C().EndOfTask(context, false);
    });
    auto task = MakeTask(TaskKind::ConvertView, "Tree DBMS", "EXCEL", "shop", "Active", m_database);
    C().Tasks().Append(task);
    C().StartTasks();
    // Returning only once the task works makes sure that the next command meets a running task and
    // not one still queued.
    EXPECT_TRUE(WaitUntil([&] { return task->StateText() == kStateTextWorking; }));
    return task;
  }

  std::string m_database;
  std::string m_book;
  QTimer m_closer;
  // Object names of the dialogs closed by the timer, in order. They add up over a whole test, so
  // the confirmation test empties the list before each pass.
  std::vector<std::string> m_dialogsClosed;
};

TEST_F(ObjectCommandsTest, ContextMenusOfferOnlyWhatTheSideAndKindAllowEachRoutedToTheTree) {
  ConnectBoth();
  struct Case {
    const char* name;
    CDBTreeView* tree;
    QStringList path;
    QStringList texts;  // empty: no menu
  };
  const QString root = QString::fromStdString(m_book);
  const QString db = QString::fromStdString(m_database);
  const std::vector<Case> cases = {
      {"target root", Target(), {root}, {"New Database", "Restore Backup..."}},
      {"target database",
       Target(),
       {root, db},
       {"Delete Database", "Clear all tables", "Clear all Data", "Restore Backup..."}},
      {"target table", Target(), {root, db, "Tables", "Orders"}, {"Drop Table Orders", "Rename Table Orders"}},
      {"target folder", Target(), {root, db, "Tables"}, {}},
      {"source root", Source(), {"Tree Source"}, {}},
      {"source database", Source(), {"Tree Source", "shop"}, {}},
      {"source table", Source(), {"Tree Source", "shop", "Tables", "Customers"}, {"Migration Condition"}},
      {"source view", Source(), {"Tree Source", "shop", "Views", "Active"}, {"Migration Condition"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QTreeWidgetItem* item = k.tree->ItemAtPath(k.path);
    ASSERT_NE(item, nullptr);
    std::unique_ptr<QMenu> menu = k.tree->PrepareContextMenu(PointOf(k.tree, item));
    // An item that offers no menu is expected as an empty text list, which is how the folder and
    // the source's root and database are checked.
    EXPECT_EQ(MenuTexts(menu.get()), k.texts);
    // Each entry offered must also be registered with the tree that offers it, otherwise choosing
    // it would reach no handler.
    for (QAction* action : MenuActions(menu.get())) EXPECT_TRUE(k.tree->Commands().Has(ui::CommandId(action)));
  }
  // A view of the target: Drop View with its name.
  SelectedTreeItem view{-1, kLevelView, "Late", "Views", "db"};
  // The item is made up by hand because the workbook connected here shows no views.
  // BuildContextMenu takes the described item, so nothing of that name has to exist in the tree.
  EXPECT_EQ(MenuTexts(Target()->BuildContextMenu(view).get()), QStringList{"Drop View Late"});

  // The commands never offered, and the target commands reaching the source tree, do nothing.
  Click(Source(), Source()->ItemAtPath({"Tree Source", "shop", "Tables", "Customers"}));
  // Counted after the click, so that anything logged by the selection itself is not blamed on the
  // commands.
  const size_t lines = Log().size();
  for (int id : {kCmdChangeCharset, kCmdChangeStorageEngine}) EXPECT_TRUE(Window().Dispatch(id));
  // True here means only that the tree took the command. That it had no effect is shown below by
  // three things left as they were: no box, no new log line and the same sheets in the file.
  for (int id : {kCmdChangeCharset, kCmdChangeStorageEngine, kCmdNewDatabase, kCmdDeleteDatabase, kCmdClearAllTables,
                 kCmdClearAllData, kCmdDropTable, kCmdDropView, kCmdRenameTable})
    EXPECT_TRUE(Source()->Commands().Dispatch(id)) << id;
  EXPECT_TRUE(m_prompter.Records().empty());
  EXPECT_EQ(Log().size(), lines);
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Orders", "Customers", "Products"}));
}

// Every command with confirmations, answered OK and Yes, Cancel, and OK and No, from the context
// menu, the main menu and the toolbar.
TEST_F(ObjectCommandsTest, ConfirmationsDecideAndTheWorkbookFollows) {
  ConnectSource();
  const std::vector<std::string> all = {"Sheet3", "Orders", "Customers", "Products"};
  const std::string db = m_database;
  const std::string after =
      "After remove, you can not restore [" + db + "] again! Continue?\nPress YES to Continue Removing!";
  // Inside this test the name hides the data access layer's Command, which the test with the
  // second writer uses.
  struct Command {
    const char* name;
    Via via;
    int id;
    // A function and not a pointer, because every pass connects again and rebuilds the tree; an
    // item looked up when the table is made would be gone by the time it is used.
    std::function<QTreeWidgetItem*()> item;
    std::string first;
    std::string second;
    PromptIcon secondIcon;
    std::vector<std::string> sheetsAfter;  // after OK and Yes; empty: the file is gone
    std::vector<std::string> logAfter;     // the log lines after OK and Yes
    bool configOpens;                      // the dropped workbook was the connected one
  };
  const std::vector<Command> commands = {
      {"Delete Database",
       Via::ContextMenu,
       kCmdDeleteDatabase,
       [&] { return TargetDatabase(); },
       "Remove database [" + db + "]?",
       after,
       PromptIcon::Warning,
       {},
       {"Drop Database SUCCESSFULLY!!!"},
       true},
      {"Clear all tables",
       Via::MainMenu,
       kCmdClearAllTables,
       [&] { return TargetDatabase(); },
       "Remove all the tables of [" + db + "]?",
       after,
       PromptIcon::Warning,
       {"Sheet3"},
       // The workbook is made again at once: no "dropped" box, no connection dialog, and the
       // tree shows the new workbook.
       {"Drop Database SUCCESSFULLY!!!", "Create Excel xls File [" + m_book + "]"},
       false},
      {"Clear all Data",
       Via::ContextMenu,
       kCmdClearAllData,
       [&] { return TargetDatabase(); },
       "Delete all the data of [" + db + "]?",
       after,
       PromptIcon::Warning,
       {"Sheet3"},
       {"Drop Table SUCCESSFULLY!!!", "Drop Table SUCCESSFULLY!!!", "Drop Table SUCCESSFULLY!!!"},
       false},
      {"Delete Selected: database",
       Via::Toolbar,
       kCmdDeleteButton,
       [&] { return TargetDatabase(); },
       "Delete database [" + db + "]?",
       after,
       PromptIcon::Warning,
       {},
       {"Remove Database [" + db + "]!", "Drop Database SUCCESSFULLY!!!"},
       true},
      {"Delete Selected: table",
       Via::MainMenu,
       kCmdDeleteSelected,
       [&] { return TargetTable("Customers"); },
       "Delete the table [" + db + ".Customers]?",
       "After remove, you can not restore the table [" + db + ".Customers]! Continue?\nPress YES to Continue Removing!",
       PromptIcon::None,
       {"Sheet3", "Orders", "Products"},
       {"Delete the table [" + db + ".Customers]?", "Drop Table SUCCESSFULLY!!!"},
       false},
      {"Delete Selected: Tables folder",
       Via::Toolbar,
       kCmdDeleteButton,
       [&] { return TargetTables(); },
       "Delete all the tables of [" + db + "]?",
       after,
       PromptIcon::None,
       {"Sheet3"},
       {"Delete all the tables of [" + db + "]?", "Drop Table SUCCESSFULLY!!!", "Drop Table SUCCESSFULLY!!!",
        "Drop Table SUCCESSFULLY!!!", "[3] tables removed!"},
       false},
  };
  struct Answers {
    const char* name;
    std::vector<PromptAnswer> answers;
  };
  // Cancel comes with a single answer because the first box must end the command. If a second
  // question were asked all the same, it would show up as one record too many.
  const std::vector<Answers> answerSets = {{"OK, Yes", {PromptAnswer::Ok, PromptAnswer::Yes}},
                                           {"Cancel", {PromptAnswer::Cancel}},
                                           {"OK, No", {PromptAnswer::Ok, PromptAnswer::No}}};
  for (const Command& command : commands) {
    for (const Answers& answers : answerSets) {
      SCOPED_TRACE(std::string(command.name) + " / " + answers.name);
      // Each pass needs the full workbook back, as the pass before may have deleted or emptied it.
      // This also clears the prompter, so the answers are queued only afterwards.
      ConnectWorkbook();
      m_dialogsClosed.clear();
      for (PromptAnswer answer : answers.answers) m_prompter.QueueAnswer(answer);
      // Noted after connecting, so the lines logged by the set-up are left out of the comparison.
      const size_t lines = Log().size();
      Give(command.via, command.id, command.item());
      // Gives posted events a chance to run, so follow-up work such as the connection dialog, or a
      // wrong effect after Cancel or No, appears before the checks.
      QCoreApplication::processEvents();

      const std::vector<PromptRecord> asked = m_prompter.Records();
      // At least as many, not exactly: after Yes another box may follow, such as the notice that
      // the connected database was dropped. The check also guards the indexing below. For Cancel
      // and No the exact count is checked further down.
      ASSERT_GE(asked.size(), answers.answers.size());
      EXPECT_EQ(asked[0].text, command.first);
      EXPECT_EQ(asked[0].buttons, PromptButtons::OkCancel);
      if (answers.answers.size() == 2) {
        EXPECT_EQ(asked[1].text, command.second);
        EXPECT_EQ(asked[1].buttons, PromptButtons::YesNo);
        EXPECT_EQ(asked[1].icon, command.secondIcon);
      }
      const bool yes = answers.answers.back() == PromptAnswer::Yes;
      if (!yes) {
        EXPECT_EQ(asked.size(), answers.answers.size());
        EXPECT_TRUE(LogSince(lines).empty()) << ::testing::PrintToString(LogSince(lines));
        EXPECT_EQ(ReadWithXlrd(m_book).sheets, all);
        EXPECT_NE(TargetTable("Customers"), nullptr);
        continue;
      }
      // For a command that opens no dialog the condition holds at once, so the wait costs time
      // only where the dialog is expected.
      ASSERT_TRUE(WaitUntil([&] { return !command.configOpens || !m_dialogsClosed.empty(); }));
      EXPECT_EQ(m_dialogsClosed,
                command.configOpens ? std::vector<std::string>{"ConfigDialog"} : std::vector<std::string>{});
      if (!command.configOpens) {
        EXPECT_THAT(m_prompter.MessageTexts(),
                    ::testing::Not(::testing::Contains(std::string(kConnectedDatabaseDropped))));
      }
      const XlrdView book = ReadWithXlrd(m_book);
      if (command.sheetsAfter.empty()) {
        EXPECT_TRUE(book.missing);
      } else {
        EXPECT_EQ(book.sheets, command.sheetsAfter);
        // The defined names of the dropped tables went with their sheets.
        std::set<std::string> tables(command.sheetsAfter.begin() + 1, command.sheetsAfter.end());
        // Sheet3, the first entry, has no defined name and is left out of the set: the sheets
        // Sheet3, Orders and Products call for the names Orders and Products, and Sheet3 alone
        // calls for none.
        EXPECT_EQ(book.names, tables);
      }
      // Lines that start with "Connect" or "RESULT" are dropped, as they come with the
      // reconnection; all others must match in order. "Create Excel xls File" does not start with
      // "Connect" and so is still compared.
      std::vector<std::string> logged;
      for (const std::string& line : LogSince(lines))
        if (line.rfind("Connect", 0) != 0 && line.rfind("RESULT", 0) != 0) logged.push_back(line);
      EXPECT_EQ(logged, command.logAfter);
      if (!command.configOpens) {
        // The target was connected again: the tree shows what the workbook holds.
        ASSERT_TRUE(WaitUntil([&] {
          // One more than the children shown, because Sheet3 is in the file but not listed as a
          // table: three sheets mean two items in the folder.
          return TargetTables() && TargetTables()->childCount() + 1 == static_cast<int>(command.sheetsAfter.size());
        }));
        EXPECT_NE(C().SideSession(kTargetSide), nullptr);
      }
    }
  }
}

TEST_F(ObjectCommandsTest, DeleteSelectedOnADatabaseTakesItsItemAndTheCurrentDatabase) {
  ConnectWorkbook();
  Click(Target(), TargetDatabase());
  Window().Dispatch(kCmdDeleteButton);  // OK, Yes: the scripted defaults
  EXPECT_FALSE(std::filesystem::exists(m_book));
  EXPECT_THAT(m_prompter.MessageTexts(), ElementsAre("Delete database [" + m_database + "]?", HasSubstr("After remove"),
                                                     kConnectedDatabaseDropped));
  // The root is tested as well, since TargetDatabase() is also null while the tree is empty. The
  // root has to stay, with no database below it.
  ASSERT_TRUE(WaitUntil([&] { return Target()->topLevelItem(0) && TargetDatabase() == nullptr; }));
  EXPECT_EQ(C().Connection(kTargetSide).currentDatabase, "");
  EXPECT_FALSE(C().Connection(kTargetSide).IsConnected());
  ASSERT_TRUE(WaitUntil([&] { return !m_dialogsClosed.empty(); }));  // the connection dialog
}

// The keyboard reaches what the mouse does: Delete, F2, Shift+F10 and Enter on the target tree,
// Delete on the task list, Ctrl+Q; the menus show their keys.
// Connect before the connection dialog was ever accepted opens the dialog (with the settings
// file's values) instead of reporting two connection errors.
TEST_F(ObjectCommandsTest, ConnectBeforeAnySettingsWereAcceptedOpensTheConnectionDialog) {
  C().ConnectCommand();
  ASSERT_TRUE(WaitUntil([&] { return !m_dialogsClosed.empty(); }));
  EXPECT_EQ(m_dialogsClosed, std::vector<std::string>{"ConfigDialog"});
  EXPECT_TRUE(m_prompter.MessageTexts().empty()) << ::testing::PrintToString(m_prompter.MessageTexts());
}

TEST_F(ObjectCommandsTest, KeyboardPathsOfTheTreeTheTaskListAndTheMenus) {
  ConnectWorkbook();
  CDBTreeView* tree = Target();
  tree->setFocus();
  Click(tree, TargetTable("Customers"));

  // Delete asks as Delete Selected does (Cancel keeps the table).
  m_prompter.QueueAnswer(PromptAnswer::Cancel);
  QTest::keyClick(tree, Qt::Key_Delete);
  // Exactly one text shows that Cancel ended the command before the second question.
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{"Delete the table [" + m_database + ".Customers]?"});
  m_prompter.Clear();

  // F2 edits the table's name; Escape leaves it.
  QTest::keyClick(tree, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  // Makes sure that the focused line edit is the tree's own in-place editor and not a field
  // elsewhere in the window.
  EXPECT_TRUE(tree->isAncestorOf(editor));
  EXPECT_EQ(editor->text(), "Customers");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_NE(TargetTable("Customers"), nullptr);

  // Shift+F10 opens the item's menu at the item.
  tree->setFocus();
  Click(tree, TargetTable("Customers"));
  QStringList shown;
  QPoint at;
  // Armed before the key press, because the opened menu keeps keyClick from returning until it
  // closes. The timer fires inside the menu's loop, notes the texts and position, and closes it.
  QTimer::singleShot(50, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = MenuTexts(menu);
      at = menu->pos();
      menu->close();
    }
  });
  QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(shown.contains("Drop Table Customers")) << shown.join(", ").toStdString();
  const QRect item = tree->visualItemRect(TargetTable("Customers"));
  // The menu's position is global and is mapped back to the viewport. It may be at most one row
  // height from the middle of the row: with a row 20 high centred at 50, anything from 30 to 70
  // passes.
  EXPECT_LE(std::abs(tree->viewport()->mapFromGlobal(at).y() - item.center().y()), item.height());
  // So does the Menu key.
  shown.clear();
  QTimer::singleShot(50, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      shown = MenuTexts(menu);
      menu->close();
    }
  });
  QTest::keyClick(tree, Qt::Key_Menu);
  EXPECT_TRUE(shown.contains("Drop Table Customers")) << shown.join(", ").toStdString();

  // Enter on the database switches to it, as a double click does.
  Click(tree, TargetDatabase());
  const size_t before = Log().size();
  QTest::keyClick(tree, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& line : LogSince(before))
      if (line == "Connect Target Database!") return true;
    return false;
  }));

  // Delete on the task list deletes the selected task.
  auto task = MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", "t", m_database);
  // The state is set by hand, so the list shows a finished task although no runner ever ran it.
  task->state = static_cast<int32_t>(TaskState::Success);
  C().Tasks().Append(task);
  auto* table = Window().TaskListWindow()->findChild<QTableWidget*>();
  ASSERT_NE(table, nullptr);
  // The redraw is only requested here and happens on a clock tick, so the test gives the tick
  // itself and need not wait for the clock.
  Window().TaskListWindow()->RedrawOnNextTick();
  Window().OnClockTick();
  ASSERT_TRUE(WaitUntil([&] { return table->rowCount() == 1; }));
  table->setFocus();
  table->selectRow(0);
  QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_TRUE(WaitUntil([&] { return C().Tasks().Empty(); }));

  // The menus show the keys; Ctrl+Q closes the window.
  EXPECT_EQ(ui::FindCommand(&Window(), kCmdExit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(ui::FindCommand(&Window(), kCmdRenameTable)->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(ui::FindCommand(&Window(), kCmdDeleteSelected)->shortcut(), QKeySequence(QKeySequence::Delete));
  EXPECT_FALSE(ui::FindCommand(&Window(), kCmdManual)->shortcut().isEmpty());
  // Qt delivers window shortcuts to the active window only. This step stays last, since it closes
  // the window the other checks need.
  Window().activateWindow();
  QTest::keyClick(&Window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return !Window().isVisible(); }));
}

TEST_F(ObjectCommandsTest, DropTableAndRenameFromTheMenusWithoutQuestions) {
  ConnectWorkbook();
  // Drop Table: no question; the Excel target's drop rebuilds the tree.
  Give(Via::ContextMenu, kCmdDropTable, TargetTable("Orders"));
  EXPECT_TRUE(m_prompter.Records().empty());
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Customers", "Products"}));
  // The next command has to find its item in the rebuilt tree, so the test waits until exactly the
  // two remaining tables are listed.
  ASSERT_TRUE(WaitUntil([&] {
    return TargetTables() && ChildLabels(TargetTables()) == QStringList({"Customers", "Products"});
  }));
  Give(Via::MainMenu, kCmdDropTable, TargetTable("Products"));
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Customers"}));

  // Rename Table from the context menu: Escape leaves it, Return renames the worksheet.
  ASSERT_TRUE(WaitUntil([&] { return TargetTable("Customers") != nullptr && TargetTable("Products") == nullptr; }));
  Give(Via::ContextMenu, kCmdRenameTable, TargetTable("Customers"));
  auto* editor = Target()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Clients");
  QTest::keyClick(editor, Qt::Key_Escape);
  QCoreApplication::processEvents();
  // The closed editor is only marked for deletion, and processEvents alone may not carry that out.
  // Without this, the findChild further down could return the old editor in place of the one the
  // second rename opens.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Customers"}));
  EXPECT_NE(TargetTable("Customers"), nullptr);

  Give(Via::MainMenu, kCmdRenameTable, TargetTable("Customers"));
  editor = Target()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Clients");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return TargetTable("Clients") != nullptr; }));
  const XlrdView renamed = ReadWithXlrd(m_book);
  // The renamed sheet keeps its place after Sheet3, and its defined name changes with it; the old
  // name must not be left behind.
  EXPECT_EQ(renamed.sheets, (std::vector<std::string>{"Sheet3", "Clients"}));
  EXPECT_EQ(renamed.names, std::set<std::string>{"Clients"});
  EXPECT_TRUE(m_prompter.Records().empty());
}

TEST_F(ObjectCommandsTest, AFailedRenameLeavesTheItemAndTheWorkbookAndSaysWhy) {
  ConnectWorkbook();
  const auto before = ReadWithXlrd(m_book);
  // RenameSelectedTable is given only the new name and finds the table through the tree's
  // selection.
  Click(Target(), TargetTable("Orders"));
  const size_t lines = Log().size();
  // A sheet name may not hold a colon.
  EXPECT_FALSE(RenameSelectedTable(C(), "Or:ders"));
  EXPECT_EQ(m_prompter.MessageTexts().size(), 2u);  // the two boxes of the failed call
  const std::vector<std::string> logged = LogSince(lines);
  ASSERT_FALSE(logged.empty());
  EXPECT_THAT(logged.front(), HasSubstr("Or:ders"));
  // A refused name must stop the rename before anything is dropped, or the table would be lost.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Drop Table SUCCESSFULLY!!!"), 0);
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, before.sheets);
  EXPECT_NE(C().SideSession(kTargetSide), nullptr);  // connected again
  ASSERT_TRUE(WaitUntil([&] { return TargetTable("Orders") != nullptr; }));
  // The same name again changes nothing.
  m_prompter.Clear();
  Click(Target(), TargetTable("Orders"));
  // False is also the answer for an unchanged name. The empty prompter below is what tells this
  // case from a failure, which shows two boxes.
  EXPECT_FALSE(RenameSelectedTable(C(), "Orders"));
  EXPECT_TRUE(m_prompter.Records().empty());
}

TEST_F(ObjectCommandsTest, ClearAllDataTakesTheNamesBeforeTheFirstDrop) {
  ConnectWorkbook();
  Click(Target(), TargetDatabase());
  const size_t lines = Log().size();
  EXPECT_EQ(ClearAllData(C(), kTargetSide), ObjectOutcome::Done);
  const XlrdView book = ReadWithXlrd(m_book);
  EXPECT_EQ(book.sheets, std::vector<std::string>{"Sheet3"});
  EXPECT_TRUE(book.names.empty());
  std::vector<std::string> drops;
  for (const std::string& line : LogSince(lines))
    if (line.find("Drop Table") != std::string::npos) drops.push_back(line);
  // One line per table. Dropping a table rebuilds the target tree, so names read from it between
  // the drops might miss some; three lines show that all were reached.
  EXPECT_EQ(drops.size(), 3u);
  ASSERT_TRUE(WaitUntil([&] { return TargetTables() && TargetTables()->childCount() == 0; }));
  // Without a database selected: the message, nothing dropped.
  m_prompter.Clear();
  Click(Target(), Target()->topLevelItem(0));
  // The three commands share one signature and can run in a single loop. With the root selected
  // each refuses and shows the same message once, hence the three equal texts below.
  for (auto command : {ClearAllData, ClearAllTables, DeleteDatabase})
    EXPECT_EQ(command(C(), kTargetSide), ObjectOutcome::WrongSelection);
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>(3, kNoTargetDatabaseSelected));
}

TEST_F(ObjectCommandsTest, DeleteSelectedOnAViewAndTheViewsFolderOnlyLeavesTheTree) {
  ConnectTargetWithViews();
  QTreeWidgetItem* v1 = Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"});
  ASSERT_NE(v1, nullptr);
  Click(Target(), v1);
  Window().Dispatch(kCmdDeleteSelected);
  EXPECT_THAT(m_prompter.MessageTexts(),
              ElementsAre("Delete the view [shop.V1]?",
                          "After remove, you can not restore the view [shop.V1] again! Continue?\nPress YES to "
                          "Continue Removing!"));
  // The question about a single view has no icon, while the one about the whole folder further
  // down has the warning icon.
  EXPECT_EQ(m_prompter.Records()[1].icon, PromptIcon::None);
  ASSERT_TRUE(WaitUntil([&] { return Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"}) == nullptr; }));
  EXPECT_TRUE(Logged("Delete the view [shop.V1]?"));

  // Drop View from the context menu: no question.
  m_prompter.Clear();
  // V1 comes back with a reload because the command took only the item out of the tree; the
  // provider's schema still lists it.
  C().Tree(kTargetSide).ReloadTree();
  ASSERT_TRUE(WaitUntil([&] { return Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"}) != nullptr; }));
  Give(Via::ContextMenu, kCmdDropView, Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"}));
  EXPECT_TRUE(m_prompter.Records().empty());
  ASSERT_TRUE(WaitUntil([&] { return Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"}) == nullptr; }));

  // The folder: both views of a fresh tree.
  C().Tree(kTargetSide).ReloadTree();
  ASSERT_TRUE(WaitUntil([&] { return Target()->ItemAtPath({"Views Source", "shop", "Views", "V1"}) != nullptr; }));
  QTreeWidgetItem* views = Target()->ItemAtPath({"Views Source", "shop", "Views"});
  Click(Target(), views);
  Window().Dispatch(kCmdDeleteButton);
  EXPECT_THAT(m_prompter.MessageTexts(),
              ElementsAre("Delete all the views of [shop]?",
                          "After remove, you can not restore the views of [shop] again! Continue?\nPress YES to "
                          "Continue Removing!"));
  EXPECT_EQ(m_prompter.Records()[1].icon, PromptIcon::Warning);
  // The folder itself has to stay, now empty. Checking only that V1 and V2 are gone would also
  // pass if the folder had vanished.
  ASSERT_TRUE(WaitUntil([&] {
    QTreeWidgetItem* folder = Target()->ItemAtPath({"Views Source", "shop", "Views"});
    return folder && folder->childCount() == 0;
  }));
  EXPECT_TRUE(Logged("Delete all the views of [shop]?"));
  EXPECT_TRUE(Logged("[2] views removed!"));
  EXPECT_NE(Target()->ItemAtPath({"Views Source", "shop", "Tables", "Stock"}), nullptr);
}

TEST_F(ObjectCommandsTest, DeleteSelectedChecksTheConnectionTheSelectionAndRunningTasks) {
  Window();
  // No target connection.
  Window().Dispatch(kCmdDeleteButton);
  ASSERT_EQ(m_prompter.Records().size(), 1u);
  EXPECT_EQ(m_prompter.Records()[0].text, kDeleteBoxNoConnection);
  EXPECT_EQ(m_prompter.Records()[0].caption, "Delete");
  EXPECT_THAT(Window().TipsPane()->toPlainText().toStdString(), HasSubstr(kDeleteHintNoConnection));

  // Nothing selected.
  ConnectSource();
  ConnectWorkbook();
  // Connecting left the root selected through ShowsTheModel, so the selection is cleared
  // explicitly here.
  Target()->SelectItem(nullptr);
  Window().Dispatch(kCmdDeleteSelected);
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{kDeleteBoxNoSelection});
  EXPECT_THAT(Window().TipsPane()->toPlainText().toStdString(), HasSubstr(kDeleteHintNoSelection));

  // A field: nothing happens.
  m_prompter.Clear();
  // The table's fields are read when it is expanded.
  QTreeWidgetItem* orders = TargetTable("Orders");
  orders->setExpanded(true);
  // The table's first child is the folder that holds its fields, which is why the field is two
  // levels below the table.
  ASSERT_TRUE(WaitUntil([&] { return orders->child(0)->childCount() > 0; }));
  QTreeWidgetItem* field = orders->child(0)->child(0);
  Click(Target(), field);
  // Called directly to see the outcome value, which Dispatch would not hand back: a field is
  // passed over without a box.
  EXPECT_EQ(DeleteSelected(C()), ObjectOutcome::Ignored);
  EXPECT_TRUE(m_prompter.Records().empty());

  // While a task runs only the stop is offered: Cancel keeps it running, OK requests the stop.
  std::atomic<bool> release{false};
  std::shared_ptr<TaskRecord> task = StartHoldingTask(release);
  Click(Target(), TargetTable("Orders"));
  m_prompter.QueueAnswer(PromptAnswer::Cancel);
  Window().Dispatch(kCmdDeleteButton);
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{kTasksProcessingStopAll});
  // Still processing after Cancel: the question alone must not touch the running task.
  EXPECT_EQ(C().ControllerState.load(), RunnerState::Processing);
  m_prompter.Clear();
  Window().Dispatch(kCmdDeleteButton);  // OK
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{kTasksProcessingStopAll});
  EXPECT_EQ(C().ControllerState.load(), RunnerState::StopRequested);
  m_prompter.Clear();
  ASSERT_TRUE(WaitUntil([&] { return task->state.load() == static_cast<int32_t>(TaskState::Failure); }));
  // The task ends on a thread of its own, so the runner may or may not be finished by now. The
  // "try later" message is checked only if it is still winding down.
  if (C().RunnerActive()) {
    Window().Dispatch(kCmdDeleteButton);
    EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{kTasksStoppingTryLater});
  }
  // The task's procedure refers to the local flag and to the fixture, so the test has to see the
  // runner end before it returns.
  ASSERT_TRUE(WaitUntil([&] { return !C().RunnerActive(); }));
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Orders", "Customers", "Products"}));
}

TEST_F(ObjectCommandsTest, AContextMenuDropStopsTheRunningTasksBeforeItTakesTheWorkbook) {
  ConnectSource();
  ConnectWorkbook();
  std::atomic<bool> release{false};
  std::shared_ptr<TaskRecord> task = StartHoldingTask(release);
  Give(Via::ContextMenu, kCmdDropTable, TargetTable("Orders"));
  // Read without a wait on purpose: by the time the menu command returns, it must itself have
  // waited for the task to end, since the task held a copy of the session.
  EXPECT_EQ(task->state.load(), static_cast<int32_t>(TaskState::Failure));  // ended by the stop
  EXPECT_FALSE(C().RunnerActive());
  EXPECT_TRUE(m_prompter.Records().empty());
  EXPECT_TRUE(Logged("Drop Table SUCCESSFULLY!!!"));
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Customers", "Products"}));
}

TEST_F(ObjectCommandsTest, ADropRefusedBecauseAnotherWriterHoldsTheWorkbookSaysSo) {
  ConnectWorkbook();
  const XlrdView before = ReadWithXlrd(m_book);
  // The pointer is kept to be compared after the refused drop: the very same item means that the
  // tree was neither changed nor rebuilt.
  QTreeWidgetItem* orders = TargetTable("Orders");
  // Another holder of the workbook, writing (as a task's copy of the session would be): an
  // idle session holds no lock, one with a change not yet committed does.
  std::shared_ptr<Session> held = C().SideSession(kTargetSide);
  {
    // The block ends the command and its rowset early, so that afterwards only the held session
    // keeps the uncommitted change, and with it the lock, alive.
    std::unique_ptr<Command> command;
    ASSERT_EQ(held->CreateCommand(command), S_OK);
    ASSERT_EQ(command->SetCommandText("Create Table Pending (`A` Text)"), S_OK);
    std::unique_ptr<Rowset> none;
    ASSERT_EQ(command->Execute(none), S_OK);
  }
  const size_t lines = Log().size();
  Give(Via::ContextMenu, kCmdDropTable, orders);
  std::vector<std::string> logged = LogSince(lines);
  // The lines are printed as one string, so the reason may stand in any of them.
  EXPECT_THAT(::testing::PrintToString(logged), HasSubstr("in use by another writer"));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Drop Table SUCCESSFULLY!!!"), 0);
  // Pending is not in the file yet either, because the other writer's change is still uncommitted;
  // the sheets equal those read at the start.
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, before.sheets);
  EXPECT_EQ(TargetTable("Orders"), orders);  // the item stays

  // Once the other writer lets go, the same drop goes through.
  held.reset();
  m_prompter.Clear();
  Give(Via::ContextMenu, kCmdDropTable, TargetTable("Orders"));
  EXPECT_TRUE(m_prompter.Records().empty());
  // ... and the other writer's change was saved when it let go.
  EXPECT_EQ(ReadWithXlrd(m_book).sheets, (std::vector<std::string>{"Sheet3", "Customers", "Products", "Pending"}));
}

TEST_F(ObjectCommandsTest, NewDatabaseFromTheMainMenuNeedsTheTargetRoot) {
  ConnectWorkbook();
  Click(Target(), TargetDatabase());
  Window().Dispatch(kCmdNewDatabase);
  EXPECT_EQ(m_prompter.MessageTexts(),
            std::vector<std::string>{
                "Can only create database in TARGET!!!\nPlease Select Target ROOT to create new database!"});

  m_prompter.Clear();
  const std::string created = Home() + "fresh.xls";
  // Answers the save dialog in advance; the record checked below shows which title and folder the
  // command proposed.
  m_prompter.QueuePath(created);
  Give(Via::MainMenu, kCmdNewDatabase, Target()->topLevelItem(0));
  const std::vector<PromptRecord> asked = m_prompter.Records();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, PromptRecord::Kind::SaveFile);
  EXPECT_EQ(asked[0].text, kCreateDatabaseTitle);
  EXPECT_EQ(asked[0].file.directory, Home());  // the folder of the current database
  EXPECT_EQ(ReadWithXlrd(created).sheets, std::vector<std::string>{"Sheet3"});
  // The new workbook becomes the target at once, without the connection dialog: the root takes its
  // path as label and the database the same path without extension.
  ASSERT_TRUE(WaitUntil(
      [&] { return Target()->topLevelItem(0) && Target()->topLevelItem(0)->text(0).toStdString() == created; }));
  EXPECT_EQ(ChildLabels(Target()->topLevelItem(0)), QStringList{QString::fromStdString(Home() + "fresh")});
  EXPECT_EQ(ReadWithXlrd(m_book).sheets.size(), 4u);  // the old workbook is left alone

  // From the context menu, cancelled: nothing written.
  m_prompter.Clear();
  Give(Via::ContextMenu, kCmdNewDatabase, Target()->topLevelItem(0));
  EXPECT_EQ(m_prompter.Records().size(), 1u);
  // No path was queued, so the dialog counts as cancelled. Had the empty name been used with the
  // extension added, a file called just ".xls" would now be in the home folder.
  EXPECT_FALSE(std::filesystem::exists(Home() + ".xls"));
}

}  // namespace
}  // namespace transita::test
