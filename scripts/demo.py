#!/usr/bin/env python3
"""Runs the demo update against a sample installation and sums it up."""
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
from machine import host_path, install  # noqa: E402

INSTALL = "C:\\Program Files\\Sketra 9"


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-s", dest="silent", action="store_true", help="run silently")
    args = parser.parse_args()

    prefix = ROOT / "build" / "demo"
    shutil.rmtree(prefix, ignore_errors=True)
    prefix.mkdir(parents=True)
    fixtures = json.loads((ROOT / "tests/e2e/scenarios.json").read_text())["fixtures"]
    install(prefix, {"registry": fixtures["sample installation"]["registry"],
                     "files": fixtures["sample installation"]["files"], "windows": []})
    app = host_path(prefix, INSTALL)
    templates = host_path(prefix, "C:\\Templates")
    before = {"app": snapshot(app), "templates": snapshot(templates)}

    print("Demo machine: %s (C:\\ is %s)" % (prefix, prefix / "drive_c"))
    print("Sketra 9 installed in %s, templates in C:\\Templates" % INSTALL)
    print("Running the updater%s...\n" % (" silently (-s)" if args.silent else ", answering Yes to the backup question"))
    env = dict(os.environ, SKUPDATE_PREFIX=str(prefix))
    if not args.silent:
        env["SKUPDATE_ANSWERS"] = "yes"
    command = [str(ROOT / "build/host/bin/skupdate")] + (["-s"] if args.silent else [])
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL)
    print("\nThe updater exited with %d." % result.returncode)

    after = {"app": snapshot(app), "templates": snapshot(templates)}
    file_list = (ROOT / "resources/sample/filelist.ini").read_text()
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
        copies = [p.name for p in backup.iterdir() if p.is_file() and p.name != "Log.txt"]
        log = (backup / "Log.txt").read_text(errors="replace").splitlines()
        print("Backup folder: %s\\Backup (%d copies)" % (INSTALL, len(copies)))
        print("  Log.txt (%d lines):" % len(log))
        for line in log[:4] + (["  ..."] if len(log) > 5 else []) + log[-1:]:
            print("    " + line)
    else:
        print("Backup folder: none (no backup was made)")

    descriptor = host_path(prefix, "C:\\Temp\\SKUpdate\\SKUpdate.ini")
    status = re.search(r"\[Status\][^\[]*", descriptor.read_text()) if descriptor.exists() else None
    print("SKUpdate.ini: " + (" ".join(status.group(0).split()) if status else "no status"))
    messages = prefix / "messages.log"
    shown = messages.read_text().splitlines() if messages.exists() else []
    print("Messages and events (%s):" % messages)
    for line in shown or ["(none)"]:
        print("  " + line)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
