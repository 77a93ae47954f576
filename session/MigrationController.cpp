// The composition of the runner, the settings and the sides; the controller state, the start and
// stop of the runner, the Start/Stop button and the end-of-task step.
#include "session/MigrationController.h"

#include <thread>

namespace transita {

MigrationController::MigrationController()
    : m_sides(*this, m_settings,
              SessionSides::Hooks{
                  [this](Side side, const std::string& title) { SetFolderTitle(side, title); },
                  [this](Side side, const std::string& name) { PublishDbmsName(side, name); },
                  [this](std::chrono::milliseconds duration) { WaitOnUiThread(duration); },
                  [this] { OpenConnectionDialog(); },
              }),
      m_runner(*this, m_tasks,
               TaskRunner::Hooks{
                   [this] {
                     auto context = std::make_unique<TaskContext>();
                     context->controller = this;
                     context->sourceSession = SideSession(kSourceSide);
                     context->targetSession = SideSession(kTargetSide);
                     return context;
                   },
                   [this](const std::string& text) { SetStartStopTooltip(text); },
                   [this](TaskContext& context, bool success) { EndOfTask(context, success); },
                   [this](std::chrono::milliseconds duration) { WaitOnUiThread(duration); },
               }) {}

void MigrationController::PublishDbmsName(Side side, const std::string& name) {
  (side == kTargetSide ? TargetDbmsName : SourceDbmsName) = name;
}

void MigrationController::WaitOnUiThread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool MigrationController::StartTasks() {
  bool started = false;
  // A runner is started for a task only: with nothing waiting there is nothing to stop later.
  if (m_tasks.AnyWaiting()) {
    if (ControllerState.load() == RunnerState::StopRequested && m_runner.Resume()) {
      // The runner asked to stop goes on after its pass.
      ShowStartStopPicture(StartStopPicture::Pause);
      started = true;
    } else {
      // A runner in its last steps ends at once; the new one starts after it.
      while (m_runner.Phase() == RunnerPhase::Stopping) WaitOnUiThread(std::chrono::milliseconds(1));
      if (ControllerState.load() == RunnerState::Idle) {
        // The pause picture goes up before the runner starts: a runner that finishes its tasks
        // within the start wait shows the play picture last, as it must.
        ShowStartStopPicture(StartStopPicture::Pause);
        started = m_runner.Launch();
      }
    }
  }
  RequestTaskListRedraw();
  return started;
}

bool MigrationController::RestartTasks() {
  while (ControllerState.load() != RunnerState::Idle) WaitOnUiThread(m_runner.Timings().restartPoll);
  return m_runner.Launch();
}

void MigrationController::OnStartStop() {
  switch (ControllerState.load()) {
    case RunnerState::Processing:
      if (GetPrompter().MessageBox("Some Tasks is Processing, STOP ALL?", PromptButtons::OkCancel,
                                   PromptIcon::Question) == PromptAnswer::Ok) {
        // The box is modal: the runner may have ended while it was open, and then there is
        // nothing left to stop.
        if (m_runner.RequestStop()) {
          ShowStartStopPicture(StartStopPicture::Play);
          SetStatusText(kStatusStopping);
        }
      }
      break;
    case RunnerState::StopRequested:
      GetPrompter().MessageBox(kStatusStopping, PromptButtons::Ok, PromptIcon::Information);
      break;
    default:
      if (!m_tasks.AnyWaiting()) break;  // nothing to start
      ShowStartStopPicture(StartStopPicture::Pause);
      RestartTasks();
      break;
  }
}

void MigrationController::OnAllTasksDone() {
  m_runner.RequestStop();
  ShowStartStopPicture(StartStopPicture::Play);
}

void MigrationController::EndOfTask(TaskContext& context, bool success) {
  std::lock_guard<std::recursive_mutex> lock(m_runner.TaskListLock);
  context.ended = true;
  // An error line logged during the task says something went wrong, whatever the procedure
  // found.
  if (ErrorCount() > 0) success = false;
  if (m_tasks.Empty()) {
    OnAllTasksDone();
    return;
  }
  // The record in hand is marked, not every task whose id matches: two tasks started within
  // the same second carry the same id.
  if (context.task && m_tasks.IndexOf(context.task.get()) >= 0) {
    context.task->endedAt = TaskClockSeconds();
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

}  // namespace transita
