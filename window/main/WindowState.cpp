// The main window's remembered arrangement, through QSettings in an INI file.
#include "window/main/WindowState.h"

#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

#include "platform/SettingsLocation.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"

namespace transita {
namespace {

constexpr const char* kSplitters[] = {"MainSplitter", "outlook"};

}  // namespace

std::string WindowStateFile() { return ConfigDirectory() + "window.ini"; }

void RestoreWindowState(CConverterDlg& window) {
  QSettings settings(QString::fromStdString(WindowStateFile()), QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return;
  const QByteArray geometry = settings.value("window/geometry").toByteArray();
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  for (const char* name : kSplitters)
    if (auto* splitter = window.findChild<QSplitter*>(name))
      splitter->restoreState(settings.value(QString("splitters/") + name).toByteArray());
  window.SourceTreeView()->header()->restoreState(settings.value("columns/source").toByteArray());
  window.TargetTreeView()->header()->restoreState(settings.value("columns/target").toByteArray());
  const QString tab = settings.value("output/tab").toString();
  QTabWidget* tabs = window.OutputTabs();
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == tab) tabs->setCurrentIndex(i);
}

void SaveWindowState(const CConverterDlg& window) {
  QSettings settings(QString::fromStdString(WindowStateFile()), QSettings::IniFormat);
  settings.setValue("window/geometry", window.saveGeometry());
  for (const char* name : kSplitters)
    if (auto* splitter = window.findChild<QSplitter*>(name))
      settings.setValue(QString("splitters/") + name, splitter->saveState());
  settings.setValue("columns/source", window.SourceTreeView()->header()->saveState());
  settings.setValue("columns/target", window.TargetTreeView()->header()->saveState());
  settings.setValue("output/tab", window.OutputTabs()->tabText(window.OutputTabs()->currentIndex()));
  settings.sync();
}

}  // namespace transita
