#!/usr/bin/python3
"""One run of the ODBC benchmark: through python3-pyodbc, the workbook ODBC driver and SQLite's
ODBC driver (libsqliteodbc) do the same work, 65,535 parameterised INSERTs of 10 texts
(executemany, one commit) and then a SELECT of all rows; python3-xlrd reads the workbook the
driver wrote. Prints "insert_ours=S insert_sqlite=S select_ours=S select_sqlite=S xlrd=S".
Usage: odbc_bench.py DRIVER_LIBRARY SQLITE_ODBC_LIBRARY WORK_DIR [ROWS]"""
import os
import sys
import time

driver, sqlite, work = sys.argv[1:4]
rows = int(sys.argv[4]) if len(sys.argv) > 4 else 65535
with open(os.path.join(work, "odbcinst.ini"), "w") as f:
    f.write("[Workbook]\nDriver = %s\n[SQLite3]\nDriver = %s\n" % (driver, sqlite))
os.environ["ODBCSYSINI"] = work
os.environ["HOME"] = work

import pyodbc  # noqa: E402
import xlrd  # noqa: E402
import xlwt  # noqa: E402

data = [tuple("r%05dc%d text %d" % (i, c, i * c) for c in range(10)) for i in range(rows)]
columns = ", ".join("C%d VARCHAR(255)" % c for c in range(10))
insert = "INSERT INTO T VALUES (%s)" % ", ".join("?" * 10)


def run(connection_string):
    cnxn = pyodbc.connect(connection_string)
    cur = cnxn.cursor()
    cur.execute("CREATE TABLE T (%s)" % columns)
    cnxn.commit()
    start = time.perf_counter()
    cur.executemany(insert, data)
    cnxn.commit()
    inserted = time.perf_counter() - start
    start = time.perf_counter()
    got = cur.execute("SELECT * FROM T").fetchall()
    selected = time.perf_counter() - start
    assert len(got) == rows and tuple(got[-1]) == data[-1], "the rows read back differ"
    cnxn.close()
    return inserted, selected


book = os.path.join(work, "bench.xls")
w = xlwt.Workbook()
w.add_sheet("Sheet1")
w.save(book)
ours = run("Driver={Workbook};DBQ=%s;ReadOnly=0" % book)
theirs = run("Driver={SQLite3};Database=%s" % os.path.join(work, "bench.db"))
start = time.perf_counter()
sheet = xlrd.open_workbook(book).sheet_by_name("T")
values = [sheet.row_values(r) for r in range(1, sheet.nrows)]
read = time.perf_counter() - start
assert len(values) == rows and tuple(values[-1]) == data[-1], "xlrd reads other rows"
print("insert_ours=%.4f insert_sqlite=%.4f select_ours=%.4f select_sqlite=%.4f xlrd=%.4f"
      % (ours[0], theirs[0], ours[1], theirs[1], read))
