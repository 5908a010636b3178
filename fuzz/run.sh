#!/usr/bin/env bash
# Fuzzing with libFuzzer (clang): builds the targets in build/fuzz and runs them.
#   bash fuzz/run.sh --brief        every target for about 20 s (CI); fails on any finding
#   bash fuzz/run.sh --long [RUNS]  every target for RUNS executions (default 10,000,000),
#                                   split over FUZZ_INSTANCES processes per target
#                                   (default 4) that share one corpus, all in
#                                   parallel; at most FUZZ_MAX_SECONDS (7200) each
# New inputs go to build/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>;
# a crashing input is kept in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:---brief}
runs=${2:-10000000}
targets=(number_entry line_editor sim_port image_load rom_list)
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPROG48_FUZZ=ON -DPROG48_TESTS=OFF -DPROG48_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_target() {
  local target=$1 seconds=$2
  shift 2
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  # timeout bounds a hang inside one input, which -max_total_time cannot end.
  timeout --signal=KILL $((seconds + 120)) \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus"
}

case $mode in
  --brief)
    for target in "${targets[@]}"; do
      echo "== fuzz_$target, 20 s"
      run_target "$target" 20 >"$build/$target.log" 2>&1 || {
        tail -n 40 "$build/$target.log" >&2
        echo "fuzz_$target found a failing input: see $build/artifacts/$target/" >&2
        exit 1
      }
      grep -E '^stat::number_of_executed_units' "$build/$target.log" || true
    done
    ;;
  --long)
    instances=${FUZZ_INSTANCES:-4}
    pids=()
    logs=()
    for target in "${targets[@]}"; do
      echo "== fuzz_$target, $runs executions in $instances processes, logs in $build/$target.long.*.log"
      for i in $(seq 1 "$instances"); do
        run_target "$target" "${FUZZ_MAX_SECONDS:-7200}" -runs=$(((runs + instances - 1) / instances)) \
          >"$build/$target.long.$i.log" 2>&1 &
        pids+=($!)
        logs+=("$build/$target.long.$i.log")
      done
    done
    status=0
    for i in "${!pids[@]}"; do
      if ! wait "${pids[$i]}"; then
        echo "failed: see ${logs[$i]}" >&2
        status=1
      fi
    done
    for target in "${targets[@]}"; do
      total=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$build/$target".long.*.log)
      echo "fuzz_$target: ${total:-0} executions"
    done
    exit $status
    ;;
  *)
    echo "usage: $0 --brief | --long [RUNS]" >&2
    exit 2
    ;;
esac
