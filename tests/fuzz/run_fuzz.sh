#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, from the corpus in
# the tree (what a run finds goes into the build folder, never the tree), and
# prints per target its executions, the coverage it reached and its crashes.
#   run_fuzz.sh BUILD SECONDS [TARGET...]    fuzz
#   run_fuzz.sh --merge BUILD [TARGET...]    minimise the tree's corpus with what BUILD found
set -euo pipefail
cd "$(dirname "$0")/../.."

merge=false
if [ "${1:-}" = --merge ]; then
  merge=true
  shift
fi
build=$1
shift
seconds=60
if ! $merge; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(device recorded_trace sim_config state_file command_line redaction)

# What each target needs beyond libFuzzer's defaults: a whole update is
# some 3 500 of the device's steps, and the device search writes a bare line
# on standard output for each device it opens; a trace line is 135 bytes.
options_of() {
  case $1 in
    device) echo "-max_len=16384 -timeout=120 -close_fd_mask=1" ;;
    recorded_trace) echo "-max_len=8192 -timeout=30" ;;
    state_file) echo "-max_len=40000 -timeout=30" ;;
    *) echo "-max_len=4096 -timeout=30" ;;
  esac
}

export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/qt-lsan.supp"
export ASAN_OPTIONS="fast_unwind_on_malloc=0"
failed=0
summary=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  corpus=tests/fuzz/corpus/$target
  found=$build/fuzz/corpus/$target
  crashes=$build/fuzz/crashes/$target
  log=$build/fuzz/$target.log
  mkdir -p "$found" "$crashes" "$corpus"
  if $merge; then
    merged=$(mktemp -d)
    # shellcheck disable=SC2046
    "$program" -merge=1 $(options_of "$target") "$merged" "$corpus" "$found" >"$log" 2>&1
    rm -f "$corpus"/*
    cp "$merged"/* "$corpus"/
    rm -rf "$merged"
    summary+=("$target: $(ls "$corpus" | wc -l) inputs, $(du -s --apparent-size -k "$corpus" | cut -f1) KB")
    continue
  fi
  before=$(ls "$crashes" | wc -l)
  echo "fuzzing $target for $seconds s ($log)"
  status=0
  # shellcheck disable=SC2046
  "$program" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
    $(options_of "$target") "$found" "$corpus" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  new_crashes=$(($(ls "$crashes" | wc -l) - before))
  summary+=("$target: ${executions:-?} executions, ${coverage:-no coverage figure} (edges, features), $new_crashes crashes")
  if [ "$status" -ne 0 ] || [ "$new_crashes" -ne 0 ]; then
    failed=1
    grep -E '^(broken invariant|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -20 || true
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
