#!/usr/bin/python3
"""The query part of the ODBC benchmark: through python3-pyodbc, the workbook ODBC driver and
SQLite's ODBC driver (libsqliteodbc) answer the same four statements over the same two tables
of ROWS rows (default 65,535), each written by the driver itself: an ORDER BY of one table, a
GROUP BY with SUM, a join of the two on their key, and an UPDATE of a tenth of the rows (the
statement, in a transaction; the commit after it is not timed, as the durability of a commit
is not the query engine's). Every statement runs RUNS times (default 3) on each side; the best
time counts. Both sides must give the same rows. Prints one line of seconds per side and
statement: "order_ours=S order_sqlite=S group_ours=S ... update_sqlite=S".
Usage: odbc_query.py DRIVER_LIBRARY SQLITE_ODBC_LIBRARY WORK_DIR [ROWS]"""
import os
import sys
import time

driver, sqlite, work = sys.argv[1:4]
rows = int(sys.argv[4]) if len(sys.argv) > 4 else 65535
runs = int(os.environ.get("RUNS", "3"))
with open(os.path.join(work, "odbcinst.ini"), "w") as f:
    f.write("[Workbook]\nDriver = %s\n[SQLite3]\nDriver = %s\n" % (driver, sqlite))
os.environ["ODBCSYSINI"] = work
os.environ["HOME"] = work

import pyodbc  # noqa: E402
import xlwt  # noqa: E402

facts = [(i, "group %03d" % (i % 100), (i * 7919) % 100003 / 7.0, "fact %05d" % i) for i in range(1, rows + 1)]
dims = [(i, (i * 31) % 1000 / 4.0) for i in range(rows, 0, -1)]
statements = [
    ("order", "SELECT K, G, V FROM Facts ORDER BY V DESC, K"),
    ("group", "SELECT G, SUM(V) FROM Facts GROUP BY G ORDER BY G"),
    ("join", "SELECT f.K, f.V, d.W FROM Facts f INNER JOIN Dims d ON f.K = d.K ORDER BY f.K"),
    ("update", "UPDATE Facts SET V = V + 1 WHERE K % 10 = 0"),
]


def run(connection_string):
    cnxn = pyodbc.connect(connection_string, autocommit=False)
    cur = cnxn.cursor()
    cur.execute("CREATE TABLE Facts (K LONG, G VARCHAR(20), V DOUBLE, T VARCHAR(20))")
    cur.execute("CREATE TABLE Dims (K LONG, W DOUBLE)")
    cur.executemany("INSERT INTO Facts VALUES (?, ?, ?, ?)", facts)
    cur.executemany("INSERT INTO Dims VALUES (?, ?)", dims)
    cnxn.commit()
    times, results = {}, {}
    for name, sql in statements:
        best = None
        for _ in range(runs):
            start = time.perf_counter()
            cur.execute(sql)
            got = cur.fetchall() if name != "update" else cur.rowcount
            took = time.perf_counter() - start
            cnxn.commit()
            best = took if best is None else min(best, took)
        times[name] = best
        results[name] = got
    cnxn.close()
    return times, results


book = os.path.join(work, "query.xls")
w = xlwt.Workbook()
w.add_sheet("Sheet1")
w.save(book)
ours, ours_rows = run("Driver={Workbook};DBQ=%s;ReadOnly=0" % book)
theirs, theirs_rows = run("Driver={SQLite3};Database=%s" % os.path.join(work, "query.db"))
def same(v):
    """A value as both drivers can give it: a number (an int, a float, or the text of one
    from a column whose type SQLite's driver does not know) as a rounded float."""
    if isinstance(v, str):
        try:
            return round(float(v), 6)
        except ValueError:
            return v
    return round(float(v), 6) if isinstance(v, (int, float)) else v


for name, _ in statements:
    a, b = ours_rows[name], theirs_rows[name]
    if name != "update":
        a = [tuple(same(v) for v in r) for r in a]
        b = [tuple(same(v) for v in r) for r in b]
    assert a == b, "the drivers give other rows for %s: %r / %r" % (name, a[:3], b[:3])
print(" ".join("%s_ours=%.4f %s_sqlite=%.4f" % (n, ours[n], n, theirs[n]) for n, _ in statements))
