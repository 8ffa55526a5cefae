#!/usr/bin/env bash
# The deep scan at the speed of the disk: builds (once, cached) a raw image of
# random data, zeros and real media files at sector offsets (the carving
# fixture's files, repeated), and times in one run, best of several:
#   - a plain sequential read of the cached image (dd bs=1M to /dev/null),
#   - varnelle scan --deep (a fresh scan each time),
#   - PhotoRec (photorec /cmd IMAGE fileopt,everything,enable,wholespace,search),
#   - foremost (foremost -t all -q).
# It prints throughputs, the ratios to the targets and the deep scan's peak
# memory, then the same for an image four times as large (memory must stay
# flat: within 10 % of the first).
#
#   bench/deep_scan_bench.sh BUILD_DIR [GIB] [RUNS]     (default 1 GiB, best of 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: deep_scan_bench.sh BUILD_DIR [GIB] [RUNS]}" && pwd)
gib=${2:-1}
runs=${3:-3}
varnelle=$build/varnelle
fixtures=$build/fixtures
cache=$build/bench-cache
mkdir -p "$cache"
[ -x "$varnelle" ] || { echo "build $varnelle first" >&2; exit 1; }
[ -f "$fixtures/carving.img" ] || bash "$root/tools/fixtures/make_60_carving.sh" "$fixtures"

# image_of GIB: the cached image of that size. Blocks of 64 MiB: in the
# first GiB every fourth block is the carving fixture (real media at sector
# offsets) padded with random data; one block in four is zeros, the rest
# random data. Every size holds the same files, so the peak memory of a
# larger image shows what grows with the source alone.
image_of() {
  local size=$1 image=$cache/deep-$1g.img
  if [ ! -f "$image" ]; then
    echo "building $image (once) ..." >&2
    local blocks=$((size * 16)) block
    : >"$image.part"
    for ((block = 0; block < blocks; ++block)); do
      case $((block % 4 + (block >= 16 && block % 4 == 0 ? 1 : 0))) in
        0) { cat "$fixtures/carving.img"; head -c $((64 << 20)) /dev/urandom; } |
             head -c $((64 << 20)) >>"$image.part" ;;
        2) head -c $((64 << 20)) /dev/zero >>"$image.part" ;;
        *) head -c $((64 << 20)) /dev/urandom >>"$image.part" ;;
      esac
    done
    mv "$image.part" "$image"
  fi
  echo "$image"
}

. "$root/bench/scan_bench_common.sh"  # best_seconds

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deep_scan() {
  rm -rf "$scratch/data"
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat "$1"
}
photorec_run() {
  rm -rf "$scratch/photorec" && mkdir -p "$scratch/photorec"
  (cd "$scratch/photorec" && photorec /log /d "$scratch/photorec/out" /cmd "$1" \
    fileopt,everything,enable,wholespace,search)
}
foremost_run() {
  rm -rf "$scratch/foremost"
  foremost -t all -q -i "$1" -o "$scratch/foremost"
}
peak_kib() {
  rm -rf "$scratch/data"
  VARNELLE_DATA_DIR="$scratch/data" /usr/bin/time -f %M "$varnelle" scan --deep --flat "$1" \
    2>&1 >/dev/null | tail -1
}

report() {
  local image=$1 bytes mib read deep photorec foremost
  bytes=$(stat -c %s "$image")
  mib=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }')
  cat "$image" >/dev/null
  read=$(best_seconds "$runs" dd if="$image" of=/dev/null bs=1M)
  deep=$(best_seconds "$runs" deep_scan "$image")
  photorec=$(best_seconds 1 photorec_run "$image")
  foremost=$(best_seconds 1 foremost_run "$image")
  echo "image: $image ($mib MiB)"
  awk -v m="$mib" -v r="$read" -v d="$deep" -v p="$photorec" -v f="$foremost" 'BEGIN {
    printf "  sequential read   %8.3f s  %8.1f MiB/s\n", r, m / r
    printf "  varnelle --deep   %8.3f s  %8.1f MiB/s\n", d, m / d
    printf "  photorec          %8.3f s  %8.1f MiB/s\n", p, m / p
    printf "  foremost          %8.3f s  %8.1f MiB/s\n", f, m / f
    printf "  deep / photorec throughput: %.2f (target >= 3)\n", p / d
    printf "  deep / sequential read:     %.2f (target >= 0.25)\n", r / d
  }'
}

small=$(image_of "$gib")
report "$small"
small_peak=$(peak_kib "$small")
large=$(image_of $((gib * 4)))
large_peak=$(peak_kib "$large")
echo "peak memory of the deep scan: $small_peak KiB ($gib GiB), $large_peak KiB ($((gib * 4)) GiB)"
awk -v s="$small_peak" -v l="$large_peak" \
  'BEGIN { printf "  growth: %.1f %% (target <= 10 %%)\n", (l - s) * 100 / s }'
