// The workbook provider through the data access layer: opening by ProgID and its refusals, the
// data source properties, statements and rows read as text, the schema rowsets, workbooks read
// back by xlrd, the format's row limit, read-only workbooks and the writer lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ProviderTestSupport.h"
#include "dataaccess/DataAccess.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/OpenWorkbook.h"
#include "support/TempDir.h"
#include "support/TestController.h"
#include "xls/Error.h"
#include "xls/FileIo.h"
#include "xls/Reader.h"
#include "xls/XlsTestSupport.h"

using namespace transita;
using jettest::Connect;
using jettest::RunQuery;

namespace {

using ::testing::HasSubstr;

class JetProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = m_dir + "/book.xls";
    jettest::MakeEmptyWorkbook(m_path);
  }

  void MustRun(const std::shared_ptr<Session>& session, const std::string& sql) {
    ASSERT_TRUE(ExecuteSql(m_controller, session, sql, Report::Quiet)) << sql << "\n" << RunQuery(*session, sql).error;
  }

  std::vector<TableRecord> Tables(Session& session, const Restrictions& r = TableTypeRestriction("TABLE")) {
    SchemaRowset rowset;
    EXPECT_EQ(OpenSchemaRowset(session, SchemaId::Tables, r, rowset), S_OK);
    std::vector<TableRecord> out;
    TableRecord record;
    while (FetchNext(rowset, record)) out.push_back(record);
    return out;
  }

  std::vector<ColumnRecord> Columns(Session& session, const std::string& table) {
    SchemaRowset rowset;
    EXPECT_EQ(OpenSchemaRowset(session, SchemaId::Columns, ColumnsOfTable(table), rowset), S_OK);
    std::vector<ColumnRecord> out;
    ColumnRecord record;
    while (FetchNext(rowset, record)) out.push_back(record);
    return out;
  }

  transita::test::TempDir m_tmp{"xlstest"};
  std::string m_dir = m_tmp.Path(), m_path;
  test::TestController m_controller;
};

TEST_F(JetProviderTest, StatementsAndRowsThroughTheLayer) {
  jettest::Connection c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  MustRun(c.session, "Create Table Orders (`ID` Text ,`Name` Text ,`Qty` Long)");
  MustRun(c.session, "insert into Orders values ('1','O''Brien',12)");
  MustRun(c.session, "insert into Orders values ('2',NULL,NULL)");
  MustRun(c.session, "insert into Orders values ('3','Zoë',-4)");

  jettest::Query q = RunQuery(*c.session, "SELECT * FROM Orders WHERE Qty > 0 OR Name IS NULL");
  ASSERT_EQ(q.result, S_OK) << q.error;
  ASSERT_EQ(q.columns.size(), 3u);  // no bookmark column: ordinals 1..3
  EXPECT_EQ(q.columns[0].name, "ID");
  EXPECT_EQ(q.columns[0].ordinal, 1u);
  EXPECT_EQ(q.columns[0].type, DBTYPE_WSTR);
  EXPECT_EQ(q.columns[1].size, 255u);
  EXPECT_EQ(q.columns[2].type, DBTYPE_I4);  // as declared, as the COLUMNS rowset says
  const jettest::Rows expected = {{"1", "O'Brien", "12"}, {"2", std::nullopt, std::nullopt}};
  EXPECT_EQ(q.rows, expected);

  q = RunQuery(*c.session, "select count(*) from [Orders$]");
  ASSERT_EQ(q.result, S_OK) << q.error;
  EXPECT_EQ(q.rows, (jettest::Rows{{"3"}}));
  EXPECT_EQ(q.columns[0].type, DBTYPE_I4);
  q = RunQuery(*c.session, "select Qty, ID from Orders where ID = '3'");
  ASSERT_EQ(q.columns.size(), 2u);
  EXPECT_EQ(q.columns[0].type, DBTYPE_I4);
  EXPECT_EQ(q.columns[1].type, DBTYPE_WSTR);
  EXPECT_EQ(q.rows, (jettest::Rows{{"-4", "3"}}));

  // A refused statement fails with the engine's text, logged by ExecuteSql with reporting on.
  EXPECT_FALSE(ExecuteSql(m_controller, c.session, "select @@Version", Report::Outcome));
  EXPECT_TRUE(m_controller.Logged("syntax error")) << m_controller.Messages().back();
  EXPECT_FALSE(ExecuteSql(m_controller, c.session, "insert into Orders values ('4')", Report::Outcome));
  EXPECT_TRUE(m_controller.Logged("3 columns but 1 value was supplied")) << m_controller.Messages().back();
  // A command has no parameters to bind: a marker is refused, not taken for a null.
  EXPECT_FALSE(ExecuteSql(m_controller, c.session, "insert into Orders values (?,'x',1)", Report::Outcome));
  EXPECT_TRUE(m_controller.Logged("no value is bound to parameter 1")) << m_controller.Messages().back();
  EXPECT_TRUE(ExecuteSql(m_controller, c.session, "insert into Orders values ('4','x',1)", Report::Outcome));
  EXPECT_EQ(m_controller.Messages().back(), "RESULT: The operation completed SUCCESSFULLY");
}

