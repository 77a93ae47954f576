// Pictures drawn in code, so the artwork is ours and scales cleanly.
#include "window/artwork/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace transita::res {
namespace {

// Draws the program's icons with QPainter on a grid of 24 x 24 units, whatever the pixel size. The
// public icon functions hand MakeIcon a drawing function for one picture; for each size it makes a
// transparent canvas, lets Begin set the scale and then draws. ProgramPixmap takes the same steps
// itself, and ProgramIcon collects its results. Canvas and Begin must come before any shape,
// because the coordinates and pen widths below are grid units and not pixels. The pictures are
// built from shared shapes such as Cylinder, Sheet, Arrow and Cross.
const QColor kBlue(27, 156, 213);
const QColor kDarkBlue(20, 84, 140);
const QColor kGreen(46, 160, 67);
const QColor kRed(206, 44, 44);
const QColor kGray(90, 98, 110);

// A new QPixmap has undefined contents, so it must be filled before anything is painted on it.
QPixmap Canvas(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

void Begin(QPainter& p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  // At 48 pixels the scale is 2, at 16 it is about 0.67, and pen widths scale along. Dividing by
  // 24.0 keeps the fraction; an integer division would give 0 at 16.
  p.scale(size / 24.0, size / 24.0);  // every picture is drawn on a 24 x 24 grid
}

void Cylinder(QPainter& p, QRectF r, QColor c) {
  // The cap is the height of the ellipse that forms the lid and the rounded bottom: 14 units high
  // gives 3.08. The straight sides start and end half a cap inside the rectangle, where the
  // ellipses are widest.
  const qreal cap = r.height() * 0.22;
  QLinearGradient g(r.topLeft(), r.topRight());
  g.setColorAt(0, c.lighter(140));
  g.setColorAt(1, c.darker(120));
  QPainterPath body;
  body.moveTo(r.left(), r.top() + cap / 2);
  body.lineTo(r.left(), r.bottom() - cap / 2);
  // Qt counts angles counter-clockwise from three o'clock, so this runs from the left edge through
  // the lowest point to the right edge.
  body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
  body.lineTo(r.right(), r.top() + cap / 2);
  body.closeSubpath();
  p.setPen(QPen(c.darker(160), 0.8));
  p.setBrush(g);
  p.drawPath(body);
  p.setBrush(c.lighter(160));
  // Drawn last, so that the lid covers the straight edge that closes the body at the top.
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

// The header takes the top quarter and the grid lines make three columns and three rows below it.
// For a sheet at (14, 7) of 9 x 12 the header ends at y 10, the columns part at x 17 and 20, and
// the rows at y 13 and 16.
void Sheet(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(30, 110, 60), 0.8));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setBrush(QColor(46, 160, 67));
  p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() / 4));
  p.setPen(QPen(QColor(120, 170, 130), 0.6));
  for (int i = 1; i < 3; ++i) {
    const qreal x = r.left() + r.width() * i / 3;
    p.drawLine(QPointF(x, r.top() + r.height() / 4), QPointF(x, r.bottom()));
  }
  // Starts at 2 because the header's lower edge is already the line at one quarter.
  for (int i = 2; i < 4; ++i) {
    const qreal y = r.top() + r.height() * i / 4;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor c, qreal width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // Runs from the tip back to the tail. Changing the length or angle of a QLineF keeps its first
  // point, so both barbs stay fixed to the tip and spread 35 degrees to either side of the shaft.
  QLineF line(to, from);
  QLineF a = line;
  a.setLength(width * 2.2);
  a.setAngle(line.angle() + 35);
  QLineF b = line;
  b.setLength(width * 2.2);
  b.setAngle(line.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

// The round caps reach half the pen width beyond the corners, so a width of 3.2 needs 1.6 units of
// room around `r`.
void Cross(QPainter& p, QRectF r, QColor c, qreal width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

void Gear(QPainter& p) {
  p.setPen(QPen(kGray.darker(130), 0.8));
  p.setBrush(kGray);
  QPainterPath gear;
  const QPointF c(12, 12);
  for (int i = 0; i < 8; ++i) {
    QTransform t;
    t.translate(c.x(), c.y());
    // The rotation applies to the points before the translation, so each tooth turns about the
    // origin and is then moved to the gear's centre. Eight steps of 45 degrees close the circle.
    t.rotate(i * 45);
    gear.addPolygon(t.map(QPolygonF(QRectF(-2, -10, 4, 5))));
  }
  gear.addEllipse(c, 7, 7);
  // The teeth reach into the disc. The default odd-even rule would leave holes where they overlap;
  // winding fill joins them, and simplified() drops the inner edges so that the pen follows only
  // the outer outline.
  gear.setFillRule(Qt::WindingFill);
  p.drawPath(gear.simplified());
  p.setBrush(Qt::white);
  p.drawEllipse(c, 3, 3);
}

// An index outside 0 to 4 gets the about picture, so there is no failure for an unknown one.
void DrawMainTool(QPainter& p, int index) {
  switch (index) {
    case 0:  // configure
      Gear(p);
      break;
    case 1: {  // connect: two plugs meeting
      p.setPen(QPen(kDarkBlue, 1));
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(2, 8, 8, 8), 2, 2);
      p.drawRoundedRect(QRectF(14, 8, 8, 8), 2, 2);
      p.setPen(QPen(kDarkBlue, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 10.5), QPointF(13, 10.5));
      p.drawLine(QPointF(10, 13.5), QPointF(13, 13.5));
      p.drawLine(QPointF(0.5, 12), QPointF(2, 12));
      p.drawLine(QPointF(22, 12), QPointF(23.5, 12));
      break;
    }
    case 2:  // migrate: database, arrow, sheet
      Cylinder(p, QRectF(1, 4, 9, 14), kBlue);
      Sheet(p, QRectF(14, 7, 9, 12));
      Arrow(p, QPointF(8, 20.5), QPointF(18, 20.5), kGreen, 1.6);
      break;
    case 3:  // delete
      Cross(p, QRectF(5, 5, 14, 14), kRed, 3.2);
      break;
    case 4: {  // backup: a disk
      p.setPen(QPen(kDarkBlue, 1));
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7, 3, 10, 7));
      p.setBrush(kDarkBlue);
      p.drawRect(QRectF(13, 4, 2.5, 5));
      p.setBrush(QColor(230, 236, 242));
      p.drawRect(QRectF(6, 13, 12, 8));
      break;
    }
    default: {  // about
      p.setPen(QPen(kDarkBlue, 1));
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(10.6, 6, 2.8, 2.8));
      p.drawRoundedRect(QRectF(10.7, 10.2, 2.6, 8), 1, 1);
      break;
    }
  }
}

