#!/usr/bin/env bash
# Runs the layer check over a fixture tree that breaks the layout and compares its report with the
# expected lines: each wrong include reported once, in its words, the right ones beside them not at
# all, and the check failing.
# Usage: expect_faults.sh <check script> <fixture tree> <expected report>
set -euo pipefail

check="$1"
tree="$2"
expected="$3"

status=0
report="$(bash "$check" "$tree")" || status=$?
if ((status != 1)); then
    echo "the check exited with $status, not 1"
    exit 1
fi
if ! diff -u --label expected --label reported "$expected" <(printf '%s\n' "$report"); then
    echo "the check reported other lines than $expected"
    exit 1
fi
