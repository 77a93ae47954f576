// Restores end to end: a workbook backed up and put back into a new workbook holds the same
// sheets, header rows and cells (both read by xlrd); a damaged data script is reported line by
// line, the rest restored and the task failed.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "BackupSupport.h"
#include "backup/Manifest.h"
#include "backup/Restore.h"
#include "dataaccess/DataAccess.h"
#include "excel/MsExcelAutomation.h"
#include "support/HostileNames.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

class RestoreTest : public BackupTest {
 protected:
  // The Restore command with `folder` chosen and `workbook` as the file; waits for the tasks.
  RestoreResult RestoreFrom(const std::string& folder, const std::string& workbook) {
    m_controller->Scripted().QueuePath(folder);
    m_controller->Scripted().QueuePath(workbook);
    RestoreResult result = RestoreCommand(*m_controller);
    for (const auto& task : result.tasks) WaitForEnd(task);
    return result;
  }

  void BackUpWholeWorkbook() {
    ASSERT_TRUE(SelectTarget(kLevelDatabase));
    const BackupResult backup = BackupInto(m_home + "bk");
    ASSERT_TRUE(backup.task);
    ASSERT_EQ(static_cast<TaskState>(backup.task->state.load()), TaskState::Success);
  }
};

std::map<std::string, const SheetRead*> ByName(const WorkbookRead& book) {
  std::map<std::string, const SheetRead*> sheets;
  for (const SheetRead& sheet : book.sheets) sheets[sheet.name] = &sheet;
  return sheets;
}

// A table migrated with typed cells: the backup names its types and keeps its numbers bare and
// its nulls null, and the restored sheet holds the same cells of the same types.
TEST_F(RestoreTest, ATypedTableComesBackWithItsTypes) {
  m_controller->UpdateSettings([](AcceptedSettings& s) { s.TypedCells = true; });
  MigrateSales();
  BackUpWholeWorkbook();
  const std::string definition = Contents(m_home + "bk/sales/TABLES/Orders.tbl");
  EXPECT_THAT(definition, HasSubstr("OrderID NUMERIC"));
  EXPECT_THAT(definition, HasSubstr("OrderDate DATETIME"));
  EXPECT_THAT(definition, HasSubstr("Freight NUMERIC"));
  EXPECT_THAT(definition, HasSubstr("ShipName VARCHAR"));
  const std::vector<std::string> data = Lines(m_home + "bk/sales/DATA/Orders.data");
  ASSERT_EQ(data.size(), 4500u);
  EXPECT_THAT(data[0], HasSubstr("values (10001,"));
  EXPECT_THAT(data[49], HasSubstr(",NULL,"));  // order 10050 has no shipping date

  const std::string restored = m_home + "target/typed restored.xls";
  const RestoreResult result = RestoreFrom(m_home + "bk", restored);
  ASSERT_EQ(result.outcome, RestoreOutcome::Queued);
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(static_cast<TaskState>(result.tasks[0]->state.load()), TaskState::Success);
  const WorkbookRead before = ReadWithXlrd(m_workbook);
  const WorkbookRead after = ReadWithXlrd(restored);
  ASSERT_TRUE(before.error.empty()) << before.error;
  ASSERT_TRUE(after.error.empty()) << after.error;
  const SheetRead* original = before.Sheet("Orders");
  const SheetRead* back = after.Sheet("Orders");
  ASSERT_NE(original, nullptr);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(original->rows, 4501);
  EXPECT_EQ(original->cells[1][0], (std::pair<int, std::string>{2, "10001.0"}));  // a number
  EXPECT_EQ(original->cells[1][3].first, 3);                                      // OrderDate: a date
  // The same cells, of the same types: a null stays an empty cell (a backup writes it as NULL).
  ASSERT_EQ(back->cells.size(), original->cells.size());
  for (size_t r = 0; r < original->cells.size(); ++r) ASSERT_EQ(back->cells[r], original->cells[r]) << "row " << r;
}

