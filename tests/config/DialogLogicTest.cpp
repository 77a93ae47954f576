// The connection dialog's and the driver check's headless logic: provider lists, what a
// provider change discovers (FreeTDS aliases, odbc.ini data sources), the picker's filters,
// the default workbook's path and the driver check's geometry.
#include <gtest/gtest.h>

#include "config/ConnectionDialogLogic.h"
#include "drivercheck/DriverCheckLayout.h"
#include "platform/ProgramDirectory.h"
#include "platform/odbc/TestFiles.h"

namespace transita {
namespace {

using testing_odbc::ScopedEnv;
using testing_odbc::TempDir;

// Exercises the headless functions behind the connection dialog and the driver check window. The
// first group calls list, index, filter and path helpers directly, with at most the program
// directory overridden. The fixture-based group first writes FreeTDS and ODBC configuration into a
// temporary directory and points the environment at it, and then ProviderChangeChoices turns a
// provider name into names, a selection, a label and an edit text. The last test computes one
// layout and checks how its rectangles relate to each other.
TEST(ConnectionDialogLists, ProviderListsAreSortedAndLookedUpWithoutCase) {
  EXPECT_EQ(ProviderListForDbmsType("mssql"),
            (std::vector<std::string>{"Microsoft OLE DB Provider for ODBC Divers",
                                      "Microsoft OLE DB Provider for SQL Server", "TCP/IP:Port"}));
  EXPECT_EQ(ProviderListForDbmsType("EXCEL"),
            (std::vector<std::string>{"Driver do Microsoft Excel", "Microsoft Excel Driver",
                                      "Microsoft Jet 3.51 OLE DB Provider", "Microsoft Jet 4.0 OLE DB Provider",
                                      "Microsoft Office 12.0 Access Database Engine OLE DB Provider"}));
  EXPECT_TRUE(ProviderListForDbmsType("Oracle").empty());
  EXPECT_EQ(DbmsTypeList()[kSourceDbmsTypeIndex], "MSSQL");
  EXPECT_EQ(DbmsTypeList()[kTargetDbmsTypeIndex], "Excel");
  EXPECT_EQ(DbmsTypeList().size(), 8u);
}

TEST(ConnectionDialogLists, ProviderSelectionAndPrefixLookup) {
  const std::vector<std::string> providers = ProviderListForDbmsType("Excel");
  // Indexes refer to the sorted Excel list, where 0 is "Driver do Microsoft Excel", 1 the Excel
  // Driver, and 2 and 3 the two Jet entries. A name missing from the list falls back to 0, just as
  // an empty one does.
  struct Case {
    std::string provider;
    int index;
  } cases[] = {
      {"", 0},  // no file: entry 0
      {"microsoft jet 4.0 ole db provider", 3},
      {"Microsoft Excel Driver", 1},
      {"SomeProgID.1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectProviderIndex(providers, c.provider), c.index) << c.provider;
  // An empty list has no entry 0 to fall back on, so the answer is -1.
  EXPECT_EQ(SelectProviderIndex({}, "x"), -1);
  // Both Jet entries, 2 and 3, match this prefix and the lower index wins. In the next check
  // "Access" occurs inside entry 4 but not at its start, so it does not count.
  EXPECT_EQ(FindEntryBeginningWith(providers, "microsoft j"), 2);
  EXPECT_EQ(FindEntryBeginningWith(providers, "Access"), -1);
  // Sorted boxes ignore case; a new entry goes to its place.
  const std::vector<std::string> sorted = {"alpha", "Beta", "gamma"};
  // "BETA2" sorts after "Beta" and before "gamma", hence 2. A case-sensitive comparison would put
  // it before "alpha", at 0.
  EXPECT_EQ(SortedInsertPosition(sorted, "BETA2"), 2u);
  EXPECT_EQ(SortedInsertPosition(sorted, "/tmp/x.xls"), 0u);
}

TEST(ConnectionDialogLists, PickerFiltersFollowTheGroupCaption) {
  using Filters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(DatabaseFileRequest("Excel").filters, (Filters{{"Excel File", "*.xls;*.xlsx;*.xlsm"}}));
  EXPECT_EQ(DatabaseFileRequest("access").filters, (Filters{{"Access File", "*.mdb"}}));
  // A type that is neither Excel nor Access gets both file filters, preceded by one that combines
  // their patterns.
  EXPECT_EQ(
      DatabaseFileRequest("MSSQL").filters,
      (Filters{{"All", "*.mdb;*.xls;*.xlsx;*.xlsm"}, {"Access File", "*.mdb"}, {"Excel File", "*.xls;*.xlsx;*.xlsm"}}));
  SetProgramDirectoryForTesting("/opt/transita");
  const FileDialogRequest request = DatabaseFileRequest("Excel");
  // The override outlives this test unless it is cleared, and it may be cleared only after the
  // request has been built from it.
  SetProgramDirectoryForTesting("");
  EXPECT_EQ(request.title, "Open the database file");
  // The work folder, named in full: not whatever directory is current.
  EXPECT_EQ(request.directory, "/opt/transita/");
}

TEST(ConnectionDialogLists, DefaultWorkbookLiesBesideTheCurrentDatabase) {
  EXPECT_EQ(DefaultWorkbookPath("", "/opt/transita/"), "/opt/transita/Excel_New.xls");
  // The last path component is dropped even without an extension. A bare name such as "sales" has
  // no folder, so the next check falls back to the second argument.
  EXPECT_EQ(DefaultWorkbookPath("/data/books/sales", "/opt/transita/"), "/data/books/Excel_New.xls");
  EXPECT_EQ(DefaultWorkbookPath("sales", "/opt/transita/"), "/opt/transita/Excel_New.xls");
  // An .xlsx database with the Office 12.0 provider gives an .xlsx default; the calls above pass
  // no provider and give .xls.
  EXPECT_EQ(DefaultWorkbookPath("/data/books/sales.xlsx", "/opt/transita/",
                                "Microsoft Office 12.0 Access Database Engine OLE DB Provider"),
            "/data/books/Excel_New.xlsx");
}

// A machine's discovery files: FreeTDS's configuration and the user's odbc.ini.
class DiscoveryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The aliases are deliberately out of order, so the sorted result expected later cannot come
    // from file order. The [global] section holds defaults and must not show up as an alias.
    m_env.Set("FREETDSCONF", m_dir.Write("freetds.conf",
                                         "[global]\n  tds version = 7.4\n[zeta]\n  host = 10.0.0.9\n"
                                         "[buildhost]\n  host = 127.0.0.1\n  port = 1433\n[alpha]\n  host = a\n"));
    m_env.Set("FREETDS", std::nullopt);
    m_env.Set("HOME", m_dir.Path());
    // unixODBC looks in this directory for odbcinst.ini and the system odbc.ini, so both are
    // written under etc. ODBCINI names the user's file separately.
    m_env.Set("ODBCSYSINI", m_dir / "etc");
    m_env.Set("ODBCINSTINI", std::nullopt);
    m_dir.Write("etc/odbcinst.ini",
                "[SQL Server]\nDriver=/usr/lib/libtdsodbc.so\n[Microsoft Excel Driver]\nDriver=/usr/lib/libxls.so\n"
                "[MariaDB]\nDriver=/usr/lib/libmaodbc.so\n");
    m_dir.Write("etc/odbc.ini", "[SystemSales]\nDriver=SQL Server\nServer=s\n");
    // Warehouse stands in the list section and in a section of its own, yet must be offered once.
    // Books, maria and Archive have only their own sections and must still be found.
    m_env.Set("ODBCINI", m_dir.Write("user-odbc.ini",
                                     "[ODBC Data Sources]\nWarehouse=SQL Server\n"
                                     "[Warehouse]\nDriver=SQL Server\n[Books]\nDriver=Microsoft Excel Driver\n"
                                     "[maria]\nDriver=MariaDB\n[Archive]\nDriver=SQL Server Native\n"));
  }
  NameDiscovery Discovery(const std::string& computer) {
    NameDiscovery d;
    d.computerName = computer;
    return d;
  }

  // Members are destroyed in reverse order, so m_env goes before the directory its values point
  // into.
  TempDir m_dir;
  ScopedEnv m_env;
};

TEST_F(DiscoveryFiles, SqlServerProviderListsTheAliasesWithThisComputersSelected) {
  const SourceNameChoices choices =
      ProviderChangeChoices("Microsoft OLE DB Provider for SQL Server", "MSSQL", Discovery("buildhost.example"));
  // The machine running the test may have aliases of its own, which are filtered out before
  // comparing.
  EXPECT_EQ(testing_odbc::WithoutSystemAliases(choices.names),
            (std::vector<std::string>{"alpha", "buildhost", "zeta"}));
  ASSERT_GE(choices.selected, 0);
  // The selection is an index into the unfiltered names, so it is looked up there. The assertion
  // before it keeps -1 from being used as an index.
  EXPECT_EQ(choices.names[choices.selected], "buildhost");
  EXPECT_EQ(choices.label, "Source Name");
  EXPECT_FALSE(choices.editText);
  EXPECT_EQ(ProviderChangeChoices("microsoft ole db provider for sql server", "MSSQL", Discovery("other")).selected,
            -1);
}

TEST_F(DiscoveryFiles, OdbcProvidersListTheDataSourcesOfTheirDriver) {
  struct Case {
    std::string provider, type;
    std::vector<std::string> names;
  } cases[] = {
      {"Microsoft OLE DB Provider for ODBC Divers", "MSSQL", {"Archive", "SystemSales", "Warehouse"}},
      {"Microsoft Excel Driver", "Excel", {"Books"}},
      {"Driver do Microsoft Excel", "Excel", {"Books"}},
  };
  for (const Case& c : cases) {
    const SourceNameChoices choices = ProviderChangeChoices(c.provider, c.type, Discovery("h"));
    EXPECT_EQ(choices.names, c.names) << c.provider;
    EXPECT_EQ(choices.selected, 0) << c.provider;
    EXPECT_EQ(choices.label, "Source Name") << c.provider;
  }
}

TEST_F(DiscoveryFiles, TcpIpAndOtherProviders) {
  const SourceNameChoices tcp = ProviderChangeChoices("TCP/IP:Port", "MSSQL", Discovery("h"));
  EXPECT_EQ(tcp.label, "Server:Port");
  EXPECT_EQ(tcp.editText, "127.0.0.1");
  EXPECT_TRUE(tcp.names.empty());
  for (const char* other : {"Microsoft Jet 4.0 OLE DB Provider", "SomeProgID"}) {
    const SourceNameChoices choices = ProviderChangeChoices(other, "Excel", Discovery("h"));
    // The label has no value at all here, unlike the other providers, which supply a text for it.
    EXPECT_FALSE(choices.label) << other;
    EXPECT_TRUE(choices.names.empty()) << other;
    EXPECT_EQ(choices.selected, -1) << other;
  }
}

TEST(DriverCheckLayout, RowsGroupsAndButtonsFollowTheRules) {
  const int w = kDriverCheckWidth;
  const DriverCheckLayout layout = LayoutDriverCheck(w, 3, 4, 40);
  ASSERT_EQ(layout.source.rows.size(), 3u);
  ASSERT_EQ(layout.target.rows.size(), 4u);
  const DriverCheckRowRects& first = layout.source.rows[0];
  EXPECT_EQ(first.name.x, 16);
  // The multiplication comes before the integer division; a width of 700 would give 16 + 400 =
  // 416.
  EXPECT_EQ(first.name.Right(), 16 + w * 4 / 7);
  EXPECT_EQ(first.installed.x, first.name.Right());
  EXPECT_EQ(first.installed.width, 80);
  EXPECT_EQ(first.usable.x, 16 + w * 6 / 7);
  EXPECT_GE(first.usable.width, 50);
  EXPECT_EQ(first.name.height, 20);
  // The row pitch equals the row height, so rows touch without a gap or overlap.
  EXPECT_EQ(layout.source.rows[1].name.y - first.name.y, 20);
  for (const DriverCheckGroupLayout* g : {&layout.source, &layout.target}) {
    EXPECT_EQ(g->link.x, w * 11 / 16);
    EXPECT_LE(g->link.Right(), g->group.Right());
    // In whole pixels this lets the link start exactly at the last row's bottom edge, but no
    // higher.
    EXPECT_GT(g->link.y, g->rows.back().name.Bottom() - 1);
    EXPECT_LE(g->link.Bottom(), g->group.Bottom());
    EXPECT_GE(g->note.y, g->group.Bottom());
    EXPECT_EQ(g->rows[0].name.y - g->group.y, 18);
  }
  EXPECT_GE(layout.target.group.y, layout.source.note.Bottom());
  EXPECT_EQ(layout.openConfig.width, 80);
  EXPECT_EQ(layout.cancel.height, 25);
  EXPECT_EQ(layout.cancel.Right(), w - 8);
  EXPECT_LT(layout.openConfig.Right(), layout.cancel.x);
  EXPECT_GE(layout.openConfig.y, layout.target.note.Bottom());
  EXPECT_GT(layout.height, layout.cancel.Bottom());
}

}  // namespace
}  // namespace transita
