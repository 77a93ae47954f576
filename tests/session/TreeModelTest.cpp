// The tree model's reload rules and connecting, without a window, on the in-process test
// provider (its schema written by each test), so rules the test server cannot show (schemas
// inside a database, missing properties, failing rowsets) are covered too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "dataaccess/DataAccess.h"
#include "session/ObjectRequests.h"
#include "session/SessionSides.h"
#include "sqlserver/SqlServer.h"
#include "support/TestController.h"
#include "support/TreeTestProvider.h"
#include "support/TreeTestSupport.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a new schema on each call, so a test may change its own copy freely and assign
// `*ShopSchema()` over it to start afresh. The odd entries are there for the reload rules: a
// padded DBMS name, an index listed twice, an index name of blanks, and the schemas "sys" and
// "SYS".
std::shared_ptr<TreeTestSchema> ShopSchema() {
  auto schema = std::make_shared<TreeTestSchema>();
  schema->dbmsName = "  Tree DBMS  ";
  schema->dbmsVersion = "1.0";
  schema->dataSourceName = "Tree Source";
  schema->currentCatalog = "master";
  schema->catalogs = {"master", "shop"};
  // Each row gives schema, name, type, columns and index names. The index named "   " has no line
  // in kShopOutline, while the repeated IX_Name_City keeps both of its lines.
  schema->tables = {
      {"dbo", "Customers", "TABLE", {"ID", "Name"}, {"PK_Customers", "IX_Name_City", "IX_Name_City", "   "}},
      {"dbo", "Order Details", "TABLE", {"OrderID"}, {"PK_OD"}},
      {"dbo", "Sheet1$", "TABLE", {"A"}, {}},
      {"sys", "sysobjects_view", "VIEW", {"id"}, {}},
      {"INFORMATION_SCHEMA", "TABLES", "VIEW", {"TABLE_NAME"}, {}},
      {"SYS", "Upper View", "VIEW", {}, {}},
      {"dbo", "v1", "VIEW", {"a"}, {}},
  };
  return schema;
}

// The expected tree with all details read. The number is the item's level, a kind rather than a
// depth: the Tables folder is 3 though its tables, one step deeper, are 2. Indentation gives the
// depth, and "+" marks an expanded item. Tables have both Fields and Indexes, even when empty;
// views have Fields only.
constexpr const char* kShopOutline =
    "0+ Tree Source\n"
    "  1 master\n"
    "  1+ shop\n"
    "    3+ Tables\n"
    "      2 Customers\n"
    "        5 Fields\n"
    "          4 ID\n"
    "          4 Name\n"
    "        7 Indexes\n"
    "          6 PK_Customers\n"
    "          6 IX_Name_City\n"
    "          6 IX_Name_City\n"
    "      2 Order Details\n"
    "        5 Fields\n"
    "          4 OrderID\n"
    "        7 Indexes\n"
    "          6 PK_OD\n"
    "      2 Sheet1$\n"
    "        5 Fields\n"
    "          4 A\n"
    "        7 Indexes\n"
    "    9 Views\n"
    "      8 Upper View\n"
    "        5 Fields\n"
    "      8 v1\n"
    "        5 Fields\n"
    "          4 a\n";

// Settings for one side on the test provider. Another `progId` gives a side whose provider cannot
// be found. The password is a text that occurs nowhere else in the test data, so
// ExpectNoPasswordAnywhere can search for it.
ConnectionSettings TestSide(const std::string& catalog, const std::string& progId = kTreeTestProgId) {
  ConnectionSettings settings;
  settings.Provider = progId;
  settings.ProviderProgID = progId;
  settings.SourceName = "tree-test";
  settings.UserID = "tester";
  settings.PassWord = "S3cret!pw";
  settings.CatalogName = catalog;
  return settings;
}

