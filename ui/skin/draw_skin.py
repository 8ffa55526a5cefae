#!/usr/bin/env python3
"""Draws every image of the program's skin package and packs them with the
layouts (SKIN_FOLDER/xml/*.xml, stored under "xml/") into the package zip.
Standard library only; the same input always gives the same bytes.

usage: draw_skin.py SKIN_FOLDER OUTPUT_ZIP

Sizes and how the looks are laid out in each image (w x h of the whole file;
"looks" are cut with source rectangles by the layouts):

  btn_close.png              117x19  39x19 looks side by side: normal, hot, pushed
  btn_mini/max/restore.png    84x19  28x19 looks side by side: normal, hot, pushed
  btn_assist.png              84x19  28x19 looks side by side: normal, hot, pushed
  buttons_blue/green.png     100x144 hot 0,0,100,36; disabled 0,36,100,72;
                                     normal 0,72,100,108; pushed 0,108,100,144; corner 4
  buttons_light_blue.png      65x100 65x25 looks stacked: normal, hot, pushed, disabled; corner 5
  btn_hot.png, btn_push.png   16x16  hot and pushed background of a flat button; corner 4
  prev_step.png               16x16  back arrow
  checked/unchecked/unallselected.png 17x17 (box in 1..16, a clear pixel around it)
  Icon/treeview_a.png         32x16  collapsed: normal 0,0,16,16, hot 16,0,32,16
  Icon/treeview_b.png         32x16  expanded: selected 0,0,16,16, selected-hot 16,0,32,16
  point.png, right_arrow.png  16x16
  menu_assist.png            144x18  18x18 icons at x = 0 help, 18 FAQ, 36 mail, 54 update,
                                     72 about, 90 support, 108 exit, 126 language
  top_menu_bk.png             40x20  menu background, corner 27,3,3,3 (icon column 27 wide)
  logo.png                    24x23
  header_bg.png                8x97  footer_bg.png 8x37 (stretched sideways)
  banner_bg.png/1/2.png        8x70  scan (blue), recover (green), file types (orange); corner 0,0,0,70
  tab_bg.png                 130x240 130x60 looks stacked: normal, hot, selected, disabled
  btn_scan/btn_type/btn_recover.png 32x32 (drawn at dest 49,5,81,37)
  btn_create_image.png        28x32  (dest 49,5,77,37)
  scan_files/advance_scan/recover_file.png 50x50 (dest 15,5,65,55)
  photo/audio/video.png       60x80  picture in the top 58 px, the bottom 22 px left clear for the caption
  drive.png, drive_usb.png    22x24  (dest 28,0,50,24)
  image_file.png              24x24  (dest 26,0,50,24)
  physical_drive.png, removable_drive.png, image_files.png 24x24 (inline in 30-px rows)
  itembg2.png                 16x60  hot 0,0,16,30; selected 0,30,16,60; corner 3,3,3,3
  list_header_bg/hot/pushed.png 8x26 corner 0,1,0,1
  list_header_asc/desc.png    40x26  arrow in the right 13 px; corner 0,1,13,1
  list_header_sep.png          1x26
  vscrollbar.png              24x32  8x32 looks side by side: track, thumb, thumb hot; corner 0,4,0,4
  hscrollbar.png              32x24  32x8 looks stacked: track, thumb, thumb hot; corner 4,0,4,0
  progress_background.png, progress_fore_green.png 24x12 corner 4,4,4,4
  msgbox_bg.png               40x100 title band 28, bottom band 45; corner 3,28,3,45
  popwnd_bg.png               40x100 title band 58; corner 3,58,3,3
  MessageBox/*.png            48x48  error, confirmation, information, warning, question
  FileIcon/*.png              18x18  a page with a coloured label per group, camera-maker
                                     badges, group defaults; default.png a folder
"""
import math
import os
import sys

# The build runs this from the source tree: leave no byte-code beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "skin"))
from skin_drawing import (Canvas, FONT_5X7, bounds, draw_text, hexc, mix, minus,  # noqa: E402
                          pack_skin, sd_arc, sd_box, sd_circle, sd_polygon, sd_polyline, solid,
                          text_width, union, vgradient, with_alpha)

WHITE = hexc("FFFFFF")
ACCENT = hexc("2F80D1")
ACCENT_LIGHT = hexc("45A8F0")
GREEN = hexc("34A853")
ORANGE = hexc("E47100")
NAVY_TOP, NAVY_BOTTOM = hexc("22405F"), hexc("172C43")
BORDER = hexc("C5CCD6")
INK = hexc("4A5563")
MUTED = hexc("8A96A8")
PHOTO, AUDIO, VIDEO = hexc("2E9E6B"), hexc("8E5CC8"), hexc("E0533D")
TRANSPARENT = (0, 0, 0, 0)


def shade(c, f):
    return tuple(max(0, min(255, int(round(v * f)))) for v in c[:3]) + (c[3],)


