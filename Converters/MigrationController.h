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
//
// Connecting: the accepted settings, the two tree models (each with its side's DBConnection and
// items), the Connect command and the one-side connects. ConnectCommand runs on the UI thread;
// ConnectSource and ConnectTarget on the UI thread or the runner (the Excel module reconnects
// the target from a task); both only touch the models (locked) and the sinks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Converters/TaskContext.h"
#include "Converters/TaskList.h"
#include "config/ConfigFile.h"
#include "dataaccess/Sides.h"
#include "excel/MsExcelAutomation.h"
#include "excel/MsExcelData.h"
#include "dataaccess/SchemaTreeModel.h"
#include "util/Controller.h"

namespace transita {

class Session;

// The waits of the runner and of the start, restart and close paths. The defaults are the
// program's; tests shorten them.
struct RunnerTimings {
  std::chrono::milliseconds passWait{3000};       // between two passes
  std::chrono::milliseconds runnerStartWait{50};  // when the runner thread starts
  std::chrono::milliseconds startWait{100};       // after StartTasks started a runner
  std::chrono::milliseconds restartPoll{1000};    // RestartTasks waiting for state 0
  std::chrono::milliseconds closeWait{3000};      // closing the window after a stop request
};

enum class StartStopPicture { Play, Pause };

inline constexpr const char* kTooltipStartUp = "Stop Tasks";
inline constexpr const char* kTooltipWorking = "Stop tasks";
inline constexpr const char* kTooltipEnded = "Start tasks";
inline constexpr const char* kStatusIdleAtStart = "Main Controller:IDLE";
inline constexpr const char* kStatusWorking = "Some Tasks are WORKING!!!";
inline constexpr const char* kStatusEnded = "NO PROCESSING!!!";

// Texts of connecting.
inline constexpr const char* kTasksProcessingStopAll = "Some Tasks is Processing, STOP ALL?";
inline constexpr const char* kTasksStoppingTryLater = "Some Tasks is Stopping, Please try again later!!!";
inline constexpr const char* kSelectDatabaseLog = "Select Database [%s]";

class MigrationController : public Controller, public SideAccess, public MsExcelHost, public MsExcelDataHost {
 public:
  MigrationController();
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
  // The sides' DBMS display names, copied into every new task. Read and written on the UI
  // thread only: a connect on the runner hands its name over through PublishDbmsName.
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

  // ---- Connecting ----------------------------------------------------------------------------
  // The accepted copy of the connection settings (written by the UI thread when the connection
  // dialog is accepted; tests set it directly). The connects copy it under SettingsLock.
  AcceptedSettings Settings;
  mutable std::mutex SettingsLock;

  // The tree model of a side (0 source, 1 target): its DBConnection, items and selection.
  SchemaTreeModel& Tree(int side) { return *m_trees[side == kTargetSide ? 1 : 0]; }
  const SchemaTreeModel& Tree(int side) const { return *m_trees[side == kTargetSide ? 1 : 0]; }
  // A copy of a side's connection state, taken under the model's lock. Thread: any.
  DBConnection Connection(int side) const { return Tree(side).Connection(); }
  // The item selected in a side's tree, or nullopt. Thread: any.
  std::optional<SelectedTreeItem> SelectedItem(int side) const { return Tree(side).SelectedItem(); }

  // The Connect command: asks "Some Tasks is Processing, STOP ALL?" while tasks run (OK requests
  // the stop), says "Some Tasks is Stopping, Please try again later!!!" while they stop, and
  // otherwise connects the source and then the target. UI thread.
  void ConnectCommand();
  // Connect one side: release the old objects, open the data source and session from the
  // accepted settings, fill the tree's DBConnection, reload the tree, find the DBMS display
  // name and retitle the side's folder. ConnectTarget returns true when the target is
  // connected. Thread: UI or runner.
  void ConnectSource();
  bool ConnectTarget() override;

  // A double click on the selected item of a side's tree: a database becomes the current one
  // ("Select Database [%s]"); a SQL Server side switches its session to it and reloads, a
  // workbook target reconnects to it. Other levels do nothing. UI thread.
  void DoubleClickSelected(int side);

  // The open session of a side (0 source, 1 target), or null when it is not connected.
  // Thread: any.
  virtual std::shared_ptr<Session> SideSession(int side) const;

  // SideAccess (the DBMS modules' view of the sides). Thread: any.
  std::shared_ptr<Session> GetSideSession(int side) override { return SideSession(side); }
  void SetSideCurrentDatabase(int side, const std::string& name) override;
  void ReloadSideTree(int side) override;

  // MsExcelHost (the Excel module's view of the main window). Thread: any.
  Controller& GetController() override { return *this; }
  std::string TargetProviderProgID() const override;
  std::string TargetCatalogName() const override;
  void SetTargetCatalogName(const std::string& catalog) override;
  void SetTargetSourceName(const std::string& source) override;
  std::string TargetCurrentDatabase() const override;
  std::string SelectedTableDatabase() const override;
  void ReleaseTargetConnection() override;
  void PostConfigCommand() override { PostCommand(1026); }
  void WaitAfterStopRequest(std::chrono::milliseconds duration) override { WaitOnUiThread(duration); }

  // MsExcelDataHost (the Excel data operations' view of the sides). Thread: any; SideSettings
  // gives the accepted settings themselves, for the connect that holds SettingsLock;
  // UpdateSideSettings changes them under the lock.
  ConnectionSettings& SideSettings(int side) override {
    return side == kTargetSide ? Settings.Target : Settings.Source;
  }
  void UpdateSideSettings(int side, const std::function<void(ConnectionSettings&)>& change) override {
    std::lock_guard<std::mutex> lock(SettingsLock);
    change(SideSettings(side));
  }
  std::string SideCurrentDatabase(int side) override { return Connection(side).currentDatabase; }
  void ReleaseSideConnection(int side) override { Tree(side).ReleaseConnection(); }
  // ConnectSource (0) or ConnectTarget (1); true when the side is connected.
  bool ConnectSide(int side) override;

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
  // The title of a side's folder (the DBMS display name). Thread: any. Default: nothing.
  virtual void SetFolderTitle(int side, const std::string& title) {}
  // Posts a command to the main window (queued, runs later on the UI thread). Default: nothing.
  virtual void PostCommand(int commandId) {}
  // Stores a side's DBMS display name in SourceDbmsName or TargetDbmsName. The default assigns
  // at once (no window: one thread); the window carries it over to the UI thread.
  virtual void PublishDbmsName(int side, const std::string& name);

 private:
  bool LaunchRunner();
  void RunnerMain(std::unique_ptr<TaskContext> context);
  void SleepInRunner(std::chrono::milliseconds duration);

  std::unique_ptr<SchemaTreeModel> m_trees[2];
  // The display names as the connects last found them (the connects' own copy). Thread: any.
  mutable std::mutex m_dbmsNameMutex;
  std::string m_dbmsNames[2];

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
