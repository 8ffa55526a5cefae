#!/usr/bin/env bash
# Fuzzes every parser of disk data for a while, with libFuzzer under the
# address and undefined-behaviour sanitizers:
#
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# Builds the targets with clang into out/fuzz (VARNELLE_OUT to move it), makes
# the seed corpora from real images and media once (tools/fuzz/make_corpora.sh),
# then runs each target for the given time, two at a time. What a run finds
# new stays in out/fuzz/corpora/<target> for the next run. Every input must
# finish within a second (-timeout=1). A crash, a leak, undefined behaviour
# or a slow input leaves its reproducer in out/fuzz/crashes/ and makes the
# script fail; the summary gives each target's executions, executions per
# second and coverage, and the command that reproduces each crash.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VARNELLE_OUT:-$root/out}
build=$out/fuzz
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))

configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNELLE_FUZZ=ON -DVARNELLE_TESTS=OFF \
    -DVARNELLE_BENCH=OFF -DVARNELLE_WERROR=ON -DVARNELLE_FIXTURE_DIR="$build/fixtures" >/dev/null &&
    cmake --build "$build" -j "${VARNELLE_JOBS:-2}"
}
configure || { echo "fuzz.sh: build failed" >&2; exit 1; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/fuzz_*; do
    [ -x "$binary" ] && targets+=("$(basename "$binary" | sed 's/^fuzz_//')")
  done
fi

# Seeds: real images and media, made once. The media come from the fixture
# scripts; the scan-log seeds from a quick scan by a native build of the
# command line (the fuzz build's own).
seeds=$build/seeds
if [ ! -f "$seeds/.done" ]; then
  fixtures=$out/native/fixtures
  if [ ! -f "$fixtures/fixtures.stamp" ]; then
    fixtures=$build/fixtures
    mkdir -p "$fixtures"
    bash "$root/tools/fixtures/make_00_media.sh" "$fixtures" >/dev/null &&
      bash "$root/tools/fixtures/make_50_probe_samples.sh" "$fixtures" >/dev/null ||
      { echo "fuzz.sh: media for the seeds failed" >&2; exit 1; }
  fi
  VARNELLE="$build/varnelle" bash "$root/tools/fuzz/make_corpora.sh" "$seeds" "$fixtures" &&
    touch "$seeds/.done" || { echo "fuzz.sh: seed corpora failed" >&2; exit 1; }
fi

dictionary_for() {
  case $1 in
    probes | carver* | format_walks) echo "$root/fuzz/dicts/probes.dict" ;;
    ntfs*) echo "$root/fuzz/dicts/ntfs.dict" ;;
    fat* | boot_sector) echo "$root/fuzz/dicts/fat.dict" ;;
  esac
}

crashes=$build/crashes
logs=$build/logs
mkdir -p "$crashes" "$logs"
before=$(find "$crashes" -maxdepth 1 -type f | wc -l)

run_target() {
  local target=$1 corpus=$build/corpora/$1
  mkdir -p "$corpus" "$seeds/$target"
  local dict
  dict=$(dictionary_for "$target")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/$target-" ${dict:+-dict="$dict"} \
    "$corpus" "$seeds/$target" >"$logs/$target.log" 2>&1
}

# A slow input is judged again alone, once the parallel runs are over: two
# targets share the cores, and on a busy machine an input near the limit
# can pass it only because it waited for a core. One that still needs more
# than a second alone is a finding; one that does not is set aside in
# crashes/busy/, where it no longer counts.
slow_inputs_confirmed() {
  local target=$1 input confirmed=1
  for input in "$crashes/$target"-timeout-*; do
    [ -e "$input" ] || continue
    if "$build/fuzz/fuzz_$target" -timeout=1 -rss_limit_mb=2048 "$input" >/dev/null 2>&1; then
      mkdir -p "$crashes/busy"
      mv "$input" "$crashes/busy/"
    else
      confirmed=0
    fi
  done
  return $confirmed
}

pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${VARNELLE_JOBS:-2}" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait

echo
printf '%-22s %12s %10s %8s %s\n' target executions 'exec/s' coverage outcome
failed=0
for target in "${targets[@]}"; do
  log=$logs/$target.log
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{ print $2 }')
  outcome=ok
  if grep -qE '^==[0-9]+==ERROR|runtime error|Test unit written' "$log"; then
    outcome="FAILED (see $log)"
    failed=1
  elif grep -q 'ALARM: working on the last Unit' "$log"; then
    if slow_inputs_confirmed "$target"; then
      outcome="FAILED: slow input (see $log)"
      failed=1
    else
      outcome="ok (an input passed the limit only while the machine was busy)"
    fi
  fi
  printf '%-22s %12s %10s %8s %s\n' "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}" "$outcome"
done
after=$(find "$crashes" -maxdepth 1 -type f | wc -l)
if [ "$after" -gt "$before" ] || [ $failed -ne 0 ]; then
  echo
  echo "fuzz.sh: new findings; reproduce each with its target binary:"
  for finding in $(ls -t -p "$crashes" | grep -v / | head -n $((after - before))); do
    echo "  $build/fuzz/fuzz_${finding%%-*} $crashes/$finding"
  done
  exit 1
fi
echo "fuzz.sh: no crash, leak, undefined behaviour or slow input found"
