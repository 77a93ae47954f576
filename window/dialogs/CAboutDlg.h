// The About box (dialog 100): the product title and version, a link to the maker's web page,
// "Help" (opens the manual) and "Close", and below the link where this user's settings files and
// work folders are (SettingsLocation.h). Thread: UI thread.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/SettingsLocation.h"

namespace transita {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `openManual` and `openUrl` are the main window's openers (the manual, a web address);
  // `settings` is where the settings are (CurrentSettingsLocation()).
  CAboutDlg(std::function<void()> openManual, std::function<void(const QString&)> openUrl,
            const SettingsLocation& settings, QWidget* parent = nullptr);
};

}  // namespace transita
