#!/usr/bin/env bash
# Fails, naming each file, when an include crosses a layer the wrong way:
#   core/, platform/, realtime/ and mcp/ never include app/ (the first three
#   never mcp/ either);
#   only app/entry, the composition root, includes app/entry;
#   only app/ui, app/overlay and app/entry include app/ui;
#   each folder of app/ (a room) and each library below app/ includes only
#   itself and what lies below it in the room order, the numbered list in
#   README.md between "<!-- room order" and "<!-- end of room order -->".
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

# The room order, top first: "app/<room>" or a library's folder, one a line.
room_order() {
  awk '/^<!-- room order/ { inside = 1; next }
       /^<!-- end of room order/ { inside = 0 }
       inside && match($0, /^[0-9]+\. `[^`]+`/) {
         line = substr($0, RSTART, RLENGTH)
         sub(/^[0-9]+\. `/, "", line)
         sub(/`$/, "", line)
         print line
       }' README.md
}

order="$(room_order)"
if [ -z "$order" ]; then
  echo "layer check: README.md has no room order" >&2
  status=1
else
  # shellcheck disable=SC2086
  report "includes a room above its own in the README's room order" < <(
    includes '(app/[^/"]+|core|platform|realtime|mcp)/' $(printf '%s\n' "$order" | grep -v '^app/') app |
      ORDER="$order" awk '
        BEGIN { n = split(ENVIRON["ORDER"], rooms, "\n"); for (i = 1; i <= n; i++) rank[rooms[i]] = i }
        # The room of a path: "app/<room>" under app/, else its first folder.
        function room(path,   parts) {
          split(path, parts, "/")
          return parts[1] == "app" ? "app/" parts[2] : parts[1]
        }
        {
          file = $0; sub(/:.*/, "", file)
          target = $0; sub(/^[^"<]*["<]/, "", target); sub(/[">].*/, "", target)
          from = room(file); to = room(target)
          if (from == to) next
          if (!(from in rank)) { print $0 " (" from " is not in the order)"; next }
          if (!(to in rank)) { print $0 " (" to " is not in the order)"; next }
          if (rank[to] < rank[from]) print
        }')
  for d in app/*/; do
    d="${d%/}"
    if ! printf '%s\n' "$order" | grep -qxF "$d"; then
      echo "layer check: $d: a room missing from the README's room order" >&2
      status=1
    fi
  done
fi

if [ "$status" -eq 0 ]; then
  echo "layer check: every include keeps its layer"
fi
exit "$status"
