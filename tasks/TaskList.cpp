// The shared task list.
#include "tasks/TaskList.h"

#include <utility>

namespace transita {

// Keeps shared task records in an ordered vector, with one mutex held just for the length of each
// operation. Append adds at the end, while Remove and the two moves work by position. A position
// from IndexOf may name another task by the next call, because the lock is released in between; a
// pointer from At or Snapshot keeps its record alive even after removal.
void TaskList::Append(TaskPtr task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.push_back(std::move(task));
}

size_t TaskList::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks.size();
}

TaskList::TaskPtr TaskList::At(size_t position) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return position < m_tasks.size() ? m_tasks[position] : nullptr;
}

long TaskList::IndexOf(const TaskRecord* task) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (size_t i = 0; i < m_tasks.size(); ++i)
    if (m_tasks[i].get() == task) return static_cast<long>(i);
  return -1;
}

// Copies the pointers, not the records, so later state changes show through the copy.
std::vector<TaskList::TaskPtr> TaskList::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks;
}

bool TaskList::Remove(size_t position) {
  TaskPtr removed;  // released after the lock, so a record is never freed under it
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position >= m_tasks.size()) return false;
  removed = std::move(m_tasks[position]);
  m_tasks.erase(m_tasks.begin() + static_cast<long>(position));
  return true;
}

bool TaskList::MoveUp(size_t position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position == 0 || position >= m_tasks.size()) return false;
  std::swap(m_tasks[position - 1], m_tasks[position]);
  return true;
}

bool TaskList::MoveDown(size_t position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position + 1 >= m_tasks.size()) return false;
  std::swap(m_tasks[position], m_tasks[position + 1]);
  return true;
}

void TaskList::Clear() {
  // The swap moves the records out, so those without another holder are freed after the inner
  // block has released the lock.
  std::vector<TaskPtr> old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    old.swap(m_tasks);
    m_tasks.reserve(10);
  }
}

bool TaskList::AnyWaiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const TaskPtr& task : m_tasks)
    if (task->state.load() == static_cast<int32_t>(TaskState::Waiting)) return true;
  return false;
}

}  // namespace transita
