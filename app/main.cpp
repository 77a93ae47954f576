// Transita's entry point.
#include "app/CConverterApp.h"

int main(int argc, char** argv) {
  transita::CConverterApp app(argc, argv);
  return app.InitInstance();
}