// Connects a controller to the test provider. The fixture and the provider share one schema
// object, so a test changes what the provider answers by writing through `schema`, before or after
// connecting. Pointing `schema` at another object would leave the provider with the old one.
class TreeModelTest : public ::testing::Test {
 protected:
  // Connects the source side alone. The settings must be stored first, since ConnectSource takes
  // no arguments and works from what the side holds.
  void Connect(const std::string& catalog) {
    c.UpdateSideSettings(kSourceSide, [&](ConnectionSettings& settings) { settings = TestSide(catalog); });
    c.ConnectSource();
  }
  // The source tree as it is shown, and with every table's fields and indexes read.
  std::string ShownOutline() { return Outline(*c.Tree(kSourceSide).Items()); }
  // Reads the details into the model itself, so they stay there: a test that wants both outlines
  // must take ShownOutline first.
  std::string SourceOutline() {
    LoadAllDetails(c.Tree(kSourceSide));
    return Outline(*c.Tree(kSourceSide).Items());
  }
  // Searches the three places where a text can reach the user in these tests: log lines, tips and
  // message boxes.
  void ExpectNoPasswordAnywhere() {
    for (const std::string& line : c.Messages()) EXPECT_THAT(line, Not(HasSubstr("S3cret!pw")));
    for (const std::string& tip : c.Tips()) EXPECT_THAT(tip, Not(HasSubstr("S3cret!pw")));
    for (const std::string& text : c.Scripted().MessageTexts()) EXPECT_THAT(text, Not(HasSubstr("S3cret!pw")));
  }
  std::shared_ptr<TreeTestSchema> schema = ShopSchema();
  TreeTestController c;
  void SetUp() override { UseTreeTestSchema(schema); }
};

TEST_F(TreeModelTest, ReloadShowsDatabasesTablesViewsFieldsAndIndexesByTheRules) {
  Connect("shop");
  // Every table is shown, names with a blank or a "$" too; views of sys and INFORMATION_SCHEMA
  // are left out, a view of SYS in capitals and a view with a blank are shown; an index over two
  // columns twice. Fields and indexes are read when asked for.
  EXPECT_EQ(ShownOutline(), WithoutDetails(kShopOutline));
  EXPECT_EQ(SourceOutline(), kShopOutline);
  // The remembered item is kept apart from the selection: after the reload it names the current
  // database although nothing is selected.
  std::optional<SelectedTreeItem> remembered = c.Tree(kSourceSide).RememberedItem();
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->text, "shop");
  EXPECT_FALSE(c.SelectedItem(kSourceSide));  // a reload leaves nothing selected
  ExpectNoPasswordAnywhere();
}

// One reload with its expected result. `schemaChange` alters what the provider answers,
// `connectionChange` what the side believes about its connection, and `outline` is the tree with
// details read; the shown tree is derived from it by WithoutDetails.
struct ReloadCase {
  const char* name;
  std::function<void(TreeTestSchema&)> schemaChange;
  std::function<void(DBConnection&)> connectionChange;
  const char* outline;
  std::vector<std::string> messageBoxes;
};

