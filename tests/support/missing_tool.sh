# A shell test that needs a program the machine may lack, by the rule of MissingTool.h beside
# this file: on CI (the environment variable CI set to anything but "", "0" or "false") the test
# fails (exit 1), anywhere else it is skipped (exit 77, the test's SKIP_RETURN_CODE), naming what
# to install. Source this file, then:
#   require_tool lintian "lintian (package lintian)"
require_tool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  case "${CI:-}" in
    "" | 0 | false)
      echo "SKIPPED: $2 is not installed; the test is skipped (on CI it fails); scripts/setup installs it"
      exit 77
      ;;
    *)
      echo "FAILED: $2 is not installed; CI is set, so the test fails instead of skipping" \
        "(scripts/setup installs the packages of scripts/packages.txt)" >&2
      exit 1
      ;;
  esac
}
