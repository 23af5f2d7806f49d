#!/usr/bin/env bash
# Installs what is missing, builds the optimised build users run (build-release/,
# apart from the test build) and starts Corvane from its bundle folder. Only what
# it starts is built: the two executables and their bundle, no tests, benchmarks
# or fuzz harnesses (`scripts/test.sh --release` builds those into the same folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build-release}"
# The same settings as `scripts/test.sh --release`, so the two share one build.
# Line tables only (-g1): backtraces keep their files and lines, and the
# optimised compile skips tracking where each variable lives: a fifth to a third
# less compile time on the two batches measured.
CORVANE_BUILD_TARGETS="corvane corvane-mcp" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF
exec "$CORVANE_BUILD_DIR/Corvane.app/Contents/MacOS/corvane" "$@"