// Runs all cases on one connection. The schema is reset before each case, but the connection is
// not: a case inherits whatever fields earlier ones set. That is why each case sets
// `currentDatabase` itself, and why the workbook case, which also changes provider and DBMS type,
// has to stay last.
TEST_F(TreeModelTest, ReloadCases) {
  const std::vector<ReloadCase> cases = {
      {"current database matching no catalog: folders at the top level",
       [](TreeTestSchema&) {},
       [](DBConnection& k) { k.currentDatabase = "elsewhere"; },
       "0+ Tree Source\n  1 master\n  1 shop\n3 Tables\n  2 Customers\n    5 Fields\n      4 ID\n      4 Name\n"
       "    7 Indexes\n      6 PK_Customers\n      6 IX_Name_City\n      6 IX_Name_City\n  2 Order Details\n"
       "    5 Fields\n      4 OrderID\n    7 Indexes\n      6 PK_OD\n  2 Sheet1$\n    5 Fields\n      4 A\n"
       "    7 Indexes\n9 Views\n  8 Upper View\n    5 Fields\n  8 v1\n    5 Fields\n      4 a\n",
       {}},
      {"the current database as spelt, though a twin in other case comes first",
       [](TreeTestSchema& s) {
         // Both spellings are listed with the wrong one first, so a search that took the first
         // match without regard to case would expand SHOP instead of shop.
         s.catalogs = {"SHOP", "shop"};
         // Keeps only the first table, Customers. The other tables and all views go, which leaves
         // the Views folder empty and the outline short.
         s.tables.resize(1);
       },
       [](DBConnection& k) { k.currentDatabase = "shop"; },
       "0+ Tree Source\n  1 SHOP\n  1+ shop\n    3+ Tables\n      2 Customers\n        5 Fields\n          4 ID\n"
       "          4 Name\n        7 Indexes\n          6 PK_Customers\n          6 IX_Name_City\n"
       "          6 IX_Name_City\n    9 Views\n",
       {}},
      {"a current database that no catalog spells so: the first that differs in case only",
       [](TreeTestSchema& s) {
         // "Shop" equals neither spelling exactly, so the list order decides: SHOP comes before
         // shop and gets the folders.
         s.catalogs = {"master", "SHOP", "shop"};
         s.tables.resize(1);
       },
       [](DBConnection& k) { k.currentDatabase = "Shop"; },
       "0+ Tree Source\n  1 master\n  1+ SHOP\n    3+ Tables\n      2 Customers\n        5 Fields\n          4 ID\n"
       "          4 Name\n        7 Indexes\n          6 PK_Customers\n          6 IX_Name_City\n"
       "          6 IX_Name_City\n    9 Views\n  1 shop\n",
       {}},
      {"NULL in capitals: the root and its databases only",
       [](TreeTestSchema&) {},
       [](DBConnection& k) { k.currentDatabase = "NULL"; },
       "0+ Tree Source\n  1 master\n  1 shop\n",
       {}},
      {"no current database: the provider's current catalog",
       [](TreeTestSchema& s) { s.tables.resize(1); },
       [](DBConnection& k) { k.currentDatabase.clear(); },
       "0+ Tree Source\n  1+ master\n    3+ Tables\n      2 Customers\n        5 Fields\n          4 ID\n"
       "          4 Name\n        7 Indexes\n          6 PK_Customers\n          6 IX_Name_City\n"
       "          6 IX_Name_City\n    9 Views\n  1 shop\n",
       {}},
      {"no data source name: a message box and DATABASES",
       [](TreeTestSchema& s) { s.dataSourceName.reset(); },
       [](DBConnection& k) { k.currentDatabase = "null"; },
       "0+ DATABASES\n  1 master\n  1 shop\n",
       {"Get Datasource Name Error!"}},
      {"no table list: empty folders, nothing expanded",
       [](TreeTestSchema& s) { s.tablesSupported = false; },
       [](DBConnection& k) { k.currentDatabase = "shop"; },
       "0 Tree Source\n  1 master\n  1 shop\n    3 Tables\n    9 Views\n",
       {}},
      {"the workbook provider: the file is the one database, without .xls",
       [](TreeTestSchema& s) {
         // With no catalog list, the database item has to come from the file name: the root shows
         // "/data/book.xls" and the database below it "/data/book".
         s.dataSourceName = "/data/book.xls";
         s.catalogsSupported = false;
         // Each worksheet is listed as "<sheet>$" beside the table over it: only the tables show.
         s.tables = {{"", "Sheet1$", "TABLE", {"A"}, {}},
                     {"", "My Prices$", "TABLE", {"Item", "Price"}, {}},
                     {"", "My_Prices", "TABLE", {"Item", "Price"}, {}}};
       },
       [](DBConnection& k) {
         // The provider name is given in lower case here, so the workbook rules must not depend on
         // its usual spelling.
         k.provider = "microsoft.jet.oledb.4.0";
         k.dbmsType = kDbmsTypeExcel;
         // Has to equal the file name without its extension, or the folders would not stand under
         // the database item.
         k.currentDatabase = "/data/book";
       },
       "0+ /data/book.xls\n  1+ /data/book\n    3+ Tables\n      2 My_Prices\n        5 Fields\n          4 Item\n"
       "          4 Price\n        7 Indexes\n    9 Views\n",
       {}},
  };
  // One connect serves the whole table, as the cases test the reload and not the connecting.
  Connect("shop");
  for (const ReloadCase& k : cases) {
    SCOPED_TRACE(k.name);
    *schema = *ShopSchema();
    // Both changes come before the reload, and the script is cleared last, so that the message
    // boxes compared below come from this reload alone.
    k.schemaChange(*schema);
    c.Tree(kSourceSide).UpdateConnection(k.connectionChange);
    c.Scripted().Clear();
    c.Tree(kSourceSide).ReloadTree();
    // The shown tree is compared first because the next line reads the details into the same
    // model.
    EXPECT_EQ(ShownOutline(), WithoutDetails(k.outline));
    EXPECT_EQ(SourceOutline(), k.outline);
    EXPECT_EQ(c.Scripted().MessageTexts(), k.messageBoxes);
  }
}

// A catalog list that cannot be read does not stop the connect: the provider's own error text is
// logged and the tree is still built, with a root and the two folders.
TEST_F(TreeModelTest, CatalogListFailingLogsTheProviderText) {
  // Set before connecting, because the connect itself fills the tree from the catalog list.
  schema->catalogsSupported = false;
  Connect("shop");
  // The root is the item with index 0 even when no database could be listed.
  EXPECT_EQ(c.Tree(kSourceSide).Items()->root, 0);
  const std::vector<std::string> lines = c.Messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Tree test provider: no catalogs"), lines.end());
  // No database item: the folders stand at the top level beside the root.
  EXPECT_EQ(c.Tree(kSourceSide).Items()->topLevel.size(), 3u);
}

