#!/usr/bin/python3
"""Transactions and durability of the workbook ODBC driver through python3-pyodbc: clients
killed with SIGKILL while they write (every acknowledged auto-commit INSERT is there after
reopening; a transaction is there whole or not at all), ROLLBACK restoring the workbook, a
change waiting for another connection's transaction, a read-only reader beside a writer of
another process, and the values at the driver's edge (CURRENCY as Decimal, columns whose later
rows hold texts, with and without IMEX=1). Workbooks are read back by python3-xlrd as well.
Environment: XLSODBC_DRIVER (the driver library)."""
import decimal
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = tempfile.mkdtemp(prefix="xlsodbc-txn-")
DRIVER = os.path.abspath(os.environ["XLSODBC_DRIVER"])
NAME = "Microsoft Excel Driver (*.xls)"
with open(os.path.join(ROOT, "odbcinst.ini"), "w") as f:
    f.write("[%s]\nDriver = %s\n" % (NAME, DRIVER))
open(os.path.join(ROOT, "odbc.ini"), "w").close()
os.environ["ODBCSYSINI"] = ROOT
os.environ["ODBCINI"] = os.path.join(ROOT, "odbc.ini")
os.environ["HOME"] = ROOT

import pyodbc  # noqa: E402
import xlrd  # noqa: E402
import xlwt  # noqa: E402

SEQ = 0


def new_book(rows=()):
    """A new workbook with a sheet "Data" holding a header and `rows` (xlwt writes it)."""
    global SEQ
    SEQ += 1
    path = os.path.join(ROOT, "book%d.xls" % SEQ)
    book = xlwt.Workbook()
    sheet = book.add_sheet("Data")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(path)
    return path


def connect(path, extra="", **kw):
    return pyodbc.connect("Driver={%s};DBQ=%s;%s" % (NAME, path, extra), **kw)


def journal_of(path):
    return os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".journal")


def xlrd_column(path, sheet, column=0):
    sh = xlrd.open_workbook(path).sheet_by_name(sheet)
    return [sh.cell_value(r, column) for r in range(1, sh.nrows)]


# A child that writes until it is killed, printing what the driver acknowledged.
CHILD = r"""
import os, sys, time
import pyodbc
path, mode, batch = sys.argv[1], sys.argv[2], int(sys.argv[3])
cnxn = pyodbc.connect("Driver={%s};DBQ=%s" % (sys.argv[4], path), autocommit=True)
cur = cnxn.cursor()
cur.execute("CREATE TABLE Loop (N DOUBLE, V VARCHAR(40))")
cnxn.autocommit = mode == "autocommit"
print("ready", flush=True)
n = 0
while True:
    n += 1
    cur.execute("INSERT INTO Loop VALUES (?, ?)", n, "value %d" % n)
    if n % 10 == 0:
        time.sleep(0.001)             # slower than a bulk load: the sheet does not fill up
    if mode == "autocommit":
        print(n, flush=True)          # acknowledged: the INSERT returned
    elif n % batch == 0:
        cnxn.commit()
        print(n, flush=True)          # acknowledged: the commit returned
"""


