#!/usr/bin/env python3
"""Draws the program's icon (a 32 x 32 magnifier over a blue disk) and writes
it as a Windows .ico file: one 32-bit image with its AND mask.
Usage: make_icon.py OUTPUT.ico"""
import math
import struct
import sys

SIZE = 32


def pixel(x, y):
    """BGRA of one pixel: a dark blue disk with a light ring, a white lens."""
    cx, cy = 15.5, 15.5
    d = math.hypot(x - cx, y - cy)
    if d > 15.5:
        return (0, 0, 0, 0)
    lens = math.hypot(x - 13, y - 13)
    if 5.5 <= lens <= 8.0:
        return (255, 255, 255, 255)
    if lens < 5.5:
        return (0xF0, 0xD8, 0xB0, 255)
    if x > 16 and y > 16 and abs((x - 16) - (y - 16)) <= 1.6 and x < 26:
        return (255, 255, 255, 255)
    if d > 14.0:
        return (0xE0, 0xC8, 0x9C, 255)
    return (0x6B, 0x47, 0x24, 255)


def main():
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask = bytes(SIZE * 4)  # 32 bits a row, all drawn through alpha
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(sys.argv[1], "wb") as out:
        out.write(icondir + entry + image)


if __name__ == "__main__":
    main()
