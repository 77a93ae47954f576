// Control IDs and client-area dragging.
#include "window/widgets/Controls.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

namespace transita::ui {

// Tags widgets and actions with integer IDs, finds them again by ID, and lets a widget's free area
// drag its window. A widget's ID is a dynamic property, while an action's ID occupies its data()
// value, so setting other data on the action replaces the ID.
void SetControlId(QWidget* widget, int id) { widget->setProperty("controlId", id); }

int ControlId(const QWidget* widget) { return widget->property("controlId").toInt(); }

QWidget* FindControl(QWidget* root, int id) {
  if (!root) return nullptr;
  if (ControlId(root) == id) return root;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

void SetCommandId(QAction* action, int id) { action->setData(id); }

int CommandId(const QAction* action) { return action->data().toInt(); }

QAction* FindCommand(QWidget* root, int id) {
  // Separators are actions too and normally have no ID, so a search for 0 would otherwise return
  // one.
  for (QAction* a : root->findChildren<QAction*>())
    if (CommandId(a) == id && !a->isSeparator()) return a;
  return nullptr;
}

ClientAreaDragger::ClientAreaDragger(QWidget* widget) : QObject(widget), m_widget(widget) {}

bool ClientAreaDragger::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      QWidget* top = m_widget->window();
      // A window manager move where the platform offers one, else follow the mouse.
      if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) return true;
      m_dragging = true;
      // Remembers where the frame was grabbed. A press at (250, 130) on a frame at (200, 100)
      // gives (50, 30), and a move to (300, 180) then puts the frame at (250, 150).
      m_offset = e->globalPosition().toPoint() - top->frameGeometry().topLeft();
      return true;
    }
    case QEvent::MouseMove:
      if (m_dragging) {
        auto* e = static_cast<QMouseEvent*>(event);
        m_widget->window()->move(e->globalPosition().toPoint() - m_offset);
        return true;
      }
      return false;
    case QEvent::MouseButtonRelease:
      if (m_dragging) {
        m_dragging = false;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// The dragger is a child of `widget` and is deleted with it.
void MakeDraggableByClientArea(QWidget* widget) { widget->installEventFilter(new ClientAreaDragger(widget)); }

}  // namespace transita::ui
