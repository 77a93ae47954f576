#!/bin/sh
# The migration benchmark: a table of 65,535 rows x 10 text columns in the test server,
# migrated into a workbook by the ConvertTable procedure without a window (transita-cli migrate:
# the task runner, the real providers, header formatting included), side by side with two
# routes a user would otherwise take: (a) mariadb --batch to a TSV file, then ssconvert to
# .xls; (b) the same TSV written into .xls by python3-xlwt. Each route is timed end to end
# (best of RUNS, default 3); our peak memory is measured with /usr/bin/time -v at 65,535 and at
# 16,384 rows. A tall table of 200,000 rows x 10 texts goes over four sheets (65,535 rows each,
# the rest in "Tall (2)" .. "Tall (4)"); its time per row over the 65,535-row table's says
# whether the cost per row grows with the sheets (target: at most 1.2):
#   migrate_tall: rows_per_s=N ratio_vs_65535=R peak_mb=M
# Against the floor and against size (best of RUNS each, in the same run):
#   migrate_limit: ratio=R   the 65,535 x 10 migration (the data_cache script on, as by default)
#     over the sum of the raw ODBC fetch of the same rows (bench/fetch/RawFetch.cpp: bound
#     columns) and our library's direct write of the same cells (xls_bench write); target at
#     most 1.2
#   migrate_db: ratio_1000_vs_10=R   the time per table of a whole database of 1,000 tables of
#     200 rows x 8 texts over that of 10 such tables (--tables), each from the log's own times:
#     from the first table's "Migrating" line to the last table's final line, over the tables
#     (the process's start, connect and save are no table's); target at most 1.3
#   migrate_catalog: ratio_one_table_1000_vs_10=R ratio_ten_tasks_1000_vs_10=R   one named table,
#     and ten named tables as ten tasks, from the database of 1,000 tables over the same from
#     the one of 10 (whole runs of transita-cli migrate: the catalog's cost is the difference);
#     target at most 1.5 each
#   migrate_long: ratio_copy_vs_cp=R   xlsdump --copy of a workbook of 3,000 rows x 10 texts of
#     8,000 characters (migrated from the test server) over cp of the same file; target at
#     most 2.5
#   migrate_wide: ratio_vs_ssconvert=R   250 columns x 5,000 rows, our migration over ssconvert
#     converting a TSV of the same rows to .xls; target at most 0.1
#   migrate_memory: peak_mb_16k=M peak_mb_65k=M ratio=R   peak memory of the Narrow and Wide
#     migrations; target: the 65k figure at most 2 times the 16k one
#   migrate_memory_rows: kb_per_row=K source_kb_per_row=S ours_kb_per_row=O   the same per row,
#     and the part of it that the source driver's result cache takes (see below)
#   migrate_memory_streaming_fetch: peak_mb_16k=M peak_mb_65k=M cached_peak_mb_16k=M cached_peak_mb_65k=M
#   migrate_memory_streaming: peak_mb_16k=M peak_mb_65k=M ratio=R source=psqlodbc-VERSION
#     the same two migrations from a source whose ODBC driver streams the rows, as SQL Server's
#     do: a private PostgreSQL cluster through psqlodbc reading through a cursor, 1,000 rows a
#     round trip, so the ratio is the program's own (target at most 2); before it the raw fetch
#     of the same rows with that driver, streaming and not (see below). When the program cannot
#     migrate from that source the line reads "unavailable" and gives the reason.
# The servers (the test server; the PostgreSQL cluster) are started here and stopped afterwards.
# PostgreSQL and its ODBC driver (packages postgresql, odbc-postgresql) are installed when
# missing and the script runs as root; otherwise it names the apt-get line. The last line is
# the summary:
#   migrate: rows_per_s=N ratio_vs_ssconvert=R ratio_vs_xlwt=R peak_mb=M   (our time / theirs)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-3}
if [ ! -x "$build/bin/transita-cli" ] || [ -n "${REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target transita-cli >/dev/null
fi
if [ ! -x "$build/bin/odbc_raw_fetch" ] || [ ! -x "$build/bin/xls_bench" ] || [ ! -x "$build/bin/xlsdump" ] ||
  [ -n "${REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target odbc_raw_fetch xls_bench xlsdump >/dev/null
fi
# The streaming source of migrate_memory_streaming (below): PostgreSQL and its ODBC driver.
missing=""
for p in postgresql odbc-postgresql python3-pyodbc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "run_migrate.sh: missing packages; install them with: sudo apt-get install --no-install-recommends$missing" >&2
    exit 1
  fi
  echo "run_migrate.sh: installing$missing" >&2
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null
fi
dir=${BENCH_DB_DIR:-$build/benchdb-migrate}
work=$(mktemp -d "${TMPDIR:-/tmp}/transita-bench-migrate-XXXXXX")
pgdir=""
cleanup() {
  if [ -n "$pgdir" ]; then
    if [ -f "$pgdir/data/postmaster.pid" ]; then
      as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$pgdir"
  fi
  "$root/tests/fixtures/testdb" stop "$dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/tests/fixtures/testdb" start "$dir" >/dev/null
set -a
. "$dir/testdb.env"
set +a

sql() {
  mariadb --protocol=TCP -h "$TRANSITA_TEST_HOST" -P "$TRANSITA_TEST_PORT" -u "$TRANSITA_TEST_USER" \
    -p"$TRANSITA_TEST_PASSWORD" "$@"
}

# The tables: Wide (65,535 rows) and Narrow (16,384 rows), ten text columns each.
columns=""
for c in 0 1 2 3 4 5 6 7 8 9; do
  columns="$columns, CONCAT('R', LPAD(n, 5, '0'), 'C0$c distinct text') AS c$c"
done
sql -e "SET SESSION max_recursive_iterations = 300000;
  DROP DATABASE IF EXISTS migbench; CREATE DATABASE migbench CHARACTER SET utf8mb4;
  CREATE TABLE migbench.Wide AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 65535)
    SELECT n AS id $columns FROM s;
  ALTER TABLE migbench.Wide DROP COLUMN id;
  CREATE TABLE migbench.Narrow AS SELECT * FROM migbench.Wide LIMIT 16384;"
tall_columns=""
for c in 0 1 2 3 4 5 6 7 8 9; do
  tall_columns="$tall_columns, CONCAT('R', LPAD(n, 6, '0'), 'C0$c distinct text') AS c$c"
done
sql -e "SET SESSION max_recursive_iterations = 300000;
  CREATE TABLE migbench.Tall AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 200000)
    SELECT n AS id $tall_columns FROM s;
  ALTER TABLE migbench.Tall DROP COLUMN id;"

export TRANSITA_HOME="$work/home" TRANSITA_SOURCE_PASSWORD="$TRANSITA_TEST_PASSWORD"
mkdir -p "$TRANSITA_HOME"
"$build/bin/transita-cli" setup --provider "Microsoft OLE DB Provider for SQL Server" \
  --source-name "$TRANSITA_TEST_HOST" --user "$TRANSITA_TEST_USER" --database migbench \
  --target "$work/setup.xls" >/dev/null 2>&1

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

ours() {  # table -> seconds; peak kB in $work/peak
  rm -f "$work/ours.xls"
  start=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$build/bin/transita-cli" migrate "$1" --target "$work/ours.xls" \
    >"$work/ours.out" 2>&1 ||
    { cat "$work/ours.out" >&2; exit 1; }
  end=$(now)
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt" >"$work/peak"
  echo "$end - $start" | bc -l
}

t_ours=""; t_ssconvert=""; t_xlwt=""; t_tall=""
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  t_ours="$t_ours $(ours Wide)"
  peak_wide=$(cat "$work/peak")
  cp "$work/ours.xls" "$work/wide.xls"
  t_tall="$t_tall $(ours Tall)"
  peak_tall=$(cat "$work/peak")
  cp "$work/ours.xls" "$work/tall.xls"

  start=$(now)
  sql --batch -e "select * from Wide" migbench >"$work/a.tsv"
  ssconvert --import-encoding=UTF-8 --export-type=Gnumeric_Excel:excel_biff8 "$work/a.tsv" "$work/a.xls" >/dev/null 2>&1
  end=$(now)
  t_ssconvert="$t_ssconvert $(echo "$end - $start" | bc -l)"

  start=$(now)
  sql --batch -e "select * from Wide" migbench >"$work/b.tsv"
  /usr/bin/python3 "$here/tsv_to_xls.py" "$work/b.tsv" "$work/b.xls"
  end=$(now)
  t_xlwt="$t_xlwt $(echo "$end - $start" | bc -l)"
done
ours Narrow >/dev/null
peak_narrow=$(cat "$work/peak")

# Every route wrote the whole table (header + 65,535 rows).
/usr/bin/python3 - "$work" <<'PY'
import sys, xlrd
for name in ('a.xls', 'b.xls'):
    rows = xlrd.open_workbook(sys.argv[1] + '/' + name).sheet_by_index(0).nrows
    assert rows == 65536, (name, rows)
PY
/usr/bin/python3 - "$work/wide.xls" <<'PY'
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
assert 'Wide' in book.sheet_names(), book.sheet_names()
sh = book.sheet_by_name('Wide')
assert sh.nrows == 65536 and sh.ncols == 10, (sh.nrows, sh.ncols)
assert sh.cell_value(65535, 9) == 'R65535C09 distinct text', sh.cell_value(65535, 9)
PY

# The tall table: four sheets, each with its header row, every row once.
/usr/bin/python3 - "$work/tall.xls" <<'PY'
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
names = ['Tall', 'Tall (2)', 'Tall (3)', 'Tall (4)']
assert all(n in book.sheet_names() for n in names), book.sheet_names()
rows = [book.sheet_by_name(n).nrows for n in names]
assert rows == [65536, 65536, 65536, 3396], rows
last = book.sheet_by_name('Tall (4)')
assert last.cell_value(0, 0) == 'c0' and last.cell_value(3395, 9) == 'R200000C09 distinct text', last.row_values(3395)
PY

# ---- migrate_limit, migrate_db, migrate_wide, migrate_memory -------------------------------
# Databases migdb10 and migdb1000: 10 and 1,000 tables T0001.. of 200 rows x 8 texts; the
# table Wide250 of migbench: 250 text columns x 5,000 rows.
for n in 10 1000; do
  statements="SET SESSION max_recursive_iterations = 300000; DROP DATABASE IF EXISTS migdb$n; CREATE DATABASE migdb$n CHARACTER SET utf8mb4;"
  t=1
  while [ $t -le $n ]; do
    name=$(printf 'T%04d' $t)
    cols=""
    for c in 1 2 3 4 5 6 7 8; do cols="$cols, CONCAT('$name R', LPAD(seq, 4, '0'), ' C$c text') AS c$c"; done
    statements="$statements CREATE TABLE migdb$n.$name AS SELECT ${cols#, } FROM migbench.seq_1_to_200;"
    t=$((t + 1))
  done
  # On standard input: the statements of a thousand tables are longer than an argument may be.
  printf '%s\n' "$statements" | sql
done
wide_cols=""
c=1
while [ $c -le 250 ]; do
  wide_cols="$wide_cols, CONCAT('R', LPAD(seq, 4, '0'), 'C', LPAD($c, 3, '0')) AS c$c"
  c=$((c + 1))
done
sql -e "CREATE TABLE migbench.Wide250 AS SELECT ${wide_cols#, } FROM migbench.seq_1_to_5000;"
sql --batch -e "select * from Wide250" migbench >"$work/wide250.tsv"

timed() {  # command... -> seconds (output to $work/timed.out)
  start=$(now)
  "$@" >"$work/timed.out" 2>&1 || { cat "$work/timed.out" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l
}
# The seconds a run's log gives its tables: from the first table's "Migrating" line to the last
# table's final line (the log's times: YYYY/MM/DD HH:MM:SS:mmm), over the tables.
per_table() {  # tables -> seconds per table (from $work/timed.out)
  awk -v n="$1" '
    function at(line) { split($2, t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] + t[4] / 1000 }
    /TABLE: \[.*\] Migrating/ && !first { first = at($0) }
    /convertion completed SUCCESSFULLY!/ { last = at($0) }
    END { if (!first || !last) exit 1; printf "%.6f\n", (last - first) / n }' "$work/timed.out"
}
t_raw=""; t_write=""; t_db10=""; t_db1000=""; t_wide=""; t_wide_ss=""
t_one10=""; t_one1000=""; t_ten10=""; t_ten1000=""
ten="T0001 T0002 T0003 T0004 T0005 T0006 T0007 T0008 T0009 T0010"
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  t_raw="$t_raw $(timed "$build/bin/odbc_raw_fetch" "select * from migbench.Wide")"
  grep -q '^rows=65535 ' "$work/timed.out" || { cat "$work/timed.out" >&2; exit 1; }
  t_write="$t_write $(timed "$build/bin/xls_bench" write "$work/direct.xls")"
  rm -f "$work/db10.xls" "$work/db1000.xls" "$work/w250.xls"
  timed "$build/bin/transita-cli" migrate --tables --database migdb10 --target "$work/db10.xls" >/dev/null
  t_db10="$t_db10 $(per_table 10)"
  timed "$build/bin/transita-cli" migrate --tables --database migdb1000 --target "$work/db1000.xls" >/dev/null
  t_db1000="$t_db1000 $(per_table 1000)"
  for n in 10 1000; do
    rm -f "$work/one$n.xls" "$work/ten$n.xls"
    one=$(timed "$build/bin/transita-cli" migrate T0005 --database migdb$n --target "$work/one$n.xls")
    # shellcheck disable=SC2086 # the ten names are ten arguments
    tens=$(timed "$build/bin/transita-cli" migrate $ten --database migdb$n --target "$work/ten$n.xls")
    eval "t_one$n=\"\$t_one$n $one\"; t_ten$n=\"\$t_ten$n $tens\""
  done
  t_wide="$t_wide $(timed "$build/bin/transita-cli" migrate Wide250 --target "$work/w250.xls")"
  rm -f "$work/w250_ss.xls"
  t_wide_ss="$t_wide_ss $(timed ssconvert --import-encoding=UTF-8 --export-type=Gnumeric_Excel:excel_biff8 "$work/wide250.tsv" "$work/w250_ss.xls")"
done
/usr/bin/python3 - "$work" <<'PY'
import sys, xlrd
work = sys.argv[1]
for name, tables in (('db10.xls', 10), ('db1000.xls', 1000), ('one10.xls', 1), ('one1000.xls', 1),
                     ('ten10.xls', 10), ('ten1000.xls', 10)):
    book = xlrd.open_workbook(work + '/' + name)
    sheets = [s for s in book.sheets() if s.name.startswith('T')]
    assert len(sheets) == tables, (name, book.sheet_names())
    assert all(s.nrows == 201 and s.ncols == 8 for s in sheets), name
    last = sheets[-1]
    assert last.cell_value(200, 7) == '%s R0200 C8 text' % last.name, (name, last.cell_value(200, 7))
for name, sheet in (('w250.xls', 'Wide250'), ('w250_ss.xls', None)):
    book = xlrd.open_workbook(work + '/' + name)
    sh = book.sheet_by_name(sheet) if sheet else book.sheet_by_index(0)
    assert sh.nrows == 5001 and sh.ncols == 250, (name, sh.nrows, sh.ncols)
    assert sh.cell_value(5000, 249) == 'R5000C250', (name, sh.cell_value(5000, 249))
PY
awk -v o="$(best $t_ours)" -v f="$(best $t_raw)" -v w="$(best $t_write)" \
  'BEGIN { printf "migrate_limit: ratio=%.3f migrate_s=%.3f raw_fetch_s=%.3f direct_write_s=%.3f\n", o / (f + w), o, f, w }'
awk -v a="$(best $t_db10)" -v b="$(best $t_db1000)" \
  'BEGIN { printf "migrate_db: ratio_1000_vs_10=%.3f s_per_table_10=%.4f s_per_table_1000=%.4f\n", b / a, a, b }'
awk -v a="$(best $t_one10)" -v b="$(best $t_one1000)" -v c="$(best $t_ten10)" -v d="$(best $t_ten1000)" \
  'BEGIN { printf "migrate_catalog: ratio_one_table_1000_vs_10=%.3f ratio_ten_tasks_1000_vs_10=%.3f one_s_10=%.3f one_s_1000=%.3f ten_s_10=%.3f ten_s_1000=%.3f\n", b / a, d / c, a, b, c, d }'
awk -v o="$(best $t_wide)" -v s="$(best $t_wide_ss)" \
  'BEGIN { printf "migrate_wide: ratio_vs_ssconvert=%.3f migrate_s=%.3f ssconvert_s=%.3f\n", o / s, o, s }'
awk -v a="$peak_narrow" -v b="$peak_wide" \
  'BEGIN { printf "migrate_memory: peak_mb_16k=%.1f peak_mb_65k=%.1f ratio=%.3f\n", a / 1024, b / 1024, b / a }'
# The source's share of that memory: the raw ODBC fetch of the same two tables, peak memory
# with /usr/bin/time -v. The test server's driver (MariaDB Connector/ODBC, DSN options as the
# test rig writes them: none beyond server, port, database and user) keeps a whole result set
# of SQLExecDirect in memory before the first row is fetched, where SQL Server's driver streams
# the rows; its "don't cache" option (OPTIONS bit 1048576; Debian's 3.1.15 knows no NO_CACHE key)
# does not change that for directly executed statements, the only kind the program runs, so the
# test rig sets none and the figures above are the program as shipped, against that driver.
# Per row of the 49,151 rows between the two tables:
#   migrate_memory_rows: kb_per_row=K source_kb_per_row=S ours_kb_per_row=O
#     (K: the whole migration, target at most 0.5; S: the driver's result cache; O = K - S)
raw_peak() {  # table -> peak kB of the raw fetch
  /usr/bin/time -v -o "$work/rawtime.txt" "$build/bin/odbc_raw_fetch" "select * from migbench.$1" \
    >"$work/raw.out" 2>&1 || { cat "$work/raw.out" >&2; exit 1; }
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/rawtime.txt"
}
raw_narrow=$(raw_peak Narrow)
raw_wide=$(raw_peak Wide)
awk -v a="$peak_narrow" -v b="$peak_wide" -v c="$raw_narrow" -v d="$raw_wide" \
  'BEGIN { k = (b - a) / 49151; s = (d - c) / 49151
    printf "migrate_memory_rows: kb_per_row=%.3f source_kb_per_row=%.3f ours_kb_per_row=%.3f\n", k, s, k - s }'
# ---- end of migrate_limit .. migrate_memory ---------------------------------------------------

# ---- migrate_long: a workbook of long texts, read and written again ---------------------------
# The table LongText: 3,000 rows x 10 distinct texts of 8,000 characters, migrated into a
# workbook (a shared-string table of some 240 MB, each string over several CONTINUE records);
# then xlsdump --copy reads it and writes it back, against cp of the same file (best of RUNS):
#   migrate_long: ratio_copy_vs_cp=R copy_s=S cp_s=S migrate_s=S mb=M
long_cols=""
for c in 0 1 2 3 4 5 6 7 8 9; do
  long_cols="$long_cols, CONCAT(LPAD(seq, 5, '0'), 'C$c', REPEAT(SUBSTRING('abcdefghijklmnopqrstuvwxyz', 1 + (seq + $c) % 26, 1), 7993)) AS c$c"
done
sql -e "CREATE TABLE migbench.LongText AS SELECT ${long_cols#, } FROM migbench.seq_1_to_3000;"
t_long=""; t_copy=""; t_cp=""
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  rm -f "$work/long.xls"
  t_long="$t_long $(timed "$build/bin/transita-cli" migrate LongText --target "$work/long.xls")"
  rm -f "$work/long-copy.xls" "$work/long-cp.xls"
  t_copy="$t_copy $(timed "$build/bin/xlsdump" --copy "$work/long-copy.xls" "$work/long.xls")"
  t_cp="$t_cp $(timed cp "$work/long.xls" "$work/long-cp.xls")"
done
/usr/bin/python3 - "$work/long-copy.xls" <<'PY'
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_name('LongText')
assert sh.nrows == 3001 and sh.ncols == 10, (sh.nrows, sh.ncols)
value = sh.cell_value(3000, 9)
assert len(value) == 8000 and value.startswith('03000C9'), (len(value), value[:10])
PY
long_bytes=$(stat -c %s "$work/long.xls")
awk -v c="$(best $t_copy)" -v p="$(best $t_cp)" -v m="$(best $t_long)" -v b="$long_bytes" \
  'BEGIN { printf "migrate_long: ratio_copy_vs_cp=%.3f copy_s=%.3f cp_s=%.3f migrate_s=%.3f mb=%.1f\n", c / p, c, p, m, b / 1048576 }'
rm -f "$work/long.xls" "$work/long-copy.xls" "$work/long-cp.xls" "$TRANSITA_HOME/data_cache/LongText.data"
# ---- end of migrate_long ----------------------------------------------------------------------

# ---- migrate_memory_streaming: the same two migrations from a driver that streams ------------
# The test server's driver holds a whole result in memory (above), SQL Server's drivers stream
# it, so migrate_memory mixes the program's own memory with the stand-in driver's cache. Here
# the Narrow and Wide tables (the same VARCHAR(23) values) come from a private PostgreSQL
# cluster through its ODBC driver, psqlodbc (odbc-postgresql), registered as "SQL Server" in an
# odbcinst.ini of this run and set to UseDeclareFetch=1, Fetch=1000: a query then runs through
# a server-side cursor, 1,000 rows a round trip, and the driver holds one batch at a time.
#   migrate_memory_streaming_fetch: peak_mb_16k=M peak_mb_65k=M cached_peak_mb_16k=M cached_peak_mb_65k=M
#     peak memory of a raw fetch of the two tables (pyodbc, on the connection string the program
#     builds) with those options and without them (the driver then reads the whole result
#     first); with them the two peaks must lie within 2 MB of each other, or the run stops
#   migrate_memory_streaming: peak_mb_16k=M peak_mb_65k=M ratio=R source=psqlodbc-VERSION
#     peak memory of the two migrations; target, as for migrate_memory: the ratio at most 2
# The program connects with DRIVER={SQL Server};SERVER=...;DATABASE=...;UID=...;PWD=... and
# nothing else, so the options cannot travel in the connection string. psqlodbc reads them from
# the odbcinst.ini section named as the DRIVER keyword is written, braces included, so they sit
# in a section "[{SQL Server}]" beside the driver's own "[SQL Server]". It takes no port from
# there: libpq's PGPORT gives it. The cluster (initdb into a temporary folder, run as the user
# postgres when this script runs as root) listens on a free port of 127.0.0.1 and on a socket in
# that folder, and is stopped when the script ends. When a migration fails, the line says why:
#   migrate_memory_streaming: unavailable source=psqlodbc-VERSION reason: ...
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
# In /tmp whatever TMPDIR says: the socket path in it must stay short.
pgdir=$(mktemp -d /tmp/transita-bench-pg-XXXXXX)
pgpassword=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
printf '%s\n' "$pgpassword" >"$pgdir/password"
if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$pgdir"; fi
as_pg "$pgbin/initdb" -D "$pgdir/data" -U transita --pwfile="$pgdir/password" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 -N >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
rm -f "$pgdir/password"
attempt=0
while :; do
  attempt=$((attempt + 1))
  pgport=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$pgport -c unix_socket_directories=$pgdir -c fsync=off" \
    start >/dev/null 2>&1 && break
  # The port may have been taken between the probe and the bind: try another one.
  [ $attempt -lt 3 ] || { cat "$pgdir/server.log" >&2; exit 1; }
done
pgsql() {
  "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p "$pgport" -U transita "$@"
}
pg_columns() {  # the select list of the ten texts of row n
  list=""
  for c in 0 1 2 3 4 5 6 7 8 9; do
    list="$list, CAST('R' || LPAD(n::text, 5, '0') || 'C0$c distinct text' AS VARCHAR(23)) AS c$c"
  done
  echo "${list#, }"
}
pgsql -d postgres -c "CREATE DATABASE migbench"
pgsql -d migbench -c "CREATE TABLE \"Wide\" AS SELECT $(pg_columns) FROM generate_series(1, 65535) AS s(n) ORDER BY n;
  CREATE TABLE \"Narrow\" AS SELECT $(pg_columns) FROM generate_series(1, 16384) AS s(n) ORDER BY n;"
pgodbc=$work/pgodbc
mkdir -p "$pgodbc"
pgdriver=$(dpkg -L odbc-postgresql | grep '/psqlodbcw\.so$' | head -n 1)
pgversion=psqlodbc-$(dpkg-query -W -f='${Version}' odbc-postgresql | sed 's/^[0-9]*://; s/-[^-]*$//')
cat >"$pgodbc/odbcinst.ini" <<EOF
[SQL Server]
Description=psqlodbc standing in for the SQL Server driver: a driver that streams
Driver=$pgdriver

[{SQL Server}]
UseDeclareFetch=1
Fetch=1000
EOF
cat >"$pgodbc/cached.ini" <<EOF
[SQL Server]
Description=psqlodbc with its default options: the whole result is read before the first row
Driver=$pgdriver
EOF
pg_env() {  # command... -> runs it against the cluster, the drivers of $pgodbc/${INI:-odbcinst.ini}
  ODBCSYSINI="$pgodbc" ODBCINSTINI="${INI:-odbcinst.ini}" PGPORT="$pgport" TRANSITA_HOME="$work/pghome" \
    TRANSITA_SOURCE_PASSWORD="$pgpassword" "$@"
}
pg_fetch() {  # table -> peak kB of the raw fetch of its rows
  pg_env /usr/bin/python3 - "$1" <<'PY'
import os, resource, sys, pyodbc
connection = pyodbc.connect('DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=migbench;UID=transita;PWD='
                            + os.environ['TRANSITA_SOURCE_PASSWORD'], autocommit=True)
cursor = connection.cursor()
cursor.execute('select * from "%s"' % sys.argv[1])
rows = 0
while True:
    batch = cursor.fetchmany(1000)
    if not batch:
        break
    rows += len(batch)
assert rows == {'Narrow': 16384, 'Wide': 65535}[sys.argv[1]], rows
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
PY
}
fetch_narrow=$(pg_fetch Narrow)
fetch_wide=$(pg_fetch Wide)
cached_narrow=$(INI=cached.ini pg_fetch Narrow)
cached_wide=$(INI=cached.ini pg_fetch Wide)
awk -v a="$fetch_narrow" -v b="$fetch_wide" -v c="$cached_narrow" -v d="$cached_wide" 'BEGIN {
  printf "migrate_memory_streaming_fetch: peak_mb_16k=%.1f peak_mb_65k=%.1f cached_peak_mb_16k=%.1f cached_peak_mb_65k=%.1f\n",
    a / 1024, b / 1024, c / 1024, d / 1024 }'
