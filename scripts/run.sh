#!/usr/bin/env bash
# Installs what is missing, builds the optimised build users run (build-release/,
# apart from the test build) and starts Corvane from its bundle folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build-release}"
# The same settings as `scripts/test.sh --release`, so the two share one build.
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF
exec "$CORVANE_BUILD_DIR/Corvane.app/Contents/MacOS/corvane" "$@"
