// The schema trees in the main window on Qt's offscreen platform: the source on the test
// database (MariaDB through unixODBC), the target on workbooks the engine writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "excel/provider/JetProvider.h"
#include "support/ScopedEnv.h"
#include "support/StallingRelay.h"
#include "support/TestDb.h"
#include "support/TreeTestProvider.h"
#include "support/UiFixture.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"
#include "window/widgets/Controls.h"
#include "window/widgets/FolderPanel.h"
#include "window/widgets/OutputList.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class TreeWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    std::string error;
    ASSERT_TRUE(LoadTestDbEnvironment(&error)) << error;
    RegisterAllProviders();
    m_book = Home() + "book.xls";
  }

  MigrationController& C() { return Window().Controller(); }

  // A workbook of the engine with the table Prices (and the default sheet Sheet3).
  void MakeWorkbook(const std::string& path) {
    ASSERT_TRUE(MSEXCEL_CreateDatabase(C(), path, CreateDatabaseMode::ByName));
    PropertySet properties;
    AddBstrProperty(properties, DBPROP_INIT_DATASOURCE, path);
    AddBstrProperty(properties, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
    OpenDataSourceResult opened = OpenDataSource(kJetProgId, properties);
    ASSERT_TRUE(opened) << opened.errorText;
    std::shared_ptr<Session> session;
    ASSERT_EQ(OpenSession(opened.dataSource, session), S_OK);
    ASSERT_TRUE(ExecuteSql(C(), session, "CREATE TABLE Prices (Item VARCHAR(20), Price NUMBER)", Report::Quiet));
    ASSERT_TRUE(ExecuteSql(C(), session, "INSERT INTO Prices VALUES ('tea', 2.5)", Report::Quiet));
  }

  void SetSettings() {
    ConnectionSettings source;
    source.Provider = "Microsoft OLE DB Provider for ODBC Divers";
    source.ProviderProgID = "MSDASQL";
    source.SourceName = TestDb().dsn;
    source.UserID = TestDb().user;
    source.PassWord = TestDb().password;
    source.CatalogName = "sales";
    ConnectionSettings target;
    target.Provider = "Microsoft Jet 4.0 OLE DB Provider";
    target.ProviderProgID = kJetProgId;
    target.SourceName = m_book;
    C().UpdateSettings([&](AcceptedSettings& settings) {
      settings.Source = source;
      settings.Target = target;
    });
  }

  // Connects both sides through the Connect button and waits for both trees.
  void ConnectBoth() {
    MakeWorkbook(m_book);
    SetSettings();
    Window().Dispatch(kCmdConnectButton);
    ASSERT_TRUE(WaitUntil([&] { return Source()->topLevelItemCount() > 0 && Target()->topLevelItemCount() > 0; }));
  }

  CDBTreeView* Source() { return Window().SourceTreeView(); }
  CDBTreeView* Target() { return Window().TargetTreeView(); }
  QTreeWidgetItem* SalesItem() {
    QTreeWidgetItem* root = Source()->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
      if (root->child(i)->text(0) == "sales") return root->child(i);
    return nullptr;
  }
  QTreeWidgetItem* TargetDatabase() { return Target()->topLevelItem(0)->child(0); }
  QTreeWidgetItem* TargetTable(const QString& name) {
    QTreeWidgetItem* tables = TargetDatabase()->child(0);
    for (int i = 0; i < tables->childCount(); ++i)
      if (tables->child(i)->text(0) == name) return tables->child(i);
    return nullptr;
  }
  QPoint PointOf(CDBTreeView* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    return tree->visualItemRect(item).center();
  }
  void Click(CDBTreeView* tree, QTreeWidgetItem* item) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, PointOf(tree, item));
  }
  bool MenuVisible(int position) { return Window().MainMenuBar()->actions().at(position)->isVisible(); }
  bool ItemEnabled(int command) { return ui::FindCommand(Window().MainMenuBar(), command)->isEnabled(); }
  // Connects the source to the in-process test provider with one database "shop" holding the
  // table Customers; returns its schema (which the test may change), or null when the tree did
  // not fill.
  std::shared_ptr<TreeTestSchema> ConnectSourceToTestProvider() {
    auto schema = std::make_shared<TreeTestSchema>();
    schema->dbmsName = "Tree DBMS";
    schema->dbmsVersion = "1.0";
    schema->dataSourceName = "Tree Source";
    schema->catalogs = {"shop"};
    schema->tables = {{"dbo", "Customers", "TABLE", {"ID"}, {}}};
    UseTreeTestSchema(schema);
    C().UpdateSideSettings(kSourceSide, [](ConnectionSettings& settings) {
      settings = ConnectionSettings{};
      settings.ProviderProgID = kTreeTestProgId;
      settings.CatalogName = "shop";
    });
    C().ConnectSource();
    if (!WaitUntil([&] { return Source()->topLevelItemCount() > 0; })) return nullptr;
    return schema;
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < Window().OutputList()->count(); ++i)
      texts.push_back(Window().OutputList()->item(i)->text().toStdString());
    return texts;
  }
  bool Logged(const std::string& text) {
    for (const std::string& line : LogTexts())
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    return false;
  }

  std::string m_book;
};

