#!/usr/bin/python3
"""pyodbc's own test suites (tests/excel/odbc/pyodbc: pyodbc 4.0.34's files, unchanged) against
the workbook ODBC driver: run_pyodbc_suites.py SUITE, SUITE one of
  excel          exceltests.py on its test.xls, as pyodbc runs it for an Excel driver
  dbapi          dbapitests.py (the DB API 2.0 suite dbapi20.py) on a new workbook
  sqlite         the tests of sqlitetests.py that apply to a workbook, on a new workbook
  sqlite-engine  those of them that need the SQL of the SQLite-based engine (ORDER BY, DELETE,
                 subqueries, a SELECT without FROM)
Every test of the suite must pass, except the few of dbapi20.py that fail under Python 3 with any
driver (EXPECTED_FAILURES: they never reach the driver); those must fail as described.
The suites run in a folder of their own, with the driver registered there under the name they
connect to ("Microsoft Excel Driver (*.xls)"). Environment: XLSODBC_DRIVER (the driver).

The files were written for Python 2 as much as for Python 3; what Python 3 lacks is given to them
from outside, never changed in them: the names long (int) and StandardError (Exception), and
dbapi20.py's four "raise Error, 'text'" lines, read as "raise Error('text')"."""
import builtins
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SUITES = os.path.join(HERE, "pyodbc")
NAME = "Microsoft Excel Driver (*.xls)"

# sqlitetests.py's tests that do not apply to a workbook: a workbook has no blobs and no views.
NOT_FOR_WORKBOOKS = {"test_null_blob", "test_large_null_blob", "test_large_update_nodata", "test_view_select"}
NOT_FOR_WORKBOOKS_PREFIXES = ("test_blob_",)
# Those that need statements of the SQLite-based engine.
NEED_THE_ENGINE = {
    "test_executemany",       # ORDER BY
    "test_executemany_one",   # ORDER BY
    "test_row_gtlt",          # ORDER BY
    "test_skip",              # ORDER BY
    "test_subquery_params",   # a subquery with BETWEEN
    "test_rowcount_delete",   # DELETE
    "test_rowcount_nodata",   # DELETE
    "test_retcursor_delete",  # DELETE
    "test_retcursor_nodata",  # DELETE
    "test_untyped_none",      # SELECT ? without FROM
    "test_no_fetch",          # SELECT 1
}
# dbapi20.py's tests that fail under Python 3 whatever the driver: they call pyodbc's module
# functions only, with Python 2's arguments. Test name -> the exception they end with.
EXPECTED_FAILURES = {
    "dbapi": {
        "test_Binary": TypeError,  # pyodbc.Binary('Something'): Python 3 wants bytes, not a str
        "test_Time": SystemError,  # pyodbc.TimeFromTicks(time.mktime(...)): 4.0.34 refuses the float
    },
}


def new_workbook(path):
    import xlwt
    book = xlwt.Workbook()
    book.add_sheet("Sheet1")
    book.save(path)


def load_dbapi20():
    """dbapi20.py as a module, its Python 2 raise statements read as Python 3's."""
    source = open("dbapi20.py").read()
    source = re.sub(r"raise (\w+),('[^']*')", r"raise \1(\2)", source)
    module = types.ModuleType("dbapi20")
    module.__file__ = os.path.abspath("dbapi20.py")
    exec(compile(source, module.__file__, "exec"), module.__dict__)
    sys.modules["dbapi20"] = module


def sqlite_tests(module, engine):
    names = sorted(n for n in dir(module.SqliteTestCase) if n.startswith("test_"))
    applicable = [n for n in names if n not in NOT_FOR_WORKBOOKS and not n.startswith(NOT_FOR_WORKBOOKS_PREFIXES)]
    missing = NEED_THE_ENGINE - set(applicable)
    assert not missing, "not in sqlitetests.py: %s" % sorted(missing)
    return [n for n in applicable if (n in NEED_THE_ENGINE) == engine]


def inner(suite, connection):
    """Runs in the suite's folder with the driver registered; returns the process's exit code."""
    sys.path.insert(0, os.getcwd())
    builtins.long = int
    builtins.StandardError = Exception
    import pyodbc
    if suite == "excel":
        sys.argv = ["exceltests.py", "-v", "-v"]
        import exceltests
        exceltests.pyodbc = pyodbc
        result = exceltests.main()
    elif suite == "dbapi":
        load_dbapi20()
        sys.argv = ["dbapitests.py", "-v", "-v", connection]
        import dbapitests
        result = dbapitests.main()
    else:
        import sqlitetests
        sqlitetests.pyodbc = pyodbc
        names = sqlite_tests(sqlitetests, engine=suite == "sqlite-engine")
        tests = unittest.TestSuite(sqlitetests.SqliteTestCase(n, connection) for n in names)
        result = unittest.TextTestRunner(verbosity=2).run(tests)
    expected = EXPECTED_FAILURES.get(suite, {})
    failed = {}
    for test, trace in result.errors + result.failures:
        failed[test.id().rsplit(".", 1)[-1]] = trace
    unexpected = sorted(set(failed) - set(expected))
    for name, error in expected.items():
        if name not in failed:
            unexpected.append(name + " (expected to fail with %s, but passed)" % error.__name__)
        elif error.__name__ + ":" not in failed[name]:
            unexpected.append(name + " (expected to fail with %s)" % error.__name__)
    if result.testsRun == 0:
        unexpected.append("no test ran")
    print("\n%d tests, %d failing as expected under Python 3 (%s), unexpected: %s"
          % (result.testsRun, len(expected), ", ".join(sorted(expected)) or "none", ", ".join(unexpected) or "none"))
    return 1 if unexpected else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inner":
        return inner(sys.argv[2], sys.argv[3])
    suite = sys.argv[1] if len(sys.argv) > 1 else ""
    if suite not in ("excel", "dbapi", "sqlite", "sqlite-engine"):
        print(__doc__, file=sys.stderr)
        return 64
    driver = os.path.abspath(os.environ["XLSODBC_DRIVER"])
    root = tempfile.mkdtemp(prefix="xlsodbc-pyodbc-")
    try:
        work = os.path.join(root, "suite")
        shutil.copytree(SUITES, work)
        with open(os.path.join(root, "odbcinst.ini"), "w") as f:
            f.write("[%s]\nDriver = %s\n" % (NAME, driver))
        open(os.path.join(root, "odbc.ini"), "w").close()
        env = dict(os.environ, ODBCSYSINI=root, ODBCINI=os.path.join(root, "odbc.ini"), HOME=root,
                   PYTHONDONTWRITEBYTECODE="1", PYTHONWARNINGS="ignore")
        book = os.path.join(root, "suite.xls")
        new_workbook(book)
        connection = "Driver={%s};DBQ=%s;ReadOnly=0" % (NAME, book)
        return subprocess.call([sys.executable, os.path.abspath(__file__), "--inner", suite, connection], cwd=work,
                               env=env)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
