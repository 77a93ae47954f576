// The accepted settings under their lock.
#include "session/SessionSettings.h"

namespace transita {

// Hands settings out and takes them in by value, so callers work on snapshots; a read-modify-write
// belongs in one update call, since a copy written back later overwrites changes made in between.
AcceptedSettings SessionSettings::Copy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings;
}

void SessionSettings::Set(const AcceptedSettings& settings) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_settings = settings;
}

// The callback runs with the non-recursive mutex held, so it must not call this object again.
void SessionSettings::Update(const std::function<void(AcceptedSettings&)>& change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  change(m_settings);
}

ConnectionSettings SessionSettings::OfSide(Side side) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Any side other than kTargetSide gets Source.
  return side == kTargetSide ? m_settings.Target : m_settings.Source;
}

void SessionSettings::UpdateSide(Side side, const std::function<void(ConnectionSettings&)>& change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  change(side == kTargetSide ? m_settings.Target : m_settings.Source);
}

}  // namespace transita
