#!/bin/sh
# Runs pytest suites with Debian's python3, or the interpreter KESTREL_PYTHON
# names. Without pytest the suites are skipped (exit 77), except under CI
# (CI set and not "", "0" or "false"), where they fail: a missing install
# step must not pass for a skip.
python=${KESTREL_PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import pytest' 2>/dev/null; then
  case ${CI:-} in
  "" | 0 | false)
    echo "SKIP: pytest is not installed for $python (package python3-pytest)"
    exit 77
    ;;
  esac
  echo "FAIL: pytest is not installed for $python (package python3-pytest), under CI"
  exit 1
fi
exec "$python" -m pytest -q -p no:cacheprovider "$@"
