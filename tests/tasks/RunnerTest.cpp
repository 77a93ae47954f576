// The task runner: passes in list order, the stop request, the restart, the end-of-task step.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TestMigrationController.h"

using namespace transita;
using test::TestMigrationController;
using namespace std::chrono_literals;

namespace {

// Records which tasks ran, in order; each task ends with the result its table name asks for
// ("fail..." fails).
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> ran;

  TaskProcedure Procedure() {
    return [this](TaskContext& c) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(c.sourceObject);
      }
      c.SetProgress(100);
      c.controller->EndOfTask(c, c.sourceObject.rfind("fail", 0) != 0);
    };
  }
  std::vector<std::string> Ran() {
    std::lock_guard<std::mutex> lock(mutex);
    return ran;
  }
};

std::shared_ptr<TaskRecord> Queue(MigrationController& c, const std::string& table) {
  auto t = MakeTask(TaskKind::ConvertTable, "SQL Server", "EXCEL", "sales", table, "book");
  c.Tasks().Append(t);
  return t;
}

bool Idle(MigrationController& c) { return c.ControllerState.load() == RunnerState::Idle && !c.RunnerActive(); }

}  // namespace

TEST(Runner, OnePassRunsWaitingTasksInListOrderIncludingOnesAppendedDuringThePass) {
  TestMigrationController c;
  Recorder r;
  c.Procedures().Register(TaskKind::ConvertTable, r.Procedure());
  Queue(c, "a");
  auto done = Queue(c, "b");
  done->state = static_cast<int32_t>(TaskState::Success);  // finished tasks are passed over
  Queue(c, "c");
  c.Procedures().Register(TaskKind::ConvertView, [&](TaskContext& ctx) {
    Queue(c, "late");  // appended while the pass walks the list
    c.EndOfTask(ctx, true);
  });
  auto view = MakeTask(TaskKind::ConvertView, "", "", "sales", "v", "book");
  c.Tasks().Append(view);

  TaskContext context;
  context.controller = &c;
  c.Runner().RunPass(context);
  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "c", "late"}));
  EXPECT_EQ(context.task, nullptr);
  EXPECT_EQ(context.progress, nullptr);
}

TEST(Runner, QueuedTasksRunThenTheRunnerEndsByItself) {
  TestMigrationController c;
  Recorder r;
  c.Procedures().Register(TaskKind::ConvertTable, r.Procedure());
  auto a = Queue(c, "a");
  auto f = Queue(c, "failing");
  auto b = Queue(c, "b");
  EXPECT_TRUE(c.StartTasks());
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c) && !r.Ran().empty(); }));

  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "failing", "b"}));
  EXPECT_EQ(a->StateText(), "SUCCESS");
  EXPECT_EQ(a->state.load(), 1);
  EXPECT_EQ(f->StateText(), "FAILURE");
  EXPECT_EQ(f->state.load(), 3);
  EXPECT_EQ(b->progress.load(), 100);
  EXPECT_EQ(c.Messages(), (std::vector<std::string>{"Operation completed SUCCESSFULLY!", "Operation FAILURE!",
                                                    "Operation completed SUCCESSFULLY!"}));
  EXPECT_EQ(c.StatusTexts(), (std::vector<std::string>{kStatusWorking, kStatusEnded}));
  EXPECT_EQ(c.Tooltips(), (std::vector<std::string>{"Stop tasks", "Start tasks"}));
  EXPECT_EQ(c.Pictures(), (std::vector<StartStopPicture>{StartStopPicture::Pause, StartStopPicture::Play}));
  EXPECT_EQ(c.RedrawRequests(), 1);
}

TEST(Runner, StopRequestEndsTheRunnerAfterItsPass) {
  TestMigrationController c;
  Recorder r;
  std::atomic<bool> release{false};
  std::atomic<bool> inFirst{false};
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    if (ctx.sourceObject == "a") {
      inFirst = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
    r.Procedure()(ctx);
  });
  Queue(c, "a");
  Queue(c, "b");
  Queue(c, "c");
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return inFirst.load(); }));

  c.Scripted().QueueAnswer(PromptAnswer::Cancel);  // Cancel keeps it running
  c.OnStartStop();
  EXPECT_EQ(c.ControllerState.load(), RunnerState::Processing);
  c.Scripted().QueueAnswer(PromptAnswer::Ok);
  c.OnStartStop();
  EXPECT_EQ(c.ControllerState.load(), RunnerState::StopRequested);
  c.OnStartStop();  // while stopping
  EXPECT_EQ(c.Scripted().MessageTexts(),
            (std::vector<std::string>{"Some Tasks is Processing, STOP ALL?", "Some Tasks is Processing, STOP ALL?",
                                      "Some Tasks is Stopping, Please Wait!!!"}));
  // The status pane says so until the runner has ended.
  EXPECT_EQ(c.StatusTexts().back(), kStatusStopping);
  release = true;
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c); }));
  // The pass in progress still starts every waiting task.
  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.StatusTexts(), (std::vector<std::string>{kStatusWorking, kStatusStopping, kStatusEnded}));
}

