// The accepted connection settings of a session's two sides, under their own lock: written on
// the UI thread when the connection dialog is accepted (tests and batch runs set them
// directly), changed by the Excel module's catalog derivation and workbook switch on either
// thread. They are only reached through a copy or a change under the lock, so the dialog and a
// task never write them at once. Nothing here is written to the configuration file.
// Thread: any.
#pragma once

#include <functional>
#include <mutex>

#include "config/ConfigFile.h"
#include "dataaccess/Sides.h"

namespace transita {

class SessionSettings {
 public:
  // A copy of the whole settings, and replacing them.
  AcceptedSettings Copy() const;
  void Set(const AcceptedSettings& settings);
  // Runs `change` on the settings under the lock; `change` must not call back into the owner.
  void Update(const std::function<void(AcceptedSettings&)>& change);

  // One side's part: a copy, and a change under the lock.
  ConnectionSettings OfSide(Side side) const;
  void UpdateSide(Side side, const std::function<void(ConnectionSettings&)>& change);

 private:
  mutable std::mutex m_mutex;
  AcceptedSettings m_settings;  // guarded by m_mutex
};

}  // namespace transita
