// A dialog without a title bar that is dragged by any free spot of its client area (the
// connection, condition and driver-check dialogs derive from it), with a command table for
// its buttons. Thread: UI thread.
#pragma once

#include <QDialog>

#include "window/widgets/CommandTable.h"

namespace transita::ui {

class FramelessDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FramelessDialog(QWidget* parent = nullptr);

  CommandTable& Commands() { return m_commands; }
  // Runs the command's handler; false when the dialog has none for it.
  bool Dispatch(int id) { return m_commands.Dispatch(id); }

 private:
  CommandTable m_commands;
};

}  // namespace transita::ui