// A task queued and started while the runner is asked to stop (its last task ended, the pass
// is still going) runs without another Start; one queued without a start waits for Start.
TEST(Runner, TaskQueuedWhileStoppingRunsWhenStartedAndWaitsWhenNot) {
  TestMigrationController c;
  Recorder r;
  std::atomic<bool> release{false};
  std::atomic<bool> inLast{false};
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    r.Procedure()(ctx);  // ends the task: nothing is left, the stop is requested
    if (ctx.sourceObject == "a") {
      inLast = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
  });
  Queue(c, "a");
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return inLast.load(); }));
  ASSERT_EQ(c.ControllerState.load(), RunnerState::StopRequested);
  auto late = Queue(c, "late");
  EXPECT_TRUE(c.StartTasks());
  release = true;
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return late->StateText() == "SUCCESS" && Idle(c); }));
  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "late"}));
  EXPECT_EQ(c.StatusTexts().back(), kStatusEnded);

  // Queued with no start: it waits, and Start runs it.
  auto waiting = Queue(c, "waiting");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waiting->StateText(), "Waiting");
  c.OnStartStop();  // idle: Start
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return waiting->StateText() == "SUCCESS"; }));
  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "late", "waiting"}));
}

TEST(Runner, TasksStartedInTheSameSecondAreMarkedSeparately) {
  TestMigrationController c;
  std::string secondStateWhenFirstEnded;
  auto first = Queue(c, "first");
  auto second = Queue(c, "second");
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    if (ctx.task == first) {
      second->id = ctx.id;  // same stamp, as when both start within one second
      c.EndOfTask(ctx, false);
      secondStateWhenFirstEnded = second->StateText();
    } else {
      c.EndOfTask(ctx, true);
    }
  });
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c) && second->state.load() != 0; }));
  EXPECT_EQ(secondStateWhenFirstEnded, "Waiting");
  EXPECT_EQ(first->StateText(), "FAILURE");
  EXPECT_EQ(second->StateText(), "SUCCESS");
}

TEST(Runner, EndOfTaskOnAnEmptyListOrAfterTheTaskWasDeleted) {
  TestMigrationController c;
  std::atomic<int> calls{0};
  auto kept = Queue(c, "kept");
  auto gone = Queue(c, "gone");
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    ++calls;
    if (ctx.task == gone) c.Tasks().Remove(static_cast<size_t>(c.Tasks().IndexOf(gone.get())));
    ctx.SetProgress(70);  // the record stays alive while in hand
    c.EndOfTask(ctx, true);
  });
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c) && calls.load() == 2; }));
  // Only the task still in the list is marked and reported.
  EXPECT_EQ(kept->StateText(), "SUCCESS");
  EXPECT_EQ(gone->StateText(), "Working");
  EXPECT_EQ(gone->progress.load(), 70);
  EXPECT_EQ(c.Messages(), std::vector<std::string>{"Operation completed SUCCESSFULLY!"});
}

TEST(Runner, ProcedureThatThrowsFailsItsTaskNotTheRunner) {
  TestMigrationController c;
  Recorder r;
  auto bad = Queue(c, "bad");
  auto good = Queue(c, "good");
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    if (ctx.task == bad) throw std::runtime_error("out of memory");
    r.Procedure()(ctx);
  });
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c) && good->state.load() != 0; }));
  EXPECT_EQ(bad->StateText(), "FAILURE");
  EXPECT_EQ(good->StateText(), "SUCCESS");
  EXPECT_EQ(c.Messages().front(), "out of memory");
}