// A workbook another program wrote (xlwt) whose columns mix every kind of cell: texts,
// numbers, dates, times (to the millisecond, up to the last one of a day), yes/no values,
// empty cells and an empty text in one column; columns whose first rows are of one kind and
// later ones of others; doubles of 17 digits. The backup writes each value as its kind and
// declares the columns whose type would not bring their cells back (VARIANT, DOUBLE); the
// restored sheet holds every cell with its type and value as xlrd reads them.
TEST_F(RestoreTest, EveryCellOfAMixedWorkbookComesBackWithItsTypeAndValue) {
  ConnectSides("mixed");
  m_controller->ReleaseSideConnection(kTargetSide);
  const std::string script = m_home + "mixed.py";
  std::ofstream(script) << R"(import sys, xlwt
book = xlwt.Workbook()
sh = book.add_sheet('Mixed')
stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss.000')
day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
clock = xlwt.easyxf(num_format_str='hh:mm:ss')
def at(days, ms): return days + ms / 86400000.0
T, N, D, C, B, E = 'text', 'number', 'stamp', 'clock', 'bool', None
columns = {
  'Mixed': [(T, 'one'), (N, 12.5), (D, at(45351, 49510250)), (C, at(0, 86399999)), (B, True), (E, None),
            (N, 0.30000000000000004), (D, at(59, 86399999)), (B, False), (T, '0000-00-00'), (T, "It's"),
            (N, -1e300), (D, at(2958465, 86399999)), (T, 'two\nlines'), (N, 3.141592653589793), (T, '12')],
  'Numbers': [(N, 1), (N, 2.5), (N, -3), (N, 4), (N, 5), (N, 6), (N, 7), (N, 8), (T, 'nine'), (B, True),
              (D, at(45351, 0)), (E, None), (N, 1e-300), (N, 0.1), (N, 1e21), (N, 0.5)],
  'Dates': [(D, at(45351 + i, i * 1000)) for i in range(8)] + [(T, 'later'), (N, 5), (C, at(0, 43200500)),
            (E, None), (D, at(1, 0)), (D, at(60, 0)), (D, at(61, 1)), ('day', 45352)],
  'Flags': [(B, i % 2 == 0) for i in range(8)] + [(N, 1), (T, 'yes'), (E, None), (B, True), (B, False),
            (D, at(10, 0)), (N, 0), (T, 'FALSE')],
  'Doubles': [(N, v) for v in (3.141592653589793, 0.30000000000000004, 1 / 3.0, 123456.7890625, 1e21, 2.5e-300,
                               -7, 0.1, 9007199254740993.0, 1e15 + 0.5, 17, 18, 19, 20, 21, 22)],
  'Texts': [(T, v) for v in ('a', 'x' * 300, '12', 'TRUE', '2024-02-29', "'quoted'", '#N/A', ' lead', 'b', 'c',
                             'd', 'e', 'f', 'g', 'h', 'i')],
}
for c, name in enumerate(columns):
  sh.write(0, c, name)
  for r, (kind, value) in enumerate(columns[name], 1):
    if kind == 'stamp': sh.write(r, c, value, stamp)
    elif kind == 'day': sh.write(r, c, value, day)
    elif kind == 'clock': sh.write(r, c, value, clock)
    elif kind is not None: sh.write(r, c, value)
book.save(sys.argv[1])
)";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + m_workbook + "'").c_str()), 0);
  ASSERT_TRUE(m_controller->ConnectTarget());
  {
    // An empty text (xlwt writes none), and a row of nulls.
    std::shared_ptr<Session> target = m_controller->SideSession(kTargetSide);
    for (const char* statement : {"INSERT INTO [Mixed$] VALUES ('', NULL, NULL, NULL, NULL, NULL)",
                                  "INSERT INTO [Mixed$] VALUES (NULL, NULL, NULL, NULL, NULL, NULL)"})
      ASSERT_TRUE(ExecuteSql(*m_controller, target, statement, Report::Quiet)) << statement;
  }
  BackUpWholeWorkbook();
  EXPECT_EQ(Contents(m_home + "bk/mixed/TABLES/Mixed$.tbl"),
            "CREATE TABLE `Mixed$`(\nMixed VARIANT ,\nNumbers VARIANT ,\nDates VARIANT ,\nFlags VARIANT ,\n"
            "Doubles DOUBLE ,\nTexts LONGTEXT )");
  const std::vector<std::string> data = Lines(m_home + "bk/mixed/DATA/Mixed$.data");
  ASSERT_EQ(data.size(), 19u);  // 18 rows, one value over two lines
  EXPECT_EQ(data[0], "insert into `Mixed$` values ('one',1,#2024-02-29 00:00:00#,TRUE,3.141592653589793,'a')");
  EXPECT_EQ(data[3],
            "insert into `Mixed$` values (#23:59:59.999#,4,#2024-03-03 00:00:03#,FALSE,123456.7890625,'TRUE')");
  EXPECT_EQ(data[12],
            "insert into `Mixed$` values (#9999-12-31 23:59:59.999#,1e-300,#1900-01-01 00:00:00#,FALSE,19,'f')");
  EXPECT_EQ(data[18], "insert into `Mixed$` values (NULL,NULL,NULL,NULL,NULL,NULL)");

  const std::string restored = m_home + "target/mixed restored.xls";
  const RestoreResult result = RestoreFrom(m_home + "bk", restored);
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(static_cast<TaskState>(result.tasks[0]->state.load()), TaskState::Success);
  EXPECT_TRUE(LinesWith("ERROR").empty());
  const WorkbookRead before = ReadWithXlrd(m_workbook);
  const WorkbookRead after = ReadWithXlrd(restored);
  ASSERT_TRUE(before.error.empty()) << before.error;
  ASSERT_TRUE(after.error.empty()) << after.error;
  const SheetRead* original = before.Sheet("Mixed");
  const SheetRead* back = after.Sheet("Mixed");
  ASSERT_NE(original, nullptr);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(original->rows, 19);
  // Every kind is there to compare: text, number, date, yes/no cells, empty ones and the blank
  // cell that keeps a row of nulls.
  std::set<int> types;
  for (const auto& row : original->cells)
    for (const auto& cell : row) types.insert(cell.first);
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 6}));
  ASSERT_EQ(back->cells.size(), original->cells.size());
  for (size_t r = 0; r < original->cells.size(); ++r) EXPECT_EQ(back->cells[r], original->cells[r]) << "row " << r;
}

