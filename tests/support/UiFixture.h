// A main window over a private program directory, answering questions from a scripted prompter
// and opening no URLs; and waiting for the UI thread.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidgetItem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "port/ScriptedPrompter.h"
#include "window/main/CConverterDlg.h"

namespace transita::test {

// The labels of an item's children, and the texts of a menu's actions.
inline QStringList ChildLabels(QTreeWidgetItem* item) {
  QStringList labels;
  for (int i = 0; item && i < item->childCount(); ++i) labels << item->child(i)->text(0);
  return labels;
}

inline QStringList MenuTexts(const QMenu* menu) {
  QStringList texts;
  if (menu)
    for (QAction* action : menu->actions()) texts << action->text();
  return texts;
}

// Processes the UI thread's events until `condition` holds; false when `milliseconds` passed
// first.
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    SetProgramDirectoryForTesting(m_home.path().toStdString());
  }
  void TearDown() override {
    m_window.reset();
    SetProgramDirectoryForTesting("");
  }
  // Creates and shows the window (short runner and close waits).
  CConverterDlg& Window() {
    if (!m_window) {
      m_window = std::make_unique<CConverterDlg>(&m_prompter);
      auto& t = m_window->Controller().Timings();
      using std::chrono::milliseconds;
      t = RunnerTimings{milliseconds(30), milliseconds(1), milliseconds(1), milliseconds(5), milliseconds(20)};
      m_window->SetUrlOpener([this](const QUrl& url) { m_opened.push_back(url); });
      m_window->show();
      m_window->activateWindow();
      (void)QTest::qWaitForWindowActive(m_window.get(), 1000);
      QCoreApplication::processEvents();
    }
    return *m_window;
  }
  std::string Home() const { return m_home.path().toStdString() + "/"; }

  QTemporaryDir m_home;
  ScriptedPrompter m_prompter;
  std::unique_ptr<CConverterDlg> m_window;
  std::vector<QUrl> m_opened;
};

}  // namespace transita::test
