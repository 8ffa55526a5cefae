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

# fill_and_delete MOUNT: d00..d19, each with s0..s4, each with photo files
# f000..f299; then the deletions.
fill_and_delete() {
  python3 - "$1" <<'PY'
import os, shutil, sys
root = sys.argv[1]
body = b"\xff\xd8\xff\xe0" + bytes(60)
for d in range(20):
    for s in range(5):
        folder = os.path.join(root, "d%02d" % d, "s%d" % s)
        os.makedirs(folder)
        for f in range(300):
            with open(os.path.join(folder, "f%03d.jpg" % f), "wb") as out:
                out.write(body)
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
