// Every control a keyboard or a screen reader reaches has a name: the widget trees of the main
// window and its dialogs walked offscreen; the main window's role is a window's.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QTabBar>
#include <string>
#include <vector>

#include "platform/SettingsLocation.h"
#include "support/UiFixture.h"
#include "window/dialogs/CAboutDlg.h"
#include "window/dialogs/CConditionDlg.h"
#include "window/dialogs/CConfigDlg.h"
#include "window/widgets/Controls.h"

using namespace transita;
using test::MainWindowFixture;

namespace {

// The focusable controls under `root` without an accessible name, or whose name is padded
// with blanks, as "Class objectName (parent's class)". The parts of a compound control (a
// combo box's editor, a scroll area's viewport and bars) speak through the control.
std::vector<std::string> BadlyNamed(QWidget* root) {
  std::vector<std::string> bad;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(w)) continue;
    QWidget* parent = w->parentWidget();
    if (parent && (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent))) continue;
    if (qobject_cast<QTabBar*>(parent)) continue;     // a tab bar's scroll buttons
    if (w->objectName().startsWith("qt_")) continue;  // Qt's own overflow buttons
    if (w->inherits("QComboBoxListView")) continue;   // a combo box's drop-down list
    bool part = false;
    for (QWidget* up = parent; up && !part; up = up->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
        part = area->viewport() == w || area->viewport()->isAncestorOf(w) || area->isAncestorOf(w);
    if (part) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    const QString name = a ? a->text(QAccessible::Name) : QString();
    if (name.trimmed().isEmpty() || name != name.trimmed())
      bad.push_back(QString("%1 %2 (in %3) \"%4\"")
                        .arg(w->metaObject()->className(), w->objectName(),
                             parent ? parent->metaObject()->className() : "-", name)
                        .toStdString());
  }
  return bad;
}

}  // namespace

TEST_F(MainWindowFixture, EveryFocusableControlHasAName) {
  CConverterDlg& w = Window();
  EXPECT_EQ(BadlyNamed(&w), std::vector<std::string>()) << "main window";

  CConfigDlg config(w);
  EXPECT_EQ(BadlyNamed(&config), std::vector<std::string>()) << "Config";
  // A field is named after its own label, never after its group box.
  const struct {
    int id;
    const char* name;
  } fields[] = {{kIdSourceCatalog, "Catalog Name"},
                {kIdSourceUser, "User ID"},
                {kIdSourcePassword, "Password"},
                {kIdTargetCatalog, "Catalog Name"}};
  for (const auto& f : fields) {
    QWidget* field = ui::FindControl(&config, f.id);
    ASSERT_NE(field, nullptr) << f.id;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).toStdString(), f.name) << f.id;
  }
  CConditionDlg condition(w.Controller(), "sales", "Orders", &w);
  EXPECT_EQ(BadlyNamed(&condition), std::vector<std::string>()) << "condition";
  CAboutDlg about([] {}, [](const QString&) {}, CurrentSettingsLocation(), &w);
  EXPECT_EQ(BadlyNamed(&about), std::vector<std::string>()) << "About";
}

TEST_F(MainWindowFixture, TheMainWindowIsAWindowWithATitleSaidOnce) {
  CConverterDlg& w = Window();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&w);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Window);
  EXPECT_EQ(w.windowTitle(), "Quillon Transita Version: 1.0");
}
