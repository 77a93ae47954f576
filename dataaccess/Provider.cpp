// The error records of provider objects and the provider registry.
#include "dataaccess/Provider.h"

#include <strings.h>
#include <algorithm>

namespace transita {

// Keeps the error records of a provider object and maps ProgIDs to the factories that make data
// sources. A failing provider call stores its record through Fail, and a caller later reads a
// copy, both under the object's own lock. Registry entries are matched without regard to case
// under a separate lock, and Create runs the matched factory.
std::vector<ErrorRecord> ProviderObject::GetErrorRecords() const {
  std::lock_guard lock(m_errorMutex);
  return m_errors;
}

void ProviderObject::ClearErrors() {
  std::lock_guard lock(m_errorMutex);
  m_errors.clear();
}

void ProviderObject::SetErrors(std::vector<ErrorRecord> records) {
  std::lock_guard lock(m_errorMutex);
  m_errors = std::move(records);
}

HResult ProviderObject::Fail(HResult result, std::string description, std::string sqlState, int32_t nativeError) {
  ErrorRecord record;
  record.description = std::move(description);
  record.sqlState = std::move(sqlState);
  record.nativeError = nativeError;
  record.result = result;
  std::lock_guard lock(m_errorMutex);
  // Replaces the whole list, so records of an earlier call do not mix with this failure.
  m_errors.assign(1, std::move(record));
  return result;
}

ProviderRegistry& ProviderRegistry::Instance() {
  static ProviderRegistry registry;
  return registry;
}

void ProviderRegistry::Register(const std::string& progId, ProviderFactory factory) {
  std::lock_guard lock(m_mutex);
  for (Entry& entry : m_entries) {
    if (strcasecmp(entry.progId.c_str(), progId.c_str()) == 0) {
      // Only the factory changes; the entry keeps the spelling it was first registered with, and
      // ProgIDs lists no duplicate.
      entry.factory = std::move(factory);
      return;
    }
  }
  m_entries.push_back({progId, std::move(factory)});
}

void ProviderRegistry::Unregister(const std::string& progId) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_entries, [&](const Entry& e) { return strcasecmp(e.progId.c_str(), progId.c_str()) == 0; });
}

bool ProviderRegistry::IsRegistered(const std::string& progId) const {
  std::lock_guard lock(m_mutex);
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& e) { return strcasecmp(e.progId.c_str(), progId.c_str()) == 0; });
}

std::vector<std::string> ProviderRegistry::ProgIDs() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> ids;
  for (const Entry& e : m_entries) ids.push_back(e.progId);
  return ids;
}

HResult ProviderRegistry::Create(const std::string& progId, std::shared_ptr<DataSource>& dataSource) const {
  dataSource.reset();
  if (progId.empty()) return CO_E_CLASSSTRING;
  // The factory is copied under the lock and called after its release: m_mutex is not recursive,
  // so a factory that used the registry would otherwise deadlock.
  ProviderFactory factory;
  {
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
      if (strcasecmp(e.progId.c_str(), progId.c_str()) == 0) factory = e.factory;
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  try {
    dataSource = factory();
  } catch (...) {
    dataSource.reset();
    return E_FAIL;
  }
  // A factory that returns null without throwing is reported as E_OUTOFMEMORY.
  return dataSource ? S_OK : E_OUTOFMEMORY;
}

}  // namespace transita
