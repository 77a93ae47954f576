#!/usr/bin/python3
"""Reads a compound file with two independent readers (xlrd's compdoc module and olefile) and
checks every named stream against the expected bytes in EXPECT_DIR/expect-<index>.

usage: check_streams.py FILE EXPECT_DIR NAME...
"""
import io
import os
import sys

import olefile
import xlrd.compdoc


def main():
    path, expect_dir, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = open(path, "rb").read()
    log = io.StringIO()
    doc = xlrd.compdoc.CompDoc(data, logfile=log)
    ole = olefile.OleFileIO(path)
    listed = sorted(entry[0] for entry in ole.listdir(streams=True, storages=False))
    failures = []
    if listed != sorted(names):
        failures.append("olefile lists %r, expected %r" % (listed, sorted(names)))
    for index, name in enumerate(names):
        expected = open(os.path.join(expect_dir, "expect-%d" % index), "rb").read()
        got = doc.get_named_stream(name)
        if got != expected:
            failures.append("xlrd: stream %r has %s bytes, expected %d"
                            % (name, None if got is None else len(got), len(expected)))
        got = ole.openstream(name).read()
        if got != expected:
            failures.append("olefile: stream %r has %d bytes, expected %d"
                            % (name, len(got), len(expected)))
    if "WARNING" in log.getvalue():
        failures.append("xlrd warned: " + log.getvalue())
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
