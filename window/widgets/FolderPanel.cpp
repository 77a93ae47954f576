// Splitter folders.
#include "window/widgets/FolderPanel.h"

#include <QVBoxLayout>

namespace transita::ui {

// Stacks a styled title label above a content widget, without margins or gaps, and lets the title
// be changed later.
FolderPanel::FolderPanel(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_title = new QLabel(title, this);
  // The style sheet below selects the label by this name, so the two must change together.
  m_title->setObjectName("FolderTitle");
  m_title->setAlignment(Qt::AlignCenter);
  m_title->setMinimumHeight(22);
  m_title->setStyleSheet(
      "QLabel#FolderTitle { font-weight: bold; color: #1d3b57;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fc, stop:1 #d6e2ee);"
      " border: 1px solid #a9b9c9; border-bottom: none; padding: 2px; }");
  layout->addWidget(m_title);
  // The panel becomes the content's parent and so deletes it at the end.
  content->setParent(this);
  layout->addWidget(content, 1);
}

void FolderPanel::SetTitle(const QString& title) { m_title->setText(title); }

QString FolderPanel::Title() const { return m_title->text(); }

}  // namespace transita::ui
