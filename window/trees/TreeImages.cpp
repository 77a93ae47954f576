// The tree images: small pictures on a 16 x 16 grid, one per selection level.
#include "window/trees/TreeImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace transita {
namespace {

// Paints the schema tree pictures with QPainter in a space of 16 by 16 units and hands them out as
// cached icons. TreeImage checks the index and, on the first request for a picture, prepares a
// transparent pixmap per size, scales the painter and calls Draw. Draw paints directly or goes
// through the shared shapes Folder, Cylinder and Grid, which leave their pen and brush set on the
// painter. These colours serve several pictures each, so changing one alters them together.
const QColor kBlue(27, 156, 213);
const QColor kGold(222, 170, 46);
const QColor kGreen(46, 160, 67);
const QColor kGray(90, 98, 110);
const QColor kPurple(128, 84, 170);

// The body is gold for each folder, and `mark` colours just the dot that tells them apart. The
// outline is one closed path: the tab runs along y 4 from x 1.5 to 6, then slopes to the body's
// top edge at 5.5.
void Folder(QPainter& p, QColor mark) {
  p.setPen(QPen(kGold.darker(150), 0.8));
  p.setBrush(kGold.lighter(120));
  QPainterPath tab;
  tab.moveTo(1.5, 4);
  tab.lineTo(6, 4);
  tab.lineTo(7.5, 5.5);
  tab.lineTo(14.5, 5.5);
  tab.lineTo(14.5, 13.5);
  tab.lineTo(1.5, 13.5);
  tab.closeSubpath();
  p.drawPath(tab);
  p.setBrush(mark);
  // The dark gold outline pen is still set here, and the dot is meant to have no outline.
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(9.5, 8.5, 4, 4));
}

// The order matters: the lighter lid comes last and covers the body's top edge. The body is inset
// by half an ellipse height at both ends. For the database picture (top 1.5, height 13) it runs
// from 3 to 13, with the ellipses at 1.5 to 4.5 and 11.5 to 14.5.
void Cylinder(QPainter& p, QRectF r, QColor c) {
  p.setPen(QPen(c.darker(160), 0.8));
  p.setBrush(c);
  p.drawRect(QRectF(r.left(), r.top() + 1.5, r.width(), r.height() - 3));
  p.drawEllipse(QRectF(r.left(), r.bottom() - 3, r.width(), 3));
  p.setBrush(c.lighter(150));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), 3));
}

void Grid(QPainter& p, QColor head) {
  p.setPen(QPen(kGray, 0.8));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
  p.setBrush(head);
  p.drawRect(QRectF(1.5, 2.5, 13, 3));
  // The column lines start at 5.5, the lower edge of the header (2.5 + 3), so the header stays
  // undivided.
  p.drawLine(QPointF(6, 5.5), QPointF(6, 13.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(10.5, 13.5));
  p.drawLine(QPointF(1.5, 9.5), QPointF(14.5, 9.5));
}

void Draw(QPainter& p, int index) {
  switch (index) {
    case 0:  // data source: a server with two databases
      p.setPen(QPen(kGray.darker(130), 0.8));
      p.setBrush(kGray.lighter(170));
      p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
      p.setBrush(kGreen);
      p.drawEllipse(QRectF(4.5, 4, 2, 2));
      p.drawEllipse(QRectF(4.5, 9, 2, 2));
      p.setPen(QPen(kGray, 1));
      p.drawLine(QPointF(8, 5), QPointF(11.5, 5));
      p.drawLine(QPointF(8, 10), QPointF(11.5, 10));
      break;
    case 1:  // database
      Cylinder(p, QRectF(3, 1.5, 10, 13), kBlue);
      break;
    case 2:  // table
      Grid(p, kBlue);
      break;
    case 3:  // tables folder
      Folder(p, kBlue);
      break;
    case 4:  // field: a column of a grid
      p.setPen(QPen(kGray, 0.8));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5.5, 1.5, 5, 13));
      p.setBrush(kGreen);
      p.drawRect(QRectF(5.5, 1.5, 5, 3.5));
      break;
    case 5:  // fields folder
      Folder(p, kGreen);
      break;
    case 6: {  // index: a key
      p.setPen(QPen(kGold.darker(160), 1.2));
      p.setBrush(kGold);
      p.drawEllipse(QRectF(1.5, 4.5, 6, 6));
      // The shaft starts where the ring ends (1.5 + 6 = 7.5), at the ring's middle height (4.5 + 3
      // = 7.5).
      p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 7.5));
      p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 10.5));
      p.drawLine(QPointF(14.5, 7.5), QPointF(14.5, 10));
      break;
    }
    case 7:  // indexes folder
      Folder(p, kGold.darker(130));
      break;
    case 8:  // view: a grid behind a lens
      Grid(p, kPurple);
      p.setPen(QPen(kPurple.darker(140), 1.4));
      // An alpha of 180 out of 255 covers about 70 percent, so the grid still shows faintly
      // through the lens.
      p.setBrush(QColor(255, 255, 255, 180));
      p.drawEllipse(QRectF(6.5, 6.5, 6, 6));
      p.drawLine(QPointF(11.5, 11.5), QPointF(15, 15));
      break;
    case 9:  // views folder
      Folder(p, kPurple);
      break;
    case 10:  // procedure: a gear-like star
      p.setPen(QPen(kGray.darker(130), 0.8));
      p.setBrush(kGray.lighter(140));
      p.drawEllipse(QRectF(3, 3, 10, 10));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6, 6, 4, 4));
      break;
    case 11: {  // trigger: a flash
      QPainterPath flash;
      flash.moveTo(9.5, 1.5);
      flash.lineTo(4, 9);
      flash.lineTo(8, 9);
      flash.lineTo(6.5, 14.5);
      flash.lineTo(12, 6.5);
      flash.lineTo(8, 6.5);
      flash.closeSubpath();
      p.setPen(QPen(kGold.darker(160), 0.8));
      p.setBrush(kGold);
      p.drawPath(flash);
      break;
    }
    case 12:  // user
      p.setPen(QPen(kBlue.darker(150), 0.8));
      p.setBrush(kBlue.lighter(130));
      p.drawEllipse(QRectF(5, 1.5, 6, 6));
      p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6), 3, 3);
      break;
    // Nothing is painted, so the pixmaps stay transparent, yet the icon holds them and is not
    // null.
    default:  // 13: empty
      break;
  }
}

}  // namespace

QIcon TreeImage(int index) {
  if (index < 0 || index >= kTreeImageCount) return QIcon();
  static std::array<QIcon, kTreeImageCount> cache;
  if (cache[index].isNull()) {
    QIcon icon;
    // Each size gets its own drawing, so a 32 pixel request need not enlarge the small one. The
    // scale is 1 or 2: an edge at 14.5 lands on pixel 29 in the larger pixmap.
    for (int size : {16, 32}) {
      QPixmap pm(size, size);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(size / 16.0, size / 16.0);
      Draw(p, index);
      // Painting has to end before the icon takes its copy of the pixmap.
      p.end();
      icon.addPixmap(pm);
    }
    cache[index] = icon;
  }
  return cache[index];
}

}  // namespace transita