// A CREATE or DROP keeps to the save points as INSERTs do: a migration of many tables does not
// rewrite the file per table. Right after a save it waits; once the save interval has passed
// the next one is saved; the release takes everything along. (A save renames a new file over
// the old one, so each save gives the path a new inode.)
TEST_F(JetProviderTest, ACreateOrDropWaitsForItsSavePointAsInsertsDo) {
  const auto inode = [&] {
    struct stat st {};
    return ::stat(m_path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  jettest::Connection c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  const auto opened = inode();
  MustRun(c.session, "Create Table A (`x` Text)");
  MustRun(c.session, "insert into A values ('1')");
  MustRun(c.session, "Create Table B (`x` Text)");
  EXPECT_EQ(inode(), opened);
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "B").hasSheet, false);  // the file as it was opened
  std::this_thread::sleep_for(jet::kMinSaveInterval + std::chrono::milliseconds(100));
  MustRun(c.session, "insert into B values ('2')");  // a few rows: no save point yet
  EXPECT_EQ(inode(), opened);
  MustRun(c.session, "Create Table C (`x` Text)");
  const auto created = inode();
  EXPECT_NE(created, opened);
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "B").Cell(1, 0), "2");
  MustRun(c.session, "Drop Table A");
  EXPECT_EQ(inode(), created);
  c.Release();  // the final save takes the rest along
  jettest::Connection again = Connect(m_path);
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(RunQuery(*again.session, "select * from B").rows, (jettest::Rows{{"2"}}));
  EXPECT_EQ(RunQuery(*again.session, "select count(*) from C").rows, (jettest::Rows{{"0"}}));
  EXPECT_EQ(RunQuery(*again.session, "select * from A").result, DB_E_NOTABLE);
}

TEST_F(JetProviderTest, DataSourceProperties) {
  jettest::Connection c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  DataSource& ds = *c.dataSource;
  EXPECT_EQ(GetDataSourceInfoText(ds, PropertySetId::DataSourceInfo, DBPROP_DBMSNAME), "Excel Workbook");
  EXPECT_EQ(GetDataSourceInfoText(ds, PropertySetId::DataSourceInfo, DBPROP_DBMSVER), "8.0");
  EXPECT_EQ(GetDataSourceInfoText(ds, PropertySetId::DataSourceInfo, DBPROP_DATASOURCENAME), m_path);
  // The name the target tree shows for the file: the path without ".xls".
  EXPECT_EQ(GetDataSourceInfoText(ds, PropertySetId::DataSource, DBPROP_CURRENTCATALOG), m_dir + "/book");
  EXPECT_EQ(GetDataSourceInfoText(ds, PropertySetId::DataSourceInfo, 9999), std::nullopt);
}

