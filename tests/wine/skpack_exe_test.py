#!/usr/bin/env python3
"""skpack.exe under Wine, as a vendor runs it on Windows: Windows paths on its
command line, a layout written with backslashes, trees walked by Windows. For
the same inputs it must write the same bytes as the host's skpack: the update
folder of skpack build (a generated pair of trees, and the sample update), and
the updater of skpack embed with its known-build table; inspect, verify and a
refused embed behave as on the host.

usage: skpack_exe_test.py --skpack-exe skpack.exe --skpack skpack --stub SkUpdate.exe
Exit status: 0 when every check passes, 1 otherwise.
"""
import argparse
import json
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from wine_machine import WinePrefix, windows_path  # noqa: E402

PARTS = ("descriptor.ini", "filelist.ini", "store.bin", "builds.txt")


def make_trees(root):
    rng = random.Random(7)
    code = bytes(rng.getrandbits(8) for _ in range(200000))
    changed = bytearray(code)
    for at in range(0, len(changed), 331):
        changed[at] ^= 0x33
    files = {  # relative path: (old, new)
        "Sketra 9/Sketra9.exe": (b"MZ old build" + bytes(range(256)), b"MZ new build"),
        "Sketra 9/SkCore.dll": (code, bytes(changed)),
        "Sketra 9/Readme.txt": (b"old", b"a new readme"),
        "Sketra 9/Gone.dll": (b"gone", None),
        "Sketra 9/Sketra Tools/Pen.skt": (b"pen 1", b"pen 2"),
        "Sketra 9/Sketra Tools/Deep/Brush.skt": (b"brush 1", b"brush 2"),
        "Sketra 9/Sketra Tools/New.skt": (None, b"a new tool"),
        "Templates/Flyer 1.tpl": (b"flyer", b"flyer, new"),
    }
    for relative, sides in files.items():
        for side, data in zip(("old", "new"), sides):
            if data is not None:
                path = root / side / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
    # The new tree's folder in another letter case: the same folder on Windows.
    (root / "new/Sketra 9/Sketra Tools").rename(root / "new/Sketra 9/SKETRA TOOLS")
    (root / "layout.txt").write_bytes(
        b"Sketra 9 = Core\r\nsketra 9\\Sketra Tools\\ = Tools\r\nTemplates = Template\r\n")


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        print(("ok    " if condition else "FAIL  ") + what)
        if not condition:
            self.failures.append(what)

    def same_folders(self, a, b, what):
        for part in PARTS:
            self.expect((a / part).exists() and (a / part).read_bytes() == (b / part).read_bytes(),
                        "%s: %s is the same" % (what, part))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skpack-exe", required=True)
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--stub", required=True, help="SkUpdate.exe")
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="skpack-exe-"))
    prefix = None
    checks = Checks()
    try:
        prefix = WinePrefix(work / "wine")
        trees = prefix.drive() / "Trees"
        make_trees(trees)
        shutil.copytree(ROOT / "resources/sample", prefix.drive() / "Sample")
        exe = windows_path(args.skpack_exe)

        def wine(*arguments):
            code = prefix.run(["wine", exe] + list(arguments), timeout=300, name="skpack")
            return code, prefix.last_output()

        def host(*arguments):
            return subprocess.run([args.skpack] + [str(a) for a in arguments], capture_output=True,
                                  text=True)

        # build: Windows paths in, the host's bytes out.
        code, output = wine("build", "--old", "C:\\Trees\\old", "--new", "C:\\Trees\\new",
                            "--layout", "C:\\Trees\\layout.txt", "-o", "C:\\Out\\trees",
                            "--jobs", "2")
        checks.expect(code == 0, "skpack.exe build of two trees (%s)" % output.strip())
        made = host("build", "--old", trees / "old", "--new", trees / "new", "--layout",
                    trees / "layout.txt", "-o", work / "host-trees", "--jobs", "1")
        checks.expect(made.returncode == 0, "host skpack build of the same trees " + made.stderr)
        checks.same_folders(prefix.drive() / "Out/trees", work / "host-trees", "two trees")
        # Several old trees: the same bytes too (the new tree standing for a second release).
        code, output = wine("build", "--old", "C:\\Trees\\old", "--old", "C:\\Trees\\new", "--new",
                            "C:\\Trees\\new", "--layout", "C:\\Trees\\layout.txt", "-o",
                            "C:\\Out\\olds", "--jobs", "2")
        checks.expect(code == 0, "skpack.exe build from two old trees (%s)" % output.strip())
        made = host("build", "--old", trees / "old", "--old", trees / "new", "--new", trees / "new",
                    "--layout", trees / "layout.txt", "-o", work / "host-olds", "--jobs", "1")
        checks.expect(made.returncode == 0, "host skpack build from the same old trees " + made.stderr)
        checks.same_folders(prefix.drive() / "Out/olds", work / "host-olds", "two old trees")
        filelist = (prefix.drive() / "Out/trees/filelist.ini").read_bytes()
        checks.expect(b"[Tools]" in filelist and b"Dest=Pen.skt" in filelist and
                      b"Dest=Deep\\Brush.skt" in filelist,
                      "the tools folder in another letter case is the layout's Tools folder")

        code, output = wine("build", "--old", "C:\\Sample\\old", "--new", "C:\\Sample\\new",
                            "--layout", "C:\\Sample\\layout.txt", "--descriptor-template",
                            "C:\\Sample\\descriptor.ini", "--filelist-template",
                            "C:\\Sample\\filelist-template.ini", "-o", "C:\\Out\\sample")
        checks.expect(code == 0, "skpack.exe build of the sample update")
        checks.same_folders(prefix.drive() / "Out/sample", ROOT / "build/host/updates/default",
                            "the sample update against the host build's")

        # inspect and verify.
        code, output = wine("inspect", "C:\\Out\\trees")
        checks.expect(code == 0 and "Builds the update is for (builds.txt): 0x" in output,
                      "skpack.exe inspect of the update folder")
        code, output = wine("verify", "--install", "C:\\Trees\\old\\Sketra 9", "--templates",
                            "C:\\Trees\\old\\Templates", "C:\\Out\\trees")
        checks.expect(code == 0, "skpack.exe verify against the old tree (%s)" % output.strip())
        # --json: one object a CI step parses (Wine's own lines aside).
        code, output = wine("inspect", "--json", "C:\\Out\\trees")
        listing = json.loads(output[output.find("{"):output.rfind("}") + 1] or "{}")
        checks.expect(code == 0 and listing.get("kind") == "folder" and
                      {"SkCore.dll", "Pen.skt"} <= {row["destination"] for row in
                                                     listing.get("entries", [])},
                      "skpack.exe inspect --json (%s)" % output.strip()[:200])
        code, output = wine("verify", "--json", "--install", "C:\\Trees\\new\\Sketra 9",
                            "C:\\Out\\trees")
        answer = json.loads(output[output.find("{"):output.rfind("}") + 1] or "{}")
        checks.expect(code == 1 and answer.get("build_accepted") is False,
                      "skpack.exe verify --json refuses another build")
        code, output = wine("inspect", "--no-such-option", "C:\\Out\\trees")
        checks.expect(code == 2, "skpack.exe exits 2 on a mistake on the command line")
        # An update that would fail on the old tree is refused, and nothing of it
        # stays: an old tree without the Tools section's own folder (the
        # updater makes the folders a name adds, not a section's folder).
        shutil.copytree(trees / "old", trees / "tools-gone")
        shutil.rmtree(trees / "tools-gone/Sketra 9/Sketra Tools")
        code, output = wine("build", "--old", "C:\\Trees\\tools-gone", "--new", "C:\\Trees\\new",
                            "--layout", "C:\\Trees\\layout.txt", "-o", "C:\\Out\\refused")
        checks.expect(code == 1 and "(Tools, " in output and
                      "): its folder does not exist" in output and
                      not any((prefix.drive() / "Out/refused" / part).exists() for part in PARTS),
                      "skpack.exe build refuses an update that would fail (%s)" % output.strip()[-300:])
        code, output = wine("verify", "--install", "C:\\Trees\\new\\Sketra 9", "C:\\Out\\trees")
        checks.expect(code == 1 and "is not a build the update was made for" in output,
                      "skpack.exe verify refuses another build")

        # embed: the same updater, byte for byte, as the host's.
        code, output = wine("embed", "--stub", windows_path(args.stub), "--update",
                            "C:\\Out\\trees", "--accept-build", "0x00C0FFEE", "-o",
                            "C:\\Out\\SkUpdate-new.exe")
        checks.expect(code == 0, "skpack.exe embed (%s)" % output.strip())
        made = host("embed", "--stub", args.stub, "--update", work / "host-trees",
                    "--accept-build", "0x00C0FFEE", "-o", work / "SkUpdate-host.exe")
        checks.expect(made.returncode == 0, "host skpack embed " + made.stderr)
        written = prefix.drive() / "Out/SkUpdate-new.exe"
        checks.expect(written.exists() and
                      written.read_bytes() == (work / "SkUpdate-host.exe").read_bytes(),
                      "skpack.exe embed writes the host's bytes")
        code, output = wine("inspect", "C:\\Out\\SkUpdate-new.exe")
        checks.expect(code == 0 and "0x00C0FFEE  added" in output and "5 spare slots" in output,
                      "skpack.exe inspect lists the accepted builds")
        code, output = wine("verify", "--install", "C:\\Trees\\old\\Sketra 9", "--templates",
                            "C:\\Trees\\old\\Templates", "C:\\Out\\SkUpdate-new.exe")
        checks.expect(code == 0, "skpack.exe verify against the updater (%s)" % output.strip())
        code, output = wine("embed", "--stub", windows_path(args.stub), "--update",
                            "C:\\Out\\trees", "--accept-build", "255", "-o", "C:\\Out\\refused.exe")
        checks.expect(code == 1 and "255 cannot be an accepted build" in output and
                      not (prefix.drive() / "Out/refused.exe").exists(),
                      "skpack.exe embed refuses 255 and writes nothing")
        # An output that exists is replaced (rename over a file on Windows).
        code, output = wine("embed", "--stub", windows_path(args.stub), "--update",
                            "C:\\Out\\trees", "--accept-build", "0x00C0FFEE", "-o",
                            "C:\\Out\\SkUpdate-new.exe")
        checks.expect(code == 0, "skpack.exe embed over an existing file (%s)" % output.strip())
    finally:
        if prefix:
            prefix.close()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(checks.failures))
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
