// The main window: layout, menus, command table, keyboard filter, close path, start-up files.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
#include "support/UiFixture.h"
#include "window/dialogs/CAboutDlg.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/main/LogFile.h"
#include "window/trees/CDBTreeView.h"
#include "window/widgets/Controls.h"
#include "window/widgets/FolderPanel.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"
#include "window/widgets/TipsPane.h"

using namespace transita;
using test::MainWindowFixture;

// Each row is checked against the action found by its id: text, graying, the menu that holds it
// and a routed command. Afterwards one menu is hidden and one command enabled to show that both
// can change at run time.
TEST_F(MainWindowFixture, MenusCarryTheirTextsIdsAndGraying) {
  CConverterDlg& w = Window();
  struct Item {
    int id;
    const char* text;
    bool enabled;
    // Index into titles and tops: 0 is "&Connect", 4 is "&Table". A row for a new menu needs its
    // title added at the same position.
    int menu;
  } items[] = {
      {32777, "&Config", true, 0},          {32780, "Co&nnect", true, 0},
      {32793, "Driver Check", true, 0},     {2, "E&xit", true, 0},
      {32778, "Migrate", true, 1},          {32779, "Delete Selected", true, 1},
      {32782, "&Backup", true, 1},          {32775, "New Database", false, 2},
      {32772, "Delete Database", false, 3}, {32773, "Clear all tables", false, 3},
      {32790, "Clear all Data", false, 3},  {32776, "Migration Condition", false, 4},
      {32787, "Drop Table", false, 4},      {32788, "Drop View", false, 4},
      {32789, "Rename Table", false, 4},    {32783, "&Manual", true, 5},
      {32785, "Quillon website", true, 6},
  };
  const QStringList titles = {"&Connect", "&Operation", "D&atabases", "&Database", "&Table", "&Help", "&About"};
  const QList<QAction*> tops = w.MainMenuBar()->actions();
  // Stops the test on a mismatch, because the loops below index tops by position.
  ASSERT_EQ(tops.size(), titles.size());
  for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(tops[i]->text(), titles[i]);
  for (const auto& item : items) {
    QAction* a = ui::FindCommand(&w, item.id);
    ASSERT_NE(a, nullptr) << item.id;
    EXPECT_EQ(a->text(), item.text) << item.id;
    EXPECT_EQ(a->isEnabled(), item.enabled) << item.id;
    // Compares action pointers, so an action of the same text in another menu does not pass.
    EXPECT_TRUE(tops[item.menu]->menu()->actions().contains(a)) << item.id;
    EXPECT_TRUE(w.Commands().Has(item.id)) << item.id;
  }
  // The two removed items are not in the menu, but still routed.
  for (int removed : {32774, 32794}) {
    EXPECT_EQ(ui::FindCommand(&w, removed), nullptr);
    EXPECT_TRUE(w.Commands().Has(removed));
  }
  // The toolbar, system menu and task-list commands.
  for (int id : {1026, 1028, 1035, 1030, 1034, 1032, 16, 5560, 5579, 5580, 5550, 5561})
    EXPECT_TRUE(w.Commands().Has(id)) << id;

  // Hides "&Database". tops still holds the action fetched earlier, so the check sees the change
  // on the same object.
  w.SetTopMenuVisible(3, false);
  EXPECT_FALSE(tops[3]->isVisible());
  w.EnableCommand(kCmdDropTable, true);
  EXPECT_TRUE(ui::FindCommand(&w, kCmdDropTable)->isEnabled());
}

