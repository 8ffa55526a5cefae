#!/usr/bin/env python3
"""Writes the file-type page layout (xml/FileType.xml) from the table of
selectable types in carving/type_lists.cpp and the options that the format
descriptors in carving/*.cpp declare for the media types that table does not
offer (each group's fixed options first, then the declared ones by key), so
the page's options, their texts and their keys are the ones the search and
the result views use.

usage: make_file_type_page.py [OUTPUT]   (default: xml/FileType.xml beside this script)
"""
import glob
import os
import re
import sys
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
CARVING = os.path.join(HERE, "..", "..", "carving")
TABLE = os.path.join(CARVING, "type_lists.cpp")
# A descriptor's type entry with a page option:
#   {kTypeFlac, FileKind::Audio, {"flac", ...}, SizeRule::..., WalkFlac, u"FLAC Files (.flac)"
DECLARED = re.compile(r'\{kType\w+,\s*FileKind::(Photo|Audio|Video),\s*\{"([0-9a-z]+)"[^}]*\},'
                      r'\s*SizeRule::\w+,\s*\w+,\s*u"([^"]+)"')

# Icon of an option, by the first extension its text names: types with a look
# of their own use "FileIcon/<ext>.png", the rest share a family's icon.
OWN_ICON = set("bmp gif jpg png psd tif ico indd psp thm mp3 aiff rps mid ogg wma at3 dss "
               "rmvb mpeg mov avi wmv asf mp4 dv divx vob tod".split())
SHARED_ICON = {
    "photo": {
        "photo_default": "pcx dng raw pct tga heic webp", "nikon": "nef nrw", "canon": "crw cr2",
        "sony": "sr2 arw srf djvu pgm", "kodak": "k25 kdc dcr", "fuji": "raf iff pbm",
        "mamiya": "mef jp2 mos", "sigma": "x3f", "olympus": "orf", "epson": "erf", "pentax": "pef",
        "minolta": "mrw",
    },
    "audio": {"mp3": "m4a", "au": "wav au", "real": "rm ra", "acid": "acd",
              "audio_default": "amr caf m4r nra snd ape flac mmf mp1 mp2"},
    "video": {"rmvb": "rm", "mpeg": "m4v 3gp 3g2 mqv mxf", "ogg": "ogm", "dv": "lrv",
              "video_default": "m4b mkv mts moi ajp f4v svi vid hdmov mod flv swf ts"},
}
GROUPS = [  # group letter in the table, name, caption, caption text, switch, height
    ("P", "photo", "FileTypePhoto", "LblPhotoType", "Photos", "OptPhotoFile"),
    ("A", "audio", "FileTypeAudio", "LblAudioType", "Audio", "OptAudioFile"),
    ("V", "video", "FileTypeVideo", "LblVideoType", "Video", "OptVideoFile"),
]
ROW_HEIGHT = 20
PER_ROW = 4


def read_table():
    with open(TABLE, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("kOptions"):]
    body = body[:body.index("}};")]
    fixed = re.findall(r'\{([PAV]), u"([^"]*)", u"([^"]*)"\}', body)
    declared = []
    for path in sorted(glob.glob(os.path.join(CARVING, "*.cpp"))):
        with open(path, encoding="utf-8") as f:
            for kind, key, text in DECLARED.findall(f.read()):
                declared.append((kind[0], text, key))
    declared.sort(key=lambda option: option[2])
    options = []
    for letter in "PAV":
        options += [o for o in fixed if o[0] == letter] + [o for o in declared if o[0] == letter]
    return options


def icon_of(group, text):
    ext = re.search(r"\(\.([0-9a-z]+)", text).group(1)
    if ext in OWN_ICON and not (group == "video" and ext == "rm"):
        return ext
    for icon, exts in SHARED_ICON[group].items():
        if ext in exts.split():
            return icon
    raise SystemExit("no icon for %s option %r" % (group, text))


def option_name(group, key):
    """The option's control name, by which the language files give its text
    ("OptPhoto_gif"; "rm" is both an audio and a video type)."""
    return "Opt%s_%s" % (group.capitalize(), key)


def option_xml(group, text, key):
    icon = "file='FileIcon/%s.png' dest='20,3,38,21'" % icon_of(group, text)
    return ('        <Option name=%s style="OptFileType" selected="true" text=%s userdata=%s bkimage=%s/>'
            % (quoteattr(option_name(group, key)), quoteattr(text), quoteattr(key), quoteattr(icon)))


def group_xml(options, letter, group, name, caption, caption_text, switch):
    mine = [(t, k) for g, t, k in options if g == letter]
    rows = [mine[i:i + PER_ROW] for i in range(0, len(mine), PER_ROW)]
    height = ROW_HEIGHT * (len(rows) + 1)
    out = ['    <VerticalLayout name="%s" height="%d">' % (name, height),
           '      <HorizontalLayout height="%d">' % ROW_HEIGHT,
           '        <Label name="%s" text="%s" font="5" width="160" textcolor="#FF333333"/>' % (caption, caption_text),
           '        <Option name="%s" width="18" height="18" padding="0,1,0,1" selected="true" tooltip="%s"'
           % (switch, caption_text),
           '                normalimage="file=\'unchecked.png\' dest=\'1,1,18,18\'"'
           ' selectedimage="file=\'checked.png\' dest=\'1,1,18,18\'"/>',
           '      </HorizontalLayout>']
    for row in rows:
        out.append('      <HorizontalLayout height="%d" padding="10,0,0,0">' % ROW_HEIGHT)
        out += [option_xml(group, t, k) for t, k in row]
        out.append('      </HorizontalLayout>')
    out.append('    </VerticalLayout>')
    return out


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "xml", "FileType.xml")
    options = read_table()
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- The file-type page of the main window. Written by make_file_type_page.py from the',
             '     table of selectable types; edit the table or the script, not this file. -->',
             '<HorizontalLayout name="FileTypePage" inset="10,10,0,10">',
             '  <VerticalLayout name="FileTypeList" vscrollbar="true" childpadding="10" inset="0,0,10,0">']
    for g in GROUPS:
        lines += group_xml(options, *g)
    lines += ['  </VerticalLayout>',
              '  <VerticalLayout name="FileTypeSide" width="250" inset="15,0,15,0" childpadding="10"'
              ' bkcolor="#FFF7F9FB">',
              '    <Text name="TxtAdvancedScan" height="90" padding="0,10,0,0" textcolor="#FF555555"'
              ' text="Untick the types you do not need: the search is quicker."/>',
              '    <HorizontalLayout height="80" childpadding="15">']
    for name, text, picture in (("BtnPhoto", "Photos", "photo.png"), ("BtnAudio", "Audio", "audio.png"),
                                ("BtnVideo", "Video", "video.png")):
        lines.append('      <Button name="%s" text="%s" width="60" height="80" font="3" valign="bottom"'
                     ' textpadding="0,0,0,6" textcolor="#FF333333" foreimage="%s"'
                     ' hotimage="file=\'btn_hot.png\' corner=\'4,4,4,4\'" pushedimage="file=\'btn_push.png\''
                     ' corner=\'4,4,4,4\'"/>' % (name, text, picture))
    lines += ['    </HorizontalLayout>', '    <Control/>', '  </VerticalLayout>', '</HorizontalLayout>', '']
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
