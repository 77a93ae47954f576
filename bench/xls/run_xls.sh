#!/bin/sh
# The workbook library benchmark: our writer and reader against python3-xlwt and python3-xlrd
# on the same 65,535 x 10 text cells, in one run. Each side runs RUNS times (default 3),
# interleaved, and its best time counts (the least disturbed by other load on the machine).
# Peak memory of our write and read comes from /usr/bin/time -v (the highest of the runs).
# The last line is the summary: ratios are our time over the peer's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-${TRANSITA_BUILD_DIR:-$root/build}}
runs=${RUNS:-3}
py=/usr/bin/python3
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! cmake --build "$build" --target xls_bench >/dev/null 2>&1; then
  [ -x "$build/bin/xls_bench" ] || { echo "cannot build xls_bench in $build" >&2; exit 1; }
  echo "warning: the build failed; using the xls_bench already in $build" >&2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

peak_kb() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
min() { if [ -z "$1" ]; then echo "$2"; else $py -c "print(min($1, $2))"; fi; }
max() { if [ -z "$1" ]; then echo "$2"; else $py -c "print(max($1, $2))"; fi; }

ours_write= xlwt_write= ours_read= xlrd_read= write_kb= read_kb=
i=0
while [ "$i" -lt "$runs" ]; do
  t=$(/usr/bin/time -v -o "$tmp/write.time" "$build/bin/xls_bench" write "$tmp/ours.xls")
  ours_write=$(min "$ours_write" "$t"); write_kb=$(max "$write_kb" "$(peak_kb "$tmp/write.time")")
  t=$($py "$here/xlwt_write.py" "$tmp/xlwt.xls"); xlwt_write=$(min "$xlwt_write" "$t")
  t=$(/usr/bin/time -v -o "$tmp/read.time" "$build/bin/xls_bench" read "$tmp/ours.xls" 2>/dev/null)
  ours_read=$(min "$ours_read" "$t"); read_kb=$(max "$read_kb" "$(peak_kb "$tmp/read.time")")
  t=$($py "$here/xlrd_read.py" "$tmp/ours.xls"); xlrd_read=$(min "$xlrd_read" "$t")
  i=$((i + 1))
done
# Keeping what a real-world workbook holds (formulas, charts, names) costs little beside the
# migration itself: one table of 10,000 rows into it, against the same into a plain workbook of
# the same sheets and values; best of the runs each.
# The workbook is the tests' copy (tests/data/xls); KEEP_WORKBOOK names another.
keep_src=${KEEP_WORKBOOK:-$root/tests/data/xls/poi_44861.xls}
[ -f "$keep_src" ] || { echo "no workbook at $keep_src" >&2; exit 1; }
"$build/bin/xls_bench" plain "$keep_src" "$tmp/plain.xls" >/dev/null
keep= plain=
i=0
while [ "$i" -lt "$runs" ]; do
  t=$("$build/bin/xls_bench" migrate "$keep_src" "$tmp/kept.xls"); keep=$(min "$keep" "$t")
  t=$("$build/bin/xls_bench" migrate "$tmp/plain.xls" "$tmp/plained.xls"); plain=$(min "$plain" "$t")
  i=$((i + 1))
done
echo "keep:  $(basename "$keep_src") + 10,000 rows ${keep}s; plain workbook of its values ${plain}s"
$py -c "print('xls_keep: ratio_vs_plain=%.3f' % ($keep / $plain))"

file_bytes=$(stat -c %s "$tmp/ours.xls")
xlwt_bytes=$(stat -c %s "$tmp/xlwt.xls")

echo "ours:  write ${ours_write}s (peak ${write_kb} KB)  read ${ours_read}s (peak ${read_kb} KB)  file ${file_bytes} bytes"
echo "xlwt:  write ${xlwt_write}s  file ${xlwt_bytes} bytes"
echo "xlrd:  read ${xlrd_read}s (of our file)"
$py - "$ours_write" "$xlwt_write" "$ours_read" "$xlrd_read" "$write_kb" "$read_kb" "$file_bytes" <<'PY'
import sys
ow, xw, orr, xr, wkb, rkb, fb = (float(a) for a in sys.argv[1:])
peak = max(wkb, rkb) / 1024.0
print('xls: ratio_vs_xlwt=%.3f ratio_vs_xlrd=%.3f peak_mb=%.1f file_mb=%.1f' % (ow / xw, orr / xr, peak, fb / 1048576.0))
PY