TEST_F(MainWindowFixture, LayoutAtStartUp) {
  CConverterDlg& w = Window();
  EXPECT_EQ(w.windowTitle(), "Quillon Transita Version: 1.0");
  struct Tool {
    int id;
    const char* caption;
    const char* tooltip;
  } tools[] = {
      {1026, " Configure ", "Database Connections Config"},   {1028, " Connect ", "Connect the DataSources"},
      {1035, " Migrate ", "Convert from source into target"}, {1030, " Delete ", "Delete the selected object"},
      {1034, " Backup ", "Backup the selected object"},       {1032, " About ", ""},
  };
  for (const auto& t : tools) {
    // The cast yields null both for a missing control and for one that is not a tool button, so
    // the assertion below covers both.
    auto* b = qobject_cast<QToolButton*>(ui::FindControl(w.MainToolBar(), t.id));
    ASSERT_NE(b, nullptr) << t.id;
    EXPECT_EQ(b->text(), t.caption);
    EXPECT_EQ(b->toolTip(), t.tooltip);
  }
  EXPECT_EQ(w.SourceFolder()->Title(), "MSSQL");
  EXPECT_EQ(w.TargetFolder()->Title(), "Excel");
  EXPECT_EQ(ui::FindControl(&w, kSourceTreeId), w.SourceTree());
  EXPECT_EQ(ui::FindControl(&w, kTargetTreeId), w.TargetTree());
  EXPECT_EQ(w.SourceTree()->topLevelItemCount(), 0);

  QTabWidget* tabs = w.OutputTabs();
  ASSERT_EQ(tabs->count(), 2);  // no Tips tab at start-up
  EXPECT_EQ(tabs->tabText(0), "Log");
  EXPECT_EQ(tabs->tabText(1), "Task List");
  EXPECT_EQ(tabs->currentIndex(), 1);
  w.ShowTipsTab(true);
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(2), "Tips");
  w.ShowTip("Please Select a object in Target Tree!");
  // Checked only after ShowTip, so it does not tell which of the two calls brought the tab to the
  // front.
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_TRUE(w.TipsPane()->toPlainText().startsWith("F1 to Help:\nBefore you fill out connection properties"));
  // Together with the check above, this shows that a tip is added behind the greeting and does not
  // replace it.
  EXPECT_TRUE(w.TipsPane()->toPlainText().endsWith("Please Select a object in Target Tree!"));
  w.ShowTipsTab(false);
  EXPECT_EQ(tabs->count(), 2);

  EXPECT_EQ(w.StatusPane(0)->text(), "Quillon Transita Version: 1.0");
  EXPECT_EQ(w.StatusPane(1)->text(), "Main Controller:IDLE");
  // The clock's value changes, so only its form is checked: fromString gives an invalid time for
  // text that does not fit the format.
  EXPECT_TRUE(QTime::fromString(w.StatusPane(2)->text(), "HH:mm:ss").isValid());
  auto* startStop = w.TaskListWindow()->Button(ui::kCmdStartStop);
  EXPECT_EQ(startStop->toolTip(), "Stop Tasks");
  EXPECT_EQ(w.TaskListWindow()->CurrentPicture(), StartStopPicture::Play);
  EXPECT_EQ(w.Controller().ControllerState.load(), RunnerState::Idle);
}

// Sends the keys to the window, both trees and a toolbar button. The window must stay open and the
// About command must not run; the one visible effect is the rename flag, 1 after Return or Enter
// and 0 after Escape.
TEST_F(MainWindowFixture, ReturnAndEscapeNeitherPressAButtonNorClose) {
  CConverterDlg& w = Window();
  int abouts = 0;
  // Counts runs of the About command, so a Return that pressed the button would show up in abouts.
  w.Commands().Add({kCmdAboutButton}, [&] { ++abouts; });
  auto* about = ui::FindControl(w.MainToolBar(), kCmdAboutButton);
  struct Case {
    QWidget* target;
    Qt::Key key;
    // The expected flag after the key. All cases share one window and the values alternate, so
    // from the second case on each key must change what the one before left; keep that alternation
    // when adding rows.
    int renameFlag;
  } cases[] = {
      {&w, Qt::Key_Return, 1},
      {&w, Qt::Key_Escape, 0},
      {w.TargetTree(), Qt::Key_Enter, 1},
      {w.SourceTree(), Qt::Key_Escape, 0},
      {about, Qt::Key_Return, 1},
      {about, Qt::Key_Escape, 0},
  };
  for (const auto& c : cases) {
    QTest::keyClick(c.target, c.key);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible()) << c.key;
    // 0 is QDialog::Rejected and also the result before any closing. This check therefore catches
    // an accept, while the visibility check catches a reject.
    EXPECT_EQ(w.result(), 0);
    EXPECT_EQ(w.TargetRenameConfirmed(), c.renameFlag) << c.key;
  }
  EXPECT_EQ(abouts, 0);
  EXPECT_TRUE(m_prompter.Records().empty());
}

