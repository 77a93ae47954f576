// The main window's two sides as the layers below the window see them: each side's session,
// its accepted connection settings (a copy, or a change under the owner's lock), its tree's
// current database and selection, connecting and releasing a side, and the wait after a stop
// request. The sides (session/SessionSides.h) implement it; tests implement it without a window.
//
// Responsible for: the contract between the DBMS modules (sqlserver/, excel/, the backup and
// object commands) and whoever owns the sides, including what an operation leaves to the owner
// (SideResult): a module never rebuilds a tree nor reaches the window itself. Not responsible
// for: how a side is connected or shown; that is the sides' and the tree's business.
//
// Threads: every member may be called from the UI thread and from the task runner. The
// settings are only reached through SideSettings (a copy) and UpdateSideSettings (a change
// under the owner's lock), so the connection dialog and a task never write them at once. An
// implementation that owns widgets carries the tree changes over to the UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dataaccess/ConnectionSettings.h"
#include "dataaccess/Provider.h"

namespace transita {

class Controller;

// A side of the main window. The values are the side numbers the trees and DBConnection store
// (0 source, 1 target; a DBConnection of neither side is not connected).
enum Side : int {
  kSourceSide = 0,
  kTargetSide = 1,
};

// What an operation of a DBMS module leaves to the owner of the sides once it has returned.
enum class SideFollowUp {
  None,
  ReloadTree,            // the side's tree must be rebuilt from its connection
  OpenConnectionDialog,  // the connected database is gone: the connection dialog must be opened
};

// How an operation on a side came out: whether it succeeded, and what is left to do (also
// after a failure). The owner carries the follow-up out (SessionSides::Settle).
struct [[nodiscard]] SideResult {
  bool ok = false;
  SideFollowUp followUp = SideFollowUp::None;
};

class SideHost {
 public:
  virtual ~SideHost() = default;

  // The log, the prompts and ControllerState.
  virtual Controller& GetController() = 0;

  // The side's session, or null while it is not connected. The caller shares ownership for as
  // long as it uses it; releasing the side only drops the side's own reference.
  virtual std::shared_ptr<Session> SideSession(Side side) const = 0;

  // A copy of the side's accepted connection settings (as the connection dialog accepted them,
  // then changed by the catalog derivation and by switching the side to another workbook).
  virtual ConnectionSettings SideSettings(Side side) const = 0;
  // Changes the side's accepted settings under the owner's lock; `change` runs under that lock
  // and must not call back into the host. The change is not written to the configuration file.
  virtual void UpdateSideSettings(Side side, const std::function<void(ConnectionSettings&)>& change) = 0;

  // The current database of the side's tree (its DBConnection), connected or not, and setting
  // it.
  virtual std::string SideCurrentDatabase(Side side) const = 0;
  virtual void SetSideCurrentDatabase(Side side, const std::string& name) = 0;
  // The current database of the side while it is connected; empty when it is not.
  virtual std::string ConnectedDatabase(Side side) const = 0;
  // The text of the database item above the table selected in the side's tree; empty when no
  // table is selected.
  virtual std::string SelectedTableDatabase(Side side) const = 0;

  // Connects the side again with its accepted settings (for the Jet provider deriving the
  // catalog name from SourceName) and reloads its tree, as connecting does; true when connected.
  virtual bool ConnectSide(Side side) = 0;
  // Releases the side's session and then its data source; the side's tree becomes not
  // connected (its DBConnection side -1).
  virtual void ReleaseSideConnection(Side side) = 0;

  // The wait after a stop request of the running tasks. The default sleeps; a window keeps
  // processing its events.
  virtual void WaitAfterStopRequest(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
};

}  // namespace transita
