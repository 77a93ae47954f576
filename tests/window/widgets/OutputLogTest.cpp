// The output log in the window: colours by prefix, one formatting pass, the cap of lines with
// the last line selected, reading and copying older lines, the horizontal extent, the line tooltip, lines from the
// runner.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <thread>

#include "support/UiFixture.h"
#include "window/widgets/OutputList.h"

using namespace transita;
using test::MainWindowFixture;

namespace {

// A log line starts with 24 characters of its own ahead of the message, so a change to that
// prefix's length breaks the comparisons that use this helper.
QString Shown(QListWidgetItem* item) { return item->text().mid(24); }

}  // namespace

// Colour follows the Severity passed in, not the text: "E::abc" sent as Plain keeps its letters
// and stays uncoloured.
TEST_F(MainWindowFixture, LogLinesAreColouredBySeverity) {
  CConverterDlg& w = Window();
  struct Case {
    Severity severity;
    const char* message;
    const char* shown;
    bool colored;
    uint text;
  } cases[] = {
      {Severity::Error, "abc", "abc", true, 0xFF0000},   {Severity::Success, "abc", "abc", true, 0x00FF00},
      {Severity::Warning, "abc", "abc", true, 0xFF8000}, {Severity::Plain, "E::abc", "E::abc", false, 0},
      {Severity::Plain, "abc", "abc", false, 0},
  };
  for (const auto& c : cases) {
    w.Controller().OutputMessage(c.severity, "%s", c.message);
    QListWidgetItem* item = w.OutputList()->item(w.OutputList()->count() - 1);
    EXPECT_EQ(Shown(item), c.shown) << c.message;
    EXPECT_EQ(item->data(ui::kHasColorRole).toBool(), c.colored) << c.message;
    if (c.colored) {
      EXPECT_EQ(item->data(ui::kTextColorRole).toUInt(), c.text) << c.message;
      EXPECT_EQ(item->data(ui::kBackColorRole).toUInt(), 0xFFFFFFu) << c.message;
    }
  }
  // A percent sign from an argument is shown as formatted once.
  w.Controller().OutputMessage(Severity::Error, "%s", "disk 100% full %d %s");
  // The message travels as an argument to "%s"; a second formatting pass would read its "%d" and
  // "%s" as conversions with no arguments behind them.
  EXPECT_EQ(Shown(w.OutputList()->item(w.OutputList()->count() - 1)), "disk 100% full %d %s");
}

TEST_F(MainWindowFixture, LogKeepsItsLimitOfLinesWithTheNewestSelected) {
  CConverterDlg& w = Window();
  ui::OutputList* list = w.OutputList();
  const int limit = ui::kOutputListMaxLines;
  for (int i = 0; i < limit + 4; ++i) {
    w.Controller().OutputMessage("line %d", i);
    ASSERT_LE(list->count(), limit);
    ASSERT_EQ(list->currentRow(), list->count() - 1) << i;
  }
  EXPECT_EQ(list->count(), limit);
  EXPECT_EQ(Shown(list->item(0)), "line 4");
  EXPECT_EQ(list->currentRow(), limit - 1);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(Shown(list->selectedItems()[0]), QString("line %1").arg(limit + 3));
  // The item rectangle is compared with the viewport only after the list is in front and its
  // pending events have run.
  w.OutputTabs()->setCurrentWidget(list);
  QCoreApplication::processEvents();
  // The newest line is in view.
  EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(limit - 1)).center()));
}

// A reader at an older line stays there while lines arrive; several lines are selected and
// copied together, in order.
TEST_F(MainWindowFixture, ReadingAnOlderLineIsNotInterruptedAndSelectedLinesAreCopied) {
  CConverterDlg& w = Window();
  ui::OutputList* list = w.OutputList();
  w.OutputTabs()->setCurrentWidget(list);
  // Row and line numbers agree only while no line is dropped, so this test needs
  // kOutputListMaxLines to be at least 260.
  for (int i = 0; i < 200; ++i) w.Controller().OutputMessage("line %d", i);
  QCoreApplication::processEvents();
  list->setFocus();
  list->clearSelection();
  // Row 3 is the anchor; two Shift+Down presses extend the selection to rows 3, 4 and 5 and leave
  // 5 current.
  list->setCurrentRow(3);
  list->scrollToItem(list->item(3));
  QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(list->selectedItems().size(), 3);
  const int top = list->verticalScrollBar()->value();
  for (int i = 200; i < 260; ++i) w.Controller().OutputMessage("line %d", i);
  QCoreApplication::processEvents();
  EXPECT_EQ(list->currentRow(), 5);
  EXPECT_EQ(list->verticalScrollBar()->value(), top);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  const QStringList copied = QApplication::clipboard()->text().split('\n');
  // Three parts also mean that no newline follows the last copied line, as that would give a
  // fourth, empty part.
  ASSERT_EQ(copied.size(), 3);
  EXPECT_TRUE(copied[0].endsWith("line 3"));
  EXPECT_TRUE(copied[2].endsWith("line 5"));
  // Back at the newest line, the list follows again.
  list->setCurrentRow(list->count() - 1, QItemSelectionModel::ClearAndSelect);
  w.Controller().OutputMessage("newest");
  EXPECT_EQ(Shown(list->currentItem()), QString("newest"));
}

