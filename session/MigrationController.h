// The headless core of the main window: the controller state the runner obeys, the task list,
// the task runner it composes (thread, TaskListLock, waits, passes, dispatch table; see
// TaskRunner.h), the Start/Stop button, the end-of-task step, the condition-file path and the
// DBMS names. CConverterDlg owns one (through a class that implements the sinks with widgets);
// tests drive it with a recording subclass.
//
// Threads: StartTasks, RestartTasks, OnStartStop and ShutdownRunner are called on the UI
// thread (or, in tests, one driving thread). EndOfTask and OnAllTasksDone run on the runner
// thread. The sinks (ShowStartStopPicture, SetStartStopTooltip, RequestTaskListRedraw and
// those of Controller) are called from both threads; an implementation that owns widgets
// carries the call over to the UI thread with a copy of its data and never waits there.
// WaitOnUiThread is called on the UI thread and must keep processing its events.
//
// What it holds besides the runner: the accepted settings (SessionSettings) and the two sides
// (SessionSides: the tree models, connecting, the DBMS modules' SideHost), whose window steps
// it carries to its own sinks. It is a SideHost itself by handing every call to its sides, so
// the DBMS modules take the controller as before; code that needs only the sides takes
// Sides(). The Connect command is the controller's (it asks about running tasks).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/ConfigFile.h"
#include "dataaccess/Sides.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "port/Controller.h"
#include "session/SchemaTreeModel.h"
#include "session/SessionSettings.h"
#include "session/SessionSides.h"
#include "tasks/TaskContext.h"
#include "tasks/TaskList.h"
#include "tasks/TaskRunner.h"

namespace transita {

class Session;

enum class StartStopPicture { Play, Pause };

inline constexpr const char* kTooltipStartUp = "Stop Tasks";
inline constexpr const char* kStatusIdleAtStart = "Main Controller:IDLE";

// Texts of connecting.
inline constexpr const char* kTasksProcessingStopAll = "Some Tasks is Processing, STOP ALL?";
inline constexpr const char* kTasksStoppingTryLater = "Some Tasks is Stopping, Please try again later!!!";

// What the window says while a connect waits on a server.
inline constexpr const char* kBusyConnecting = "Connecting...";
// What the window says while Test Connections or a condition's Test waits on a server.
inline constexpr const char* kBusyTesting = "Testing...";
// The log line of a connect the user cancelled.
inline constexpr const char* kConnectCancelled =
    "Connect cancelled: the attempt ends by itself within the login timeout and is not used.";

class MigrationController : public Controller, public SideHost {
 public:
  MigrationController();
  // Subclasses call ShutdownRunner() in their own destructor, while their sinks still exist.
  ~MigrationController() override = default;
  MigrationController(const MigrationController&) = delete;
  MigrationController& operator=(const MigrationController&) = delete;

  TaskList& Tasks() { return m_tasks; }
  // The runner and, for its callers' convenience, its dispatch table and waits.
  TaskRunner& Runner() { return m_runner; }
  TaskProcedureRegistry& Procedures() { return m_runner.Procedures(); }
  RunnerTimings& Timings() { return m_runner.Timings(); }

  // The full path of "Condition.cfg" (UI thread; read-only once the window is up).
  std::string ConditionFilePath;
  // The sides' DBMS display names, copied into every new task. Read and written on the UI
  // thread only: a connect on the runner hands its name over through PublishDbmsName.
  std::string SourceDbmsName;
  std::string TargetDbmsName;

  // Starts the runner when the state is Idle and a task is waiting (Processing, wait startWait;
  // "Main Controller Error!" when the thread cannot start; pause picture either way), then asks
  // for a redraw of the task list. While a stop is requested the runner is told to go on after
  // its pass instead (TaskRunner::Resume). Returns true when a runner was started or told to go
  // on. UI thread.
  bool StartTasks();

  // Waits (testing every restartPoll, events processed) until the state is Idle, then starts the
  // runner as StartTasks does, without the redraw. UI thread.
  bool RestartTasks();

  // The Start/Stop button: Processing asks "Some Tasks is Processing, STOP ALL?" and on OK
  // requests the stop (nothing, when the runner ended while the box was open); StopRequested
  // says "Some Tasks is Stopping, Please Wait!!!"; Idle restarts when a task is waiting. UI
  // thread.
  void OnStartStop();

  // Requests the runner's stop and shows the play picture. Runner thread (end-of-task step).
  void OnAllTasksDone();

  // A procedure has begun the task in hand: the task list is asked to show it "Working" at
  // once (a redraw request, which never waits). Runner thread.
  void ShowTaskStarted() { RequestTaskListRedraw(); }

  // The end-of-task step: marks the task in hand "SUCCESS" or "FAILURE" (when it is still in the
  // list) with its log line, and calls OnAllTasksDone when no task is left pending. A task that
  // logged an error line on the runner thread (ErrorCount) is a FAILURE, whatever `success`
  // says.
  // Runner thread, from a task procedure.
  void EndOfTask(TaskContext& context, bool success);

