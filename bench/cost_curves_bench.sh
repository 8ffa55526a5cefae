#!/usr/bin/env bash
# How the deep scan's costs grow with what a hostile or crowded source holds,
# each curve at three sizes (the time per unit should stay flat):
#   1. directory floods: every 512-byte sector the first sector of a FAT
#      folder ("." and ".." = the sector before, 6 long-named files), 1, 2
#      and 4 MiB: `varnelle scan --deep` (scan and listing);
#   2. JPEG floods: a tiny real JPEG (ImageMagick, 8x8) every 512 bytes, and
#      JPEG starts (SOI + JFIF APP0) followed by zeros every 512 bytes
#      (junk, passed over): `varnelle scan --deep --flat`, time and peak
#      memory per carved entry;
#   3. recovery of many tiny carved files (51,200, 102,400, 204,800):
#      `varnelle recover --deep --types jpg`;
#   4. many small free extents: the 512 MiB FAT32 volume of
#      bench/fat_scan_bench.sh (20,000-odd free extents of one cluster),
#      `varnelle scan --deep --flat` against PhotoRec (photorec /cmd IMAGE
#      fileopt,everything,enable,wholespace,search) over the same cached
#      image: best wall time and best user+sys CPU time of RUNS runs of
#      each (the outputs of the run before removed untimed), and a cached
#      read of the image (dd bs=1M). Only this curve:
#      bench/cost_curves_bench.sh BUILD_DIR 5 4
#      Measured on the 2-core build machine, shared with other builds (load
#      5 to 8, so wall times are noisy and CPU time is the steadier figure),
#      RelWithDebInfo, best of 5:
#        before: varnelle 0.467 s wall, 0.338 s CPU; photorec 0.361 s wall,
#        0.332 s CPU; cached read 0.103 s (the pass copied every free
#        sector through a reader thread; the FAT quick phase read 64 KiB
#        blocks and checked each deleted file's content twice);
#        after (the image looked at in place through a read-only view, no
#        reader thread, one content check per guessed file, rows found by
#        extension through an index): varnelle 0.379 s wall, 0.249 s CPU;
#        photorec 0.321 s wall, 0.304 s CPU; cached read 0.095 s.
#        perf task-clock of the scan alone, best of 5: 310-348 ms before,
#        213-225 ms after. Left of it: the quick phase (about 70 ms), the
#        pass's parts reading every byte of the free space (the exFAT and
#        FAT directory tests look at every 32-byte entry), mapping and
#        unmapping the view (about 20 ms) and sealing the logs (a byte-wise
#        checksum over 7.5 MB, about 15 ms). The target of 4 x is not met.
#        Then (unloaded machine, best of 7, three runs): the holes of the
#        sparse image (the 400 MB never written) passed over unread, sectors
#        of zeros offered to nobody, a chunk's bytes fetched at once, the
#        FAT32 high-word guess reusing its content check, word-wise log
#        checksums, the quick phase's log sealed while the pass runs,
#        progress reported every 2,048 sectors: varnelle 0.067-0.073 s wall,
#        0.070-0.075 s CPU; photorec 0.302-0.333 s: 4.40-4.56 x by wall
#        time, 4.28-4.41 x by CPU time. Left of it: the quick phase (about
#        40 ms: one first-sector content check per deleted file), mapping
#        the pages of the free clusters (about 10 ms) and reading them.
#        A dense copy of the image (cp --sparse=never), where the 400 MB of
#        never-written clusters are zeros that must be read: varnelle 0.128 s,
#        photorec 0.276 s (2.2 x), cached read 0.072 s.
# Images are cached in BUILD_DIR/bench-data.
#
#   bench/cost_curves_bench.sh BUILD_DIR [RUNS] [CURVES]
#     best of RUNS (default 3); CURVES the numbers of the curves to run
#     (default 1234)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: cost_curves_bench.sh BUILD_DIR [RUNS] [CURVES]}" && pwd)
runs=${2:-3}
curves=${3:-1234}
varnelle=$build/varnelle
data=$build/bench-data
mkdir -p "$data"
[ -x "$varnelle" ] || { echo "build $varnelle first" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

. "$root/bench/scan_bench_common.sh"  # best_seconds

# peak_kib COMMAND...: the command's peak resident memory.
peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

deep_scan() {
  rm -rf "$scratch/data"
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep "$@"
}
deep_recover() {
  rm -rf "$scratch/data" "$scratch/out"
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" recover --deep --types jpg "$1" "$scratch/out"
}

. "$root/bench/flood_images.sh"  # make_flood

if [[ $curves == *1* ]]; then
echo "1. directory floods (scan --deep, scan and listing)"
for mib in 1 2 4; do
  image=$data/folders-${mib}m.img
  make_flood folders $((mib * 2048)) "$image"
  seconds=$(best_seconds "$runs" deep_scan "$image")
  lines=$(deep_scan "$image" 2>/dev/null | wc -l)
  awk -v m="$mib" -v s="$seconds" -v l="$lines" \
    'BEGIN { printf "  %d MiB: %8.3f s  %7d lines  %6.1f us per listed line\n", m, s, l, s * 1e6 / l }'
done

fi

if [[ $curves == *2* ]]; then
echo "2. JPEG floods (scan --deep --flat)"
for kind in jpeg jpeg-start; do
  for mib in 64 128 256; do
    image=$data/$kind-${mib}m.img
    make_flood "$kind" $((mib * 2048)) "$image"
    seconds=$(best_seconds 1 deep_scan --flat "$image")
    lines=$(deep_scan --flat "$image" 2>/dev/null | wc -l)
    peak=$(rm -rf "$scratch/data" && VARNELLE_DATA_DIR="$scratch/data" peak_kib "$varnelle" scan --deep --flat "$image")
    awk -v k="$kind" -v m="$mib" -v s="$seconds" -v l="$lines" -v p="$peak" 'BEGIN {
      printf "  %-10s %4d MiB: %8.3f s  %8d lines  peak %7.1f MiB  %6.1f bytes per line\n",
        k, m, s, l, p / 1024, (l > 0 ? p * 1024 / l : 0) }'
  done