// A task that logged an error line on the runner thread ended FAILURE, whatever its procedure
// said; lines of other kinds, lines of another thread meanwhile (a command on the UI thread)
// and the error lines of an earlier task do not count.
TEST(Runner, AnErrorLineDuringATaskMakesItAFailure) {
  const struct {
    const char* task;
    std::function<void(MigrationController&)> log;
    bool success;  // what the procedure says
    const char* state;
  } cases[] = {
      {"quiet", [](MigrationController&) {}, true, "SUCCESS"},
      {"plain and coloured lines",
       [](MigrationController& c) {
         c.OutputMessage("TABLE: [sales].[t] Migrating..... ");
         c.OutputMessage(Severity::Warning, "[t] column [c]: 1 values cut");
         c.OutputMessage(Severity::Success, "done");
         c.AppendPlainLine("E:: a plain line that only looks like one");
       },
       true, "SUCCESS"},
      {"an error line", [](MigrationController& c) { c.OutputMessage(Severity::Error, "font index 0 does not exist"); },
       true, "FAILURE"},
      {"an error line, then more lines",
       [](MigrationController& c) {
         c.OutputMessage(Severity::Error, "Unknown error 0x800A03EC");
         c.OutputMessage("Create table [t] SUCCESSFULLY!!!");
       },
       true, "FAILURE"},
      {"after an error line, a quiet task", [](MigrationController&) {}, true, "SUCCESS"},
      {"an error line of another thread",
       [](MigrationController& c) {
         std::thread other([&] { c.OutputMessage(Severity::Error, "Connect target ERROR"); });
         other.join();
       },
       true, "SUCCESS"},
      {"a failure without an error line", [](MigrationController&) {}, false, "FAILURE"},
  };
  TestMigrationController c;
  std::vector<std::shared_ptr<TaskRecord>> tasks;
  for (const auto& k : cases) tasks.push_back(Queue(c, k.task));
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    for (const auto& k : cases)
      if (ctx.sourceObject == k.task) {
        k.log(c);
        c.EndOfTask(ctx, k.success);
      }
  });
  c.StartTasks();
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c) && tasks.back()->state.load() != 0; }));
  for (size_t i = 0; i < tasks.size(); ++i) EXPECT_EQ(tasks[i]->StateText(), cases[i].state) << cases[i].task;
  // Outside a task nothing is counted.
  EXPECT_EQ(c.ErrorCount(), 0u);
}

namespace {

// Answers "STOP ALL?" only once the runner has ended, as a user who reads the box for a while
// does; the other boxes as the scripted prompter does.
class LateStopController : public TestMigrationController {
 public:
  class LatePrompter : public ScriptedPrompter {
   public:
    explicit LatePrompter(MigrationController& c) : m_c(c) {}
    PromptAnswer MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                            const std::string& caption) override {
      if (text == "Some Tasks is Processing, STOP ALL?") TestMigrationController::WaitFor([&] { return Idle(m_c); });
      return ScriptedPrompter::MessageBox(text, buttons, icon, caption);
    }

   private:
    MigrationController& m_c;
  };
  LateStopController() : m_late(*this) {}
  Prompter& GetPrompter() override { return m_late; }
  LatePrompter& Late() { return m_late; }

 private:
  LatePrompter m_late;
};

}  // namespace

// The stop box is modal: a task that ends while it is open leaves nothing to stop, and the next
// tasks run.
TEST(Runner, StopAnsweredAfterTheTaskEndedLeavesTheRunnerStartable) {
  LateStopController c;
  Recorder r;
  std::atomic<bool> release{false};
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext& ctx) {
    while (!release) std::this_thread::sleep_for(1ms);
    r.Procedure()(ctx);
  });
  Queue(c, "a");
  c.StartTasks();
  ASSERT_EQ(c.ControllerState.load(), RunnerState::Processing);
  std::thread finish([&] {
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  c.Late().QueueAnswer(PromptAnswer::Ok);
  c.OnStartStop();  // answered once the runner has ended
  finish.join();
  EXPECT_EQ(c.ControllerState.load(), RunnerState::Idle);
  EXPECT_EQ(c.Runner().Phase(), RunnerPhase::Ended);

  auto next = Queue(c, "next");
  EXPECT_TRUE(c.StartTasks());
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return next->StateText() == "SUCCESS" && Idle(c); }));
  EXPECT_EQ(r.Ran(), (std::vector<std::string>{"a", "next"}));
  EXPECT_EQ(c.Late().MessageTexts(), std::vector<std::string>{"Some Tasks is Processing, STOP ALL?"});
}

// Start with nothing waiting starts no runner; a runner whose tasks were deleted under it ends
// by itself instead of staying "WORKING".
TEST(Runner, NoRunnerWithoutATask) {
  TestMigrationController c;
  EXPECT_FALSE(c.StartTasks());
  c.OnStartStop();
  EXPECT_FALSE(c.RunnerActive());
  EXPECT_EQ(c.ControllerState.load(), RunnerState::Idle);
  EXPECT_TRUE(c.Pictures().empty());

  auto done = Queue(c, "done");
  done->state = static_cast<int32_t>(TaskState::Success);
  EXPECT_FALSE(c.StartTasks());  // only finished tasks in the list

  std::atomic<bool> inTask{false};
  std::atomic<bool> release{false};
  c.Procedures().Register(TaskKind::ConvertTable, [&](TaskContext&) {
    inTask = true;
    while (!release) std::this_thread::sleep_for(1ms);
    // Ends without the end-of-task step, as a procedure whose task was deleted under it.
  });
  Queue(c, "deleted");
  ASSERT_TRUE(c.StartTasks());
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return inTask.load(); }));
  c.Tasks().Clear();
  release = true;
  ASSERT_TRUE(TestMigrationController::WaitFor([&] { return Idle(c); }));
  EXPECT_EQ(c.StatusTexts().back(), kStatusEnded);
}
