#!/usr/bin/env bash
# The deep scan of a camera card: the same 1 GiB card (32 KiB clusters) as
# FAT16 (what a card of this size is formatted with), made by mkfs.fat and
# filled with mtools, and as exFAT, made by
# mkfs.exfat and filled through an exfat-fuse mount of a loop device. Both
# hold the same files: twenty DCIM folders, each with the real media files of
# the fixtures (the carving fixture's kinds: JPEG, PNG, GIF, TIFF, BMP, WAV,
# MP3, MP4, AVI) under camera names and two videos of random data; a third of
# the media files and one video of each folder are deleted, and two folders
# are deleted whole. Both start as the same gigabyte of random data (a used
# card's free space holds old data, which the deep scan must read through).
# The cards are built once and cached in the build folder.
# For each card, best of several runs:
#   - varnelle scan --deep (a fresh scan each time): wall time, user + system
#     CPU of that run, and the peak memory of all runs;
#   - PhotoRec (photorec /cmd IMAGE fileopt,everything,enable,wholespace,search).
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
rm -rf "$scratch/tree" "$old_data"

fresh_data() { rm -rf "$scratch/data"; }
fresh_photorec() { rm -rf "$scratch/photorec" && mkdir -p "$scratch/photorec"; }

# measure RUNS PREPARE COMMAND...: "WALL CPU PEAK" - the shortest wall time of
# RUNS runs (each after PREPARE), the user + system CPU seconds of that run,
# and the largest peak resident memory (KiB) of all runs.
measure() {
  local count=$1 prepare=$2 i best="" cpu="" peak=0 start end wall user sys rss
  shift 2
  for ((i = 0; i < count; ++i)); do
    "$prepare"
    start=$(date +%s.%N)
    /usr/bin/time -f "%U %S %M" -o "$scratch/time" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    read -r user sys rss < <(tail -1 "$scratch/time")
    if [ -z "$best" ] || awk -v t="$wall" -v b="$best" 'BEGIN { exit !(t < b) }'; then
      best=$wall
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  echo "$best $cpu $peak"
}

# Files PhotoRec carved from the card in its last run.
photorec_files() { find "$scratch/photorec" -type f ! -name '*.log' ! -name report.xml | wc -l; }
# Files the deep scan lists.
deep_files() {
  fresh_data
  VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat "$1" 2>/dev/null | grep -E '^[0-9]+ files'
}

declare -A deep_wall
for kind in fat exfat; do
  card=$fat_card
  [ $kind = exfat ] && card=$exfat_card
  cat "$card" >/dev/null
  read -r wall cpu peak < <(measure "$runs" fresh_data \
    env VARNELLE_DATA_DIR="$scratch/data" "$varnelle" scan --deep --flat "$card")
  deep_wall[$kind]=$wall
  read -r pwall pcpu ppeak < <(measure 1 fresh_photorec sh -c \
    'cd "$1" && photorec /log /d "$1/out" /cmd "$2" fileopt,everything,enable,wholespace,search' \
    photorec "$scratch/photorec" "$card")
  echo "$kind card: $card ($(($(stat -c %s "$card") >> 20)) MiB)"
  printf '  varnelle --deep   %7.3f s wall  %7.2f s CPU  %7d KiB peak  (%s)\n' \
    "$wall" "$cpu" "$peak" "$(deep_files "$card")"
  printf '  photorec          %7.3f s wall  %7.2f s CPU  %7d KiB peak  %5d files carved\n' \
    "$pwall" "$pcpu" "$ppeak" "$(photorec_files)"
done
awk -v e="${deep_wall[exfat]}" -v f="${deep_wall[fat]}" \
  'BEGIN { printf "exFAT / FAT deep-scan time: %.2f (target <= 1.00)\n", e / f }'
