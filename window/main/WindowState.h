// What the user arranged in the main window, kept from one start to the next: its size and
// place, the splitters, the task list's column widths and the output tab in front (the trees
// size their columns to what they show). Kept in "window.ini" in the settings folder (ConfigDirectory(): under
// $XDG_CONFIG_HOME/transita for an installed program, or the program's folder).
// Thread: UI thread.
#pragma once

#include <string>

namespace transita {

class CConverterDlg;

// The file the window's state is kept in.
std::string WindowStateFile();
// Puts the kept state on the window; a missing or unreadable file leaves it as built.
void RestoreWindowState(CConverterDlg& window);
// Keeps the window's state (when the window closes).
void SaveWindowState(const CConverterDlg& window);

}  // namespace transita
