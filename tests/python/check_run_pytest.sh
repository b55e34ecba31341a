#!/bin/sh
# run_pytest.sh where pytest is missing: a skip (77) outside CI, a failure
# (1) under CI, with the package to install named either way. /bin/false
# stands in for an interpreter without pytest: every import fails.
runner=$(dirname "$0")/run_pytest.sh
failed=0
for row in unset:77 :77 0:77 false:77 1:1 true:1 yes:1; do
  ci=${row%:*}
  expected=${row##*:}
  if [ "$ci" = unset ]; then
    out=$(env -u CI KESTREL_PYTHON=/bin/false "$runner")
  else
    out=$(env CI="$ci" KESTREL_PYTHON=/bin/false "$runner")
  fi
  status=$?
  if [ "$status" != "$expected" ] || ! echo "$out" | grep -q "(package python3-pytest)"; then
    echo "FAIL: CI $ci: status $status (expected $expected): $out"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "run_pytest.sh skips without pytest, and fails under CI"
exit "$failed"