done

fi

if [[ $curves == *3* ]]; then
echo "3. recovery of many tiny carved files (recover --deep --types jpg)"
for files in 51200 102400 204800; do
  image=$data/jpeg-files-$files.img
  make_flood jpeg "$files" "$image"
  seconds=$(best_seconds 1 deep_recover "$image")
  written=$(find "$scratch/out" -type f | wc -l)
  awk -v f="$files" -v s="$seconds" -v w="$written" \
    'BEGIN { printf "  %6d files: %8.3f s  %6d written  %6.1f us per file\n", f, s, w, s * 1e6 / f }'
done

fi

if [[ $curves == *4* ]]; then
echo "4. many small free extents (512 MiB FAT32 of bench/fat_scan_bench.sh)"
fat=$data/fat32-30k.img
[ -f "$fat" ] || bash "$root/bench/fat_scan_bench.sh" "$build" >/dev/null
cat "$fat" >/dev/null
read=$(best_seconds "$runs" dd if="$fat" of=/dev/null bs=1M)
# Each run starts without the outputs of the run before (scan logs, recovered
# files), removed untimed for both tools alike: only the runs are timed.
clear_outputs() {
  rm -rf "$scratch/data" "$scratch/photorec" && mkdir -p "$scratch/photorec"
}
scan_run() {
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat "$1"
}
photorec_run() {
  (cd "$scratch/photorec" && photorec /log /d "$scratch/photorec/out" /cmd "$1" \
    fileopt,everything,enable,wholespace,search)
}
read -r deep deep_cpu <<<"$(BEFORE_EACH=clear_outputs best_wall_and_cpu "$runs" scan_run "$fat")"
read -r photorec photorec_cpu <<<"$(BEFORE_EACH=clear_outputs best_wall_and_cpu "$runs" photorec_run "$fat")"
awk -v r="$read" -v d="$deep" -v dc="$deep_cpu" -v p="$photorec" -v pc="$photorec_cpu" 'BEGIN {
  printf "  cached read %.3f s\n", r
  printf "  varnelle --deep %.3f s wall, %.3f s CPU; photorec %.3f s wall, %.3f s CPU\n", d, dc, p, pc
  printf "  deep / photorec speed: %.2f by wall time, %.2f by CPU time (target >= 4)\n", p / d, pc / dc }'
fi