TEST_F(JetProviderTest, OpeningRefusalsHaveClearTexts) {
  const std::string text = m_dir + "/notes.xls";
  std::ofstream(text) << "just some text, no workbook";
  struct Case {
    std::string path, providerString, expected;
  } cases[] = {
      {m_dir + "/missing.xls", "Excel 8.0;HDR=Yes;", "missing.xls"},
      {text, "Excel 8.0;HDR=Yes;", "notes.xls"},
      {m_dir, "Excel 8.0;HDR=Yes;", "cannot be opened"},
      {"", "Excel 8.0;HDR=Yes;", "No workbook was named"},
      {m_path, "Excel 5.0;", "\"Excel 5.0\""},
      {m_path, "Excel 8.0;HDR=No;", "HDR=No"},
      {m_path, "", "does not name the file type"},
  };
  for (const Case& k : cases) {
    jettest::Connection c = Connect(k.path, k.providerString);
    EXPECT_FALSE(c) << k.path;
    EXPECT_THAT(c.error, HasSubstr(k.expected)) << k.path << " [" << k.providerString << "]: " << c.error;
  }
  // The missing file's text is the library's: it says why.
  jettest::Connection missing = Connect(m_dir + "/missing.xls");
  EXPECT_THAT(missing.error, HasSubstr("No such file"));
}

TEST_F(JetProviderTest, SchemaRowsets) {
  jettest::Connection c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  MustRun(c.session, "CREATE TABLE T (ID LONG, Name VARCHAR(255))");
  MustRun(c.session, "CREATE TABLE [Order Details] (Price CURRENCY, At DATETIME, Ok BIT, Note MEMO, Code VARCHAR(10))");

  std::vector<std::string> names;
  for (const TableRecord& t : Tables(*c.session)) {
    names.push_back(t.tableName);
    EXPECT_EQ(t.tableType, "TABLE");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Sheet3$", "T$", "Order Details$", "T", "Order_Details"}));
  EXPECT_TRUE(Tables(*c.session, TableTypeRestriction("VIEW")).empty());

  struct Expected {
    std::string name;
    uint32_t flags;
    DBType type;
    uint32_t length;
  };
  auto check = [&](const std::string& table, const std::vector<Expected>& expected) {
    const std::vector<ColumnRecord> columns = Columns(*c.session, table);
    ASSERT_EQ(columns.size(), expected.size()) << table;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(columns[i].columnName, expected[i].name) << table;
      EXPECT_EQ(columns[i].ordinalPosition, i + 1) << table;
      EXPECT_EQ(columns[i].columnFlags, expected[i].flags) << table << " " << expected[i].name;
      EXPECT_EQ(columns[i].dataType, expected[i].type) << table << " " << expected[i].name;
      EXPECT_EQ(columns[i].characterMaximumLength, expected[i].length) << table << " " << expected[i].name;
      EXPECT_FALSE(columns[i].columnHasDefault);
    }
  };
  check("T", {{"ID", 0x5A, DBTYPE_I4, 0}, {"Name", 0x4A, DBTYPE_WSTR, 255}});
  check("T$", {{"ID", 0x5A, DBTYPE_I4, 0}, {"Name", 0x4A, DBTYPE_WSTR, 255}});
  check("Order Details", {{"Price", 0x5A, DBTYPE_CY, 0},
                          {"At", 0x5A, DBTYPE_DATE, 0},
                          {"Ok", 0x5A, DBTYPE_BOOL, 0},
                          {"Note", 0xEA, DBTYPE_WSTR, 0},
                          {"Code", 0x4A, DBTYPE_WSTR, 10}});
  EXPECT_TRUE(Columns(*c.session, "NoSuchTable").empty());

  // Reopened from the file, the types come from the first rows: numbers are doubles, a text
  // past 255 characters makes a long text column.
  MustRun(c.session, "INSERT INTO T VALUES (7, '" + std::string(300, 'x') + "')");
  c.Release();
  c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  check("T", {{"ID", 0x5A, DBTYPE_R8, 0}, {"Name", 0xEA, DBTYPE_WSTR, 0}});

  SchemaRowset indexes;
  ASSERT_EQ(OpenSchemaRowset(*c.session, SchemaId::Indexes, IndexesOfTable("T"), indexes), S_OK);
  IndexRecord index;
  EXPECT_FALSE(FetchNext(indexes, index));
  SchemaRowset catalogs;
  EXPECT_EQ(OpenSchemaRowset(*c.session, SchemaId::Catalogs, {}, catalogs), DB_E_NOTSUPPORTED);
  EXPECT_THAT(ProviderErrorText(c.session.get(), InterfaceId::IDBSchemaRowset), HasSubstr("CATALOGS"));

  // A dropped table is gone from the list with the name over it.
  MustRun(c.session, "DROP TABLE T");
  names.clear();
  for (const TableRecord& t : Tables(*c.session)) names.push_back(t.tableName);
  EXPECT_EQ(names, (std::vector<std::string>{"Sheet3$", "Order Details$", "Order_Details"}));
}

