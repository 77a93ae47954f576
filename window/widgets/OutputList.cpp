// The coloured output log list.
#include "window/widgets/OutputList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QToolTip>

#include "window/widgets/Controls.h"

namespace transita::ui {
namespace {

// Shows log lines in a bounded, coloured list with copying, a context menu and delayed tooltips.
// AppendLogLine stores a line's colours in item roles, and OutputLineDelegate reads them back when
// it paints. Mouse moves note the text near the pointer and restart a one-shot timer, whose
// timeout shows that text. Scrolling to the newest line waits for the event loop, so that layout
// comes first.
constexpr int kTextIndent = 5;
constexpr int kTooltipDelayMs = 1000;
constexpr int kTooltipMaxWidth = 500;

// Red is in the high byte: 0x1E90FF gives red 30, green 144 and blue 255.
QColor FromRgb(Rgb rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

OutputList::OutputList(QWidget* parent) : QListWidget(parent) {
  SetControlId(this, 65536);
  setItemDelegate(new OutputLineDelegate(this));
  // The view may measure one row for all of them, which holds as long as the delegate's sizeHint
  // ignores the index.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The widget context limits the shortcut to when this list has the focus, leaving the copy key
  // to other controls.
  auto* copy = new QShortcut(QKeySequence::Copy, this, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, [this] { QApplication::clipboard()->setText(SelectedText()); });
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setMouseTracking(true);
  // Without tracking, moves arrive only while a button is held, and hovering would not start the
  // tooltip timer.
  viewport()->setMouseTracking(true);
  m_tipTimer.setSingleShot(true);
  m_tipTimer.setInterval(kTooltipDelayMs);
  connect(&m_tipTimer, &QTimer::timeout, this, &OutputList::ShowLineTooltip);
}

// `follow` is worked out before the list changes, because the new item would make the current row
// no longer the last.
void OutputList::AppendLogLine(const LogLine& line) {
  // The reader follows the newest line only while at it: one who selected an older line (or
  // several) keeps them in view.
  const bool follow = count() == 0 || (currentRow() == count() - 1 && selectedItems().size() <= 1);
  // takeItem gives up ownership, so the item is deleted here. At kOutputListMaxLines rows one
  // goes, and the new line restores that count.
  if (count() > kOutputListMaxLines - 1) delete takeItem(0);
  const QString text = QString::fromStdString(line.text);
  const int width = fontMetrics().horizontalAdvance(text) + kTextIndent;
  if (width > m_extent) {
    // The 10 spare pixels save layouts: a width of 300 sets the extent to 310, and later lines up
    // to 310 change nothing. Dropping the widest line does not shrink it here.
    m_extent = width + 10;
    scheduleDelayedItemsLayout();  // the rows take the new width
  }
  auto* item = new QListWidgetItem(text);
  const std::optional<LogColor> color = line.Color();
  // A separate flag tells a line without colours from one whose colour value is 0, which is black.
  item->setData(kHasColorRole, color.has_value());
  if (color) {
    item->setData(kTextColorRole, static_cast<uint>(color->text));
    item->setData(kBackColorRole, static_cast<uint>(color->background));
  }
  addItem(item);
  if (!follow) return;
  // Makes the new line current and the sole selection, which the `follow` test of the next call
  // looks for.
  setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  ScrollToNewestSoon();
}

QString OutputList::AllText() const {
  QStringList lines;
  for (int row = 0; row < count(); ++row) lines << item(row)->text();
  return lines.join('\n');
}

// Walks the rows, so the copied lines keep the list's order whatever order they were selected in.
QString OutputList::SelectedText() const {
  QStringList lines;
  for (int row = 0; row < count(); ++row)
    if (item(row)->isSelected()) lines << item(row)->text();
  return lines.join('\n');
}

void OutputList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction("Copy", QKeySequence::Copy);
  copy->setEnabled(!selectedItems().isEmpty());
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(SelectedText()); });
  QAction* all = menu.addAction("Select All", QKeySequence::SelectAll);
  connect(all, &QAction::triggered, this, [this] { selectAll(); });
  menu.addSeparator();
  QAction* save = menu.addAction("Save Log...");
  save->setEnabled(count() > 0);
  connect(save, &QAction::triggered, this, &OutputList::SaveRequested);
  // exec returns once the menu is closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
  event->accept();
}

