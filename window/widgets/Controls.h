// Control IDs on Qt widgets and actions (the "controlId" and "commandId" properties), so the
// program and its tests find a control or a menu command by the number the window layout gives
// it. Also the window dragging that lets a window be moved by any free spot of its client area.
// Thread: UI thread.
#pragma once

#include <QAction>
#include <QObject>
#include <QWidget>

namespace transita::ui {

void SetControlId(QWidget* widget, int id);
int ControlId(const QWidget* widget);  // 0 when none is set
// The first widget below `root` (or root itself) with control ID `id`, or null.
QWidget* FindControl(QWidget* root, int id);

void SetCommandId(QAction* action, int id);
int CommandId(const QAction* action);  // 0 when none is set
// The first action below `root` (menus included) with command ID `id`, or null.
QAction* FindCommand(QWidget* root, int id);

// Moves the top-level window of `widget` when the left button is pressed on a spot of `widget`
// that no child takes (a free spot of the client area). Install with
// widget->installEventFilter(new ClientAreaDragger(widget)).
class ClientAreaDragger : public QObject {
 public:
  explicit ClientAreaDragger(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_widget;
  bool m_dragging = false;
  QPoint m_offset;
};

// Lets `widget` and the given free areas drag the window.
void MakeDraggableByClientArea(QWidget* widget);

}  // namespace transita::ui
