// A test that needs a tool the machine may lack (a program, a Python module, an ODBC driver)
// asks for it here, so every test treats a missing tool the same way: on CI it fails, since
// scripts/setup installs every package of scripts/packages.txt and a missing tool there is a
// fault of the setup that a skip would hide; anywhere else it is skipped, naming what to
// install. CI counts as set when the environment variable CI holds anything but "", "0" or
// "false" (.ci/run runs with CI=true).
//
//   TRANSITA_REQUIRE_TOOL(HaveFreeTds(), "FreeTDS's ODBC driver (package tdsodbc)");
//
// The macro returns from the function it is used in (a test body or a fixture's SetUp, where a
// skip or a fatal failure keeps the test body from running); like gtest's own, it is one
// statement, safe under an if without braces. The shell and Python tests follow
// the same rule through missing_tool.sh and missing_tool.py beside this header.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace transita::test {

inline bool OnCi() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string_view value(ci);
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace transita::test

#define TRANSITA_REQUIRE_TOOL(available, what)                                                         \
  switch (0)                                                                                           \
  case 0:                                                                                              \
  default:                                                                                             \
    if (available) {                                                                                   \
    } else if (::transita::test::OnCi())                                                               \
      GTEST_FAIL() << (what) << " is not installed; CI is set, so the test fails instead of skipping " \
                   << "(scripts/setup installs the packages of scripts/packages.txt)";                 \
    else                                                                                               \
      GTEST_SKIP() << (what) << " is not installed; the test is skipped (on CI it fails); scripts/setup installs it"
