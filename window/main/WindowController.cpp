// The window's sinks of the migration controller.
#include "window/main/WindowController.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>

#include "window/main/CConverterDlg.h"
#include "window/widgets/FolderPanel.h"
#include "window/widgets/MainWindowPort.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"

namespace transita {

WindowController::WindowController(CConverterDlg& window, Prompter& prompter)
    : m_window(window), m_prompter(prompter) {}

WindowController::~WindowController() { ShutdownRunner(); }

void WindowController::AppendLine(LogLine line) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, line = std::move(line)] { window->OutputList()->AppendLogLine(line); });
}

void WindowController::ShowTip(const std::string& text) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, text] { window->ShowTip(QString::fromStdString(text)); });
}

void WindowController::SetStatusText(const std::string& text) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, text] { window->SetStatusText(QString::fromStdString(text)); });
}

void WindowController::SetBusy(bool busy) {
  m_window.PostToUi([busy] {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  });
}

void WindowController::ShowStartStopPicture(StartStopPicture picture) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, picture] { window->TaskListWindow()->SetStartStopPicture(picture); });
}

void WindowController::SetStartStopTooltip(const std::string& text) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, text] { window->TaskListWindow()->SetStartStopTooltip(QString::fromStdString(text)); });
}

void WindowController::RequestTaskListRedraw() {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window] {
    window->TaskListWindow()->RedrawOnNextTick();
    QTimer::singleShot(0, window, [window] { window->OnClockTick(); });
  });
}

void WindowController::SetFolderTitle(Side side, const std::string& title) {
  CConverterDlg* window = &m_window;
  m_window.PostToUi([window, side, title] {
    (side == kTargetSide ? window->TargetFolder() : window->SourceFolder())->SetTitle(QString::fromStdString(title));
  });
}

void WindowController::PublishDbmsName(Side side, const std::string& name) {
  m_window.PostToUi([this, side, name] { MigrationController::PublishDbmsName(side, name); });
}

// The Configure command, queued: it runs once the command that asked has returned.
void WindowController::OpenConnectionDialog() {
  CConverterDlg* window = &m_window;
  QMetaObject::invokeMethod(
      window, [window] { window->Dispatch(kCmdConfigureButton); }, Qt::QueuedConnection);
}

void WindowController::WaitOnUiThread(std::chrono::milliseconds duration) {
  if (QThread::currentThread() != m_window.thread()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace transita