def tint(c, t):
    """c mixed with white by t (0 keeps c)."""
    return mix(c, WHITE, t)


# ---------------------------------------------------------------- pictograms
# Each pictogram is drawn in the square ox, oy .. ox + s, oy + s in colour col.

def picto_magnifier(c, ox, oy, s, col):
    cx, cy, r = ox + s * 0.42, oy + s * 0.42, s * 0.26
    w = max(1.4, s * 0.09)
    c.fill(minus(sd_circle(cx, cy, r + w / 2), sd_circle(cx, cy, r - w / 2)), (ox, oy, ox + s, oy + s), col)
    c.fill(sd_polyline([(cx + r * 0.75, cy + r * 0.75), (ox + s * 0.86, oy + s * 0.86)], w * 1.5),
           (ox, oy, ox + s, oy + s), col)


def picto_tiles(c, ox, oy, s, col):
    g = s * 0.1
    t = (s - 3 * g) / 2
    for i, (gx, gy) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
        x0, y0 = ox + g + gx * (t + g), oy + g + gy * (t + g)
        a = (255, 200, 200, 150)[i]
        c.fill(sd_box(x0, y0, x0 + t, y0 + t, s * 0.06), (x0, y0, x0 + t, y0 + t), with_alpha(col, a))


def picto_restore(c, ox, oy, s, col):
    """A circular arrow around a page: bringing a file back."""
    cx, cy, r, w = ox + s / 2, oy + s / 2, s * 0.36, max(1.4, s * 0.08)
    box = (ox, oy, ox + s, oy + s)
    c.fill(sd_arc(cx, cy, r, 200, 480, w), box, col)
    a = math.radians(200)
    hx, hy = cx + r * math.cos(a), cy + r * math.sin(a)
    hs = s * 0.14
    c.fill(sd_polygon([(hx - hs, hy - hs * 0.2), (hx + hs, hy - hs * 0.2), (hx, hy + hs * 1.1)]),
           (hx - hs, hy - hs, hx + hs, hy + hs * 1.2), col)
    x0, y0, x1, y1, fold = cx - s * 0.1, cy - s * 0.13, cx + s * 0.1, cy + s * 0.13, s * 0.07
    c.fill(sd_polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]), box, col)


def picto_mountain(c, ox, oy, s, col, sun=None):
    box = (ox, oy, ox + s, oy + s)
    c.fill(sd_polygon([(ox + s * 0.08, oy + s * 0.86), (ox + s * 0.38, oy + s * 0.42), (ox + s * 0.56, oy + s * 0.66),
                       (ox + s * 0.7, oy + s * 0.52), (ox + s * 0.92, oy + s * 0.86)]), box, col)
    c.fill(sd_circle(ox + s * 0.7, oy + s * 0.26, s * 0.11), box, sun or col)


def picto_note(c, ox, oy, s, col):
    box = (ox, oy, ox + s, oy + s)
    w = max(1.2, s * 0.08)
    shapes = [sd_circle(ox + s * 0.3, oy + s * 0.76, s * 0.13), sd_circle(ox + s * 0.74, oy + s * 0.68, s * 0.13),
              sd_polyline([(ox + s * 0.41, oy + s * 0.76), (ox + s * 0.41, oy + s * 0.2)], w),
              sd_polyline([(ox + s * 0.85, oy + s * 0.68), (ox + s * 0.85, oy + s * 0.12)], w),
              sd_polygon([(ox + s * 0.37, oy + s * 0.16), (ox + s * 0.89, oy + s * 0.06),
                          (ox + s * 0.89, oy + s * 0.2), (ox + s * 0.37, oy + s * 0.3)])]
    c.fill(union(*shapes), box, col)


def picto_film(c, ox, oy, s, col, hole=WHITE):
    box = (ox, oy, ox + s, oy + s)
    c.fill(sd_box(ox + s * 0.06, oy + s * 0.16, ox + s * 0.94, oy + s * 0.84, s * 0.1), box, col)
    c.fill(sd_polygon([(ox + s * 0.4, oy + s * 0.33), (ox + s * 0.68, oy + s * 0.5), (ox + s * 0.4, oy + s * 0.67)]),
           box, hole)


def picto_drive(c, ox, oy, s, col):
    box = (ox, oy, ox + s, oy + s)
    w = max(1.2, s * 0.07)
    outer = sd_box(ox + s * 0.1, oy + s * 0.3, ox + s * 0.9, oy + s * 0.74, s * 0.08)
    c.fill(lambda x, y: abs(outer(x, y)) - w / 2, box, col)
    c.fill(sd_circle(ox + s * 0.74, oy + s * 0.52, s * 0.06), box, col)


