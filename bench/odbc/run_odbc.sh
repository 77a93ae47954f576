#!/bin/sh
# The ODBC driver benchmark: the workbook ODBC driver against SQLite's ODBC driver through
# python3-pyodbc (odbc_bench.py), and the driver's SELECT against python3-xlrd reading the same
# workbook; the query engine's statements against SQLite's driver (odbc_query, below).
# RUNS runs (default 3); each side's best time counts (the least disturbed by other load).
# Besides the summary:
#   odbc_autocommit: rows_per_s=N ratio_vs_sqliteodbc=R   2,000 INSERTs in auto-commit, each
#     durable when it returns: our rows per second, and over SQLite's driver's (target at least 1)
#   odbc_threads: ratio_vs_processes=R   ten connections reading the 65,535-row workbook (each
#     connects and reads every row, three times), in ten threads of one process over in ten
#     processes (odbc_parallel; target at most 1.2)
# The last line is the summary: ratios are our time over the peer's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-${TRANSITA_BUILD_DIR:-$root/build}}
runs=${RUNS:-3}
py=/usr/bin/python3
sqlite=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[ -f "$sqlite" ] || { echo "SQLite's ODBC driver is missing (Debian package libsqliteodbc)" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target transita_xlsodbc odbc_parallel >/dev/null
driver="$build/lib/libtransita_xlsodbc.so"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best=""
i=0
while [ "$i" -lt "$runs" ]; do
  rm -rf "$tmp/run" && mkdir "$tmp/run"
  line=$($py "$here/odbc_bench.py" "$driver" "$sqlite" "$tmp/run")
  # Ten connections side by side on the workbook the run wrote, as threads and as processes.
  for mode in threads processes; do
    out=$(ODBCSYSINI="$tmp/run" "$build/bin/odbc_parallel" 10 "$mode" \
      "Driver={Workbook};DBQ=$tmp/run/bench.xls;ReadOnly=1" "SELECT * FROM T" 3)
    line="$line parallel_$mode=$(echo "$out" | sed -n 's/^seconds=\([0-9.]*\).*/\1/p')"
  done
  echo "run $((i + 1)): $line"
  best=$($py - "$best" "$line" <<'PY'
import sys
def parse(s):
    return dict((k, float(v)) for k, v in (p.split("=") for p in s.split())) if s else {}
a, b = parse(sys.argv[1]), parse(sys.argv[2])
print(" ".join("%s=%.4f" % (k, min(a.get(k, v), v)) for k, v in b.items()))
PY
)
  i=$((i + 1))
done
echo "best: $best"

# ---- odbc_query: the query engine against SQLite's own ODBC driver --------------------------
# ORDER BY, GROUP BY with SUM, a join of two 65,535-row tables on their key and an UPDATE of a
# tenth of the rows, each the best of RUNS (odbc_query.py); the ratio is our total time over
# theirs (target at most 1.0), then each statement's:
#   odbc_query: ratio_vs_sqliteodbc=R order=R group=R join=R update=R
rm -rf "$tmp/query" && mkdir "$tmp/query"
query=$(RUNS=$runs $py "$here/odbc_query.py" "$driver" "$sqlite" "$tmp/query")
echo "query: $query"
$py - "$query" <<'PY'
import sys
t = dict((k, float(v)) for k, v in (p.split("=") for p in sys.argv[1].split()))
names = ["order", "group", "join", "update"]
ours = sum(t[n + "_ours"] for n in names)
theirs = sum(t[n + "_sqlite"] for n in names)
print("odbc_query: ratio_vs_sqliteodbc=%.2f " % (ours / theirs) +
      " ".join("%s=%.2f" % (n, t[n + "_ours"] / t[n + "_sqlite"]) for n in names))
PY
# ---- end of odbc_query ----------------------------------------------------------------------

$py - "$best" <<'PY'
import sys
t = dict((k, float(v)) for k, v in (p.split("=") for p in sys.argv[1].split()))
print("odbc_autocommit: rows_per_s=%d ratio_vs_sqliteodbc=%.2f" % (2000 / t["auto_ours"], t["auto_sqlite"] / t["auto_ours"]))
print("odbc_threads: ratio_vs_processes=%.2f" % (t["parallel_threads"] / t["parallel_processes"]))
print("odbc: ratio_insert_vs_sqliteodbc=%.2f ratio_select_vs_sqliteodbc=%.2f ratio_select_vs_xlrd=%.2f" % (
    t["insert_ours"] / t["insert_sqlite"], t["select_ours"] / t["select_sqlite"], t["select_ours"] / t["xlrd"]))
PY