void OutputList::ScrollToNewestSoon() {
  // Scrolled once the rows are laid out; a burst of lines scrolls once.
  if (m_scrollPending) return;
  m_scrollPending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so that the next line can queue a scroll again.
    m_scrollPending = false;
    if (QListWidgetItem* last = item(count() - 1)) scrollToItem(last);
  });
}

void OutputList::showEvent(QShowEvent* event) {
  QListWidget::showEvent(event);
  ScrollToNewestSoon();  // lines added while the Log tab was behind
}

// An empty list gives an empty text, which ShowLineTooltip takes as nothing to show. A point in
// the blank space below the last of 200 rows gives row 199.
QString OutputList::TooltipTextAt(const QPoint& viewportPos) const {
  if (count() == 0) return QString();
  QModelIndex index = indexAt(viewportPos);
  int row;
  if (index.isValid()) {
    row = index.row();
  } else {
    // Nearest line: above the first or below the last visible line.
    QModelIndex first = indexAt(QPoint(0, 0));
    row = (first.isValid() && viewportPos.y() < visualRect(first).top()) ? first.row() : count() - 1;
  }
  return item(row)->text();
}

bool OutputList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
      m_tipPos = static_cast<QMouseEvent*>(event)->position().toPoint();
      // The text is taken now, not at the timeout, so lines arriving during the delay do not
      // change it.
      m_tipText = TooltipTextAt(m_tipPos);
      if (QToolTip::isVisible()) QToolTip::hideText();
      m_tipTimer.start();
      break;
    case QEvent::ToolTip:
      return true;  // the list's own delayed tooltip answers instead
    case QEvent::Leave:
      m_tipTimer.stop();
      break;
    default:
      break;
  }
  return QListWidget::viewportEvent(event);
}

// The text is escaped so that a line containing < or & appears as it is. The width is the text's
// own plus 8, up to the maximum: 120 pixels give 128, while 900 give 500.
void OutputList::ShowLineTooltip() {
  if (m_tipText.isEmpty()) return;
  // Long lines wrap at the tooltip's maximum width.
  const QString html = QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                           .arg(qMin(kTooltipMaxWidth, fontMetrics().horizontalAdvance(m_tipText) + 8))
                           .arg(m_tipText.toHtmlEscaped());
  QToolTip::showText(viewport()->mapToGlobal(m_tipPos), html, viewport());
}

OutputLineDelegate::OutputLineDelegate(OutputList* list) : QStyledItemDelegate(list), m_list(list) {}

// Does all the painting itself, without the base class, so the style's own selection look is not
// used. A selected coloured line swaps its colours: red on white becomes white on red.
void OutputLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  QColor text(Qt::black), back(Qt::white);
  if (index.data(kHasColorRole).toBool()) {
    text = FromRgb(index.data(kTextColorRole).toUInt());
    back = FromRgb(index.data(kBackColorRole).toUInt());
  }
  if (selected) {
    if (index.data(kHasColorRole).toBool()) {
      std::swap(text, back);
    } else {
      text = Qt::white;
      back = QColor(0, 0, 255);
    }
  }
  painter->save();
  QRect row = option.rect;
  // Carries the background at least to the viewport's right edge, so a short row leaves no
  // unpainted strip.
  row.setRight(qMax(row.right(), m_list->viewport()->width() + m_list->horizontalScrollBar()->value()));
  painter->fillRect(row, back);
  painter->setPen(text);
  painter->setFont(option.font);
  painter->drawText(option.rect.adjusted(kTextIndent, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QSize OutputLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QSize(m_list->HorizontalExtent(), option.fontMetrics.height() + 2);
}

}  // namespace transita::ui
