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
// Connecting: the accepted settings, the two tree models (each with its side's DBConnection and
// items), the Connect command and the one-side connects. ConnectCommand runs on the UI thread;
// ConnectSource, ConnectTarget and ConnectSide on the UI thread or the runner (the Excel module
// reconnects the target from a task); they only touch the models (locked), the settings (a copy
// or a change under the settings' own lock) and the sinks. The DBMS modules see the sides as
// the controller's SideHost, whose members may be called from either thread.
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
inline constexpr const char* kSelectDatabaseLog = "Select Database [%s]";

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

  // Starts the runner when the state is Idle (Processing, wait startWait; "Main Controller Error!"
  // when the thread cannot start; pause picture either way), then asks for a redraw of the
  // task list. Returns true when a runner was started. UI thread.
  bool StartTasks();

  // Waits (testing every restartPoll, events processed) until the state is Idle, then starts the
  // runner as StartTasks does, without the redraw. UI thread.
  bool RestartTasks();

  // The Start/Stop button: Processing asks "Some Tasks is Processing, STOP ALL?" and on OK
  // requests the stop; StopRequested says "Some Tasks is Stopping, Please Wait!!!"; Idle
  // restarts. UI thread.
  void OnStartStop();

  // Requests the runner's stop and shows the play picture. Runner thread (end-of-task step).
  void OnAllTasksDone();

  // A procedure has begun the task in hand: the task list is asked to show it "Working" at
  // once (a redraw request, which never waits). Runner thread.
  void ShowTaskStarted() { RequestTaskListRedraw(); }

  // The end-of-task step: marks the task in hand "SUCCESS" or "FAILURE" (when it is still in the
  // list) with its log line, and calls OnAllTasksDone when no task is left pending.
  // Runner thread, from a task procedure.
  void EndOfTask(TaskContext& context, bool success);

  // True while a runner thread exists (it may be finishing). Thread: any.
  bool RunnerActive() const { return m_runner.Active(); }

  // ---- Connecting ----------------------------------------------------------------------------
  // The accepted connection settings: written on the UI thread when the connection dialog is
  // accepted (tests and batch runs set them directly), changed by the Excel module's catalog
  // derivation and workbook switch on either thread. Only reached through a copy or a change
  // under their own lock. Thread: any.
  AcceptedSettings Settings() const;
  void SetSettings(const AcceptedSettings& settings);
  // Runs `change` on the settings under their lock; `change` must not call back into the
  // controller.
  void UpdateSettings(const std::function<void(AcceptedSettings&)>& change);

  // The tree model of a side: its DBConnection, items and selection.
  SchemaTreeModel& Tree(Side side) { return *m_trees[side == kTargetSide ? 1 : 0]; }
  const SchemaTreeModel& Tree(Side side) const { return *m_trees[side == kTargetSide ? 1 : 0]; }
  // A copy of a side's connection state, taken under the model's lock. Thread: any.
  DBConnection Connection(Side side) const { return Tree(side).Connection(); }
  // The item selected in a side's tree, or nullopt. Thread: any.
  std::optional<SelectedTreeItem> SelectedItem(Side side) const { return Tree(side).SelectedItem(); }

  // The Connect command: asks "Some Tasks is Processing, STOP ALL?" while tasks run (OK requests
  // the stop), says "Some Tasks is Stopping, Please try again later!!!" while they stop, and
  // otherwise connects the source and then the target. UI thread.
  void ConnectCommand();
  // Connect one side: release the old objects, open the data source and session from the
  // accepted settings, fill the tree's DBConnection, reload the tree, find the DBMS display
  // name and retitle the side's folder. ConnectTarget and ConnectSide return true when the side
  // is connected. Thread: UI or runner.
  void ConnectSource() { ConnectSide(kSourceSide); }
  bool ConnectTarget() { return ConnectSide(kTargetSide); }

  // A double click on the selected item of a side's tree: a database becomes the current one
  // ("Select Database [%s]"); a SQL Server side switches its session to it and reloads, a
  // workbook target reconnects to it. Other levels do nothing. UI thread.
  void DoubleClickSelected(Side side);

  // SideHost: the DBMS modules' view of the sides. Thread: any.
  Controller& GetController() override { return *this; }
  std::shared_ptr<Session> SideSession(Side side) const override;
  ConnectionSettings SideSettings(Side side) const override;
  void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) override;
  std::string SideCurrentDatabase(Side side) const override;
  void SetSideCurrentDatabase(Side side, const std::string& name) override;
  std::string ConnectedDatabase(Side side) const override;
  std::string SelectedTableDatabase(Side side) const override;
  bool ConnectSide(Side side) override;
  void ReleaseSideConnection(Side side) override;
  void ReloadSideTree(Side side) override;
  void PostConfigCommand() override { PostCommand(1026); }
  void WaitAfterStopRequest(std::chrono::milliseconds duration) override { WaitOnUiThread(duration); }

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
  // Posts a command to the main window (queued, runs later on the UI thread). Default: nothing.
  virtual void PostCommand(int commandId) {}
  // Stores a side's DBMS display name in SourceDbmsName or TargetDbmsName. The default assigns
  // at once (no window: one thread); the window carries it over to the UI thread.
  virtual void PublishDbmsName(Side side, const std::string& name);

 private:
  mutable std::mutex m_settingsMutex;
  AcceptedSettings m_settings;  // guarded by m_settingsMutex

  std::unique_ptr<SchemaTreeModel> m_trees[2];
  // The display names as the connects last found them (the connects' own copy). Thread: any.
  mutable std::mutex m_dbmsNameMutex;
  std::string m_dbmsNames[2];

  TaskList m_tasks;
  // Last, so it is destroyed first: a runner still running ends before what it uses goes.
  TaskRunner m_runner;
};

}  // namespace transita
