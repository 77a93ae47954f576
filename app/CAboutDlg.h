// The About box (dialog 100): the product title and version, a link to the maker's web page,
// "Help" (opens the manual) and "Close". Thread: UI thread.
#pragma once

#include <QDialog>
#include <functional>

namespace transita {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `openManual` and `openUrl` are the main window's openers (the manual, a web address).
  CAboutDlg(std::function<void()> openManual, std::function<void(const QString&)> openUrl, QWidget* parent = nullptr);
};

}  // namespace transita
