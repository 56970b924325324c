#!/usr/bin/env python3
"""The whole update as the product runs it: SkUpdate.exe under Wine applying
the kill suite's realistic update (the sample with larger files: patches,
replaces, adds, deletes, a new folder), against another build's SkUpdate.exe
(a stub without an update: the same update is embedded into both), in one
prefix, the two builds interleaved, silent ("-s") and interactive with the
backup answered Yes, both through answer_boxes.exe with the limited token (as a
standard user runs the updater). Prints each build's best time,
the ratio this build / the other and the difference. The times are the user's
(Wine's start and the updater's designed waits included, the same in both), so
the difference says more than the ratio.

usage: bench/wine_update_bench.py --stub build/win32/bin/SkUpdate.exe
         --baseline-stub OTHER/SkUpdate.exe --skpack build/host/bin/skpack
         --fake-sketra build/win32/bin/fake_sketra.exe
         --answer-boxes build/win32/bin/answer_boxes.exe [--runs N]
"""
import argparse
import pathlib
import shutil
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "reliability"))
sys.path.insert(0, str(ROOT / "tests" / "wine"))
from kill_rerun import SAMPLE_REGISTRY, reset_installation, windows_trees  # noqa: E402
from kills import build_update  # noqa: E402
from machine import registry_text  # noqa: E402
from wine_machine import WinePrefix, embed, windows_path  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--stub", "--baseline-stub", "--skpack", "--fake-sketra", "--answer-boxes"):
        parser.add_argument(name, required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-bench-"))
    wine = None
    try:
        old, new = windows_trees(work / "trees", pathlib.Path(args.fake_sketra).read_bytes())
        update = work / "update"
        build_update(args.skpack, old, new, update)
        updaters = {"this build": embed(args.skpack, args.stub, update, work / "this.exe"),
                    "baseline": embed(args.skpack, args.baseline_stub, update, work / "base.exe")}
        wine = WinePrefix(work / "wine")
        wine.import_registry(registry_text(SAMPLE_REGISTRY))
        # Both as a standard user runs them: under answer_boxes.exe, with the
        # limited token.
        as_user = ["wine", windows_path(args.answer_boxes), "--log",
                   windows_path(work / "boxes.log"), "--timeout", "60", "--limited"]
        modes = {"silent": lambda exe: as_user + ["--", windows_path(exe), "-s"],
                 "interactive, backup Yes": lambda exe: as_user + [
                     "--answers", "yes", "--", windows_path(exe)]}
        for mode, command in modes.items():
            best = {}
            for _ in range(args.runs):
                for who, exe in updaters.items():
                    reset_installation(wine, old)
                    started = time.perf_counter()
                    code = wine.run(command(exe), timeout=120, name=who)
                    took = time.perf_counter() - started
                    if code != 0:
                        print("%s, %s: exit %d: %s" % (who, mode, code, wine.last_output()[-300:]))
                        return 1
                    best[who] = min(best.get(who, took), took)
            print("%s: this build %.3f s, baseline %.3f s: ratio %.3f, difference %+.3f s"
                  % (mode, best["this build"], best["baseline"],
                     best["this build"] / best["baseline"], best["this build"] - best["baseline"]))
        return 0
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
