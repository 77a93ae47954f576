// The headless core of the main window: the controller state the runner obeys, the task list
// with TaskListLock, the runner thread and its start and stop, the end-of-task step, the
// condition-file path and the DBMS names. CConverterDlg owns one (through a class that
// implements the sinks with widgets); tests drive it with a recording subclass.
//
// Threads: StartTasks, RestartTasks, OnStartStop and ShutdownRunner are called on the UI
// thread (or, in tests, one driving thread). EndOfTask and OnAllTasksDone run on the runner
// thread. The sinks (ShowStartStopPicture, SetStartStopTooltip, RequestTaskListRedraw and
// those of Controller) are called from both threads; an implementation that owns widgets
// carries the call over to the UI thread with a copy of its data and never waits there.
// WaitOnUiThread is called on the UI thread and must keep processing its events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Converters/TaskContext.h"
#include "Converters/TaskList.h"
#include "util/Controller.h"

namespace transita {

class Session;

// The waits of the runner and of the start, restart and close paths. The defaults are the
// program's; tests shorten them.
struct RunnerTimings {
  std::chrono::milliseconds passWait{3000};      // between two passes
  std::chrono::milliseconds runnerStartWait{50};  // when the runner thread starts
  std::chrono::milliseconds startWait{100};     // after StartTasks started a runner
  std::chrono::milliseconds restartPoll{1000};  // RestartTasks waiting for state 0
  std::chrono::milliseconds closeWait{3000};    // closing the window after a stop request
};

enum class StartStopPicture { Play, Pause };

inline constexpr const char* kTooltipStartUp = "Stop Tasks";
inline constexpr const char* kTooltipWorking = "Stop tasks";
inline constexpr const char* kTooltipEnded = "Start tasks";
inline constexpr const char* kStatusIdleAtStart = "Main Controller:IDLE";
inline constexpr const char* kStatusWorking = "Some Tasks are WORKING!!!";
inline constexpr const char* kStatusEnded = "NO PROCESSING!!!";

class MigrationController : public Controller {
 public:
  MigrationController() = default;
  // Subclasses call ShutdownRunner() in their own destructor, while their sinks still exist.
  ~MigrationController() override;
  MigrationController(const MigrationController&) = delete;
  MigrationController& operator=(const MigrationController&) = delete;

  TaskList& Tasks() { return m_tasks; }
  TaskProcedureRegistry& Procedures() { return m_procedures; }
  RunnerTimings& Timings() { return m_timings; }

  // Held by the runner for a whole pass and taken again by the end-of-task step (recursive).
  // The UI thread never takes it; it uses the task list's own lock.
  std::recursive_mutex TaskListLock;

  // The full path of "Condition.cfg" (UI thread; read-only once the window is up).
  std::string ConditionFilePath;
  // The sides' DBMS display names, copied into every new task (UI thread).
  std::string SourceDbmsName;
  std::string TargetDbmsName;

  // Starts the runner when the state is 0 (state 2, wait startWait; "Main Controller Error!"
  // when the thread cannot start; pause picture either way), then asks for a redraw of the
  // task list. Returns true when a runner was started. UI thread.
  bool StartTasks();

  // Waits (testing every restartPoll, events processed) until the state is 0, then starts the
  // runner as StartTasks does, without the redraw. UI thread.
  bool RestartTasks();

  // The Start/Stop button: state 2 asks "Some Tasks is Processing, STOP ALL?" and on OK
  // requests the stop; 99 says "Some Tasks is Stopping, Please Wait!!!"; 0 restarts. UI thread.
  void OnStartStop();

  // Requests the runner's stop and shows the play picture. Runner thread (end-of-task step).
  void OnAllTasksDone();

  // The end-of-task step: marks the task in hand "SUCCESS" or "FAILURE" (when it is still in the
  // list) with its log line, and calls OnAllTasksDone when no task is left pending.
  // Runner thread, from a task procedure.
  void EndOfTask(TaskContext& context, bool success);

  // True while a runner thread exists (it may be finishing). Thread: any.
  bool RunnerActive() const { return m_runnerActive.load(); }

  // Ends the program's runner: requests the stop, cuts the pass wait short and waits, calling
  // WaitOnUiThread in short steps so the UI thread keeps serving the runner's hand-offs, until
  // the runner has ended, then joins it. UI thread.
  void ShutdownRunner();

  // One pass of the runner over the task list, under TaskListLock (runner thread; tests may
  // call it on their own thread while no runner runs).
  void RunPass(TaskContext& context);

 protected:
  // Sinks of the Start/Stop button and the task-list redraw. Thread: any (see above).
  virtual void ShowStartStopPicture(StartStopPicture picture) = 0;
  virtual void SetStartStopTooltip(const std::string& text) = 0;
  // Sets the refresh counter to 5 and ticks the list's timer at once. The default does nothing.
  virtual void RequestTaskListRedraw() {}
  // Waits on the UI thread while processing its events. The default sleeps (no UI thread).
  virtual void WaitOnUiThread(std::chrono::milliseconds duration);
  // The open session of a side (0 source, 1 target), or null when it is not connected. Filled
  // in by connecting; the default has no connections.
  virtual std::shared_ptr<Session> SideSession(int side) const { return nullptr; }

 private:
  bool LaunchRunner();
  void RunnerMain(std::unique_ptr<TaskContext> context);
  void SleepInRunner(std::chrono::milliseconds duration);

  TaskList m_tasks;
  TaskProcedureRegistry m_procedures;
  RunnerTimings m_timings;

  std::thread m_runner;
  std::atomic<bool> m_runnerActive{false};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_shutdown = false;  // guarded by m_wakeMutex
};

}  // namespace transita
