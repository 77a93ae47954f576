// The controller state, the runner's start and stop, its passes and the end-of-task step.
#include "Converters/MigrationController.h"

#include <exception>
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

MigrationController::~MigrationController() {
  // Normally already done by the subclass; a runner left here would call pure sinks.
  if (m_runner.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_wakeMutex);
      m_shutdown = true;
    }
    ControllerState = kStateStopRequested;
    m_wake.notify_all();
    m_runner.join();
  }
}

void MigrationController::WaitOnUiThread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool MigrationController::LaunchRunner() {
  // A runner that set the state back to 0 is at its very end; collect it before the next one.
  if (m_runner.joinable()) m_runner.join();
  auto context = std::make_unique<TaskContext>();
  context->controller = this;
  context->sourceSession = SideSession(kSourceSide);
  context->targetSession = SideSession(kTargetSide);
  ControllerState = kStateProcessing;
  m_runnerActive = true;
  try {
    m_runner = std::thread(&MigrationController::RunnerMain, this, std::move(context));
  } catch (const std::system_error&) {
    m_runnerActive = false;
    ControllerState = kStateIdle;
    AppendPlainLine("Main Controller Error!");
    return false;
  }
  WaitOnUiThread(m_timings.startWait);
  return true;
}

bool MigrationController::StartTasks() {
  bool started = false;
  if (ControllerState.load() == kStateIdle) {
    // The pause picture goes up before the runner starts: a runner that finishes its tasks
    // within the start wait shows the play picture last, as it must.
    ShowStartStopPicture(StartStopPicture::Pause);
    started = LaunchRunner();
  }
  RequestTaskListRedraw();
  return started;
}

bool MigrationController::RestartTasks() {
  while (ControllerState.load() != kStateIdle) WaitOnUiThread(m_timings.restartPoll);
  return LaunchRunner();
}

void MigrationController::OnStartStop() {
  switch (ControllerState.load()) {
    case kStateProcessing:
      if (GetPrompter().MessageBox("Some Tasks is Processing, STOP ALL?", PromptButtons::OkCancel,
                                   PromptIcon::Question) == PromptAnswer::Ok) {
        ControllerState = kStateStopRequested;
        ShowStartStopPicture(StartStopPicture::Play);
      }
      break;
    case kStateStopRequested:
      GetPrompter().MessageBox("Some Tasks is Stopping, Please Wait!!!", PromptButtons::Ok, PromptIcon::Information);
      break;
    default:
      ShowStartStopPicture(StartStopPicture::Pause);
      RestartTasks();
      break;
  }
}

void MigrationController::OnAllTasksDone() {
  ControllerState = kStateStopRequested;
  ShowStartStopPicture(StartStopPicture::Play);
}

void MigrationController::EndOfTask(TaskContext& context, bool success) {
  std::lock_guard<std::recursive_mutex> lock(TaskListLock);
  context.ended = true;
  if (m_tasks.Empty()) {
    OnAllTasksDone();
    return;
  }
  // The record in hand is marked, not every task whose id matches: two tasks started within
  // the same second carry the same id.
  if (context.task && m_tasks.IndexOf(context.task.get()) >= 0) {
    if (success) {
      context.task->state = static_cast<int32_t>(TaskState::Success);
      context.task->SetStateText(kStateTextSuccess);
      OutputMessage("Operation completed SUCCESSFULLY!");
    } else {
      context.task->state = static_cast<int32_t>(TaskState::Failure);
      context.task->SetStateText(kStateTextFailure);
      OutputMessage("Operation FAILURE!");
    }
  }
  bool pending = false;
  for (const auto& task : m_tasks.Snapshot()) {
    const int32_t state = task->state.load();
    if (state == static_cast<int32_t>(TaskState::Waiting) || state == static_cast<int32_t>(TaskState::Working))
      pending = true;
  }
  if (!pending) OnAllTasksDone();
}

void MigrationController::RunPass(TaskContext& context) {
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
    task->SetStateText(kStateTextWorking);
    if (TaskProcedure procedure = m_procedures.Find(task->kind)) {
      try {
        procedure(context);
      } catch (const std::exception& e) {
        OutputMessage("E::%s", e.what());
        if (!context.ended) EndOfTask(context, false);
      }
    }
    // The context never points into a record it no longer holds.
    context.progress = nullptr;
    context.task.reset();
  }
}

void MigrationController::SleepInRunner(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  m_wake.wait_for(lock, duration, [this] { return m_shutdown; });
}

void MigrationController::RunnerMain(std::unique_ptr<TaskContext> context) {
  SleepInRunner(m_timings.runnerStartWait);
  SetStartStopTooltip(kTooltipWorking);
  SetStatusText(kStatusWorking);
  for (;;) {
    RunPass(*context);
    SleepInRunner(m_timings.passWait);
    if (ControllerState.load() == kStateStopRequested) break;
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_shutdown) break;
  }
  SetStartStopTooltip(kTooltipEnded);
  SetStatusText(kStatusEnded);
  context.reset();
  m_runnerActive = false;
  // Last: a new runner may be started as soon as the state reads 0.
  ControllerState = kStateIdle;
}

void MigrationController::ShutdownRunner() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_shutdown = true;
  }
  if (m_runnerActive.load()) ControllerState = kStateStopRequested;
  m_wake.notify_all();
  while (m_runnerActive.load()) WaitOnUiThread(std::chrono::milliseconds(10));
  if (m_runner.joinable()) m_runner.join();
}

}  // namespace transita