def picto_disc_arrow(c, ox, oy, s, col):
    """A drive with an arrow pointing into it: making an image."""
    picto_drive(c, ox, oy + s * 0.22, s, col)
    box = (ox, oy, ox + s, oy + s)
    w = max(1.4, s * 0.1)
    c.fill(sd_polyline([(ox + s * 0.5, oy + s * 0.04), (ox + s * 0.5, oy + s * 0.42)], w), box, col)
    c.fill(sd_polygon([(ox + s * 0.32, oy + s * 0.32), (ox + s * 0.68, oy + s * 0.32), (ox + s * 0.5, oy + s * 0.52)]),
           box, col)


def question_mark(c, cx, top, s, col):
    """A question mark s pixels high, centred on cx, its top at top."""
    w = max(1.6, s * 0.16)
    r = s * 0.22
    pts = [(cx + r * math.cos(math.radians(a)), top + r + r * math.sin(math.radians(a))) for a in range(190, 400, 15)]
    pts += [(cx, top + s * 0.62)]
    c.fill(sd_polyline(pts, w), bounds(pts, w), col)
    c.fill(sd_circle(cx, top + s * 0.9, w * 0.6), (cx - s / 4, top + s * 0.7, cx + s / 4, top + s * 1.1), col)


# -------------------------------------------------------------- window parts

def looks_side_by_side(w, h, n, draw):
    c = Canvas(w * n, h)
    for i in range(n):
        draw(c, i * w, 0, i)
    return c


def looks_stacked(w, h, n, draw):
    c = Canvas(w, h * n)
    for i in range(n):
        draw(c, 0, i * h, i)
    return c


def caption_button(w, glyph):
    """A caption-bar button on the dark header: normal, hot, pushed."""
    def draw(c, ox, oy, i):
        if i == 1:
            c.round_rect(ox, oy, ox + w, oy + 19, 2, with_alpha(WHITE, 46))
        elif i == 2:
            c.round_rect(ox, oy, ox + w, oy + 19, 2, with_alpha(WHITE, 80))
        glyph(c, ox + (w - 10) / 2, oy + 4.5, hexc("E6ECF2"))
    return looks_side_by_side(w, 19, 3, draw)


def glyph_minimise(c, x, y, col):
    c.fill(sd_polyline([(x + 0.5, y + 8), (x + 9.5, y + 8)], 1.5), (x, y, x + 10, y + 10), col)


def glyph_maximise(c, x, y, col):
    box = sd_box(x + 0.5, y + 0.5, x + 9.5, y + 9.5)
    c.fill(lambda px, py: abs(box(px, py)) - 0.6, (x, y, x + 10, y + 10), col)
    c.rect(int(x + 0.5), int(y + 0.5), int(x + 9.5), int(y + 2.5), col)


def glyph_restore(c, x, y, col):
    back = sd_box(x + 3, y, x + 10, y + 7)
    front = sd_box(x, y + 3, x + 7, y + 10)
    c.fill(lambda px, py: max(abs(back(px, py)) - 0.6, -front(px, py) - 0.6), (x, y, x + 11, y + 11), col)
    c.fill(lambda px, py: abs(front(px, py)) - 0.6, (x, y, x + 11, y + 11), col)


def glyph_menu(c, x, y, col):
    for dy in (1.5, 5, 8.5):
        c.fill(sd_polyline([(x + 0.5, y + dy), (x + 9.5, y + dy)], 1.4), (x, y, x + 10, y + 10), col)


def close_button():
    def draw(c, ox, oy, i):
        col = hexc("E6ECF2")
        if i:
            c.round_rect(ox, oy, ox + 39, oy + 19, 2, hexc("E04848") if i == 1 else hexc("B8312F"))
            col = WHITE
        cx, cy = ox + 19.5, oy + 9.5
        c.fill(union(sd_polyline([(cx - 4, cy - 4), (cx + 4, cy + 4)], 1.5),
                     sd_polyline([(cx + 4, cy - 4), (cx - 4, cy + 4)], 1.5)), (cx - 6, cy - 6, cx + 6, cy + 6), col)
    return looks_side_by_side(39, 19, 3, draw)


def action_buttons(base):
    """100 x 36 looks stacked: hot, disabled, normal, pushed."""
    def draw(c, ox, oy, i):
        x1, y1 = ox + 100, oy + 36
        if i == 0:
            c.round_rect(ox, oy, x1, y1, 4, tint(base, 0.9), tint(base, 0.78), border=base)
        elif i == 1:
            c.round_rect(ox, oy, x1, y1, 4, hexc("D8DDE3"), hexc("CBD1D8"), border=hexc("BEC5CE"))
        elif i == 2:
            c.round_rect(ox, oy, x1, y1, 4, shade(tint(base, 0.12), 1.0), shade(base, 0.94), border=shade(base, 0.84))
        else:
            c.round_rect(ox, oy, x1, y1, 4, shade(base, 0.8), shade(base, 0.86), border=shade(base, 0.7))
    return looks_stacked(100, 36, 4, draw)


