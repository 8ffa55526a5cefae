#!/usr/bin/env bash
# The deep scan of a camera card: the same 1 GiB card (32 KiB clusters) as
# FAT16 (what a card of this size is formatted with), made by mkfs.fat and
# filled with mtools, and as exFAT, made by mkfs.exfat and filled through an
# exfat-fuse mount of a loop device (always unmounted and detached). Both
# hold the same files: twenty DCIM folders, each with the real media files of
# the fixtures (the carving fixture's kinds: JPEG, PNG, GIF, TIFF, BMP, WAV,
# MP3, MP4, AVI) under camera names and two videos of random data; a third of
# the media files and one video of each folder are deleted, and two folders
# are deleted whole. Both start as the same gigabyte of random data (a used
# card's free space holds old data, which the deep scan must read through).
# The cards are built once and cached in the build folder.
# For each card:
#   - varnelle scan --deep (a fresh scan each time), best of several runs
#     (the two cards' runs alternate): wall time, user + system CPU of that
#     run, and the peak memory of all runs;
#   - PhotoRec, once (photorec /cmd IMAGE fileopt,everything,enable,wholespace,search).
# The exFAT card's deep scan must be no slower than the FAT card's.
#
#   bench/card_deep_bench.sh BUILD_DIR [RUNS]     (default best of 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: card_deep_bench.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
varnelle=$build/varnelle
media=$build/fixtures/media
cache=$build/bench-cache
mkdir -p "$cache"
[ -x "$varnelle" ] || { echo "build $varnelle first" >&2; exit 1; }
[ -d "$media" ] || bash "$root/tools/fixtures/make_00_media.sh" "$build/fixtures"
export MTOOLS_SKIP_CHECK=1

. "$root/bench/scan_bench_common.sh"  # build_image_once, with_exfat_mount

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The card's files in a folder tree (written once, copied into both cards),
# and the list of the paths to delete afterwards ("folder/" for a folder).
stage_tree() {
  python3 - "$media" "$scratch/tree" "$scratch/deletions" <<'PY'
import os, random, shutil, sys
media, tree, deletions = sys.argv[1:4]
rng = random.Random(20210615)
names = sorted(os.listdir(media))
gone = []
for folder in range(20):
    dcim = "DCIM/%03dCAMRA" % (100 + folder)
    os.makedirs(os.path.join(tree, dcim))
    for i, name in enumerate(names):
        path = "%s/IMG_%04d%s" % (dcim, folder * 100 + i, os.path.splitext(name)[1].upper())
        shutil.copyfile(os.path.join(media, name), os.path.join(tree, path))
        if i % 3 == 0:
            gone.append(path)
    for video in range(2):
        path = "%s/MVI_%04d.MOV" % (dcim, folder * 100 + 50 + video)
        with open(os.path.join(tree, path), "wb") as out:
            out.write(rng.randbytes(12 << 20))
        if video == 0:
            gone.append(path)
gone = [p for p in gone if not p.startswith(("DCIM/118", "DCIM/119"))]
gone += ["DCIM/118CAMRA/", "DCIM/119CAMRA/"]
with open(deletions, "w") as out:
    out.write("\n".join(gone) + "\n")
PY
}

old_data=$cache/card-old-data-1g.bin
fat_card=$cache/card-fat16-1g.img
exfat_card=$cache/card-exfat-1g.img

# used_card PATH: a copy of the old data, to be formatted.
used_card() {
  [ -d "$scratch/tree" ] || stage_tree
  [ -f "$old_data" ] || { head -c 1G /dev/urandom >"$old_data.part" && mv "$old_data.part" "$old_data"; }
  cp "$old_data" "$1"
}

make_fat_card() {
  used_card "$fat_card.part"
  mkfs.fat -F 16 -s 64 -n CARD "$fat_card.part" >/dev/null
  mcopy -s -i "$fat_card.part" "$scratch/tree"/* ::/
  local files=() folders=() path
  while read -r path; do
    case $path in */) folders+=("::/${path%/}") ;; *) files+=("::/$path") ;; esac
  done <"$scratch/deletions"
  mdel -i "$fat_card.part" "${files[@]}"
  mdeltree -i "$fat_card.part" "${folders[@]}"
  mv "$fat_card.part" "$fat_card"
}

