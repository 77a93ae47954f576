// The window framework: the Qt prompter asked from another thread, frameless dialogs dragged by
// a free spot, the command table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <future>
#include <thread>

#include "window/widgets/CommandTable.h"
#include "window/widgets/FramelessDialog.h"
#include "window/widgets/QtPrompter.h"

using namespace transita;
using namespace transita::ui;

TEST(QtPrompter, QuestionFromAnotherThreadIsAskedOnTheUiThread) {
  QWidget window;
  window.show();
  QtPrompter prompter(&window, "Quillon Transita");
  struct Case {
    QMessageBox::StandardButton press;
    PromptAnswer expected;
  } cases[] = {{QMessageBox::Cancel, PromptAnswer::Cancel}, {QMessageBox::Ok, PromptAnswer::Ok}};
  for (const auto& c : cases) {
    // The box runs its own event loop on this thread; a timer answers it from inside that loop.
    QString text, title;
    bool onUiThread = false;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      title = box->windowTitle();
      onUiThread = QThread::currentThread() == window.thread();
      box->button(c.press)->click();
    });
    answerer.start(10);
    auto answer = std::async(std::launch::async, [&] {
      return prompter.MessageBox("Some Tasks is Processing, STOP ALL?", PromptButtons::OkCancel, PromptIcon::Question,
                                 "");
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
    EXPECT_EQ(answer.get(), c.expected);
    EXPECT_EQ(text, "Some Tasks is Processing, STOP ALL?");
    EXPECT_EQ(title, "Quillon Transita");
    EXPECT_TRUE(onUiThread);
  }
  // While the program ends, a question from another thread is not shown.
  prompter.SetClosing(true);
  auto late = std::async(std::launch::async,
                         [&] { return prompter.MessageBox("late", PromptButtons::YesNo, PromptIcon::Question, ""); });
  EXPECT_EQ(late.get(), PromptAnswer::No);
}

TEST(FramelessDialog, HasNoTitleBarAndIsDraggedByAFreeSpot) {
  FramelessDialog dialog;
  dialog.resize(300, 200);
  dialog.move(100, 100);
  dialog.show();
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  const QPoint start = dialog.pos();
  const QPointF local(20, 20);
  const QPointF global = dialog.mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &press);
  const QPointF moved = global + QPointF(40, 30);
  QMouseEvent move(QEvent::MouseMove, local + QPointF(40, 30), moved, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(40, 30), moved, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&dialog, &release);
  // The offscreen platform has no window-manager move, so the dialog follows the mouse.
  EXPECT_EQ(dialog.pos(), start + QPoint(40, 30));
}

TEST(CommandTable, RoutesIdsToHandlers) {
  CommandTable table;
  std::vector<int> ran;
  table.Add({1026, 32777}, [&] { ran.push_back(1); });
  table.Add({2}, [&] { ran.push_back(2); });
  table.Add({2}, [&] { ran.push_back(3); });  // a later entry replaces the earlier one
  EXPECT_TRUE(table.Dispatch(32777));
  EXPECT_TRUE(table.Dispatch(1026));
  EXPECT_TRUE(table.Dispatch(2));
  EXPECT_FALSE(table.Dispatch(999));
  EXPECT_EQ(ran, (std::vector<int>{1, 1, 3}));
  EXPECT_EQ(table.Ids(), (std::vector<int>{2, 1026, 32777}));
}
