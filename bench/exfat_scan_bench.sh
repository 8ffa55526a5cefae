#!/usr/bin/env bash
# exFAT quick scan against `fls -r -d` on the same image: a 512 MiB exFAT
# volume (4 KiB clusters) made by mkfs.exfat and filled through an exfat-fuse
# mount with 30,000 small files in 100 folders two levels deep. Files f0* and
# f1* of 95 folders (19,000) are deleted, and 5 folders are deleted whole
# (1,500 files inside deleted folders): 20,500 deleted files, as in the FAT32
# benchmark (bench/fat_scan_bench.sh). The image is cached in the build folder.
#
#   bench/exfat_scan_bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: exfat_scan_bench.sh BUILD_DIR}" && pwd)
. "$(dirname "$0")/scan_bench_common.sh"
image="$build/bench-data/exfat-30k.img"
mkdir -p "$build/bench-data"

# fill_and_delete MOUNT: the photo tree, then files f0* and f1* of each
# folder deleted, or the folder deleted whole.
fill_and_delete() {
  write_photo_tree "$1"
  python3 - "$1" <<'PY'
import os, shutil, sys
root = sys.argv[1]
for d in range(20):
    for s in range(5):
        folder = os.path.join(root, "d%02d" % d, "s%d" % s)
        if s == 4 and d % 4 == 0:
            shutil.rmtree(folder)
            continue
        for f in range(200):
            os.remove(os.path.join(folder, "f%03d.jpg" % f))
PY
}

make_image() {
  rm -f "$image.tmp"
  truncate -s 512M "$image.tmp"
  mkfs.exfat -c 4K -L BENCH "$image.tmp" >/dev/null
  with_exfat_mount "$image.tmp" fill_and_delete
  mv "$image.tmp" "$image"
}

build_image_once "$image" make_image

compare_with_fls "$build" "$image" exfat
