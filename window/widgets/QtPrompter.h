// The program's Prompter: Qt message boxes and file and folder pickers. A call from the UI
// thread shows the dialog at once; a call from another thread (the task runner) is carried over
// to the UI thread with copies of its texts, and the caller waits for the answer there. The
// caller must hold no lock the UI thread may wait for (the runner's TaskListLock is never taken
// by the UI thread). Once SetClosing(true) was called (the program is ending), calls from other
// threads are answered as cancelled without showing anything, so the end of the program never
// waits for a dialog. Thread: any.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "port/Prompter.h"

namespace transita::ui {

class QtPrompter : public Prompter {
 public:
  // `parent` is the window the dialogs belong to; `caption` the default message box caption.
  QtPrompter(QWidget* parent, std::string caption);

  PromptAnswer MessageBox(const std::string& text, PromptButtons buttons, PromptIcon icon,
                          const std::string& caption) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& request) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& startFolder) override;

  void SetClosing(bool closing) { *m_closing = closing; }

 private:
  // Runs `job` on the UI thread and waits for it; false when it could not run (closing).
  bool RunOnUiThread(const std::function<void()>& job);

  QPointer<QWidget> m_parent;
  std::string m_caption;
  // Shared with queued jobs, which may still be waiting in the event queue after a caller gave up.
  std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};

// What a message box returns when it is closed without a button: Cancel, or No for Yes/No,
// or Ok for a lone Ok.
PromptAnswer ClosedAnswer(PromptButtons buttons);

}  // namespace transita::ui