// Closes twice while a task runs: first through close() with the answer Cancel, then through the
// Exit command with Ok. The handler runs on the runner's thread and holds references to the local
// flags, so they are atomic and the window must be gone before the test returns.
TEST_F(MainWindowFixture, ClosingWhileProcessingAsksAndCancelKeepsItRunning) {
  CConverterDlg& w = Window();
  MigrationController& c = w.Controller();
  std::atomic<bool> inTask{false};
  std::atomic<bool> endedEarly{false};
  // A long task that, like the conversion loops, ends early once a stop is requested.
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    inTask = true;
    // Leaves the loop only on a stop request. If the cancelled close had requested a stop anyway,
    // endedEarly would give it away.
    while (ctx.controller->ControllerState.load() != RunnerState::StopRequested)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    endedEarly = true;
    ctx.controller->EndOfTask(ctx, true);
  });
  c.Tasks().Append(MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", "orders", "book"));
  c.StartTasks();
  // Waits until the task is really running, so that close() meets a busy runner. qWaitFor handles
  // events meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return inTask.load(); }, 5000));

  // Queued before close(), because the question is asked inside that call.
  m_prompter.QueueAnswer(PromptAnswer::Cancel);
  w.close();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(c.ControllerState.load(), RunnerState::Processing);
  EXPECT_TRUE(c.RunnerActive());
  EXPECT_FALSE(endedEarly.load());
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>{"Some Tasks is Processing, STOP ALL and EXIT?"});

  m_prompter.QueueAnswer(PromptAnswer::Ok);
  w.Dispatch(kCmdExit);
  EXPECT_FALSE(w.isVisible());
  // The records are not cleared in between, so 2 means one question for each attempt.
  EXPECT_EQ(m_prompter.MessageTexts().size(), 2u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return endedEarly.load(); }, 5000));
  m_window.reset();  // the end of the program waits for the runner
  EXPECT_TRUE(endedEarly.load());
}

TEST_F(MainWindowFixture, ClosingWhileIdleOrStoppingAsksNothing) {
  for (RunnerState state : {RunnerState::Idle, RunnerState::StopRequested}) {
    // The window of the previous pass is closed, so each state gets a newly built one.
    m_window.reset();
    CConverterDlg& w = Window();
    w.Controller().ControllerState = state;
    w.close();
    EXPECT_FALSE(w.isVisible());
    // The state was set by hand without a runner, so nothing else would bring it back to Idle
    // before the window is destroyed.
    w.Controller().ControllerState = RunnerState::Idle;
  }
  EXPECT_TRUE(m_prompter.Records().empty());
}

TEST_F(MainWindowFixture, ConditionFileIsCreatedWhenMissingAndKeptWhenPresent) {
  const std::string path = Home() + "Condition.cfg";
  // Without this a leftover file would let the creation check pass without anything being created.
  ASSERT_FALSE(QFile::exists(QString::fromStdString(path)));
  Window();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
  EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 0);
  EXPECT_EQ(m_window->Controller().ConditionFilePath, path);

  m_window.reset();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // second start.
  std::ofstream(path) << "[sales]\norders=id > 5\n";
  Window();
  std::ifstream in(path);
  // The extra parentheses keep this from being parsed as a function declaration. The iterators
  // read every character, line ends included, so even a changed line end fails the comparison.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "[sales]\norders=id > 5\n");
}

