"""Drawing, PNG writing and zip packing for the skin scripts (standard library
only). A Canvas holds RGBA pixels; every shape is anti-aliased and drawn only
inside its own bounding box, so large images stay cheap to paint.

Shapes given as signed distance functions (negative inside, in pixels) are
filled with `fill`; the helpers below build the common ones (`sd_circle`,
`sd_box`, `sd_polyline`, `sd_polygon`) and combine them (`union`, `minus`).
"""
import math
import struct
import zipfile
import zlib

# Every member gets this time stamp, so the same drawing gives the same bytes.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def hexc(s, a=255):
    """"RRGGBB" (and an alpha 0..255) as an RGBA tuple."""
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


def mix(c1, c2, t):
    """The colour t of the way from c1 to c2 (alpha included)."""
    return tuple(int(round(c1[i] + (c2[i] - c1[i]) * t)) for i in range(4))


def with_alpha(c, a):
    return (c[0], c[1], c[2], a)


def _clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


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
        mix_ = lambda s, d: int(round((s * a + d * da * (1 - a)) / oa))
        self.px[y][x] = (mix_(r, dr), mix_(g, dg), mix_(b, db), int(round(oa * 255)))

    def _box(self, x0, y0, x1, y1):
        """Pixel ranges of a float box, grown by a pixel and clipped."""
        return (range(max(0, int(math.floor(y0)) - 1), min(self.h, int(math.ceil(y1)) + 1)),
                range(max(0, int(math.floor(x0)) - 1), min(self.w, int(math.ceil(x1)) + 1)))

    # Shapes with a top-to-bottom gradient and an optional one-pixel border.
    def round_rect(self, x0, y0, x1, y1, radius, top, bottom=None, border=None):
        bottom = bottom or top
        for y in range(max(0, y0), min(self.h, y1)):
            t = (y - y0) / max(1, y1 - y0 - 1)
            col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(4))
            for x in range(max(0, x0), min(self.w, x1)):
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
        reach = width / 2 + 0.5
        ys, xs = self._box(min(xa, xb) - reach, min(ya, yb) - reach, max(xa, xb) + reach, max(ya, yb) + reach)
        dx, dy = xb - xa, yb - ya
        for y in ys:
            for x in xs:
                px, py = x + 0.5, y + 0.5
                t = max(0, min(1, ((px - xa) * dx + (py - ya) * dy) / (dx * dx + dy * dy)))
                d = math.hypot(px - (xa + t * dx), py - (ya + t * dy))
                self.blend(x, y, rgba, width / 2 - d + 0.5)

    def triangle(self, pts, rgba):
        (ax, ay), (bx, by), (cx, cy) = pts
        ys, xs = self._box(min(ax, bx, cx), min(ay, by, cy), max(ax, bx, cx), max(ay, by, cy))
        for y in ys:
            for x in xs:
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

    def fill(self, sdf, bbox, rgba):
        """Fills the shape `sdf` (x, y -> signed distance) inside bbox
        (x0, y0, x1, y1). `rgba` is a colour or a function x, y -> colour."""
        ys, xs = self._box(*bbox)
        colour_at = rgba if callable(rgba) else None
        for y in ys:
            for x in xs:
                cover = 0.5 - sdf(x + 0.5, y + 0.5)
                if cover > 0:
                    self.blend(x, y, colour_at(x, y) if colour_at else rgba, cover)

    def rect(self, x0, y0, x1, y1, rgba):
        """An axis-aligned rectangle on whole pixels, no smoothing."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.blend(x, y, rgba)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                r, g, b, a = other.px[y][x]
                self.blend(ox + x, oy + y, (r, g, b, 255), a / 255.0)

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)
        chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Signed distance functions: (x, y) -> distance to the edge, negative inside.
def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_box(x0, y0, x1, y1, r=0.0):
    """A rectangle with corners rounded by r."""
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f


def sd_polyline(points, width):
    """A stroke of the given width along connected segments, round ends."""
    segs = list(zip(points, points[1:]))

    def f(x, y):
        best = 1e9
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ((dx * dx + dy * dy) or 1)))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best - width / 2
    return f


def sd_arc(cx, cy, r, a0, a1, width, steps=24):
    """A stroke along the circle arc from angle a0 to a1 (degrees, y down)."""
    pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
            cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
    return sd_polyline(pts, width)


def sd_polygon(points):
    """A closed polygon (any winding, even-odd inside test)."""
    n = len(points)

    def f(x, y):
        d = 1e18
        inside = False
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / ((ex * ex + ey * ey) or 1)))
            d = min(d, (wx - ex * t) ** 2 + (wy - ey * t) ** 2)
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        d = math.sqrt(d)
        return -d if inside else d
    return f


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def bounds(points, grow=0.0):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) - grow, min(ys) - grow, max(xs) + grow, max(ys) + grow)


def vgradient(y0, y1, top, bottom):
    """Colour function for `fill`: top at y0 to bottom at y1."""
    span = max(1.0, y1 - y0 - 1)
    return lambda x, y: mix(top, bottom, _clamp01((y - y0) / span))


def solid(w, h, top, bottom=None):
    c = Canvas(w, h)
    c.round_rect(0, 0, w, h, 0, top, bottom or top)
    return c


# Bitmap fonts: one string of '#' (ink) and '.' per glyph row; M and W are
# wider than the rest so that they read as themselves.
FONT_3X5 = {
    "A": [".#.", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": [".##", "#..", "#..", "#..", ".##"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "G": [".##", "#..", "#.#", "#.#", ".##"], "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"], "J": ["..#", "..#", "..#", "#.#", ".#."],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#"], "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "O": [".#.", "#.#", "#.#", "#.#", ".#."], "P": ["##.", "#.#", "##.", "#..", "#.."],
    "Q": [".#.", "#.#", "#.#", "##.", ".##"], "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "S": [".##", "#..", ".#.", "..#", "##."], "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"], "V": ["#.#", "#.#", "#.#", ".#.", ".#."],
    "W": ["#...#", "#...#", "#.#.#", "##.##", "#...#"], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["##.", "..#", ".#.", "#..", "###"], "3": ["##.", "..#", ".#.", "..#", "##."],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "##.", "..#", "##."],
    "6": [".##", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "##."],
}

# Capitals 5 wide and 7 high, two pixels thick, for initials on badges.
FONT_5X7 = {
    "C": [".###.", "##.##", "##...", "##...", "##...", "##.##", ".###."],
    "E": ["#####", "##...", "##...", "####.", "##...", "##...", "#####"],
    "F": ["#####", "##...", "##...", "####.", "##...", "##...", "##..."],
    "K": ["##.##", "##.##", "####.", "###..", "####.", "##.##", "##.##"],
    "M": ["#...#", "##.##", "#####", "##.##", "##.##", "##.##", "##.##"],
    "N": ["##..#", "###.#", "#####", "##.##", "##.##", "##.##", "##..#"],
    "O": [".###.", "##.##", "##.##", "##.##", "##.##", "##.##", ".###."],
    "P": ["####.", "##.##", "##.##", "####.", "##...", "##...", "##..."],
    "S": [".####", "##...", "##...", ".###.", "...##", "...##", "####."],
}


def text_width(s, font=FONT_3X5, gap=1):
    return sum(len(font[ch][0]) for ch in s) + gap * (len(s) - 1) if s else 0


def draw_text(canvas, x, y, s, rgba, font=FONT_3X5, gap=1):
    """Draws s with a bitmap font, its top-left corner at x, y."""
    for ch in s:
        rows = font[ch]
        for dy, row in enumerate(rows):
            for dx, cell in enumerate(row):
                if cell == "#":
                    canvas.blend(x + dx, y + dy, rgba)
        x += len(rows[0]) + gap


def pack_skin(out_path, images, layouts):
    """Writes the skin package: `images` (archive name -> Canvas) stored,
    `layouts` (archive name -> file path) deflated, in that order, images by
    name and layouts as given, every member with the same time stamp."""
    with zipfile.ZipFile(out_path, "w") as z:
        for name, canvas in sorted(images.items()):
            z.writestr(zipfile.ZipInfo(name, ZIP_TIME), canvas.png(), zipfile.ZIP_STORED)
        for name, path in layouts:
            with open(path, "rb") as fh:
                z.writestr(zipfile.ZipInfo(name, ZIP_TIME), fh.read(), zipfile.ZIP_DEFLATED)
