// The Task List tab: rows and numbering, progress bars, the redraw rhythm, Up, Down, Delete,
// Clear All, selection and scroll kept.
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>

#include "support/UiFixture.h"
#include "window/widgets/TaskListView.h"

using namespace transita;
using test::MainWindowFixture;

namespace {

// Only the source table differs between the queued tasks, so column 6 identifies a row. The task
// is shared with the controller's list: a test can change it through the returned pointer, and the
// view shows the change at its next Redraw.
std::shared_ptr<TaskRecord> Queue(CConverterDlg& w, const std::string& table) {
  auto t = MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", table, "book");
  w.Controller().Tasks().Append(t);
  return t;
}

// The cell must already hold an item, so call this only for rows that a redraw has filled.
QString Cell(ui::TaskListView* v, int row, int col) { return v->Table()->item(row, col)->text(); }

QStringList Column(ui::TaskListView* v, int col) {
  QStringList out;
  for (int r = 0; r < v->Table()->rowCount(); ++r) out << Cell(v, r, col);
  return out;
}

}  // namespace

TEST_F(MainWindowFixture, TaskListColumnsAndRows) {
  CConverterDlg& w = Window();
  ui::TaskListView* v = w.TaskListWindow();
  const char* headings[] = {"NO.",         "Progress",     "Type",      "State",       "Source DBMS", "Source DB",
                            "Source T(V)", "Targert DBMS", "Target DB", "Target T(V)", "Rows",        "Seconds"};
  // A 0 marks a column without a fixed width, which is measured from its heading instead: column 0
  // expects 32, column 5 the width of "Source DB" plus 15.
  const int fixed[] = {32, 72, 62, 60, 200, 0, 0, 200, 0, 0, 0, 0};
  const QFontMetrics fm(v->Table()->horizontalHeader()->font());
  // Headings and cells can use different fonts, so the words in the cells are measured with the
  // table's own.
  const QFontMetrics cells(v->Table()->font());
  for (int i = 0; i < ui::kTaskListColumns; ++i) {
    EXPECT_EQ(v->Table()->horizontalHeaderItem(i)->text(), headings[i]);
    const int expected = fixed[i] ? fixed[i] : fm.horizontalAdvance(headings[i]) + 15;
    if (i == 2 || i == 3 || i == ui::kTaskListColumns - 1)  // widened to their words; the last fills the pane
      EXPECT_GE(v->Table()->columnWidth(i), expected) << headings[i];
    else
      EXPECT_EQ(v->Table()->columnWidth(i), expected) << headings[i];
  }
  // "MIGRATION" and "FAILURE" are never cut.
  EXPECT_GT(v->Table()->columnWidth(2), cells.horizontalAdvance("MIGRATION"));
  EXPECT_GT(v->Table()->columnWidth(3), cells.horizontalAdvance("FAILURE"));
  auto migration = Queue(w, "orders");
  auto backup = MakeTask(TaskKind::BackupObject, "", "EXCEL", "", "", "book", "sheet1", ObjectMarker::kTables);
  w.Controller().Tasks().Append(backup);
  v->Redraw();
  EXPECT_EQ(Column(v, 0), QStringList({"01", "02"}));
  // The Progress cell holds a single space, not an empty text; the bar drawn over it carries the
  // value.
  const QStringList first = {"01",     " ",     "MIGRATION", "Waiting", "SQL Server", "sales",
                             "orders", "EXCEL", "book",      "",        "",           ""};
  const QStringList second = {"02", " ", "BACKUP", "Waiting", "", "", "", "EXCEL", "book", "sheet1", "", ""};
  for (int c = 0; c < ui::kTaskListColumns; ++c) {
    EXPECT_EQ(Cell(v, 0, c), first[c]) << c;
    EXPECT_EQ(Cell(v, 1, c), second[c]) << c;
  }
  // A new task's bar shows 5, and the task takes that value; it lies over the Progress cell.
  QProgressBar* bar = v->ProgressBarOf(migration.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 5);
  EXPECT_EQ(migration->progress.load(), 5);
  const QRect cell = v->Table()->visualRect(v->Table()->model()->index(0, ui::kProgressColumn));
  EXPECT_TRUE(cell.contains(bar->geometry().center()));
  migration->progress = 0;  // the runner took it
  migration->SetStateText("Working");
  v->Redraw();
  // The starting 5 belongs to a new bar only; a later redraw has to follow the task down to 0 and
  // not put the 5 back.
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(Cell(v, 0, 3), "Working");
  // A started task shows its rows and seconds; an ended one the seconds it took.
  migration->rowsWritten = 2227;
  // The id serves as the start time in clock seconds. Start is 7 seconds ago and the end 5 seconds
  // after it, so a result of 5 shows that the count stopped at endedAt and did not run on to 7.
  migration->id = TaskClockSeconds() - 7;
  migration->endedAt = migration->id + 5;
  v->Redraw();
  EXPECT_EQ(Cell(v, 0, 10), "2227");
  EXPECT_EQ(Cell(v, 0, 11), "5");
}