// The schema's "  Tree DBMS  " and version "1.0" become "Tree DBMS[1.0]": the blanks go and the
// version follows in brackets. The same text serves as the side's DBMS name and as its folder
// title.
TEST_F(TreeModelTest, DbmsNameIsTrimmedAndFollowedByTheVersion) {
  Connect("shop");
  EXPECT_EQ(c.SourceDbmsName, "Tree DBMS[1.0]");
  EXPECT_EQ(c.FolderTitle(kSourceSide), "Tree DBMS[1.0]");
  const std::vector<std::string> lines = c.Messages();
  // The whole log is compared, so one extra line written during a normal connect fails the test.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Connect Source Database!", "RESULT: The operation completed SUCCESSFULLY"}));
  const DBConnection k = c.Connection(kSourceSide);
  EXPECT_EQ(k.side, 0);
  EXPECT_EQ(k.dbmsType, kDbmsTypeSqlServer);
  EXPECT_EQ(k.user, "tester");
  // No copy of the password stays with the connection: the accepted settings keep the one
  // every reconnect starts from.
  EXPECT_TRUE(k.password.empty());
  EXPECT_EQ(c.SideSettings(kSourceSide).PassWord, "S3cret!pw");
  EXPECT_EQ(k.provider, kTreeTestProgId);
  EXPECT_EQ(k.currentDatabase, "shop");
  // The side and its connection record must hold the same session object, not two sessions to one
  // server.
  EXPECT_EQ(c.SideSession(kSourceSide), k.session);
}

// The title has a fallback in two stages. On a first connect without a name, the text of the
// version query is used; once a name is known, a later connect without one keeps it.
TEST_F(TreeModelTest, WithoutADbmsNameTheVersionQueryNamesTheSide) {
  schema->dbmsName.reset();
  Connect("shop");
  EXPECT_EQ(c.FolderTitle(kSourceSide), "Tree Test Server 2.5");
  // The missing name is logged as an error, yet the connect as a whole still ends in success.
  EXPECT_EQ(c.Messages(), (std::vector<std::string>{"Connect Source Database!", "Get Source DBMS Name Error!",
                                                    "RESULT: The operation completed SUCCESSFULLY"}));
  // A later connect that reads no name keeps the previous one and adds no second version.
  *schema = *ShopSchema();
  // This connect reads a name again and sets the title to "Tree DBMS[1.0]", the previous value
  // which the next connect has to keep.
  Connect("shop");
  schema->dbmsName.reset();
  Connect("shop");
  // Neither "Tree Test Server 2.5" from the version query nor a doubled "Tree DBMS[1.0][1.0]".
  EXPECT_EQ(c.FolderTitle(kSourceSide), "Tree DBMS[1.0]");
}

// A missing version costs a log line and the bracketed part of the title, not the connection. The
// test uses the target side, so it also covers that side's wording and its side number 1.
TEST_F(TreeModelTest, MissingVersionIsLogged) {
  schema->dbmsVersion.reset();
  c.UpdateSideSettings(kTargetSide, [&](ConnectionSettings& settings) { settings = TestSide("shop"); });
  c.ConnectTarget();
  EXPECT_EQ(c.FolderTitle(kTargetSide), "Tree DBMS");
  EXPECT_EQ(c.Messages(), (std::vector<std::string>{"Connect Target Database!", "Get Target DBMS Version Error!",
                                                    "RESULT: The operation completed SUCCESSFULLY"}));
  EXPECT_EQ(c.Connection(kTargetSide).dbmsType, kDbmsTypeExcel);
  EXPECT_EQ(c.Connection(kTargetSide).side, 1);
}

// The sides connect independently: one ConnectCommand tries both, and a source that fails leaves
// the target's connect to go on.
TEST_F(TreeModelTest, UnregisteredSourceProviderShowsTheErrorsAndTheTargetStillConnects) {
  c.UpdateSideSettings(kSourceSide,
                       [&](ConnectionSettings& settings) { settings = TestSide("shop", "No.Such.Provider"); });
  c.UpdateSideSettings(kTargetSide, [&](ConnectionSettings& settings) { settings = TestSide("shop"); });
  c.ConnectCommand();
  EXPECT_EQ(c.Tips(), std::vector<std::string>{
                          "Source Connection error! Please comfirm source database connection properties !"});
  EXPECT_EQ(c.Scripted().MessageTexts(), std::vector<std::string>{"Source Connection error!"});
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);
  // Side -1 marks a connection record that belongs to no connected side; a connected source has 0
  // and a connected target 1.
  EXPECT_EQ(c.Connection(kSourceSide).side, -1);
  EXPECT_NE(c.SideSession(kTargetSide), nullptr);
  EXPECT_EQ(c.Connection(kTargetSide).side, 1);
  const std::vector<std::string> lines = c.Messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Connect Target Database!"), lines.end());
  // The failed source logs no "Connect Source Database!" line; its failure shows in the tip and
  // the message box instead.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Connect Source Database!"), lines.end());
  ExpectNoPasswordAnywhere();
}

