#!/usr/bin/env python3
"""Draws the skin package into a temporary zip and checks it:
- every image a packed layout names (a bare "x.png" value, file='x.png' in an
  image list, "{i x.png ...}" in rich text) is in the package;
- the images whose size the windows rely on have that size (read from the
  PNG header), and the button strips cover every look the layouts cut;
- there is a type icon for every icon name the file-type options use.
Exits non-zero with one line per fault."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Exact sizes: looks the layouts cut or place without scaling.
EXACT = {
    "btn_close.png": (3 * 39, 19),
    "btn_assist.png": (3 * 28, 19), "btn_mini.png": (3 * 28, 19),
    "btn_max.png": (3 * 28, 19), "btn_restore.png": (3 * 28, 19),
    "checked.png": (17, 17), "unchecked.png": (17, 17), "unallselected.png": (17, 17),
    "Icon/treeview_a.png": (32, 16), "Icon/treeview_b.png": (32, 16),
    "point.png": (16, 16), "right_arrow.png": (16, 16),
    "menu_assist.png": (144, 18),
    "logo.png": (24, 23),
    "btn_scan.png": (32, 32), "btn_type.png": (32, 32), "btn_recover.png": (32, 32),
    "btn_create_image.png": (28, 32),
    "scan_files.png": (50, 50), "advance_scan.png": (50, 50), "recover_file.png": (50, 50),
    "photo.png": (60, 80), "audio.png": (60, 80), "video.png": (60, 80),
    "drive.png": (22, 24), "drive_usb.png": (22, 24), "image_file.png": (24, 24),
    "list_header_sep.png": (1, 26),
    "buttons_light_blue.png": (65, 4 * 25),
}
EXACT.update({"MessageBox/%s.png" % k: (48, 48)
              for k in ("error", "confirmation", "information", "warning", "question")})

# Minimum sizes: cut rectangles and nine-slice corners must fit inside.
AT_LEAST = {
    "buttons_blue.png": (100, 144), "buttons_green.png": (100, 144),
    "msgbox_bg.png": (3 + 3 + 1, 28 + 45 + 1),
    "banner_bg.png": (1, 70), "banner_bg1.png": (1, 70), "banner_bg2.png": (1, 70),
    "top_menu_bk.png": (27 + 3 + 1, 3 + 3 + 1),
    "list_header_asc.png": (14, 3), "list_header_desc.png": (14, 3),
}

# The file-type options' icons: the extensions with an icon of their own and
# the icons shared by several types.
TYPE_ICONS = ("bmp gif jpg png psd tif ico indd psp thm mp3 aiff rps mid ogg wma at3 dss rmvb mpeg mov avi "
              "wmv asf mp4 dv divx vob tod photo_default nikon canon sony kodak fuji mamiya sigma olympus "
              "epson pentax minolta au real acid audio_default video_default default").split()

IMAGE_LIST_FILE = re.compile(r"file='([^']+)'")
INLINE_IMAGE = re.compile(r"\{i\s+([^\s}]+)")
BARE_IMAGE = re.compile(r"^[\w./\\-]+\.png$", re.IGNORECASE)
CUT = re.compile(r"file='([^']+)'.*?source='(\d+),(\d+),(\d+),(\d+)'")


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def images_named(value):
    names = IMAGE_LIST_FILE.findall(value) + INLINE_IMAGE.findall(value)
    if BARE_IMAGE.match(value.strip()):
        names.append(value.strip())
    return [n.replace("\\", "/") for n in names]


def layout_faults(z, members):
    faults = []
    for name in sorted(m for m in members if m.startswith("xml/")):
        try:
            root = ET.fromstring(z.read(name))
        except ET.ParseError as e:
            faults.append("%s: not well-formed: %s" % (name, e))
            continue
        for element in root.iter():
            for value in element.attrib.values():
                faults += ["%s: <%s> names %s, which the package lacks" % (name, element.tag, image)
                           for image in images_named(value) if image not in members]
    return faults


def cut_faults(z, members):
    """A layout that cuts a look out of an image must cut inside it: a cut
    past the image's edge means the layout and the drawing disagree on where
    the looks lie (a strip taken for one look, or a look that is not there)."""
    faults = []
    for name in sorted(m for m in members if m.startswith("xml/")):
        for element in ET.fromstring(z.read(name)).iter():
            for value in element.attrib.values():
                for image, *cut in CUT.findall(value):
                    image = image.replace("\\", "/")
                    size = png_size(z.read(image)) if image in members else None
                    left, top, right, bottom = map(int, cut)
                    if size and (right > size[0] or bottom > size[1] or left >= right or top >= bottom):
                        faults.append("%s: <%s> cuts %d,%d,%d,%d from %s, which is %dx%d" % (
                            (name, element.tag, left, top, right, bottom, image) + size))
    return faults


def size_faults(z, members):
    faults = []
    sizes = {m: png_size(z.read(m)) for m in members if m.lower().endswith(".png")}
    faults += ["%s is not a PNG" % m for m, s in sizes.items() if s is None]
    for table, fits in ((EXACT, lambda s, want: s == want),
                        (AT_LEAST, lambda s, want: s[0] >= want[0] and s[1] >= want[1])):
        for image, want in table.items():
            if image not in sizes:
                faults.append("%s is missing" % image)
            elif sizes[image] and not fits(sizes[image], want):
                faults.append("%s is %dx%d, wants %s%dx%d" % ((image,) + sizes[image] + (
                    "" if table is EXACT else "at least ",) + want))
    for icon in TYPE_ICONS:
        image = "FileIcon/%s.png" % icon
        if image not in sizes:
            faults.append("%s is missing" % image)
        elif sizes[image] != (18, 18):
            faults.append("%s is %dx%d, wants 18x18" % ((image,) + sizes[image]))
    return faults


def main():
    with tempfile.TemporaryDirectory() as tmp:
        package = os.path.join(tmp, "skin.zip")
        subprocess.run([sys.executable, os.path.join(HERE, "draw_skin.py"), HERE, package], check=True)
        with zipfile.ZipFile(package) as z:
            members = set(z.namelist())
            xml_folder = os.path.join(HERE, "xml")
            layouts = sorted(f for f in os.listdir(xml_folder) if f.endswith(".xml")) if os.path.isdir(xml_folder) else []
            faults = ["xml/%s is not packed" % f for f in layouts if "xml/" + f not in members]
            faults += layout_faults(z, members) + size_faults(z, members)
            if not any("not well-formed" in f for f in faults):
                faults += cut_faults(z, members)
    for fault in faults:
        print(fault)
    print("%d layouts, %d members, %d faults" % (len(layouts), len(members), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
