#!/usr/bin/env bash
# scripts/package makes a Debian package of the build: dpkg-deb lists exactly the files of the
# install tree under /usr plus Debian's copyright and changelog, with the man page compressed
# and the binaries stripped; the dependencies come from the linked libraries; lintian reports
# no error. Without the Debian tools: skipped (77), or failed on CI (tests/support/missing_tool.sh).
set -euo pipefail
build=$1
libdir=$2
source=$3
. "$source/tests/support/missing_tool.sh"
require_tool dpkg-deb "dpkg-deb (package dpkg)"
require_tool dpkg-shlibdeps "dpkg-shlibdeps (package dpkg-dev)"
require_tool lintian "lintian (package lintian)"
require_tool file "file (package file)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
package=$("$source/scripts/package" --build "$build" --output "$out")
fail=0

# The install tree under /usr, the man page compressed, and Debian's two files.
expected=$({
  "$source/tests/data/installed_files.sh" "$libdir" "$source" | sed 's|^|usr/|; s|\(/man/man[1-9]/.*\.[1-9]\)$|\1.gz|'
  echo "usr/share/doc/transita/copyright"
  echo "usr/share/doc/transita/changelog.Debian.gz"
} | sort)
listed=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
missing=$(comm -23 <(echo "$expected") <(echo "$listed"))
extra=$(comm -13 <(echo "$expected") <(echo "$listed"))
[ -z "$missing" ] || { printf 'not in the package:\n%s\n' "$missing" >&2; fail=1; }
[ -z "$extra" ] || { printf 'in the package but not expected:\n%s\n' "$extra" >&2; fail=1; }

depends=$(dpkg-deb -f "$package" Depends)
for lib in libqt6widgets6 libodbc2 libsodium23; do
  grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends" >&2; fail=1; }
done
[ "$(dpkg-deb -f "$package" Package Section Maintainer | tr '\n' '|')" = \
  "Package: transita|Section: database|Maintainer: Quillon <transita@quillon.example>|" ] ||
  { echo "control fields:" >&2; dpkg-deb -f "$package" >&2; fail=1; }

dpkg-deb -x "$package" "$out/tree"
for f in usr/bin/transita usr/bin/transita-cli "usr/$libdir/odbc/libtransita_xlsodbc.so"; do
  case "$(file -b "$out/tree/$f")" in
    *", stripped"*) ;;
    *) echo "$f is not stripped: $(file -b "$out/tree/$f")" >&2; fail=1 ;;
  esac
done

lint=$(lintian --no-cfg "$package" 2>&1 || true)
if grep -q '^E: ' <<<"$lint"; then
  printf 'lintian reports errors:\n%s\n' "$lint" >&2
  fail=1
fi
printf 'lintian:\n%s\n' "$lint"
exit $fail