[ $((fetch_wide - fetch_narrow)) -le 2048 ] ||
  { echo "run_migrate.sh: $pgversion does not stream here: the raw fetch's peak grows with the rows" >&2; exit 1; }
pg_ours() {  # table -> peak kB of its migration from the cluster (the workbook in $work/pg_TABLE.xls)
  rm -f "$work/pg_$1.xls"
  pg_env /usr/bin/time -v -o "$work/pgtime.txt" "$build/bin/transita-cli" migrate "$1" --target "$work/pg_$1.xls" \
    >"$work/pg.out" 2>&1 || return 1
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/pgtime.txt"
}
mkdir -p "$work/pghome"
streaming_reason=""
if ! pg_env "$build/bin/transita-cli" setup --provider "Microsoft OLE DB Provider for SQL Server" \
    --source-name 127.0.0.1 --user transita --database migbench --target "$work/pgsetup.xls" >"$work/pg.out" 2>&1; then
  streaming_reason="transita-cli setup failed: $(tail -n 1 "$work/pg.out")"
elif ! pg_narrow=$(pg_ours Narrow) || ! pg_wide=$(pg_ours Wide); then
  # The server's first complaint names the statement it refused.
  rejected=$(sed -n 's/.*STATEMENT:  //p' "$pgdir/server.log" | head -n 1)
  complaint=$(sed -n 's/.*ERROR:  //p' "$pgdir/server.log" | head -n 1)
  if [ -n "$rejected" ]; then
    streaming_reason="PostgreSQL refused the statement '$rejected' ($complaint)"
  else
    streaming_reason="the migration failed: $(tail -n 1 "$work/pg.out")"
  fi