TEST_F(JetProviderTest, XlrdReadsWhatTheProviderWrote) {
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table Orders (`ID` Text ,`Ship Name` Text)");
    for (int i = 1; i <= 20; ++i)
      MustRun(c.session,
              "insert into Orders values ('" + std::to_string(i) + "','Ship ''" + std::to_string(i) + "''')");
    // Committed, the table is on disk while the session still holds the file.
    ASSERT_EQ(c.session->Commit(), S_OK);
    const jettest::XlrdTable during = jettest::RunXlrdTable(m_path, "Orders");
    ASSERT_TRUE(during.ok) << during.error;
    EXPECT_GE(during.rows, 1);
    // A second table of the same name is refused, and adds nothing.
    EXPECT_FALSE(ExecuteSql(m_controller, c.session, "Create Table Orders (`X` Text)", Report::Outcome));
    EXPECT_EQ(m_controller.Lines().back().severity, Severity::Warning);
    EXPECT_TRUE(m_controller.Logged("table \"Orders\" already exists")) << m_controller.Messages().back();
  }
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "Orders");
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.rows, 21);
  EXPECT_EQ(t.cols, 2);
  EXPECT_EQ(t.Cell(0, 0), "ID");
  EXPECT_EQ(t.Cell(0, 1), "Ship Name");
  EXPECT_EQ(t.Cell(1, 0), "1");
  EXPECT_EQ(t.Cell(1, 1), "Ship '1'");
  EXPECT_EQ(t.Cell(20, 1), "Ship '20'");
  const jettest::XlrdTable::Name* name = t.FindName("Orders");
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->hasArea);
  EXPECT_EQ(name->sheet, 1);  // after "Sheet3"
  EXPECT_EQ(name->rowLo, 0);
  EXPECT_EQ(name->rowHi, 21);  // the header and exactly the 20 rows written
  EXPECT_EQ(name->colLo, 0);
  EXPECT_EQ(name->colHi, 2);
}

TEST_F(JetProviderTest, TheLastRowOfASheetIsAcceptedAndTheNextRefused) {
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table Full (`N` Text)");
    // The header is row 1; 65,535 rows fill the sheet up to its 65,536th row.
    for (int i = 1; i <= 65535; ++i) MustRun(c.session, "insert into Full values ('" + std::to_string(i) + "')");
    EXPECT_FALSE(ExecuteSql(m_controller, c.session, "insert into Full values ('65536')", Report::Outcome));
    EXPECT_TRUE(m_controller.Logged("65,536")) << m_controller.Messages().back();
  }
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "Full", true);
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.rows, 65536);
  EXPECT_EQ(t.sequenceMismatches, 0);
  const jettest::XlrdTable::Name* name = t.FindName("Full");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->rowHi, 65536);
}

TEST_F(JetProviderTest, ASecondWriterIsRefusedWhileTheWorkbookIsWritten) {
  jettest::Connection first = Connect(m_path);
  ASSERT_TRUE(first) << first.error;
  // An idle connection holds no lock: another connects and writes, and the first then sees
  // what it wrote and writes after it.
  {
    jettest::Connection other = Connect(m_path);
    ASSERT_TRUE(other) << other.error;
    MustRun(other.session, "Create Table FromOther (`A` Text)");
    ASSERT_EQ(other.session->Commit(), S_OK);
  }
  EXPECT_EQ(RunQuery(*first.session, "SELECT COUNT(*) FROM FromOther").rows, (jettest::Rows{{"0"}}));
  // A change not yet committed holds the lock until the commit that saves it.
  MustRun(first.session, "Create Table Pending (`A` Text)");
  jettest::Connection second = Connect(m_path);
  EXPECT_FALSE(second);
  EXPECT_THAT(second.error, HasSubstr("book.xls"));
  // The automation stand-in takes the same lock.
  try {
    xls::WriterLock lock = xls::WriterLock::Acquire(m_path);
    ADD_FAILURE() << "a second writer got the lock";
  } catch (const xls::Error& e) {
    EXPECT_EQ(e.code(), xls::ErrorCode::Locked);
  }
  // A session keeps the workbook (and its lock) after its data source is released.
  std::shared_ptr<Session> session = first.session;
  first.Release();
  EXPECT_FALSE(Connect(m_path));
  MustRun(session, "Create Table Kept (`A` Text)");
  session.reset();
  jettest::Connection again = Connect(m_path);
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(RunQuery(*again.session, "SELECT COUNT(*) FROM Kept").rows, (jettest::Rows{{"0"}}));
}