// Calls the static function with made-up items, so no window is needed. Items with first value 2
// get a text and 1, 3 and 4 get none. The condition is looked up by database and table: "orders"
// has one in "sales", but in "other" it yields "Convert All".
TEST_F(MainWindowFixture, SourceTreeTooltipNamesTheTablesCondition) {
  const std::string path = Home() + "Condition.cfg";
  std::ofstream(path) << "[sales]\norders=id > 5\n";
  struct Case {
    TreeItemInfo item;
    const char* tooltip;
  } cases[] = {
      {{2, "orders", "sales"}, "Condition : id > 5"},
      {{2, "customers", "sales"}, "Convert All"},
      {{2, "orders", "other"}, "Convert All"},
      {{1, "sales", ""}, ""},
      {{3, "Tables", "sales"}, ""},
      {{4, "id", "orders"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CConverterDlg::SourceTreeTooltipText(c.item, path), c.tooltip) << c.item.text;
}

// Nothing is connected or selected here, so every command runs into its missing precondition.
// Comparing the whole message list also proves that no additional box appeared.
TEST_F(MainWindowFixture, NewDatabaseWithoutTheTargetRootSelectedExplains) {
  CConverterDlg& w = Window();
  w.Dispatch(kCmdNewDatabase);
  EXPECT_EQ(m_prompter.MessageTexts(),
            std::vector<std::string>{
                "Can only create database in TARGET!!!\nPlease Select Target ROOT to create new database!"});
  // Commands whose parts are not there yet, and those without their selection, do nothing.
  m_prompter.Clear();
  for (int id : {32776, 32787, 32774, 32794}) w.Dispatch(id);
  EXPECT_TRUE(m_prompter.Records().empty());
  // Delete and the database commands say what they miss.
  w.Dispatch(1030);
  w.Dispatch(32772);
  EXPECT_EQ(m_prompter.MessageTexts(),
            (std::vector<std::string>{"No Target DataSource Connection!", "No Database in TARGET Side be Selected!"}));
  // Cleared so that the next comparison counts only the three commands below.
  m_prompter.Clear();
  // Migrate and Backup (button and menu item) without a target connection say so.
  for (int id : {1035, 1034, 32782}) w.Dispatch(id);
  // Three copies of one text: each command must complain exactly once.
  EXPECT_EQ(m_prompter.MessageTexts(), std::vector<std::string>(3, "No Target DataSource Connection!"));
  EXPECT_EQ(w.OutputList()->count(), 0);
}

TEST_F(MainWindowFixture, ManualAndWebsiteOpenTheirAddresses) {
  CConverterDlg& w = Window();
  // Written after the window was built, so the address has to be read when the command runs, not
  // at start-up.
  std::ofstream(Home() + "migrator.cfg") << "[Links]\nWebsite=https://example.org/transita\n";
  w.Dispatch(kCmdManual);
  // F1 goes to a child widget, and the window must still handle it; the address has to equal the
  // one from the menu command.
  QTest::keyClick(w.SourceTree(), Qt::Key_F1);
  w.Dispatch(kCmdWebsite);
  ASSERT_EQ(m_opened.size(), 3u);
  EXPECT_TRUE(m_opened[0].isLocalFile());
  EXPECT_TRUE(m_opened[0].toLocalFile().endsWith("/manual/index.html"));
  EXPECT_EQ(m_opened[1], m_opened[0]);
  EXPECT_EQ(m_opened[2].toString(), "https://example.org/transita");
}

TEST_F(MainWindowFixture, RunnerStatesReachTheWindow) {
  CConverterDlg& w = Window();
  MigrationController& c = w.Controller();
  // The task waits until the test has seen the pause picture of a working runner.
  std::atomic<bool> release{false};
  // Runs on the runner's thread. The message is put out before EndOfTask, which gives the order of
  // the two log lines expected below.
  c.Procedures().Register(TaskKind::ConvertTable, [&release](TaskContext& ctx) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ctx.controller->OutputMessage(Severity::Success, "%s done", ctx.sourceObject.c_str());
    ctx.SetProgress(100);
    ctx.controller->EndOfTask(ctx, true);
  });
  auto task = MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", "orders", "book");
  c.Tasks().Append(task);
  EXPECT_TRUE(c.StartTasks());
  EXPECT_EQ(w.TaskListWindow()->CurrentPicture(), StartStopPicture::Pause);
  release = true;
  // The end of the run reaches the window through events, which qWaitFor handles while it polls
  // the pane. The checks below depend on this having happened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusPane(1)->text() == "NO PROCESSING!!!"; }, 5000));
  EXPECT_EQ(task->StateText(), "SUCCESS");
  EXPECT_EQ(w.TaskListWindow()->Button(ui::kCmdStartStop)->toolTip(), "Start tasks");
  EXPECT_EQ(w.TaskListWindow()->CurrentPicture(), StartStopPicture::Play);
  QStringList log;
  // Skips the 24 characters in front of the message, so that only the message itself is compared.
  for (int i = 0; i < w.OutputList()->count(); ++i) log << w.OutputList()->item(i)->text().mid(24);
  EXPECT_EQ(log, QStringList({"orders done", "Operation completed SUCCESSFULLY!"}));
  // The redraw request shows the task in the list at once.
  EXPECT_EQ(w.TaskListWindow()->Table()->rowCount(), 1);
}

TEST_F(MainWindowFixture, AboutBoxShowsTheProductAndOpensHelpAndTheMakersPage) {
  CConverterDlg& w = Window();
  // Both commands must open the same box. The opened addresses are cleared on each pass, so the
  // count of 2 below belongs to one box.
  for (int command : {kCmdAboutButton, kCmdSysAbout}) {
    m_opened.clear();
    QString title, text, settings;
    QTimer inspector;
    // Dispatch does not return while the modal box is open, so this timer works the box from
    // inside the box's own event loop. It polls every 10 ms and ignores the main window until the
    // box is the active modal widget.
    QObject::connect(&inspector, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box || box == &w) return;
      // Stopped first, so that no later timeout repeats the clicks.
      inspector.stop();
      title = box->windowTitle();
      text = qobject_cast<QLabel*>(ui::FindControl(box, 1041))->text();
      settings = box->findChild<QLabel*>("settingsLocation")->text();
      qobject_cast<QPushButton*>(ui::FindControl(box, 3))->click();     // Help
      qobject_cast<QPushButton*>(ui::FindControl(box, 1021))->click();  // the maker's page
      // Closes the box; without it Dispatch would not return and the test would hang.
      box->accept();
    });
    inspector.start(10);
    w.Dispatch(command);
    EXPECT_EQ(title, "About Quillon Transita Version: 1.0");
    EXPECT_EQ(text, "Quillon Transita Version: 1.0");
    EXPECT_EQ(settings.toStdString(), "Settings (migrator.cfg, Condition.cfg) and work folders (data_cache, backup): " +
                                          Home() + " (TRANSITA_HOME)");
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_TRUE(m_opened[0].toLocalFile().endsWith("/manual/index.html"));
    EXPECT_EQ(m_opened[1].toString(), "https://quillon.example/");
  }
}

