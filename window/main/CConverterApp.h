// The application object: prepares the process (registers every data provider), runs the main
// window modally and ends the program when it closes. Thread: UI thread (the program's main
// thread).
#pragma once

#include <QApplication>

namespace transita {

class CConverterDlg;

class CConverterApp : public QApplication {
  Q_OBJECT

 public:
  CConverterApp(int& argc, char** argv);

  // Runs the main window until it closes; returns the exit code. The driver check is the first
  // thing the user sees.
  int InitInstance();

  // Posts the driver check command (32793) to the window, to run once its event loop runs.
  static void PostStartupDriverCheck(CConverterDlg& window);
};

}  // namespace transita
