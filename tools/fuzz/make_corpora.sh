#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets from real, small inputs made by
# the same tools as the test fixtures: FAT12/16 images by mkfs.fat and mtools
# (with long names, folders and deleted files), an NTFS image by mkntfs and
# ntfs-3g, an ext4 superblock, real media files from the fixture media, and
# scan logs and a history file written by the program itself.
#
#   make_corpora.sh OUTDIR VARNELLE_FIXTURES_DIR
#
# OUTDIR/<target>/ gets the seeds of each target; nothing is committed.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC
out=${1:?usage: make_corpora.sh OUTDIR FIXTURES}
fixtures=${2:?usage: make_corpora.sh OUTDIR FIXTURES}
media=$fixtures/media
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

for target in boot_sector fat_quick_scan fat_deep_scan exfat_quick_scan exfat_deep_scan \
              ntfs_quick_scan ntfs_deep_scan ntfs_record \
              probes scan_log scan_history format_walks partition_table carver ui_layout profile; do
  mkdir -p "$out/$target"
done

# A small media file to put on the volumes: the smallest of a kind.
smallest() { ls -S "$media"/*."$1" 2>/dev/null | tail -1; }
jpg=$(smallest jpg)
mp3=$(smallest mp3)

# fat IMAGE SIZE_KIB FAT_BITS CLUSTER_SECTORS
fat() {
  local image=$1
  dd if=/dev/zero of="$image" bs=1k count="$2" status=none
  mkfs.fat -F "$3" -s "$4" -n SEED "$image" >/dev/null
  export MTOOLS_SKIP_CHECK=1
  mmd -i "$image" ::/Photos ::/Photos/Été ::/Music
  mcopy -i "$image" "$jpg" "::/Photos/Holiday picture at the sea.jpg"
  mcopy -i "$image" "$jpg" "::/Photos/Été/Crème brûlée.jpg"
  mcopy -i "$image" "$mp3" ::/Music/song.mp3
  mcopy -i "$image" "$jpg" ::/KEEP.JPG
  mdel -i "$image" "::/Photos/Holiday picture at the sea.jpg" ::/Music/song.mp3
  mdeltree -i "$image" ::/Photos/Été
}
fat "$work/fat12.img" 360 12 1
fat "$work/fat16.img" 2200 16 1
cp "$work/fat12.img" "$work/fat16.img" "$out/fat_quick_scan/"
cp "$work/fat12.img" "$work/fat16.img" "$out/fat_deep_scan/"

# exFAT: a small card by mkfs.exfat, filled and partly emptied through
# exfat-fuse on a loop device; a copy quick-formatted after use; one with its
# main boot sector damaged (the backup region stands in).
truncate -s 2M "$work/exfat.img"
mkfs.exfat -c 4K -b 4K "$work/exfat.img" >/dev/null
exfatlabel -i "$work/exfat.img" 0x5EED >/dev/null
exfat_loop=$(flock /tmp/varnelle-loop.lock losetup --find --show "$work/exfat.img")
mount.exfat-fuse "$exfat_loop" "$mnt" >/dev/null
mkdir -p "$mnt/DCIM/100CANON" "$mnt/Old"
cp "$jpg" "$mnt/DCIM/100CANON/a photo with a long name.jpg"
cp "$mp3" "$mnt/Old/song.mp3"
cp "$jpg" "$mnt/kept.jpg"
sync
rm "$mnt/DCIM/100CANON/a photo with a long name.jpg"
rm -r "$mnt/Old"
umount "$mnt"
losetup -d "$exfat_loop"
cp "$work/exfat.img" "$out/exfat_quick_scan/"
cp "$work/exfat.img" "$out/exfat_deep_scan/"
cp "$work/exfat.img" "$work/exfat-reformatted.img"
mkfs.exfat -c 4K -b 4K "$work/exfat-reformatted.img" >/dev/null
cp "$work/exfat-reformatted.img" "$out/exfat_deep_scan/"
cp "$work/exfat.img" "$work/exfat-backup-boot.img"
dd if=/dev/zero of="$work/exfat-backup-boot.img" bs=512 count=1 conv=notrunc status=none
cp "$work/exfat-backup-boot.img" "$out/exfat_quick_scan/"

# NTFS: the smallest volume mkntfs makes, filled through ntfs-3g.
dd if=/dev/zero of="$work/ntfs.img" bs=1k count=2048 status=none
mkntfs -F -Q -q -s 512 -c 512 "$work/ntfs.img" >/dev/null 2>&1
ntfs-3g "$work/ntfs.img" "$mnt"
mkdir -p "$mnt/Photos/Old"
cp "$jpg" "$mnt/Photos/Old/a.jpg"
cp "$jpg" "$mnt/Photos/b.jpg"
echo "small resident text" >"$mnt/note.txt"
rm "$mnt/Photos/Old/a.jpg" "$mnt/note.txt"
umount "$mnt"
cp "$work/ntfs.img" "$out/ntfs_quick_scan/"
# The deep scan: the same volume, and again formatted over its files.
cp "$work/ntfs.img" "$out/ntfs_deep_scan/"
cp "$work/ntfs.img" "$work/ntfs-reformatted.img"
mkntfs -F -Q -q -s 512 -c 512 "$work/ntfs-reformatted.img" >/dev/null 2>&1
cp "$work/ntfs-reformatted.img" "$out/ntfs_deep_scan/"

# Records of the $MFT (record size 1,024) as single inputs, with the target's
# two leading selector bytes.
mft_offset=$(python3 - "$work/ntfs.img" <<'PY'
import struct, sys
boot = open(sys.argv[1], 'rb').read(512)
bps = struct.unpack_from('<H', boot, 11)[0]
spc = boot[13]
print(struct.unpack_from('<q', boot, 0x30)[0] * bps * spc)
PY
)
for record in 0 5 16 17 18 19 20; do
  { printf '\x00\x01'; dd if="$work/ntfs.img" bs=1024 skip=$((mft_offset / 1024 + record)) \
      count=1 status=none; } >"$out/ntfs_record/record$record"
done

# Boot sectors: the first 16 KiB of each volume, ext4 included.
dd if=/dev/zero of="$work/ext4.img" bs=1k count=1024 status=none
mkfs.ext4 -q -F "$work/ext4.img" 2>/dev/null
for image in fat12 fat16 ntfs ext4 exfat exfat-backup-boot; do
  head -c 16384 "$work/$image.img" >"$out/boot_sector/$image"
done

# Probes: the first 8 KiB of each real media and document sample, and of the
# media that the structure walks measure (transport streams, MXF, MPEG audio
# layer II, PCX, TGA, icons).
for file in "$media"/* "$fixtures"/samples/* "$fixtures"/carve_media/*; do
  [ -f "$file" ] || continue
  head -c 8192 "$file" >"$out/probes/$(basename "$file")"
done

# Structure walks: the probe samples of the walked formats and the carve
# media, whole up to 64 KiB.
for file in "$fixtures"/samples/*.{mp3,mp2,flv,rm,tif,psd,ogg,flac,aiff,webp} \
            "$fixtures"/carve_media/*; do
  [ -f "$file" ] || continue
  head -c 65536 "$file" >"$out/format_walks/$(basename "$file")"
done

# Scan logs and a history file as the program writes them: a quick scan of
# the FAT16 seed, then each log packed as the scan-log target reads it (two
# 16-bit lengths, then main file, relation file, dir-info file).
data=$work/data
VARNELLE_DATA_DIR=$data "${VARNELLE:-varnelle}" scan "$work/fat16.img" >/dev/null 2>&1 || true
find "$data" -type f ! -name '*_Relation' ! -name '*_DirInfo' ! -name config -print0 |
  while IFS= read -r -d '' log; do
    python3 - "$log" "$out/scan_log/$(basename "$log" | tr ' ' _)" <<'PY'
import struct, sys
main = open(sys.argv[1], 'rb').read()[:65535]
def read(path):
    try:
        return open(path, 'rb').read()
    except OSError:
        return b''
relation = read(sys.argv[1] + '_Relation')[:65535]
dirinfo = read(sys.argv[1] + '_DirInfo')
open(sys.argv[2], 'wb').write(struct.pack('<HH', len(main), len(relation)) + main + relation + dirinfo)
PY
  done
python3 - "$out/scan_history/two-entries" <<'PY'
import struct, sys
# counter, then two 1,120-byte entries with plausible fields.
def entry(tag, disk, first, count, folder):
    e = bytearray(1120)
    struct.pack_into('<iIQQ', e, 0, disk, 0, first, count)
    name = folder.encode('utf-16-le')
    e[600:600 + len(name)] = name
    return bytes(e)
open(sys.argv[1], 'wb').write(struct.pack('<Q', 3) + entry(0x45, 1, 2048, 1 << 20, '/tmp/1/') +
                              entry(0x46, 128, 0, 4096, '/tmp/2/'))
PY
# Partition tables: small whole disks made by sfdisk (MBR with an extended
# chain) and sgdisk (GPT with its backup at the end).
dd if=/dev/zero of="$work/mbr.img" bs=1k count=1024 status=none
printf 'label: dos\nstart=64, size=256, type=6\nstart=400, size=1500, type=5\nstart=464, size=300, type=7\nstart=900, size=400, type=b\n' |
  sfdisk -q "$work/mbr.img" >/dev/null 2>&1
cp "$work/mbr.img" "$out/partition_table/mbr-extended"
dd if=/dev/zero of="$work/gpt.img" bs=1k count=1024 status=none
sgdisk -q -n 1:64:700 -c 1:Photos -n 2:800:1800 -c 2:Music "$work/gpt.img" >/dev/null 2>&1
cp "$work/gpt.img" "$out/partition_table/gpt"

# The carver: the start of each real media sample.
for file in "$media"/* "$fixtures"/samples/* "$fixtures"/carve_media/*; do
  [ -f "$file" ] || continue
  head -c 32768 "$file" >"$out/carver/$(basename "$file")"
done

# The UI framework: the demo skins' layouts, and a skin package made by zip.
root=$(cd "$(dirname "$0")/../.." && pwd)
find "$root/uiframework" "$root/ui" -name '*.xml' -size -64k -exec cp {} "$out/ui_layout/" \; 2>/dev/null || true
if ls "$out"/ui_layout/*.xml >/dev/null 2>&1; then
  (cd "$out/ui_layout" && zip -q -9 skin.zip ./*.xml)
fi

# Profile files: the shipped language tables and settings.
find "$root/app" -name '*.ini' -exec cp {} "$out/profile/" \; 2>/dev/null || true

echo "make_corpora: seeds in $out"
