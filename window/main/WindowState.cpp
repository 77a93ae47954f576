// The main window's remembered arrangement, through QSettings in an INI file.
#include "window/main/WindowState.h"

#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <vector>

#include "platform/SettingsLocation.h"
#include "window/main/CConverterDlg.h"
#include "window/widgets/TaskListView.h"

namespace transita {
namespace {

// Saves the window's arrangement to an INI file and puts it back at the next start.
// SaveWindowState and RestoreWindowState must use the same keys, and the splitters are looked up
// by these object names, so renaming one in the window loses its saved position. The parts are
// restored independently: a value that is absent leaves its part as it was.
constexpr const char* kSplitters[] = {"MainSplitter", "outlook"};

// The task list's column widths, kept as numbers: a list of another length (a version with
// other columns wrote it) is not used.
void RestoreColumnWidths(QTableWidget& table, const QVariant& value) {
  const QStringList widths = value.toStringList();
  if (widths.size() != table.columnCount()) return;
  std::vector<int> parsed;
  for (const QString& text : widths) {
    bool ok = false;
    const int width = text.toInt(&ok);
    // Every width is checked before the first one is applied, so one bad entry leaves all columns
    // alone. For three columns, "120", "x", "80" changes nothing; accepted widths run from 1 to
    // 10000.
    if (!ok || width <= 0 || width > 10000) return;
    parsed.push_back(width);
  }
  for (int i = 0; i < table.columnCount(); ++i) table.setColumnWidth(i, parsed[static_cast<size_t>(i)]);
}

QStringList ColumnWidths(const QTableWidget& table) {
  QStringList widths;
  for (int i = 0; i < table.columnCount(); ++i) widths << QString::number(table.columnWidth(i));
  return widths;
}

}  // namespace

std::string WindowStateFile() { return ConfigDirectory() + "window.ini"; }

void RestoreWindowState(CConverterDlg& window) {
  QSettings settings(QString::fromStdString(WindowStateFile()), QSettings::IniFormat);
  // A file that does not exist is no error for QSettings; the code goes on and finds each value
  // empty.
  if (settings.status() != QSettings::NoError) return;
  const QByteArray geometry = settings.value("window/geometry").toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  for (const char* name : kSplitters)
    if (auto* splitter = window.findChild<QSplitter*>(name))
      splitter->restoreState(settings.value(QString("splitters/") + name).toByteArray());
  RestoreColumnWidths(*window.TaskListWindow()->Table(), settings.value("columns/tasks"));
  const QString tab = settings.value("output/tab").toString();
  QTabWidget* tabs = window.OutputTabs();
  // The tab is matched by its text, not its index, so reordering the tabs does no harm. If no tab
  // has the saved text, the current one stays in front.
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
}

void SaveWindowState(const CConverterDlg& window) {
  QSettings settings(QString::fromStdString(WindowStateFile()), QSettings::IniFormat);
  settings.setValue("window/geometry", window.saveGeometry());
  for (const char* name : kSplitters)
    if (auto* splitter = window.findChild<QSplitter*>(name))
      settings.setValue(QString("splitters/") + name, splitter->saveState());
  settings.setValue("columns/tasks", ColumnWidths(*window.TaskListWindow()->Table()));
  settings.setValue("output/tab", window.OutputTabs()->tabText(window.OutputTabs()->currentIndex()));
  // Writes the file now instead of leaving it to a later moment.
  settings.sync();
}

}  // namespace transita