TEST_F(TreeWindowTest, ConnectShowsTheTestDatabaseAndTheWorkbookByTheRules) {
  ConnectBoth();
  QTreeWidgetItem* root = Source()->topLevelItem(0);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_TRUE(ChildLabels(root).contains("sales"));
  EXPECT_TRUE(ChildLabels(root).contains("inventory"));
  QTreeWidgetItem* sales = SalesItem();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(ChildLabels(sales), (QStringList{"Tables", "Views"}));
  QTreeWidgetItem* tables = sales->child(0);
  EXPECT_TRUE(tables->isExpanded());
  // Every table: "Order Details" and Quarterly "Targets" with their blanks, a dash.
  EXPECT_EQ(ChildLabels(tables), (QStringList{"Customers", "Employees", "Order Details", "Orders", "Products",
                                              "Quarterly \"Targets\"", "Ship-Regions"}));
  EXPECT_EQ(ChildLabels(sales->child(1)), (QStringList{"Active Products", "Order Summary"}));
  QTreeWidgetItem* orders = tables->child(3);
  EXPECT_EQ(ChildLabels(orders), (QStringList{"Fields", "Indexes"}));
  // A table's fields and indexes are read when it is first expanded; its folders show their
  // expand buttons before.
  EXPECT_EQ(orders->child(0)->childCount(), 0);
  EXPECT_EQ(orders->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  orders->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return orders->child(0)->childCount() > 0 && orders->child(1)->childCount() > 0; }));
  EXPECT_EQ(orders->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  EXPECT_EQ(ChildLabels(orders->child(0)).first(), "OrderID");
  EXPECT_TRUE(ChildLabels(orders->child(0)).contains("ShippedDate"));
  // Each field's type beside its name, as SQL Server names it from what the driver reports (the
  // test server's Unicode driver reports its texts as wide); the label stays the bare name.
  const std::map<QString, QString> types = {{"OrderID", "int"},
                                            {"OrderDate", "datetime"},
                                            {"ShippedDate", "date"},
                                            {"Freight", "decimal(10,2)"},
                                            {"ShipName", "nvarchar(80)"}};
  for (int i = 0; i < orders->child(0)->childCount(); ++i) {
    const QTreeWidgetItem* field = orders->child(0)->child(i);
    if (const auto type = types.find(field->text(0)); type != types.end()) {
      EXPECT_EQ(field->text(1).toStdString(), type->second.toStdString()) << field->text(0).toStdString();
    }
  }
  EXPECT_TRUE(orders->child(1)->child(0)->text(1).isEmpty()) << "an index has no type";
  // One row per index column: the index over two columns twice.
  QStringList indexes = ChildLabels(orders->child(1));
  EXPECT_EQ(indexes.count("IX_Orders_Customer_Date"), 2);
  EXPECT_EQ(indexes.count("IX_Orders_Employee"), 1);
  EXPECT_EQ(indexes.count("PRIMARY"), 1);
  // Levels are the image indexes.
  EXPECT_EQ(orders->data(0, Qt::UserRole).toInt(), kLevelTable);
  EXPECT_EQ(orders->child(1)->child(0)->data(0, Qt::UserRole).toInt(), kLevelIndex);
  EXPECT_EQ(sales->child(1)->child(0)->data(0, Qt::UserRole).toInt(), kLevelView);
  EXPECT_EQ(ChildLabels(sales->child(1)->child(0)), QStringList{"Fields"});

  // The workbook: the file is the one database, without ".xls"; the sheet "Sheet3$" and the
  // sheet "Prices$" are hidden, the table's defined name "Prices" is shown.
  QTreeWidgetItem* book = Target()->topLevelItem(0);
  EXPECT_EQ(book->text(0).toStdString(), m_book);
  EXPECT_EQ(ChildLabels(book), QStringList{QString::fromStdString(Home() + "book")});
  EXPECT_EQ(ChildLabels(TargetDatabase()->child(0)), QStringList{"Prices"});
  // A folder expanded first reads its table too.
  QTreeWidgetItem* prices = TargetTable("Prices");
  prices->setExpanded(true);
  prices->child(0)->setExpanded(true);
  ASSERT_TRUE(WaitUntil([&] { return prices->child(0)->childCount() > 0; }));
  EXPECT_EQ(ChildLabels(prices->child(0)), (QStringList{"Item", "Price"}));
  EXPECT_EQ(prices->child(0)->child(0)->text(1).toStdString(), "VARCHAR(255)");
  EXPECT_EQ(prices->child(0)->child(1)->text(1).toStdString(), "NUMERIC");

  // Folder titles: the DBMS names with their versions.
  EXPECT_TRUE(WaitUntil([&] { return Window().TargetFolder()->Title() == "Excel Workbook[8.0]"; }))
      << Window().TargetFolder()->Title().toStdString();
  EXPECT_TRUE(Window().SourceFolder()->Title().contains("[")) << Window().SourceFolder()->Title().toStdString();
  EXPECT_TRUE(Logged("Connect Source Database!"));
  EXPECT_TRUE(Logged("Connect Target Database!"));
  for (const std::string& line : LogTexts()) EXPECT_THAT(line, Not(HasSubstr(TestDb().password)));
}

