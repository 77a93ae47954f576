// The "Task List" tab's window "TasksViewer" (control 65537): a toolbar (Clear All Tasks,
// Delete, Item Down, Item Up, Start/Stop) over a report list with grid lines and full-row
// selection, and a progress bar laid over each row's Progress cell. It only shows the task
// list; the records are read as they are (their state, state text and progress are safe to
// read while the runner writes them). The buttons do not act themselves: they report their
// command ID through CommandRequested, and the main window's command table routes it.
// Thread: UI thread.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <memory>

#include "session/MigrationController.h"
#include "tasks/TaskList.h"

namespace transita::ui {

inline constexpr int kCmdStartStop = 5560;
inline constexpr int kCmdItemUp = 5579;
inline constexpr int kCmdItemDown = 5580;
inline constexpr int kCmdDeleteTask = 5550;
inline constexpr int kCmdClearAllTasks = 5561;
inline constexpr int kTaskListColumns = 12;
inline constexpr int kProgressColumn = 1;

class TaskListView : public QWidget {
  Q_OBJECT

 public:
  TaskListView(TaskList& tasks, QWidget* parent = nullptr);

  // One tick of the main window's one-second timer: while `inFront`, redraws on every fifth
  // tick (the counter counts to 4, then the list is redrawn and the counter starts again).
  void Tick(bool inFront);
  // Makes the next tick redraw (the counter is set to 5).
  void RedrawOnNextTick() { m_tickCounter = 5; }

  // Rebuilds the rows from the task list, keeping the selected row and the scroll position,
  // and lays each task's progress bar over its row (a task without a bar gets one, showing 5
  // while its progress is 0).
  void Redraw();

  // The toolbar's list operations on the selected row; false when nothing changed.
  bool DeleteSelected();
  bool MoveSelectedUp();
  bool MoveSelectedDown();
  void ClearAll();

  // Puts every progress bar back over its row's Progress cell (after scrolling or resizing).
  void PlaceProgressBars();

  void SetStartStopPicture(StartStopPicture picture);
  void SetStartStopTooltip(const QString& text);

  QTableWidget* Table() const { return m_table; }
  QToolButton* Button(int commandId) const;
  // The progress bar of `task`, or null while it has none.
  QProgressBar* ProgressBarOf(const TaskRecord* task) const;
  // The selected row, or -1.
  int SelectedRow() const;
  StartStopPicture CurrentPicture() const { return m_picture; }
  int TickCounter() const { return m_tickCounter; }

 signals:
  void CommandRequested(int commandId);

 private:
  struct Bar {
    std::weak_ptr<TaskRecord> task;
    QPointer<QProgressBar> bar;
  };
  void DropBar(const TaskRecord* task);
  void DropBarsNotIn(const std::vector<TaskList::TaskPtr>& tasks);

  TaskList& m_tasks;
  QTableWidget* m_table;
  std::map<int, QToolButton*> m_buttons;
  std::map<const TaskRecord*, Bar> m_bars;
  StartStopPicture m_picture = StartStopPicture::Play;
  int m_tickCounter = 0;
};

}  // namespace transita::ui
