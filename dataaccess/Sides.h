// What the DBMS modules (sqlserver/, excel/) need of the main window's two sides: each side's
// session, its tree's current database and the tree's reload. The migration controller
// implements it; tests implement it without a window. Side 0 is the source, 1 the target.
// Thread: any; an implementation that owns widgets carries the reload over to the UI thread.
#pragma once

#include <memory>
#include <string>

#include "dataaccess/Provider.h"

namespace transita {

inline constexpr int kSourceSide = 0;
inline constexpr int kTargetSide = 1;

class SideAccess {
 public:
  virtual ~SideAccess() = default;

  // The side's session, or null while it is not connected. The caller shares ownership for as
  // long as it uses it.
  virtual std::shared_ptr<Session> GetSideSession(int side) = 0;

  // Sets the current database of the side's tree (its DBConnection).
  virtual void SetSideCurrentDatabase(int side, const std::string& name) = 0;

  // Rebuilds the side's tree from its connection.
  virtual void ReloadSideTree(int side) = 0;
};

}  // namespace transita
