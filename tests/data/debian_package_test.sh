#!/usr/bin/env bash
# scripts/package makes a Debian package of the build: dpkg-deb lists exactly the files of the
# install tree under /usr plus Debian's copyright and changelog, with the man page compressed
# and the binaries stripped, the doc-base registration of the manual and the lintian overrides
# beside them; the dependencies come from the linked libraries; the maintainer scripts register
# the workbook driver with unixODBC and remove it again; lintian reports no error and no warning
# but those named below. Without the Debian tools: skipped (77), or failed on CI (tests/support/missing_tool.sh).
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
  echo "usr/share/doc-base/transita"
  echo "usr/share/lintian/overrides/transita"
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

# The maintainer scripts in a scratch root of unixODBC's (ODBCSYSINI): configure registers the
# workbook driver under its three names with the package's library, a second configure (an upgrade)
# keeps one registration each, a registration of the user's own under another name stays, and
# remove and purge leave nothing of ours.
dpkg-deb -e "$package" "$out/control"
scratch=$out/odbc
mkdir -p "$scratch"
printf '[Mine]\nDriver = /opt/mine/libmine.so\n' >"$scratch/odbcinst.ini"
driver="/usr/$libdir/odbc/libtransita_xlsodbc.so"
registrations() { grep -c "^Driver *= *$driver\$" "$scratch/odbcinst.ini" || true; }
[ "$(cat "$out/control/triggers" 2>/dev/null)" = "interest-noawait /usr/$libdir/odbc" ] ||
  { echo "no file trigger on /usr/$libdir/odbc: $(cat "$out/control/triggers" 2>&1)" >&2; fail=1; }
for step in "postinst configure" "postinst configure 1.0-1" "postinst triggered /usr/$libdir/odbc" "postrm upgrade 1.0-1" \
  "postrm remove" "postrm purge"; do
  set -- $step
  ODBCSYSINI=$scratch "$out/control/$1" "${@:2}" || { echo "$step failed" >&2; fail=1; }
  case "$step" in
    "postinst "* | "postrm upgrade"*) want=3 ;;
    *) want=0 ;;
  esac
  [ "$(registrations)" = "$want" ] ||
    { printf '%s: %s registrations of %s, not %s:\n' "$step" "$(registrations)" "$driver" "$want" >&2;
      cat "$scratch/odbcinst.ini" >&2; fail=1; }
  if [ "$want" = 3 ]; then
    for name in "Microsoft Excel Driver (*.xls)" "Driver do Microsoft Excel(*.xls)" \
      "Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)"; do
      [ "$(grep -cxF "[$name]" "$scratch/odbcinst.ini")" = 1 ] || { echo "$step: [$name] not once" >&2; fail=1; }
    done
  fi
  grep -q '^\[Mine\]' "$scratch/odbcinst.ini" || { echo "$step removed the user's own driver" >&2; fail=1; }
  # FreeTDS's driver (when installed) is "SQL Server" while the package is there.
  if ls /usr/lib/*/odbc/libtdsodbc.so >/dev/null 2>&1; then
    tds=$(grep -c 'registered as SQL Server by the transita package' "$scratch/odbcinst.ini" || true)
    [ "$tds" = "$((want / 3))" ] || { echo "$step: FreeTDS as \"SQL Server\" $tds times" >&2; fail=1; }
  fi
done
# A "SQL Server" the administrator registered is neither replaced nor removed.
printf '[SQL Server]\nDriver = /opt/theirs/libsql.so\n' >>"$scratch/odbcinst.ini"
ODBCSYSINI=$scratch "$out/control/postinst" configure && ODBCSYSINI=$scratch "$out/control/postrm" purge ||
  { echo "the scripts failed beside an administrator's SQL Server" >&2; fail=1; }
grep -q '^Driver *= */opt/theirs/libsql.so' "$scratch/odbcinst.ini" &&
  ! grep -q 'by the transita package' "$scratch/odbcinst.ini" ||
  { echo "an administrator's SQL Server was changed:" >&2; cat "$scratch/odbcinst.ini" >&2; fail=1; }

# lintian: no error, and no warning but the one of a first upload and those of the build's own
# flags (this packages the test build; scripts/package's own build takes dpkg-buildflags).
lint=$(lintian --no-cfg "$package" 2>&1 || true)
if grep -q '^E: ' <<<"$lint"; then
  printf 'lintian reports errors:\n%s\n' "$lint" >&2
  fail=1
fi
warnings=$(grep '^W: ' <<<"$lint" | grep -v -e 'initial-upload-closes-no-bugs' -e ' hardening-no-' || true)
[ -z "$warnings" ] || { printf 'lintian warns:\n%s\n' "$warnings" >&2; fail=1; }
printf 'lintian:\n%s\n' "$lint"
exit $fail