TEST_F(TreeWindowTest, ClicksSetTheMenusByLevelAndSide) {
  ConnectBoth();
  struct Case {
    const char* name;
    std::function<std::pair<CDBTreeView*, QTreeWidgetItem*>()> item;
    int visibleMenu;
    std::vector<std::pair<int, bool>> items;
  };
  const std::vector<Case> cases = {
      {"target root",
       [&] { return std::make_pair(Target(), Target()->topLevelItem(0)); },
       2,
       {{kCmdNewDatabase, true}}},
      {"source root",
       [&] { return std::make_pair(Source(), Source()->topLevelItem(0)); },
       2,
       {{kCmdNewDatabase, false}}},
      {"target database",
       [&] { return std::make_pair(Target(), TargetDatabase()); },
       3,
       {{kCmdDeleteDatabase, true}, {kCmdClearAllTables, true}, {kCmdClearAllData, true}}},
      {"source database",
       [&] { return std::make_pair(Source(), SalesItem()); },
       3,
       {{kCmdDeleteDatabase, false}, {kCmdClearAllTables, false}, {kCmdClearAllData, false}}},
      {"target table",
       [&] { return std::make_pair(Target(), TargetTable("Prices")); },
       4,
       {{kCmdDropTable, true}, {kCmdRenameTable, true}, {kCmdDropView, false}, {kCmdMigrationCondition, false}}},
      {"source table",
       [&] { return std::make_pair(Source(), SalesItem()->child(0)->child(0)); },
       4,
       {{kCmdMigrationCondition, true}, {kCmdDropTable, false}, {kCmdDropView, false}, {kCmdRenameTable, false}}},
      {"source view",
       [&] { return std::make_pair(Source(), SalesItem()->child(1)->child(0)); },
       4,
       {{kCmdMigrationCondition, true}, {kCmdDropTable, false}, {kCmdDropView, false}, {kCmdRenameTable, false}}},
      {"a folder", [&] { return std::make_pair(Source(), SalesItem()->child(0)); }, -1, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto [tree, item] = k.item();
    ASSERT_NE(item, nullptr);
    Click(tree, item);
    for (int position = 2; position <= 4; ++position)
      EXPECT_EQ(MenuVisible(position), position == k.visibleMenu) << position;
    for (const auto& [command, enabled] : k.items) EXPECT_EQ(ItemEnabled(command), enabled) << command;
    std::optional<SelectedTreeItem> selected = tree->Model().SelectedItem();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text, item->text(0).toStdString());
  }
  EXPECT_TRUE(Window().Controller().Tree(kTargetSide).SelectedItem().has_value());
}