// An installed program's About box names the user's two folders and the program directory
// whose settings files are still read.
TEST_F(MainWindowFixture, AboutBoxSaysWhereAnInstalledProgramKeepsItsSettings) {
  // Filled by hand, so the result does not depend on the machine's real folders. Only the data
  // folder is given explicitly: work folders land under /data/ada, while the settings fall back to
  // .config in the user's home.
  SettingsEnvironment env;
  env.programDirectory = "/usr/bin";
  env.programDirectoryWritable = false;
  env.userHome = "/home/ada";
  env.xdgDataHome = "/data/ada";
  // The callbacks are empty because no button is pressed here.
  CAboutDlg about([] {}, [](const QString&) {}, ResolveSettingsLocation(env));
  about.show();
  auto* settings = about.findChild<QLabel*>("settingsLocation");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->text().toStdString(),
            "Settings (migrator.cfg, Condition.cfg): /home/ada/.config/transita/\n"
            "Work folders (data_cache, backup): /data/ada/transita/\n"
            "Settings files in /usr/bin/ are read until you have your own.");
  EXPECT_TRUE(settings->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// What the user arranged comes back at the next start: size, splitters, the task list's column
// widths and the output tab in front; the first start (no file) keeps the built layout.
TEST_F(MainWindowFixture, TheArrangementIsRememberedAcrossTwoStarts) {
  QList<int> outlook;
  int builtSourceDbWidth = 0;
  {
    CConverterDlg& w = Window();
    // The built size, which the later 900 by 700 must differ from to prove anything.
    EXPECT_EQ(w.size(), QSize(840, 640));
    EXPECT_EQ(w.OutputTabs()->currentWidget(), w.TaskListWindow());
    w.resize(900, 700);
    // Lets the new size reach the layout before the splitter is set, since a later resize would
    // shift its sizes again.
    QCoreApplication::processEvents();
    auto* splitter = w.findChild<QSplitter*>("outlook");
    splitter->setSizes({200, 600});
    // Read back because QSplitter fits requested sizes to the room it has; 200 and 600 may not be
    // what it took.
    outlook = splitter->sizes();
    // Differs from the task list tab in front at the first start, so finding "Log" later cannot be
    // the default.
    w.OutputTabs()->setCurrentIndex(0);  // Log
    QTableWidget* tasks = w.TaskListWindow()->Table();
    builtSourceDbWidth = tasks->columnWidth(5);
    // Relative to the built width, which need not be the same everywhere; the added 57 makes sure
    // the stored value differs from the default.
    tasks->setColumnWidth(5, builtSourceDbWidth + 57);  // "Source DB", widened by the user
    tasks->setColumnWidth(10, 123);                     // "Rows"
    w.close();
    // Destroys the first window, so the next Window() call builds a new one that has to load the
    // arrangement. The block ends here because w, splitter and tasks now dangle.
    m_window.reset();
  }
  CConverterDlg& again = Window();
  EXPECT_EQ(again.TaskListWindow()->Table()->columnWidth(5), builtSourceDbWidth + 57);
  EXPECT_EQ(again.TaskListWindow()->Table()->columnWidth(10), 123);
  EXPECT_EQ(again.size(), QSize(900, 700));
  EXPECT_EQ(again.findChild<QSplitter*>("outlook")->sizes(), outlook);
  EXPECT_EQ(again.OutputTabs()->tabText(again.OutputTabs()->currentIndex()), "Log");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Home() + "window.ini")));
}

