#!/usr/bin/env bash
# scripts/check-layers on a small tree: each upward include and each Qt Widgets include below
# the window layer is named with its file and line; what runs down, a dialog file's widgets and
# tools/ pass. Then the repository itself passes.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{platform,util,xls,excel,config,Converters,tools/x}
printf '#include "platform/Profile.h"\n#include <vector>\n' >"$root/xls/Good.cpp"
printf '#include <string>\n#include "excel/Engine.h"\n' >"$root/xls/Up.cpp"
printf '#include "Converters/Task.h"\n' >"$root/config/Beside.cpp"
printf '#include "config/CConfigDlg.h"\n' >"$root/Converters/Dialog.cpp"
printf '#include <QDialog>\n#include "Converters/Task.h"\n' >"$root/config/CConfigDlg.cpp"
printf '#include <QString>\n\n#include <QWidget>\n' >"$root/util/Widgets.h"
printf '#include <QtWidgets/QLabel>\n' >"$root/excel/Label.cpp"
printf '#include "app/Anything.h"\n#include <QWidget>\n' >"$root/tools/x/Tool.cpp"
set +e
out=$("$here/scripts/check-layers" "$root" 2>/dev/null)
rc=$?
set -e
expected='Converters/Dialog.cpp:1: includes "config/CConfigDlg.h" of the window layer (7) from the logic layer (6)
excel/Label.cpp:1: Qt Widgets header <QtWidgets/QLabel> in the excel/sqlserver layer (5); only the window layer (7) may include it
util/Widgets.h:3: Qt Widgets header <QWidget> in the util layer (2); only the window layer (7) may include it
xls/Up.cpp:2: includes "excel/Engine.h" of the excel/sqlserver layer (5) from the xls layer (3)'
if [ "$rc" != 1 ] || [ "$out" != "$expected" ]; then
  printf 'check-layers exited %s with:\n%s\nexpected exit 1 with:\n%s\n' "$rc" "$out" "$expected" >&2
  exit 1
fi
"$here/scripts/check-layers" "$here"
