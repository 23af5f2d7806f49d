#!/usr/bin/env bash
# Configures and builds into build/ (or $CORVANE_BUILD_DIR). Extra arguments go to CMake;
# $CORVANE_BUILD_TARGETS names the only targets to build (all of them when empty).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Precompiled headers: the compiler checks their macros and stamps itself, and
# the cached header is stored byte for byte, so its users can be cached too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# Configured once per set of arguments: after that Ninja reruns CMake itself when
# a CMake file or a folder's list of sources changed, and a build with nothing
# to do stays a build with nothing to do.
arguments="$(printf '%s\n' "$@")"
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/.corvane-cmake-arguments" 2>/dev/null)" != "$arguments" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
  printf '%s' "$arguments" >"$build/.corvane-cmake-arguments"
fi
# CMake before 3.27 does not rerun automoc under Ninja when a new header joins
# a target (automoc's depfile does not list it yet), and the link then misses
# its moc code: drop the stamp of every target whose automoc inputs changed.
find "$build" -path '*_autogen.dir/AutogenInfo.json' -print0 | while IFS= read -r -d '' info; do
  target_dir="$(dirname "$info")"
  stamp="$(dirname "$(dirname "$target_dir")")/$(basename "$target_dir" .dir)/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then
    rm -f "$stamp"
  fi
done
targets=()
for target in ${CORVANE_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build" "${targets[@]}"
