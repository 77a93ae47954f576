// The rule for a missing tool, the same in the three helpers (MissingTool.h, missing_tool.py,
// missing_tool.sh): on CI the test fails, elsewhere it is skipped, and with the tool present it
// goes on. Each value of CI is tried on each helper.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/MissingTool.h"
#include "support/ScopedEnv.h"

namespace {

using transita::test::ScopedEnv;

// Puts a table of CI settings through three adapters that share one signature: each runs its
// helper, reduces what happened to an Outcome and hands back the text that was produced. The macro
// runs inside this process under an intercepting gtest reporter; the shell and Python helpers run
// as child processes that inherit CI from the environment, so the variable must be set before an
// adapter is called. g_wentOn carries the macro's result from NeedsTool to MacroOutcome.
enum class Outcome { GoesOn, Skipped, Failed };

const char* Name(Outcome o) { return o == Outcome::GoesOn ? "goes on" : o == Outcome::Skipped ? "skipped" : "failed"; }

bool g_wentOn = false;

// The macro returns from the function around it, so it gets a void function of its own here;
// g_wentOn is cleared first because an earlier run may have left it true.
void NeedsTool(bool available) {
  g_wentOn = false;
  TRANSITA_REQUIRE_TOOL(available, "the tool (package tool)");
  g_wentOn = true;
}

// The macro's outcome, taken from gtest's results before they reach this test.
Outcome MacroOutcome(bool available, std::string& message) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    NeedsTool(available);
  }
  // With the tool present the macro records nothing, so an empty result list with the flag still
  // false means an unexplained return and counts as a failure.
  if (results.size() == 0) return g_wentOn ? Outcome::GoesOn : Outcome::Failed;
  // The intercepting reporter ended with the block above, so these expectations count against the
  // running test.
  EXPECT_EQ(results.size(), 1);
  EXPECT_FALSE(g_wentOn) << "the test went on after the tool was found missing";
  message = results.GetTestPartResult(0).message();
  return results.GetTestPartResult(0).skipped()          ? Outcome::Skipped
         : results.GetTestPartResult(0).fatally_failed() ? Outcome::Failed
                                                         : Outcome::GoesOn;
}

std::string Run(const std::string& command, int& status) {
  std::string out;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // Leaves `status` at the caller's 0 with no output; both callers then find no "went on" and
  // report Failed.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  // Anything but a normal exit becomes -1, which matches neither 0 nor the skip code 77.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// The shell helper: exit 77 is a skip, any other exit before "went on" a failure.
Outcome ShellOutcome(bool available, std::string& message) {
  int status = 0;
  message = Run(std::string("bash -c '. ") + TRANSITA_SUPPORT_DIR + "/missing_tool.sh; require_tool " +
                    (available ? "sh" : "no-such-tool-anywhere") + " \"the tool (package tool)\"; echo went on'",
                status);
  if (status == 0 && message.find("went on") != std::string::npos) return Outcome::GoesOn;
  return status == 77 ? Outcome::Skipped : Outcome::Failed;
}

// The Python helper inside a unittest case, as the Python tests use it.
Outcome PythonOutcome(bool available, std::string& message) {
  int status = 0;
  message = Run(std::string("/usr/bin/python3 -c '\n"
                            "import sys, unittest\n"
                            "sys.path.insert(0, \"") +
                    TRANSITA_SUPPORT_DIR +
                    "\")\n"
                    "import missing_tool\n"
                    "class T(unittest.TestCase):\n"
                    "    def test(self):\n"
                    "        missing_tool.require(self, " +
                    (available ? "True" : "False") +
                    ", \"the tool (package tool)\")\n"
                    "        print(\"went on\")\n"
                    "unittest.main(verbosity=2)\n'",
                status);
  // unittest exits with 0 for a skipped case as well as a passed one, so the status only sorts out
  // failures and the printed text decides the rest.
  if (status != 0) return Outcome::Failed;
  return message.find("skipped") != std::string::npos   ? Outcome::Skipped
         : message.find("went on") != std::string::npos ? Outcome::GoesOn
                                                        : Outcome::Failed;
}

TEST(MissingTool, FailsOnCiAndSkipsElsewhere) {
  struct Case {
    std::optional<std::string> ci;
    bool available;
    Outcome expected;
  };
  // For example, "yes" with the tool missing makes OnCi() true, so the macro takes its GTEST_FAIL
  // branch and the outcome is Failed.
  const Case cases[] = {
      {std::nullopt, false, Outcome::Skipped}, {"", false, Outcome::Skipped},    {"0", false, Outcome::Skipped},
      {"false", false, Outcome::Skipped},      {"true", false, Outcome::Failed}, {"1", false, Outcome::Failed},
      {"yes", false, Outcome::Failed},         {"true", true, Outcome::GoesOn},  {std::nullopt, true, Outcome::GoesOn},
  };
  struct Helper {
    const char* name;
    Outcome (*run)(bool, std::string&);
  };
  const Helper helpers[] = {
      {"MissingTool.h", MacroOutcome}, {"missing_tool.sh", ShellOutcome}, {"missing_tool.py", PythonOutcome}};
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so CI is back to its former value before the next case sets
    // it.
    const ScopedEnv env("CI", c.ci);
    for (const Helper& h : helpers) {
      SCOPED_TRACE(std::string(h.name) + " with CI " + (c.ci ? "\"" + *c.ci + "\"" : "unset") +
                   (c.available ? ", tool present" : ", tool missing"));
      std::string message;
      const Outcome got = h.run(c.available, message);
      EXPECT_STREQ(Name(got), Name(c.expected)) << message;
      if (c.expected != Outcome::GoesOn) {
        EXPECT_NE(message.find("the tool (package tool) is not installed"), std::string::npos) << message;
      }
    }
  }
}

}  // namespace
