"""transita-cli as a script or a scheduler runs it, against the test server: the --json object of
every command and of its errors checked against tools/cli/transita-cli.schema.json, the stop on
SIGINT and on SIGTERM, a migration without a settings file, the README's nightly recipe as
written (two nights into one workbook) and scripts/demo without a display.

    cli_json_test.py TRANSITA_CLI BUILD_DIR [unittest arguments]
"""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import missing_tool  # noqa: E402

CLI = None
BUILD = None
ODBC_PROVIDER = "Microsoft OLE DB Provider for ODBC Divers"


def testdb_environment():
    """The test server's variables (ODBCSYSINI, ODBCINI, TRANSITA_TEST_*) from its env file."""
    values = {}
    with open(os.environ["TRANSITA_TESTDB_ENV"], encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                values[key] = value
    return values


def json_objects(text):
    """The JSON objects of `text`, one after another (each may span lines)."""
    decoder = json.JSONDecoder()
    out, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at >= len(text):
            return out
        obj, at = decoder.raw_decode(text, at)
        out.append(obj)


def sheets(path):
    """{sheet name: rows} of a workbook, read by xlrd."""
    import xlrd
    book = xlrd.open_workbook(path)
    return {s.name: s.nrows for s in book.sheets()}


class CliCase(unittest.TestCase):
    def setUp(self):
        try:
            import jsonschema
        except ImportError:
            jsonschema = None
        missing_tool.require(self, jsonschema, "python3-jsonschema")
        with open(os.path.join(ROOT, "tools", "cli", "transita-cli.schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        self.validator = jsonschema.Draft202012Validator(schema)
        self.db = testdb_environment()
        self.tmp = tempfile.mkdtemp(prefix="transita-cli-json-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.book = os.path.join(self.tmp, "book.xls")
        self.env = dict(os.environ)
        self.env.update({k: v for k, v in self.db.items() if k in ("ODBCSYSINI", "ODBCINI")})
        self.env["TRANSITA_SOURCE_PASSWORD"] = self.db["TRANSITA_TEST_PASSWORD"]
        self.env["NO_COLOR"] = "1"
        self.env.pop("TRANSITA_HOME", None)

    def source_options(self, database=None):
        return ["--provider", ODBC_PROVIDER, "--source-name", self.db["TRANSITA_TEST_DSN"],
                "--user", self.db["TRANSITA_TEST_USER"], "--database", database or self.db["TRANSITA_TEST_DATABASE"]]

    def setup_home(self, home=None, book=None):
        r = self.cli(["--home", home or self.home, "setup", *self.source_options(), "--target", book or self.book])
        self.assertEqual(r.returncode, 0, r.stderr)

    def cli(self, args, env=None, stdin=subprocess.DEVNULL):
        return subprocess.run([CLI, *args], capture_output=True, text=True, env=env or self.env, stdin=stdin,
                              timeout=120)

    def valid(self, text, what):
        """The one object of `text`, checked against the schema."""
        objects = json_objects(text)
        self.assertEqual(len(objects), 1, f"{what}: {text!r}")
        errors = sorted(self.validator.iter_errors(objects[0]), key=str)
        self.assertEqual(errors, [], f"{what}: {objects[0]}")
        return objects[0]


class JsonOfEveryCommand(CliCase):
    def test_every_command_and_every_error_prints_one_object_of_the_schema(self):
        self.setup_home()
        backups = os.path.join(self.tmp, "backups")
        os.makedirs(backups)
        home = ["--home", self.home]
        # args, exit status, the fields the object must hold (a dict of values, or names)
        cases = [
            (["--version"], 0, {"command": "version"}),
            (home + ["check"], 0, {"command": "check"}),
            (home + ["tree"], 0, {"command": "tree"}),
            (home + ["tree", "target"], 0, {"command": "tree"}),
            (home + ["test"], 0, {"command": "test", "source_connected": True, "target_connected": True}),
            (home + ["migrate", "Orders"], 0, {"command": "migrate", "interrupted": False}),
            (home + ["migrate", "--all", "--if-exists", "replace"], 0, {"command": "migrate"}),
            (home + ["backup", "--dir", backups], 0, {"command": "backup"}),
            (home + ["restore", os.path.join(backups, "book"), "--into", os.path.join(self.tmp, "restored.xls")], 0,
             {"command": "restore"}),
            (home + ["frobnicate"], 2, {"command": "frobnicate"}),
            (home + ["migrate", "--frob"], 2, {"command": None}),
            ([], 2, {"command": None}),
            (home + ["migrate", "NoSuchTable"], 2, {"command": "migrate"}),
            (home + ["migrate", "Orders", "--database", "nosuchdb"], 1, {"command": "migrate"}),
            (home + ["backup", "--dir", backups, "--target", "/nonexistent/x.xls"], 2, {"command": "backup"}),
            (home + ["tree", "sideways"], 2, {"command": "tree"}),
        ]
        for args, status, fields in cases:
            with self.subTest(args=args):
                r = self.cli(args + ["--json"])
                self.assertEqual(r.returncode, status, r.stderr)
                obj = self.valid(r.stdout, args)
                self.assertEqual(obj["exit_status"], status)
                for key, value in fields.items():
                    self.assertEqual(obj.get(key), value, obj)
                if status:
                    self.assertEqual(obj["error"]["exit_status"], status)
                    # The message is the one standard error gives.
                    self.assertIn(obj["error"]["message"].split(":")[0], r.stderr)
                else:
                    self.assertNotIn("error", obj)

    def test_the_summary_lists_each_table_with_the_rows_the_workbook_holds(self):
        self.setup_home()
        r = self.cli(["--home", self.home, "migrate", "--all", "--json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        task = self.valid(r.stdout, "migrate --all")["tasks"][0]
        rows = sheets(self.book)
        tables = {t["table"]: t for t in task["tables"]}
        self.assertGreaterEqual(len(tables), 5, task)
        for name, table in tables.items():
            self.assertEqual(table["state"], "SUCCESS", table)
            self.assertEqual(table["rows_written"], rows[name] - 1, name)
            self.assertIsNone(table["stopped_at_rows"])
            # Each table has its line on standard error too.
            self.assertRegex(r.stderr, re.escape(f"[{name}] SUCCESS, "))
        self.assertEqual(task["rows_written"], sum(t["rows_written"] for t in tables.values()))

        # A backup counts the rows it wrote into the scripts, table by table.
        backups = os.path.join(self.tmp, "backups")
        r = self.cli(["--home", self.home, "backup", "--dir", backups, "--json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        task = self.valid(r.stdout, "backup")["tasks"][0]
        self.assertEqual(task["rows_written"], sum(max(n - 1, 0) for n in rows.values()))
        self.assertEqual(sorted(t["table"] for t in task["tables"]), sorted(tables))

    def test_a_second_night_fails_by_default_and_names_the_reason(self):
        self.setup_home()
        self.assertEqual(self.cli(["--home", self.home, "migrate", "Orders"]).returncode, 0)
        r = self.cli(["--home", self.home, "migrate", "Orders", "--json"])
        self.assertEqual(r.returncode, 1)
        task = self.valid(r.stdout, "again")["tasks"][0]
        self.assertEqual(task["state"], "FAILURE")
        self.assertIn("already exists", task["first_reason"] or "", task)


class WhatARunSays(CliCase):
    def test_quiet_default_and_verbose_on_a_pipe(self):
        self.setup_home()
        # args, lines that must be there, lines that must not
        cases = [
            (["-q"], [], ["records converted", "transita-cli:"]),
            ([], ["4500 records converted, convertion completed", "transita-cli: ConvertTable"],
             ["2000 records converted!"]),
            (["-v"], ["2000 records converted!", "4500 records converted, convertion completed"], []),
        ]
        for flags, present, absent in cases:
            with self.subTest(flags=flags):
                r = self.cli(["--home", self.home, *flags, "migrate", "Orders", "--if-exists", "replace"])
                self.assertEqual(r.returncode, 0, r.stderr)
                for text in present:
                    self.assertIn(text, r.stderr)
                for text in absent:
                    self.assertNotIn(text, r.stderr)
        self.assertEqual(self.cli(["-q", "--home", self.home, "migrate", "Orders", "--if-exists", "replace"]).stderr,
                         "")

    def test_a_database_run_on_a_terminal_shows_tables_and_rows_not_a_bar_stuck_at_zero(self):
        import pty
        self.setup_home()
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(CLI, [CLI, "--home", self.home, "migrate", "--all", "--database", "oddities"], self.env)
        output = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        _, status = os.waitpid(pid, 0)
        text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", output.decode("utf-8", "replace"))
        progress = [line for line in re.split(r"[\r\n]", text) if line.startswith("ConvertDatabase [oddities]")]
        self.assertTrue(progress, text[-2000:])
        for line in progress:
            self.assertNotIn("] 0% ", line)
            self.assertRegex(line, r"[0-9,]+ rows")
        self.assertTrue(any(" tables, " in line or " table, " in line for line in progress), progress[-5:])

    def test_setup_without_a_password_names_the_variable_and_creates_nothing(self):
        env = dict(self.env)
        del env["TRANSITA_SOURCE_PASSWORD"]
        r = self.cli(["--home", self.home, "setup", *self.source_options(), "--target", self.book, "--json"], env=env)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("TRANSITA_SOURCE_PASSWORD", r.stderr)
        self.assertIn("TRANSITA_SOURCE_PASSWORD", self.valid(r.stdout, "setup")["error"]["message"])
        self.assertFalse(os.path.exists(self.book))
        self.assertEqual(os.listdir(self.home), [])
        # With the password it writes the settings and says where, as a plain path.
        r = self.cli(["--home", self.home, "setup", *self.source_options(), "--target", self.book])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, os.path.join(self.home, "migrator.cfg") + "\n")

    def test_migrate_needs_no_settings_file_when_the_options_give_every_value(self):
        r = self.cli(["--home", self.home, "migrate", "Customers", *self.source_options(), "--target", self.book,
                      "--json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.valid(r.stdout, "no settings")["tasks"][0]["state"], "SUCCESS")
        self.assertIn("Customers", sheets(self.book))
        self.assertFalse(os.path.exists(os.path.join(self.home, "migrator.cfg")))
        # A value missing is named.
        r = self.cli(["--home", self.home, "migrate", "Customers", "--provider", ODBC_PROVIDER, "--target", self.book])
        self.assertEqual(r.returncode, 2)
        self.assertIn("no --source-name", r.stderr)

    def test_sigint_and_sigterm_stop_the_copy_cleanly_with_their_status(self):
        self.setup_home(book=self.book)
        for sig, status, said in ((signal.SIGINT, 130, "interrupted: stopping"),
                                  (signal.SIGTERM, 143, "terminated: stopping")):
            with self.subTest(signal=sig.name):
                if os.path.exists(self.book):
                    os.remove(self.book)
                err_path = os.path.join(self.tmp, "err")
                with open(err_path, "w") as err, open(os.path.join(self.tmp, "out"), "w") as out:
                    p = subprocess.Popen([CLI, "--home", self.home, "-v", "migrate", "Tall", "--database", "oddities",
                                          "--json"], stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=self.env,
                                         preexec_fn=lambda: os.nice(15))
                    deadline = time.time() + 60
                    while time.time() < deadline and "[Tall] 2000 records converted!" not in open(err_path).read():
                        time.sleep(0.005)
                    p.send_signal(sig)
                    self.assertEqual(p.wait(timeout=60), status)
                stderr = open(err_path).read()
                self.assertIn(said, stderr)
                task = self.valid(open(os.path.join(self.tmp, "out")).read(), sig.name)["tasks"][0]
                self.assertTrue(self.valid(open(os.path.join(self.tmp, "out")).read(), sig.name)["interrupted"])
                rows = sheets(self.book)["Tall"] - 1
                self.assertGreater(rows, 0)
                self.assertLess(rows, 65535)
                self.assertEqual(task["rows_written"], rows)
                self.assertEqual(task["stopped_at_rows"], rows, task)
                self.assertEqual(task["tables"][0]["state"], "STOPPED")
                self.assertIn(f"stopped at {rows:,} rows", stderr)


class TheReadmesCommands(CliCase):
    def readme(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            return f.read()

    def test_the_nightly_recipe_as_written_runs_two_nights_into_one_workbook(self):
        block = re.search(r"```cron\n(.*?)\n```", self.readme(), re.S)
        self.assertIsNotNone(block, "the README has no cron block")
        line = block.group(1).strip()
        command = line.split(None, 5)[5]  # after the five time fields
        self.assertIn("--if-exists replace", command)
        installed = shlex.split(command)[0]
        command = command.replace(installed, shlex.quote(CLI), 1)
        user_home = os.path.join(self.tmp, "user")
        os.makedirs(os.path.join(user_home, "transita"))
        env = dict(self.env, HOME=user_home)
        # The settings, as the README says: written once by setup into ~/transita.
        book = os.path.join(user_home, "transita", "nightly.xls")
        self.setup_home(home=os.path.join(user_home, "transita"), book=book)
        for night in (1, 2):
            r = subprocess.run(["/bin/sh", "-c", command], env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(r.returncode, 0, f"night {night}: " + r.stderr)
        with open(os.path.join(user_home, "transita", "nightly.json"), encoding="utf-8") as f:
            nights = json_objects(f.read())
        self.assertEqual(len(nights), 2)
        for night in nights:
            self.assertEqual(list(self.validator.iter_errors(night)), [])
            self.assertEqual(night["exit_status"], 0)
            self.assertEqual([t["state"] for t in night["tasks"]], ["SUCCESS"])
        self.assertEqual(nights[0]["tasks"][0]["rows_written"], nights[1]["tasks"][0]["rows_written"])
        # The second night replaced the sheets: no continuation sheet, the same rows.
        rows = sheets(book)
        self.assertFalse([s for s in rows if s.endswith("(2)")], rows)
        self.assertEqual(sum(max(n - 1, 0) for n in rows.values()), nights[1]["tasks"][0]["rows_written"])
        self.assertTrue(os.path.getsize(os.path.join(user_home, "transita", "nightly.log")) > 0)

    def test_the_demo_without_a_display_migrates_and_says_where_the_workbook_is(self):
        self.assertIn("scripts/demo\n", self.readme())
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TRANSITA_HOME")}
        env.update(XDG_CACHE_HOME=os.path.join(self.tmp, "cache"), TRANSITA_BUILD_DIR=BUILD, TRANSITA_JOBS="2")
        r = subprocess.run([os.path.join(ROOT, "scripts", "demo")], env=env, capture_output=True, text=True,
                           timeout=600, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        book = os.path.join(self.tmp, "cache", "transita-demo", "workbooks", "demo.xls")
        self.assertTrue(r.stdout.rstrip().endswith("demo: the workbook is " + book), r.stdout)
        self.assertIn("Orders", sheets(book))
        # The build's lines went to its log, not to the terminal.
        self.assertNotIn("Building CXX", r.stdout + r.stderr)
        # The server was stopped at the end.
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "cache", "transita-demo", "testdb", "mariadbd.pid")))


if __name__ == "__main__":
    CLI, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