fi
if [ -n "$streaming_reason" ]; then
  echo "migrate_memory_streaming: unavailable source=$pgversion reason: $streaming_reason"
else
  # Both workbooks hold the whole table: the header and every row.
  /usr/bin/python3 - "$work" <<'PY'
import sys, xlrd
for name, rows in (('Narrow', 16384), ('Wide', 65535)):
    book = xlrd.open_workbook('%s/pg_%s.xls' % (sys.argv[1], name), formatting_info=True)
    assert name in book.sheet_names(), book.sheet_names()
    sh = book.sheet_by_name(name)
    assert sh.nrows == rows + 1 and sh.ncols == 10, (name, sh.nrows, sh.ncols)
    assert sh.row_values(0) == ['c%d' % c for c in range(10)], sh.row_values(0)
    assert sh.cell_value(1, 0) == 'R00001C00 distinct text', sh.cell_value(1, 0)
    assert sh.cell_value(rows, 9) == 'R%05dC09 distinct text' % rows, sh.cell_value(rows, 9)
PY
  awk -v a="$pg_narrow" -v b="$pg_wide" -v s="$pgversion" 'BEGIN {
    printf "migrate_memory_streaming: peak_mb_16k=%.1f peak_mb_65k=%.1f ratio=%.3f source=%s\n", a / 1024, b / 1024, b / a, s }'
