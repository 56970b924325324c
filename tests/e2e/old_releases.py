#!/usr/bin/env python3
"""Earlier releases of the sample installation: the sample's old tree
(resources/sample/old, build 612) with a few files changed, added and removed,
as the releases before it would differ. One update made from several of them
(skpack build --old A --old B ...) must take each to the sample's new tree.

Used by the end-to-end scenarios (run_scenarios.py) and the size and time
measurement (bench/multi_old_bench.sh); run alone it writes the trees:
    tests/e2e/old_releases.py OUT_DIR     (OUT_DIR/611, OUT_DIR/598)
"""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
SAMPLE_OLD = ROOT / "resources" / "sample" / "old"
SAMPLE_NEW = ROOT / "resources" / "sample" / "new"


def _wizard(steps, verb):
    lines = ["Step %02d: choose the %s of your drawing." % (i, verb[i % len(verb)])
             for i in range(steps)]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def _program(build):
    return b'#!/bin/sh\necho "Sketra 9, build %d, started."\n' % build


# Each release: relative path -> bytes, or None for a file the release lacks.
# "sample" is the sample's old tree itself.
RELEASES = {
    "sample": {},
    "611": {
        "Sketra 9/Sketra9.exe": _program(611),
        "Sketra 9/SkCore.dll": b"SkCore, build 611.\r\n",
        "Sketra 9/SkLegacy.dll": b"SkLegacy, gone in build 612.\r\n",  # deleted by the update
        "Sketra 9/Tutorial/Lesson 2.txt": None,                          # added back by it
        "Sketra 9/Wizards/Wizard.dat": _wizard(58, ["size", "colours", "layers"]),
        "Templates/Flyer 1.tpl": (SAMPLE_NEW / "Templates" / "Flyer 1.tpl").read_bytes(),
    },
    "598": {
        "Sketra 9/Sketra9.exe": _program(598),
        "Sketra 9/SkRender.dll": b"SkRender, build 598.\r\n",
        "Sketra 9/SkText.dll": None,
        "Sketra 9/Sketra Tools/Airbrush 1.skt": None,
        "Sketra 9/Sketra Tools/Old Pen.skt": b"[Tool]\r\nName=Old Pen\r\nBuild=598\r\n",
        "Sketra 9/Wizards/Wizard.dat": _wizard(40, ["size", "colours"]),
    },
}


def release_files(name):
    """Relative path ('/' between parts) -> bytes of the release's tree."""
    files = {str(path.relative_to(SAMPLE_OLD)): path.read_bytes()
             for path in sorted(SAMPLE_OLD.rglob("*")) if path.is_file()}
    for relative, data in RELEASES[name].items():
        if data is None:
            files.pop(relative, None)
        else:
            files[relative] = data
    return files


def write_release(name, folder, transform=None):
    """Writes the release's tree into folder; transform(name, bytes) -> bytes
    changes each file on the way (as the scripts stand under Wine)."""
    for relative, data in release_files(name).items():
        target = pathlib.Path(folder) / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(transform(target.name, data) if transform else data)
    return pathlib.Path(folder)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for name in RELEASES:
        if name != "sample":
            print(write_release(name, pathlib.Path(sys.argv[1]) / name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