// Without its writer lock a workbook is only read; a statement that starts with a comment or
// another kind of space is refused like any other change, and the file is never rewritten.
TEST_F(JetProviderTest, AWorkbookWithoutItsWriterLockRefusesEveryChange) {
  std::filesystem::create_directory(m_dir + "/.book.xls.lock");  // no lock file can be made there
  const auto before = std::filesystem::last_write_time(m_path);
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    for (const std::string sql : {"CREATE TABLE New (`A` Text)", "-- a note\nCREATE TABLE New (`A` Text)",
                                  "/* a note */ CREATE TABLE New (`A` Text)", "\vCREATE TABLE New (`A` Text)"}) {
      const jettest::Query refused = RunQuery(*c.session, sql);
      EXPECT_EQ(refused.result, DB_SEC_E_PERMISSIONDENIED) << sql;
      EXPECT_THAT(refused.error, HasSubstr("reading only")) << sql << ": " << refused.error;
    }
    EXPECT_EQ(RunQuery(*c.session, "/* a note */ SELECT COUNT(*) FROM New").result, DB_E_NOTABLE);
  }
  EXPECT_EQ(std::filesystem::last_write_time(m_path), before);  // never rewritten
}

// A workbook with a VBA project, a chart sheet and an Excel 4 macro sheet takes a new table;
// the project's streams stay byte for byte and the other sheets stay where they were.
TEST_F(JetProviderTest, AWorkbookWithMacrosTakesATableAndKeepsItsProject) {
  const std::filesystem::path source =
      std::filesystem::path(TRANSITA_TESTDATA_DIR) / "xls" / "sheetjs_BlankSheetTypes.xls";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no real-world workbook at " << source;
  const std::string path = m_dir + "/macros.xls";
  std::filesystem::copy_file(source, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);  // the test data is read-only
  const xls::Workbook original = xls::LoadWorkbook(path);
  {
    jettest::Connection c = Connect(path);
    ASSERT_TRUE(c) << c.error;
    const std::vector<TableRecord> tables = Tables(*c.session);
    ASSERT_FALSE(tables.empty());
    for (const TableRecord& t : tables) {
      const jettest::Query q = RunQuery(*c.session, "SELECT * FROM [" + t.tableName + "]");
      EXPECT_EQ(q.result, S_OK) << t.tableName << ": " << q.error;
    }
    const jettest::Query created = RunQuery(*c.session, "CREATE TABLE New (`A` Text)");
    EXPECT_EQ(created.result, S_OK) << created.error;
    const jettest::Query insert = RunQuery(*c.session, "INSERT INTO New VALUES ('migrated')");
    EXPECT_EQ(insert.result, S_OK) << insert.error;
  }
  const xls::Workbook saved = xls::LoadWorkbook(path);
  ASSERT_NE(saved.FindSheet("New"), nullptr);
  EXPECT_EQ(saved.KeptSheets().size(), original.KeptSheets().size());
  size_t project = 0;
  for (const xls::CompoundFileStream& s : original.OtherStreams()) {
    if (s.name.rfind("_VBA_PROJECT_CUR", 0) != 0) continue;
    ++project;
    auto same = std::find_if(saved.OtherStreams().begin(), saved.OtherStreams().end(),
                             [&](const xls::CompoundFileStream& t) { return t.name == s.name; });
    ASSERT_NE(same, saved.OtherStreams().end()) << s.name;
    EXPECT_TRUE(same->data == s.data && same->storage == s.storage && same->clsid == s.clsid) << s.name;
  }
  EXPECT_GT(project, 10u);
}

