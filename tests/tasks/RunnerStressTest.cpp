// The UI side appends, deletes, moves and clears tasks while the runner works through them:
// nothing deadlocks, the UI side never waits for a task, and no record is freed while in hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "support/TestMigrationController.h"

using namespace transita;
using test::TestMigrationController;
using namespace std::chrono_literals;

TEST(RunnerStress, UiChangesTheListWhileTasksRun) {
  TestMigrationController c;
  c.Timings().passWait = 2ms;
  std::atomic<bool> inTask{false};
  std::atomic<int> ran{0};
  std::atomic<int> badRecords{0};
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    inTask = true;
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(200us);
      ctx.SetProgress(step * 25);
      // The record in hand is still the one the context was filled from.
      if (!ctx.task || ctx.progress != &ctx.task->progress || ctx.task->sourceObject != ctx.sourceObject) ++badRecords;
    }
    inTask = false;
    ++ran;
    ctx.controller->EndOfTask(ctx, true);
  });

  std::mt19937 random(20261218);
  int opsDuringTasks = 0;
  // 3,000 changes, and more until some fell while a task was in hand: on a busy machine the
  // runner may not have taken a task up before the first 3,000 are done.
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  for (int op = 0; op < 3000 || (opsDuringTasks == 0 && std::chrono::steady_clock::now() < giveUp); ++op) {
    const size_t size = c.Tasks().Size();
    const size_t pos = size ? random() % size : 0;
    const bool during = inTask.load();
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        c.Tasks().Append(MakeTask(TaskKind::ConvertTable, "S", "T", "db", "t" + std::to_string(op), "book"));
        c.StartTasks();
        break;
      case 3:
        c.Tasks().Remove(pos);
        break;
      case 4:
        c.Tasks().MoveUp(pos);
        break;
      case 5:
        c.Tasks().MoveDown(pos);
        break;
      case 6:
        if (op % 50 == 0) c.Tasks().Clear();
        break;
      default: {
        // What the redraw reads.
        for (const auto& t : c.Tasks().Snapshot()) (void)(t->StateText().size() + t->progress.load());
        break;
      }
    }
    if (during && inTask.load()) ++opsDuringTasks;
    if (op % 16 == 0) std::this_thread::sleep_for(100us);
  }
  // Let the runner finish what is left, then end it.
  // (Tasks queued while a stop was pending wait for Start, as the user would press it.)
  ASSERT_TRUE(TestMigrationController::WaitFor(
      [&] {
        bool waiting = false;
        for (const auto& t : c.Tasks().Snapshot())
          if (t->state.load() == 0) waiting = true;
        if (waiting && c.ControllerState.load() == RunnerState::Idle) c.StartTasks();
        return !waiting;
      },
      60s));
  c.ShutdownRunner();
  EXPECT_FALSE(c.RunnerActive());
  EXPECT_EQ(badRecords.load(), 0);
  EXPECT_GT(ran.load(), 0);
  EXPECT_GT(opsDuringTasks, 0);  // the list was changed while a task was in hand
}
