#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh           the normal build, warnings as errors
#   scripts/test.sh --asan    the same under AddressSanitizer and UBSan (build-asan/)
#   scripts/test.sh --release the optimised build that scripts/run.sh starts (build-release/)
#   scripts/test.sh --tsan    the threaded stress tests under ThreadSanitizer (build-tsan/)
#   scripts/test.sh --fuzz N  each parser's fuzz harness for N seconds under libFuzzer, ASan and
#                             UBSan, built with clang (build-fuzz/); not part of CI's run
#   scripts/test.sh --package the Debian package (build-package/) installed into a fresh
#                             Debian 12 root (scripts/package-check.sh); not part of CI's run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--package" ]; then exec "$root/scripts/package-check.sh"; fi
if [ "${1:-}" = "--fuzz" ]; then "$root/scripts/deps.sh" --fuzz; else "$root/scripts/deps.sh"; fi

if [ "${1:-}" = "--fuzz" ]; then
  seconds="${2:-60}"
  build="${CORVANE_BUILD_DIR:-$root/build-fuzz}"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCORVANE_FUZZ=ON \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF >/dev/null
  cmake --build "$build" --target fuzzers
  # Qt keeps some allocations for the life of the process; they are not leaks of a run.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
  status=0
  summary=()
  for harness in "$build"/fuzz/fuzz_*; do
    # Only the programs: the build keeps a fuzz_*_autogen folder beside each.
    [ -f "$harness" ] && [ -x "$harness" ] || continue
    name="${harness##*/fuzz_}"
    # New inputs gather beside the build; the saved ones in the tree are only read.
    # Crashes are kept as files in crashes/<harness>/, named by the fuzzer.
    mkdir -p "$build/corpus/$name" "$build/crashes/$name"
    echo "== $name: $seconds s"
    # libFuzzer looks at -max_total_time only between inputs, and not while it
    # first runs the inputs it starts from (a corpus that grows from run to
    # run); the m4a harness, whose inputs go through FFmpeg's probing, once
    # took 909 s of 60. So each harness is also stopped from outside, with
    # SIGINT, after which it prints its figures and exits 72; a single slow
    # input still fails on its own at -timeout.
    started=$(date +%s)
    result=0
    timeout --preserve-status --signal=INT --kill-after=30 "$((seconds + 15))" \
      "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "$root/fuzz/corpus/$name" \
      || result=$?
    took=$(($(date +%s) - started))
    case "$result" in
      0) summary+=("$name: ${took} s, clean") ;;
      72) summary+=("$name: ${took} s, clean (stopped at its time)") ;;
      *) summary+=("$name: ${took} s, failed ($result)"); status=1 ;;
    esac
  done
  echo
  printf '%s\n' "${summary[@]}"
  find "$build/crashes" -type f -printf 'kept: %p\n'
  exit "$status"
fi

# Line tables only (-g1): a failing test's backtrace keeps its files and lines, and
# the compiles and links of every test program take less time and disk than with -g.
cmake_args=(-DCORVANE_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1)
if [ "${1:-}" = "--asan" ]; then
  export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build-asan}"
  # Warnings are enforced by the normal build; GCC's flow analysis under the
  # sanitizers reports uninitialised values that are not there.
  cmake_args+=(-DCMAKE_BUILD_TYPE=Asan -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF)
  # Debian's QtWebEngine frees some of its own objects through a base of
  # another size; that is its fault, not ours, and would end every web view test.
  export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0"
fi
if [ "${1:-}" = "--release" ]; then
  export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build-release}"
  # Warnings are enforced by the normal build; these settings match scripts/run.sh.
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF)
fi
if [ "${1:-}" = "--tsan" ]; then
  # Only the tests whose threads share state; Qt and FFmpeg are not built
  # with the sanitizer, so what they synchronise themselves is suppressed.
  build="${CORVANE_BUILD_DIR:-$root/build-tsan}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Tsan -DCORVANE_BUILD_BENCH=OFF -DCORVANE_WERROR=OFF >/dev/null
  cmake --build "$build" --target test_app
  export QT_QPA_PLATFORM=offscreen
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
  cd "$build"
  exec ctest --output-on-failure -j 2 --timeout 300 -R 'RecordingStress|RecordingManager|CompressedAudioWriter|RecordingAudioBacklog'
fi
build="${CORVANE_BUILD_DIR:-$root/build}"
CORVANE_BUILD_TARGETS= "$root/scripts/build.sh" "${cmake_args[@]}"

# The public MCP client library (the Python SDK) the tests drive corvane-mcp
# with, installed into a virtual environment once per change of its pins.
client="$build/mcp-sdk-client"
requirements="$root/tests/mcp/sdk-client/requirements.txt"
mkdir -p "$client"
cp "$root/tests/mcp/sdk-client/session.py" "$client/"
if ! cmp -s "$requirements" "$client/venv/.installed-requirements" 2>/dev/null; then
  rm -rf "$client/venv"
  if python3 -m venv "$client/venv" \
    && "$client/venv/bin/python" -m pip install --quiet --disable-pip-version-check -r "$requirements"; then
    cp "$requirements" "$client/venv/.installed-requirements"
  elif [ "${CI:-}" = "true" ]; then
    echo "test.sh: the MCP client library could not be installed (pip install -r tests/mcp/sdk-client/requirements.txt failed); CI cannot run its session test" >&2
    exit 1
  else
    echo "test.sh: the MCP client library could not be installed; its session test will be skipped" >&2
  fi
fi

# The smallest whisper model from the model hub, for the tests that run the
# real speech model: fetched and converted once per build folder by the
# application's own downloader (which keeps the HF_* environment). A folder
# without the downloader's record of checked files is checked once (nothing
# is fetched again when the files are right).
models="$build/test-models"
if [ ! -s "$models/whisper-tiny/ggml-model.bin" ] || [ ! -s "$models/whisper-tiny/.verified.json" ]; then
  if "$build/tests/corvane_test_speech_model_fetch" "$models" whisper-tiny; then
    :
  elif [ "${CI:-}" = "true" ]; then
    echo "test.sh: the whisper-tiny model could not be fetched from the model hub; CI cannot run the speech tests" >&2
    exit 1
  else
    echo "test.sh: the whisper-tiny model could not be fetched; the tests of the real speech model will be skipped" >&2
  fi
fi

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
cd "$build"
# Tests that drive private X and sound servers can lose a race to a starved
# machine; a second attempt tells that from a fault, which fails every time.
# A test that needed it still has a fault to find, so the run ends naming each.
rm -f Testing/Temporary/LastTest.log
status=0
ctest --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2 || status=$?
echo
"$root/scripts/ctest-retries.sh" Testing/Temporary/LastTest.log || true
exit "$status"
