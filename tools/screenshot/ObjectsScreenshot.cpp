// transita_objects_shot ENVFILE DIR: renders the target object commands offscreen: the target
// tree's context menus of the root, the workbook and a table (DIR/context-menu-root.png,
// context-menu-database.png, context-menu-table.png, each over the main window where the right
// click opened it), and the two questions of Delete Selected on a table and on the workbook
// (delete-table-question.png, delete-table-confirm.png, delete-database-question.png,
// delete-database-confirm.png), answered No at the second so nothing is deleted. The source is
// the test database of the env file, the target a workbook the engine writes in a private
// folder. scripts/screenshot runs it.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/ProgramDirectory.h"
#include "tools/screenshot/ScreenshotSupport.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"

using namespace transita;
using shot::Settle;

namespace {

QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& label) {
  for (int i = 0; item && i < item->childCount(); ++i)
    if (item->child(i)->text(0) == label) return item->child(i);
  return nullptr;
}

// The window with a popup drawn over it at `at` (window coordinates).
QPixmap Over(QWidget& window, QWidget& popup, const QPoint& at) {
  QPixmap picture = window.grab();
  QPainter painter(&picture);
  painter.drawPixmap(at, popup.grab());
  return picture;
}

// The context menu of a target tree item as a right click on it opens it.
bool SaveContextMenu(CConverterDlg& window, QTreeWidgetItem* item, const QString& path) {
  CDBTreeView* tree = window.TargetTreeView();
  if (!item) return false;
  tree->scrollToItem(item);
  const QPoint click = tree->visualItemRect(item).center() + QPoint(10, 0);
  std::unique_ptr<QMenu> menu = tree->PrepareContextMenu(click);
  if (!menu) return false;
  tree->UpdateMenuState();
  Settle(100);
  const QPoint at = tree->viewport()->mapTo(&window, click);
  menu->popup(window.mapToGlobal(at));
  Settle(100);
  const bool saved = Over(window, *menu, at).save(path);
  menu->close();
  return saved;
}

// Answers the message boxes Delete Selected shows, saving each over the window first: OK at
// the first question, No at the second.
class QuestionShooter : public QObject {
 public:
  QuestionShooter(CConverterDlg& window, std::vector<QString> paths) : m_window(window), m_paths(std::move(paths)) {
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &QuestionShooter::Check);
    m_timer.start();
  }
  int Saved() const { return m_saved; }

 private:
  void Check() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || m_next >= m_paths.size()) return;
    const QPoint at((m_window.width() - box->width()) / 2, (m_window.height() - box->height()) / 3);
    box->move(m_window.mapToGlobal(at));
    Settle(50);
    if (Over(m_window, *box, at).save(m_paths[m_next])) ++m_saved;
    ++m_next;
    QAbstractButton* answer =
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->button(QMessageBox::No);
    if (answer) answer->click();
  }

  CConverterDlg& m_window;
  std::vector<QString> m_paths;
  size_t m_next = 0;
  int m_saved = 0;
  QTimer m_timer;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> env;
  if (!shot::ReadTestDbArguments(argc, argv, "transita_objects_shot", "DIR", env)) return 2;
  const QString out = QString::fromLocal8Bit(argv[2]);
  QApplication app(argc, argv);
  RegisterAllProviders();
  shot::ShotHome home;
  SetProgramDirectoryForTesting(home.path().toStdString());

  CConverterDlg window;  // the program's own message boxes
  MigrationController& c = window.Controller();
  const std::string book = home.path().toStdString() + "/Prices.xls";
  if (!MSEXCEL_CreateDatabase(c, book, CreateDatabaseMode::ByName)) return 1;
  {
    PropertySet properties;
    AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, book);
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kJetProgId, properties);
    std::shared_ptr<Session> session;
    if (!opened || OpenSession(opened.dataSource, session) != S_OK) return 1;
    ExecuteSql(c, session, "CREATE TABLE Prices (Item VARCHAR(40), Price NUMBER, Updated DATETIME)", Report::Quiet);
    ExecuteSql(c, session, "CREATE TABLE Suppliers (Name VARCHAR(60), Country VARCHAR(40))", Report::Quiet);
    ExecuteSql(c, session, "CREATE TABLE Stock (Item VARCHAR(40), Amount NUMBER)", Report::Quiet);
  }
  const ConnectionSettings source = shot::TestDbSource(env);
  const ConnectionSettings target = shot::WorkbookTarget(book);
  c.UpdateSettings([&](AcceptedSettings& settings) {
    settings.Source = source;
    settings.Target = target;
  });

  window.resize(900, 680);
  window.show();
  Settle(100);
  window.Dispatch(kCmdConnectButton);
  Settle(300);

  CDBTreeView* tree = window.TargetTreeView();
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QTreeWidgetItem* database = root && root->childCount() > 0 ? root->child(0) : nullptr;
  QTreeWidgetItem* prices = Child(Child(database, "Tables"), "Prices");
  bool ok = SaveContextMenu(window, root, out + "/context-menu-root.png");
  ok = SaveContextMenu(window, database, out + "/context-menu-database.png") && ok;
  ok = SaveContextMenu(window, prices, out + "/context-menu-table.png") && ok;

  // Delete Selected on the table, then on the workbook; No at each second question.
  for (const auto& [item, name] : {std::pair{prices, QString("table")}, std::pair{database, QString("database")}}) {
    if (!item) return 1;
    tree->SelectItem(item);
    tree->UpdateMenuState();
    Settle(100);
    QuestionShooter shooter(window,
                            {out + "/delete-" + name + "-question.png", out + "/delete-" + name + "-confirm.png"});
    window.Dispatch(kCmdDeleteButton);
    ok = shooter.Saved() == 2 && ok;
    // The tree is rebuilt only by a drop: both items are still there.
    database = root->child(0);
    prices = Child(Child(database, "Tables"), "Prices");
  }
  window.hide();
  return ok ? 0 : 1;
}