TEST_F(RestoreTest, ABackedUpWorkbookComesBackWithTheSameSheetsAndCells) {
  MigrateSales();
  // Tables whose names hold a quote and a dot, with numbers and a value over two lines, and a
  // worksheet of its own.
  std::shared_ptr<Session> target = m_controller->SideSession(kTargetSide);
  for (const char* statement :
       {"CREATE TABLE `O'Brien` (`Name` Text, `Amount` Double)", "INSERT INTO `O'Brien` VALUES ('it''s', 1.5)",
        "INSERT INTO `O'Brien` VALUES ('two\nlines', -2)", "CREATE TABLE `v1.2` (`a` Text)",
        "INSERT INTO `v1.2` VALUES ('x')",
        // A worksheet without a table name over it.
        "CREATE TABLE `Loose$` (`k` Text)", "INSERT INTO `Loose$` VALUES ('alone')"})
    ASSERT_TRUE(ExecuteSql(*m_controller, target, statement, Report::Quiet)) << statement;
  target.reset();
  MSEXCEL_SetTableHead(*m_controller, m_targetDatabase);
  BackUpWholeWorkbook();
  EXPECT_TRUE(std::filesystem::exists(m_home + "bk/sales/TABLES/O'Brien.tbl"));
  EXPECT_TRUE(std::filesystem::exists(m_home + "bk/sales/DATA/v1%2E2.data"));
  EXPECT_THAT(Contents(m_home + "bk/sales/TABLES/Loose$.tbl"), ::testing::StartsWith("CREATE TABLE `Loose$`("));

  // The backup directory holding the database folder is chosen; the proposed workbook lies
  // beside the current one.
  const std::string restored = m_home + "target/sales restored.xls";
  const RestoreResult result = RestoreFrom(m_home + "bk", restored);
  ASSERT_EQ(result.outcome, RestoreOutcome::Queued);
  ASSERT_EQ(result.tasks.size(), 1u);
  const std::shared_ptr<TaskRecord>& task = result.tasks[0];
  EXPECT_EQ(CategoryText(task->category), "RESTORE");
  EXPECT_EQ(task->sourceDatabase, m_home + "bk/sales");
  EXPECT_EQ(task->targetDatabase, restored);
  EXPECT_EQ(static_cast<TaskState>(task->state.load()), TaskState::Success);
  EXPECT_EQ(task->progress.load(), 100);
  const std::vector<PromptRecord> prompts = m_controller->Scripted().Records();
  ASSERT_GE(prompts.size(), 2u);
  const PromptRecord& save = prompts[prompts.size() - 1];
  EXPECT_EQ(save.kind, PromptRecord::Kind::SaveFile);
  EXPECT_EQ(save.file.fileName, "sales restored.xls");
  EXPECT_EQ(save.file.directory, m_home + "target/");
  EXPECT_GE(IndexOf("[Orders] 4500 records restored, restore completed SUCCESSFULLY!"), 0);
  EXPECT_TRUE(LinesWith("ERROR").empty());

  const WorkbookRead before = ReadWithXlrd(m_workbook);
  const WorkbookRead after = ReadWithXlrd(restored);
  ASSERT_TRUE(before.error.empty()) << before.error;
  ASSERT_TRUE(after.error.empty()) << after.error;
  const auto beforeSheets = ByName(before);
  const auto afterSheets = ByName(after);
  ASSERT_EQ(beforeSheets.size(), 11u);  // Sheet3, the seven tables of sales and the three above
  ASSERT_EQ(afterSheets.size(), beforeSheets.size());
  for (const auto& [name, sheet] : beforeSheets) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(afterSheets.count(name));
    const SheetRead& other = *afterSheets.at(name);
    EXPECT_EQ(other.rows, sheet->rows);
    EXPECT_EQ(other.columns, sheet->columns);
    EXPECT_EQ(other.headerBold, sheet->headerBold);
    EXPECT_EQ(other.headerFramed, sheet->headerFramed);
    EXPECT_EQ(other.frozen, sheet->frozen);
    EXPECT_EQ(other.cells, sheet->cells);
  }
  std::vector<std::string> namesBefore = before.names, namesAfter = after.names;
  std::sort(namesBefore.begin(), namesBefore.end());
  std::sort(namesAfter.begin(), namesAfter.end());
  EXPECT_EQ(namesAfter, namesBefore);
  const SheetRead* obrien = after.Sheet("O'Brien");
  ASSERT_NE(obrien, nullptr);
  ASSERT_EQ(obrien->cells.size(), 3u);
  EXPECT_EQ(obrien->cells[2][0].second, "two\nlines");
  EXPECT_EQ(obrien->cells[2][1].first, 2);  // a number
}

