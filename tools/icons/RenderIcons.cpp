// transita_icons OUTDIR SIZE...: renders the program icon into OUTDIR/SIZExSIZE.png for each
// size, for the icon theme folders the install puts them in. Runs offscreen at build time.
#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "window/artwork/Artwork.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transita_icons OUTDIR SIZE...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
    if (!ok || size <= 0 || size > 1024) {
      std::fprintf(stderr, "transita_icons: bad size '%s'\n", argv[i]);
      return 2;
    }
    const QString path = QString("%1/%2x%2.png").arg(dir).arg(size);
    if (!transita::res::ProgramPixmap(size).save(path, "PNG")) {
      std::fprintf(stderr, "transita_icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
