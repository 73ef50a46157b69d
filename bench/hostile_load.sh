#!/bin/sh
# Runs hostile_load.mjs with room for the ~750 descriptors it holds at once.
ulimit -n 8192 2>/dev/null
exec node "$(dirname "$0")/hostile_load.mjs" "$@"
