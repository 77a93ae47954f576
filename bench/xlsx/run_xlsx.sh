#!/bin/sh
# The xlsx library benchmark: our SheetWriter against libxlsxwriter in constant-memory mode on
# the same 65,535 x 10 cells, best of RUNS (default 3) each, then our peak memory (/usr/bin/time
# -v) at 65,535 and at 1,000,000 rows: a streaming writer's peak stays flat as rows grow.
# The last line is the summary: the ratio is our time over libxlsxwriter's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-${TRANSITA_BUILD_DIR:-$root/build}}
runs=${RUNS:-3}
py=/usr/bin/python3
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target xlsx_bench >/dev/null
cmake --build "$build" --target libxlsxwriter_write >/dev/null 2>&1 || true
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
peak_kb() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
min() { if [ -z "$1" ]; then echo "$2"; else $py -c "print(min($1, $2))"; fi; }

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
echo "xlsx: ratio_vs_libxlsxwriter=$ratio peak_mb_65k=$($py -c "print('%.1f' % ($k65 / 1024))") peak_mb_1m=$($py -c "print('%.1f' % ($k1m / 1024))")"