def light_blue_buttons():
    base = hexc("3D9BE0")

    def draw(c, ox, oy, i):
        x1, y1 = ox + 65, oy + 25
        if i == 0:
            c.round_rect(ox, oy, x1, y1, 5, tint(base, 0.1), shade(base, 0.95), border=shade(base, 0.86))
        elif i == 1:
            c.round_rect(ox, oy, x1, y1, 5, tint(base, 0.88), tint(base, 0.76), border=base)
        elif i == 2:
            c.round_rect(ox, oy, x1, y1, 5, shade(base, 0.8), shade(base, 0.86), border=shade(base, 0.7))
        else:
            c.round_rect(ox, oy, x1, y1, 5, hexc("D8DDE3"), hexc("CBD1D8"), border=hexc("BEC5CE"))
    return looks_stacked(65, 25, 4, draw)


def flat_button_state(alpha_fill, alpha_border):
    c = Canvas(16, 16)
    c.round_rect(0, 0, 16, 16, 4, with_alpha(ACCENT, alpha_fill), border=with_alpha(ACCENT, alpha_border))
    return c


def check_box(state):
    c = Canvas(17, 17)
    if state == "off":
        c.round_rect(1, 1, 16, 16, 3, WHITE, hexc("F3F5F8"), border=MUTED)
        return c
    c.round_rect(1, 1, 16, 16, 3, ACCENT_LIGHT, ACCENT, border=shade(ACCENT, 0.82))
    if state == "on":
        c.fill(sd_polyline([(4.6, 8.9), (7.3, 11.5), (12.5, 5.6)], 2.0), (3, 4, 14, 13), WHITE)
    else:
        c.fill(sd_box(4.5, 7.5, 12.5, 9.5, 0.5), (4, 7, 13, 10), WHITE)
    return c


def chevron(c, cx, cy, direction, size, col, width=1.6):
    """A two-stroke arrow head pointing right, down or left."""
    h = size / 2
    pts = {"right": [(cx - h / 2, cy - h), (cx + h / 2, cy), (cx - h / 2, cy + h)],
           "down": [(cx - h, cy - h / 2), (cx, cy + h / 2), (cx + h, cy - h / 2)],
           "left": [(cx + h / 2, cy - h), (cx - h / 2, cy), (cx + h / 2, cy + h)]}[direction]
    c.fill(sd_polyline(pts, width), bounds(pts, width), col)


def tree_expander(expanded):
    direction = "down" if expanded else "right"
    return looks_side_by_side(16, 16, 2, lambda c, ox, oy, i: chevron(
        c, ox + 8, oy + 8, direction, 8, (MUTED, ACCENT)[i]))


def point():
    c = Canvas(16, 16)
    c.fill(sd_circle(8, 8, 3.2), (4, 4, 12, 12), ACCENT)
    return c


def right_arrow():
    c = Canvas(16, 16)
    c.fill(sd_polygon([(6, 4), (11, 8), (6, 12)]), (5, 3, 12, 13), INK)
    return c


def prev_step():
    c = Canvas(16, 16)
    c.fill(union(sd_polyline([(3, 8), (13, 8)], 2.0), sd_polyline([(7.5, 3.5), (3, 8), (7.5, 12.5)], 2.0)),
           (1, 2, 15, 14), INK)
    return c


def logo():
    c = Canvas(24, 23)
    c.fill(sd_box(0.5, 0.5, 23.5, 22.5, 5), (0, 0, 24, 23), vgradient(0, 23, hexc("4CC27A"), hexc("2F80D1")))
    picto_restore(c, 3, 2.5, 18, WHITE)
    return c


def tab_background():
    def draw(c, ox, oy, i):
        if i == 1:
            c.round_rect(ox + 2, oy, ox + 128, oy + 60, 4, with_alpha(WHITE, 26))
        elif i == 2:
            c.round_rect(ox + 2, oy, ox + 128, oy + 60, 4, with_alpha(WHITE, 46), with_alpha(WHITE, 30))
            c.rect(ox + 2, oy + 57, ox + 128, oy + 60, ACCENT_LIGHT)
    return looks_stacked(130, 60, 4, draw)


def tab_icon(picto, w=32, h=32):
    c = Canvas(w, h)
    picto(c, (w - 28) / 2, (h - 28) / 2, 28, hexc("F2F6FA"))
    return c


def page_icon(picto, col):
    c = Canvas(50, 50)
    c.fill(sd_circle(25, 25, 24.5), (0, 0, 50, 50), vgradient(0, 50, tint(col, 0.15), shade(col, 0.9)))
    picto(c, 11, 11, 28, WHITE)
    return c


def group_picture(picto, col):
    c = Canvas(60, 80)
    c.fill(sd_box(4, 2, 56, 54, 10), (3, 1, 57, 55), vgradient(2, 54, tint(col, 0.18), shade(col, 0.9)))
    picto(c, 12, 10, 36, WHITE)
    return c


