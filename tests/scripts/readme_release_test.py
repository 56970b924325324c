#!/usr/bin/env python3
"""The vendor's guide's release, run as written: the two shell blocks of "The
release in four commands" in docs/vendor-guide.md (install, configure and build both trees, then build, inspect,
verify and embed the sample update, and try the updater under Wine) in a fresh
clone of the commit, as a vendor who reads only that guide would. Each command
must succeed, the update and the updater it names must be there, and the
try must find the new release; tried against the old release as if it were
the new one, it must exit 1 and name the files that differ.

usage: tests/scripts/readme_release_test.py [--commit REV]

Slow: it builds both trees from nothing (minutes on two cores)."""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
GUIDE = "docs/vendor-guide.md"
SECTION = "## The release in four commands"


def release_blocks(guide):
    """The bash blocks of the guide's release section, in order."""
    start = guide.index(SECTION)
    end = guide.index("\n## ", start + len(SECTION))
    return re.findall(r"```bash\n(.*?)```", guide[start:end], re.S)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--commit", default="HEAD")
    args = parser.parse_args()
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", args.commit], check=True,
                            capture_output=True, text=True).stdout.strip()
    work = pathlib.Path(tempfile.mkdtemp(prefix="readme-release-"))
    try:
        clone = work / "clone"
        subprocess.run(["git", "clone", "-q", "--no-checkout", str(ROOT), str(clone)], check=True)
        subprocess.run(["git", "-C", str(clone), "checkout", "-q", commit], check=True)
        blocks = release_blocks((clone / GUIDE).read_text())
        if len(blocks) < 2:
            print("FAIL  %s's release section has %d shell blocks, not 2" % (GUIDE, len(blocks)))
            return 1
        script = "set -euo pipefail\n" + blocks[0] + blocks[1]
        result = subprocess.run(["bash", "-c", script], cwd=clone, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(result.stdout[-4000:])
        checks = [
            (result.returncode == 0, "the guide's release commands exit 0 (%d)" % result.returncode),
            ((clone / "release/store.bin").exists(), "the update folder release/ is made"),
            ((clone / "SkUpdate-689.exe").exists(), "the updater SkUpdate-689.exe is made"),
            ("Builds the update is for (builds.txt): 0x00002612" in result.stdout,
             "inspect names the build, as the guide says"),
            ("C:\\Program Files\\Sketra 9 is the new release byte for byte" in result.stdout
             and "C:\\Templates is the new release byte for byte" in result.stdout,
             "try-update finds the new release in the Wine prefix"),
        ]
        # The same updater compared with the old release: every changed file is named.
        tried = subprocess.run(
            ["scripts/try-update", "--updater", "SkUpdate-689.exe", "--install",
             "resources/sample/old/Sketra 9", "--new-install", "resources/sample/old/Sketra 9"],
            cwd=clone, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        # (the update patches Sketra9.exe and deletes "Airbrush 1.skt")
        checks.append((tried.returncode == 1 and "differs:  Sketra9.exe" in tried.stdout
                       and "missing:  Sketra Tools/Airbrush 1.skt" in tried.stdout,
                       "try-update against the wrong release exits 1 and names what differs (%d)"
                       % tried.returncode))
        for passed, what in checks:
            print(("ok    " if passed else "FAIL  ") + what)
        return 0 if all(passed for passed, _ in checks) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
