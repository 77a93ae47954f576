// The two sides of a session: each side's schema tree model (its DBConnection, items and
// selection), connecting a side with the accepted settings, the double click on a database,
// the DBMS display names the connects found, and the sides' face for the DBMS modules
// (SideHost). The migration controller holds one; code that needs only the sides (connecting,
// a tree, a session) takes this, a test can build one with a plain Controller.
//
// Responsible for: the sides' connection state and trees, and carrying out what a DBMS
// module's operation left to the sides' owner (Settle). Not responsible for: the settings
// themselves (SessionSettings), the task list and runner, the window: the window's steps (a
// folder title, a display name, the wait after a stop request, the connection dialog) go
// through the Hooks the owner gives.
//
// Threads: ConnectSource, ConnectTarget and ConnectSide on the UI thread or the runner (the
// Excel module reconnects the target from a task); they only touch the models (locked), the
// settings (a copy or a change under their lock) and the hooks. DoubleClickSelected on the UI
// thread. The SideHost members from either thread. Implemented in Connecting.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dataaccess/Sides.h"
#include "session/SchemaTreeModel.h"
#include "session/SessionSettings.h"

namespace transita {

// Set when the user gave up waiting for a job that runs away from the window's thread; the job
// looks at it and drops what it finishes after that. Thread: any.
struct CancelToken {
  std::atomic<bool> cancelled{false};
};

class Controller;

inline constexpr const char* kSelectDatabaseLog = "Select Database [%s]";

class SessionSides : public SideHost {
 public:
  // The owner's steps the sides take; an empty hook does nothing (waitAfterStopRequest then
  // sleeps). Each may be called from either thread.
  struct Hooks {
    // The title of a side's folder: the DBMS display name a connect found.
    std::function<void(Side, const std::string&)> setFolderTitle;
    // Hands a side's DBMS display name over to the owner's copy.
    std::function<void(Side, const std::string&)> publishDbmsName;
    std::function<void(std::chrono::milliseconds)> waitAfterStopRequest;
    // Asks the window to open the connection dialog later (queued; never waited for).
    std::function<void()> openConnectionDialog;
  };

  // `controller` logs, prompts and holds the controller state; `settings` are the accepted
  // settings the connects read. Both outlive the sides.
  SessionSides(Controller& controller, SessionSettings& settings, Hooks hooks = {});
  SessionSides(const SessionSides&) = delete;
  SessionSides& operator=(const SessionSides&) = delete;

  // The tree model of a side: its DBConnection, items and selection.
  SchemaTreeModel& Tree(Side side) { return *m_trees[side == kTargetSide ? 1 : 0]; }
  const SchemaTreeModel& Tree(Side side) const { return *m_trees[side == kTargetSide ? 1 : 0]; }
  // A copy of a side's connection state, taken under the model's lock. Thread: any.
  DBConnection Connection(Side side) const { return Tree(side).Connection(); }
  // The item selected in a side's tree, or nullopt. Thread: any.
  std::optional<SelectedTreeItem> SelectedItem(Side side) const { return Tree(side).SelectedItem(); }
  // The DBMS display name the last connect of a side found (empty before one). Thread: any.
  std::string DbmsName(Side side) const;

  // Connect one side: release the old objects, open the data source and session from the
  // accepted settings, fill the tree's DBConnection, reload the tree, find the DBMS display
  // name and retitle the side's folder. ConnectTarget and ConnectSide return true when the side
  // is connected.
  void ConnectSource() { ConnectSide(kSourceSide); }
  bool ConnectTarget() { return ConnectSide(kTargetSide); }

  // Rebuilds a side's tree from its connection; any other side does nothing. Thread: any.
  void ReloadSideTree(Side side);

  // Carries out what a DBMS module's operation on `side` left to do (reloads the side's tree,
  // or asks the window for the connection dialog) and returns whether the operation succeeded.
  // Thread: the one that ran the operation.
  bool Settle(Side side, SideResult result);

  // A double click on the selected item of a side's tree: a database becomes the current one
  // ("Select Database [%s]"); a SQL Server side switches its session to it and reloads, a
  // workbook target reconnects to it. Other levels do nothing. UI thread.
  void DoubleClickSelected(Side side);

  // SideHost: the DBMS modules' view of the sides. Thread: any.
  Controller& GetController() override { return m_controller; }
  std::shared_ptr<Session> SideSession(Side side) const override;
  ConnectionSettings SideSettings(Side side) const override { return m_settings.OfSide(side); }
  void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) override {
    m_settings.UpdateSide(side, change);
  }
  std::string SideCurrentDatabase(Side side) const override;
  void SetSideCurrentDatabase(Side side, const std::string& name) override;
  std::string ConnectedDatabase(Side side) const override;
  std::string SelectedTableDatabase(Side side) const override;
  bool ConnectSide(Side side) override;
  // While alive on a thread, a ConnectSide on that thread checks `token`: a cancelled attempt
  // drops what it opened, shows no box and leaves the side unconnected.
  class CancelScope {
   public:
    explicit CancelScope(const CancelToken& token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

   private:
    const CancelToken* m_previous;
  };
  void ReleaseSideConnection(Side side) override;
  void WaitAfterStopRequest(std::chrono::milliseconds duration) override;

 private:
  Controller& m_controller;
  SessionSettings& m_settings;
  const Hooks m_hooks;
  std::unique_ptr<SchemaTreeModel> m_trees[2];
  // The display names as the connects last found them (the connects' own copy).
  mutable std::mutex m_dbmsNameMutex;
  std::string m_dbmsNames[2];
};

}  // namespace transita