// After a failed reconnect the tree and title remain as they were, for the user to look at, while
// the session is gone and operations on the side must refuse to run.
TEST_F(TreeModelTest, FailedSecondConnectKeepsTheItemsButTheSideIsNotConnected) {
  Connect("shop");
  std::shared_ptr<Session> old = c.SideSession(kSourceSide);
  // The weak pointer watches the session without keeping it alive. The test's own strong reference
  // is dropped on the next line, or the session could never expire.
  std::weak_ptr<Session> oldWeak = old;
  old.reset();
  // Both sides use the one shared schema, so this makes source and target fail alike, which gives
  // the two message boxes below.
  schema->failInitialize = true;
  c.UpdateSideSettings(kTargetSide, [&](ConnectionSettings& settings) { settings = TestSide("shop"); });
  c.Scripted().Clear();
  c.ConnectCommand();
  EXPECT_TRUE(oldWeak.expired());  // the old objects were released first
  EXPECT_EQ(ShownOutline(), WithoutDetails(kShopOutline));
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);
  EXPECT_EQ(c.Connection(kSourceSide).side, -1);
  EXPECT_EQ(c.Scripted().MessageTexts(),
            (std::vector<std::string>{"Source Connection error!", "Target Connection error!"}));
  EXPECT_EQ(c.FolderTitle(kSourceSide), "Tree DBMS[1.0]");  // the title keeps its previous value
  // The session passed here is null; the call must report that through the log and return false.
  EXPECT_FALSE(ExecuteSql(c, c.SideSession(kSourceSide), "select 1", Report::Outcome));
  EXPECT_EQ(c.Messages().back(), "No Connection!");
  // A switch of database on the unconnected side fails and asks for no follow-up, so the caller
  // has no tree to reload.
  const SideResult used = MSSQL_UseDatabase(c, "master", kSourceSide);
  EXPECT_FALSE(used.ok);
  EXPECT_EQ(used.followUp, SideFollowUp::None);
  EXPECT_EQ(c.ConnectedDatabase(kTargetSide), "");
}

// Walks through the three answers to a connect while tasks run: Cancel leaves the state at
// Processing, Ok moves it to StopRequested, and a further connect in that state gives a notice.
// The side stays unconnected throughout; stopping the tasks does not start the connect.
TEST_F(TreeModelTest, ConnectWhileTasksRunAsksAndCancelKeepsTheState) {
  c.UpdateSideSettings(kSourceSide, [&](ConnectionSettings& settings) { settings = TestSide("shop"); });
  // The state is set by hand and no task runs, so nothing but the command under test changes it.
  c.ControllerState = RunnerState::Processing;
  // The answer has to be queued before the command, which asks its question while it runs.
  c.Scripted().QueueAnswer(PromptAnswer::Cancel);
  c.ConnectCommand();
  EXPECT_EQ(c.ControllerState.load(), RunnerState::Processing);
  EXPECT_EQ(c.Scripted().MessageTexts(), std::vector<std::string>{"Some Tasks is Processing, STOP ALL?"});
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);

  c.Scripted().QueueAnswer(PromptAnswer::Ok);
  c.ConnectCommand();
  EXPECT_EQ(c.ControllerState.load(), RunnerState::StopRequested);
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);

  // Drops the earlier questions, so the next comparison sees the notice alone.
  c.Scripted().Clear();
  c.ConnectCommand();
  EXPECT_EQ(c.Scripted().MessageTexts(), std::vector<std::string>{"Some Tasks is Stopping, Please try again later!!!"});
  EXPECT_EQ(c.SideSession(kSourceSide), nullptr);
  EXPECT_TRUE(c.Messages().empty());
  // No task exists that would end and return the state to Idle, so the test does it.
  c.ControllerState = RunnerState::Idle;
}

