// The runner's transitions, as one table.
#include "tasks/RunnerStateMachine.h"

#include <array>

namespace transita {
namespace {

struct Transition {
  RunnerPhase from;
  RunnerEvent event;
  RunnerPhase to;
};

// Every allowed transition; anything else leaves the phase as it is.
constexpr std::array kTransitions{
    Transition{RunnerPhase::Idle, RunnerEvent::Launch, RunnerPhase::Working},
    Transition{RunnerPhase::Ended, RunnerEvent::Launch, RunnerPhase::Working},
    Transition{RunnerPhase::Working, RunnerEvent::LaunchFailed, RunnerPhase::Ended},
    Transition{RunnerPhase::Working, RunnerEvent::RequestStop, RunnerPhase::StopRequested},
    Transition{RunnerPhase::Working, RunnerEvent::LeaveLoop, RunnerPhase::Stopping},
    Transition{RunnerPhase::StopRequested, RunnerEvent::Resume, RunnerPhase::StopRequested},
    Transition{RunnerPhase::StopRequested, RunnerEvent::LeaveLoop, RunnerPhase::Stopping},
    Transition{RunnerPhase::Stopping, RunnerEvent::Finish, RunnerPhase::Ended},
};

}  // namespace

std::optional<RunnerPhase> NextRunnerPhase(RunnerPhase from, RunnerEvent event, bool resumeAsked) {
  if (resumeAsked && from == RunnerPhase::StopRequested && event == RunnerEvent::LeaveLoop) return RunnerPhase::Working;
  for (const Transition& t : kTransitions)
    if (t.from == from && t.event == event) return t.to;
  return std::nullopt;
}

RunnerState PublishedState(RunnerPhase phase) {
  switch (phase) {
    case RunnerPhase::Working:
      return RunnerState::Processing;
    case RunnerPhase::StopRequested:
    case RunnerPhase::Stopping:
      return RunnerState::StopRequested;
    default:
      return RunnerState::Idle;
  }
}

RunnerPhase RunnerStateMachine::CurrentLocked() const {
  // The published state is shared (procedures, object commands and the window's close may ask
  // for a stop through it); the machine adds what it cannot carry: stopping and ended.
  switch (m_published.load()) {
    case RunnerState::Processing:
      return RunnerPhase::Working;
    case RunnerState::StopRequested:
      return m_phase == RunnerPhase::Stopping ? RunnerPhase::Stopping : RunnerPhase::StopRequested;
    default:
      return m_phase == RunnerPhase::Ended ? RunnerPhase::Ended : RunnerPhase::Idle;
  }
}

RunnerPhase RunnerStateMachine::Phase() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return CurrentLocked();
}

bool RunnerStateMachine::Apply(RunnerEvent event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const RunnerPhase from = CurrentLocked();
  if (from != RunnerPhase::StopRequested) m_resume = false;  // a Resume belongs to one stop request
  const std::optional<RunnerPhase> next = NextRunnerPhase(from, event, m_resume);
  if (!next) return false;
  m_phase = *next;
  if (event == RunnerEvent::Resume) {
    m_resume = true;
  } else if (event == RunnerEvent::LeaveLoop && *next == RunnerPhase::Working) {
    m_resume = false;
    m_published = RunnerState::Processing;
  } else if (event == RunnerEvent::RequestStop) {
    // Only a runner still working is asked to stop; one that ended meanwhile is left alone.
    RunnerState expected = RunnerState::Processing;
    m_published.compare_exchange_strong(expected, RunnerState::StopRequested);
  } else {
    m_published = PublishedState(*next);
  }
  return true;
}

void RunnerStateMachine::DropResume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_resume = false;
}

}  // namespace transita