// Tables with hostile names (support/HostileNames.h) migrated, backed up and restored: every
// sheet is backed up under its own name, none left out, and comes back with the same cells.
TEST_F(RestoreTest, HostileNamesAreBackedUpAndComeBackUnderTheirSheetNames) {
  ASSERT_TRUE(CreateHostileDatabase("hostile backup"));
  ConnectSides("hostile");
  ASSERT_EQ(Run(TaskKind::ConvertDatabase, "hostile backup", "", m_targetDatabase), TaskState::Success);
  // And a worksheet of the user's whose name holds a blank, without a table name over it.
  std::shared_ptr<Session> target = m_controller->SideSession(kTargetSide);
  for (const char* statement :
       {"CREATE TABLE `My Notes$` (`Note Text` Text)", "INSERT INTO `My Notes$` VALUES ('kept')"})
    ASSERT_TRUE(ExecuteSql(*m_controller, target, statement, Report::Quiet)) << statement;
  target.reset();
  BackUpWholeWorkbook();
  EXPECT_EQ(FilesIn(m_home + "bk/hostile/TABLES").size(), HostileTables().size() + 1);
  EXPECT_EQ(FilesIn(m_home + "bk/hostile/DATA").size(), HostileTables().size() + 1);
  EXPECT_TRUE(std::filesystem::exists(m_home + "bk/hostile/TABLES/My Notes$.tbl"));
  for (const HostileTable& t : HostileTables())
    EXPECT_EQ(LinesWith("[" + t.sheet + "]       2 records backuped!").size(), 1u) << t.sheet;

  const std::string restored = m_home + "target/hostile restored.xls";
  const RestoreResult result = RestoreFrom(m_home + "bk", restored);
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(static_cast<TaskState>(result.tasks[0]->state.load()), TaskState::Success);
  const WorkbookRead before = ReadWithXlrd(m_workbook);
  const WorkbookRead after = ReadWithXlrd(restored);
  ASSERT_TRUE(before.error.empty()) << before.error;
  ASSERT_TRUE(after.error.empty()) << after.error;
  for (const HostileTable& t : HostileTables()) {
    SCOPED_TRACE(t.table);
    const SheetRead* original = before.Sheet(t.sheet);
    const SheetRead* back = after.Sheet(t.sheet);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(original->rows, 3);
    EXPECT_EQ(back->cells, original->cells);
  }
  const SheetRead* notes = after.Sheet("My Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->cells, before.Sheet("My Notes")->cells);
  std::vector<std::string> namesBefore = before.names, namesAfter = after.names;
  std::sort(namesBefore.begin(), namesBefore.end());
  std::sort(namesAfter.begin(), namesAfter.end());
  EXPECT_EQ(namesAfter, namesBefore);
}

TEST_F(RestoreTest, ADamagedDataLineIsReportedAndTheOtherRowsRestored) {
  MigrateSales();
  BackUpWholeWorkbook();
  // Line 3 of the employees' rows is damaged; a statement that is no insert and rows of
  // another table are added. The manifest goes, as from a backup made before there were any.
  const std::string data = m_home + "bk/sales/DATA/Employees.data";
  std::vector<std::string> lines = Lines(data);
  ASSERT_EQ(lines.size(), 6u);
  lines[2] = "insert into Employees valuse ('broken')";
  lines.push_back("drop table Orders");
  lines.push_back("insert into Orders values ('99999', 'x')");
  lines.push_back("insert into `Employees` values ('1', 'x'); delete from Orders");
  {
    std::ofstream out(data, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  std::filesystem::remove(m_home + "bk/sales/" + kManifestFile);

  const std::string restored = m_home + "target/damaged.xls";
  const RestoreResult result = RestoreFrom(m_home + "bk/sales", restored);
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(static_cast<TaskState>(result.tasks[0]->state.load()), TaskState::Failure);
  const std::vector<std::string> line3 = LinesWith("[" + data + "] line 3: ");
  ASSERT_EQ(line3.size(), 1u);
  EXPECT_THAT(line3[0], HasSubstr("valuse"));
  EXPECT_EQ(LinesWith("[" + data + "] line 7: not an insert statement").size(), 1u);
  EXPECT_EQ(LinesWith("[" + data + "] line 8: inserts into [Orders], not into the backup's table [Employees]").size(),
            1u);
  EXPECT_EQ(LinesWith("[" + data + "] line 9: more than one statement").size(), 1u);
  EXPECT_EQ(LinesWith("[Employees] 4 records refused by the target").size(), 1u);
  EXPECT_EQ(LinesWith("has no manifest").size(), 1u);
  EXPECT_GE(IndexOf("[Employees] 5 records restored"), 0);
  EXPECT_GT(IndexOf("Operation FAILURE!"), IndexOf("[Orders] 4500 records restored"));

  const WorkbookRead book = ReadWithXlrd(restored, true);
  ASSERT_TRUE(book.error.empty()) << book.error;
  ASSERT_NE(book.Sheet("Employees"), nullptr);
  EXPECT_EQ(book.Sheet("Employees")->rows, 6);  // the header and five rows
  ASSERT_NE(book.Sheet("Orders"), nullptr);
  EXPECT_EQ(book.Sheet("Orders")->rows, 4501);  // not dropped
}

// The restored rows reach the file with the task's one save, after the header rows: when that
// save fails the task ends FAILURE with the reason, never SUCCESS.
TEST_F(RestoreTest, ARestoreWhoseFinalSaveFailsEndsInFailureWithTheReason) {
  const std::string folder = m_home + "restored";
  UseBackupController(std::make_unique<MoveFolderAtLine>("MSEXCEL_SetTableHead of [" + folder, folder));
  MigrateSales();
  BackUpWholeWorkbook();
  std::filesystem::create_directories(folder);
  const RestoreResult result = RestoreFrom(m_home + "bk/sales", folder + "/sales.xls");
  std::filesystem::rename(folder + "-away", folder);
  ASSERT_EQ(result.tasks.size(), 1u);
  EXPECT_EQ(static_cast<TaskState>(result.tasks[0]->state.load()), TaskState::Failure);
  const long notOnDisk = IndexOf("rows that ran are not on disk");
  ASSERT_GT(notOnDisk, IndexOf("MSEXCEL_SetTableHead of [" + folder + "/sales.xls]"));
  EXPECT_THAT(LinesWith("rows that ran are not on disk")[0], HasSubstr("could not be saved"));
  EXPECT_GT(IndexOf("Operation FAILURE!"), notOnDisk);
  EXPECT_EQ(LinesWith("Operation completed SUCCESSFULLY!").size(), 2u);  // the migration and the backup
}

TEST_F(RestoreTest, AFolderWithoutABackupIsRefused) {
  ConnectSides("sales");
  std::filesystem::create_directories(m_home + "empty/sub");
  m_controller->Scripted().QueuePath(m_home + "empty");
  const RestoreResult result = RestoreCommand(*m_controller);
  EXPECT_EQ(result.outcome, RestoreOutcome::NoBackupFound);
  EXPECT_TRUE(m_controller->Tasks().Empty());
  ASSERT_FALSE(m_controller->Scripted().MessageTexts().empty());
  EXPECT_THAT(m_controller->Scripted().MessageTexts().back(), HasSubstr("No backup found in [" + m_home + "empty]"));
}

}  // namespace
}  // namespace transita::test
