// The condition dialog (resource 161): the WHERE text of one source table, tried out with a
// row count on the source connection and stored in "Condition.cfg" only after a successful
// test. It wires its controls to Converters/Conditions.h. No title bar; dragged by its client
// area. Thread: UI thread.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "window/widgets/FramelessDialog.h"

namespace transita {

class MigrationController;

enum ConditionControl : int {
  kConditionSelectLabel = 1037,
  kConditionEdit = 1032,
  kConditionResult = 1034,
  kConditionTest = 3,
  kConditionSave = 1031,
  kConditionClose = 2,
};

class CConditionDlg : public ui::FramelessDialog {
  Q_OBJECT

 public:
  // The dialog for `table` of the source database `database`. Creates "Condition.cfg" in the
  // program's directory when missing and shows the stored condition.
  CConditionDlg(MigrationController& controller, const std::string& database, const std::string& table,
                QWidget* parent = nullptr);

  // The source tree's "Migration Condition" command: the dialog for the table or view selected
  // in the source tree (its database is the item above its folder), run modally. Nothing
  // happens without a selected table or view.
  static void OpenForSourceSelection(MigrationController& controller, QWidget* parent);

  // What the controls hold: the select label, the condition box, the result (exactly as the
  // result box shows it, line ends "\r\n"), and the condition taken at the last Test.
  QString SelectLabelText() const { return m_selectLabel->text(); }
  QString ResultText() const { return m_result; }
  const std::string& TestedCondition() const { return m_condition; }

  void OnTest();
  void OnSave();

 private:
  void LimitConditionLength();

  MigrationController& m_controller;
  std::string m_file;
  std::string m_section;
  std::string m_key;
  std::string m_condition;
  QString m_result;
  QLabel* m_selectLabel = nullptr;
  QPlainTextEdit* m_edit = nullptr;
  QPlainTextEdit* m_resultBox = nullptr;
  QPushButton* m_test = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_close = nullptr;
};

}  // namespace transita