// A workbook the user may not write is read, never replaced: not at a change (refused with the
// reason), not at the end of the session. Root, whom the system lets write anything, too.
TEST_F(JetProviderTest, AWorkbookTheUserMayNotWriteIsOpenForReadingOnly) {
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table A (`X` Text)");
    MustRun(c.session, "insert into A values ('kept')");
  }
  struct Case {
    const char* what;
    int mode;
    uid_t owner;
    const char* reason;
  };
  const Case cases[] = {
      {"mode 0444", 0444, ::geteuid(), "it is read-only (mode 0444)"},
      {"another user's", 0666, 65534, "it belongs to another user (uid 65534)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = m_dir + "/" + k.what + ".xls";
    std::filesystem::copy_file(m_path, path);
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(k.mode)), 0);
    ASSERT_EQ(::chown(path.c_str(), k.owner, static_cast<gid_t>(-1)), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
      jettest::Connection c = Connect(path);
      ASSERT_TRUE(c) << c.error;
      EXPECT_EQ(RunQuery(*c.session, "SELECT * FROM A").rows, (jettest::Rows{{"kept"}}));
      for (const std::string sql : {"insert into A values ('new')", "Create Table B (`X` Text)", "DROP TABLE A"}) {
        const jettest::Query refused = RunQuery(*c.session, sql);
        EXPECT_EQ(refused.result, DB_SEC_E_PERMISSIONDENIED) << sql;
        EXPECT_THAT(refused.error, HasSubstr("'" + path + "' is open for reading only: " + k.reason)) << sql;
      }
      EXPECT_EQ(c.session->Commit(), S_OK);  // nothing to save
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(xls::ReadFileBytes(path), xls::ReadFileBytes(m_path));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m_dir)) names.push_back(e.path().filename());
  EXPECT_EQ(names.size(), 3u);  // no lock or temporary file left beside them
}

TEST_F(JetProviderTest, AFifoAtTheWorkbookPathIsRefusedWithoutWaiting) {
  const std::string fifo = m_dir + "/pipe.xls";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const jettest::Connection c = Connect(fifo);
  EXPECT_FALSE(c);
  EXPECT_THAT(c.error, HasSubstr("not a regular file"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(JetProviderTest, AWorkbookOpenedThroughASymbolicLinkIsWrittenThrough) {
  const std::string link = m_dir + "/link.xls";
  std::filesystem::create_symlink("book.xls", link);
  {
    jettest::Connection c = Connect(link);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table A (`X` Text)");
    MustRun(c.session, "insert into A values ('through')");
    EXPECT_EQ(c.session->Commit(), S_OK);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "A");
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.Cell(1, 0), "through");
}

// A save point of a CREATE that fails does not fail the statement, which ran; Commit reports
// it, and nothing is lost.
TEST_F(JetProviderTest, AFailedSavePointOfACreateIsReportedByCommitAndNothingIsLost) {
  const std::string moved = m_dir + "-moved";
  std::vector<std::pair<std::string, std::string>> finalFailures;
  jet::SetFinalSaveFailureHandler(
      [&](const std::string& path, const std::string& message) { finalFailures.emplace_back(path, message); });
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table A (`X` Text)");
    std::this_thread::sleep_for(jet::kMinSaveInterval + std::chrono::milliseconds(100));
    // The folder goes away under the open workbook: the next save point cannot be written.
    std::filesystem::rename(m_dir, moved);
    MustRun(c.session, "Create Table B (`Y` Text)");
    // The folder is back: the changes kept in memory reach the file, and Commit says that a
    // save point failed on the way.
    std::filesystem::rename(moved, m_dir);
    MustRun(c.session, "insert into B values ('kept')");
    EXPECT_EQ(c.session->Commit(), E_FAIL);
    const std::vector<ErrorRecord> records = c.session->GetErrorRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_THAT(records[0].description, HasSubstr("a save point failed"));
    EXPECT_THAT(records[0].description, HasSubstr("book.xls"));
  }
  EXPECT_TRUE(finalFailures.empty());
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "B").Cell(1, 0), "kept");

  // A final save that fails goes to the handler, and the file keeps its last save.
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "insert into B values ('lost')");
    std::filesystem::rename(m_dir, moved);
  }
  std::filesystem::rename(moved, m_dir);
  jet::SetFinalSaveFailureHandler(nullptr);
  ASSERT_EQ(finalFailures.size(), 1u);
  EXPECT_EQ(finalFailures[0].first, m_path);
  EXPECT_FALSE(finalFailures[0].second.empty());
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "B");
  EXPECT_EQ(t.rows, 2);
}

