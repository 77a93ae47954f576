#!/bin/sh
# The xlsx benchmarks. First the library alone: our SheetWriter against libxlsxwriter in
# constant-memory mode on the same 65,535 x 10 cells, best of RUNS (default 3) each, then our
# peak memory (/usr/bin/time -v) at 65,535 and at 1,000,000 rows:
#   xlsx_library: ratio_vs_libxlsxwriter=R peak_mb_65k=M peak_mb_1m=M
# Then the migration into an .xlsx: a table of 65,535 rows x 10 texts migrated by transita-cli
# (the task runner, the real providers, header formatting included) from the streaming source of
# the migration benchmark (a private PostgreSQL cluster through psqlodbc, registered as "SQL
# Server", reading through a cursor 1,000 rows a round trip; see bench/migrate/run_migrate.sh),
# timed end to end, beside the same cells written by libxlsxwriter in constant-memory mode
# (libxlsxwriter_write ... migration), openpyxl in write-only mode (openpyxl_write.py) and
# ssconvert converting the table's rows as TSV (from psql) into an .xlsx; best of RUNS each. Our
# peak memory is measured at 65,535 rows and at 1,000,000 rows (a table of the same texts, on
# one sheet). The last line is the summary (our time over theirs; targets: at most 1.0 against
# libxlsxwriter, the 1,000,000-row peak at most 1.2 times the 65,535-row one):
#   xlsx: ratio_vs_libxlsxwriter=R ratio_vs_openpyxl=R peak_mb_65k=M peak_mb_1m=M
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-${TRANSITA_BUILD_DIR:-$root/build}}
runs=${RUNS:-3}
py=/usr/bin/python3
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target xlsx_bench transita-cli >/dev/null
cmake --build "$build" --target libxlsxwriter_write >/dev/null 2>&1 || true
work=$(mktemp -d "${TMPDIR:-/tmp}/transita-bench-xlsx-XXXXXX")
pgdir=""
cleanup() {
  if [ -n "$pgdir" ]; then
    if [ -f "$pgdir/data/postmaster.pid" ]; then
      as_pg "$pgbin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$pgdir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
tmp=$work
peak_kb() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
min() { if [ -z "$1" ]; then echo "$2"; else $py -c "print(min($1, $2))"; fi; }
now() { date +%s.%N; }

# ---- the library alone ------------------------------------------------------------------------
ours= peer=
i=0
while [ "$i" -lt "$runs" ]; do
  ours=$(min "$ours" "$("$build/bin/xlsx_bench" 65535 "$tmp/ours.xlsx")")
  if [ -x "$build/bin/libxlsxwriter_write" ]; then
    peer=$(min "$peer" "$("$build/bin/libxlsxwriter_write" 65535 "$tmp/peer.xlsx")")
  fi
  i=$((i + 1))
done
/usr/bin/time -v -o "$tmp/65k.time" "$build/bin/xlsx_bench" 65535 "$tmp/65k.xlsx" >/dev/null
/usr/bin/time -v -o "$tmp/1m.time" "$build/bin/xlsx_bench" 1000000 "$tmp/1m.xlsx" >/dev/null
k65=$(peak_kb "$tmp/65k.time")
k1m=$(peak_kb "$tmp/1m.time")
echo "ours 65535x10: ${ours}s, $(stat -c %s "$tmp/ours.xlsx") bytes"
[ -n "$peer" ] && echo "libxlsxwriter (constant memory) 65535x10: ${peer}s, $(stat -c %s "$tmp/peer.xlsx") bytes"
ratio=$([ -n "$peer" ] && $py -c "print('%.2f' % ($ours / $peer))" || echo "n/a")
echo "xlsx_library: ratio_vs_libxlsxwriter=$ratio peak_mb_65k=$($py -c "print('%.1f' % ($k65 / 1024))") peak_mb_1m=$($py -c "print('%.1f' % ($k1m / 1024))")"
rm -f "$tmp"/*.xlsx

# ---- the migration into an .xlsx ----------------------------------------------------------------
for p in postgresql odbc-postgresql; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { echo "run_xlsx.sh: the streaming source needs $p: sudo apt-get install --no-install-recommends $p" >&2; exit 1; }
done
# The cluster, as bench/migrate/run_migrate.sh starts it.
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
  CREATE TABLE \"Million\" AS SELECT $(pg_columns) FROM generate_series(1, 1000000) AS s(n) ORDER BY n;"
pgodbc=$work/pgodbc
mkdir -p "$pgodbc" "$work/pghome"
pgdriver=$(dpkg -L odbc-postgresql | grep '/psqlodbcw\.so$' | head -n 1)
cat >"$pgodbc/odbcinst.ini" <<EOF
[SQL Server]
Description=psqlodbc standing in for the SQL Server driver: a driver that streams
Driver=$pgdriver

[{SQL Server}]
UseDeclareFetch=1
Fetch=1000
EOF
pg_env() {
  ODBCSYSINI="$pgodbc" ODBCINSTINI=odbcinst.ini PGPORT="$pgport" TRANSITA_HOME="$work/pghome" \
    TRANSITA_SOURCE_PASSWORD="$pgpassword" "$@"
}
pg_env "$build/bin/transita-cli" setup --provider "Microsoft OLE DB Provider for SQL Server" \
  --source-name 127.0.0.1 --user transita --database migbench --target "$work/setup.xlsx" >"$work/pg.out" 2>&1 ||
  { cat "$work/pg.out" >&2; exit 1; }
migrate() {  # table -> seconds; peak kB in $work/peak, the workbook in $work/mig.xlsx
  rm -f "$work/mig.xlsx"
  start=$(now)
  pg_env /usr/bin/time -v -o "$work/mig.time" "$build/bin/transita-cli" migrate "$1" --target "$work/mig.xlsx" \
    >"$work/mig.out" 2>&1 || { cat "$work/mig.out" >&2; exit 1; }
  end=$(now)
  peak_kb "$work/mig.time" >"$work/peak"
  $py -c "print($end - $start)"
}
t_ours= t_lxw= t_opx= t_ssc=
i=0
while [ "$i" -lt "$runs" ]; do
  t_ours=$(min "$t_ours" "$(migrate Wide)")
  k65=$(cat "$work/peak")
  if [ -x "$build/bin/libxlsxwriter_write" ]; then
    t_lxw=$(min "$t_lxw" "$("$build/bin/libxlsxwriter_write" 65536 "$work/lxw.xlsx" migration)")
  fi
  t_opx=$(min "$t_opx" "$($py "$here/openpyxl_write.py" 65536 "$work/opx.xlsx")")
  start=$(now)
  pgsql -d migbench -c "COPY \"Wide\" TO STDOUT WITH (FORMAT text, HEADER true)" >"$work/wide.tsv"
  ssconvert --import-encoding=UTF-8 --export-type=Gnumeric_Excel:xlsx2 "$work/wide.tsv" "$work/ssc.xlsx" >/dev/null 2>&1
  end=$(now)
  t_ssc=$(min "$t_ssc" "$($py -c "print($end - $start)")")
  i=$((i + 1))
done
# Every route wrote the whole table.
$py - "$work/mig.xlsx" "$work/opx.xlsx" "$work/ssc.xlsx" <<'PY'
import sys
from openpyxl import load_workbook
for path in sys.argv[1:]:
    ws = load_workbook(path, read_only=True).worksheets[-1]
    rows = sum(1 for _ in ws.iter_rows(values_only=True))
    assert rows == 65536, (path, rows)
PY
migrate Million >/dev/null
k1m=$(cat "$work/peak")
grep -q "\[Million\] 1000000 records converted, convertion completed SUCCESSFULLY!" "$work/mig.out" ||
  { echo "run_xlsx.sh: the 1,000,000-row migration did not complete" >&2; tail -n 5 "$work/mig.out" >&2; exit 1; }
echo "migration 65535x10 into .xlsx: ${t_ours}s (ours), ${t_lxw:-n/a}s (libxlsxwriter constant memory), ${t_opx}s (openpyxl write-only), ${t_ssc}s (psql + ssconvert)"
echo "peak memory: $((k65 / 1024)) MB at 65,535 rows, $((k1m / 1024)) MB at 1,000,000 rows (ratio $($py -c "print('%.2f' % ($k1m / $k65))"))"
r_lxw=$([ -n "$t_lxw" ] && $py -c "print('%.2f' % ($t_ours / $t_lxw))" || echo "n/a")
r_opx=$($py -c "print('%.2f' % ($t_ours / $t_opx))")
r_ssc=$($py -c "print('%.2f' % ($t_ours / $t_ssc))")
echo "xlsx_migration: ratio_vs_ssconvert=$r_ssc"
echo "xlsx: ratio_vs_libxlsxwriter=$r_lxw ratio_vs_openpyxl=$r_opx peak_mb_65k=$($py -c "print('%.1f' % ($k65 / 1024))") peak_mb_1m=$($py -c "print('%.1f' % ($k1m / 1024))")"
