#!/usr/bin/env python3
"""Differential test of SZDD expansion: the updater's expand service (LzOpen /
LzRead, our decoder) against the system's LZOpenFileA / LZRead, both in one
Windows program (szdd_probe.exe) under Wine.

The files: what our compressor (skpack compress) makes of a varied set of
inputs, a few hand-made packed files that probe the format's corners, and the
SZDD fuzz corpus when it is there. The two readers are compared where both are
defined:
  - a file that is not packed is read as it is by both;
  - a packed file that our reader expands whole (the header's size) must be the
    start of what the system reads: the system does not stop at the header's
    size and goes on to the end of the payload;
  - a packed file whose payload ends early: what our reader gives before it
    reports the short read must be what the system gives (all of the payload);
  - a file with the magic but a mode other than 'A' is not the format: both
    read it as it is.
Our compressor's files must come out byte for byte the same from both.

usage: szdd_diff.py --probe szdd_probe.exe --skpack skpack [--keep] [-v]
Exit status: 0 when the readers agree, 1 on any difference.
"""
import argparse
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
from packed_bytes import SZDD_MAGIC as MAGIC, szdd_header as header, szdd_payload as payload  # noqa: E402
from wine_machine import WinePrefix, windows_path  # noqa: E402

WRITE_START = 4080


def literals(text):
    return list(text.encode())


# Hand-made packed files, named after what they probe.
HAND_MADE = {
    "match-into-initial-blanks": header(8) + payload(literals("ab") + [(4000, 6)]),
    "match-at-write-position": header(5) + payload(literals("xy") + [(WRITE_START + 2, 3)]),
    "overlapping-match": header(20) + payload(literals("ab") + [(WRITE_START, 18)]),
    "match-wraps-ring-end": header(24) + payload(literals("0123456789abcdefgh") +
                                                  [(4094, 6)]),
    "longest-match-repeats": header(3 + 18 * 3) + payload(
        literals("abc") + [(WRITE_START, 18), (WRITE_START, 18), (WRITE_START, 18)]),
    "size-smaller-than-payload": header(3) + payload(literals("abcdefghij")),
    "size-larger-than-payload": header(100) + payload(literals("abcdefghij")),
    "payload-ends-inside-a-match": header(10) + payload(literals("abc"))[:4] + b"\x00\x10",
    "payload-ends-after-control-byte": header(10) + b"\xff",
    "size-zero-with-payload": header(0) + payload(literals("abc")),
    "header-only": header(0),
    "truncated-header": MAGIC + b"A\0\x05",
    "mode-b": header(3, b"B") + payload(literals("abc")),
    "wrong-magic": b"SZDD\x88\xf0\x27\x34A\0\x03\0\0\0\xffabc",
    "not-packed": b"Plain text, read as it is.\r\n",
    "empty-file": b"",
}


def compressor_inputs(folder, updater):
    """Inputs for our compressor: sizes and contents that exercise its matches."""
    rng = random.Random(7)
    words = [b"Sketra ", b"ring ", b"window ", b"match ", b"blank ", b"byte ", b"sum.\r\n"]
    inputs = {
        "empty": b"",
        "one-byte": b"x",
        "blanks": b" " * 5000,
        "repeated-pair": b"ab" * 50000,
        "words": b"".join(rng.choice(words) for _ in range(6000)),
        "random": bytes(rng.randrange(256) for _ in range(70000)),
        "runs-and-noise": b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 40)
                                   for _ in range(4000)),
    }
    for path in sorted((ROOT / "resources" / "sample" / "new").rglob("*")):
        if path.is_file():
            inputs["sample-" + path.name.replace(" ", "-")] = path.read_bytes()
    if updater:
        inputs["updater-executable"] = pathlib.Path(updater).read_bytes()
    for name, data in inputs.items():
        (folder / name).write_bytes(data)
    return inputs


