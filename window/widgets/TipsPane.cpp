// The tips pane.
#include "window/widgets/TipsPane.h"

#include <QScrollBar>
#include <QTextCursor>

#include "window/widgets/Controls.h"

namespace transita::ui {

TipsPane::TipsPane(QWidget* parent) : QTextEdit(parent) {
  SetControlId(this, 65538);
  setReadOnly(true);
  setAcceptRichText(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The greeting is information, in the palette's text colour; a hint that a command could not
  // run is red (AddTip).
  QTextCharFormat greeting;
  greeting.setFontPointSize(12);
  greeting.setForeground(palette().color(QPalette::Text));
  setCurrentCharFormat(greeting);
  insertPlainText("F1 to Help:\n");
  insertPlainText("Before you fill out connection properties, Please confirm that your ODBC/OLEDB config is true !");
}

void TipsPane::AddTip(const QString& text) {
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
  QTextCharFormat hint;
  hint.setFontPointSize(12);
  hint.setForeground(QColor(204, 0, 0));
  setCurrentCharFormat(hint);
  const QString all = toPlainText();
  if (!all.isEmpty() && !all.endsWith('\n')) insertPlainText("\n");
  insertPlainText(text);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace transita::ui