class KilledClients(unittest.TestCase):
    def run_and_kill(self, mode, seconds, batch=1, path=None):
        """Runs the child for about `seconds`, kills it; returns the workbook and the last count
        it reported (0 when none)."""
        path = path or new_book([["x"]])
        child = subprocess.Popen([sys.executable, "-c", CHILD, path, mode, str(batch), NAME],
                                 stdout=subprocess.PIPE, text=True, env=os.environ)
        self.assertEqual(child.stdout.readline().strip(), "ready")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and child.poll() is None:
            time.sleep(0.01)
        os.kill(child.pid, signal.SIGKILL)
        child.wait()
        # The last whole line it wrote is what was acknowledged last (a line cut by the kill
        # was not).
        output = child.stdout.read()
        child.stdout.close()
        self.assertEqual(child.returncode, -signal.SIGKILL)
        lines = output.split("\n")[:-1]
        return path, int(lines[-1]) if lines else 0

    def rows_after_reopening(self, path):
        """The N column as a new connection reads it, and then as xlrd reads the file once that
        connection (a writer, which folds what the journal holds into the file) has closed."""
        cnxn = connect(path, autocommit=True)
        seen = [row[0] for row in cnxn.cursor().execute("SELECT N FROM Loop")]
        cnxn.close()
        self.assertFalse(os.path.exists(journal_of(path)), "folded into the file and removed")
        self.assertEqual(xlrd_column(path, "Loop"), seen)
        return seen

    def test_every_acknowledged_autocommit_insert_is_on_disk_after_a_kill(self):
        # Killed early, after the first save point (5,000 rows and a second) and between later ones.
        for seconds in (0.05, 0.4, 1.5, 3.0, random.uniform(0.1, 3.0)):
            with self.subTest(seconds=round(seconds, 2)):
                path, acknowledged = self.run_and_kill("autocommit", seconds)
                seen = self.rows_after_reopening(path)
                # Every acknowledged row, in order; at most the one that was being written besides.
                self.assertIn(len(seen), (acknowledged, acknowledged + 1))
                self.assertEqual(seen, [float(n) for n in range(1, len(seen) + 1)])

    def test_a_transaction_is_on_disk_whole_or_not_at_all_after_a_kill(self):
        batch = 700
        for seconds in (0.05, 0.5, 2.0, random.uniform(0.1, 3.0)):
            with self.subTest(seconds=round(seconds, 2)):
                path, acknowledged = self.run_and_kill("transactions", seconds, batch)
                seen = self.rows_after_reopening(path)
                self.assertEqual(len(seen) % batch, 0, "a transaction cut in two")
                self.assertIn(len(seen), (acknowledged, acknowledged + batch))
                self.assertEqual(seen, [float(n) for n in range(1, len(seen) + 1)])


    def test_an_xlsx_keeps_every_acknowledged_insert_and_whole_transactions_after_a_kill(self):
        """An .xlsx has no journal: each auto-commit statement and each COMMIT saves the file."""
        import openpyxl
        global SEQ
        for mode, seconds, batch in (("autocommit", 0.05, 1), ("autocommit", 0.8, 1),
                                     ("autocommit", random.uniform(0.1, 1.5), 1), ("transactions", 0.3, 150),
                                     ("transactions", random.uniform(0.1, 1.5), 150)):
            with self.subTest(mode=mode, seconds=round(seconds, 2)):
                SEQ += 1
                path = os.path.join(ROOT, "book%d.xlsx" % SEQ)
                book = openpyxl.Workbook()
                book.active.title = "Data"
                book.active.append(["x"])
                book.save(path)
                path, acknowledged = self.run_and_kill(mode, seconds, batch, path)
                # What a new connection and openpyxl read from the file the kill left.
                cnxn = connect(path, autocommit=True)
                seen = [row[0] for row in cnxn.cursor().execute("SELECT N FROM [Loop$]")]
                cnxn.close()
                sheet = openpyxl.load_workbook(path)["Loop"]
                self.assertEqual([r[0] for r in sheet.iter_rows(min_row=2, values_only=True)], seen)
                self.assertEqual(len(seen) % batch, 0, "a transaction cut in two")
                self.assertIn(len(seen), (acknowledged, acknowledged + batch))
                self.assertEqual(seen, [float(n) for n in range(1, len(seen) + 1)])
                if mode == "autocommit" and seconds >= 0.8:
                    self.assertGreater(acknowledged, 0, "the child wrote nothing before the kill")


class Rollback(unittest.TestCase):
    def test_rollback_restores_the_workbook_as_it_was_committed(self):
        path = new_book([["x"]])
        cnxn = connect(path)  # pyodbc turns auto-commit off
        cur = cnxn.cursor()
        cnxn.rollback()  # nothing to undo
        cur.execute("CREATE TABLE Kept (A VARCHAR(10))")
        cur.executemany("INSERT INTO Kept VALUES (?)", [("one",), ("two",)])
        cnxn.commit()
        self.assertEqual(xlrd_column(path, "Kept"), ["one", "two"])
        cur.execute("INSERT INTO Kept VALUES ('three')")
        cur.execute("CREATE TABLE Gone (A VARCHAR(10))")
        cur.execute("INSERT INTO Gone VALUES ('lost')")
        self.assertEqual([r[0] for r in cur.execute("SELECT A FROM Kept")], ["one", "two", "three"])
        self.assertEqual(xlrd_column(path, "Kept"), ["one", "two"], "nothing uncommitted is saved")
        cnxn.rollback()
        self.assertEqual([r[0] for r in cur.execute("SELECT A FROM Kept")], ["one", "two"])
        with self.assertRaises(pyodbc.Error) as e:
            cur.execute("SELECT * FROM Gone")
        self.assertEqual(e.exception.args[0], "42S02")
        self.assertNotIn("Gone", [t.table_name for t in cur.tables()])
        # Closing without a commit discards too; the file keeps the last commit.
        cur.execute("INSERT INTO Kept VALUES ('never')")
        cnxn.close()
        self.assertEqual(xlrd_column(path, "Kept"), ["one", "two"])
        self.assertNotIn("Gone", xlrd.open_workbook(path).sheet_names())
        self.assertFalse(os.path.exists(journal_of(path)))

    def test_a_change_waits_for_another_connections_transaction(self):
        path = new_book([["x"]])
        first = connect(path)
        first.cursor().execute("CREATE TABLE T (A VARCHAR(10))")
        first.commit()
        first.cursor().execute("INSERT INTO T VALUES ('first')")  # a transaction is open
        second = connect(path, autocommit=True)
        second.timeout = 1
        start = time.monotonic()
        with self.assertRaises(pyodbc.Error) as e:
            second.cursor().execute("INSERT INTO T VALUES ('second')")
        self.assertEqual(e.exception.args[0], "HYT00")
        self.assertGreaterEqual(time.monotonic() - start, 0.9)
        first.commit()
        second.cursor().execute("INSERT INTO T VALUES ('second')")
        first.close()
        second.close()
        self.assertEqual(xlrd_column(path, "T"), ["first", "second"])


