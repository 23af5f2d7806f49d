#!/usr/bin/env bash
# Installs what is missing, builds and starts Corvane from its bundle folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
exec "${CORVANE_BUILD_DIR:-$root/build}/Corvane.app/Contents/MacOS/corvane" "$@"
