// transita_migration_shot ENVFILE DIR: renders a migration offscreen into DIR/condition-dialog.png
// (the condition dialog of Orders after a Test), DIR/migration-tasks.png (the Task List with
// finished tasks and one running), DIR/task-list-rows-seconds.png (the list once they ended,
// scrolled to its Rows and Seconds columns), DIR/migration-log.png (the log
// of the migration) and DIR/log-context-menu.png (the log's menu over two selected lines). The
// source is the test database named by the env file of tests/fixtures/testdb; the target a
// workbook in a private folder. scripts/screenshot runs it.
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QListWidgetItem>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/ProgramDirectory.h"
#include "session/MigrationController.h"
#include "tools/screenshot/ScreenshotSupport.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/main/CConverterDlg.h"
#include "window/widgets/Controls.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"

using namespace transita;
using shot::Ended;
using shot::Settle;
using shot::SettleUntil;

int main(int argc, char** argv) {
  std::map<std::string, std::string> env;
  if (!shot::ReadTestDbArguments(argc, argv, "transita_migration_shot", "DIR", env)) return 2;
  const QString out = QString::fromLocal8Bit(argv[2]);
  QApplication app(argc, argv);
  RegisterAllProviders();
  shot::ShotHome home;
  SetProgramDirectoryForTesting(home.path().toStdString() + "/");

  CConverterDlg window;
  MigrationController& c = window.Controller();
  const std::string book = home.path().toStdString() + "/Sales.xls";
  if (!MSEXCEL_CreateDatabase(c, book, CreateDatabaseMode::ByName)) return 1;
  const ConnectionSettings source = shot::TestDbSource(env);
  const ConnectionSettings target = shot::WorkbookTarget(book);
  shot::ShowConnected(window, source, target);
  if (!c.SideSession(kSourceSide) || !c.SideSession(kTargetSide)) return 1;

  // The condition dialog after a Test.
  {
    CConditionDlg dialog(c, source.CatalogName, "Orders", &window);
    qobject_cast<QPlainTextEdit*>(ui::FindControl(&dialog, kConditionEdit))->setPlainText("CustomerID = 3");
    dialog.OnTest();
    dialog.show();
    Settle(150);
    if (!dialog.grab().save(out + "/condition-dialog.png")) return 1;
    dialog.hide();
  }

  // A table big enough to be caught while it runs, in a database of its own.
  std::shared_ptr<Session> session = c.SideSession(kSourceSide);
  ExecuteSql(c, session, "SET SESSION max_recursive_iterations = 100000", Report::Quiet);
  ExecuteSql(c, session, "CREATE DATABASE IF NOT EXISTS shotdb", Report::Quiet);
  ExecuteSql(c, session,
             "CREATE OR REPLACE TABLE shotdb.Shipments AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
             "SELECT n + 1 FROM s WHERE n < 60000) SELECT n AS ShipmentID, CONCAT('Parcel ', n) AS Label FROM s",
             Report::Quiet);
  window.OutputList()->clear();
  std::string database = book.substr(0, book.size() - 4);
  auto queue = [&](TaskKind kind, const std::string& db, const std::string& object) {
    std::shared_ptr<TaskRecord> task = MakeTask(kind, c.SourceDbmsName, c.TargetDbmsName, db, object, database);
    c.Tasks().Append(task);
    c.StartTasks();
    return task;
  };
  std::shared_ptr<TaskRecord> orders = queue(TaskKind::ConvertTable, source.CatalogName, "Orders");
  std::shared_ptr<TaskRecord> views = queue(TaskKind::ConvertViews, source.CatalogName, "");
  // The runner stops once nothing is left; the next tasks start a new one.
  SettleUntil(30000,
              [&] { return Ended(views) && !c.RunnerActive() && c.ControllerState.load() == RunnerState::Idle; });
  std::shared_ptr<TaskRecord> big = queue(TaskKind::ConvertTable, "shotdb", "Shipments");
  queue(TaskKind::ConvertTable, source.CatalogName, "Customers");
  auto* tabs = window.findChild<QTabWidget*>();
  if (tabs) tabs->setCurrentWidget(window.TaskListWindow());
  SettleUntil(30000, [&] { return big->StateText() == kStateTextWorking; });
  Settle(120);
  bool tasksSaved = window.grab().save(out + "/migration-tasks.png");
  SettleUntil(60000, [&] { return !c.RunnerActive(); });
  // The ended list scrolled to its right end: the rows each task wrote and its seconds.
  if (QScrollBar* across = window.TaskListWindow()->Table()->horizontalScrollBar()) {
    window.TaskListWindow()->Redraw();
    across->setValue(across->maximum());
    Settle(150);
    tasksSaved = window.grab().save(out + "/task-list-rows-seconds.png") && tasksSaved;
    across->setValue(0);
  }
  if (tabs) tabs->setCurrentWidget(window.OutputList());
  Settle(200);
  const bool logSaved = window.grab().save(out + "/migration-log.png");
  // The log's menu, opened by a right click on two selected lines, drawn over the window.
  bool menuSaved = false;
  if (ui::OutputList* log = window.OutputList(); log && log->count() > 2) {
    // Two lines in view: the third and second newest.
    QListWidgetItem* first = log->item(log->count() - 3);
    QListWidgetItem* second = log->item(log->count() - 2);
    log->clearSelection();
    first->setSelected(true);
    second->setSelected(true);
    log->scrollToItem(second);
    Settle(100);
    const QRect line = log->visualItemRect(second);
    const QPoint click(line.left() + 160, line.center().y());
    QTimer::singleShot(200, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QPixmap picture = window.grab();
      QPainter painter(&picture);
      // Above the click when it would run off the window's bottom, as the menu opens there.
      QPoint at = log->viewport()->mapTo(&window, click);
      if (at.y() + menu->height() > picture.height()) at.ry() -= menu->height();
      painter.drawPixmap(at, menu->grab());
      painter.end();
      menuSaved = picture.save(out + "/log-context-menu.png");
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, click, log->viewport()->mapToGlobal(click));
    QApplication::sendEvent(log->viewport(), &event);
  }
  ExecuteSql(c, c.SideSession(kSourceSide), "DROP DATABASE IF EXISTS shotdb", Report::Quiet);
  c.ShutdownRunner();
  window.hide();
  return tasksSaved && logSaved && menuSaved ? 0 : 1;
}
