#!/usr/bin/env bash
# scripts/check-layers on a small tree with a layers table of its own: each include of a higher
# or same-level folder, each Qt Widgets include outside a window folder, a folder of sources in
# no layer and a developer guide whose table differs are named; what runs down, a window folder's widgets,
# a nested folder's own level and tools/ pass. Then the repository itself passes.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{platform,util,xls,excel/odbc,config,Converters,window/dialogs,stray,tools/x}
cat >"$root/layers.txt" <<'TABLE'
# level | folder | library | kind | what it holds
1 | platform | lib_platform | core | the platform
2 | util | lib_util | core | helpers
3 | xls | lib_xls | core | the file format
5 | excel | lib_excel | core | the engine
6 | excel/odbc | lib_odbc | driver | the driver
6 | config | lib_config | core | settings
6 | Converters | lib_converters | core | migration
10 | window/dialogs | lib_dialogs | window | the dialogs
TABLE
printf '#include "platform/Profile.h"\n#include <vector>\n' >"$root/xls/Good.cpp"
printf '#include <string>\n#include "excel/Engine.h"\n' >"$root/xls/Up.cpp"
printf '#include "Converters/Task.h"\n' >"$root/config/Beside.cpp"
printf '#include "excel/Engine.h"\n#include "config/Settings.h"\n' >"$root/excel/odbc/Driver.cpp"
printf '#include "window/dialogs/CConfigDlg.h"\n' >"$root/Converters/Dialog.cpp"
printf '#include <QDialog>\n#include "Converters/Task.h"\n' >"$root/window/dialogs/CConfigDlg.cpp"
printf '#include <QString>\n\n#include <QWidget>\n' >"$root/util/Widgets.h"
printf '#include <QtWidgets/QLabel>\n' >"$root/excel/Label.cpp"
printf '#include "window/Anything.h"\n#include <QWidget>\n' >"$root/tools/x/Tool.cpp"
printf 'int x;\n' >"$root/stray/Loose.cpp"
mkdir -p "$root/docs"
printf '# T\n\n<!-- layers.txt: begin -->\n| old |\n<!-- layers.txt: end -->\n' >"$root/docs/DEVELOPING.md"
set +e
out=$("$here/scripts/check-layers" "$root" 2>/dev/null)
rc=$?
set -e
expected='Converters/Dialog.cpp:1: includes "window/dialogs/CConfigDlg.h" of window/dialogs/ (level 10) from Converters/ (level 6)
config/Beside.cpp:1: includes "Converters/Task.h" of Converters/ (level 6) from config/ (level 6)
excel/Label.cpp:1: Qt Widgets header <QtWidgets/QLabel> in excel/ (level 5); only window folders may include it
excel/odbc/Driver.cpp:2: includes "config/Settings.h" of config/ (level 6) from excel/odbc/ (level 6)
util/Widgets.h:3: Qt Widgets header <QWidget> in util/ (level 2); only window folders may include it
xls/Up.cpp:2: includes "excel/Engine.h" of excel/ (level 5) from xls/ (level 3)
stray/: holds sources but is in no layer of layers.txt
docs/DEVELOPING.md: the layout table differs from layers.txt (scripts/check-layers --readme writes it)'
if [ "$rc" != 1 ] || [ "$out" != "$expected" ]; then
  printf 'check-layers exited %s with:\n%s\nexpected exit 1 with:\n%s\n' "$rc" "$out" "$expected" >&2
  exit 1
fi
# The table it writes for the developer guide is the one it then accepts.
{ printf '<!-- layers.txt: begin -->\n'; "$here/scripts/check-layers" --readme "$root"; printf '<!-- layers.txt: end -->\n'; } >"$root/docs/DEVELOPING.md"
rm -r "$root/stray" "$root/Converters/Dialog.cpp" "$root/config/Beside.cpp" "$root/excel/odbc/Driver.cpp" \
  "$root/excel/Label.cpp" "$root/util/Widgets.h" "$root/xls/Up.cpp"
"$here/scripts/check-layers" "$root"
"$here/scripts/check-layers" "$here"
