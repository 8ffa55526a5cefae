#!/usr/bin/env python3
"""Draws the demo window's images and packs them with its layouts into a zip
(the skin package format: stored and deflated members). Standard library only.

usage: make_demo_skin.py SKIN_FOLDER OUTPUT_ZIP
"""
import os
import sys

# The build runs this from the source tree: leave no byte-code beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "skin"))
from skin_drawing import Canvas, hexc, pack_skin, solid  # noqa: E402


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
    # Images stored, layouts deflated: the package holds both kinds. Only the
    # layouts folder: a skin folder may also hold the scripts that write them.
    layouts = []
    for folder, dirs, files in os.walk(os.path.join(skin, "xml")):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            layouts.append((os.path.relpath(path, skin).replace(os.sep, "/"), path))
    pack_skin(out, images, layouts)


if __name__ == "__main__":
    main()
