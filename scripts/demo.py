#!/usr/bin/env python3
"""Runs the demo update against a sample installation and sums it up: with the
host updater over an emulated machine, or (--windows) with SkUpdate.exe under
Wine, headless, its boxes answered by tests/wine/answer_boxes.exe."""
import argparse
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from machine import host_path, install, install_files, registry_text  # noqa: E402
from wine_machine import WinePrefix, embed, make_windows_sample, windows_path  # noqa: E402

INSTALL = "C:\\Program Files\\Sketra 9"


def relative(path):
    """A path as the demo prints it: relative to the repository, so that its
    output reads the same in every checkout."""
    try:
        return str(pathlib.Path(path).relative_to(ROOT))
    except ValueError:
        return str(path)


def snapshot(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def entries(file_list):
    """(number, section, flag, destination) of every entry of the file list."""
    found, section = [], None
    for line in file_list.splitlines():
        if line.startswith("["):
            section = line.strip("[]")
        match = re.match(r"File(\d+)Flag=(\d+)", line)
        if match:
            number = int(match.group(1))
            dest = re.search(r"File%dDest=(.*)" % number, file_list).group(1).strip()
            found.append((number, section, int(match.group(2)), dest))
    return found


def describe_build(skpack, updater, executable):
    """How the updater takes the installed build: the byte sum of Sketra9.exe
    and the kind of its slot in the updater's known-build table."""
    data = executable.read_bytes()
    total = sum(b - 256 if b > 127 else b for b in data) & 0xFFFFFFFF
    listing = subprocess.run([str(skpack), "inspect", str(updater)], capture_output=True,
                             text=True).stdout
    slot = re.search(r"0x%08X  (compiled|added)" % total, listing)
    how = {"compiled": "a build compiled into the updater",
           "added": "a build the updater was not compiled to know;\n  skpack embed added it from the "
                    "update's builds.txt",
           None: "a build the updater does NOT accept"}[slot.group(1) if slot else None]
    print("Its Sketra9.exe sums to 0x%08X, %s" % (total, how))


def run_host(silent, installation):
    """The host updater over build/demo: the prefix, its messages.log, the exit code."""
    prefix = ROOT / "build" / "demo"
    shutil.rmtree(prefix, ignore_errors=True)
    prefix.mkdir(parents=True)
    install(prefix, {"registry": installation["registry"], "files": installation["files"],
                     "windows": []})
    before = snapshots(prefix)
    print("Demo machine: %s (C:\\ is %s)" % (relative(prefix), relative(prefix / "drive_c")))
    print("Sketra 9 installed in %s, templates in C:\\Templates" % INSTALL)
    describe_build(ROOT / "build/host/bin/skpack", ROOT / "build/host/bin/skupdate",
                   host_path(prefix, INSTALL + "\\Sketra9.exe"))
    print("Running the updater%s...\n" % (" silently (-s)" if silent else ", answering Yes to the backup question"))
    env = dict(os.environ, SKUPDATE_PREFIX=str(prefix))
    if not silent:
        env["SKUPDATE_ANSWERS"] = "yes"
    command = [str(ROOT / "build/host/bin/skupdate")] + (["-s"] if silent else [])
    # The restarted application prints the path it was started by: shown
    # relative to the repository too.
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            text=True, errors="replace")
    print(result.stdout.replace(str(ROOT) + os.sep, ""), end="")
    return prefix, before, prefix / "messages.log", result.returncode