fi
# ---- end of migrate_memory_streaming ----------------------------------------------------------

# ---- migrate_typed: typed cells over all-text ----------------------------------------------
# The 65,535 x 10 table "Mixed" (five numeric columns: INT, BIGINT, DECIMAL(10,2), DOUBLE,
# DECIMAL(19,4); five texts) migrated with --typed and without, in one run, best of RUNS each:
#   migrate_typed: ratio_vs_text=R   (typed time / all-text time; target at most 1.1)
sql -e "SET SESSION max_recursive_iterations = 300000;
  CREATE TABLE migbench.Mixed AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 65535)
    SELECT n AS i, n * 1000003 AS b, CAST(n / 100 AS DECIMAL(10,2)) AS d, n / 7 AS f,
      CAST(n * 1.2345 AS DECIMAL(19,4)) AS m, CONCAT('R', LPAD(n, 5, '0'), 'C05 distinct text') AS t5,
      CONCAT('R', LPAD(n, 5, '0'), 'C06 distinct text') AS t6, CONCAT('R', LPAD(n, 5, '0'), 'C07 distinct text') AS t7,
      CONCAT('R', LPAD(n, 5, '0'), 'C08 distinct text') AS t8, CONCAT('R', LPAD(n, 5, '0'), 'C09 distinct text') AS t9
    FROM s;
  ALTER TABLE migbench.Mixed MODIFY f DOUBLE;"
