#!/usr/bin/env python3
"""SkUpdate.exe under Wine with names and links that someone else put into its
work folder, C:\\Temp\\SKUpdate, before an ordinary silent update.

At its end the updater deletes the files of its work folder but the
descriptor, by the names a listing gives. A name that leads elsewhere must not
be deleted through:
- "．．＼victim.txt" (fullwidth dots and backslash, made from the Linux side:
  Wine keeps Unicode names in UTF-8), which Windows' ANSI listing gives as
  "..\\victim.txt" by its best-fit table: C:\\Temp\\victim.txt must stay;
- "..\\victim.txt" as a Unix name, which Wine lists as it is;
- "SKUpdate.ini.", which a path reads as the descriptor: the descriptor must
  still hold the update's text, not only the status written after it;
- the work folder itself a Unix link to another folder (Wine shows it as a
  reparse point): it is not used; the run says which work folder it could not
  prepare and changes nothing, and nothing behind the link.
Each other run must finish the update (the new trees, "CurStat=3"). What the
planted names are left as is not checked.

Prints "N passed, M failed".
"""
import os
import pathlib
import shutil
import signal
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "reliability"))
sys.path.insert(0, str(HERE))
from kill_rerun import (SAMPLE_REGISTRY, files_under, finished_problems,  # noqa: E402
                        reset_installation, sample_arguments, sample_updater)
from kills import INSTALL, TEMPLATES, WORK  # noqa: E402
from machine import host_path, registry_text  # noqa: E402
from wine_machine import WinePrefix, windows_path  # noqa: E402

FULLWIDTH_UP = "\uff0e\uff0e\uff3c"  # what the best-fit table turns into "..\"


def plant_fullwidth(wine, work):
    (work / (FULLWIDTH_UP + "victim.txt")).write_bytes(b"planted")
    return victim_stays(wine)


def plant_backslash(wine, work):
    (work / "..\\victim.txt").write_bytes(b"planted")
    return victim_stays(wine)


def victim_stays(wine):
    victim = host_path(wine.prefix, "C:\\Temp\\victim.txt")
    victim.write_bytes(b"victim")
    return lambda: [] if victim.exists() else ["C:\\Temp\\victim.txt was deleted"]


def plant_trailing_dot(wine, work, descriptor):
    (work / "SKUpdate.ini.").write_bytes(b"planted")
    text = descriptor.read_bytes()

    def check():
        if text not in host_path(wine.prefix, WORK + "\\SKUpdate.ini").read_bytes():
            return ["the descriptor lost the update's text: it was deleted"]
        return []
    return check


def plant_linked_work_folder(wine, work):
    elsewhere = host_path(wine.prefix, "C:\\Temp\\Elsewhere")
    elsewhere.mkdir()
    (elsewhere / "keep.txt").write_bytes(b"another folder's")
    work.rmdir()
    os.symlink("Elsewhere", work)

    def check():
        problems = []
        kept = elsewhere / "keep.txt"
        if not kept.exists() or kept.read_bytes() != b"another folder's":
            problems.append("the folder behind the link was emptied")
        if sorted(p.name for p in elsewhere.iterdir()) != ["keep.txt"]:
            problems.append("the updater wrote behind the link: %s"
                            % sorted(p.name for p in elsewhere.iterdir()))
        return problems
    # A work folder that is a link is not used: the run says so and ends
    # before it changes anything.
    check.unused = True
    check.messages = ["Sketra Updater: The Sketra updater could not prepare its work folder "
                      "C:\\Temp\\SKUpdate\\. Nothing was changed."]
    return check


def unchanged_problems(wine, old, code):
    """The run changed nothing: the old trees."""
    problems = [] if code == 0 else ["the run ended with %d" % code]
    for windows, tree in ((INSTALL, old / "Sketra 9"), (TEMPLATES, old / "Templates")):
        have = files_under(host_path(wine.prefix, windows))
        want = files_under(tree)
        differ = sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))
        if differ:
            problems.append("%s differs from the old tree: %s" % (windows, differ[:5]))
    return problems


def case(wine, updater, answer_boxes, old, new, name, plant):
    reset_installation(wine, old)
    work = host_path(wine.prefix, WORK)
    work.mkdir()
    check = plant(wine, work)
    # Through answer_boxes.exe: a box the run shows is logged, and answered;
    # the updater runs as a standard user does, with the limited token.
    log = wine.folder / "boxes.log"
    if log.exists():
        log.unlink()
    code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log), "--limited",
                     "--", windows_path(updater), "-s"], timeout=120, name="planted")
    boxes = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
    if getattr(check, "unused", False):
        problems = check() + unchanged_problems(wine, old, code)
    else:
        problems = check() + finished_problems(wine, new, code)
    expected = getattr(check, "messages", [])
    if boxes != expected:
        problems.append("it showed %s, not %s" % (boxes, expected))
    print("%s %s" % ("FAIL" if problems else "PASS", name))
    for problem in problems:
        print("  " + problem)
    return not problems


def main():
    args = sample_arguments(__doc__)
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-planted-"))
    wine = None
    try:
        old, new, update, updater = sample_updater(args, work)
        wine = WinePrefix(work / "wine")
        wine.import_registry(registry_text(SAMPLE_REGISTRY))
        cases = [
            ("fullwidth dots and backslash: the file beside the work folder stays",
             plant_fullwidth),
            ("a Unix name holding a backslash: the file beside the work folder stays",
             plant_backslash),
            ("SKUpdate.ini. beside the descriptor: the descriptor stays",
             lambda w, f: plant_trailing_dot(w, f, update / "descriptor.ini")),
            ("the work folder a link to another folder: it is not used, nothing changes",
             plant_linked_work_folder),
        ]
        passed = sum(case(wine, updater, args.answer_boxes, old, new, name, plant)
                     for name, plant in cases)
        print("%d passed, %d failed" % (passed, len(cases) - passed))
        return 0 if passed == len(cases) else 1
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
