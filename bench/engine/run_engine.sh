#!/bin/sh
# The workbook SQL engine benchmark: 65,535 migration INSERTs and a save, against sqlite3 doing
# the same statements in memory in one transaction, in one run; peak memory from
# /usr/bin/time -v. The last line is the summary.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -x "$build/bin/engine_bench" ] || [ -n "${REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target engine_bench >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/time -v -o "$tmp/time" "$build/bin/engine_bench" "$tmp/bench.xls" >"$tmp/out"
peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$tmp/time")
head -n -1 "$tmp/out"
echo "peak memory of the whole run (both sides): ${peak} KB"
tail -n 1 "$tmp/out"
