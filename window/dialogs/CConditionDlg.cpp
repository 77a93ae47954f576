// The condition dialog's controls and its Test and Save.
#include "window/dialogs/CConditionDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "Converters/Conditions.h"
#include "session/MigrationController.h"
#include "window/widgets/Controls.h"

namespace transita {

// Lets the user edit, test and store the WHERE condition of one table or view. The constructor
// loads the stored condition, found by database as section and table as key. Test normalizes the
// edited text into m_condition, runs it away from the window's thread and enables Save according
// to the result; Save writes m_condition to the file. Buttons go through the command table, so a
// click and a dispatched command reach the same handler.
CConditionDlg::CConditionDlg(MigrationController& controller, const std::string& database, const std::string& table,
                             QWidget* parent)
    : ui::FramelessDialog(parent), m_controller(controller), m_section(database), m_key(table) {
  // By its full path in the settings folder, wherever the current directory is.
  m_file = EnsureConditionFile();

  auto* layout = new QVBoxLayout(this);
  auto* conditionLabel = new QLabel("Condition(SQL WHERE clause):", this);
  layout->addWidget(conditionLabel);
  m_selectLabel = new QLabel(QString::fromStdString("select * from " + table + " where"), this);
  ui::SetControlId(m_selectLabel, kConditionSelectLabel);
  layout->addWidget(m_selectLabel);
  m_edit = new QPlainTextEdit(this);
  conditionLabel->setBuddy(m_edit);
  m_edit->setAccessibleName("Condition (SQL WHERE clause)");
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control instead of putting a tab character into the condition.
  m_edit->setTabChangesFocus(true);
  ui::SetControlId(m_edit, kConditionEdit);
  layout->addWidget(m_edit);
  auto* resultLabel = new QLabel("Result:", this);
  layout->addWidget(resultLabel);
  m_resultBox = new QPlainTextEdit(this);
  resultLabel->setBuddy(m_resultBox);
  m_resultBox->setAccessibleName("Result");
  m_resultBox->setReadOnly(true);
  ui::SetControlId(m_resultBox, kConditionResult);
  layout->addWidget(m_resultBox);

  auto* buttons = new QHBoxLayout;
  m_test = new QPushButton("Test", this);
  m_test->setDefault(true);
  m_test->setAutoDefault(false);
  ui::SetControlId(m_test, kConditionTest);
  m_save = new QPushButton("Save", this);
  // Nothing has been tested yet; OnTest enables it after a successful query.
  m_save->setEnabled(false);
  m_save->setAutoDefault(false);
  ui::SetControlId(m_save, kConditionSave);
  m_close = new QPushButton("Close", this);
  m_close->setAutoDefault(false);
  ui::SetControlId(m_close, kConditionClose);
  buttons->addStretch();
  buttons->addWidget(m_test);
  buttons->addWidget(m_save);
  buttons->addWidget(m_close);
  layout->addLayout(buttons);

  // The handlers are registered under the same ids that the clicks below dispatch.
  Commands().Add({kConditionTest}, [this] { OnTest(); });
  Commands().Add({kConditionSave}, [this] { OnSave(); });
  Commands().Add({kConditionClose}, [this] { reject(); });
  connect(m_test, &QPushButton::clicked, this, [this] { Dispatch(kConditionTest); });
  connect(m_save, &QPushButton::clicked, this, [this] { Dispatch(kConditionSave); });
  connect(m_close, &QPushButton::clicked, this, [this] { Dispatch(kConditionClose); });
  connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { LimitConditionLength(); });

  // Set after textChanged is connected, so a stored condition that is too long is cut like a typed
  // one.
  m_edit->setPlainText(QString::fromStdString(ReadCondition(m_file, m_section, m_key)));
  resize(460, 320);
}

// Runs after every change of the text, so pasted text is cut as well. The length counts QString's
// UTF-16 units, not bytes.
void CConditionDlg::LimitConditionLength() {
  const QString text = m_edit->toPlainText();
  if (static_cast<size_t>(text.size()) <= kMaxConditionLength) return;
  QTextCursor cursor = m_edit->textCursor();
  // Replacing the text sends the caret to the start, so its place is remembered first.
  const int position = cursor.position();
  // Without the block, setPlainText would emit textChanged and call this method again from within
  // itself.
  QSignalBlocker block(m_edit);
  m_edit->setPlainText(text.left(static_cast<int>(kMaxConditionLength)));
  cursor = m_edit->textCursor();
  // The caret may have stood in the part that was cut off, and a position past the end is not
  // valid. A caret 3 beyond the limit lands at the limit, one at 10 stays at 10.
  cursor.setPosition(std::min(position, static_cast<int>(kMaxConditionLength)));
  m_edit->setTextCursor(cursor);
}

void CConditionDlg::OnTest() {
  m_condition = NormalizeCondition(m_edit->toPlainText().toStdString());
  // The query runs away from the window's thread; a Test the user cancelled changes nothing.
  auto result = std::make_shared<ConditionTestResult>();
  // The job gets the controller itself, copies of the strings and a shared result, so it does not
  // read the dialog's members from another thread.
  MigrationController& controller = m_controller;
  const std::shared_ptr<Session> session = controller.SideSession(kSourceSide);
  const std::string key = m_key;
  const std::string condition = m_condition;
  // False means there is no result to show, so the method returns before reading it, and the
  // result box and Save button stay as they are.
  if (!controller.RunAwayFromUi(kBusyTesting, [&controller, session, key, condition, result](const CancelToken&) {
        *result = TestCondition(controller, session, key, condition);
      }))
    return;
  m_result = QString::fromStdString(result->text);
  // A failed test also disables a Save that an earlier test had enabled.
  m_save->setEnabled(result->succeeded);
  QString shown = m_result;
  // Only the displayed copy gets plain line ends; m_result keeps the text as the test returned it.
  shown.replace("\r\n", "\n");
  m_resultBox->setPlainText(shown);
}

void CConditionDlg::OnSave() {
  // Writes the text normalized by OnTest, not what the edit field holds now.
  WriteCondition(m_file, m_section, m_key, m_condition);
  // Stays off until another test succeeds.
  m_save->setEnabled(false);
}

// Without a selection, or with one that is neither a table nor a view, nothing opens. The item's
// grandparent in the tree supplies the database name. The call returns once the dialog is closed.
void CConditionDlg::OpenForSourceSelection(MigrationController& controller, QWidget* parent) {
  const std::optional<SelectedTreeItem> item = controller.SelectedItem(kSourceSide);
  if (!item || (item->level != kLevelTable && item->level != kLevelView)) return;
  CConditionDlg dialog(controller, item->grandparentText, item->text, parent);
  dialog.exec();
}

}  // namespace transita
