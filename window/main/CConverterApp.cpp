// Start-up and the end of the program.
#include "window/main/CConverterApp.h"

#include <cstdio>

#include <QTimer>

#include "config/Product.h"
#include "excel/provider/JetProvider.h"
#include "excel/provider/OpenWorkbook.h"
#include "window/artwork/Artwork.h"
#include "window/main/CConverterDlg.h"

namespace transita {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Transita");
  setOrganizationName("Quillon");
  // No display name: Qt would add it to every title, and the main window's title holds it
  // already ("Quillon Transita Version: 1.0 — Quillon Transita").
  setWindowIcon(res::ProgramIcon());
  // The driver check and every connection look providers up in the registry.
  RegisterAllProviders();
}

void CConverterApp::PostStartupDriverCheck(CConverterDlg& window) {
  QTimer::singleShot(0, &window, [&window] { window.Dispatch(kCmdDriverCheck); });
}

int CConverterApp::InitInstance() {
  // The window and everything it owns (the task records, the runner) end with this scope.
  CConverterDlg dialog;
  // A workbook's last save happens when its last session goes; no statement can report a
  // failure then, so it goes to the log.
  MigrationController& controller = dialog.Controller();
  jet::SetFinalSaveFailureHandler([&controller](const std::string& path, const std::string& message) {
    controller.OutputMessage(Severity::Error, "Workbook [%s] could not be saved: %s", path.c_str(), message.c_str());
  });
  PostStartupDriverCheck(dialog);
  dialog.exec();
  // The window's own end releases the sides' sessions after its log is gone.
  jet::SetFinalSaveFailureHandler([](const std::string& path, const std::string& message) {
    std::fprintf(stderr, "transita: workbook %s could not be saved: %s\n", path.c_str(), message.c_str());
  });
  return 0;
}

}  // namespace transita