// A save point that fails does not fail the INSERTs whose rows ran, is not tried again on each
// following INSERT, and is reported by Commit, which saves once more; a failing Commit names
// the rows that are not on disk.
TEST_F(JetProviderTest, AFailedSavePointWaitsAndIsReportedByCommit) {
  const std::string moved = m_dir + "-moved";
  jettest::Connection c = Connect(m_path);
  ASSERT_TRUE(c) << c.error;
  MustRun(c.session, "Create Table A (`X` Text)");
  ASSERT_EQ(c.session->Commit(), S_OK);
  // A change that takes the writer lock again (the commit let it go) before the folder moves.
  MustRun(c.session, "Create Table B (`X` Text)");
  std::this_thread::sleep_for(jet::kMinSaveInterval + std::chrono::milliseconds(100));
  std::filesystem::rename(m_dir, moved);
  for (uint64_t i = 0; i < jet::kSaveEveryRows; ++i) MustRun(c.session, "insert into A values ('r')");
  // The folder is back, but the next save point waits as after a success.
  std::filesystem::rename(moved, m_dir);
  MustRun(c.session, "insert into A values ('r')");
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "A").rows, 1);

  EXPECT_EQ(c.session->Commit(), E_FAIL);
  auto reason = [&] {
    const std::vector<ErrorRecord> records = c.session->GetErrorRecords();
    return records.empty() ? std::string() : records[0].description;
  };
  const std::string reported = reason();
  EXPECT_THAT(reported, HasSubstr("a save point failed"));
  EXPECT_THAT(reported, HasSubstr("book.xls"));
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "A").rows, static_cast<int>(jet::kSaveEveryRows) + 2);
  EXPECT_EQ(c.session->Commit(), S_OK);

  // A final save that fails: the reason and the rows that ran but are not on disk.
  MustRun(c.session, "insert into A values ('lost')");
  MustRun(c.session, "insert into A values ('lost')");
  std::filesystem::rename(m_dir, moved);
  EXPECT_EQ(c.session->Commit(), E_FAIL);
  EXPECT_THAT(reason(), HasSubstr("2 rows that ran are not on disk"));
  std::filesystem::rename(moved, m_dir);
  EXPECT_EQ(c.session->Commit(), S_OK);
  c.Release();
  EXPECT_EQ(jettest::RunXlrdTable(m_path, "A").rows, static_cast<int>(jet::kSaveEveryRows) + 4);
}

TEST_F(JetProviderTest, TwoThreadsOnOneSessionTakeTurns) {
  {
    jettest::Connection c = Connect(m_path);
    ASSERT_TRUE(c) << c.error;
    MustRun(c.session, "Create Table Both (`Who` Text ,`N` Long)");
    auto work = [&](const std::string& who) {
      for (int i = 0; i < 2000; ++i) {
        ExecuteSql(m_controller, c.session, "insert into Both values ('" + who + "'," + std::to_string(i) + ")",
                   Report::Quiet);
        if (i % 100 == 0) RunQuery(*c.session, "select count(*) from Both where Who = '" + who + "'");
      }
    };
    std::thread ui(work, "ui");
    std::thread runner(work, "runner");
    ui.join();
    runner.join();
    EXPECT_EQ(RunQuery(*c.session, "select count(*) from Both").rows, (jettest::Rows{{"4000"}}));
  }
  const jettest::XlrdTable t = jettest::RunXlrdTable(m_path, "Both");
  EXPECT_EQ(t.rows, 4001);
}

}  // namespace
