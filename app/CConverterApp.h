// The application object: prepares the process, runs the main window modally and ends the
// program when it closes. Thread: UI thread (the program's main thread).
#pragma once

#include <QApplication>
#include <QString>

namespace transita {

class CConverterApp : public QApplication {
  Q_OBJECT

 public:
  CConverterApp(int& argc, char** argv);

  // Runs the main window until it closes; returns the exit code.
  int InitInstance();

  // Renders the main window as it looks at start-up into DIR/main-window.png (without running
  // it); returns the exit code.
  int RenderScreenshots(const QString& directory);
};

}  // namespace transita