TEST_F(MainWindowFixture, HorizontalExtentGrowsAndNeverShrinks) {
  CConverterDlg& w = Window();
  ui::OutputList* list = w.OutputList();
  w.Controller().OutputMessage("short");
  const int first = list->HorizontalExtent();
  const QString wide = QString(400, 'W');
  w.Controller().OutputMessage("%s", wide.toStdString().c_str());
  const int grown = list->HorizontalExtent();
  // Row 1 is the wide line, row 0 being "short"; the extent is the width of the whole text, prefix
  // included, plus 15 pixels.
  EXPECT_EQ(grown, list->fontMetrics().horizontalAdvance(list->item(1)->text()) + 5 + 10);
  EXPECT_GT(grown, first);
  for (int i = 0; i < ui::kOutputListMaxLines; ++i) w.Controller().OutputMessage("x");  // the wide line is gone
  EXPECT_EQ(list->HorizontalExtent(), grown);
}

TEST_F(MainWindowFixture, LineTooltipShowsTheNearestLine) {
  CConverterDlg& w = Window();
  ui::OutputList* list = w.OutputList();
  EXPECT_EQ(list->TooltipTextAt(QPoint(5, 5)), "");
  w.Controller().OutputMessage("first");
  w.Controller().OutputMessage("second");
  QCoreApplication::processEvents();
  const QRect firstRect = list->visualRect(list->model()->index(0, 0));
  EXPECT_EQ(list->TooltipTextAt(firstRect.center()).mid(24), "first");
  // Two pixels above the bottom edge lies below both rows, and the last line answers for that
  // empty space.
  EXPECT_EQ(list->TooltipTextAt(QPoint(5, list->viewport()->height() - 2)).mid(24), "second");
}

TEST_F(MainWindowFixture, LinesFromAnotherThreadArriveInOrder) {
  CConverterDlg& w = Window();
  std::thread runner([&] {
    for (int i = 0; i < 50; ++i) w.Controller().OutputMessage(Severity::Warning, "runner %d", i);
    w.Controller().SetStatusText("Some Tasks are WORKING!!!");
  });
  // Joining blocks the UI thread, so the runner's calls have to return without waiting for it; the
  // lines are then awaited with qWaitFor, which runs the event loop.
  runner.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.OutputList()->count() == 50; }, 5000));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Shown(w.OutputList()->item(i)), QString("runner %1").arg(i));
  // The status text is sent after the last line, so the wait can end before it arrives; another
  // pass over the events brings it in.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.StatusPane(1)->text(), "Some Tasks are WORKING!!!");
}

// "Save Log..." writes the lines the list holds into the file the user picks.
TEST_F(MainWindowFixture, SaveLogWritesTheLinesIntoThePickedFile) {
  CConverterDlg& w = Window();
  w.Controller().OutputMessage("first");
  w.Controller().OutputMessage(Severity::Error, "second");
  m_prompter.QueuePath(Home() + "saved.txt");
  emit w.OutputList()->SaveRequested();
  ASSERT_EQ(m_prompter.Records().size(), 1u);
  EXPECT_EQ(m_prompter.Records()[0].kind, PromptRecord::Kind::SaveFile);
  // The file is read right after the emit, so the save has to be finished and flushed by the time
  // the signal returns.
  std::ifstream in(Home() + "saved.txt");
  std::string one, two;
  std::getline(in, one);
  std::getline(in, two);
  // The size test comes first because size() - 5 would wrap around on a shorter line; it also
  // demands some prefix ahead of the message.
  EXPECT_TRUE(one.size() > 5 && one.substr(one.size() - 5) == "first") << one;
  EXPECT_TRUE(two.size() > 6 && two.substr(two.size() - 6) == "second") << two;
  // A cancelled picker writes nothing.
  emit w.OutputList()->SaveRequested();
  EXPECT_EQ(m_prompter.Records().size(), 2u);
}
