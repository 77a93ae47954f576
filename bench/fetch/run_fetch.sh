#!/bin/sh
# The fetch benchmark: 100,000 rows x 10 columns read as text through the data access layer and
# through a plain ODBC loop, in one run, against the test database server, which the program
# starts itself (and stops afterwards here). The last line is the summary.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -x "$build/bin/fetch_bench" ] || [ -n "${REBUILD:-}" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target fetch_bench >/dev/null
fi
dir=${BENCH_DB_DIR:-$build/benchdb}
trap '"$root/tests/fixtures/testdb" stop "$dir" >/dev/null 2>&1 || true' EXIT
"$build/bin/fetch_bench" "$dir"
