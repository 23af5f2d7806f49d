#!/usr/bin/env bash
# Fails, naming each file, when an include crosses a layer the wrong way:
#   core/, platform/, realtime/ and mcp/ never include app/ (the first three
#   never mcp/ either);
#   only app/entry, the composition root, includes app/entry;
#   only app/ui, app/overlay and app/entry include app/ui.
# Tests and benchmarks may include anything.
#   scripts/check-layers.sh [source root]
set -uo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root" || exit 2

status=0
report() {
  # $1: what is wrong; the offending lines arrive as file:line:text
  while IFS= read -r hit; do
    echo "layer check: $hit: $1" >&2
    status=1
  done
}

includes() {
  # $1: included prefix; the rest: folders searched
  local prefix="$1"
  shift
  local dirs=()
  for d in "$@"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  [ ${#dirs[@]} -eq 0 ] && return 0
  grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$prefix" "${dirs[@]}"
}

report "a library below the application includes app/" < <(includes 'app/' core platform realtime mcp)
report "a library below corvane-mcp includes mcp/" < <(includes 'mcp/' core platform realtime)

app_dirs() {
  # The app/ folders other than the ones named.
  local skip=" $* "
  for d in app/*/; do
    d="${d%/}"
    case "$skip" in *" $d "*) continue ;; esac
    echo "$d"
  done
}

# shellcheck disable=SC2046
report "only app/entry includes app/entry" < <(includes 'app/entry/' $(app_dirs app/entry))
# shellcheck disable=SC2046
report "only app/ui, app/overlay and app/entry include app/ui" < <(includes 'app/ui/' $(app_dirs app/ui app/overlay app/entry))

if [ "$status" -eq 0 ]; then
  echo "layer check: every include keeps its layer"
fi
exit "$status"
