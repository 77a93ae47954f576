#!/usr/bin/python3
"""One run of the ODBC benchmark: through python3-pyodbc, the workbook ODBC driver and SQLite's
ODBC driver (libsqliteodbc) do the same work, 65,535 parameterised INSERTs of 10 texts
(executemany, one commit), then a SELECT of all rows in a new process (connecting included, so
the workbook is read from its file), then 2,000 INSERTs of 10 texts in auto-commit, each durable
when it returns, into a new table of a new file; python3-xlrd reads the workbook the driver wrote.
Prints "insert_ours=S insert_sqlite=S select_ours=S select_sqlite=S xlrd=S auto_ours=S
auto_sqlite=S" (seconds).
Usage: odbc_bench.py DRIVER_LIBRARY SQLITE_ODBC_LIBRARY WORK_DIR [ROWS]
       odbc_bench.py --select CONNECTION_STRING ROWS   (the SELECT's process: prints its seconds)"""
import os
import subprocess
import sys
import time

if sys.argv[1] == "--select":
    import pyodbc
    connection_string, rows = sys.argv[2], int(sys.argv[3])
    start = time.perf_counter()
    cnxn = pyodbc.connect(connection_string)
    got = cnxn.cursor().execute("SELECT * FROM T").fetchall()
    selected = time.perf_counter() - start
    assert len(got) == rows and got[-1][0] == "r%05dc0 text 0" % (rows - 1), "the rows read back differ"
    cnxn.close()
    print("%.6f" % selected)
    sys.exit(0)

driver, sqlite, work = sys.argv[1:4]
rows = int(sys.argv[4]) if len(sys.argv) > 4 else 65535
auto_rows = 2000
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
    cnxn.close()
    # The SELECT in a process of its own: it connects and reads what the file holds.
    selected = float(subprocess.check_output([sys.executable, __file__, "--select", connection_string, str(rows)]))
    return inserted, selected


def autocommit(connection_string):
    """2,000 INSERTs, each acknowledged only once it is durable."""
    cnxn = pyodbc.connect(connection_string, autocommit=True)
    cur = cnxn.cursor()
    cur.execute("CREATE TABLE A (%s)" % columns)
    start = time.perf_counter()
    for row in data[:auto_rows]:
        cur.execute(insert.replace("INTO T", "INTO A"), row)
    elapsed = time.perf_counter() - start
    assert cur.execute("SELECT COUNT(*) FROM A").fetchone()[0] == auto_rows
    cnxn.close()
    return elapsed


book = os.path.join(work, "bench.xls")
w = xlwt.Workbook()
w.add_sheet("Sheet1")
w.save(book)
ours = run("Driver={Workbook};DBQ=%s;ReadOnly=0" % book)
theirs = run("Driver={SQLite3};Database=%s" % os.path.join(work, "bench.db"))
auto_book = os.path.join(work, "auto.xls")
w = xlwt.Workbook()
w.add_sheet("Sheet1")
w.save(auto_book)
auto_ours = autocommit("Driver={Workbook};DBQ=%s;ReadOnly=0" % auto_book)
auto_theirs = autocommit("Driver={SQLite3};Database=%s" % os.path.join(work, "auto.db"))
start = time.perf_counter()
sheet = xlrd.open_workbook(book).sheet_by_name("T")
values = [sheet.row_values(r) for r in range(1, sheet.nrows)]
read = time.perf_counter() - start
assert len(values) == rows and tuple(values[-1]) == data[-1], "xlrd reads other rows"
print("insert_ours=%.4f insert_sqlite=%.4f select_ours=%.4f select_sqlite=%.4f xlrd=%.4f auto_ours=%.4f auto_sqlite=%.4f"
      % (ours[0], theirs[0], ours[1], theirs[1], read, auto_ours, auto_theirs))
