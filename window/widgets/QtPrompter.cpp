// Qt message boxes and pickers, reachable from the runner thread.
#include "window/widgets/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <chrono>
#include <future>

namespace transita::ui {
namespace {

// Puts message boxes, file pickers and a folder picker on the UI thread for callers on any thread,
// and hands the answer back as a plain value. Each public call packs its dialog into a job that
// captures copies and a shared result slot, then gives the job to RunOnUiThread, which runs it
// directly or queues it and waits. The shared closing flag ends that wait, so a caller gets the
// cancelled answer when the program ends first.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds Qt's filter string from the request's pairs. A description "Scripts" with patterns
// "*.sql;*.txt" becomes "Scripts (*.sql *.txt)", since Qt separates patterns by spaces and whole
// filters by ";;".
QString Filters(const FileDialogRequest& r) {
  QStringList parts;
  for (const auto& [description, patterns] : r.filters)
    parts << Q(description) + " (" + Q(patterns).replace(';', ' ') + ")";
  return parts.join(";;");
}

}  // namespace

// The default branch covers OkCancel, YesNoCancel and RetryCancel, which all have a Cancel button
// to fall back on.
PromptAnswer ClosedAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::Ok:
      return PromptAnswer::Ok;
    case PromptButtons::YesNo:
      return PromptAnswer::No;
    default:
      return PromptAnswer::Cancel;
  }
}

QtPrompter::QtPrompter(QWidget* parent, std::string caption) : m_parent(parent), m_caption(std::move(caption)) {}

// The job must own all it uses: when this returns false for a caller on another thread, the queued
// copy may still sit in the event queue after the caller's locals are gone.
bool QtPrompter::RunOnUiThread(const std::function<void()>& job) {
  QObject* context = m_parent ? static_cast<QObject*>(m_parent.data()) : qApp;
  // Queuing from the UI thread and then waiting would block the very thread that has to run the
  // job, so it runs in place here, whatever the closing flag says.
  if (!context || QThread::currentThread() == context->thread()) {
    job();
    return true;
  }
  if (*m_closing) return false;
  // The promise is shared because the queued call may fulfil it after this function has returned.
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> finished = done->get_future();
  // The queued call holds the flag itself and not the prompter, so it can still read it later.
  std::shared_ptr<std::atomic<bool>> closing = m_closing;
  QMetaObject::invokeMethod(
      context,
      [job, done, closing] {
        // A question whose program is ending is not shown any more.
        if (*closing) {
          done->set_value(false);
          return;
        }
        job();
        done->set_value(true);
      },
      Qt::QueuedConnection);
  // Waits in slices of 50 ms, so a change of the closing flag is noticed soon even if the job
  // never starts.
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // The program is ending: the UI thread may never get to the job.
    if (*m_closing) return false;
  }
  // False here means the queued call found the flag set and skipped the job.
  return finished.get();
}

PromptAnswer QtPrompter::MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                                    const std::string& caption) {
  // Starts as the closed answer, so a box result that matches no case below leaves a valid value.
  auto answer = std::make_shared<PromptAnswer>(ClosedAnswer(buttons));
  // The title is settled here, before the job, so the job does not need the prompter's members.
  const std::string title = caption.empty() ? m_caption : caption;
  QPointer<QWidget> parent = m_parent;
  // Capturing by value copies the strings behind the reference parameters; QPointer turns null if
  // the parent window is destroyed meanwhile.
  bool ran = RunOnUiThread([=] {
    QMessageBox box(parent);
    box.setWindowTitle(Q(title));
    box.setText(Q(text));
    switch (icon) {
      case PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
      case PromptIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
      case PromptIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
      case PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
      case PromptIcon::None:
        break;
    }
    using B = QMessageBox::StandardButton;
    QMessageBox::StandardButtons set;
    switch (buttons) {
      case PromptButtons::Ok:
        set = B::Ok;
        break;
      case PromptButtons::OkCancel:
        set = B::Ok | B::Cancel;
        break;
      case PromptButtons::YesNo:
        set = B::Yes | B::No;
        break;
      case PromptButtons::YesNoCancel:
        set = B::Yes | B::No | B::Cancel;
        break;
      case PromptButtons::RetryCancel:
        set = B::Retry | B::Cancel;
        break;
    }
    box.setStandardButtons(set);
    switch (box.exec()) {
      case B::Ok:
        *answer = PromptAnswer::Ok;
        break;
      case B::Cancel:
        *answer = PromptAnswer::Cancel;
        break;
      case B::Yes:
        *answer = PromptAnswer::Yes;
        break;
      case B::No:
        *answer = PromptAnswer::No;
        break;
      case B::Retry:
        *answer = PromptAnswer::Retry;
        break;
      default:
        break;
    }
  });
  // When the job was given up, the answer slot is not read, as a box still on screen may yet write
  // to it.
  return ran ? *answer : ClosedAnswer(buttons);
}

std::optional<std::string> QtPrompter::SaveFileName(const FileDialogRequest& request) {
  auto result = std::make_shared<std::optional<std::string>>();
  QPointer<QWidget> parent = m_parent;
  // The return value can be ignored: a job that did not run, like a cancelled dialog, leaves the
  // result empty.
  RunOnUiThread([=] {
    QFileDialog dialog(parent, Q(request.title), Q(request.directory), Filters(request));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt adds this suffix to a typed name that has none.
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Q(request.defaultExtension));
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      *result = dialog.selectedFiles().first().toStdString();
  });
  return *result;
}

std::optional<std::string> QtPrompter::OpenFileName(const FileDialogRequest& request) {
  auto result = std::make_shared<std::optional<std::string>>();
  QPointer<QWidget> parent = m_parent;
  RunOnUiThread([=] {
    QFileDialog dialog(parent, Q(request.title), Q(request.directory), Filters(request));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Restricts the choice to a single file that exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      *result = dialog.selectedFiles().first().toStdString();
  });
  return *result;
}

std::optional<std::string> QtPrompter::BrowseFolder(const std::string& title, const std::string& startFolder) {
  auto result = std::make_shared<std::optional<std::string>>();
  QPointer<QWidget> parent = m_parent;
  RunOnUiThread([=] {
    QString dir = QFileDialog::getExistingDirectory(parent, Q(title), Q(startFolder));
    // Qt returns an empty string when the user cancels, which becomes an empty optional here.
    if (!dir.isEmpty()) *result = dir.toStdString();
  });
  return *result;
}

}  // namespace transita::ui