def banner(col):
    c = solid(8, 70, WHITE, tint(col, 0.9))
    c.rect(0, 69, 8, 70, tint(col, 0.65))
    return c


def header_bg():
    c = solid(8, 97, NAVY_TOP, NAVY_BOTTOM)
    c.rect(0, 96, 8, 97, hexc("0F1E2E"))
    return c


def footer_bg():
    c = solid(8, 37, hexc("F5F7FA"), hexc("ECEFF3"))
    c.rect(0, 0, 8, 1, hexc("DCE1E7"))
    return c


# ------------------------------------------------------------- lists, bars

def item_backgrounds():
    c = Canvas(16, 60)
    c.round_rect(0, 0, 16, 30, 3, hexc("EDF5FD"))
    c.round_rect(0, 30, 16, 60, 3, hexc("D6E9FB"), border=hexc("A9CFF3"))
    return c


def header_bg_image(top, bottom, line, w=8):
    c = solid(w, 26, top, bottom)
    c.rect(0, 0, w, 1, WHITE)
    c.rect(0, 25, w, 26, line)
    return c


def header_sorted(up):
    c = header_bg_image(hexc("F2F7FD"), hexc("E5EFFA"), hexc("9CC4EC"), 40)
    cx, cy = 33, 13
    pts = [(cx - 3.5, cy + 2), (cx + 3.5, cy + 2), (cx, cy - 2)] if up else [(cx - 3.5, cy - 2), (cx + 3.5, cy - 2), (cx, cy + 2)]
    c.fill(sd_polygon(pts), bounds(pts), ACCENT)
    return c


def header_separator():
    c = Canvas(1, 26)
    c.rect(0, 5, 1, 21, hexc("CBD2DB"))
    return c


def scroll_bar(vertical):
    cols = (hexc("EEF1F4"), hexc("C3CAD3"), hexc("9AA5B3"))
    if vertical:
        return looks_side_by_side(8, 32, 3, lambda c, ox, oy, i: c.round_rect(ox, oy, ox + 8, oy + 32, 4, cols[i]))
    return looks_stacked(32, 8, 3, lambda c, ox, oy, i: c.round_rect(ox, oy, ox + 32, oy + 8, 4, cols[i]))


def progress(fore):
    c = Canvas(24, 12)
    if fore:
        c.round_rect(0, 0, 24, 12, 4, hexc("5FCB7A"), hexc("2E9A4A"))
        c.rect(2, 1, 22, 2, with_alpha(WHITE, 70))
    else:
        c.round_rect(0, 0, 24, 12, 4, hexc("DCE1E7"), hexc("E9EDF1"), border=hexc("CDD4DC"))
    return c


def dialog_background(title_h, bottom_h):
    """A window background: dark title band, white body, light bottom band."""
    w, h = 40, 100
    c = Canvas(w, h)
    c.round_rect(0, 0, w, h, 3, WHITE, border=hexc("9AA6B4"))
    c.round_rect(0, 0, w, title_h + 2, 3, NAVY_TOP, NAVY_BOTTOM)
    c.rect(1, title_h, w - 1, title_h + 2, WHITE)
    if bottom_h:
        c.rect(1, h - bottom_h, w - 1, h - 1, hexc("F3F5F8"))
        c.rect(1, h - bottom_h, w - 1, h - bottom_h + 1, hexc("E1E5EA"))
    return c


def menu_background():
    c = Canvas(40, 20)
    c.round_rect(0, 0, 40, 20, 3, WHITE, border=BORDER)
    c.rect(1, 1, 27, 19, hexc("F1F4F8"))
    c.rect(27, 1, 28, 19, hexc("E3E8EE"))
    return c


# ---------------------------------------------------------------- menu icons

