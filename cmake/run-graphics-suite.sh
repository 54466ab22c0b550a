#!/usr/bin/env bash
# Runs a graphics test suite under Wine inside a display of its own. Wine's server kills a
# process whose exit outlasts its grace period, which a machine loaded far past its cores
# can bring about after the suite's last verdict: such a kill fails the run only when the
# verdict was not that every test passed.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
xvfb-run -a "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [[ $status -eq 137 ]] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    echo "Every test passed; Wine killed the process while it was exiting."
    exit 0
fi
exit "$status"