// Checks MenuStateForSelection as a plain function of level and side; nothing is connected. Levels
// are the numbers used in the outlines, and side is 0 for the source, 1 for the target and -1 for
// no connection.
TEST_F(TreeModelTest, MenuStateByLevelAndSide) {
  struct Case {
    int level;
    int side;
    int visibleTopMenu;
    std::vector<std::pair<int, bool>> items;
  };
  // At levels 0 and 1 the listed items are true for the target alone. A table (2) and a view (8)
  // differ only on the target side; on the source both give 32776. Without a side they still name
  // top menu 4 but list no items. The folder and field levels give -1 and an empty list.
  const std::vector<Case> cases = {
      {0, 1, 2, {{32775, true}}},
      {0, 0, 2, {{32775, false}}},
      {0, -1, 2, {{32775, false}}},
      {1, 1, 3, {{32772, true}, {32773, true}, {32790, true}}},
      {1, 0, 3, {{32772, false}, {32773, false}, {32790, false}}},
      {1, -1, 3, {{32772, false}, {32773, false}, {32790, false}}},
      {2, 1, 4, {{32787, true}, {32789, true}, {32788, false}, {32776, false}}},
      {2, 0, 4, {{32776, true}, {32787, false}, {32788, false}, {32789, false}}},
      {2, -1, 4, {}},
      {8, 1, 4, {{32788, true}, {32787, false}, {32776, false}, {32789, false}}},
      {8, 0, 4, {{32776, true}, {32787, false}, {32788, false}, {32789, false}}},
      {8, -1, 4, {}},
      {3, 1, -1, {}},
      {4, 0, -1, {}},
      {9, 1, -1, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("level " + std::to_string(k.level) + " side " + std::to_string(k.side));
    const TreeMenuState state = MenuStateForSelection(k.level, k.side);
    EXPECT_EQ(state.visibleTopMenu, k.visibleTopMenu);
    // The lists are compared as vectors, so the order of the items counts as well as their values.
    EXPECT_EQ(state.items, k.items);
  }
}

TEST_F(TreeModelTest, SelectionGivesLevelLabelParentAndGrandparent) {
  Connect("shop");
  // Selection by path goes by the labels from the root down, the same texts the outline shows.
  ASSERT_TRUE(c.Tree(kSourceSide).SelectPath({"Tree Source", "shop", "Tables", "Customers"}));
  std::optional<SelectedTreeItem> item = c.SelectedItem(kSourceSide);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->level, kLevelTable);
  EXPECT_EQ(item->text, "Customers");
  EXPECT_EQ(item->parentText, "Tables");
  EXPECT_EQ(item->grandparentText, "shop");
  // An id of an earlier generation is refused after a reload.
  const uint64_t generation = c.Tree(kSourceSide).Items()->generation;
  // The reload starts a new generation, so an id from before it may now stand for another item;
  // passing the old generation along is what lets Select refuse it.
  c.Tree(kSourceSide).ReloadTree();
  EXPECT_FALSE(c.Tree(kSourceSide).Select(generation, item->id));
  EXPECT_FALSE(c.SelectedItem(kSourceSide));
  // A removed item (a moved drag) takes its children and the selection with it.
  ASSERT_TRUE(c.Tree(kSourceSide).SelectPath({"Tree Source", "shop", "Tables", "Customers", "Fields"}));
  // The selected item is the Fields folder below Customers, so removing the table must clear a
  // selection that lies deeper than the removed item.
  ASSERT_TRUE(
      c.Tree(kSourceSide)
          .RemoveItem(c.Tree(kSourceSide).Items()->FindPath({"Tree Source", "shop", "Tables", "Customers"}).value()));
  EXPECT_FALSE(c.SelectedItem(kSourceSide));
  EXPECT_EQ(c.Tree(kSourceSide).ChildLabels(*c.Tree(kSourceSide).Items()->FindPath({"Tree Source", "shop", "Tables"})),
            (std::vector<std::string>{"Order Details", "Sheet1$"}));
}

// The listener is called once, on the thread that ran the reload, with a complete tree. A receiver
// with thread rules of its own therefore has to pass the items on itself.
TEST_F(TreeModelTest, ReloadOnAnotherThreadHandsOverTheFinishedItemsOnce) {
  Connect("shop");
  std::mutex mutex;
  std::vector<std::string> handed;
  std::vector<std::thread::id> threads;
  // The items come as a shared pointer to const, so the listener can read them without locking the
  // model. The mutex guards the test's two vectors, which are filled from the other thread.
  auto listener = std::make_shared<SchemaTreeModel::Listener>([&](std::shared_ptr<const TreeItems> items) {
    std::lock_guard<std::mutex> lock(mutex);
    handed.push_back(Outline(*items));
    threads.push_back(std::this_thread::get_id());
  });
  // Set after the connect, so that the connect's own reload is not counted among the calls.
  c.Tree(kSourceSide).SetListener(listener);
  std::thread runner([&] { c.ReloadSideTree(kSourceSide); });
  // Read before join: a joined thread reports the empty id, which would match no thread.
  const std::thread::id runnerId = runner.get_id();
  runner.join();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], WithoutDetails(kShopOutline));
  EXPECT_EQ(threads[0], runnerId);
  EXPECT_FALSE(c.Tree(kSourceSide).IsLoading());
}