def menu_icons():
    c = Canvas(144, 18)

    def disc(ox, col):
        c.fill(sd_circle(ox + 9, 9, 7.5), (ox, 0, ox + 18, 18), col)

    disc(0, ACCENT)                                 # help
    question_mark(c, 9, 3.5, 11, WHITE)
    bubble = union(sd_box(19.5, 2.5, 34.5, 12.5, 3), sd_polygon([(22, 11), (27, 11), (22, 16)]))
    c.fill(bubble, (18, 0, 36, 18), GREEN)          # FAQ: a speech bubble
    for dx in (23, 27, 31):
        c.fill(sd_circle(dx, 7.5, 1.1), (dx - 2, 5, dx + 2, 10), WHITE)
    env = sd_box(37.5, 4.5, 52.5, 14.5, 1.5)        # mail
    c.fill(env, (36, 3, 54, 16), hexc("E59A2B"))
    c.fill(sd_polyline([(38.5, 5.5), (45, 10.5), (51.5, 5.5)], 1.3), (37, 4, 53, 12), WHITE)
    disc(54, hexc("2AA3A3"))                        # update: an arrow down to a line
    c.fill(union(sd_polyline([(63, 4), (63, 10.5)], 1.8), sd_polyline([(59.5, 8), (63, 11.5), (66.5, 8)], 1.8),
                 sd_polyline([(59, 13.5), (67, 13.5)], 1.6)), (57, 2, 69, 16), WHITE)
    disc(72, ACCENT)                                # about: "i"
    c.fill(union(sd_circle(81, 5.2, 1.3), sd_box(80, 7.5, 82, 13.5, 0.6)), (78, 3, 84, 15), WHITE)
    ring = minus(sd_circle(99, 9, 7.5), sd_circle(99, 9, 3.6))  # support: a life ring
    c.fill(ring, (90, 0, 108, 18), WHITE)
    c.fill(lambda x, y: max(ring(x, y), min(abs(x - 99), abs(y - 9)) - 2.4), (90, 0, 108, 18), hexc("D9534F"))
    c.fill(lambda x, y: abs(sd_circle(99, 9, 7.5)(x, y)) - 0.5, (90, 0, 108, 18), hexc("B0B8C4"))
    power = minus(sd_arc(117, 9.5, 5.5, -50, 230, 1.9), sd_box(114.5, 2, 119.5, 6))  # exit: power sign
    c.fill(union(power, sd_polyline([(117, 2.5), (117, 9)], 1.9)), (108, 0, 126, 18), hexc("D9534F"))
    globe = sd_circle(135, 9, 7.2)                  # language: a globe
    c.fill(globe, (126, 0, 144, 18), ACCENT)
    meridian = lambda x, y: abs(math.hypot((x - 135) / 0.45, y - 9) - 7.2) * 0.45 - 0.55
    lines = union(meridian, sd_polyline([(128, 6.5), (142, 6.5)], 1.1), sd_polyline([(128, 11.5), (142, 11.5)], 1.1),
                  sd_polyline([(135, 1.8), (135, 16.2)], 1.1))
    c.fill(lambda x, y: max(lines(x, y), globe(x, y) + 0.8), (126, 0, 144, 18), hexc("D8ECFC"))
    return c


# ------------------------------------------------------------ message icons

def message_icon(kind):
    c = Canvas(48, 48)
    box = (0, 0, 48, 48)
    if kind == "warning":
        tri = sd_polygon([(24, 4), (45, 42), (3, 42)])
        c.fill(lambda x, y: tri(x, y) - 2.5, box, vgradient(2, 45, hexc("FFC53D"), hexc("F0A01C")))
        c.fill(union(sd_polyline([(24, 17), (24, 29)], 4.2), sd_circle(24, 36, 2.4)), box, WHITE)
        return c
    col = {"error": hexc("E04848"), "confirmation": hexc("2E9E6B"), "information": ACCENT,
           "question": hexc("6C5CCF")}[kind]
    c.fill(sd_circle(24, 24, 21.5), box, vgradient(2, 46, tint(col, 0.18), shade(col, 0.9)))
    if kind == "error":
        c.fill(union(sd_polyline([(16, 16), (32, 32)], 4.4), sd_polyline([(32, 16), (16, 32)], 4.4)), box, WHITE)
    elif kind == "confirmation":
        c.fill(sd_polyline([(14.5, 24.5), (21.5, 31.5), (33.5, 17)], 4.6), box, WHITE)
    elif kind == "information":
        c.fill(union(sd_circle(24, 14.5, 3), sd_box(21.6, 20, 26.4, 35, 1.5)), box, WHITE)
    else:
        question_mark(c, 24, 11.5, 27, WHITE)
    return c


# ---------------------------------------------------------------- file icons

def page(c):
    """An 18 x 18 page with a folded corner."""
    body = sd_polygon([(3.5, 1.5), (11.5, 1.5), (15.5, 5.5), (15.5, 16.5), (3.5, 16.5)])
    c.fill(lambda x, y: body(x, y) - 0.5, (2, 0, 17, 18), hexc("9AA5B4"))
    c.fill(lambda x, y: body(x, y) + 0.5, (2, 0, 17, 18), WHITE)
    c.fill(sd_polygon([(11.5, 1.5), (15.5, 5.5), (11.5, 5.5)]), (10, 0, 17, 7), hexc("D5DBE3"))


