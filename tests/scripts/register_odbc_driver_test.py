"""scripts/register-odbc-driver with the files of a test-local user and system: the workbook
driver under its names (the Excel 2007+ one among them), FreeTDS's
driver registered as "SQL Server" for the user only when no driver of that name exists, and an
existing registration (the system's or the user's own) left byte for byte as it was."""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import missing_tool  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "register-odbc-driver")
LIBRARY = sys.argv.pop(1)  # the workbook driver's library
CLI = sys.argv.pop(1)  # transita-cli
FREETDS = sorted(glob.glob("/usr/lib/*/odbc/libtdsodbc.so"))


def sections(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    out, current = {}, None
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            current = s[1:-1]
            out[current] = {}
        elif current is not None and "=" in s:
            key, value = s.split("=", 1)
            out[current][key.strip()] = value.strip()
    return out


class SqlServerRegistration(unittest.TestCase):
    def setUp(self):
        missing_tool.require(self, FREETDS, "FreeTDS's ODBC driver (package tdsodbc)")

    def run_script(self, system_text, user_text):
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        os.makedirs(f"{root}/etc")
        os.makedirs(f"{root}/home")
        self.system, self.user = f"{root}/etc/odbcinst.ini", f"{root}/home/.odbcinst.ini"
        if system_text is not None:
            with open(self.system, "w") as f:
                f.write(system_text)
        if user_text is not None:
            with open(self.user, "w") as f:
                f.write(user_text)
        env = dict(os.environ, HOME=f"{root}/home", ODBCSYSINI=f"{root}/etc", ODBCINI=f"{root}/home/.odbc.ini")
        env.pop("ODBCINSTINI", None)
        self.env = env
        for _ in range(2):  # a second run changes nothing more
            done = subprocess.run([SCRIPT, LIBRARY, root], env=env, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def sql_server_check(self):
        """The driver check's row of the SQL Server provider."""
        os.makedirs(f"{self.dir.name}/program", exist_ok=True)
        done = subprocess.run([CLI, "check"], env=dict(self.env, TRANSITA_HOME=f"{self.dir.name}/program"),
                              capture_output=True, text=True)
        rows = [l for l in done.stdout.splitlines() if "Microsoft OLE DB Provider for SQL Server" in l]
        self.assertEqual(len(rows), 1, done.stdout + done.stderr)
        return rows[0].split()[-2:]

    def tearDown(self):
        self.dir.cleanup()

    def test_cases(self):
        mariadb = "[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so\n"
        own = "[SQL Server]\nDescription = mine\nDriver=/opt/msodbcsql/lib/libmsodbcsql.so\n"
        cases = [
            # name, system file, user file, expected "SQL Server" driver in the user file
            ("nothing registered", "", None, FREETDS[0]),
            ("no system file", None, None, FREETDS[0]),
            ("the system's registration", mariadb, None, None),
            ("the user's own registration", "", own, "/opt/msodbcsql/lib/libmsodbcsql.so"),
        ]
        for name, system_text, user_text, expected in cases:
            with self.subTest(name):
                out = self.run_script(system_text, user_text)
                if system_text is not None:
                    with open(self.system) as f:
                        self.assertEqual(f.read(), system_text, "the system file is never changed")
                if user_text is not None and expected != FREETDS[0]:
                    with open(self.user) as f:
                        self.assertTrue(f.read().startswith(user_text), "the user's own section is kept as written")
                # The workbook driver under each of its names, the Excel 2007+ one too.
                for driver in ("Microsoft Excel Driver (*.xls)", "Driver do Microsoft Excel(*.xls)",
                               "Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)"):
                    self.assertEqual(sections(self.user).get(driver, {}).get("Driver"), os.path.realpath(LIBRARY),
                                     driver)
                registered = sections(self.user).get("SQL Server")
                self.assertEqual(registered and registered.get("Driver"), expected, out)
                if expected == FREETDS[0]:
                    self.assertEqual(list(sections(self.user)).count("SQL Server"), 1)
                    self.assertIn('"SQL Server"', out)
                    self.assertEqual(self.sql_server_check(), ["Installed", "Usable"])
                self.tearDown()


if __name__ == "__main__":
    unittest.main()
