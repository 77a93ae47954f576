// The runner thread, its passes over the task list and the dispatch table.
#include "tasks/TaskRunner.h"

#include <system_error>

namespace transita {

void TaskProcedureRegistry::Register(TaskKind kind, TaskProcedure procedure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_procedures[kind] = std::move(procedure);
}

TaskProcedure TaskProcedureRegistry::Find(TaskKind kind) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_procedures.find(kind);
  return it == m_procedures.end() ? TaskProcedure() : it->second;
}

TaskRunner::TaskRunner(Controller& owner, TaskList& tasks, Hooks hooks)
    : m_owner(owner), m_tasks(tasks), m_hooks(std::move(hooks)), m_machine(owner.ControllerState) {}

TaskRunner::~TaskRunner() {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_wakeMutex);
      m_shutdown = true;
    }
    m_machine.Apply(RunnerEvent::RequestStop);
    m_wake.notify_all();
    m_thread.join();
  }
}

bool TaskRunner::Launch() {
  // A runner that set the state back to 0 is at its very end; collect it before the next one.
  if (m_thread.joinable()) m_thread.join();
  // A start while a runner works or stops is no start.
  if (!m_machine.Apply(RunnerEvent::Launch)) return false;
  std::unique_ptr<TaskContext> context = m_hooks.newContext();
  m_active = true;
  try {
    m_thread = std::thread(&TaskRunner::Main, this, std::move(context));
  } catch (const std::system_error&) {
    m_active = false;
    m_machine.Apply(RunnerEvent::LaunchFailed);
    m_owner.AppendPlainLine("Main Controller Error!");
    return false;
  }
  m_hooks.waitOnUiThread(m_timings.startWait);
  return true;
}

void TaskRunner::RunPass(TaskContext& context) {
  std::lock_guard<std::recursive_mutex> lock(TaskListLock);
  // By position, reading the list's end at each step: tasks appended during the pass are
  // reached in the same pass.
  for (size_t position = 0;; ++position) {
    TaskList::TaskPtr task = m_tasks.At(position);
    if (!task) break;
    if (task->state.load() != static_cast<int32_t>(TaskState::Waiting)) continue;
    const uint32_t now = TaskClockSeconds();
    task->id = now;
    context.id = now;
    task->progress = 0;
    context.progress = &task->progress;
    context.sourceObject = task->sourceObject;
    context.sourceDatabase = task->sourceDatabase;
    context.targetObject = task->targetObject;
    context.targetDatabase = task->targetDatabase;
    context.objectMarker = task->objectMarker;
    context.task = task;
    context.ended = false;
    task->rowsWritten = 0;
    task->endedAt = 0;
    task->rowsRefused = 0;
    task->valuesCut = 0;
    {
      std::lock_guard<std::mutex> inHand(m_inHandMutex);
      m_inHand = task;
    }
    task->SetStateText(kStateTextWorking);
    m_owner.BeginErrorCount();
    if (TaskProcedure procedure = m_procedures.Find(task->kind)) {
      try {
        procedure(context);
      } catch (const std::exception& e) {
        m_owner.OutputMessage(Severity::Error, "%s", e.what());
        if (!context.ended) m_hooks.endOfTask(context, false);
      }
    }
    m_owner.EndErrorCount();
    // The context never points into a record it no longer holds.
    context.progress = nullptr;
    context.task.reset();
    std::lock_guard<std::mutex> inHand(m_inHandMutex);
    m_inHand.reset();
  }
}

std::shared_ptr<TaskRecord> TaskRunner::TaskInHand() const {
  std::lock_guard<std::mutex> lock(m_inHandMutex);
  return m_inHand;
}

void TaskRunner::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  m_wake.wait_for(lock, duration,
                  [this] { return m_shutdown || m_owner.ControllerState.load() == RunnerState::StopRequested; });
}

bool TaskRunner::RequestStop() {
  const bool requested = m_machine.Apply(RunnerEvent::RequestStop);
  if (requested) {
    { std::lock_guard<std::mutex> lock(m_wakeMutex); }  // a sleeper is either asleep or sees the stop
    m_wake.notify_all();
  }
  return requested;
}

void TaskRunner::Main(std::unique_ptr<TaskContext> context) {
  Sleep(m_timings.runnerStartWait);
  m_hooks.setTooltip(kTooltipWorking);
  m_owner.SetStatusText(kStatusWorking);
  for (;;) {
    RunPass(*context);
    // A pass that left nothing waiting ends the runner, even when no task ended in it (the list
    // was emptied or its tasks deleted): a runner never idles on as "WORKING".
    if (!m_tasks.AnyWaiting()) RequestStop();
    // The wait between passes is for a runner that goes on; one asked to stop ends at once.
    if (m_machine.Phase() == RunnerPhase::Working) Sleep(m_timings.passWait);
    bool shutdown = false;
    {
      std::lock_guard<std::mutex> lock(m_wakeMutex);
      shutdown = m_shutdown;
    }
    if (shutdown) {
      m_machine.DropResume();
      break;
    }
    if (m_machine.Phase() != RunnerPhase::StopRequested) continue;
    // A task queued and started during the stop request turns the stop into a pause.
    m_machine.Apply(RunnerEvent::LeaveLoop);
    if (m_machine.Phase() != RunnerPhase::Working) break;
    m_hooks.setTooltip(kTooltipWorking);
    m_owner.SetStatusText(kStatusWorking);
  }
  m_machine.Apply(RunnerEvent::LeaveLoop);  // after a shut down; a stop has left already
  m_hooks.setTooltip(kTooltipEnded);
  m_owner.SetStatusText(kStatusEnded);
  context.reset();
  m_active = false;
  // Last: a new runner may be started as soon as the state reads 0.
  m_machine.Apply(RunnerEvent::Finish);
  { std::lock_guard<std::mutex> lock(m_endMutex); }  // a waiter is either waiting or sees the end
  m_ended.notify_all();
}

bool TaskRunner::WaitUntilEnded(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_endMutex);
  return m_ended.wait_for(lock, timeout, [this] { return !m_active.load(); });
}

void TaskRunner::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_shutdown = true;
  }
  if (m_active.load()) m_machine.Apply(RunnerEvent::RequestStop);
  m_wake.notify_all();
  while (m_active.load()) m_hooks.waitOnUiThread(std::chrono::milliseconds(10));
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace transita
