// transita_startup_shot DIR: renders the main window as it looks at start-up, the driver check
// and the connection dialog as this machine shows them, and the About box, into
// DIR/main-window.png, DIR/driver-check.png, DIR/connection-dialog.png and DIR/about-box.png,
// offscreen and without running them.
// scripts/screenshot runs it with a private program directory (TRANSITA_HOME).
#include <QDir>
#include <cstdio>

#include "platform/SettingsLocation.h"
#include "tools/screenshot/ScreenshotSupport.h"
#include "window/dialogs/CAboutDlg.h"
#include "window/dialogs/CConfigDlg.h"
#include "window/dialogs/CDriverCheckDlg.h"
#include "window/main/CConverterApp.h"
#include "window/main/CConverterDlg.h"

using namespace transita;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: transita_startup_shot DIR\n");
    return 2;
  }
  CConverterApp app(argc, argv);
  const QString directory = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(directory);
  const QDir out(directory);
  CConverterDlg window;
  bool saved = shot::SaveShot(window, out.filePath("main-window.png"));
  window.show();
  {
    CDriverCheckDlg check(
        RunDriverCheck(), [](const QString&) {}, &window);
    saved = shot::SaveShot(check, out.filePath("driver-check.png")) && saved;
  }
  {
    CConfigDlg config(window);
    saved = shot::SaveShot(config, out.filePath("connection-dialog.png")) && saved;
  }
  {
    CAboutDlg about([] {}, [](const QString&) {}, CurrentSettingsLocation(), &window);
    saved = shot::SaveShot(about, out.filePath("about-box.png")) && saved;
  }
  window.hide();
  return saved ? 0 : 1;
}