// A double click on a database item sends the switch and makes that database current in both the
// connection record and the tree.
TEST_F(TreeModelTest, DoubleClickOnADatabaseOfTheTestProviderRunsTheSwitch) {
  Connect("shop");
  ASSERT_TRUE(c.Tree(kSourceSide).SelectPath({"Tree Source", "master"}));
  c.Sides().DoubleClickSelected(kSourceSide);
  const std::vector<std::string> lines = c.Messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Select Database [master]"), lines.end());
  // The test provider refuses the statement; its text is logged, the tree still follows.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Tree test provider: statement refused"), lines.end());
  EXPECT_EQ(c.Connection(kSourceSide).currentDatabase, "master");
  EXPECT_EQ(c.Tree(kSourceSide).Items()->currentDatabase,
            *c.Tree(kSourceSide).Items()->FindPath({"Tree Source", "master"}));
  // Other levels do nothing.
  ASSERT_TRUE(c.Tree(kSourceSide).SelectPath({"Tree Source"}));
  // On the root item the double click must not even log, so the unchanged number of messages is
  // the check.
  const size_t before = c.Messages().size();
  c.Sides().DoubleClickSelected(kSourceSide);
  EXPECT_EQ(c.Messages().size(), before);
}

// What the window's selections name in a request, and the names a tree shows for a request
// built from names.
TEST_F(TreeModelTest, ASelectionNamesItsKindDatabaseAndObject) {
  Connect("shop");
  // Gives a path to select and the object it should name. Folders and databases carry no object
  // name, and anything below a table is a Part with both names empty, so a request cannot mistake
  // a field or index for its table.
  struct Case {
    std::vector<std::string> path;
    NamedObject named;
  };
  const std::string root = "Tree Source";
  const Case cases[] = {
      {{root}, {ObjectKind::DataSource, "", ""}},
      {{root, "master"}, {ObjectKind::Database, "master", ""}},
      {{root, "shop"}, {ObjectKind::Database, "shop", ""}},
      {{root, "shop", "Tables"}, {ObjectKind::Tables, "shop", ""}},
      {{root, "shop", "Views"}, {ObjectKind::Views, "shop", ""}},
      {{root, "shop", "Tables", "Customers"}, {ObjectKind::Table, "shop", "Customers"}},
      {{root, "shop", "Views", "Upper View"}, {ObjectKind::View, "shop", "Upper View"}},
      {{root, "shop", "Tables", "Customers", "Fields"}, {ObjectKind::Part, "", ""}},
      {{root, "shop", "Tables", "Customers", "Fields", "ID"}, {ObjectKind::Part, "", ""}},
      {{root, "shop", "Tables", "Customers", "Indexes"}, {ObjectKind::Part, "", ""}},
      {{root, "shop", "Tables", "Customers", "Indexes", "PK_Customers"}, {ObjectKind::Part, "", ""}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path.back());
    ASSERT_TRUE(c.Tree(kSourceSide).SelectPath(row.path));
    EXPECT_EQ(NamedObjectOf(c.Tree(kSourceSide).SelectedItem()), row.named);
  }
  // Nothing selected names nothing; the request of a pair keeps each side apart.
  EXPECT_EQ(NamedObjectOf(std::nullopt), NamedObject{});
  // The last row of the table above is still selected in the source tree, an index, hence Part.
  // The target tree was never filled and has no selection, hence None.
  const MigrationRequest request = MigrationRequestFor(c.SelectedItem(kSourceSide), c.SelectedItem(kTargetSide));
  EXPECT_EQ(request.source.kind, ObjectKind::Part);
  EXPECT_EQ(request.target.kind, ObjectKind::None);
  // A backup request carries the selected object as its target, although the selection comes from
  // the source tree.
  EXPECT_EQ(BackupRequestFor(c.SelectedItem(kSourceSide)).target.kind, ObjectKind::Part);

  EXPECT_EQ(CurrentDatabaseName(c.Tree(kSourceSide)), "shop");
  // The first database in list order, which here is not the current one.
  EXPECT_EQ(FirstDatabaseName(c.Tree(kSourceSide)), "master");
  EXPECT_EQ(CurrentDatabaseObject(c.Tree(kSourceSide), "Customers"),
            (NamedObject{ObjectKind::Table, "shop", "Customers"}));
  EXPECT_EQ(CurrentDatabaseObject(c.Tree(kSourceSide), "v1"), (NamedObject{ObjectKind::View, "shop", "v1"}));
  // Names with a blank or a "$" are found as they are spelt.
  EXPECT_EQ(CurrentDatabaseObject(c.Tree(kSourceSide), "Order Details"),
            (NamedObject{ObjectKind::Table, "shop", "Order Details"}));
  EXPECT_EQ(CurrentDatabaseObject(c.Tree(kSourceSide), "Sheet1$"), (NamedObject{ObjectKind::Table, "shop", "Sheet1$"}));
  // What the tree does not show is not found: a database, a field, a case changed, a name cut.
  for (const char* name : {"master", "ID", "customers", "Sheet1", "Order"})
    EXPECT_FALSE(CurrentDatabaseObject(c.Tree(kSourceSide), name)) << name;
  // A tree without items shows no names.
  EXPECT_FALSE(CurrentDatabaseName(c.Tree(kTargetSide)));
  EXPECT_FALSE(FirstDatabaseName(c.Tree(kTargetSide)));
  EXPECT_FALSE(CurrentDatabaseObject(c.Tree(kTargetSide), "Customers"));
}

