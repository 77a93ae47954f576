// What the screenshot programs share: the test database's env file, waiting while the window
// works, saving a widget as a PNG, and the two sides' settings they connect with. Thread: UI.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dataaccess/ConnectionSettings.h"
#include "tasks/TaskRecord.h"
#include "window/main/CConverterDlg.h"

namespace transita::shot {

// The folder a screenshot program keeps its settings and workbooks in: TRANSITA_SCREENSHOT_HOME
// when it is set (emptied first and removed at the end), so the paths the pictures show are the
// same at every render; otherwise a temporary folder.
class ShotHome {
 public:
  ShotHome();
  ~ShotHome();
  ShotHome(const ShotHome&) = delete;
  ShotHome& operator=(const ShotHome&) = delete;
  QString path() const { return m_path; }

 private:
  std::optional<QTemporaryDir> m_temporary;
  QString m_path;
};

// Reads KEY=VALUE lines of the env file tests/fixtures/testdb writes, and sets each in the
// environment too (the ODBC settings are read from there); returns the pairs.
std::map<std::string, std::string> ReadEnvFile(const std::string& path);

// The start of every connected screenshot program: `program ENVFILE OUT`. Reads the env file
// into `env`; on a wrong argument count or an env file without a DSN says why on standard
// error and returns false.
bool ReadTestDbArguments(int argc, char** argv, const char* program, const char* outName,
                         std::map<std::string, std::string>& env);

// Processes events for `milliseconds`.
void Settle(int milliseconds);

// Processes events until `done` holds or `milliseconds` pass.
template <typename Done>
void SettleUntil(int milliseconds, Done done) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Whether the task has ended, well or not.
bool Ended(const std::shared_ptr<TaskRecord>& task);

// Shows `widget`, lets it paint, saves it into `path` and hides it again; false when the file
// could not be written.
bool SaveShot(QWidget& widget, const QString& path);

// The source as the test database of the env file (through the ODBC provider) and the target
// as the workbook `book`.
ConnectionSettings TestDbSource(std::map<std::string, std::string>& env);
ConnectionSettings WorkbookTarget(const std::string& book);

// Accepts `source` and `target` as the window's settings, shows it at 900 x 680 and runs the
// Connect command, letting the window paint before and after.
void ShowConnected(CConverterDlg& window, const ConnectionSettings& source, const ConnectionSettings& target);

}  // namespace transita::shot
