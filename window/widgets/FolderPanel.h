// A folder of the main window's splitter: a title bar ("MSSQL", "Excel", or the side's DBMS
// name once connected) over one content widget. Thread: UI thread.
#pragma once

#include <QLabel>
#include <QWidget>

namespace transita::ui {

class FolderPanel : public QWidget {
  Q_OBJECT

 public:
  FolderPanel(const QString& title, QWidget* content, QWidget* parent = nullptr);
  void SetTitle(const QString& title);
  QString Title() const;
  QWidget* Content() const { return m_content; }

 private:
  QLabel* m_title;
  QWidget* m_content;
};

}  // namespace transita::ui
