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
  QTextCharFormat format;
  format.setFontWeight(QFont::Bold);
  format.setFontPointSize(12);
  format.setForeground(QColor(255, 0, 0));
  setCurrentCharFormat(format);
  insertPlainText("F1 to Help:\n");
  AddTip("Before you fill out connection properties, Please confirm that your ODBC/OLEDB config is true !");
}

void TipsPane::AddTip(const QString& text) {
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
  const QString all = toPlainText();
  if (!all.isEmpty() && !all.endsWith('\n')) insertPlainText("\n");
  insertPlainText(text);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace transita::ui
