#!/usr/bin/env python3
"""Pictures of the Windows updater: the demo update run by SkUpdate.exe under
Wine on an X server (Xvfb), with Wine's virtual desktop.
  backup-question.png  the progress window and the backup question: while the
                       question is up, answer_boxes.exe holds its answer
  progress-window.png  the progress window as the update runs: after the
                       answer the screen is taken again and again, and the
                       last picture taken while the window was up is kept
Each is taken at 96 DPI and again at 192 DPI (a screen scaled to 200 %, as most
laptops are), the second pair named *-192dpi.png; the window must be larger
there (its font and layout scale with the screen).

usage: screenshots.py --stub SkUpdate.exe --skpack skpack --answer-boxes EXE
                      --fake-sketra EXE [--out build/screenshots]
Runs itself under xvfb-run when there is no DISPLAY. Needs xvfb-run and
ImageMagick's import and convert.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from machine import install_files, registry_text  # noqa: E402
from wine_machine import WinePrefix, embed, make_windows_sample, windows_path  # noqa: E402

SCREEN = "1024x768"
MARGIN = 12  # around a cut-out window: a little of the desktop, for its shadow


def capture(path):
    subprocess.run(["import", "-window", "root", str(path)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cut(source, rect, path):
    left, top, right, bottom = rect
    left, top = max(0, left - MARGIN), max(0, top - MARGIN)
    right, bottom = right + MARGIN, bottom + MARGIN
    subprocess.run(["convert", str(source), "-crop",
                    "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage", str(path)],
                   check=True)


def union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def windows_on_screen(ready):
    """Caption -> (left, top, right, bottom) from answer_boxes.exe's list."""
    found = {}
    for line in ready.read_text(errors="replace").splitlines():
        fields = line.split(" ", 4)
        if len(fields) == 5:
            found[fields[4]] = tuple(int(v) for v in fields[:4])
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def take(args, dpi):
    """The pictures at dpi; the progress window's size."""
    suffix = "" if dpi == 96 else "-%ddpi" % dpi
    out = pathlib.Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-shots-"))
    wine = None
    try:
        program = pathlib.Path(args.fake_sketra).read_bytes()
        sample = make_windows_sample(args.skpack, program, work / "sample")
        updater = embed(args.skpack, args.stub, sample, work / "SkUpdate.exe")
        wine = WinePrefix(work / "wine", display=os.environ["DISPLAY"], desktop=SCREEN)
        table = json.loads((ROOT / "tests" / "e2e" / "scenarios.json").read_text())
        installation = table["fixtures"]["sample installation"]
        (wine.drive() / "Temp").mkdir(exist_ok=True)
        wine.import_registry(registry_text(installation["registry"]))
        # The screen's scaling, where Wine reads it (both places it has used).
        wine.import_registry("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"
                             "\"LogPixels\"=dword:%08x\r\n\r\n"
                             "[HKEY_CURRENT_CONFIG\\Software\\Fonts]\r\n"
                             "\"LogPixels\"=dword:%08x\r\n" % (dpi, dpi))
        install_files(wine.prefix, installation["files"], program)

        log, ready, go = work / "messages.log", work / "ready.txt", work / "go"
        run = wine.start(["wine", args.answer_boxes, "--log", windows_path(log), "--answers", "yes",
                          "--limited", "--pause", windows_path(ready), windows_path(go), "--",
                          windows_path(updater)],
                         timeout=120, env={"SKFAKE_LOG": windows_path(log)}, name="updater")
        if not wait_for(lambda: ready.exists() or run.poll() is not None, 90) or not ready.exists():
            raise RuntimeError("no backup question: " + run.output_path.read_text(errors="replace"))
        time.sleep(0.5)  # the progress window's timer redraws its texts twice a second
        screen = work / "question.png"
        capture(screen)
        on_screen = windows_on_screen(ready)
        progress, question = on_screen.get("Updating Sketra..."), on_screen.get("Sketra Updater")
        if not progress or not question:
            raise RuntimeError("windows on the screen: %r" % on_screen)
        cut(screen, union(progress, question), out / ("backup-question%s.png" % suffix))

        go.touch()
        frames = []
        while run.poll() is None and len(frames) < 50:
            frame = work / ("running-%02d.png" % len(frames))
            capture(frame)
            frames.append(frame)
        run.wait()
        # The last frame may be taken as the window goes: keep the one before
        # it. (An update too quick for two frames shows the window at the question.)
        cut(frames[-2] if len(frames) >= 2 else screen, progress,
            out / ("progress-window%s.png" % suffix))
        messages = log.read_text(errors="replace").splitlines() if log.exists() else []
        if run.returncode != 0 or not any(m.startswith("Started: ") for m in messages):
            raise RuntimeError("the update did not end well (%d): %r" % (run.returncode, messages))
        print("screenshots at %d DPI: %s (%d pictures during the update)" % (dpi, out,
                                                                           len(frames)))
        return progress
    finally:
        if wine:
            wine.close(remove=False)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stub", required=True, help="SkUpdate.exe")
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--answer-boxes", dest="answer_boxes", required=True)
    parser.add_argument("--fake-sketra", dest="fake_sketra", required=True)
    parser.add_argument("--out", default=str(ROOT / "build" / "screenshots"))
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        command = ["xvfb-run", "-a", "-s", "-screen 0 %sx24" % SCREEN, sys.executable,
                   str(pathlib.Path(__file__).resolve())] + sys.argv[1:]
        return subprocess.run(command, check=False).returncode
    normal, scaled = take(args, 96), take(args, 192)
    # (left, top, right, bottom): the window at 200 % is larger by far.
    width = lambda rect: rect[2] - rect[0]  # noqa: E731
    if width(scaled) < 1.5 * width(normal):
        print("FAIL  the progress window is %d pixels wide at 192 DPI and %d at 96"
              % (width(scaled), width(normal)))
        return 1
    print("the progress window: %d pixels wide at 96 DPI, %d at 192" % (width(normal),
                                                                      width(scaled)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
