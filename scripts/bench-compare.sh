#!/usr/bin/env bash
# Runs benchmarks of two commits side by side: each commit is built optimised in
# a folder of its own, then the programs run alternately (base, new; new, base; ...)
# on the same cores, and the medians are printed in two columns with their ratio.
#
#   scripts/bench-compare.sh BASE [NEW] -- PROGRAM[:FILTER] ...
#     BASE, NEW   commits (NEW: HEAD)
#     PROGRAM     a benchmark program without its bench_ prefix (NotesLibraryBench)
#     FILTER      a --benchmark_filter for it (all of its benchmarks when left out)
#   CORVANE_COMPARE_RUNS (3), CORVANE_COMPARE_CORES (0,1), CORVANE_COMPARE_DIR
#   (/tmp/corvane-compare; its folders are kept, so a second comparison of the same
#   commits only runs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() {
  sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -ge 2 ] || usage
base_ref="$1"
shift
new_ref=HEAD
if [ "$1" != "--" ]; then
  new_ref="$1"
  shift
fi
[ "${1:-}" = "--" ] || usage
shift
[ $# -ge 1 ] || usage

runs="${CORVANE_COMPARE_RUNS:-3}"
cores="${CORVANE_COMPARE_CORES:-0,1}"
work="${CORVANE_COMPARE_DIR:-/tmp/corvane-compare}"
base="$(git -C "$root" rev-parse --verify "$base_ref^{commit}")"
new="$(git -C "$root" rev-parse --verify "$new_ref^{commit}")"
mkdir -p "$work"

programs=()
for spec in "$@"; do
  programs+=("bench_${spec%%:*}")
done

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_NOHASHDIR=1
build_commit() {
  local commit="$1" tree="$work/${1:0:12}"
  if [ ! -d "$tree/.git" ] && [ ! -f "$tree/.git" ]; then
    git -C "$root" worktree add --detach "$tree" "$commit" >/dev/null
  fi
  CCACHE_BASEDIR="$tree" cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_WERROR=OFF >/dev/null
  local targets=()
  for program in "${programs[@]}"; do
    targets+=(--target "$program")
  done
  local known
  known="$(ninja -C "$tree/build" -t targets all 2>/dev/null)"
  # The speech benchmarks read the model the tests fetch.
  if grep -q '^corvane_test_speech_model_fetch:' <<<"$known"; then
    targets+=(--target corvane_test_speech_model_fetch)
  fi
  # The server's benchmarks start the real corvane-mcp.
  if [[ " ${programs[*]} " == *" bench_MCPToolsBench "* ]] && grep -q '^corvane-mcp:' <<<"$known"; then
    targets+=(--target corvane-mcp)
  fi
  CCACHE_BASEDIR="$tree" cmake --build "$tree/build" "${targets[@]}"
  if [ -x "$tree/build/tests/corvane_test_speech_model_fetch" ] \
    && [ ! -s "$tree/build/test-models/whisper-tiny/ggml-model.bin" ]; then
    "$tree/build/tests/corvane_test_speech_model_fetch" "$tree/build/test-models" whisper-tiny || true
  fi
}
echo "== building ${base:0:12} (base) and ${new:0:12} (new)"
build_commit "$base"
build_commit "$new"

results="$work/results-${base:0:12}-${new:0:12}-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$results"
for ((run = 1; run <= runs; run++)); do
  # Alternate which commit goes first, so a drift of the machine falls on both.
  if ((run % 2)); then order=(base new); else order=(new base); fi
  for side in "${order[@]}"; do
    commit="$base"
    [ "$side" = new ] && commit="$new"
    tree="$work/${commit:0:12}"
    for spec in "$@"; do
      program="bench_${spec%%:*}"
      filter=""
      [[ "$spec" == *:* ]] && filter="${spec#*:}"
      binary="$tree/build/bench/$program"
      if [ ! -x "$binary" ]; then
        echo "   $side has no $program" >&2
        continue
      fi
      echo "== run $run, $side: $program ${filter:+($filter)}"
      (cd "$tree/build" && taskset -c "$cores" "$binary" --benchmark_format=json \
        ${filter:+--benchmark_filter="$filter"} >"$results/$side-$run-$program.json") \
        || echo "   $program failed on $side in run $run" >&2
    done
  done
done

python3 - "$results" "${base:0:12}" "${new:0:12}" <<'EOF'
import json, pathlib, statistics, sys
folder, base, new = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
values = {}  # (benchmark, measure) -> side -> [values]
for path in sorted(folder.glob("*.json")):
    side = path.name.split("-", 1)[0]
    try:
        report = json.loads(path.read_text())
    except ValueError:
        continue
    for b in report.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = b["name"]
        measures = {"time_" + b.get("time_unit", "ns"): b.get("real_time")}
        for key, value in b.items():
            if key not in ("name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                           "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                           "per_family_instance_index", "label", "error_occurred", "error_message") \
                    and isinstance(value, (int, float)):
                measures[key] = value
        for measure, value in measures.items():
            if value is not None:
                values.setdefault((name, measure), {}).setdefault(side, []).append(float(value))
print(f"\n{'benchmark':60} {'measure':24} {'base ' + base:>18} {'new ' + new:>18} {'new/base':>9}")
for (name, measure), sides in values.items():
    b = statistics.median(sides["base"]) if sides.get("base") else None
    n = statistics.median(sides["new"]) if sides.get("new") else None
    ratio = f"{n / b:9.2f}" if b and n is not None else f"{'':9}"
    show = lambda v: f"{v:18.3f}" if v is not None else f"{'-':>18}"
    print(f"{name[:60]:60} {measure[:24]:24} {show(b)} {show(n)} {ratio}")
print(f"\n(medians of {max(len(s) for d in values.values() for s in d.values()) if values else 0} runs; raw reports in {folder})")
EOF
