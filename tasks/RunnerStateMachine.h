// The runner's life as one state machine: idle, working, stop requested, stopping, ended, and
// the events that move it. The published ControllerState (what procedures and the window read)
// follows the phase: Idle for idle and ended, Processing for working, StopRequested for a stop
// requested and for stopping.
//
// Responsible for: which event is allowed in which phase, so a late stop, a stop with nothing
// running and a start during a stop each land in a defined phase.
// Not responsible for: the thread itself and the prompts (TaskRunner, the controller).
//
// Threads: any; Apply and Phase are locked. ControllerState stays the shared truth for idle,
// working and stop requested: code outside the machine that writes it (an object command's
// stop, the window's close) is read back as the matching phase.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "port/Controller.h"

namespace transita {

enum class RunnerPhase : uint8_t {
  Idle,           // no runner has run yet
  Working,        // a runner thread passes over the list
  StopRequested,  // the runner ends after its pass
  Stopping,       // the runner has left its loop and is ending
  Ended,          // the runner has ended; the next Launch collects its thread
};

enum class RunnerEvent : uint8_t {
  Launch,        // a runner thread is to start
  LaunchFailed,  // the thread could not start
  RequestStop,   // the user, a command or the last task's end asks the runner to stop
  Resume,        // a task was queued and started while a stop is requested: go on after the pass
  LeaveLoop,     // the runner thread leaves its loop (stop seen, or shut down)
  Finish,        // the runner thread is done
};

// The phase `event` moves `from` to, or nothing when the event does not apply in that phase
// (the phase stays). `resumeAsked` tells whether Resume came since the stop was requested: then
// LeaveLoop goes back to working instead of stopping. Resume itself keeps StopRequested (the
// pass in hand still ends as a stopped one) and is remembered by the machine.
std::optional<RunnerPhase> NextRunnerPhase(RunnerPhase from, RunnerEvent event, bool resumeAsked = false);

// The ControllerState a phase publishes.
RunnerState PublishedState(RunnerPhase phase);

class RunnerStateMachine {
 public:
  explicit RunnerStateMachine(std::atomic<RunnerState>& published) : m_published(published) {}

  // Applies `event` by the table; true when the phase changed, false when the event did not
  // apply. The published state is written with the phase.
  bool Apply(RunnerEvent event);
  // Forgets a Resume asked for (the runner is shut down, not stopped for a while).
  void DropResume();
  // The phase now, as ControllerState and the machine's own stopping and ended tell.
  RunnerPhase Phase() const;

 private:
  RunnerPhase CurrentLocked() const;

  mutable std::mutex m_mutex;
  RunnerPhase m_phase = RunnerPhase::Idle;  // guarded by m_mutex
  bool m_resume = false;                    // guarded by m_mutex: Resume since the stop request
  std::atomic<RunnerState>& m_published;
};

}  // namespace transita
