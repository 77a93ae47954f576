// The trees' handlers of the target object commands.
#include "window/main/ObjectCommandHandlers.h"

#include "objects/TargetObjectCommands.h"
#include "window/main/CConverterDlg.h"
#include "window/trees/CDBTreeView.h"

namespace transita {

// Gives the two trees' command tables the same set of handlers, each bound to its own tree. Most
// pass the controller and the tree's side to a target object command; renaming goes to the tree
// widget, because it starts with a label edit.
void InstallObjectCommands(CConverterDlg& window) {
  MigrationController& controller = window.Controller();
  for (CDBTreeView* tree : {window.SourceTreeView(), window.TargetTreeView()}) {
    ui::CommandTable& commands = tree->Commands();
    const Side side = tree->TreeSide();
    // The side is captured by value because the loop's locals are gone when a command runs. The
    // captured controller is the window's own, so it must live as long as the handlers can be
    // called.
    commands.Add({kCmdNewDatabase}, [&controller, side] { NewDatabase(controller, side); });
    commands.Add({kCmdDeleteDatabase}, [&controller, side] { DeleteDatabase(controller, side); });
    commands.Add({kCmdClearAllTables}, [&controller, side] { ClearAllTables(controller, side); });
    commands.Add({kCmdClearAllData}, [&controller, side] { ClearAllData(controller, side); });
    commands.Add({kCmdDropTable}, [&controller, side] { DropTable(controller, side); });
    commands.Add({kCmdDropView}, [&controller, side] { DropView(controller, side); });
    commands.Add({kCmdRenameTable}, [tree] { tree->BeginRename(); });
    commands.Add({kCmdChangeCharset, kCmdChangeStorageEngine}, [] {});
  }
}

}  // namespace transita