TEST_F(MainWindowFixture, UpDownDeleteAndClearKeepTheNumbering) {
  CConverterDlg& w = Window();
  ui::TaskListView* v = w.TaskListWindow();
  for (const char* t : {"a", "b", "c", "d"}) Queue(w, t);
  v->Redraw();
  // Each step starts from the order the one before left. Moving row 2 up turns "abcd" into "acbd"
  // with row 1 selected; up from the top and down from the bottom change nothing; moving row 1
  // down restores "abcd". Without a selection, Down and Delete do nothing.
  struct Step {
    int select;  // -1: no selection
    int command;
    const char* order;
    int selectedAfter;
  } steps[] = {
      {2, ui::kCmdItemUp, "acbd", 1},     {0, ui::kCmdItemUp, "acbd", 0},     {3, ui::kCmdItemDown, "acbd", 3},
      {1, ui::kCmdItemDown, "abcd", 2},   {-1, ui::kCmdItemDown, "abcd", -1}, {-1, ui::kCmdDeleteTask, "abcd", -1},
      {0, ui::kCmdDeleteTask, "bcd", -1},
  };
  for (const auto& s : steps) {
    v->Table()->clearSelection();
    if (s.select >= 0) v->Table()->selectRow(s.select);
    w.Dispatch(s.command);
    QCoreApplication::processEvents();
    // An explicit redraw puts the current task order into the rows, so the check does not depend
    // on the command refreshing the table itself.
    v->Redraw();
    EXPECT_EQ(Column(v, 6).join(""), s.order) << s.command << " " << s.select;
    QStringList numbers;
    for (int i = 1; i <= v->Table()->rowCount(); ++i) numbers << QString::asprintf("%02d", i);
    EXPECT_EQ(Column(v, 0), numbers);
    // A selectedAfter of -1 leaves the selection unchecked.
    if (s.selectedAfter >= 0) {
      EXPECT_EQ(v->SelectedRow(), s.selectedAfter) << s.command;
    }
  }
  // Deleting a task before any redraw gave it a bar, then clearing everything.
  auto fresh = Queue(w, "fresh");
  v->Redraw();
  auto unseen = Queue(w, "unseen");
  EXPECT_EQ(v->ProgressBarOf(unseen.get()), nullptr);
  // One task has a bar and the other has none, so clearing has to cope with both.
  w.Dispatch(ui::kCmdClearAllTasks);
  EXPECT_EQ(v->Table()->rowCount(), 0);
  EXPECT_TRUE(w.Controller().Tasks().Empty());
  // The local pointer keeps the removed task alive, so its address cannot have been reused by
  // another task when it is looked up.
  EXPECT_EQ(v->ProgressBarOf(fresh.get()), nullptr);
  // Forgetting the bars is not enough: they are children of the viewport and would stay on screen
  // over empty rows.
  EXPECT_TRUE(v->Table()->viewport()->findChildren<QProgressBar*>().isEmpty());
  Queue(w, "next");
  v->Redraw();
  EXPECT_EQ(Column(v, 0), QStringList({"01"}));
}

TEST_F(MainWindowFixture, RedrawOnEveryFifthTickOnlyWithTheTabInFront) {
  CConverterDlg& w = Window();
  ui::TaskListView* v = w.TaskListWindow();
  Queue(w, "a");
  w.OutputTabs()->setCurrentIndex(0);  // Log in front: nothing happens
  // Ten ticks are two full rounds of five, so the five counted below come out the same whether or
  // not hidden ticks count.
  for (int i = 0; i < 10; ++i) w.OnClockTick();
  EXPECT_EQ(v->Table()->rowCount(), 0);
  w.OutputTabs()->setCurrentWidget(v);
  for (int i = 0; i < 4; ++i) w.OnClockTick();
  EXPECT_EQ(v->Table()->rowCount(), 0);
  w.OnClockTick();
  EXPECT_EQ(v->Table()->rowCount(), 1);
  Queue(w, "b");
  // The request makes a single tick enough, where the usual rhythm would need five.
  v->RedrawOnNextTick();
  w.OnClockTick();
  EXPECT_EQ(v->Table()->rowCount(), 2);
}

TEST_F(MainWindowFixture, RedrawKeepsSelectionAndScrollPosition) {
  CConverterDlg& w = Window();
  ui::TaskListView* v = w.TaskListWindow();
  for (int i = 0; i < 60; ++i) Queue(w, "t" + std::to_string(i));
  v->Redraw();
  // Pending events run first so that the scroll bars have their ranges; setValue clamps to the
  // range, and 30 would be lost without one.
  QCoreApplication::processEvents();
  v->Table()->selectRow(40);
  // Selecting a row can scroll the table to it, so the scroll positions are set after the
  // selection.
  v->Table()->verticalScrollBar()->setValue(30);
  v->Table()->horizontalScrollBar()->setValue(v->Table()->horizontalScrollBar()->maximum());
  const int h = v->Table()->horizontalScrollBar()->value();
  v->Redraw();
  EXPECT_EQ(v->SelectedRow(), 40);
  EXPECT_EQ(v->Table()->verticalScrollBar()->value(), 30);
  EXPECT_EQ(v->Table()->horizontalScrollBar()->value(), h);
}
