// The ordered list of queued tasks. Its order is the order of the rows in the Task List tab and
// the order in which the runner takes waiting tasks.
// Thread: any. Every operation takes a short lock on the list's structure only, never the
// runner's TaskListLock, so the UI thread never waits for a task to finish. Records are shared:
// deleting, moving or clearing never frees a record the runner holds; it is freed when its
// last holder lets go.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "tasks/TaskRecord.h"

namespace transita {

class TaskList {
 public:
  using TaskPtr = std::shared_ptr<TaskRecord>;

  TaskList() { m_tasks.reserve(10); }

  void Append(TaskPtr task);
  size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // The task at `position`, or null past the end.
  TaskPtr At(size_t position) const;
  // The position of `task`, or -1 when it is not in the list.
  long IndexOf(const TaskRecord* task) const;
  // True when some task is "Waiting" (a runner has something to do).
  bool AnyWaiting() const;
  // A copy of the list (for drawing).
  std::vector<TaskPtr> Snapshot() const;

  // Each returns false and changes nothing when `position` names no task or cannot move.
  bool Remove(size_t position);
  bool MoveUp(size_t position);
  bool MoveDown(size_t position);
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<TaskPtr> m_tasks;
};

}  // namespace transita
