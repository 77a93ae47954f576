// The tips pane (control 65538): a read-only pane of hints in bold, 12-point red text.
// Thread: UI thread.
#pragma once

#include <QTextEdit>

namespace transita::ui {

class TipsPane : public QTextEdit {
  Q_OBJECT

 public:
  explicit TipsPane(QWidget* parent = nullptr);
  // Adds a hint at the end, on a line of its own, in red, and scrolls to it.
  void AddTip(const QString& text);
};

}  // namespace transita::ui
