#!/usr/bin/env bash
# Peak memory and time of the command line over millions of real tiny carved
# files: a raw image holding a tiny JPEG (ImageMagick, 8x8) every 512 bytes,
# at three sizes (256 MiB, 512 MiB and 1 GiB: 524,288, 1,048,576 and
# 2,097,152 carved files). For each size:
#   scan --deep --flat      the scan and its listing (peak RSS, time)
#   scan --deep --json      the listing again from the scan logs
#   recover --deep          every file written (peak RSS, time per file)
# Peak resident memory comes from /usr/bin/time -v. The listing keeps no
# per-file record, and the recovery one compact record per file, so the
# peak should grow far slower than the files (target: under 200 MB for two
# million). Images are cached in BUILD_DIR/bench-data; the recovered files
# are written to a scratch folder and removed.
#
#   bench/carved_flood_memory_bench.sh BUILD_DIR [SIZES_MIB...]   (default 256 512 1024)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: carved_flood_memory_bench.sh BUILD_DIR [SIZES_MIB...]}" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256 512 1024)
varnelle=$build/varnelle
data=$build/bench-data
mkdir -p "$data"
[ -x "$varnelle" ] || { echo "build $varnelle first" >&2; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/carved-flood.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

. "$root/bench/flood_images.sh"  # make_flood

# measure LABEL FILES COMMAND...: wall time and peak RSS of one run.
measure() {
  local label=$1 files=$2
  shift 2
  /usr/bin/time -v -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || {
    echo "  $label failed:" >&2
    tail -3 "$scratch/err" >&2
  }
  local kib seconds
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
    for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$scratch/time")
  awk -v l="$label" -v f="$files" -v k="$kib" -v s="$seconds" 'BEGIN {
    printf "  %-22s %8.1f s  peak %7.1f MiB  %7.1f bytes and %6.2f us per file\n",
      l, s, k / 1024, k * 1024 / f, s * 1e6 / f }'
}

for mib in "${sizes[@]}"; do
  image=$data/jpeg-${mib}m.img
  make_flood jpeg $((mib * 2048)) "$image"
  files=$((mib * 2048))
  echo "$mib MiB, $files tiny JPEG files"
  rm -rf "$scratch/data"
  export VARNELLE_DATA_DIR=$scratch/data
  measure "scan --deep --flat" "$files" "$varnelle" scan --deep --flat "$image"
  measure "scan --deep --json" "$files" "$varnelle" scan --deep --json "$image"
  rm -rf "$scratch/data" "$scratch/out"
  measure "recover --deep" "$files" "$varnelle" recover --deep --types jpg "$image" "$scratch/out"
  written=$(find "$scratch/out" -type f ! -name .varnelle-recovered | wc -l)
  echo "  files written: $written"
  rm -rf "$scratch/data" "$scratch/out"
  unset VARNELLE_DATA_DIR
done
