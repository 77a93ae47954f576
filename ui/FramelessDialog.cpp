// Frameless dialogs.
#include "ui/FramelessDialog.h"

#include "ui/Controls.h"

namespace transita::ui {

// Puts client-area dragging in place of the title bar that the window flag removes.
FramelessDialog::FramelessDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  MakeDraggableByClientArea(this);
}

}  // namespace transita::ui
