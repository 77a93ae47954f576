// Start-up and the end of the program.
#include "app/CConverterApp.h"

#include <QDir>
#include <QPixmap>

#include "app/CConverterDlg.h"
#include "app/Product.h"
#include "res/Artwork.h"

namespace transita {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Transita");
  setOrganizationName("Quillon");
  setApplicationDisplayName(kProductTitle);
  setWindowIcon(res::ProgramIcon());
}

int CConverterApp::InitInstance() {
  // The window and everything it owns (the task records, the runner) end with this scope.
  CConverterDlg dialog;
  dialog.exec();
  return 0;
}

int CConverterApp::RenderScreenshots(const QString& directory) {
  QDir().mkpath(directory);
  CConverterDlg dialog;
  dialog.show();
  for (int i = 0; i < 10; ++i) processEvents();
  const QPixmap shot = dialog.grab();
  const bool saved = shot.save(QDir(directory).filePath("main-window.png"));
  dialog.hide();
  return saved ? 0 : 1;
}

}  // namespace transita
