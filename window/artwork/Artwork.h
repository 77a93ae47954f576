// The program's own pictures, drawn with QPainter: the program icon, the main toolbar's
// pictures (bitmap 150), the task-list toolbar's (bitmap 191) and the output tabs' (bitmap 166).
// Thread: UI thread (pixmaps).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace transita::res {

// The program icon (icon 128) at `size` pixels.
QPixmap ProgramPixmap(int size);
QIcon ProgramIcon();

// Main toolbar and menu pictures, 24 x 24: 0 configure, 1 connect, 2 migrate, 3 delete,
// 4 backup, 5 about.
QIcon MainToolIcon(int index);

// Task-list toolbar pictures, 16 x 16: 0 pause, 1 item up, 2 item down, 3 delete,
// 4 clear all, 5 play.
QIcon TaskToolIcon(int index);

// Output tab pictures, 16 x 16: 2 task list, 8 log, 10 tips.
QIcon TabIcon(int index);

}  // namespace transita::res