def file_icon_label(label, col):
    c = Canvas(18, 18)
    w = text_width(label)
    band = 16 if w <= 14 else 18
    page(c)
    c.round_rect((18 - band) // 2, 9, (18 - band) // 2 + band, 16, 1, col)
    for y, lw in ((4, 5), (6, 7)):
        c.rect(5, y, 5 + lw, y + 1, hexc("D5DBE3"))
    draw_text(c, (18 - w + 1) // 2, 10, label, WHITE)
    return c


def file_icon_picture(picto, col):
    c = Canvas(18, 18)
    page(c)
    picto(c, 4, 5, 11, col)
    return c


def maker_badge(initial, col, ink=WHITE):
    c = Canvas(18, 18)
    c.fill(sd_box(1, 1, 17, 17, 4), (0, 0, 18, 18), vgradient(1, 17, tint(col, 0.12), shade(col, 0.9)))
    draw_text(c, (18 - text_width(initial, FONT_5X7)) // 2, 6, initial, ink, font=FONT_5X7)
    return c


def folder_icon():
    c = Canvas(18, 18)
    back = union(sd_box(1.5, 3.5, 8, 7, 1), sd_box(1.5, 5, 16.5, 15.5, 1.2))
    c.fill(back, (0, 2, 18, 17), hexc("E0A232"))
    c.fill(sd_box(1.5, 7, 16.5, 15.5, 1.2), (0, 6, 18, 17), vgradient(7, 16, hexc("FFD36B"), hexc("F2B84B")))
    return c


# Types with an icon of their own show their extension; the rest use the
# camera maker's badge or their group's default picture.
OWN_ICONS = {
    PHOTO: "bmp gif jpg png psd tif ico indd psp thm",
    AUDIO: "mp3 aiff rps mid ogg wma at3 dss",
    VIDEO: "rmvb mpeg mov avi wmv asf mp4 dv divx vob tod",
}
SHARED_LABELS = {"au": ("AU", AUDIO), "real": ("RA", AUDIO), "acid": ("ACD", AUDIO)}
MAKERS = {
    "nikon": ("N", hexc("F2C200"), hexc("1E1E1E")), "canon": ("C", hexc("C8102E"), WHITE),
    "sony": ("S", hexc("2B2F36"), WHITE), "kodak": ("K", hexc("E8A317"), hexc("7A1010")),
    "fuji": ("F", hexc("1E9E55"), WHITE), "mamiya": ("M", hexc("7A5230"), WHITE),
    "sigma": ("S", hexc("6A3FA0"), WHITE), "olympus": ("O", hexc("0B5CAD"), WHITE),
    "epson": ("E", hexc("3949AB"), WHITE), "pentax": ("P", hexc("008C72"), WHITE),
    "minolta": ("M", hexc("E06B1F"), WHITE),
}


def file_icons():
    icons = {}
    for col, names in OWN_ICONS.items():
        for name in names.split():
            icons[name] = file_icon_label(name.upper(), col)
    for name, (label, col) in SHARED_LABELS.items():
        icons[name] = file_icon_label(label, col)
    for name, (initial, col, ink) in MAKERS.items():
        icons[name] = maker_badge(initial, col, ink)
    icons["photo_default"] = file_icon_picture(lambda c, x, y, s, col: picto_mountain(c, x, y, s, col, hexc("F2B84B")), PHOTO)
    icons["audio_default"] = file_icon_picture(picto_note, AUDIO)
    icons["video_default"] = file_icon_picture(picto_film, VIDEO)
    icons["default"] = folder_icon()
    return {"FileIcon/%s.png" % k: v for k, v in icons.items()}


# ------------------------------------------------------------- disk list icons

def hard_disk(w, h, y0, y1, body_top, body_bottom):
    c = Canvas(w, h)
    c.round_rect(1, y0, w - 1, y1, 3, body_top, body_bottom, border=hexc("7D8999"))
    c.rect(3, y1 - 5, w - 3, y1 - 4, with_alpha(hexc("7D8999"), 120))
    c.fill(sd_circle(w - 5.5, y1 - 2.5, 1.3), (w - 8, y1 - 5, w - 3, y1), hexc("3CC46A"))
    return c


def usb_stick(w, h, body):
    c = Canvas(w, h)
    mid = h / 2
    c.round_rect(w - 7, int(mid - 3), w - 1, int(mid + 3), 1, hexc("D5DBE3"), hexc("B7C0CC"), border=hexc("8C98A8"))
    c.round_rect(1, int(mid - 6), w - 6, int(mid + 6), 3, tint(body, 0.12), shade(body, 0.88), border=shade(body, 0.7))
    c.fill(sd_circle(5, mid, 1.4), (2, mid - 3, 8, mid + 3), WHITE)
    return c


def image_file(offset=0, c=None):
    c = c or Canvas(24, 24)
    x0 = 4 + offset
    c.round_rect(x0, 2 - offset, x0 + 16, 22 - offset, 2, WHITE, hexc("F1F4F8"), border=hexc("8C98A8"))
    cx, cy = x0 + 8, 12 - offset
    c.fill(minus(sd_circle(cx, cy, 6), sd_circle(cx, cy, 1.6)), (cx - 7, cy - 7, cx + 7, cy + 7),
           vgradient(cy - 6, cy + 6, hexc("7CC0F2"), ACCENT))
    return c


def image_files():
    c = Canvas(24, 24)
    c.round_rect(7, 1, 22, 19, 2, hexc("E9EDF2"), border=hexc("A7B1BE"))
    c.round_rect(2, 5, 18, 23, 2, WHITE, hexc("F1F4F8"), border=hexc("8C98A8"))
    c.fill(minus(sd_circle(10, 14, 5.5), sd_circle(10, 14, 1.5)), (3, 7, 17, 21),
           vgradient(8, 20, hexc("7CC0F2"), ACCENT))
    return c


# ---------------------------------------------------------------------- all

def all_images():
    images = {
        "btn_close.png": close_button(),
        "btn_mini.png": caption_button(28, glyph_minimise),
        "btn_max.png": caption_button(28, glyph_maximise),
        "btn_restore.png": caption_button(28, glyph_restore),
        "btn_assist.png": caption_button(28, glyph_menu),
        "buttons_blue.png": action_buttons(ACCENT),
        "buttons_green.png": action_buttons(GREEN),
        "buttons_light_blue.png": light_blue_buttons(),
        "btn_hot.png": flat_button_state(30, 90),
        "btn_push.png": flat_button_state(62, 150),
        "prev_step.png": prev_step(),
        "checked.png": check_box("on"),
        "unchecked.png": check_box("off"),
        "unallselected.png": check_box("part"),
        "Icon/treeview_a.png": tree_expander(False),
        "Icon/treeview_b.png": tree_expander(True),
        "point.png": point(),
        "right_arrow.png": right_arrow(),
        "menu_assist.png": menu_icons(),
        "top_menu_bk.png": menu_background(),
        "logo.png": logo(),
        "header_bg.png": header_bg(),
        "footer_bg.png": footer_bg(),
        "banner_bg.png": banner(hexc("0089BE")),
        "banner_bg1.png": banner(hexc("316D1E")),
        "banner_bg2.png": banner(ORANGE),
        "tab_bg.png": tab_background(),
        "btn_scan.png": tab_icon(picto_magnifier),
        "btn_type.png": tab_icon(picto_tiles),
        "btn_recover.png": tab_icon(picto_restore),
        "btn_create_image.png": tab_icon(picto_disc_arrow, 28, 32),
        "scan_files.png": page_icon(picto_magnifier, hexc("0089BE")),
        "advance_scan.png": page_icon(picto_tiles, ORANGE),
        "recover_file.png": page_icon(picto_restore, hexc("3C8A27")),
        "photo.png": group_picture(lambda c, x, y, s, col: picto_mountain(c, x, y, s, col), PHOTO),
        "audio.png": group_picture(picto_note, AUDIO),
        "video.png": group_picture(lambda c, x, y, s, col: picto_film(c, x, y, s, col, shade(VIDEO, 0.95)), VIDEO),
        "drive.png": hard_disk(22, 24, 6, 19, hexc("EEF1F5"), hexc("C9D1DB")),
        "drive_usb.png": usb_stick(22, 24, hexc("E59A2B")),
        "physical_drive.png": hard_disk(24, 24, 5, 20, hexc("DDE3EA"), hexc("AAB5C3")),
        "removable_drive.png": usb_stick(24, 24, ACCENT),
        "image_file.png": image_file(),
        "image_files.png": image_files(),
        "itembg2.png": item_backgrounds(),
        "list_header_bg.png": header_bg_image(hexc("FAFBFC"), hexc("EEF1F5"), hexc("D5DBE3")),
        "list_header_hot.png": header_bg_image(hexc("F1F7FE"), hexc("E2EEFA"), hexc("9CC8F0")),
        "list_header_pushed.png": header_bg_image(hexc("DCE8F5"), hexc("D2E2F3"), hexc("7FB3E6")),
        "list_header_asc.png": header_sorted(True),
        "list_header_desc.png": header_sorted(False),
        "list_header_sep.png": header_separator(),
        "vscrollbar.png": scroll_bar(True),
        "hscrollbar.png": scroll_bar(False),
        "progress_background.png": progress(False),
        "progress_fore_green.png": progress(True),
        "msgbox_bg.png": dialog_background(28, 45),
        "popwnd_bg.png": dialog_background(58, 0),
    }
    for kind in ("error", "confirmation", "information", "warning", "question"):
        images["MessageBox/%s.png" % kind] = message_icon(kind)
    images.update(file_icons())
    return images


def layouts(skin):
    folder = os.path.join(skin, "xml")
    names = sorted(f for f in os.listdir(folder) if f.lower().endswith(".xml")) if os.path.isdir(folder) else []
    return [("xml/" + f, os.path.join(folder, f)) for f in names]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw_skin.py SKIN_FOLDER OUTPUT_ZIP")
    pack_skin(sys.argv[2], all_images(), layouts(sys.argv[1]))


if __name__ == "__main__":
    main()
