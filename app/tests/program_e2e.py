#!/usr/bin/env python3
"""The program end to end under wine64 (or on Windows): for a FAT, an NTFS, a
partitioned and an exFAT image, the driver starts the real program, loads
the image through the open dialog, scans it and reads the recover page; the recover
page must list exactly the media files that `varnelle scan --deep --json`
lists for the same image (names, sizes and the condition of each file, so
the counts per type agree).
Each run also sorts and ticks; all but the exFAT one also switch the
language, stop a scan of a large source of the same kind half-way (a 16 GiB FAT32 or NTFS volume made by
mkfs.fat or mkntfs, or the partitioned image with a 16 GiB gap after its
partitions) and checks that the next scan offers to continue it. The FAT and
NTFS runs preview a JPEG and an MP3 (a copy of the driver stands in as
"Player1.exe"), stop a preview and a recovery half-way, and recover every
file they can tick into a folder given through the folder chooser's test seam
(VARNELLE_TEST_RECOVERY_FOLDER); every recovered file must be byte-identical
to the file of the fixture's manifest with its name, and no partial file may
be left. The exFAT run recovers the files listed as intact and checks them
the same way. The FAT run also makes an image of the loaded image (compared byte
for byte) and stops another half-way (no file may be left). Screen grabs of
every step land in OUT/screenshots.

usage: program_e2e.py --program EXE --driver EXE --cli EXE --fixtures DIR
                      --types-source carving/type_lists.cpp --out DIR"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

WINE = "/usr/lib/wine/wine64"


def win_path(path):
    if os.name == "nt":
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_windows(exe, args, env, timeout):
    command = ([] if os.name == "nt" else [WINE]) + [exe] + args
    return subprocess.run(command, env=env, capture_output=True, timeout=timeout)


LARGE = 16 << 30


def sparse_file(path, source=None):
    """A sparse LARGE-byte file, starting with `source`'s bytes when given."""
    with open(path, "wb") as f:
        if source:
            with open(source, "rb") as s:
                shutil.copyfileobj(s, f)
        f.truncate(LARGE)


def large_source(case, folder, image):
    """A large source of the case's kind whose scan takes long enough to be
    stopped half-way: a fresh FAT32 or NTFS volume (sectors of zeros to search
    past its metadata), or the partitioned image followed by a long gap. Where
    the formatting tool is missing, an empty source stands in."""
    path = os.path.join(folder, case + "-large.img")
    if case == "partitioned":
        sparse_file(path, image)
        return path
    sparse_file(path)
    tool = {"fat": ["mkfs.fat", "-F", "32", path], "ntfs": ["mkntfs", "-F", "-Q", "-q", path]}[case]
    found = shutil.which(tool[0]) or shutil.which(tool[0], path="/usr/sbin:/sbin")
    made = subprocess.run([found] + tool[1:], capture_output=True) if found else None
    if not made or made.returncode != 0:
        why = made.stderr.decode(errors="replace").strip() if made else "not installed"
        print(f"{case}: {tool[0]}: {why}; an empty source stands in")
        sparse_file(path)
    return path


def media_extensions(types_source):
    """Every extension of the photo, audio and video lists."""
    text = open(types_source, encoding="utf-8").read()
    extensions = set()
    for name in ("kPhotoTypeList", "kAudioTypeList", "kVideoTypeList"):
        block = re.search(name + r"\[\] =(.*?);", text, re.S)
        if block:
            extensions.update(re.findall(r"\*\.([a-z0-9]+)\|", block.group(1)))
    return extensions


def json_files(document):
    """(name, size, condition) of every file in a listing, whatever its shape:
    one volume or a list of volumes, files flat or in folder trees."""
    found = []

    def walk(node):
        if isinstance(node, list):
            for item in node:
                walk(item)
        elif isinstance(node, dict):
            kind = node.get("type") or node.get("kind")
            is_folder = node.get("isFolder") or node.get("folder") or kind == "folder"
            if "name" in node and "size" in node and not is_folder and not isinstance(node.get("size"), dict):
                found.append((node["name"], int(node["size"]), node.get("condition", "")))
            for key, value in node.items():
                if isinstance(value, (list, dict)):
                    walk(value)

    walk(document)
    return found


def compare(case, cli_json, listing_path, extensions):
    document = json.loads(cli_json)
    expected = sorted((n, s, c) for n, s, c in json_files(document)
                      if "." in n and n.rsplit(".", 1)[1].lower() in extensions)
    shown = []
    counts = {}
    for line in open(listing_path, encoding="utf-8", errors="replace"):
        fields = line.rstrip("\n").split("|")
        if len(fields) >= 4:
            shown.append((fields[1], int(fields[2]), fields[3]))
            counts[fields[0]] = counts.get(fields[0], 0) + 1
    shown.sort()
    missing = [x for x in expected if x not in shown]
    extra = [x for x in shown if x not in expected]
    print(f"{case}: the recover page lists {len(shown)} files by type {counts}; "
          f"the command line lists {len(expected)} media files")
    ok = not missing and not extra and len(shown) == len(expected)
    if not ok:
        print(f"FAILED: {case}: missing on the recover page: {missing[:20]}")
        print(f"FAILED: {case}: only on the recover page: {extra[:20]}")
    return ok


