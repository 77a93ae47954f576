#!/usr/bin/env bash
# cmake --install into a temporary prefix puts exactly the files of installed_files.sh there;
# the icons are PNG files of their size, the programs are executable and the driver is the
# built one.
set -euo pipefail
build=$1
libdir=$2
source=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$("$source/tests/data/installed_files.sh" "$libdir" "$source")

fail=0
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
missing=$(comm -23 <(echo "$expected") <(echo "$installed"))
extra=$(comm -13 <(echo "$expected") <(echo "$installed"))
if [ -n "$missing" ]; then
  printf 'not installed:\n%s\n' "$missing" >&2
  fail=1
fi
if [ -n "$extra" ]; then
  printf 'installed but not expected:\n%s\n' "$extra" >&2
  fail=1
fi

for f in bin/transita bin/transita-cli; do
  [ -x "$prefix/$f" ] || { echo "$f is not executable" >&2; fail=1; }
done
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/io.github.transita.Transita.png"
  [ -f "$png" ] || continue
  got=$(file -b "$png")
  case "$got" in
    "PNG image data, $size x $size,"*) ;;
    *) echo "$png: $got, expected a $size x $size PNG" >&2; fail=1 ;;
  esac
done
cmp -s "$build/lib/libtransita_xlsodbc.so" "$prefix/$libdir/odbc/libtransita_xlsodbc.so" ||
  { echo "the installed ODBC driver differs from the built one" >&2; fail=1; }
exit $fail
