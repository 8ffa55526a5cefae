# Shared by the benchmark scripts (sourced, not run): the hostile images
# they measure, made once and cached beside each other.
#
#   make_flood KIND SECTORS IMAGE

# make_flood KIND SECTORS IMAGE: KIND is folders (in the free space of a
# FAT16 volume made by mkfs.fat with one sector per cluster), jpeg or
# jpeg-start (a raw image).
make_flood() {
  local tiny
  tiny="$(dirname "$3")/tiny.jpg"
  [ -f "$3" ] && return 0
  rm -f "$3.part"
  if [ "$1" = folders ]; then
    truncate -s $(($2 * 512 + (2 << 20))) "$3.part"
    mkfs.fat -F 16 -s 1 -n FLOOD "$3.part" >/dev/null
  else
    [ -f "$tiny" ] || convert -size 8x8 xc:red -strip -quality 50 "$tiny"
  fi
  python3 - "$1" "$2" "$3.part" "$tiny" <<'PY'
import struct, sys
kind, sectors, path, tiny = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def lfn_checksum(short):
    total = 0
    for byte in short:
        total = (((total & 1) << 7) + (total >> 1) + byte) & 0xFF
    return total

def entry(name, attr, cluster, size=0):
    time, date = 12 << 11, (40 << 9) | (6 << 5) | 15  # 2020-06-15 12:00
    return struct.pack("<11sBBBHHHHHHHI", name, attr, 0, 0, time, date, date, cluster >> 16,
                       time, date, cluster & 0xFFFF, size)

def long_named(index, number, cluster):
    short = b"F%04d~%d JPG" % (number % 10000, index + 1)
    name = ("Holiday photo %d.jpg" % index).encode("utf-16-le")[:26].ljust(26, b"\xff")
    lfn = bytes([0x41]) + name[:10] + bytes([0x0F, 0, lfn_checksum(short)]) + name[10:22] \
        + b"\0\0" + name[22:26]
    return lfn + entry(short, 0x20, cluster, 1000 + index)

def folder_sector(s):
    own, parent = s + 2, s + 1 if s > 0 else 0  # cluster s + 2 is data sector s
    body = entry(b".          ", 0x10, own) + entry(b"..         ", 0x10, parent)
    for i in range(6):
        body += long_named(i, s, sectors + 2 + (s * 6 + i) % 2000)  # free clusters after the flood
    return body.ljust(512, b"\0")

with open(path, "r+b" if kind == "folders" else "wb") as out:
    if kind == "folders":
        boot = out.read(512)
        reserved, fats, roots, fat_sectors = struct.unpack_from("<H", boot, 14)[0], boot[16], \
            struct.unpack_from("<H", boot, 17)[0], struct.unpack_from("<H", boot, 22)[0]
        out.seek((reserved + fats * fat_sectors + roots * 32 // 512) * 512)
        for s in range(sectors):
            out.write(folder_sector(s))
    else:
        head = open(tiny, "rb").read() if kind == "jpeg" else bytes(
            [0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10]) + b"JFIF\0\1\1\0\0\1\0\1\0\0"
        sector = head.ljust(512, b"\0")
        for _ in range(sectors // 2048):
            out.write(sector * 2048)
        out.write(sector * (sectors % 2048))
PY
  mv "$3.part" "$3"
}
