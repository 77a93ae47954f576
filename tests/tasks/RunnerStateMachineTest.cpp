// The runner's phases: every event in every phase, and the published state that goes with it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tasks/RunnerStateMachine.h"

using namespace transita;

namespace {

using P = RunnerPhase;
using E = RunnerEvent;

const char* Name(P phase) {
  switch (phase) {
    case P::Idle:
      return "Idle";
    case P::Working:
      return "Working";
    case P::StopRequested:
      return "StopRequested";
    case P::Stopping:
      return "Stopping";
    case P::Ended:
      return "Ended";
  }
  return "?";
}

// Drives a machine into `phase` by events only (through the published state where a stop
// requested from outside is meant).
void Enter(RunnerStateMachine& m, P phase) {
  switch (phase) {
    case P::Idle:
      return;
    case P::Working:
      m.Apply(E::Launch);
      return;
    case P::StopRequested:
      Enter(m, P::Working);
      m.Apply(E::RequestStop);
      return;
    case P::Stopping:
      Enter(m, P::StopRequested);
      m.Apply(E::LeaveLoop);
      return;
    case P::Ended:
      Enter(m, P::Stopping);
      m.Apply(E::Finish);
      return;
  }
}

}  // namespace

TEST(RunnerStateMachine, EveryEventInEveryPhase) {
  struct Case {
    P from;
    E event;
    std::optional<P> to;  // nothing: the event does not apply, the phase stays
  };
  const std::vector<Case> cases = {
      {P::Idle, E::Launch, P::Working},
      {P::Idle, E::LaunchFailed, std::nullopt},
      {P::Idle, E::RequestStop, std::nullopt},  // a stop with nothing running
      {P::Idle, E::Resume, std::nullopt},
      {P::Idle, E::LeaveLoop, std::nullopt},
      {P::Idle, E::Finish, std::nullopt},
      {P::Working, E::Launch, std::nullopt},  // a second start while working
      {P::Working, E::LaunchFailed, P::Ended},
      {P::Working, E::RequestStop, P::StopRequested},
      {P::Working, E::Resume, std::nullopt},
      {P::Working, E::LeaveLoop, P::Stopping},  // shut down without a request
      {P::Working, E::Finish, std::nullopt},
      {P::StopRequested, E::Launch, std::nullopt},  // a start during a stop
      {P::StopRequested, E::RequestStop, std::nullopt},
      {P::StopRequested, E::Resume, P::StopRequested},  // remembered for LeaveLoop
      {P::StopRequested, E::LeaveLoop, P::Stopping},
      {P::StopRequested, E::Finish, std::nullopt},
      {P::Stopping, E::Launch, std::nullopt},
      {P::Stopping, E::RequestStop, std::nullopt},
      {P::Stopping, E::Resume, std::nullopt},  // too late: the start waits for the end
      {P::Stopping, E::LeaveLoop, std::nullopt},
      {P::Stopping, E::Finish, P::Ended},
      {P::Ended, E::Launch, P::Working},
      {P::Ended, E::RequestStop, std::nullopt},  // a late stop: the runner ended meanwhile
      {P::Ended, E::Resume, std::nullopt},
      {P::Ended, E::LeaveLoop, std::nullopt},
      {P::Ended, E::Finish, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.from)) + " + event " + std::to_string(static_cast<int>(c.event)));
    EXPECT_EQ(NextRunnerPhase(c.from, c.event), c.to);

    std::atomic<RunnerState> published{RunnerState::Idle};
    RunnerStateMachine machine(published);
    Enter(machine, c.from);
    ASSERT_EQ(machine.Phase(), c.from);
    EXPECT_EQ(machine.Apply(c.event), c.to.has_value());
    const P now = c.to.value_or(c.from);
    EXPECT_EQ(machine.Phase(), now);
    EXPECT_EQ(published.load(), PublishedState(now));
  }
}

TEST(RunnerStateMachine, PublishedStateOfEachPhase) {
  EXPECT_EQ(PublishedState(P::Idle), RunnerState::Idle);
  EXPECT_EQ(PublishedState(P::Working), RunnerState::Processing);
  EXPECT_EQ(PublishedState(P::StopRequested), RunnerState::StopRequested);
  EXPECT_EQ(PublishedState(P::Stopping), RunnerState::StopRequested);
  EXPECT_EQ(PublishedState(P::Ended), RunnerState::Idle);
}

TEST(RunnerStateMachine, StopAskedThroughThePublishedStateIsAStopRequested) {
  // An object command or the window's close exchanges Processing for StopRequested itself.
  std::atomic<RunnerState> published{RunnerState::Idle};
  RunnerStateMachine machine(published);
  machine.Apply(E::Launch);
  RunnerState expected = RunnerState::Processing;
  published.compare_exchange_strong(expected, RunnerState::StopRequested);
  EXPECT_EQ(machine.Phase(), P::StopRequested);
  EXPECT_FALSE(machine.Apply(E::Launch));
  EXPECT_TRUE(machine.Apply(E::LeaveLoop));
  EXPECT_TRUE(machine.Apply(E::Finish));
  EXPECT_EQ(published.load(), RunnerState::Idle);
  EXPECT_TRUE(machine.Apply(E::Launch));
}

TEST(RunnerStateMachine, AStartDuringAStopRequestTurnsTheStopIntoAPause) {
  EXPECT_EQ(NextRunnerPhase(P::StopRequested, E::LeaveLoop, true), P::Working);
  EXPECT_EQ(NextRunnerPhase(P::Working, E::LeaveLoop, true), P::Stopping);

  std::atomic<RunnerState> published{RunnerState::Idle};
  RunnerStateMachine machine(published);
  machine.Apply(E::Launch);
  machine.Apply(E::RequestStop);
  EXPECT_TRUE(machine.Apply(E::Resume));
  EXPECT_EQ(published.load(), RunnerState::StopRequested) << "the pass in hand still ends as a stopped one";
  EXPECT_TRUE(machine.Apply(E::LeaveLoop));
  EXPECT_EQ(machine.Phase(), P::Working);
  EXPECT_EQ(published.load(), RunnerState::Processing);

  // The Resume served its stop request: the next stop ends the runner.
  machine.Apply(E::RequestStop);
  machine.Apply(E::LeaveLoop);
  EXPECT_EQ(machine.Phase(), P::Stopping);

  // A Resume dropped (the runner is shut down) is no pause either.
  published = RunnerState::Idle;
  RunnerStateMachine shut(published);
  shut.Apply(E::Launch);
  shut.Apply(E::RequestStop);
  shut.Apply(E::Resume);
  shut.DropResume();
  shut.Apply(E::LeaveLoop);
  EXPECT_EQ(shut.Phase(), P::Stopping);
}
