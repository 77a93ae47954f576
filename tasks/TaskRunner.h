// The task runner: the runner thread with its start and stop, TaskListLock, the waits, one pass
// over the task list and the dispatch table from task kind to procedure. The migration
// controller owns one and lends it the controller state, the log and the few steps that are
// the controller's (the context of a new runner, the Start/Stop tooltip, the end-of-task step,
// the wait on the UI thread).
//
// Responsible for: when tasks run and on which thread, and that a pass holds TaskListLock.
// Not responsible for: what a task does (the procedures), the task list's records (TaskList),
// the Start/Stop button's prompts and pictures (the controller).
//
// Threads: Launch and Shutdown are called on the UI thread (or, in tests, one driving thread);
// RunPass runs on the runner thread (tests may call it on their own thread while no runner
// runs); Active and the state it reads may be asked from any thread. The dispatch table is
// filled before tasks run; its lookups are locked. The hooks are called on the thread that
// says so beside them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "port/Controller.h"
#include "tasks/RunnerStateMachine.h"
#include "tasks/TaskContext.h"
#include "tasks/TaskList.h"

namespace transita {

// The waits of the runner and of the start, restart and close paths. The defaults are the
// program's; tests shorten them.
struct RunnerTimings {
  std::chrono::milliseconds passWait{3000};       // between two passes
  std::chrono::milliseconds runnerStartWait{50};  // when the runner thread starts
  std::chrono::milliseconds startWait{100};       // after StartTasks started a runner
  std::chrono::milliseconds restartPoll{1000};    // RestartTasks waiting for Idle
  std::chrono::milliseconds closeWait{3000};      // closing the window after a stop request
};

// The dispatch table from task kind to procedure. The window (CConverterDlg::InstallTaskProcedures)
// and transita-cli fill it with RegisterMigrationProcedures and RegisterBackupProcedures; tests
// register their own. A kind registered again gets the new procedure.
// Thread: any; Register and Find are locked, so filling it while tasks run is safe.
class TaskProcedureRegistry {
 public:
  void Register(TaskKind kind, TaskProcedure procedure);
  // The procedure for `kind`, or an empty function when none is registered.
  TaskProcedure Find(TaskKind kind) const;

 private:
  mutable std::mutex m_mutex;
  std::map<TaskKind, TaskProcedure> m_procedures;
};

inline constexpr const char* kTooltipWorking = "Stop tasks";
inline constexpr const char* kTooltipEnded = "Start tasks";
inline constexpr const char* kStatusWorking = "Some Tasks are WORKING!!!";
inline constexpr const char* kStatusEnded = "NO PROCESSING!!!";
// Shown from an accepted stop until the runner has ended (the Start/Stop button's text for it).
inline constexpr const char* kStatusStopping = "Some Tasks is Stopping, Please Wait!!!";

class TaskRunner {
 public:
  // The owner's steps the runner takes.
  struct Hooks {
    // The context of a new runner: the controller and the sides' sessions. UI thread (Launch).
    std::function<std::unique_ptr<TaskContext>()> newContext;
    // The Start/Stop button's tooltip. Runner thread.
    std::function<void(const std::string&)> setTooltip;
    // The end-of-task step, for a procedure that threw before it ended its task. Runner thread.
    std::function<void(TaskContext&, bool)> endOfTask;
    // Waits on the UI thread while processing its events. UI thread.
    std::function<void(std::chrono::milliseconds)> waitOnUiThread;
  };

  // `owner` gives the controller state, the log and the status text; `tasks` is the list the
  // passes walk. Both outlive the runner.
  TaskRunner(Controller& owner, TaskList& tasks, Hooks hooks);
  // Ends a runner still running without waiting on the UI thread (its owner normally called
  // Shutdown already, while its sinks still existed).
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Held by the runner for a whole pass and taken again by the end-of-task step (recursive).
  // The UI thread never takes it; it uses the task list's own lock.
  std::recursive_mutex TaskListLock;

  TaskProcedureRegistry& Procedures() { return m_procedures; }
  RunnerTimings& Timings() { return m_timings; }

  // Starts a runner thread: the state becomes Processing, the thread starts (after the last
  // runner, which set the state back to Idle, is collected), then the start wait passes. Returns
  // false, starting nothing, while a runner works or stops. When the thread cannot start, logs
  // "Main Controller Error!", leaves the state Idle and returns false.
  // UI thread.
  bool Launch();

  // One pass over the task list, under TaskListLock: by position, reading the list's end at
  // each step, every task "Waiting" is stamped with the time, copied into the context, marked
  // "Working" and handed to its procedure; a procedure that throws is logged ("E::") and its
  // task ended FAILURE. The owner counts the error lines the procedure logs on this thread
  // (Controller::BeginErrorCount), so the end-of-task step can tell. Runner thread (see above).
  void RunPass(TaskContext& context);

  // Ends the runner: requests the stop, cuts the pass wait short and waits, calling the UI
  // wait in short steps so the UI thread keeps serving the runner's hand-offs, until the runner
  // has ended, then joins it. UI thread.
  void Shutdown();

  // Asks a working runner to stop after its pass. False, changing nothing, when no runner is
  // working (it has ended meanwhile, or a stop is already requested). Thread: any.
  bool RequestStop();
  // A task was queued and started while a stop is requested: the runner goes on after its pass
  // instead of ending. False, changing nothing, when no stop is requested (the runner works, or
  // is already ending: see StartTasks). Thread: any.
  bool Resume() { return m_machine.Apply(RunnerEvent::Resume); }
  // The runner's phase now. Thread: any.
  RunnerPhase Phase() const { return m_machine.Phase(); }

  // True while a runner thread exists (it may be finishing). Thread: any.
  bool Active() const { return m_active.load(); }
  // Waits until no runner is active or the timeout passes; returns !Active(). For a watcher
  // that shows progress meanwhile and must see the end at once. Thread: any but the runner.
  bool WaitUntilEnded(std::chrono::milliseconds timeout);

  // The task a procedure is running now, or null between tasks. Thread: any.
  std::shared_ptr<TaskRecord> TaskInHand() const;

 private:
  void Main(std::unique_ptr<TaskContext> context);
  void Sleep(std::chrono::milliseconds duration);

  Controller& m_owner;
  TaskList& m_tasks;
  Hooks m_hooks;
  TaskProcedureRegistry m_procedures;
  RunnerTimings m_timings;
  RunnerStateMachine m_machine;

  std::thread m_thread;
  std::atomic<bool> m_active{false};
  std::mutex m_endMutex;
  std::condition_variable m_ended;  // notified when a runner has ended
  mutable std::mutex m_inHandMutex;
  std::shared_ptr<TaskRecord> m_inHand;  // guarded by m_inHandMutex
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_shutdown = false;  // guarded by m_wakeMutex
};

}  // namespace transita
