#!/bin/sh
# The backup benchmark: a table of 65,535 rows x 10 text columns in the test server is migrated
# into a workbook (the ConvertTable task, as bench/run migrate does), that workbook is backed up
# whole (the BACKUP task: TABLES/*.tbl and DATA/*.data) and the backup restored into a new
# workbook (the RESTORE task), each by transita-cli on the real runner and timed end to end
# (best of RUNS, default 3). The restored sheet is checked with xlrd. The server is started here
# and stopped afterwards. The last line is the summary:
#   backup: backup_s=T restore_s=T ratio_restore_vs_migrate=R   (restore time / migration time)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-3}
if [ ! -x "$build/bin/transita-cli" ] || [ -n "${REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target transita-cli >/dev/null
fi
dir=${BENCH_DB_DIR:-$build/benchdb-backup}
work=$(mktemp -d "${TMPDIR:-/tmp}/transita-bench-backup-XXXXXX")
trap '"$root/tests/fixtures/testdb" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$root/tests/fixtures/testdb" start "$dir" >/dev/null
set -a
. "$dir/testdb.env"
set +a

columns=""
for c in 0 1 2 3 4 5 6 7 8 9; do
  columns="$columns, CONCAT('R', LPAD(n, 5, '0'), 'C0$c distinct text') AS c$c"
done
mariadb --protocol=TCP -h "$TRANSITA_TEST_HOST" -P "$TRANSITA_TEST_PORT" -u "$TRANSITA_TEST_USER" \
  -p"$TRANSITA_TEST_PASSWORD" -e "SET SESSION max_recursive_iterations = 100000;
  DROP DATABASE IF EXISTS bakbench; CREATE DATABASE bakbench CHARACTER SET utf8mb4;
  CREATE TABLE bakbench.Wide AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 65535)
    SELECT n AS id $columns FROM s;
  ALTER TABLE bakbench.Wide DROP COLUMN id;"

export TRANSITA_HOME="$work/home" TRANSITA_SOURCE_PASSWORD="$TRANSITA_TEST_PASSWORD"
mkdir -p "$TRANSITA_HOME"
"$build/bin/transita-cli" setup --provider "Microsoft OLE DB Provider for SQL Server" \
  --source-name "$TRANSITA_TEST_HOST" --user "$TRANSITA_TEST_USER" --database bakbench \
  --target "$work/setup.xls" >/dev/null 2>&1

now() { date +%s.%N; }
# Runs transita-cli and prints the seconds it took, end to end.
timed() {
  start=$(now)
  "$build/bin/transita-cli" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l
}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

t_migrate=""; t_backup=""; t_restore=""
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  rm -rf "$work/wide.xls" "$work/bk" "$work/restored.xls"
  t_migrate="$t_migrate $(timed migrate Wide --target "$work/wide.xls")"
  t_backup="$t_backup $(timed backup --target "$work/wide.xls" --dir "$work/bk")"
  t_restore="$t_restore $(timed restore "$work/bk/wide" --into "$work/restored.xls")"
done

/usr/bin/python3 - "$work/wide.xls" "$work/restored.xls" <<'PY'
import sys, xlrd
a = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Wide')
b = xlrd.open_workbook(sys.argv[2]).sheet_by_name('Wide')
assert (b.nrows, b.ncols) == (65536, 10), (b.nrows, b.ncols)
for r in (0, 1, 32768, 65535):
    assert a.row_values(r) == b.row_values(r), r
PY

b_migrate=$(best $t_migrate); b_backup=$(best $t_backup); b_restore=$(best $t_restore)
echo "migrate ${b_migrate}s, backup ${b_backup}s, restore ${b_restore}s of 65,535 x 10 texts (best of $runs)"
awk -v m="$b_migrate" -v b="$b_backup" -v r="$b_restore" \
  'BEGIN { printf "backup: backup_s=%.3f restore_s=%.3f ratio_restore_vs_migrate=%.3f\n", b, r, r / m }'
