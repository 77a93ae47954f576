// Transita's entry point. The hidden option --screenshot DIR renders the windows into PNG files
// (scripts/screenshot) instead of running the program.
#include <cstring>

#include "app/CConverterApp.h"

int main(int argc, char** argv) {
  transita::CConverterApp app(argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0) return app.RenderScreenshots(QString::fromLocal8Bit(argv[i + 1]));
  return app.InitInstance();
}