// Every log line also goes to the log file (in the work folder here, a portable setup), which
// keeps what the window's list drops; a full file becomes "transita.log.1".
TEST_F(MainWindowFixture, EveryLogLineGoesToTheLogFileWhichRotates) {
  CConverterDlg& w = Window();
  const std::string path = Home() + "transita.log";
  EXPECT_EQ(DefaultLogFilePath(), path);
  w.Controller().OutputMessage(Severity::Error, "first error of a long run");
  // With the error before them, these lines exceed the list's limit by one, so the oldest line can
  // be expected only in the file.
  for (int i = 0; i < ui::kOutputListMaxLines; ++i) w.Controller().OutputMessage("line %d", i);
  // Opened while the window still lives, so the lines must already be written out and not wait for
  // the program's end.
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_TRUE(first.find("first error of a long run") != std::string::npos) << first;
  EXPECT_EQ(first.find("E::"), std::string::npos) << "the prefix is the window's colour, not text";

  // The limit is 100 bytes. The twelve texts alone take 10 x 17 + 2 x 18 = 206 bytes, so at least
  // one change of file is certain.
  LogFile small(Home() + "small/rotating.log", 100);
  for (int i = 0; i < 12; ++i) small.Append("0123456789 line " + std::to_string(i));
  std::ifstream older(Home() + "small/rotating.log.1");
  std::ifstream newer(Home() + "small/rotating.log");
  std::string line, lastOlder, firstNewer;
  while (std::getline(older, line)) lastOlder = line;
  // Only the first line is needed: it shows that logging went on in a new file after the change.
  std::getline(newer, firstNewer);
  EXPECT_FALSE(lastOlder.empty());
  EXPECT_FALSE(firstNewer.empty());
  EXPECT_LE(std::filesystem::file_size(Home() + "small/rotating.log"), 100u);
  // Masked with one bit, so this checks only that other users cannot read the log; the remaining
  // permissions are left open.
  EXPECT_EQ(std::filesystem::status(Home() + "small/rotating.log").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

// The tips pane greets in the text colour; only a hint about a command that could not run is red.
TEST_F(MainWindowFixture, TheTipsPaneIsRedOnlyForHints) {
  ui::TipsPane tips;
  QTextCursor cursor(tips.document());
  // charFormat describes the character before the cursor, so position 2 inspects the greeting's
  // second character, and the end position below inspects the last character of the tip.
  cursor.setPosition(2);
  // Compared with the palette and not a fixed colour, so the test holds under any theme.
  EXPECT_EQ(cursor.charFormat().foreground().color(), tips.palette().color(QPalette::Text));
  EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
  tips.AddTip("Please select a Object in Target Databases Tree to backup!");
  cursor.movePosition(QTextCursor::End);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(204, 0, 0));
  EXPECT_TRUE(tips.toPlainText().startsWith("F1 to Help:\nBefore you fill out connection properties"));
}

// F1 in a dialog of the window opens the manual, as in the main window.
TEST_F(MainWindowFixture, F1InADialogOpensTheManual) {
  CConverterDlg& w = Window();
  CConditionDlg dialog(w.Controller(), "sales", "Orders", &w);
  dialog.show();
  // A widget holds the application's focus only in the active window, so this has to come before
  // setFocus.
  QApplication::setActiveWindow(&dialog);
  auto* edit = dialog.findChild<QPlainTextEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QCoreApplication::processEvents();
  // Makes sure the key below is pressed in the state a user would be in, typing in the edit field;
  // otherwise a pass would say little.
  ASSERT_EQ(QApplication::focusWidget(), edit);
  QTest::keyClick(edit, Qt::Key_F1);
  // Exactly one opening: neither the dialog and the window both reacting nor a swallowed key would
  // pass.
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_TRUE(m_opened[0].toLocalFile().endsWith("manual/index.html"));
}
