// Transita's entry point.
#include "window/main/CConverterApp.h"

// Builds the application object and returns InitInstance's result as the exit code.
int main(int argc, char** argv) {
  transita::CConverterApp app(argc, argv);
  return app.InitInstance();
}
