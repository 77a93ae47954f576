// Loads the env file the test-database fixture writes; see TestDb.h.
#include "support/TestDb.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace transita::test {

namespace {

// Turns an env file into process environment variables and a TestDbSettings, once per process.
// LoadTestDbEnvironment() runs Load() through the once_flag on the single static LoadState, which
// keeps the outcome and any error text for later callers. TestDb() and the connection string only
// read that state and never trigger the load, so LoadTestDbEnvironment() has to come first.
struct LoadState {
  std::once_flag once;
  bool ok = false;
  std::string error;
  TestDbSettings settings;
};

LoadState& State() {
  static LoadState state;
  return state;
}

void Load(LoadState& state) {
  const char* path = std::getenv("TRANSITA_TESTDB_ENV");
  if (path == nullptr || *path == '\0') {
    state.error =
        "TRANSITA_TESTDB_ENV is not set: run this test through ctest, whose fixture TestDb "
        "starts the test database (tests/fixtures/testdb start DIR)";
    return;
  }
  std::ifstream in(path);
  if (!in) {
    state.error = std::string("cannot read the test database's env file ") + path +
                  " (is the server started? tests/fixtures/testdb start DIR)";
    return;
  }
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the '\r' of a CRLF file, which would otherwise end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". Lines without '=' or with
    // nothing before it are skipped.
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // When a key is repeated the last line wins, here and in the environment, where setenv
    // overwrites.
    values[key] = value;
    ::setenv(key.c_str(), value.c_str(), 1);
  }
  const std::pair<const char*, std::string TestDbSettings::*> fields[] = {
      {"TRANSITA_TEST_DSN", &TestDbSettings::dsn},
      {"TRANSITA_TEST_HOST", &TestDbSettings::host},
      {"TRANSITA_TEST_PORT", &TestDbSettings::port},
      {"TRANSITA_TEST_USER", &TestDbSettings::user},
      {"TRANSITA_TEST_PASSWORD", &TestDbSettings::password},
      {"TRANSITA_TEST_DATABASE", &TestDbSettings::database},
      {"TRANSITA_TEST_DATABASE2", &TestDbSettings::database2},
      {"TRANSITA_TEST_SOCKET", &TestDbSettings::socket},
  };
  // Stops at the first key that is absent or empty and names it; the variables are already
  // exported by then.
  for (const auto& [key, member] : fields) {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty()) {
      state.error = std::string("the test database's env file ") + path + " lacks " + key;
      return;
    }
    state.settings.*member = it->second;
  }
  state.ok = true;
}

}  // namespace

bool LoadTestDbEnvironment(std::string* error) {
  LoadState& state = State();
  // Load() reports failure through the state and returns normally, so call_once counts a failed
  // load as done and does not retry it. Concurrent callers wait here until it ends.
  std::call_once(state.once, [&state] { Load(state); });
  if (!state.ok && error != nullptr) *error = state.error;
  return state.ok;
}

const TestDbSettings& TestDb() { return State().settings; }

std::string TestDbDsnConnectionString() {
  const TestDbSettings& db = TestDb();
  return "DSN=" + db.dsn + ";UID=" + db.user + ";PWD=" + db.password + ";";
}

}  // namespace transita::test