class ReaderBesideWriter(unittest.TestCase):
    WRITER = r"""
import sys
import pyodbc
cnxn = pyodbc.connect("Driver={%s};DBQ=%s" % (sys.argv[2], sys.argv[1]), autocommit=True)
cur = cnxn.cursor()
for line in sys.stdin:
    command = line.strip()
    if command == "commit":
        cnxn.commit()
    elif command == "manual":
        cnxn.autocommit = False
    else:
        cur.execute(command)
    print("done", flush=True)
"""

    def test_a_read_only_connection_opens_beside_a_writer_and_sees_its_last_commit(self):
        path = new_book([["x"]])
        writer = subprocess.Popen([sys.executable, "-c", self.WRITER, path, NAME], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=os.environ)

        def tell(command):
            writer.stdin.write(command + "\n")
            writer.stdin.flush()
            self.assertEqual(writer.stdout.readline().strip(), "done", command)

        try:
            tell("CREATE TABLE W (A VARCHAR(20))")
            tell("INSERT INTO W VALUES ('durable')")  # auto-commit: in the journal, not yet in the file
            with self.assertRaises(pyodbc.Error) as e:
                connect(path, "ReadOnly=0")
            self.assertIn("in use", e.exception.args[1])
            # SQL_ATTR_ACCESS_MODE read-only before connecting: no writer lock is needed.
            reader = connect(path, readonly=True, autocommit=True)
            self.assertIs(reader.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY), True)
            read = lambda: [r[0] for r in reader.cursor().execute("SELECT A FROM W")]  # noqa: E731
            self.assertEqual(read(), ["durable"])
            with self.assertRaises(pyodbc.Error) as e:
                reader.cursor().execute("INSERT INTO W VALUES ('no')")
            self.assertIn("SQL_ATTR_ACCESS_MODE", e.exception.args[1])
            tell("INSERT INTO W VALUES ('later')")
            self.assertEqual(read(), ["durable", "later"])
            tell("manual")
            tell("INSERT INTO W VALUES ('uncommitted')")
            self.assertEqual(read(), ["durable", "later"])
            tell("commit")
            self.assertEqual(read(), ["durable", "later", "uncommitted"])
            # ReadOnly=1 reads beside the writer too.
            other = connect(path, "ReadOnly=1")
            self.assertEqual([r[0] for r in other.cursor().execute("SELECT A FROM W")], read())
            other.close()
            reader.close()
        finally:
            writer.stdin.close()
            writer.wait()
        self.assertEqual(xlrd_column(path, "W"), ["durable", "later", "uncommitted"])


class ValuesAtTheEdge(unittest.TestCase):
    def test_currency_values_come_back_as_decimals(self):
        path = new_book([["x"]])
        cnxn = connect(path, autocommit=True)
        cur = cnxn.cursor()
        cur.execute("CREATE TABLE Money (C CURRENCY)")
        values = ["0.0001", "100000000000000", "12.5", "-3.25", "0", "-0.0009", "922337203685477"]
        for v in values:
            cur.execute("INSERT INTO Money VALUES (%s)" % v)
        got = [r[0] for r in cur.execute("SELECT C FROM Money")]
        self.assertEqual(got, [decimal.Decimal(v) for v in values])
        self.assertTrue(all(isinstance(v, decimal.Decimal) for v in got))
        cnxn.close()

    def test_a_column_whose_later_rows_hold_texts(self):
        # Numbers in the first eight rows (the rows a column's kind is guessed from), texts later.
        rows = [["Id", "V"]] + [[i, float(i)] for i in range(1, 9)] + [[9, "abc"], [10, 10.5], [11, "x y"]]
        path = new_book(rows)
        cases = [
            ("by default a cell that is no number reads as NULL", "",
             [float(i) for i in range(1, 9)] + [None, 10.5, None]),
            ("with IMEX=1 the column reads as text", "IMEX=1",
             [str(i) for i in range(1, 9)] + ["abc", "10.5", "x y"]),
        ]
        for what, extra, expected in cases:
            with self.subTest(what):
                cnxn = connect(path, extra + ";ReadOnly=1")
                got = cnxn.cursor().execute("SELECT * FROM [Data$]").fetchall()
                self.assertEqual([r[1] for r in got], expected)
                self.assertEqual([r[0] for r in got], [float(i) for i in range(1, 12)])
                column = [c for c in cnxn.cursor().columns(table="Data$") if c.column_name == "V"][0]
                self.assertEqual(column.type_name, "VARCHAR" if extra else "NUMBER")
                cnxn.close()


if __name__ == "__main__":
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