TEST_F(TreeWindowTest, ContextMenusAreBuiltAndTrimmedBySideAndKind) {
  ConnectBoth();
  struct Case {
    const char* name;
    std::function<std::pair<CDBTreeView*, QTreeWidgetItem*>()> item;
    int resource;  // 0: no menu
    QStringList texts;
  };
  const std::vector<Case> cases = {
      {"target root",
       [&] { return std::make_pair(Target(), Target()->topLevelItem(0)); },
       151,
       {"New Database", "Restore Backup..."}},
      {"source root: nothing left", [&] { return std::make_pair(Source(), Source()->topLevelItem(0)); }, 0, {}},
      {"target database",
       [&] { return std::make_pair(Target(), TargetDatabase()); },
       153,
       {"Delete Database", "Clear all tables", "Clear all Data", "Restore Backup..."}},
      {"source database", [&] { return std::make_pair(Source(), SalesItem()); }, 0, {}},
      {"target table",
       [&] { return std::make_pair(Target(), TargetTable("Prices")); },
       160,
       {"Drop Table Prices", "Rename Table Prices"}},
      {"source table",
       [&] { return std::make_pair(Source(), SalesItem()->child(0)->child(0)); },
       160,
       {"Migration Condition"}},
      {"source view",
       [&] { return std::make_pair(Source(), SalesItem()->child(1)->child(0)); },
       160,
       {"Migration Condition"}},
      {"a field",
       [&] {
         // The table's fields are read when it is expanded.
         QTreeWidgetItem* table = SalesItem()->child(0)->child(0);
         table->setExpanded(true);
         WaitUntil([&] { return table->child(0)->childCount() > 0; });
         return std::make_pair(Source(), table->child(0)->child(0));
       },
       0,
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto [tree, item] = k.item();
    ASSERT_NE(item, nullptr);
    std::unique_ptr<QMenu> menu = tree->PrepareContextMenu(PointOf(tree, item));
    EXPECT_EQ(tree->currentItem(), item);  // the right click selects the item
    EXPECT_EQ(menu ? menu->property("menuResource").toInt() : 0, k.resource);
    EXPECT_EQ(MenuTexts(menu.get()), k.texts);
  }
  // Below the last item the root is taken.
  std::unique_ptr<QMenu> menu = Target()->PrepareContextMenu(QPoint(5, Target()->viewport()->height() - 2));
  EXPECT_EQ(MenuTexts(menu.get()), (QStringList{"New Database", "Restore Backup..."}));
  EXPECT_EQ(Target()->currentItem(), Target()->topLevelItem(0));
  // A target view: Drop View with its name only (built for a view item of the model).
  SelectedTreeItem view{-1, kLevelView, "v1", "Views", "db"};
  EXPECT_EQ(MenuTexts(Target()->BuildContextMenu(view).get()), QStringList{"Drop View v1"});
}

TEST_F(TreeWindowTest, DoubleClickOnASourceDatabaseSwitchesToIt) {
  ConnectBoth();
  QTreeWidgetItem* root = Source()->topLevelItem(0);
  QTreeWidgetItem* inventory = nullptr;
  for (int i = 0; i < root->childCount(); ++i)
    if (root->child(i)->text(0) == "inventory") inventory = root->child(i);
  ASSERT_NE(inventory, nullptr);
  QTest::mouseDClick(Source()->viewport(), Qt::LeftButton, {}, PointOf(Source(), inventory));
  ASSERT_TRUE(WaitUntil([&] { return Logged("Select Database [inventory]"); }));
  ASSERT_TRUE(WaitUntil([&] {
    QTreeWidgetItem* r = Source()->topLevelItem(0);
    for (int i = 0; r && i < r->childCount(); ++i)
      if (r->child(i)->text(0) == "inventory" && r->child(i)->childCount() == 2)
        return ChildLabels(r->child(i)->child(0)) == (QStringList{"Stock", "Warehouses"});
    return false;
  }));
  EXPECT_EQ(C().Connection(kSourceSide).currentDatabase, "inventory");
  // The session is switched too: an unqualified name now reaches inventory.
  EXPECT_TRUE(ExecuteSql(C(), C().SideSession(kSourceSide), "select * from Warehouses", Report::Quiet));
  // A double click on a table only expands or collapses it.
  QTreeWidgetItem* stock = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    QTreeWidgetItem* r = Source()->topLevelItem(0);
    for (int i = 0; r && i < r->childCount(); ++i)
      if (r->child(i)->text(0) == "inventory") stock = r->child(i)->child(0)->child(0);
    return stock != nullptr;
  }));
  const size_t lines = LogTexts().size();
  QTest::mouseDClick(Source()->viewport(), Qt::LeftButton, {}, PointOf(Source(), stock));
  QCoreApplication::processEvents();
  EXPECT_EQ(LogTexts().size(), lines);
  EXPECT_EQ(C().Connection(kSourceSide).currentDatabase, "inventory");
}

