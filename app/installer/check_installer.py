#!/usr/bin/env python3
"""The 64-bit installer under wine64 (or on Windows), as a user's machine
sees it: a silent install (/S) into a scratch wine prefix puts the program,
its languages, settings, README and licence texts into Program Files, a
Start-menu shortcut and an entry in "Programs and Features" with the
version; the installed program starts and shows its main window; a silent
uninstall leaves no file of ours in Program Files, no shortcut and no entry,
and keeps the user's scan results in the application-data folder.

usage: check_installer.py --installer SETUP.EXE --driver program_driver.exe
                          --version X.Y.Z --work DIR --shots DIR"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnelle"

failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    if not ok:
        failures += 1
    return ok


class Machine:
    """Windows itself, or a scratch wine prefix made for this check."""

    def __init__(self, work):
        self.native = os.name == "nt"
        self.env = dict(os.environ)
        if self.native:
            self.drive_c = os.environ.get("SystemDrive", "C:") + "\\"
            return
        self.prefix = os.path.join(work, "prefix")
        self.env.update(WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(self.prefix)
        # Background services get no pipes of ours to hold open.
        self.run(["wineboot", "-i"], 180)
        self.drive_c = os.path.join(self.prefix, "drive_c")
        fonts = os.path.join(self.drive_c, "windows", "Fonts")
        for font in glob.glob("/usr/share/wine/fonts/*.ttf"):
            shutil.copy(font, fonts)

    def run(self, command, timeout):
        full = command if self.native else [WINE] + command
        return subprocess.run(full, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)

    def win_path(self, path):
        return path if self.native else "Z:" + os.path.abspath(path).replace("/", "\\")

    def path(self, *parts):
        """A path on drive C: as the host sees it."""
        return os.path.join(self.drive_c, *parts)

    def app_data(self):
        if self.native:
            return os.environ["APPDATA"]
        users = [u for u in glob.glob(self.path("users", "*")) if os.path.basename(u) != "Public"]
        return os.path.join(users[0], "AppData", "Roaming")

    def registry_value(self, name):
        result = self.run(["reg", "query", UNINSTALL_KEY, "/v", name], 60)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def close(self):
        if not self.native:
            subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
            shutil.rmtree(self.prefix, ignore_errors=True)


def version_resource_says(path, version):
    """Whether the file's version resource gives this product version."""
    data = open(path, "rb").read()
    wanted = "ProductVersion".encode("utf-16-le")
    at = data.find(wanted)
    return at >= 0 and (version.encode("utf-16-le") in data[at:at + 200])


def wait_until(seconds, test):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.5)
    return test()


def main():
    parser = argparse.ArgumentParser()
    for name in ("installer", "driver", "version", "work", "shots"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.makedirs(args.shots, exist_ok=True)
    check(version_resource_says(args.installer, args.version),
          f"the installer's version resource says {args.version}")

    machine = Machine(args.work)
    try:
        folder = machine.path("Program Files", "Varnelle")
        shortcuts = machine.path("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Varnelle")
        installed = machine.run([machine.win_path(args.installer), "/S"], 180)
        check(installed.returncode == 0, f"the silent install ends with 0 ({installed.returncode})")
        for name in ("Varnelle.exe", "Uninstall.exe", "config.ini", "README.txt",
                     os.path.join("Languages", "English.ini"), os.path.join("Languages", "Deutsch.ini")):
            check(os.path.isfile(os.path.join(folder, name)), f"Program Files\\Varnelle\\{name} is installed")
        check(glob.glob(os.path.join(folder, "Licences", "*.txt")) != [], "the licence texts are installed")
        check(os.path.isfile(os.path.join(shortcuts, "Varnelle.lnk")), "the Start menu has a Varnelle shortcut")
        shown = machine.registry_value("DisplayVersion")
        check(shown is not None and args.version in shown,
              f"Programs and Features lists Varnelle {args.version}")
        check(version_resource_says(os.path.join(folder, "Varnelle.exe"), args.version),
              f"the program's version resource says {args.version}")

        program = "C:\\Program Files\\Varnelle\\Varnelle.exe" if not machine.native else os.path.join(folder,
                                                                                                      "Varnelle.exe")
        started = machine.run([machine.win_path(args.driver), "--starts=" + program,
                               "--shots=" + machine.win_path(args.shots), "--name=installer"], 180)
        sys.stdout.write(started.stdout.decode(errors="replace"))
        check(started.returncode == 0, "the installed program starts, shows its main window and closes")

        # The user's scan results must outlive the program.
        results = os.path.join(machine.app_data(), "Varnelle")
        os.makedirs(results, exist_ok=True)
        marker = os.path.join(results, "kept-by-uninstall.txt")
        with open(marker, "w") as f:
            f.write("scan results\n")

        uninstaller = "C:\\Program Files\\Varnelle\\Uninstall.exe" if not machine.native else os.path.join(
            folder, "Uninstall.exe")
        machine.run([uninstaller, "/S"], 120)
        # The uninstaller runs on from a copy of itself; wait for it.
        check(wait_until(60, lambda: not os.path.exists(folder)),
              "the silent uninstall leaves no file of ours in Program Files")
        if os.path.exists(folder):
            print("left behind: " + ", ".join(sorted(os.listdir(folder))))
        check(not os.path.exists(shortcuts), "the Start-menu shortcuts are gone")
        check(wait_until(20, lambda: machine.registry_value("DisplayVersion") is None),
              "Programs and Features no longer lists Varnelle")
        check(os.path.isfile(marker), "the user's scan results are kept")
        os.remove(marker)
    finally:
        machine.close()
        shutil.rmtree(args.work, ignore_errors=True)
    print("installer check: " + ("every check passed" if failures == 0 else f"{failures} check(s) failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