  // True while a runner thread exists (it may be finishing). Thread: any.
  bool RunnerActive() const { return m_runner.Active(); }
  // Asks a working runner to stop after its pass; false when none is working any more (see
  // TaskRunner::RequestStop). Thread: any.
  bool RequestRunnerStop() { return m_runner.RequestStop(); }

  // ---- The accepted settings and the sides ----------------------------------------------------
  // The accepted connection settings (see SessionSettings). Thread: any.
  AcceptedSettings Settings() const { return m_settings.Copy(); }
  void SetSettings(const AcceptedSettings& settings) { m_settings.Set(settings); }
  // Runs `change` on the settings under their lock; `change` must not call back into the
  // controller.
  void UpdateSettings(const std::function<void(AcceptedSettings&)>& change) { m_settings.Update(change); }

  // The two sides (see SessionSides), and the members of theirs most callers use.
  SessionSides& Sides() { return m_sides; }
  const SessionSides& Sides() const { return m_sides; }
  SchemaTreeModel& Tree(Side side) { return m_sides.Tree(side); }
  const SchemaTreeModel& Tree(Side side) const { return m_sides.Tree(side); }
  DBConnection Connection(Side side) const { return m_sides.Connection(side); }
  std::optional<SelectedTreeItem> SelectedItem(Side side) const { return m_sides.SelectedItem(side); }
  void ReloadSideTree(Side side) { m_sides.ReloadSideTree(side); }
  void ConnectSource() { m_sides.ConnectSource(); }
  bool ConnectTarget() { return m_sides.ConnectTarget(); }

  // The Connect command: asks "Some Tasks is Processing, STOP ALL?" while tasks run (OK requests
  // the stop), says "Some Tasks is Stopping, Please try again later!!!" while they stop, and
  // opens the connection dialog when no settings were ever accepted (nothing to connect with),
  // and otherwise connects the source and then the target, away from the window's thread
  // (RunAwayFromUi): a server that does not answer never freezes the window, and Cancel drops
  // the attempt. UI thread.
  void ConnectCommand();

  // Runs `job`, which may wait on a server, so that the window keeps answering: the window's
  // controller runs it on a thread of its own with a busy indication and a Cancel button, and
  // returns false as soon as the user cancels (the job then sees `cancelled` and its results are
  // dropped; it ends within the login timeout). The default runs it here and returns true.
  // UI thread.
  virtual bool RunAwayFromUi(const std::string& busyText, const std::function<void(const CancelToken&)>& job);

  // SideHost: handed to the sides, so the DBMS modules can take the controller. Thread: any.
  Controller& GetController() override { return *this; }
  std::shared_ptr<Session> SideSession(Side side) const override { return m_sides.SideSession(side); }
  ConnectionSettings SideSettings(Side side) const override { return m_sides.SideSettings(side); }
  void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) override {
    m_sides.UpdateSideSettings(side, change);
  }
  std::string SideCurrentDatabase(Side side) const override { return m_sides.SideCurrentDatabase(side); }
  void SetSideCurrentDatabase(Side side, const std::string& name) override {
    m_sides.SetSideCurrentDatabase(side, name);
  }
  std::string ConnectedDatabase(Side side) const override { return m_sides.ConnectedDatabase(side); }
  std::string SelectedTableDatabase(Side side) const override { return m_sides.SelectedTableDatabase(side); }
  bool ConnectSide(Side side) override { return m_sides.ConnectSide(side); }
  void ReleaseSideConnection(Side side) override { m_sides.ReleaseSideConnection(side); }
  void WaitAfterStopRequest(std::chrono::milliseconds duration) override { m_sides.WaitAfterStopRequest(duration); }

  // Ends the program's runner (TaskRunner::Shutdown, waiting through WaitOnUiThread). UI thread.
  void ShutdownRunner() { m_runner.Shutdown(); }

 protected:
  // Sinks of the Start/Stop button and the task-list redraw. Thread: any (see above).
  virtual void ShowStartStopPicture(StartStopPicture picture) = 0;
  virtual void SetStartStopTooltip(const std::string& text) = 0;
  // Sets the refresh counter to 5 and ticks the list's timer at once. The default does nothing.
  virtual void RequestTaskListRedraw() {}
  // Waits on the UI thread while processing its events. The default sleeps (no UI thread).
  virtual void WaitOnUiThread(std::chrono::milliseconds duration);
  // The title of a side's folder (the DBMS display name). Thread: any. Default: nothing.
  virtual void SetFolderTitle(Side side, const std::string& title) {}
  // Asks the window to open the connection dialog, as its Configure command does, once the
  // command in hand has returned (queued, runs later on the UI thread). Thread: any.
  // Default: nothing (no window).
  virtual void OpenConnectionDialog() {}
  // Stores a side's DBMS display name in SourceDbmsName or TargetDbmsName. The default assigns
  // at once (no window: one thread); the window carries it over to the UI thread.
  virtual void PublishDbmsName(Side side, const std::string& name);

 private:
  SessionSettings m_settings;
  SessionSides m_sides;
  TaskList m_tasks;
  // Last, so it is destroyed first: a runner still running ends before what it uses goes.
  TaskRunner m_runner;
};

}  // namespace transita
