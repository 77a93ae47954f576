// See ScreenshotSupport.h.
#include "tools/screenshot/ScreenshotSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "excel/MsExcelAutomation.h"

namespace transita::shot {

// Gives the screenshot programs a home folder, the test database's settings, event waiting and
// widget grabs. ReadTestDbArguments fills the env map through ReadEnvFile, TestDbSource turns that
// map into the source settings, and ShowConnected puts them into the window before it dispatches
// Connect. The waits pump Qt's event loop on the calling thread, so a QApplication must exist
// first. A ShotHome set by the environment variable is emptied here and deleted by the destructor,
// while a temporary one is left to QTemporaryDir.
ShotHome::ShotHome() {
  const char* stable = std::getenv("TRANSITA_SCREENSHOT_HOME");
  if (stable && *stable) {
    std::error_code ignored;
    std::filesystem::remove_all(stable, ignored);
    std::filesystem::create_directories(stable, ignored);
    m_path = QString::fromLocal8Bit(stable);
  } else {
    m_temporary.emplace();
    m_path = m_temporary->path();
  }
}

ShotHome::~ShotHome() {
  // QTemporaryDir removes its own folder when m_temporary is destroyed.
  if (m_temporary) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_path.toStdString(), ignored);
}

std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c"; a line without '=' is
    // skipped. When a key comes twice, the later line wins in both the map and the environment.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
    setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  return values;
}

bool ReadTestDbArguments(int argc, char** argv, const char* program, const char* outName,
                         std::map<std::string, std::string>& env) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ENVFILE %s\n", program, outName);
    return false;
  }
  env = ReadEnvFile(argv[1]);
  // An env file that cannot be opened gives an empty map, so it ends here too. The lookup adds an
  // empty entry when the key is missing.
  if (env["TRANSITA_TEST_DSN"].empty()) {
    std::fprintf(stderr, "%s: no DSN in %s\n", program, argv[1]);
    return false;
  }
  return true;
}

// The time is a minimum: an event handler that runs long is not cut short. With 0 no events are
// processed at all.
void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The short sleep keeps the loop from taking a whole processor while no events are waiting.
    QThread::msleep(2);
  }
}

bool Ended(const std::shared_ptr<TaskRecord>& task) {
  // Loaded once, so both comparisons judge the same state even if the task moves on meanwhile.
  const int32_t state = task->state.load();
  return state == static_cast<int32_t>(TaskState::Success) || state == static_cast<int32_t>(TaskState::Failure);
}

bool SaveShot(QWidget& widget, const QString& path) {
  widget.show();
  // Handling the show can queue further layout and paint events, hence several passes before the
  // grab.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const bool saved = widget.grab().save(path);
  widget.hide();
  return saved;
}

// A key missing from `env` leaves its field empty and is added to the map, which is why `env` is
// not const.
ConnectionSettings TestDbSource(std::map<std::string, std::string>& env) {
  ConnectionSettings source;
  source.Provider = kOdbcProviderDisplayName;
  source.ProviderProgID = kMsdasqlProgId;
  source.SourceName = env["TRANSITA_TEST_DSN"];
  source.UserID = env["TRANSITA_TEST_USER"];
  source.PassWord = env["TRANSITA_TEST_PASSWORD"];
  source.CatalogName = env["TRANSITA_TEST_DATABASE"];
  return source;
}

ConnectionSettings WorkbookTarget(const std::string& book) {
  ConnectionSettings target;
  target.Provider = kJet40DisplayName;
  target.ProviderProgID = kJetProgId;
  target.SourceName = book;
  return target;
}

void ShowConnected(CConverterDlg& window, const ConnectionSettings& source, const ConnectionSettings& target) {
  window.Controller().UpdateSettings([&](AcceptedSettings& settings) {
    settings.Source = source;
    settings.Target = target;
  });
  window.resize(900, 680);
  window.show();
  Settle(100);
  window.Dispatch(kCmdConnectButton);
  // A fixed wait that does not look at whether the connection succeeded.
  Settle(300);
}

}  // namespace transita::shot
