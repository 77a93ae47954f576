// The task list window.
#include "window/widgets/TaskListView.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "window/artwork/Artwork.h"
#include "window/widgets/Controls.h"

namespace transita::ui {
namespace {

// Shows the task list as a table with a toolbar and one progress bar per task, rebuilding the rows
// from a snapshot of the list instead of tracking single changes. Tick decides when Redraw runs;
// Redraw fills the cells, creates or drops bars and ends in PlaceProgressBars, which also answers
// scrolling and column resizing. The bars are kept in a map keyed by record address, with a weak
// pointer beside each to tell whether the record still lives. Toolbar clicks and the Delete key
// only emit a command ID, while the list operations change both the task list and the table.
struct Column {
  const char* heading;
  int width;  // 0: heading + 15
};
// The order must match the texts array in Redraw, and also kProgressColumn, kTypeColumn and
// kStateColumn, which are positions in this table.
constexpr Column kColumns[kTaskListColumns] = {
    {"NO.", 32},          {"Progress", 72},   {"Type", 62},       {"State", 60},
    {"Source DBMS", 200}, {"Source DB", 0},   {"Source T(V)", 0}, {"Targert DBMS", 200},
    {"Target DB", 0},     {"Target T(V)", 0}, {"Rows", 0},        {"Seconds", 0},
};
constexpr int kTypeColumn = 2;
constexpr int kStateColumn = 3;

struct ToolButton {
  int picture;
  int command;
  const char* tooltip;
};
constexpr ToolButton kToolButtons[] = {
    {4, kCmdClearAllTasks, "Clear All Tasks"},
    {3, kCmdDeleteTask, "Delete"},
    {2, kCmdItemDown, "Item Down"},
    {1, kCmdItemUp, "Item Up"},
    {5, kCmdStartStop, kTooltipStartUp},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Tasks that have ended count as started too, so their rows and seconds stay visible.
bool Started(const TaskRecord& t) { return t.StateText() != kStateTextWaiting; }

// The rows the task's copies wrote so far; empty before it starts.
QString RowsText(const TaskRecord& t) { return Started(t) ? QString::number(t.rowsWritten.load()) : QString(); }

// The seconds the task has run (until its end once it ended); empty before it starts.
QString SecondsText(const TaskRecord& t) {
  // The id doubles as the start time in clock seconds, so 0 means there is nothing to count from.
  if (!Started(t) || t.id.load() == 0) return QString();
  const uint32_t end = t.endedAt.load() ? t.endedAt.load() : TaskClockSeconds();
  // With id 100 and end 160 this shows 60. The values are unsigned, so an end before the start is
  // shown as 0 instead of wrapping to a huge number.
  return QString::number(end >= t.id.load() ? end - t.id.load() : 0);
}

}  // namespace

TaskListView::TaskListView(TaskList& tasks, QWidget* parent) : QWidget(parent), m_tasks(tasks) {
  SetControlId(this, 65537);
  setWindowTitle("TasksViewer");
  setObjectName("TasksViewer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* toolbar = new QToolBar(this);
  toolbar->setAccessibleName("Task commands");
  toolbar->setIconSize(QSize(16, 16));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar->setStyleSheet("QToolBar { border: none; padding: 1px; }");
  for (const auto& b : kToolButtons) {
    auto* button = new QToolButton(toolbar);
    button->setIcon(res::TaskToolIcon(b.picture));
    button->setToolTip(b.tooltip);
    button->setAccessibleName(b.tooltip);
    button->setAutoRaise(true);
    SetControlId(button, b.command);
    const int command = b.command;
    // The command is captured by value, since the click comes long after the loop variable is
    // gone.
    connect(button, &QToolButton::clicked, this, [this, command] { emit CommandRequested(command); });
    toolbar->addWidget(button);
    // Button and the two SetStartStop methods find their button through this map.
    m_buttons[b.command] = button;
  }
  layout->addWidget(toolbar);

  m_table = new QTableWidget(0, kTaskListColumns, this);
  m_table->setAccessibleName("Tasks");
  // Delete on the list deletes the selected task, as the toolbar's Delete does.
  auto* deleteKey = new QShortcut(QKeySequence::Delete, m_table, nullptr, nullptr, Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { emit CommandRequested(kCmdDeleteTask); });
  m_table->setShowGrid(true);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->horizontalHeader()->setHighlightSections(false);
  m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_table->setWordWrap(false);
  QStringList headings;
  for (const auto& c : kColumns) headings << c.heading;
  m_table->setHorizontalHeaderLabels(headings);
  const QFontMetrics header(m_table->horizontalHeader()->font());
  for (int i = 0; i < kTaskListColumns; ++i) {
    // A heading 40 pixels wide with no fixed width gets a column of 55.
    const int natural = header.horizontalAdvance(kColumns[i].heading) + 15;
    m_table->setColumnWidth(i, kColumns[i].width ? kColumns[i].width : natural);
  }
  // The type and state columns are never narrower than their longest words ("MIGRATION",
  // "FAILURE"), and the last column takes the rest of the pane.
  const QFontMetrics cells(m_table->font());
  const auto widest = [&cells](std::initializer_list<const char*> words) {
    int width = 0;
    for (const char* word : words) width = std::max(width, cells.horizontalAdvance(word) + 15);
    return width;
  };
  m_table->setColumnWidth(kTypeColumn,
                          std::max(m_table->columnWidth(kTypeColumn), widest({"MIGRATION", "BACKUP", "RESTORE"})));
  m_table->setColumnWidth(
      kStateColumn, std::max(m_table->columnWidth(kStateColumn),
                             widest({kStateTextWaiting, kStateTextWorking, kStateTextSuccess, kStateTextFailure})));
  m_table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_table);

  // The bars are plain children of the viewport and not cell widgets, so the table does not lay
  // them out; each signal that shifts cells has to place them again.
  connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TaskListView::PlaceProgressBars);
  connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &TaskListView::PlaceProgressBars);
  connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, &TaskListView::PlaceProgressBars);
  connect(m_table->horizontalHeader(), &QHeaderView::sectionMoved, this, &TaskListView::PlaceProgressBars);
}

