// transita_backup_shot ENVFILE DIR: renders a whole-workbook backup offscreen: "sales" of the
// test database is migrated into a workbook, the workbook's item is selected in the target tree
// and the Backup button pressed; the folder browser is answered with a private folder. Then
// DIR/backup-tasks.png shows the Task List with the finished BACKUP task and DIR/backup-log.png
// the log of the backup. scripts/screenshot runs it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QThread>
#include <cstdio>
#include <map>
#include <string>

#include "backup/BackupCommand.h"
#include "excel/MsExcelAutomation.h"
#include "excel/provider/JetProvider.h"
#include "platform/ProgramDirectory.h"
#include "port/ScriptedPrompter.h"
#include "session/MigrationController.h"
#include "tools/screenshot/ScreenshotSupport.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"
#include "window/widgets/OutputList.h"
#include "window/widgets/TaskListView.h"

using namespace transita;
using shot::Ended;
using shot::Settle;
using shot::SettleUntil;

int main(int argc, char** argv) {
  std::map<std::string, std::string> env;
  if (!shot::ReadTestDbArguments(argc, argv, "transita_backup_shot", "DIR", env)) return 2;
  const QString out = QString::fromLocal8Bit(argv[2]);
  QApplication app(argc, argv);
  RegisterAllProviders();
  shot::ShotHome home;
  const std::string homePath = home.path().toStdString() + "/";
  SetProgramDirectoryForTesting(homePath);

  // The folder browser is answered by the scripted prompter; every other box is OK.
  ScriptedPrompter prompter;
  CConverterDlg window(&prompter);
  MigrationController& c = window.Controller();
  const std::string book = homePath + "Sales.xls";
  if (!MSEXCEL_CreateDatabase(c, book, CreateDatabaseMode::ByName)) return 1;
  const ConnectionSettings source = shot::TestDbSource(env);
  const ConnectionSettings target = shot::WorkbookTarget(book);
  c.UpdateSettings([&](AcceptedSettings& settings) {
    settings.Source = source;
    settings.Target = target;
  });

  window.resize(900, 680);
  window.show();
  Settle(100);
  window.Dispatch(kCmdConnectButton);
  Settle(300);
  if (!c.SideSession(kSourceSide) || !c.SideSession(kTargetSide)) return 1;

  const std::string database = book.substr(0, book.size() - 4);
  std::shared_ptr<TaskRecord> migration =
      MakeTask(TaskKind::ConvertDatabase, c.SourceDbmsName, c.TargetDbmsName, source.CatalogName, "", database);
  c.Tasks().Append(migration);
  c.StartTasks();
  SettleUntil(60000,
              [&] { return Ended(migration) && !c.RunnerActive() && c.ControllerState.load() == RunnerState::Idle; });
  window.OutputList()->clear();

  // The workbook's item in the target tree (once the tree the migration reloaded is shown: the
  // runner ends right after its last task), then the Backup button.
  Settle(1000);
  CDBTreeView* tree = window.TargetTreeView();
  QTreeWidgetItem* root = tree->topLevelItem(0);
  QTreeWidgetItem* workbook = root && root->childCount() > 0 ? root->child(0) : nullptr;
  if (!workbook) return 1;
  tree->SelectItem(workbook);
  Settle(100);
  prompter.QueuePath(homePath + "backups");
  window.Dispatch(kCmdBackupButton);
  std::shared_ptr<TaskRecord> backup;
  for (const auto& task : c.Tasks().Snapshot())
    if (task->kind == TaskKind::BackupDatabase) backup = task;
  if (!backup) return 1;
  auto* tabs = window.findChild<QTabWidget*>();
  if (tabs) tabs->setCurrentWidget(window.TaskListWindow());
  SettleUntil(60000, [&] { return Ended(backup) && !c.RunnerActive(); });
  Settle(5500);  // the list is redrawn on every fifth tick of the clock
  const bool tasksSaved = window.grab().save(out + "/backup-tasks.png");
  if (tabs) tabs->setCurrentWidget(window.OutputList());
  Settle(200);
  const bool logSaved = window.grab().save(out + "/backup-log.png");
  c.ShutdownRunner();
  window.hide();
  return tasksSaved && logSaved && backup->state.load() == static_cast<int32_t>(TaskState::Success) ? 0 : 1;
}
