#!/usr/bin/python3
"""The workbook ODBC driver through a real client: python3-pyodbc over unixODBC's driver
manager, with the driver registered in a test-local odbcinst.ini (ODBCSYSINI) and the workbooks
read back by python3-xlrd.
Environment: XLSODBC_DRIVER (the driver library), TRANSITA_TESTDATA_DIR (real-world workbooks)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = tempfile.mkdtemp(prefix="xlsodbc-")
DRIVER = os.environ["XLSODBC_DRIVER"]
NAME = "Microsoft Excel Driver (*.xls)"
with open(os.path.join(ROOT, "odbcinst.ini"), "w") as f:
    f.write("[%s]\nDriver = %s\n[Driver do Microsoft Excel(*.xls)]\nDriver = %s\n" % (NAME, DRIVER, DRIVER))
BOOKS = os.path.join(ROOT, "books")
os.makedirs(BOOKS)
with open(os.path.join(ROOT, "odbc.ini"), "w") as f:
    f.write("[Excel Files]\nDriver = %s\nDefaultDir = %s\nDriverId = 790\n" % (NAME, BOOKS))
# Before the driver manager's first call: it reads these once.
os.environ["ODBCSYSINI"] = ROOT
os.environ["ODBCINI"] = os.path.join(ROOT, "odbc.ini")
os.environ["HOME"] = ROOT

import pyodbc  # noqa: E402
import xlrd  # noqa: E402

import xlwt  # noqa: E402


def new_book(name, folder=BOOKS):
    """A new workbook with one sheet "Sheet1" holding a header, written by python3-xlwt."""
    path = os.path.join(folder, name + ".xls")
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, "Name")
    sheet.write(1, 0, "first")
    book.save(path)
    return path


def connect(path=None, extra="", **kw):
    text = "Driver={%s};DriverId=790;" % NAME
    if path:
        text += "DBQ=%s;" % path
    return pyodbc.connect(text + extra, **kw)


def xlrd_rows(path, sheet):
    book = xlrd.open_workbook(path)
    sh = book.sheet_by_name(sheet)
    return [[sh.cell_value(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]


class Connecting(unittest.TestCase):
    def test_dsn_less_and_dsn_connections_answer_the_driver_information(self):
        path = new_book("info")
        for cnxn in (connect(path), pyodbc.connect("DSN=Excel Files;DBQ=%s" % path)):
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_NAME), "EXCEL")
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_VER), "08.00.0000")
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR), "`")
            self.assertEqual(cnxn.getinfo(pyodbc.SQL_DATABASE_NAME), path[:-4])
            tables = [t.table_name for t in cnxn.cursor().tables()]
            self.assertIn("Sheet1$", tables)
            cnxn.close()

    def test_unknown_keywords_are_ignored_and_first_row_without_names_is_refused(self):
        path = new_book("keywords")
        connect(path, "MaxBufferSize=2048;PageTimeout=5;Whatever=1;FirstRowHasNames=1").close()
        with self.assertRaises(pyodbc.Error) as e:
            connect(path, "FirstRowHasNames=0")
        self.assertEqual(e.exception.args[0], "HY000")
        self.assertIn("FirstRowHasNames=0", e.exception.args[1])

    def test_a_folder_of_three_workbooks_gives_three_catalogs(self):
        folder = tempfile.mkdtemp(dir=ROOT)
        for name in ("alpha", "beta", "gamma"):
            new_book(name, folder)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("not a workbook")
        cnxn = connect(extra="DefaultDir=%s" % folder)
        catalogs = [r.table_cat for r in cnxn.cursor().tables(catalog="%", schema="", table="")]
        self.assertEqual(catalogs, [os.path.join(folder, n) for n in ("alpha", "beta", "gamma")])
        # Another catalog's tables are listed without switching to it.
        tables = [r.table_name for r in cnxn.cursor().tables(catalog=os.path.join(folder, "beta"))]
        self.assertIn("Sheet1$", tables)
        # Without a current catalog a statement says what is missing.
        with self.assertRaises(pyodbc.Error) as e:
            cnxn.cursor().execute("SELECT * FROM [Sheet1$]")
        self.assertIn("No workbook is chosen", e.exception.args[1])


class RealWorldWorkbooks(unittest.TestCase):
    def test_tables_columns_and_values_are_those_xlrd_reads(self):
        folder = os.path.join(os.environ["TRANSITA_TESTDATA_DIR"], "xls")
        self.assertTrue(os.path.isdir(folder), "no real-world workbooks at " + folder)
        compared = 0
        for file in sorted(os.listdir(folder)):
            if not file.endswith(".xls"):
                continue
            path = os.path.join(folder, file)
            try:
                book = xlrd.open_workbook(path, logfile=open(os.devnull, "w"))
            except Exception:
                continue
            try:
                cnxn = connect(path, "ReadOnly=1;IMEX=1")
            except pyodbc.Error as e:
                self.assertIn("cannot be opened", e.args[1], file)
                continue
            # Values as the engine gives them (text); IMEX=1 reads a column of mixed values as text.
            for sqltype in (pyodbc.SQL_WVARCHAR, pyodbc.SQL_WLONGVARCHAR, pyodbc.SQL_DOUBLE, pyodbc.SQL_TYPE_TIMESTAMP,
                            pyodbc.SQL_BIT, pyodbc.SQL_NUMERIC, pyodbc.SQL_INTEGER):
                cnxn.add_output_converter(sqltype, lambda b: None if b is None else b.decode("utf-8"))
            cur = cnxn.cursor()
            tables = [t.table_name for t in cur.tables()]
            for sh in book.sheets():
                self.assertIn(sh.name + "$", tables, file)
                if sh.nrows < 2 or sh.ncols == 0 or "]" in sh.name:
                    continue
                columns = [c.column_name for c in cur.columns(table=sh.name.replace("_", "\\_") + "$")]
                header = [sh.cell(0, c) for c in range(sh.ncols)]
                if not columns or any(h.ctype != xlrd.XL_CELL_TEXT for h in header[:len(columns)]):
                    continue  # a header of numbers or blanks: named by the engine's own rules
                self.assertEqual(columns[:sh.ncols], [h.value for h in header][:len(columns)], file + " " + sh.name)
                self.assertEqual(columns[sh.ncols:], ["F%d" % (i + 1) for i in range(sh.ncols, len(columns))])
                rows = cur.execute("SELECT * FROM [%s$]" % sh.name).fetchall()
                for r, row in enumerate(rows, start=1):
                    for c, value in enumerate(row):
                        if r >= sh.nrows or c >= sh.ncols:
                            self.assertIsNone(value, "%s %s %d %d" % (file, sh.name, r, c))
                            continue
                        cell = sh.cell(r, c)
                        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                            self.assertIsNone(value, "%s %s %d %d" % (file, sh.name, r, c))
                        elif cell.ctype == xlrd.XL_CELL_TEXT:
                            self.assertEqual(value, cell.value, "%s %s %d %d" % (file, sh.name, r, c))
                        elif cell.ctype == xlrd.XL_CELL_NUMBER:
                            self.assertAlmostEqual(float(value), cell.value, msg="%s %s %d %d" % (file, sh.name, r, c))
                        elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                            self.assertEqual(value, "1" if cell.value else "0")
                compared += 1
            cnxn.close()
        self.assertGreater(compared, 5)


class Writing(unittest.TestCase):
    def test_create_and_parameterised_inserts_are_read_back_by_xlrd(self):
        path = new_book("write")
        cnxn = connect(path, "ReadOnly=0")
        cur = cnxn.cursor()
        cur.execute("CREATE TABLE People (Name VARCHAR(255), Age DOUBLE, Notes MEMO)")
        long_text = "x" * 9999 + "é"
        rows = [
            ("Ann", 41, "plain"),
            ("O'Brien; DROP TABLE People", 2.5, "a quote and a semicolon stay text"),
            (None, None, None),
            ("Zoë 😀 \U00010348", -7.25e-3, long_text),
            ("?", 0, "-- not a comment"),
        ]
        cur.executemany("INSERT INTO People (Name, Age, Notes) VALUES (?, ?, ?)", rows)
        self.assertEqual(cur.execute("SELECT COUNT(*) FROM People").fetchone()[0], 5)
        back = cur.execute("SELECT * FROM People").fetchall()
        self.assertEqual([tuple(r) for r in back], [tuple(r) for r in rows])
        cnxn.commit()
        cnxn.close()
        sheet = xlrd_rows(path, "People")
        self.assertEqual(sheet[0], ["Name", "Age", "Notes"])
        self.assertEqual(sheet[1], ["Ann", 41.0, "plain"])
        self.assertEqual(sheet[2][0], "O'Brien; DROP TABLE People")
        self.assertEqual(sheet[3], ["", "", ""])
        self.assertEqual(sheet[4], ["Zoë 😀 \U00010348", -7.25e-3, long_text])
        self.assertEqual(len(sheet[4][2]), 10000)
        self.assertEqual(sheet[5], ["?", 0.0, "-- not a comment"])
        book = xlrd.open_workbook(path)
        self.assertIn("People", [n.name for n in book.name_obj_list])

    def test_auto_commit_saves_each_statement_and_a_commit_saves_the_rest(self):
        path = new_book("commit")
        cnxn = connect(path, autocommit=True)
        cnxn.cursor().execute("CREATE TABLE T (A TEXT)")
        self.assertIn("T", xlrd.open_workbook(path).sheet_names())
        cnxn.close()
        cnxn = connect(path)  # pyodbc turns auto-commit off
        cnxn.cursor().execute("INSERT INTO T VALUES (?)", "one")
        cnxn.commit()
        self.assertEqual(xlrd_rows(path, "T")[1:], [["one"]])
        cnxn.rollback()  # nothing to undo
        cnxn.cursor().execute("INSERT INTO T VALUES (?)", "two")
        cnxn.rollback()
        self.assertEqual([r[0] for r in cnxn.cursor().execute("SELECT A FROM T")], ["one"])
        cnxn.close()
        self.assertEqual(xlrd_rows(path, "T")[1:], [["one"]])


class Errors(unittest.TestCase):
    CASES = [
        # (what, statement, parameters, SQLSTATE, text in the message)
        ("no such table", "SELECT * FROM Nowhere", (), "42S02", "Nowhere"),
        ("table exists", "CREATE TABLE Sheet1$ (A TEXT)", (), "42S01", "Sheet1"),
        ("syntax, with the position", "SELECT * FORM [Sheet1$]", (), "42000", "line 1, column 10"),
        ("text too long for a cell", "INSERT INTO Big VALUES (?)", ("y" * 40000,), "22001", "32,767"),
        ("value of the wrong type", "INSERT INTO Num VALUES (?)", ("twelve",), "22018", "not a number"),
        ("wrong number of values", "INSERT INTO Big VALUES (?, ?)", ("a", "b"), "21S01", "values"),
    ]

    def test_each_failure_has_its_sqlstate(self):
        path = new_book("errors")
        cnxn = connect(path, autocommit=True)
        cnxn.cursor().execute("CREATE TABLE Big (A MEMO)")
        cnxn.cursor().execute("CREATE TABLE Num (N DOUBLE)")
        for what, sql, params, state, text in self.CASES:
            with self.subTest(what):
                with self.assertRaises(pyodbc.Error) as e:
                    cnxn.cursor().execute(sql, *params)
                self.assertEqual(e.exception.args[0], state, e.exception.args)
                self.assertIn(text, e.exception.args[1])
        cnxn.close()

    def test_a_workbook_with_pictures_takes_a_new_table_and_keeps_its_sheets(self):
        path = os.path.join(BOOKS, "drawings.xls")  # a drawing layer, merged cells, a hyperlink
        shutil.copyfile(os.path.join(os.environ["TRANSITA_TESTDATA_DIR"], "xls", "poi_52447.xls"), path)
        cnxn = connect(path, autocommit=True)
        tables = [t.table_name for t in cnxn.cursor().tables()]
        before = cnxn.cursor().execute("SELECT * FROM [%s]" % tables[0]).fetchall()
        cnxn.cursor().execute("CREATE TABLE X (A TEXT)")
        cnxn.cursor().execute("INSERT INTO X VALUES ('new')")
        cnxn.close()
        cnxn = connect(path, autocommit=True)
        self.assertEqual(cnxn.cursor().execute("SELECT * FROM [%s]" % tables[0]).fetchall(), before)
        self.assertEqual([tuple(r) for r in cnxn.cursor().execute("SELECT * FROM X").fetchall()], [("new",)])
        cnxn.close()

    def test_a_second_writer_is_refused_while_a_read_only_reader_works(self):
        path = new_book("locked")
        seed = connect(path, autocommit=True)
        seed.cursor().execute("CREATE TABLE L (A TEXT)")
        seed.cursor().execute("INSERT INTO L VALUES ('kept')")
        seed.close()
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import pyodbc,sys\n"
             "c=pyodbc.connect(sys.argv[1])\n"
             "print('ready', flush=True)\n"
             "sys.stdin.readline()\n",
             "Driver={%s};DBQ=%s" % (NAME, path)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=os.environ)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "ready")
            with self.assertRaises(pyodbc.Error) as e:
                connect(path, "ReadOnly=0")
            self.assertEqual(e.exception.args[0], "HY000")
            self.assertIn("in use", e.exception.args[1])
            reader = connect(path, "ReadOnly=1")
            self.assertEqual(reader.cursor().execute("SELECT A FROM L").fetchall()[0][0], "kept")
            with self.assertRaises(pyodbc.Error) as e:
                reader.cursor().execute("INSERT INTO L VALUES ('no')")
            self.assertEqual(e.exception.args[0], "HY000")
            self.assertIn("ReadOnly=1", e.exception.args[1])
            reader.close()
        finally:
            holder.communicate("\n")


class Metadata(unittest.TestCase):
    def test_columns_types_statistics_and_type_info(self):
        path = new_book("meta")
        cnxn = connect(path, autocommit=True)
        cur = cnxn.cursor()
        cur.execute("CREATE TABLE M (T VARCHAR(40), N DOUBLE, D DATETIME, B BIT, L LONG, Memo MEMO)")
        cols = [(c.column_name, c.data_type, c.type_name, c.column_size) for c in cur.columns(table="M")]
        self.assertEqual(cols, [("T", pyodbc.SQL_WVARCHAR, "VARCHAR", 40), ("N", pyodbc.SQL_DOUBLE, "NUMBER", 15),
                                ("D", pyodbc.SQL_TYPE_TIMESTAMP, "DATETIME", 19), ("B", pyodbc.SQL_BIT, "LOGICAL", 1),
                                ("L", pyodbc.SQL_INTEGER, "INTEGER", 10),
                                ("Memo", pyodbc.SQL_WLONGVARCHAR, "LONGCHAR", 32767)])
        self.assertEqual(cur.statistics("M").fetchall(), [])
        self.assertEqual([r.type_name for r in cur.getTypeInfo(pyodbc.SQL_WVARCHAR)], ["VARCHAR"])
        cur.execute("SELECT T, N FROM M")
        self.assertEqual([(d[0], d[1]) for d in cur.description], [("T", str), ("N", float)])


class OpenXmlWorkbooks(unittest.TestCase):
    """An .xlsx (and .xlsm) made by python3-openpyxl: its sheets listed as tables, their columns,
    SQL of the engine over them; changes refused saying so, the file left byte for byte."""

    def make(self, name):
        import datetime
        import openpyxl
        book = openpyxl.Workbook()
        people = book.active
        people.title = "People"
        people.append(["Name", "Age", "Town", "Born"])
        people.append(["Ann", 31, "Oslo", datetime.datetime(2001, 2, 3, 4, 5, 6)])
        people.append(["Bob", None, "Rome", None])
        people.append(["Cy", 17, "Oslo", datetime.datetime(1999, 12, 31)])
        towns = book.create_sheet("Town List")
        towns.append(["Town", "Country"])
        towns.append(["Oslo", "Norway"])
        towns.append(["Rome", "Italy"])
        path = os.path.join(BOOKS, name)
        book.save(path)
        return path

    def test_tables_columns_and_sql_over_the_sheets_and_no_change(self):
        for name in ("people.xlsx", "people.xlsm"):
            with self.subTest(name=name):
                path = self.make(name)
                with open(path, "rb") as f:
                    before = f.read()
                cnxn = connect(path, autocommit=True)
                cur = cnxn.cursor()
                self.assertEqual([t.table_name for t in cur.tables()], ["People$", "Town List$"])
                self.assertEqual([c.column_name for c in cur.columns(table="People$")], ["Name", "Age", "Town", "Born"])
                cur.execute("SELECT Name, Age FROM [People$] WHERE Age > ? ORDER BY Age DESC", 10)
                self.assertEqual([tuple(r) for r in cur.fetchall()], [("Ann", 31.0), ("Cy", 17.0)])
                cur.execute("SELECT p.Name, t.Country FROM [People$] p INNER JOIN [Town List$] t ON p.Town = t.Town "
                            "WHERE p.Born < {ts '2000-01-01 00:00:00'}")
                self.assertEqual([tuple(r) for r in cur.fetchall()], [("Cy", "Norway")])
                cur.execute("SELECT Town, COUNT(*) FROM [People$] GROUP BY Town ORDER BY Town")
                self.assertEqual([tuple(r) for r in cur.fetchall()], [("Oslo", 2), ("Rome", 1)])
                # Changes the driver does not make on this format yet: refused, nothing written.
                for statement, said in (("INSERT INTO [People$] VALUES ('Di', 4, 'Lima', NULL)",
                                         "rows cannot be added to sheet"),
                                        ("UPDATE [People$] SET Age = 1", "is not supported"),
                                        ("DELETE FROM [People$]", "is not supported")):
                    with self.assertRaises(pyodbc.Error) as caught:
                        cur.execute(statement)
                    self.assertIn(said, str(caught.exception))
                cnxn.close()
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                # A read-only connection refuses every change, saying why.
                cnxn = connect(path, "ReadOnly=1", autocommit=True)
                with self.assertRaises(pyodbc.Error) as caught:
                    cnxn.cursor().execute("CREATE TABLE T (a LONG)")
                self.assertIn("ReadOnly=1", str(caught.exception))
                cnxn.close()
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)

    @staticmethod
    def parts(path):
        import zipfile
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist()}

    def test_a_table_created_and_filled_is_read_by_openpyxl_and_the_other_sheets_stay(self):
        import datetime
        import openpyxl
        for name, autocommit in (("made-auto.xlsx", True), ("made-manual.xlsm", False)):
            with self.subTest(name=name):
                path = self.make(name)
                before = self.parts(path)
                cnxn = connect(path, autocommit=autocommit)
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE Staff (Name VARCHAR(255), Age DOUBLE, Hired DATETIME, Boss BIT)")
                rows = [("Ann", 41.0, datetime.datetime(2020, 5, 17, 8, 30), True),
                        ("O'Brien; DROP TABLE Staff", -2.5, None, False),
                        (None, None, None, None),
                        ("Zoë 😀 " + "x" * 300, 1e15, datetime.datetime(1999, 12, 31), None)]
                cur.execute("INSERT INTO Staff VALUES ('Literal', 7, #2001-02-03 04:05:06#, 1)")
                self.assertEqual(cur.rowcount, 1)
                for row in rows:
                    cur.execute("INSERT INTO Staff (Name, Age, Hired, Boss) VALUES (?, ?, ?, ?)", *row)
                if not autocommit:
                    # Nothing reaches the file before COMMIT; reading first is refused saying why.
                    self.assertEqual(self.parts(path), before)
                    with self.assertRaises(pyodbc.Error) as caught:
                        cur.execute("SELECT * FROM [Staff$]")
                    self.assertIn("not committed", str(caught.exception))
                    cnxn.commit()
                # Read back through the driver too.
                got = [tuple(r) for r in cur.execute("SELECT Name, Age FROM [Staff$]").fetchall()]
                self.assertEqual(got[0], ("Literal", 7.0))
                self.assertEqual([g[0] for g in got[1:]], [r[0] for r in rows])
                cnxn.close()
                book = openpyxl.load_workbook(path)
                self.assertEqual(book.sheetnames, ["People", "Town List", "Staff"])
                sheet = [list(r) for r in book["Staff"].iter_rows(values_only=True)]
                self.assertEqual(sheet[0], ["Name", "Age", "Hired", "Boss"])
                self.assertEqual(sheet[1][:3], ["Literal", 7, datetime.datetime(2001, 2, 3, 4, 5, 6)])
                for want, have in zip(rows, sheet[2:]):
                    self.assertEqual(have[0], want[0])
                    self.assertEqual(have[1], want[1])
                    self.assertEqual(have[2], want[2])
                    self.assertEqual(bool(have[3]) if have[3] is not None else None, want[3])
                self.assertEqual(len(sheet), 2 + len(rows))
                # The user's sheets are the same bytes.
                after = self.parts(path)
                for part in ("xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/theme/theme1.xml"):
                    self.assertEqual(after[part], before[part], part)

    def test_a_change_that_cannot_be_saved_is_not_acknowledged_and_the_file_stays(self):
        def read_only(path):
            os.chmod(path, 0o444)

        def replaced(path):
            shutil.copy(path, path + ".other")
            os.rename(path + ".other", path)

        for how, change in (("read-only", read_only), ("replaced", replaced)):
            with self.subTest(how=how):
                path = self.make("unsaved-%s.xlsx" % how)
                cnxn = connect(path, autocommit=True)
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE T (a LONG)")
                change(path)
                with open(path, "rb") as f:
                    before = f.read()
                with self.assertRaises(pyodbc.Error) as caught:
                    cur.execute("INSERT INTO T VALUES (1)")
                self.assertIn("could not be made durable", str(caught.exception))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                cnxn.close()
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                os.chmod(path, 0o644)

    def test_an_array_of_parameter_sets_is_saved_whole_or_not_at_all(self):
        import openpyxl
        path = self.make("array.xlsx")
        cnxn = connect(path, autocommit=True)
        cur = cnxn.cursor()
        cur.fast_executemany = True  # one SQLExecute with an array of parameter sets
        cur.execute("CREATE TABLE Nums (n LONG, s MEMO)")
        cur.executemany("INSERT INTO Nums VALUES (?, ?)", [(i, "r%d" % i) for i in range(500)])
        with open(path, "rb") as f:
            before = f.read()
        # A value no cell takes (past 32,767 characters), in the middle: the sets before it are undone too.
        cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_WLONGVARCHAR, 50000, 0)])
        with self.assertRaises(pyodbc.Error) as caught:
            cur.executemany("INSERT INTO Nums VALUES (?, ?)", [(1, "a"), (2, "b"), (3, "x" * 40000), (4, "d")])
        self.assertIn("undone with it", str(caught.exception))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        cnxn.close()
        rows = list(openpyxl.load_workbook(path)["Nums"].iter_rows(values_only=True))
        self.assertEqual(rows, [("n", "s")] + [(i, "r%d" % i) for i in range(500)])

    def test_rollback_drop_and_a_failed_statement_leave_the_last_commit(self):
        import openpyxl
        path = self.make("undo.xlsx")
        before = self.parts(path)
        cnxn = connect(path, autocommit=False)
        reader = connect(path, "ReadOnly=1", autocommit=True)
        cur = cnxn.cursor()
        cur.execute("CREATE TABLE Gone (a LONG)")
        cur.execute("INSERT INTO Gone VALUES (?)", 1)
        cnxn.rollback()
        self.assertEqual(self.parts(path), before)
        self.assertEqual([t.table_name for t in cur.tables()], ["People$", "Town List$"])
        cnxn.autocommit = True
        cur.execute("CREATE TABLE Kept (a LONG, b VARCHAR(10))")
        cur.execute("INSERT INTO Kept VALUES (1, 'one')")
        # A value its column does not take fails, and the row before it stays.
        with self.assertRaises(pyodbc.Error):
            cur.execute("INSERT INTO Kept VALUES ('not a number', 'two')")
        self.assertEqual([tuple(r) for r in cur.execute("SELECT a, b FROM [Kept$]").fetchall()], [(1, "one")])
        # A reader opened before follows what the writer saved.
        self.assertEqual([tuple(r) for r in reader.cursor().execute("SELECT a, b FROM [Kept$]").fetchall()],
                         [(1, "one")])
        reader.close()
        self.assertIn("Kept$", [t.table_name for t in cur.tables()])
        cur.execute("DROP TABLE [Town List$]")
        cnxn.close()
        book = openpyxl.load_workbook(path)
        self.assertEqual(book.sheetnames, ["People", "Kept"])
        self.assertEqual([list(r) for r in book["Kept"].iter_rows(values_only=True)], [["a", "b"], [1, "one"]])
        self.assertEqual(self.parts(path)["xl/worksheets/sheet1.xml"], before["xl/worksheets/sheet1.xml"])


if __name__ == "__main__":
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
