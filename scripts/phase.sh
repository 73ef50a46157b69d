#!/usr/bin/env bash
# Runs one phase of `make test` and says how many seconds it took: `phase.sh NAME COMMAND...`.
# The line also goes to the file named by RFDOCK_PHASES, which .ci/run prints again at its end.
set -uo pipefail
name="$1"
shift
start=$(date +%s)
"$@"
status=$?
line="ci phase $name $(($(date +%s) - start)) s"
echo "$line"
if [ -n "${RFDOCK_PHASES:-}" ]; then echo "$line" >>"$RFDOCK_PHASES"; fi
exit $status
