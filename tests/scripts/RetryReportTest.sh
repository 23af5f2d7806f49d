#!/usr/bin/env bash
# Runs a real ctest with retries over a small project and checks that the
# retry report names exactly the tests that passed only on a second attempt.
#   RetryReportTest.sh <source root> <cmake> <ctest>
set -euo pipefail
root="$1" cmake="$2" ctest="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A test fails its first attempt while its flag file is missing.
once() { echo "sh -c \"if [ -f $work/flag.$1 ]; then exit 0; fi; touch $work/flag.$1; $2 exit 1\""; }
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(retries NONE)
enable_testing()
add_test(NAME Steady COMMAND sh -c "exit 0")
add_test(NAME Broken COMMAND sh -c "echo broken; exit 1")
add_test(NAME OnceFailing COMMAND $(once a ""))
add_test(NAME "Once failing: spaced name" COMMAND $(once b ""))
# Its failed attempt prints what a log header and a pass look like.
add_test(NAME LooksLikeTheLog COMMAND $(once c "echo '1/9 Testing: Broken'; echo 'Test Passed.'; echo '<end of'; "))
add_test(NAME TimesOut COMMAND sh -c "sleep 5")
set_tests_properties(TimesOut PROPERTIES TIMEOUT 1)
CMAKE
"$cmake" -S "$work" -B "$work/build" >/dev/null

status=0
(cd "$work/build" && "$ctest" -j 3 --repeat until-pass:2 >/dev/null 2>&1) || status=$?
if [ "$status" = 0 ]; then
  echo "FAIL: ctest passed with Broken and TimesOut failing" >&2
  exit 1
fi

report="$("$root/scripts/ctest-retries.sh" "$work/build/Testing/Temporary/LastTest.log")"
listed="$(printf '%s\n' "$report" | sed -n 's/^  //p' | sort)"
expected="$(printf '%s\n' LooksLikeTheLog "Once failing: spaced name" OnceFailing | sort)"
if [ "$(printf '%s\n' "$report" | head -n1)" != "Passed only on a second attempt (a failing test, however green the run):" ] \
  || [ "$listed" != "$expected" ]; then
  printf 'FAIL: the report was\n%s\nexpected to list\n%s\n' "$report" "$expected" >&2
  exit 1
fi

# Every flag is set now: nothing fails a first attempt but the steady failures.
(cd "$work/build" && "$ctest" -j 3 --repeat until-pass:2 -E 'Broken|TimesOut' >/dev/null 2>&1)
report="$("$root/scripts/ctest-retries.sh" "$work/build/Testing/Temporary/LastTest.log")"
if [ "$report" != "No test needed a second attempt." ]; then
  printf 'FAIL: a run without retries reported\n%s\n' "$report" >&2
  exit 1
fi

if "$root/scripts/ctest-retries.sh" "$work/missing.log" 2>/dev/null; then
  echo "FAIL: a missing log was not reported" >&2
  exit 1
fi
echo "retry report: ok"
