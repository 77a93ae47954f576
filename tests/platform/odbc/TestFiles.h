// Test helpers for the installation-file readers: the tests' temporary folder, and environment
// variables set for one test and restored after it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServerAliases.h"
#include "support/TempDir.h"

namespace transita::testing_odbc {

using TempDir = test::TempDir;

// Sets or unsets variables for the lifetime of the object and restores the old values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : m_saved) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!m_saved.count(name)) {
      const char* old = ::getenv(name.c_str());
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// `names` without the aliases this machine's own FreeTDS configuration defines (a machine with
// FreeTDS installed has sample servers in /etc/freetds/freetds.conf, which every listing
// includes after the test's own files).
inline std::vector<std::string> WithoutSystemAliases(std::vector<std::string> names) {
  for (const ServerAlias& alias : ReadFreeTdsConfig(kFreeTdsSystemConfigFile))
    std::erase_if(names, [&](const std::string& n) { return n == alias.name; });
  return names;
}

}  // namespace transita::testing_odbc
