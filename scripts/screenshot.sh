#!/usr/bin/env bash
# Runs the built application in screenshot mode under a virtual display and
# saves PNGs of the main window's screens, light and dark, into
# <build>/screenshots. Usage: scripts/screenshot.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${CORVANE_BUILD_DIR:-$root/build}}"
binary="$(find "$build" -path '*MacOS/corvane' -type f | head -n 1)"
if [ -z "$binary" ]; then
  echo "no corvane binary under $build; build first" >&2
  exit 1
fi
out="$build/screenshots"
mkdir -p "$out"
# The note editor's web pages: Chromium will not start its sandbox as root.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
homes=()
trap 'rm -rf "${homes[@]}"' EXIT
for theme in light dark; do
  # A home of its own per theme: the tour turns settings on as it goes, and
  # the dark run would otherwise start where the light one ended.
  home="$(mktemp -d)"
  homes+=("$home")
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    CORVANE_SCREENSHOT_DIR="$out" \
    timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$binary" -screenshots -theme "$theme"
done
ls -1 "$out"/*.png