# copy_and_delete MOUNT: the tree into the mounted card, then the deletions.
copy_and_delete() {
  local mnt=$1 path
  cp -r "$scratch/tree"/* "$mnt/"
  sync
  while read -r path; do rm -r "${mnt:?}/$path"; done <"$scratch/deletions"
}

make_exfat_card() {
  used_card "$exfat_card.part"
  mkfs.exfat -c 32K -L CARD "$exfat_card.part" >/dev/null
  with_exfat_mount "$exfat_card.part" copy_and_delete
  mv "$exfat_card.part" "$exfat_card"
}

build_image_once "$fat_card" make_fat_card
build_image_once "$exfat_card" make_exfat_card
declare -A card=([fat]=$fat_card [exfat]=$exfat_card)
rm -rf "$scratch/tree" "$old_data"

fresh_data() { rm -rf "$scratch/data"; }
fresh_photorec() { rm -rf "$scratch/photorec" && mkdir -p "$scratch/photorec"; }

# timed_run KEY PREPARE COMMAND...: runs COMMAND once (after PREPARE) and
# keeps, under KEY, the shortest wall time so far with the user + system CPU
# seconds of that run, and the largest peak resident memory (KiB).
declare -A best_wall best_cpu peak_kib
timed_run() {
  local key=$1 prepare=$2 start end wall user sys rss
  shift 2
  "$prepare"
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S %M" -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  read -r user sys rss < <(tail -1 "$scratch/time")
  if [ -z "${best_wall[$key]:-}" ] || awk -v t="$wall" -v b="${best_wall[$key]}" 'BEGIN { exit !(t < b) }'; then
    best_wall[$key]=$wall
    best_cpu[$key]=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  fi
  [ "$rss" -gt "${peak_kib[$key]:-0}" ] && peak_kib[$key]=$rss
  return 0
}

# Files PhotoRec carved from the card in its last run.
photorec_files() { find "$scratch/photorec" -type f ! -name '*.log' ! -name report.xml | wc -l; }
# Files the deep scan lists.
deep_files() {
  fresh_data
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat "$1" 2>/dev/null | grep -E '^[0-9]+ files'
}

# The cards' runs alternate, so that both see the machine alike.
cat "$fat_card" "$exfat_card" >/dev/null
for ((run = 0; run < runs; ++run)); do
  for kind in fat exfat; do
    timed_run "deep-$kind" fresh_data env VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat \
      "${card[$kind]}"
  done
done
for kind in fat exfat; do
  timed_run "photorec-$kind" fresh_photorec sh -c \
    'cd "$1" && photorec /log /d "$1/out" /cmd "$2" fileopt,everything,enable,wholespace,search' \
    photorec "$scratch/photorec" "${card[$kind]}"
  echo "$kind card: ${card[$kind]} ($(($(stat -c %s "${card[$kind]}") >> 20)) MiB)"
  printf '  varnelle --deep   %7.3f s wall  %7.2f s CPU  %7d KiB peak  (%s)\n' \
    "${best_wall[deep-$kind]}" "${best_cpu[deep-$kind]}" "${peak_kib[deep-$kind]}" "$(deep_files "${card[$kind]}")"
  printf '  photorec          %7.3f s wall  %7.2f s CPU  %7d KiB peak  %5d files carved\n' \
    "${best_wall[photorec-$kind]}" "${best_cpu[photorec-$kind]}" "${peak_kib[photorec-$kind]}" "$(photorec_files)"
done
awk -v e="${best_wall[deep-exfat]}" -v f="${best_wall[deep-fat]}" \
  'BEGIN { printf "exFAT / FAT deep-scan time: %.2f (target <= 1.00)\n", e / f }'
