"""A Python test that needs a tool the machine may lack, by the rule of MissingTool.h beside this
file: on CI (the environment variable CI set to anything but "", "0" or "false") the test fails,
anywhere else it is skipped, naming what to install. Call require() from setUp or a test:

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
    import missing_tool
    missing_tool.require(self, shutil.which("isql"), "unixODBC's isql (package unixodbc)")
"""
import os


def on_ci():
    return os.environ.get("CI", "") not in ("", "0", "false")


def require(test, available, what):
    """Fails (on CI) or skips `test`, a unittest.TestCase, when `available` is false."""
    if available:
        return
    if on_ci():
        test.fail(what + " is not installed; CI is set, so the test fails instead of skipping "
                  "(scripts/setup installs the packages of scripts/packages.txt)")
    test.skipTest(what + " is not installed; the test is skipped (on CI it fails); scripts/setup installs it")
