#!/usr/bin/env python3
"""Draws the demo window's images and packs them with its layouts into a zip
(the skin package format: stored and deflated members). Standard library only.

usage: make_demo_skin.py SKIN_FOLDER OUTPUT_ZIP
"""
import math
import os
import struct
import sys
import zipfile
import zlib


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def blend(self, x, y, rgba, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        r, g, b, a = rgba
        a = a * min(1.0, cover) / 255.0
        dr, dg, db, da = self.px[y][x]
        da /= 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        mix = lambda s, d: int(round((s * a + d * da * (1 - a)) / oa))
        self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(oa * 255)))

    def round_rect(self, x0, y0, x1, y1, radius, top, bottom=None, border=None):
        bottom = bottom or top
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(4))
            for x in range(x0, x1):
                cover = self._corner_cover(x, y, x0, y0, x1, y1, radius)
                if border is not None:
                    inner = self._corner_cover(x, y, x0 + 1, y0 + 1, x1 - 1, y1 - 1, max(0, radius - 1))
                    self.blend(x, y, border, cover - inner)
                    self.blend(x, y, col, inner)
                else:
                    self.blend(x, y, col, cover)

    @staticmethod
    def _corner_cover(x, y, x0, y0, x1, y1, r):
        if x < x0 or x >= x1 or y < y0 or y >= y1:
            return 0.0
        cx = min(max(x + 0.5, x0 + r), x1 - r)
        cy = min(max(y + 0.5, y0 + r), y1 - r)
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        return max(0.0, min(1.0, r - d + 0.5)) if r > 0 else 1.0

    def line(self, xa, ya, xb, yb, width, rgba):
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                dx, dy = xb - xa, yb - ya
                t = max(0, min(1, ((px - xa) * dx + (py - ya) * dy) / (dx * dx + dy * dy)))
                d = math.hypot(px - (xa + t * dx), py - (ya + t * dy))
                self.blend(x, y, rgba, width / 2 - d + 0.5)

    def triangle(self, pts, rgba):
        (ax, ay), (bx, by), (cx, cy) = pts
        for y in range(self.h):
            for x in range(self.w):
                cover = 0
                for sx in (0.25, 0.75):
                    for sy in (0.25, 0.75):
                        px, py = x + sx, y + sy
                        d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by)
                        d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy)
                        d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay)
                        neg = d1 < 0 or d2 < 0 or d3 < 0
                        pos = d1 > 0 or d2 > 0 or d3 > 0
                        cover += 0 if (neg and pos) else 1
                self.blend(x, y, rgba, cover / 4)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                r, g, b, a = other.px[y][x]
                self.blend(ox + x, oy + y, (r, g, b, 255), a / 255.0)

    def png(self):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)
        chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def hexc(s, a=255):
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


def button_looks(base, w=100, h=36, looks=4):
    """Looks stacked top to bottom: hot, normal, pushed, disabled."""
    c = Canvas(w, h * looks)
    shades = [1.12, 1.0, 0.82, None]
    for i, s in enumerate(shades):
        if s is None:
            top, bottom = hexc("C9CED6"), hexc("B9BEC6")
        else:
            top = tuple(min(255, int(v * s * 1.08)) for v in base[:3]) + (255,)
            bottom = tuple(min(255, int(v * s * 0.92)) for v in base[:3]) + (255,)
        c.round_rect(0, i * h, w, (i + 1) * h, 4, top, bottom)
    return c


def check_box(state):
    c = Canvas(17, 17)
    if state == "off":
        c.round_rect(1, 1, 16, 16, 3, hexc("FFFFFF"), border=hexc("8A96A8"))
    else:
        c.round_rect(1, 1, 16, 16, 3, hexc("2F80D1"), border=hexc("2468AB"))
        if state == "on":
            c.line(4.5, 8.8, 7.3, 11.6, 2.0, hexc("FFFFFF"))
            c.line(7.3, 11.6, 12.6, 5.4, 2.0, hexc("FFFFFF"))
        else:
            c.round_rect(5, 7, 12, 10, 1, hexc("FFFFFF"))
    return c


def expander(open_):
    c = Canvas(32, 16)
    for i, col in enumerate((hexc("6B7685"), hexc("2F80D1"))):
        if open_:
            c.triangle([(16 * i + 4, 6), (16 * i + 12, 6), (16 * i + 8, 11)], col)
        else:
            c.triangle([(16 * i + 6, 4), (16 * i + 11, 8), (16 * i + 6, 12)], col)
    return c


def solid(w, h, top, bottom=None):
    c = Canvas(w, h)
    c.round_rect(0, 0, w, h, 0, top, bottom or top)
    return c


def icon_strip():
    """Menu icons, 18 x 18 side by side: help, faq, about, exit."""
    c = Canvas(72, 18)
    cols = ["2F80D1", "3AA657", "8A5CC2", "D9534F"]
    for i, col in enumerate(cols):
        c.round_rect(i * 18 + 2, 2, i * 18 + 16, 16, 7, hexc(col))
    return c


def main():
    skin, out = sys.argv[1], sys.argv[2]
    images = {
        "btn_blue.png": button_looks(hexc("2F80D1")),
        "btn_green.png": button_looks(hexc("3AA657")),
        "header_bg.png": solid(8, 60, hexc("24303F"), hexc("1A2330")),
        "list_header_bg.png": solid(8, 24, hexc("F4F6F9"), hexc("E3E7ED")),
        "list_header_hot.png": solid(8, 24, hexc("E8F1FB"), hexc("D5E6F7")),
        "list_header_sep.png": solid(1, 24, hexc("C5CCD6")),
        "unchecked.png": check_box("off"),
        "checked.png": check_box("on"),
        "partial.png": check_box("part"),
        "tree_closed.png": expander(False),
        "tree_open.png": expander(True),
        "menu_icons.png": icon_strip(),
        "progress_bg.png": solid(8, 12, hexc("DDE2E8")),
        "progress_fore.png": solid(8, 12, hexc("4CB866"), hexc("2E9A4A")),
    }
    close = Canvas(39, 19)
    close.round_rect(0, 0, 39, 19, 3, hexc("D9534F"))
    close.line(15.5, 5.5, 23.5, 13.5, 1.6, hexc("FFFFFF"))
    close.line(23.5, 5.5, 15.5, 13.5, 1.6, hexc("FFFFFF"))
    images["btn_close.png"] = close
    with zipfile.ZipFile(out, "w") as z:
        for name, canvas in sorted(images.items()):
            # Images stored, layouts deflated: the package holds both kinds.
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), canvas.png(), zipfile.ZIP_STORED)
        # Only the layouts: a skin folder may also hold the scripts that write them.
        for folder, _, files in os.walk(os.path.join(skin, "xml")):
            for f in sorted(files):
                path = os.path.join(folder, f)
                arc = os.path.relpath(path, skin).replace(os.sep, "/")
                with open(path, "rb") as fh:
                    z.writestr(zipfile.ZipInfo(arc, (2020, 1, 1, 0, 0, 0)), fh.read(), zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
