#!/usr/bin/env bash
# Runs the built corvane with no display at all and checks what each command
# line answers: help and version print and succeed, a wrong option or argument
# is a usage error (exit 2) that names it, and none of them starts the GUI.
#   CommandLineTest.sh <corvane>
set -uo pipefail
corvane="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A home of its own: nothing here may create a store or settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

failures=0
# arguments (|-separated) ; expected exit ; stream ; text it must contain
while IFS=';' read -r arguments expected stream text; do
  [ -z "$arguments" ] && continue
  IFS='|' read -r -a args <<<"$arguments"
  timeout 30 "$corvane" "${args[@]}" >"$work/out" 2>"$work/err"
  status=$?
  output="$(cat "$work/$stream")"
  if [ "$status" != "$expected" ] || [[ "$output" != *"$text"* ]]; then
    echo "FAIL: corvane ${args[*]}: exit $status (want $expected), $stream:" >&2
    sed 's/^/  /' "$work/out" "$work/err" >&2
    failures=$((failures + 1))
  fi
  if [ -e "$HOME" ]; then
    echo "FAIL: corvane ${args[*]} wrote into the home folder" >&2
    failures=$((failures + 1))
    rm -rf "$HOME"
  fi
done <<'CASES'
--help;0;out;Usage: corvane
-h;0;out;--toggle-dictation
--version;0;out;Corvane
--toggle-dictation|--help;0;out;Usage: corvane
--bogus;2;err;unknown option '--bogus'
--bogus;2;err;Usage: corvane
--version|--bogus;2;err;unknown option '--bogus'
-platform;2;err;option '-platform' needs a value
notes.txt;2;err;unexpected argument 'notes.txt'
CASES

# Usage errors say nothing on standard output; help says nothing on errors.
timeout 30 "$corvane" --bogus >"$work/out" 2>/dev/null
if [ -s "$work/out" ]; then
  echo "FAIL: a usage error printed on standard output" >&2
  failures=$((failures + 1))
fi
timeout 30 "$corvane" --help >/dev/null 2>"$work/err"
if [ -s "$work/err" ]; then
  echo "FAIL: --help printed on standard error:" >&2
  cat "$work/err" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
