// Frameless dialogs.
#include "window/widgets/FramelessDialog.h"

#include "window/widgets/Controls.h"

namespace transita::ui {

// Removes the title bar and makes the dialog's free client area drag it instead.
FramelessDialog::FramelessDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  MakeDraggableByClientArea(this);
}

}  // namespace transita::ui
