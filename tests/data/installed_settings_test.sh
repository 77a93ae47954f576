#!/usr/bin/env bash
# An installed transita-cli (cmake --install into a temporary prefix: bin/ beside
# share/doc/transita) keeps its settings in the user's XDG folders and says so in --help, reads
# a migrator.cfg of its program directory while the user has none, and writes nothing there;
# TRANSITA_HOME and --home still put everything in one folder; the build's own program keeps
# its settings beside itself.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cli=$prefix/bin/transita-cli
unset TRANSITA_HOME XDG_CONFIG_HOME XDG_DATA_HOME
export HOME=$tmp/home
mkdir -p "$HOME"
fail=0

expect() {  # expect NAME TEXT OUTPUT
  if ! grep -qF -- "$2" <<<"$3"; then
    printf '%s: expected\n  %s\nin\n%s\n' "$1" "$2" "$3" >&2
    fail=1
  fi
}

out=$(XDG_CONFIG_HOME=$tmp/cfg "$cli" --help)
expect "installed, XDG_CONFIG_HOME set" "Settings (migrator.cfg, Condition.cfg): $tmp/cfg/transita/" "$out"
expect "installed, XDG_DATA_HOME unset" "Work folders (data_cache, backup): $HOME/.local/share/transita/" "$out"
expect "installed, program directory" "Settings files in $prefix/bin/ are read until you have your own." "$out"
out=$(XDG_CONFIG_HOME=relative/cfg XDG_DATA_HOME= "$cli" migrate --help)
expect "installed, XDG relative" "Settings (migrator.cfg, Condition.cfg): $HOME/.config/transita/" "$out"
expect "installed, XDG empty" "Work folders (data_cache, backup): $HOME/.local/share/transita/" "$out"
mkdir "$tmp/portable"
out=$(TRANSITA_HOME=$tmp/portable "$cli" --help)
expect "TRANSITA_HOME" "work folders (data_cache, backup): $tmp/portable/ (TRANSITA_HOME)" "$out"
out=$("$cli" --home "$tmp/portable" --help)
expect "--home" "work folders (data_cache, backup): $tmp/portable/ (TRANSITA_HOME)" "$out"
out=$("$build/bin/transita-cli" --help)
expect "build folder" "work folders (data_cache, backup): $build/bin/ (the program directory)" "$out"

# Which migrator.cfg a run reads: none (the user's folder is named), the program directory's,
# then the user's own copy.
export XDG_CONFIG_HOME=$tmp/cfg
run_test() { "$cli" test 2>&1 >/dev/null && echo "exit 0" || echo "exit $?"; }
out=$(run_test)
expect "no settings" "$tmp/cfg/transita/./migrator.cfg: no settings file" "$out"
expect "no settings, status" "exit 2" "$out"
printf '[Config]\nConfig=false\n' >"$prefix/bin/migrator.cfg"
out=$(run_test)
expect "program directory's file" "$prefix/bin/./migrator.cfg: Config is not \"true\"" "$out"
mkdir -p "$tmp/cfg/transita"
printf '[Config]\nConfig=false\n' >"$tmp/cfg/transita/migrator.cfg"
out=$(run_test)
expect "user's file" "$tmp/cfg/transita/./migrator.cfg: Config is not \"true\"" "$out"

written=$(cd "$prefix/bin" && ls -A | sort | tr '\n' ' ')
[ "$written" = "migrator.cfg transita transita-cli " ] ||
  { echo "the program directory holds: $written" >&2; fail=1; }
exit $fail