TEST_F(TreeWindowTest, DoubleClickOnTheWorkbookReconnectsTheTarget) {
  ConnectBoth();
  std::weak_ptr<Session> before = C().SideSession(kTargetSide);
  QTest::mouseDClick(Target()->viewport(), Qt::LeftButton, {}, PointOf(Target(), TargetDatabase()));
  ASSERT_TRUE(WaitUntil([&] { return Logged("Select Database [" + Home() + "book]"); }));
  EXPECT_TRUE(before.expired());
  EXPECT_NE(C().SideSession(kTargetSide), nullptr);
  EXPECT_EQ(C().SideSettings(kTargetSide).CatalogName, Home() + "book");
}

TEST_F(TreeWindowTest, UseDatabaseReconnectsTheTargetToAnotherWorkbook) {
  ConnectBoth();
  const std::string other = Home() + "other.xls";
  MakeWorkbook(other);
  ASSERT_TRUE(MSEXCEL_UseDatabase(C(), "other", kTargetSide));  // a bare name: the same folder
  EXPECT_EQ(C().SideSettings(kTargetSide).SourceName, other);
  EXPECT_EQ(C().ConnectedDatabase(kTargetSide), Home() + "other");
  ASSERT_TRUE(WaitUntil(
      [&] { return Target()->topLevelItem(0) && Target()->topLevelItem(0)->text(0).toStdString() == other; }));
  EXPECT_EQ(ChildLabels(TargetDatabase()->child(0)), QStringList{"Prices"});
}

