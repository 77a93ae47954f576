// The output log's list (control 65536): timestamped lines, drawn in their prefix colours,
// at most kOutputListMaxLines lines, a horizontal extent that only grows, the last line selected
// while the reader is at it (a reader at an older line is left there), several lines
// selectable and copied with Ctrl+C or the list's menu (Copy, Select All), and a tooltip that
// shows the full text of the line under the mouse.
// Thread: UI thread. Lines from other threads arrive through the window's queued calls.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTimer>

#include "port/Controller.h"

namespace transita::ui {

// Enough for the first errors of a long run to stay in view.
inline constexpr int kOutputListMaxLines = 10001;

// Item data roles of a log line.
enum OutputRole { kHasColorRole = Qt::UserRole, kTextColorRole, kBackColorRole };

class OutputList : public QListWidget {
  Q_OBJECT

 public:
  explicit OutputList(QWidget* parent = nullptr);

  // Drops the oldest line when kOutputListMaxLines are held, widens the extent when the line is
  // wider, adds the line with its colours and, while the reader is at the newest line, selects
  // it (which scrolls to it).
  void AppendLogLine(const LogLine& line);

  // The width the horizontal scroll range covers (pixels).
  int HorizontalExtent() const { return m_extent; }

  // The text the line tooltip shows for a point of the viewport: the full text of the nearest
  // line, or empty while the list is empty.
  QString TooltipTextAt(const QPoint& viewportPos) const;
  // Every line's text, one a line, oldest first.
  QString AllText() const;

 protected:
  bool viewportEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLineTooltip();
  void ScrollToNewestSoon();
  // The selected lines' texts, one a line, in list order.
  QString SelectedText() const;
  void contextMenuEvent(QContextMenuEvent* event) override;

 signals:
  // The list's menu asked to save the log to a file (the window asks where).
  void SaveRequested();

 private:
  int m_extent = 0;
  bool m_scrollPending = false;
  QTimer m_tipTimer;
  QPoint m_tipPos;
  QString m_tipText = "List Tool Tip";
};

// Draws a log line: from 5 pixels in, in its colours (swapped when selected); a line without
// colours black on white, white on blue when selected.
class OutputLineDelegate : public QStyledItemDelegate {
 public:
  explicit OutputLineDelegate(OutputList* list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  OutputList* m_list;
};

}  // namespace transita::ui