// The sides without a migration controller: a plain controller logs and prompts, the hooks
// receive the display name and the folder title, and Settle carries out what an operation left
// to do (and only that), returning the operation's own outcome.
TEST_F(TreeModelTest, TheSidesAloneConnectAndSettleWhatAnOperationLeft) {
  TestController plain;
  SessionSettings settings;
  settings.UpdateSide(kSourceSide, [](ConnectionSettings& side) { side = TestSide("shop"); });
  std::vector<std::string> steps;
  // The hooks are given by position: folder title, display name, wait, connection dialog. All four
  // write to `steps`, so the test can check their order as well as their arguments.
  SessionSides sides(
      plain, settings,
      SessionSides::Hooks{
          [&](Side side, const std::string& title) { steps.push_back("title " + std::to_string(side) + " " + title); },
          [&](Side side, const std::string& name) { steps.push_back("name " + std::to_string(side) + " " + name); },
          [&](std::chrono::milliseconds wait) { steps.push_back(std::to_string(wait.count()) + " ms"); },
          [&] { steps.push_back("connection dialog"); },
      });
  sides.ConnectSource();
  EXPECT_EQ(Outline(*sides.Tree(kSourceSide).Items()), WithoutDetails(kShopOutline));
  LoadAllDetails(sides.Tree(kSourceSide));
  EXPECT_EQ(Outline(*sides.Tree(kSourceSide).Items()), kShopOutline);
  // The name hook runs before the title hook, both with the finished text.
  EXPECT_EQ(steps, (std::vector<std::string>{"name 0 Tree DBMS[1.0]", "title 0 Tree DBMS[1.0]"}));
  EXPECT_EQ(sides.DbmsName(kSourceSide), "Tree DBMS[1.0]");
  EXPECT_EQ(plain.Messages(),
            (std::vector<std::string>{"Connect Source Database!", "RESULT: The operation completed SUCCESSFULLY"}));
  EXPECT_EQ(&sides.GetController(), &plain);

  steps.clear();
  const uint64_t generation = sides.Tree(kSourceSide).Items()->generation;
  // The pair is the operation's outcome and what it left to do. With nothing left, the generation
  // must stay the same, which shows that no reload took place.
  EXPECT_TRUE(sides.Settle(kSourceSide, {true, SideFollowUp::None}));
  EXPECT_EQ(sides.Tree(kSourceSide).Items()->generation, generation);
  // A failed operation that still leaves a reload: the tree is rebuilt, the failure returned.
  EXPECT_FALSE(sides.Settle(kSourceSide, {false, SideFollowUp::ReloadTree}));
  EXPECT_GT(sides.Tree(kSourceSide).Items()->generation, generation);
  EXPECT_EQ(Outline(*sides.Tree(kSourceSide).Items()), WithoutDetails(kShopOutline));
  // A reload alone does not call the name or title hook; those belong to connecting.
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(sides.Settle(kTargetSide, {true, SideFollowUp::OpenConnectionDialog}));
  // The wait is handed to the hook as a duration, so the test sees "3 ms" in the list in place of
  // a pause.
  sides.WaitAfterStopRequest(std::chrono::milliseconds(3));
  EXPECT_EQ(steps, (std::vector<std::string>{"connection dialog", "3 ms"}));
  EXPECT_EQ(sides.Tree(kTargetSide).Items()->items.size(), 0u);  // the target was never touched
}

}  // namespace
}  // namespace transita::test