mixed() {  # [--typed] -> seconds
  rm -f "$work/mixed.xls"
  start=$(now)
  "$build/bin/transita-cli" migrate Mixed "$@" --target "$work/mixed.xls" >"$work/mixed.out" 2>&1 ||
    { cat "$work/mixed.out" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc -l
}
t_mixed_text=""; t_mixed_typed=""
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  t_mixed_text="$t_mixed_text $(mixed)"
  t_mixed_typed="$t_mixed_typed $(mixed --typed)"
done
/usr/bin/python3 - "$work/mixed.xls" <<'PY'
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_name('Mixed')
assert sh.nrows == 65536 and sh.ncols == 10, (sh.nrows, sh.ncols)
assert [sh.cell_type(65535, c) for c in range(10)] == [2] * 5 + [1] * 5, sh.row_types(65535)
assert sh.cell_value(65535, 0) == 65535.0 and sh.cell_value(65535, 4) == 80902.9575, sh.row_values(65535)
PY
b_mixed_text=$(best $t_mixed_text); b_mixed_typed=$(best $t_mixed_typed)
echo "mixed table: all-text ${b_mixed_text}s, typed ${b_mixed_typed}s (best of $runs)"
awk -v y="$b_mixed_typed" -v x="$b_mixed_text" 'BEGIN { printf "migrate_typed: ratio_vs_text=%.3f\n", y / x }'
# ---- end of migrate_typed -------------------------------------------------------------------

b_ours=$(best $t_ours); b_ss=$(best $t_ssconvert); b_xlwt=$(best $t_xlwt); b_tall=$(best $t_tall)
echo "ours ${b_ours}s (peak $((peak_wide / 1024)) MB at 65,535 rows, $((peak_narrow / 1024)) MB at 16,384 rows), mariadb+ssconvert ${b_ss}s, mariadb+xlwt ${b_xlwt}s (best of $runs)"
awk -v t="$b_tall" -v o="$b_ours" -v p="$peak_tall" \
  'BEGIN { printf "migrate_tall: rows_per_s=%d ratio_vs_65535=%.3f peak_mb=%.1f\n", 200000 / t, (t / 200000) / (o / 65535), p / 1024 }'
awk -v o="$b_ours" -v s="$b_ss" -v x="$b_xlwt" -v p="$peak_wide" \
  'BEGIN { printf "migrate: rows_per_s=%d ratio_vs_ssconvert=%.3f ratio_vs_xlwt=%.3f peak_mb=%.1f\n", 65535 / o, o / s, o / x, p / 1024 }'