// An index outside 0 to 4 gets the play picture.
void DrawTaskTool(QPainter& p, int index) {
  switch (index) {
    case 0:  // pause
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue.darker(115));
      p.drawRoundedRect(QRectF(6, 4, 4.5, 16), 1, 1);
      p.drawRoundedRect(QRectF(13.5, 4, 4.5, 16), 1, 1);
      break;
    case 1:  // up
      // The y axis points down, so going from 20 to 4 points the arrow up.
      Arrow(p, QPointF(12, 20), QPointF(12, 4), kDarkBlue, 3);
      break;
    case 2:  // down
      Arrow(p, QPointF(12, 4), QPointF(12, 20), kDarkBlue, 3);
      break;
    case 3:  // delete
      Cross(p, QRectF(6, 6, 12, 12), kRed, 3.2);
      break;
    case 4: {  // clear all: a bin
      p.setPen(QPen(kGray.darker(140), 1.2));
      p.setBrush(kGray.lighter(150));
      p.drawRect(QRectF(5, 3.5, 14, 2.5));
      p.drawRect(QRectF(9.5, 1.5, 5, 2));
      // Tapers from 12 units wide at the top to 9 at the bottom.
      QPolygonF bin({QPointF(6, 7), QPointF(18, 7), QPointF(16.5, 22), QPointF(7.5, 22)});
      p.drawPolygon(bin);
      p.setPen(QPen(kGray.darker(140), 1.2));
      for (qreal x : {9.5, 12.0, 14.5}) p.drawLine(QPointF(x, 10), QPointF(x, 19));
      break;
    }
    default: {  // play
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawPolygon(QPolygonF({QPointF(6, 3.5), QPointF(20, 12), QPointF(6, 20.5)}));
      break;
    }
  }
}

