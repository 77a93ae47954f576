// transita_connected_shot ENVFILE PNG: renders the main window connected, offscreen. The source
// is the test database named by the env file of tests/fixtures/testdb (DSN and login), expanded
// to a table's fields and indexes; the target a workbook the engine writes in a private folder.
// scripts/screenshot runs it.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <map>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> env;
  if (!shot::ReadTestDbArguments(argc, argv, "transita_connected_shot", "PNG", env)) return 2;
  QApplication app(argc, argv);
  RegisterAllProviders();
  shot::ShotHome home;
  SetProgramDirectoryForTesting(home.path().toStdString());

  CConverterDlg window;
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
  }
  const ConnectionSettings source = shot::TestDbSource(env);
  const ConnectionSettings target = shot::WorkbookTarget(book);
  shot::ShowConnected(window, source, target);

  // The source expanded to a table's fields and indexes; the target's table selected.
  CDBTreeView* tree = window.SourceTreeView();
  QTreeWidgetItem* database = Child(tree->topLevelItem(0), QString::fromStdString(source.CatalogName));
  if (QTreeWidgetItem* orders = Child(Child(database, "Tables"), "Orders")) {
    orders->setExpanded(true);
    for (int i = 0; i < orders->childCount(); ++i) orders->child(i)->setExpanded(true);
    tree->SelectItem(orders);
    tree->UpdateMenuState();
    tree->scrollToItem(database, QAbstractItemView::PositionAtTop);
  }
  CDBTreeView* targetTree = window.TargetTreeView();
  QTreeWidgetItem* targetRoot = targetTree->topLevelItem(0);
  if (targetRoot && targetRoot->childCount() > 0)
    if (QTreeWidgetItem* prices = Child(Child(targetRoot->child(0), "Tables"), "Prices")) {
      prices->setExpanded(true);
      for (int i = 0; i < prices->childCount(); ++i) prices->child(i)->setExpanded(true);
    }
  Settle(200);
  const bool saved = window.grab().save(QString::fromLocal8Bit(argv[2]));
  window.hide();
  return saved ? 0 : 1;
}