def run_windows(silent, installation, win32):
    """SkUpdate.exe under Wine, in a headless prefix in build/demo-windows (kept
    for a look afterwards): the prefix, the messages log, the exit code. The
    application is tests/wine/fake_sketra.exe, which logs its start."""
    folder = ROOT / "build" / "demo-windows"
    if folder.exists():
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(folder / "wine" / "prefix")),
                       check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    skpack = ROOT / "build/host/bin/skpack"
    program = (win32 / "bin" / "fake_sketra.exe").read_bytes()
    sample = make_windows_sample(skpack, program, folder / "sample")
    updater = embed(skpack, win32 / "bin" / "SkUpdate.exe", sample, folder / "SkUpdate.exe")
    print("Making a 32-bit Wine prefix (headless: Wine's null graphics driver)...")
    wine = WinePrefix(folder / "wine")
    try:
        prefix = wine.prefix
        (wine.drive() / "Temp").mkdir(exist_ok=True)
        wine.import_registry(registry_text(installation["registry"]))
        install_files(prefix, installation["files"], program)
        before = snapshots(prefix)
        print("Demo machine: the Wine prefix %s (C:\\ is %s)" % (relative(prefix), relative(prefix / "drive_c")))
        print("Sketra 9 installed in %s (Sketra9.exe: tests/wine/fake_sketra.exe), templates in C:\\Templates" % INSTALL)
        describe_build(skpack, updater, host_path(prefix, INSTALL + "\\Sketra9.exe"))
        print("Running SkUpdate.exe under Wine%s...\n" % (" silently (-s)" if silent else ", answering Yes to the backup question"))
        log = folder / "messages.log"
        # Run as a standard user runs it: with the limited token.
        command = ["wine", str(win32 / "bin" / "answer_boxes.exe"), "--log", windows_path(log),
                   "--limited"]
        command += [] if silent else ["--answers", "yes"]
        command += ["--", windows_path(updater)] + (["-s"] if silent else [])
        code = wine.run(command, timeout=120, env={"SKFAKE_LOG": windows_path(log)}, name="updater")
        print(wine.last_output(), end="")
        return prefix, before, log, code
    finally:
        wine.close(remove=False)


def snapshots(prefix):
    return {"app": snapshot(host_path(prefix, INSTALL)),
            "templates": snapshot(host_path(prefix, "C:\\Templates"))}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-s", dest="silent", action="store_true", help="run silently")
    parser.add_argument("--windows", action="store_true", help="SkUpdate.exe under Wine")
    parser.add_argument("--win32-build", dest="win32", default=str(ROOT / "build" / "win32"),
                        help="the Windows build tree (default build/win32)")
    args = parser.parse_args()

    fixtures = json.loads((ROOT / "tests/e2e/scenarios.json").read_text())["fixtures"]
    installation = fixtures["sample installation"]
    if args.windows:
        prefix, before, messages, code = run_windows(args.silent, installation,
                                                     pathlib.Path(args.win32).resolve())
    else:
        prefix, before, messages, code = run_host(args.silent, installation)
    print("\nThe updater exited with %d." % code)
    app = host_path(prefix, INSTALL)

    after = snapshots(prefix)
    file_list = (ROOT / "build/host/updates/default/filelist.ini").read_text()
    actions = {1: "patched", 2: "replaced", 3: "deleted", 4: "replaced"}
    done = {"replaced": 0, "patched": 0, "deleted": 0}
    for folder in ("app", "templates"):
        for name in set(before[folder]) | set(after[folder]):
            if before[folder].get(name) == after[folder].get(name) or name.startswith("Backup"):
                continue
            base = name.replace("/", "\\").split("\\")[-1]
            flag = next((f for _, _, f, d in entries(file_list) if d == base), 4)
            done[actions.get(flag, "replaced")] += 1
    print("\nFiles replaced: %d, patched: %d, deleted: %d" % (done["replaced"], done["patched"], done["deleted"]))

    backup = app / "Backup"
    if backup.is_dir():
        journal = "SKUpdate Journal.txt"  # the finished update's record, kept for -undo
        copies = [p.name for p in backup.iterdir() if p.is_file() and p.name not in ("Log.txt", journal)]
        log = (backup / "Log.txt").read_text(errors="replace").splitlines()
        kept = " and the update's journal" if (backup / journal).is_file() else ""
        print("Backup folder: %s\\Backup (%d copies%s)" % (INSTALL, len(copies), kept))
        print("  Log.txt (%d lines):" % len(log))
        for line in log[:4] + (["  ..."] if len(log) > 5 else []) + log[-1:]:
            print("    " + line)
    else:
        print("Backup folder: none (no backup was made)")

    descriptor = host_path(prefix, "C:\\Temp\\SKUpdate\\SKUpdate.ini")
    status = re.search(r"\[Status\][^\[]*", descriptor.read_text()) if descriptor.exists() else None
    print("SKUpdate.ini: " + (" ".join(status.group(0).split()) if status else "no status"))
    shown = messages.read_text().splitlines() if messages.exists() else []
    print("Messages and events (%s):" % relative(messages))
    for line in shown or ["(none)"]:
        print("  " + line)
    return code


if __name__ == "__main__":
    sys.exit(main())