// Only 2 and 8 have their own case; every other index draws the bulb.
void DrawTab(QPainter& p, int index) {
  switch (index) {
    case 8: {  // log: lines of text
      p.setPen(QPen(kGray, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3, 2, 18, 20));
      const QColor lines[] = {kRed, kGray, kGreen, kGray, QColor(255, 128, 0)};
      for (int i = 0; i < 5; ++i) {
        p.setPen(QPen(lines[i], 2));
        // The lines are 3.4 units apart, from y 6 to 19.6, and every second one stops at 15
        // instead of 18, which gives a ragged right edge.
        p.drawLine(QPointF(6, 6 + i * 3.4), QPointF(i % 2 ? 15 : 18, 6 + i * 3.4));
      }
      break;
    }
    case 2: {  // task list: rows with bars
      for (int i = 0; i < 3; ++i) {
        const qreal y = 3 + i * 7;
        p.setPen(QPen(kGray, 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, y, 20, 5));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The bars shrink by a third from row to row: 19, about 12.7 and about 6.3 units.
        p.drawRect(QRectF(2.5, y + 0.5, 19.0 * (3 - i) / 3, 4));
      }
      break;
    }
    default: {  // tips: a bulb
      p.setPen(QPen(QColor(170, 120, 0), 1));
      p.setBrush(QColor(255, 214, 64));
      p.drawEllipse(QRectF(5, 1.5, 14, 14));
      p.setBrush(kGray.lighter(140));
      p.drawRect(QRectF(8.5, 15, 7, 6));
      p.setPen(QPen(kGray, 1));
      p.drawLine(QPointF(8.5, 18), QPointF(15.5, 18));
      break;
    }
  }
}

// Draws the picture anew for each size instead of scaling one pixmap, which keeps the edges sharp.
// QIcon then picks the pixmap that suits the size asked for.
template <typename Draw>
QIcon MakeIcon(Draw draw, std::initializer_list<int> sizes) {
  QIcon icon;
  for (int size : sizes) {
    QPixmap pm = Canvas(size);
    QPainter p(&pm);
    Begin(p, size);
    draw(p);
    // Painting must be finished before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

QPixmap ProgramPixmap(int size) {
  QPixmap pm = Canvas(size);
  QPainter p(&pm);
  Begin(p, size);
  // The gradient is given in grid units as well, so it spans the full height at every size.
  QLinearGradient bg(0, 0, 0, 24);
  bg.setColorAt(0, QColor(240, 246, 252));
  bg.setColorAt(1, QColor(206, 222, 238));
  p.setPen(QPen(kDarkBlue, 0.8));
  p.setBrush(bg);
  p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
  Cylinder(p, QRectF(2.5, 4, 8, 13), kBlue);
  Sheet(p, QRectF(13.5, 8, 8, 11));
  Arrow(p, QPointF(7, 20.5), QPointF(16, 20.5), kGreen, 1.5);
  return pm;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

QIcon MainToolIcon(int index) {
  // The second size is twice the first, for larger displays of the same icon.
  return MakeIcon([index](QPainter& p) { DrawMainTool(p, index); }, {24, 48});
}

QIcon TaskToolIcon(int index) {
  return MakeIcon([index](QPainter& p) { DrawTaskTool(p, index); }, {16, 32});
}

QIcon TabIcon(int index) {
  return MakeIcon([index](QPainter& p) { DrawTab(p, index); }, {16, 32});
}

}  // namespace transita::res
