// transita_startup_shot DIR: renders the main window as it looks at start-up, the driver check
// and the connection dialog as this machine shows them, and the About box, into
// DIR/main-window.png, DIR/driver-check.png, DIR/connection-dialog.png and DIR/about-box.png,
// and the busy box of a Connect that waits on a server, with its Cancel, over the window into
// DIR/busy-connecting.png; offscreen and without running them.
// scripts/screenshot runs it with a private program directory (TRANSITA_HOME).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/SettingsLocation.h"
#include "session/MigrationController.h"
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
  {
    // The busy box as Connect shows it while the server does not answer: a job that waits until
    // it is cancelled, the picture taken once the box is seen, then Cancel pressed.
    bool busySaved = false;
    QTimer::singleShot(700, [&] {
      auto* busy = window.findChild<QProgressDialog*>("BusyDialog");
      if (!busy) return;
      const QPoint at((window.width() - busy->width()) / 2, (window.height() - busy->height()) / 3);
      busy->move(window.mapToGlobal(at));
      QCoreApplication::processEvents();
      QPixmap picture = window.grab();
      QPainter painter(&picture);
      painter.drawPixmap(at, busy->grab());
      painter.end();
      busySaved = picture.save(out.filePath("busy-connecting.png"));
      busy->cancel();
    });
    window.Controller().RunAwayFromUi(kBusyConnecting, [](const CancelToken& token) {
      while (!token.cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    saved = busySaved && saved;
  }
  window.hide();
  return saved ? 0 : 1;
}