def judge(name, data, system_end, system, ours_end, ours, from_compressor):
    """(verdict, note): verdict is "agree" or "differ"."""
    if not (data.startswith(MAGIC) and len(data) >= 14 and data[8:9] == b"A"):
        # Not the format: another magic, a short header, or a mode other than 'A'.
        if system_end == ours_end == "end" and system == ours == data:
            return "agree", "read as it is"
        return "differ", "not packed: system %s %d bytes, ours %s %d bytes" % (
            system_end, len(system), ours_end, len(ours))
    size = int.from_bytes(data[10:14], "little")
    if ours_end == "end" and len(ours) == size:
        if system[:size] != ours:
            return "differ", "whole: the first %d bytes differ" % size
        if len(system) != size:
            if from_compressor:
                return "differ", "the system reads %d bytes past the size" % (len(system) - size)
            return "agree", "the system reads %d bytes past the size" % (len(system) - size)
        return "agree", "the same %d bytes" % size
    if ours_end == "read-3" and len(ours) < size and not from_compressor:
        if system != ours:
            return "differ", "short: our %d bytes differ from the system's %d" % (
                len(ours), len(system))
        return "agree", "short: the same %d of %d bytes" % (len(ours), size)
    return "differ", "ours %s with %d of %d bytes; the system %s with %d" % (
        ours_end, len(ours), size, system_end, len(system))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", required=True, help="szdd_probe.exe")
    parser.add_argument("--skpack", required=True, help="skpack (its compressor)")
    parser.add_argument("--updater", help="an executable to compress too (SkUpdate.exe)")
    parser.add_argument("--keep", action="store_true", help="keep the files and the prefix")
    parser.add_argument("-v", dest="verbose", action="store_true", help="a line for each file")
    args = parser.parse_args()

    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-szdd-diff-"))
    wine = None
    try:
        plain, files, out = work / "plain", work / "files", work / "out"
        for folder in (plain, files, out):
            folder.mkdir()
        cases = []  # (name, path, from our compressor)
        for name in compressor_inputs(plain, args.updater):
            packed = files / (name + ".szdd")
            subprocess.run([args.skpack, "compress", str(plain / name), str(packed)], check=True)
            cases.append((name + ".szdd", packed, True))
        for name, data in HAND_MADE.items():
            (files / name).write_bytes(data)
            cases.append((name, files / name, False))
        corpus = ROOT / "fuzz" / "corpus" / "szdd"
        for path in sorted(corpus.glob("*")) if corpus.is_dir() else []:
            cases.append(("corpus/" + path.name, path, False))

        wine = WinePrefix(work / "wine")
        command = ["wine", args.probe, windows_path(out)] + [windows_path(p) for _, p, _ in cases]
        code = wine.run(command, timeout=120, name="szdd_probe")
        lines = wine.last_output().splitlines()
        ends = {}
        for line in lines:
            fields = line.split()
            if len(fields) == 5 and fields[1] == "system" and fields[3] == "ours":
                ends[int(fields[0])] = (fields[2], fields[4])
        if code != 0 or len(ends) != len(cases):
            print("szdd_diff: the probe failed (exit %d):\n%s" % (code, "\n".join(lines[-20:])))
            return 1

        counts = {"agree": 0, "differ": 0}
        past_size = 0
        for number, (name, path, from_compressor) in enumerate(cases):
            system_end, ours_end = ends[number]
            verdict, note = judge(name, path.read_bytes(), system_end,
                                  (out / ("%d.system" % number)).read_bytes(), ours_end,
                                  (out / ("%d.ours" % number)).read_bytes(), from_compressor)
            counts[verdict] += 1
            past_size += "past the size" in note and verdict == "agree"
            if verdict == "differ" or args.verbose:
                print("%-7s %s: %s" % (verdict.upper(), name, note))
        print("szdd_diff: %d files agree (%d where the system reads past the header's size), "
              "%d differ" % (counts["agree"], past_size, counts["differ"]))
        return 1 if counts["differ"] else 0
    finally:
        if wine:
            wine.close(remove=False)
        if args.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