TEST_F(TreeWindowTest, RenameEndsInTheWorksheetRenameOnlyAfterReturn) {
  ConnectBoth();
  QTreeWidgetItem* prices = TargetTable("Prices");
  Click(Target(), prices);
  // Escape: rejected, nothing renamed.
  Target()->BeginRename();
  auto* editor = Target()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Costs");
  QTest::keyClick(editor, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(TargetTable("Prices"), prices);
  EXPECT_EQ(Window().TargetRenameConfirmed(), 0);
  // A label edit ended otherwise than by Return is rejected too.
  EXPECT_FALSE(Target()->EndRename("Costs"));

  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor
  Target()->BeginRename();
  editor = Target()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Costs");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return TargetDatabase() && TargetTable("Costs") != nullptr; }))
      << ::testing::PrintToString(LogTexts()) << ::testing::PrintToString(m_prompter.MessageTexts());
  EXPECT_EQ(TargetTable("Prices"), nullptr);
  EXPECT_EQ(Window().TargetRenameConfirmed(), 0);
  EXPECT_NE(C().SideSession(kTargetSide), nullptr);
}

TEST_F(TreeWindowTest, DropOnTheTargetSelectsTheItemAndStartsMigrate) {
  ConnectBoth();
  QTreeWidgetItem* customers = SalesItem()->child(0)->child(0);
  Click(Source(), customers);
  m_prompter.Clear();
  m_prompter.QueueAnswer(PromptAnswer::Cancel);
  ASSERT_TRUE(Target()->DropAt(PointOf(Target(), TargetDatabase())));
  EXPECT_EQ(Target()->currentItem(), TargetDatabase());
  ASSERT_TRUE(WaitUntil([&] { return !m_prompter.MessageTexts().empty(); }));
  EXPECT_EQ(m_prompter.MessageTexts().front(), "Convert table [Customers] into Target database [" + Home() + "book]?");
  // The drop event itself: Shift makes it a move; a foreign drag is refused.
  m_prompter.Clear();
  m_prompter.QueueAnswer(PromptAnswer::Cancel);
  Click(Source(), SalesItem()->child(0));  // the Tables folder
  QMimeData ours;
  ours.setData("application/x-transita-tree-item", QByteArray());
  const QPointF at = PointOf(Target(), TargetDatabase());
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(Target()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(Target()->viewport(), &move);
  EXPECT_EQ(move.dropAction(), Qt::MoveAction);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(Target()->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
  ASSERT_TRUE(WaitUntil([&] { return !m_prompter.MessageTexts().empty(); }));
  EXPECT_EQ(m_prompter.MessageTexts().front(), "Convert tables of [sales] into Target database [" + Home() + "book]?");
  QMimeData foreign;
  foreign.setText("text");
  QDragEnterEvent other(at.toPoint(), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target()->viewport(), &other);
  EXPECT_FALSE(other.isAccepted());

  // A dragged item moved away leaves its tree (what a drop with Shift does to the dragged item).
  QTreeWidgetItem* tables = SalesItem()->child(0);
  const int before = tables->childCount();
  ASSERT_TRUE(Source()->Model().RemoveItem(Source()->ItemId(tables->child(0))));
  ASSERT_TRUE(WaitUntil([&] { return tables->childCount() == before - 1; }));
  EXPECT_EQ(tables->child(0)->text(0), "Employees");
}

TEST_F(TreeWindowTest, ReloadOnAnotherThreadReachesTheWidgetAsOneFinishedTree) {
  ConnectBoth();
  const uint64_t shownBefore = Source()->Model().Items()->generation;
  Click(Source(), SalesItem()->child(0)->child(0));
  // The runner reads the schema and swaps the items in; the widget follows when its queued call
  // arrives, in one step: at no point does it show a half-built tree.
  std::thread runner([&] { C().ReloadSideTree(kSourceSide); });
  runner.join();
  EXPECT_GT(Source()->Model().Items()->generation, shownBefore);
  EXPECT_FALSE(C().SelectedItem(kSourceSide));  // the reload cleared the model's selection
  ASSERT_NE(SalesItem(), nullptr);              // the old items are still shown until then
  QCoreApplication::processEvents();
  ASSERT_NE(SalesItem(), nullptr);
  EXPECT_EQ(ChildLabels(SalesItem()->child(0)), (QStringList{"Customers", "Employees", "Order Details", "Orders",
                                                             "Products", "Quarterly \"Targets\"", "Ship-Regions"}));
  EXPECT_EQ(Source()->ItemId(SalesItem()),
            *Source()->Model().Items()->FindPath({Source()->topLevelItem(0)->text(0).toStdString(), "sales"}));
  EXPECT_TRUE(Source()->selectedItems().isEmpty());
}

TEST_F(TreeWindowTest, ClicksWhileAReloadRunsLeaveTheMenusAlone) {
  // The source on the in-process test provider, whose TABLES rowset clicks the tree mid-reload.
  const std::shared_ptr<TreeTestSchema> schema = ConnectSourceToTestProvider();
  ASSERT_TRUE(schema);
  QTreeWidgetItem* root = Source()->topLevelItem(0);
  QTreeWidgetItem* table = Source()->ItemAtPath({"Tree Source", "shop", "Tables", "Customers"});
  ASSERT_NE(table, nullptr);
  Click(Source(), table);
  ASSERT_TRUE(MenuVisible(4));
  bool clickedWhileLoading = false;
  schema->onOpenTables = [&] {
    if (clickedWhileLoading) return;
    clickedWhileLoading = true;
    EXPECT_TRUE(Source()->Model().IsLoading());
    Click(Source(), root);  // a level-0 item would show menu 2
  };
  C().ReloadSideTree(kSourceSide);
  schema->onOpenTables = nullptr;
  EXPECT_TRUE(clickedWhileLoading);
  EXPECT_TRUE(MenuVisible(4));
  EXPECT_FALSE(MenuVisible(2));
  EXPECT_FALSE(Source()->Model().IsLoading());
  // Once shown, a click counts again.
  QCoreApplication::processEvents();
  Click(Source(), Source()->topLevelItem(0));
  EXPECT_TRUE(MenuVisible(2));
  EXPECT_FALSE(MenuVisible(4));
}

TEST_F(TreeWindowTest, AnOlderTreeArrivingLastDoesNotReplaceTheNewerOne) {
  const std::shared_ptr<TreeTestSchema> schema = ConnectSourceToTestProvider();
  ASSERT_TRUE(schema);
  const std::shared_ptr<const TreeItems> older = Source()->Model().Items();

  // A reload on the runner and one on the UI thread publish after their swaps without a common
  // lock, so the older tree's queued call may reach the widget after the newer one's.
  schema->tables.push_back({"dbo", "Orders", "TABLE", {"ID"}, {}});
  C().ReloadSideTree(kSourceSide);
  ASSERT_TRUE(WaitUntil([&] { return Source()->ItemAtPath({"Tree Source", "shop", "Tables", "Orders"}) != nullptr; }));
  Source()->ShowItems(older);

  QTreeWidgetItem* orders = Source()->ItemAtPath({"Tree Source", "shop", "Tables", "Orders"});
  ASSERT_NE(orders, nullptr) << "the newer tree is still shown";
  Click(Source(), orders);
  const std::optional<SelectedTreeItem> selected = C().SelectedItem(kSourceSide);
  ASSERT_TRUE(selected) << "a click selects in the model's current tree";
  EXPECT_EQ(selected->text, "Orders");
}

TEST_F(TreeWindowTest, SourceTooltipNamesTheCondition) {
  ConnectBoth();
  QTreeWidgetItem* customers = SalesItem()->child(0)->child(0);
  const QPoint at = PointOf(Source(), customers);
  QMouseEvent move(QEvent::MouseMove, at, Source()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Source()->viewport(), &move);
  EXPECT_EQ(Source()->viewport()->toolTip(), "Convert All");
}

// A server that stops answering once its tree is shown: expanding a table leaves the window
// answering, with the busy box and its Cancel; Cancel ends the wait at once, closes the item
// again and leaves the table to be read at its next expansion.
TEST_F(TreeWindowTest, ExpandingATableOfAServerThatStoppedAnsweringLeavesTheWindowAnsweringAndCancelEndsIt) {
  StallingRelay relay(std::stoi(TestDb().port));
  C().UpdateSideSettings(kSourceSide, [&](ConnectionSettings& settings) {
    settings = ConnectionSettings{};
    settings.Provider = kTcpIpDisplayName;
    settings.ProviderProgID = kMsdasqlProgId;
    settings.SourceName = "127.0.0.1:" + std::to_string(relay.Port());
    settings.CatalogName = "sales";
    settings.UserID = TestDb().user;
    settings.PassWord = TestDb().password;
  });
  {
    // The test driver takes the port from the environment (the SQL Server form of the address
    // is not its own).
    ScopedEnv port("MYSQL_TCP_PORT", std::to_string(relay.Port()));
    C().ConnectSource();
  }
  ASSERT_TRUE(WaitUntil([&] { return SalesItem() != nullptr; }));
  QTreeWidgetItem* tables = SalesItem()->child(0);
  QTreeWidgetItem* orders = nullptr;
  for (int i = 0; i < tables->childCount(); ++i)
    if (tables->child(i)->text(0) == "Orders") orders = tables->child(i);
  ASSERT_NE(orders, nullptr);
  relay.Stall();

  // A timer of the window's thread counts how often it got to run during the wait.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  bool busyShown = false;
  int ticksBeforeCancel = 0;
  QTimer::singleShot(800, [&] {
    auto* busy = Window().findChild<QProgressDialog*>("BusyDialog");
    busyShown = busy && busy->isVisible() && busy->labelText() == kBusyReadingTable;
    ticksBeforeCancel = ticks;
    if (auto* cancel = busy ? busy->findChild<QPushButton*>() : nullptr) cancel->click();
  });
  const auto start = std::chrono::steady_clock::now();
  orders->setExpanded(true);
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(busyShown);
  EXPECT_GE(ticksBeforeCancel, 30) << "the window did not answer while it waited";
  EXPECT_LT(waited, std::chrono::seconds(3)) << "Cancel did not end the wait";
  EXPECT_FALSE(orders->isExpanded());
  EXPECT_EQ(orders->child(0)->childCount(), 0);
  EXPECT_EQ(orders->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  const std::shared_ptr<const TreeItems> items = C().Tree(kSourceSide).Items();
  const std::optional<int> pending = items->FindPath({items->items[items->root].text, "sales", "Tables", "Orders"});
  ASSERT_TRUE(pending);
  EXPECT_TRUE(items->DetailsPending(*pending)) << "a cancelled read leaves the table to be read again";
  QCoreApplication::processEvents();
  EXPECT_TRUE(Logged(std::string("[Orders] ") + kReadCancelledLog));
}

}  // namespace
}  // namespace transita::test
