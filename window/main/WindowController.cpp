// The window's sinks of the migration controller.
#include "window/main/WindowController.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <thread>

#include "window/main/CConverterDlg.h"
#include "window/widgets/FolderPanel.h"
#include "window/widgets/MainWindowPort.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"

namespace transita {
namespace {

// A job quicker than this shows no busy box.
constexpr int kBusyBoxDelayMs = 300;

}  // namespace

WindowController::WindowController(CConverterDlg& window, Prompter& prompter)
    : m_window(window), m_prompter(prompter) {}

// Waits for every cancelled job that is still running, because destroying a joinable std::thread
// would end the program; closing can therefore take as long as the slowest job. ShutdownRunner is
// called in this body, while the overrides and the log file of this class still exist.
WindowController::~WindowController() {
  for (std::thread& job : m_abandoned) job.join();
  ShutdownRunner();
}

// Returns true only when the job ended without a cancel. The worker holds its own copies of the
// token, the flag and the job, since after a cancel it goes on running when this call has
// returned. Whatever the job captures by reference must therefore outlive this call too.
bool WindowController::RunAwayFromUi(const std::string& busyText, const std::function<void(const CancelToken&)>& job) {
  auto token = std::make_shared<CancelToken>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([token, done, job] {
    job(*token);
    *done = true;
  });
  // Over the dialog that asked, when one is open (a window behind a modal dialog takes no clicks).
  QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &m_window;
  QProgressDialog busy(QString::fromStdString(busyText), "Cancel", 0, 0, parent);
  busy.setObjectName("BusyDialog");
  busy.setWindowTitle(QString::fromStdString(busyText));
  busy.setAccessibleName(QString::fromStdString(busyText));
  busy.setWindowModality(Qt::WindowModal);
  busy.setMinimumDuration(0);
  busy.setAutoClose(false);
  busy.setAutoReset(false);
  // Shown at once, so the window takes no other command (nor a close) while the job runs, but
  // seen only after a moment: a quick job flashes nothing.
  busy.setWindowOpacity(0.0);
  busy.show();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  // The worker touches no Qt object; it only sets the atomic flag, which this timer reads every 20
  // ms on the window's thread.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done->load() || busy.wasCanceled()) loop.quit();
  });
  QObject::connect(&busy, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
  QTimer::singleShot(kBusyBoxDelayMs, &busy, [&busy] { busy.setWindowOpacity(1.0); });
  poll.start();
  // A job that has already ended skips the loop altogether.
  if (!done->load()) loop.exec();
  poll.stop();
  busy.hide();
  // A cancel wins over a job that ends at the same moment: the caller gets false even though the
  // job's work may be complete.
  if (done->load() && !busy.wasCanceled()) {
    worker.join();
    return true;
  }
  // Setting the token only asks the job to stop. The thread is kept for the destructor to join, so
  // the window need not wait for it here.
  token->cancelled = true;
  m_abandoned.push_back(std::move(worker));
  return false;
}

// The file is written on the calling thread, before anything is handed to the window, and must
// come before the line is moved into the posted call.
void WindowController::AppendLine(LogLine line) {
  m_logFile.Append(line.text);
  if (line.detail) return;  // the log file's alone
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

// Qt keeps override cursors on a stack, so each call with true needs one with false, or the wait
// cursor stays.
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
    // The tick runs in a later turn of the event loop, after the redraw has been requested.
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
  // The base class's version runs on the UI thread. The qualified name is needed: a plain virtual
  // call would come back here and post itself again.
  m_window.PostToUi([this, side, name] { MigrationController::PublishDbmsName(side, name); });
}

// The Configure command, queued: it runs once the command that asked has returned.
void WindowController::OpenConnectionDialog() {
  CConverterDlg* window = &m_window;
  QMetaObject::invokeMethod(
      window, [window] { window->Dispatch(kCmdConfigureButton); }, Qt::QueuedConnection);
}

// Another thread simply sleeps. The window's own thread runs a local event loop instead, so other
// events are handled before this returns and callers must expect state to have changed.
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
