// An environment variable set (or unset) for the life of the object and restored afterwards.
// Header only, so any test target may use it. Not for tests that run threads reading the
// environment meanwhile.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace transita::test {

class ScopedEnv {
 public:
  // `value` empty (std::nullopt) unsets the variable.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = ::getenv(name)) m_old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace transita::test
