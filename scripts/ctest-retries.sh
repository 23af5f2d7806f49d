#!/usr/bin/env bash
# Names every test that passed only after failing, from the log of a ctest run
# with --repeat until-pass (Testing/Temporary/LastTest.log in the build folder).
#   scripts/ctest-retries.sh <LastTest.log>
# Prints one line per such test, or a line saying there were none. Exits 0
# either way; 2 when the log cannot be read.
set -euo pipefail
log="${1:?usage: ctest-retries.sh <LastTest.log>}"
if [ ! -r "$log" ]; then
  echo "ctest-retries: no ctest log at $log: cannot tell which tests needed a second attempt" >&2
  exit 2
fi

# ctest writes each attempt as one block when it ends: a "<n>/<total> Testing:
# <name>" header, the test's output between "Output:" and "<end of output>",
# then "Test Passed." or "Test Failed." (or another reason). A test's output
# is skipped, so nothing it prints can pass for a header or a result.
awk '
  inOutput { if ($0 == "<end of output>") inOutput = 0; next }
  /^[0-9]+\/[0-9]+ Testing: / {
    name = $0
    sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
    if (!(name in attempts)) order[++count] = name
    attempts[name]++
    next
  }
  $0 == "Output:" { inOutput = 1; next }
  $0 == "Test Passed." && name != "" { passes[name]++ }
  END {
    retried = 0
    for (i = 1; i <= count; i++) {
      n = order[i]
      if (passes[n] > 0 && attempts[n] > passes[n]) {
        if (!retried) print "Passed only on a second attempt (a failing test, however green the run):"
        print "  " n
        retried++
      }
    }
    if (!retried) print "No test needed a second attempt."
  }
' "$log"