QToolButton* TaskListView::Button(int commandId) const {
  auto it = m_buttons.find(commandId);
  return it == m_buttons.end() ? nullptr : it->second;
}

QProgressBar* TaskListView::ProgressBarOf(const TaskRecord* task) const {
  auto it = m_bars.find(task);
  return it == m_bars.end() ? nullptr : it->second.bar.data();
}

int TaskListView::SelectedRow() const {
  // The table allows a single selection, so the first row is the only one.
  const auto rows = m_table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TaskListView::Tick(bool inFront) {
  if (!inFront) return;
  // From 0, four ticks raise the counter to 4 and the fifth redraws. RedrawOnNextTick sets 5,
  // which skips the counting. Ticks while not in front leave the counter alone, so a requested
  // redraw waits until the list is shown.
  if (m_tickCounter <= 3) {
    ++m_tickCounter;
    return;
  }
  Redraw();
  m_tickCounter = 0;
}

void TaskListView::Redraw() {
  // Rebuilding the rows and selecting one can move the scroll bars, so both positions are saved
  // here and restored at the end.
  const int hScroll = m_table->horizontalScrollBar()->value();
  const int vScroll = m_table->verticalScrollBar()->value();
  int remembered = SelectedRow();
  // With nothing selected, the current cell's row stands in for the selection.
  if (remembered < 0 && m_table->currentIndex().isValid()) remembered = m_table->currentIndex().row();

  // The snapshot's shared pointers keep each record alive through the rebuild, even if the list
  // changes meanwhile.
  const std::vector<TaskList::TaskPtr> tasks = m_tasks.Snapshot();
  // Must come before the map lookups below, or a new record at a freed record's address would
  // inherit the old bar.
  DropBarsNotIn(tasks);
  m_table->clearContents();
  m_table->setRowCount(static_cast<int>(tasks.size()));
  for (int row = 0; row < static_cast<int>(tasks.size()); ++row) {
    TaskRecord& t = *tasks[row];
    char number[16];
    // Pads to two digits: the first row shows "01", the hundredth "100".
    std::snprintf(number, sizeof number, "%02d", row + 1);
    const QString texts[kTaskListColumns] = {
        number,
        " ",
        Q(CategoryText(t.category)),
        Q(t.StateText()),
        Q(t.sourceDbms),
        Q(t.sourceDatabase),
        Q(t.sourceObject),
        Q(t.targetDbms),
        Q(t.targetDatabase),
        Q(t.targetObject),
        RowsText(t),
        SecondsText(t),
    };
    for (int col = 0; col < kTaskListColumns; ++col) m_table->setItem(row, col, new QTableWidgetItem(texts[col]));

    Bar& entry = m_bars[&t];
    // Null for an entry the lookup just created, and also when the bar widget was destroyed
    // elsewhere, since QPointer clears itself.
    if (!entry.bar) {
      auto* bar = new QProgressBar(m_table->viewport());
      bar->setRange(0, 100);
      bar->setTextVisible(false);
      bar->setStyleSheet(
          "QProgressBar { border: none; background: white; }"
          "QProgressBar::chunk { background: rgb(27, 156, 213); }");
      entry.bar = bar;
      // A weak pointer, so that having a bar does not keep a removed task alive.
      entry.task = tasks[row];
      // The exchange takes effect only if progress is still 0, so a value stored by the runner at
      // the same moment is not overwritten.
      int expected = 0;
      // A new bar shows 5 while the task has not moved yet, and the task takes that value.
      t.progress.compare_exchange_strong(expected, 5);
      bar->show();
    }
    entry.bar->setValue(t.progress.load());
  }
  // The selection is kept by position, not by task; a position past the new end is dropped.
  if (remembered >= 0 && remembered < m_table->rowCount()) {
    m_table->selectRow(remembered);
    m_table->setCurrentCell(remembered, 0);
  }
  // Comes after the selection, because making a cell current may scroll the table to it.
  m_table->horizontalScrollBar()->setValue(hScroll);
  m_table->verticalScrollBar()->setValue(vScroll);
  PlaceProgressBars();
}

// Takes its own snapshot and looks each record up by address, so a bar follows its task's present
// position. A bar whose task has left the list, or has no table row yet, is hidden, not deleted;
// Redraw removes it.
void TaskListView::PlaceProgressBars() {
  const std::vector<TaskList::TaskPtr> tasks = m_tasks.Snapshot();
  for (const auto& [record, entry] : m_bars) {
    if (!entry.bar) continue;
    int row = -1;
    for (size_t i = 0; i < tasks.size(); ++i)
      if (tasks[i].get() == record) row = static_cast<int>(i);
    if (row < 0 || row >= m_table->rowCount()) {
      entry.bar->hide();
      continue;
    }
    const QRect cell = m_table->visualRect(m_table->model()->index(row, kProgressColumn));
    // One pixel is left free on each side, so a cell of 60 by 20 gets a bar of 58 by 18 and the
    // grid lines stay visible.
    entry.bar->setGeometry(cell.adjusted(1, 1, -1, -1));
    entry.bar->setVisible(cell.isValid());
  }
}

// Uses the pointer only as a key and never reads the record. Deleting a null bar has no effect.
void TaskListView::DropBar(const TaskRecord* task) {
  auto it = m_bars.find(task);
  if (it == m_bars.end()) return;
  delete it->second.bar.data();
  m_bars.erase(it);
}

void TaskListView::DropBarsNotIn(const std::vector<TaskList::TaskPtr>& tasks) {
  for (auto it = m_bars.begin(); it != m_bars.end();) {
    bool present = false;
    // A matching address alone is not enough: an expired weak pointer shows that the bar belonged
    // to an earlier record there.
    for (const auto& t : tasks)
      if (t.get() == it->first && !it->second.task.expired()) present = true;
    if (present) {
      ++it;
    } else {
      delete it->second.bar.data();
      // Erasing returns the next valid iterator, so the loop advances itself only when an entry is
      // kept.
      it = m_bars.erase(it);
    }
  }
}

bool TaskListView::DeleteSelected() {
  const int row = SelectedRow();
  if (row < 0) return false;
  // Fetched before the removal, because the pointer is needed afterwards as the key for DropBar.
  TaskList::TaskPtr task = m_tasks.At(static_cast<size_t>(row));
  m_table->removeRow(row);
  if (!task || !m_tasks.Remove(static_cast<size_t>(row))) return false;
  DropBar(task.get());
  // The rows below keep their old numbers until then: deleting the second of three leaves "01" and
  // "03" until the next tick in front.
  RedrawOnNextTick();
  return true;
}

bool TaskListView::MoveSelectedUp() {
  const int row = SelectedRow();
  if (row < 0 || !m_tasks.MoveUp(static_cast<size_t>(row))) return false;
  // Redraw selects the old position again, which now holds the neighbour, so the next line moves
  // the selection along with the task: from row 3 to row 2.
  Redraw();
  m_table->selectRow(row - 1);
  return true;
}

bool TaskListView::MoveSelectedDown() {
  const int row = SelectedRow();
  if (row < 0 || !m_tasks.MoveDown(static_cast<size_t>(row))) return false;
  // As in MoveSelectedUp, the selection is moved after the redraw so it stays on the moved task.
  Redraw();
  m_table->selectRow(row + 1);
  return true;
}

void TaskListView::ClearAll() {
  m_table->setRowCount(0);
  // The viewport owns the bars as their parent and would keep showing them, so they are deleted
  // explicitly before the map forgets them.
  for (auto& [record, entry] : m_bars) delete entry.bar.data();
  m_bars.clear();
  m_tasks.Clear();
}

void TaskListView::SetStartStopPicture(StartStopPicture picture) {
  m_picture = picture;
  // Picture 5 is the one the button is built with; picture 0 replaces it for Pause.
  m_buttons[kCmdStartStop]->setIcon(res::TaskToolIcon(picture == StartStopPicture::Pause ? 0 : 5));
}

void TaskListView::SetStartStopTooltip(const QString& text) {
  m_buttons[kCmdStartStop]->setToolTip(text);
  // The accessible name follows the tooltip, so screen readers announce the button's present
  // action.
  m_buttons[kCmdStartStop]->setAccessibleName(text);
}

}  // namespace transita::ui