def manifest_files(manifest_path):
    """name -> set of sha256 of the manifest's files (live and deleted)."""
    files = {}
    for line in open(manifest_path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 4 and fields[0] in ("live", "deleted") and fields[3] != "-":
            files.setdefault(fields[1].rsplit("/", 1)[-1], set()).add(fields[3])
    return files


def check_recovered(case, folder, manifest_path):
    """Every recovered file is byte-identical to the manifest's file of its
    name (numbered copies "name(1).ext" included), or, when its name was not
    found whole (a deleted short name's lost first letter), to one of the
    manifest's files; no partial file is left."""
    expected = manifest_files(manifest_path)
    every = set().union(*expected.values()) if expected else set()
    recovered = 0
    failures = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.startswith(".varnelle"):
                continue
            if name.endswith(".part"):
                failures.append("partial file left: " + os.path.join(root, name))
                continue
            original = re.sub(r"\(\d+\)(\.[^.]*)?$", lambda m: m.group(1) or "", name)
            digest = hashlib.sha256(open(os.path.join(root, name), "rb").read()).hexdigest()
            recovered += 1
            if digest not in expected.get(original, every):
                failures.append(f"{name}: not byte-identical to the manifest's file")
    deleted = sum(1 for line in open(manifest_path, encoding="utf-8") if line.startswith("deleted\t"))
    print(f"{case}: {recovered} files recovered into {folder} (the manifest lists {deleted} deleted entries)")
    if recovered == 0:
        failures.append("nothing was recovered")
    for failure in failures:
        print(f"FAILED: {case}: {failure}")
    return not failures


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "driver", "cli", "fixtures", "types-source", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--only", help="run this case alone (fat, ntfs, partitioned, exfat)")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    shots = os.path.join(os.path.dirname(out), "screenshots")
    os.makedirs(shots, exist_ok=True)
    # A private copy of the program with its settings, so the language it
    # switches to is written nowhere else.
    program_dir = os.path.join(out, "program")
    os.makedirs(program_dir)
    source_dir = os.path.dirname(os.path.abspath(args.program))
    shutil.copy(args.program, program_dir)
    shutil.copy(os.path.join(source_dir, "config.ini"), program_dir)
    shutil.copytree(os.path.join(source_dir, "Languages"), os.path.join(program_dir, "Languages"))
    program = os.path.join(program_dir, os.path.basename(args.program))
    # The stand-in audio player beside the program: it records how it was started.
    shutil.copy(args.driver, os.path.join(program_dir, "Player1.exe"))
    extensions = media_extensions(args.types_source)

    cases = [("fat", "fat16.img"), ("ntfs", "ntfs-4k.img"), ("partitioned", "mbr-disk.img"),
             ("exfat", "exfat-32k.img")]
    failures = 0
    for case, image_name in cases:
        if args.only and case != args.only:
            continue
        image = os.path.join(args.fixtures, image_name)
        env = dict(os.environ)
        cli_data = os.path.join(out, case + "-cli-data")
        gui_data = os.path.join(out, case + "-gui-data")
        os.makedirs(cli_data)
        os.makedirs(gui_data)
        env["VARNELLE_DATA_DIR"] = win_path(cli_data)
        cli = run_windows(args.cli, ["scan", "--deep", "--json", win_path(image)], env, 600)
        if cli.returncode != 0:
            print(f"FAILED: {case}: the command line's scan failed: {cli.stderr.decode(errors='replace')}")
            failures += 1
            continue
        listing = os.path.join(out, case + "-listing.txt")
        env["VARNELLE_DATA_DIR"] = win_path(gui_data)
        driver_args = ["--program=" + win_path(program), "--image=" + win_path(image), "--shots=" + win_path(shots),
                       "--listing=" + win_path(listing), "--name=program_" + case]
        # The exFAT card is scanned, listed and its intact files recovered;
        # the steps that do not depend on the file system run for the others.
        stop_image = large_source(case, out, image) if case != "exfat" else None
        if stop_image:
            driver_args += ["--languages", "--cancel-image=" + win_path(stop_image)]
        recovered = os.path.join(out, case + "-recovered")
        image_copy = os.path.join(out, case + "-copy.img")
        recovers = case in ("fat", "ntfs", "exfat")
        if recovers:
            os.makedirs(recovered)
            env["VARNELLE_TEST_RECOVERY_FOLDER"] = win_path(recovered)
        if case in ("fat", "ntfs"):
            driver_args += ["--media=" + win_path(os.path.join(args.fixtures, "media"))]
        elif case == "exfat":
            driver_args += ["--recover-intact"]
        copies_image = case == "fat"
        if copies_image:
            driver_args += ["--image-copy=" + win_path(image_copy),
                            "--image-cancel=" + win_path(os.path.join(out, "large-copy.img"))]
        driven = run_windows(args.driver, driver_args, env, 800)
        if stop_image:
            os.remove(stop_image)
        sys.stdout.write(driven.stdout.decode(errors="replace"))
        if driven.returncode != 0:
            print(f"FAILED: {case}: the driver counted {driven.returncode} failed checks")
            failures += 1
        if not os.path.exists(listing) or not compare(case, cli.stdout.decode("utf-8"), listing, extensions):
            failures += 1
        if recovers and not check_recovered(case, recovered, image + ".manifest"):
            failures += 1
        if copies_image:
            same = os.path.exists(image_copy) and open(image_copy, "rb").read() == open(image, "rb").read()
            print(f"{case}: the image made of {image_name} is " + ("byte-identical" if same else "NOT the same"))
            if not same:
                print(f"FAILED: {case}: the image made by the program differs from {image_name}")
                failures += 1
            if os.path.exists(image_copy):
                os.remove(image_copy)
        shutil.rmtree(recovered, ignore_errors=True)
    print("program end to end: " + ("every check passed" if failures == 0 else f"{failures} case(s) failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
