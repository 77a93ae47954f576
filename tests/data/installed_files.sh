#!/usr/bin/env bash
# Prints the files cmake --install puts below its prefix, one a line, sorted: the install tree
# that install_tree_test.sh and debian_package_test.sh expect.
# Usage: installed_files.sh LIBDIR SOURCE_DIR
set -euo pipefail
libdir=$1
source=$2
{
  echo "bin/transita"
  echo "bin/transita-cli"
  echo "$libdir/odbc/libtransita_xlsodbc.so"
  echo "share/applications/io.github.transita.Transita.desktop"
  echo "share/metainfo/io.github.transita.Transita.metainfo.xml"
  echo "share/icons/hicolor/scalable/apps/io.github.transita.Transita.svg"
  echo "share/man/man1/transita.1"
  echo "share/man/man1/transita-cli.1"
  for size in 16 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/io.github.transita.Transita.png"
  done
  # Every page and picture of the manual goes along.
  (cd "$source/docs/manual" && find . -type f | sed 's|^\./|share/doc/transita/manual/|')
} | sort -u
