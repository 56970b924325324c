#!/usr/bin/env python3
"""A failed update under Wine leaves the build the user had, whole: SkUpdate.exe
with the realistic update of the kill suite (its main executable changes, its
patches are not idempotent), run as a user runs it, backup answered Yes.

- A file held open by another program for the whole run (no sharing): its
  entry fails once the waits are spent.
- The disk filling up: the install folder is a small volume of its own (a
  tmpfs mounted over it, with room for the old build and half of what the
  update writes), so the new files (and the backup's copies of read-only
  files) run out of room in the middle of the update. A write that fills the
  volume takes part of its bytes: the failing entry must still say the disk is
  full.

After the full disk's first run, backup copies are links to the installed
files they were put back to (so the rerun's backup must not write through
them). After each first run: both trees are the old build byte for byte, the
status is "CurStat=4" with the count of failed entries, one message at the end
names the file and the cause and says nothing was changed, and no new file
("Temp") or kept original is left beside the installation. Once the cause is
gone (the program lets go; the volume grows), the same updater run again
leaves the new trees byte for byte with "CurStat=3".

Mounting needs root (as CI runs); without it the disk-full case says SKIP and
the held file stands alone.

Prints "N passed, M failed".
"""
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "reliability"))
from kill_rerun import (SAMPLE_REGISTRY, files_under, log_lines, reset_installation,  # noqa: E402
                        sample_arguments, sample_updater)
from kills import INSTALL, JOURNAL, TEMPLATES, WORK  # noqa: E402
from machine import host_path, install_files, registry_text  # noqa: E402
from wine_machine import WinePrefix, windows_path  # noqa: E402

# What the end message must say of each cause, beside the file's name.
CAUSES = {"held": "another program", "full": "disk is full"}
NOTHING_CHANGED = "Nothing was changed"


def run_interactive(wine, updater, answer_boxes, name):
    """The updater as a standard user runs it (the limited token), every box
    answered Yes (or OK): its exit code and the boxes it showed."""
    log = wine.folder / "boxes.log"
    log.unlink(missing_ok=True)
    code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log),
                     "--answers", "yes", "--timeout", "90", "--limited", "--",
                     windows_path(updater)], timeout=180, name=name)
    shown = log.read_text(errors="replace").splitlines() if log.exists() else []
    return code, shown


def build_problems(wine, trees, which):
    """A problem for each of the installation's folders whose files are not
    the build's (old or new trees); the backup, the application's DATA folder
    and the journal aside (a failed update's stays, for the next run)."""
    problems = []
    for windows, tree in ((INSTALL, trees / "Sketra 9"), (TEMPLATES, trees / "Templates")):
        have = {k: v for k, v in files_under(host_path(wine.prefix, windows)).items()
                if not k.startswith(("Backup", "DATA")) and k != JOURNAL}
        want = files_under(tree)
        differ = sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))
        if differ:
            problems.append("%s differs from the %s build: %s" % (windows, which, differ[:5]))
    return problems


def finished_problems(wine, new, code):
    """The update is finished: the new build, "CurStat=3" alone, no journal."""
    problems = build_problems(wine, new, "new")
    if code != 0:
        problems.append("the run ended with %d" % code)
    if host_path(wine.prefix, INSTALL + "\\" + JOURNAL).exists():
        problems.append("the journal is still in the install folder")
    descriptor = host_path(wine.prefix, WORK + "\\SKUpdate.ini").read_bytes()
    if b"[Status]\r\nCurStat=3\r\n" not in descriptor or b"ErrorCode" in descriptor:
        problems.append("the status is not CurStat=3 alone: %r" % descriptor[-60:])
    return problems


def leftovers(wine):
    """Files of the update's own left in the install folder: new files made
    beside their targets, kept originals."""
    folder = host_path(wine.prefix, INSTALL)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                  if p.is_file() and not str(p.relative_to(folder)).startswith(("Backup", "DATA"))
                  and (p.name.endswith("Temp") or "Original" in str(p.relative_to(folder))))


def linked_backup_copies(wine):
    """The backup's copies that are a second name of an installed file: after a
    put-back an installed file and its copy are one file, where copying onto
    the copy would empty the installed file (the next run must remove it)."""
    folder = host_path(wine.prefix, INSTALL)
    installed = {p.stat().st_ino for p in folder.rglob("*")
                 if p.is_file() and not str(p.relative_to(folder)).startswith("Backup")}
    return sorted(p.name for p in (folder / "Backup").rglob("*")
                  if p.is_file() and p.stat().st_ino in installed)


def put_back_problems(wine, old, shown, cause, name):
    """The first run failed and put the old build back, and said so once."""
    problems = build_problems(wine, old, "old")
    descriptor = host_path(wine.prefix, WORK + "\\SKUpdate.ini").read_bytes()
    if b"[Status]\r\nCurStat=4\r\nErrorCode=" not in descriptor:
        problems.append("the status is not CurStat=4 with a count: %r" % descriptor[-60:])
    ends = [line for line in shown if NOTHING_CHANGED in line]
    if len(ends) != 1 or CAUSES[cause] not in ends[0] or name not in ends[0]:
        problems.append("the end message is not one naming %s and '%s': %r"
                        % (name, CAUSES[cause], shown))
    left = leftovers(wine)
    if left:
        problems.append("files of the update left in the install folder: %s" % left[:5])
    return problems


def held_file_case(wine, updater, old, new, fake_sketra, answer_boxes):
    reset_installation(wine, old)
    ready, release = wine.folder / "held.ready", wine.folder / "held.release"
    for flag in (ready, release):
        flag.unlink(missing_ok=True)
    held = "SkColor.dll"
    holder = wine.start(["wine", windows_path(fake_sketra), "--hold", windows_path(ready),
                         windows_path(release), "--file", INSTALL + "\\" + held],
                        timeout=240, name="holder")
    problems = []
    deadline = time.monotonic() + 60
    while not ready.exists() and holder.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if not ready.exists():
        problems.append("the holder did not start")
    code, shown = run_interactive(wine, updater, answer_boxes, "held")
    if code == 124:
        problems.append("the first run did not end")
    problems += put_back_problems(wine, old, shown, "held", held)
    failed = [line for line in log_lines(wine) if line.startswith("Entry ") and "failed" in line]
    if not any((INSTALL + "\\" + held + ": error 32: ") in line for line in failed):
        problems.append("the log does not name the held file's sharing error: %r" % failed)
    release.touch()
    holder.wait()
    code, shown = run_interactive(wine, updater, answer_boxes, "after-release")
    problems += finished_problems(wine, new, code)
    print("%s a file held by another program: the old build whole, then the new"
          % ("FAIL" if problems else "PASS"))
    for problem in problems:
        print("  " + problem)
    return not problems


def tree_size(folder):
    return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file())


def disk_full_case(wine, updater, old, new, answer_boxes):
    """None when the small volume cannot be mounted (no root)."""
    reset_installation(wine, old)
    mount_point = host_path(wine.prefix, INSTALL)
    shutil.rmtree(mount_point)
    mount_point.mkdir()
    # Room for the old build and half of what the update writes: the new
    # files run out of it in the middle.
    room = tree_size(old / "Sketra 9") + tree_size(new / "Sketra 9") // 2
    small = ["mount", "-t", "tmpfs", "-o", "size=%dk" % (room // 1024 + 64), "tmpfs",
             str(mount_point)]
    if subprocess.run(small, capture_output=True).returncode != 0:
        print("SKIP the disk filling up: a small volume cannot be mounted here (needs root)")
        return None
    problems = []
    try:
        install_files(wine.prefix, {INSTALL: {"tree": str(old / "Sketra 9")}})
        code, shown = run_interactive(wine, updater, answer_boxes, "full")
        if code == 124:
            problems.append("the first run did not end")
        failed = [line for line in log_lines(wine) if line.startswith("Entry ") and "failed" in line]
        if not failed:
            problems.append("no entry failed: the volume was large enough")
        else:
            first = failed[0].split(INSTALL + "\\", 1)[-1].split(":", 1)[0]
            problems += put_back_problems(wine, old, shown, "full", first)
            if not linked_backup_copies(wine):
                problems.append("no backup copy is a link to its installed file after the "
                                "put-back: the case of the rerun below is not tried")
        # The user frees space: the volume grows, and the update runs again.
        subprocess.run(["mount", "-o", "remount,size=%dk" % (4 * room // 1024), str(mount_point)],
                       check=True)
        code, shown = run_interactive(wine, updater, answer_boxes, "after-space")
        problems += finished_problems(wine, new, code)
    finally:
        wine.server("-k")
        subprocess.run(["umount", "-l", str(mount_point)], capture_output=True)
    print("%s the disk filling up: the old build whole, then the new"
          % ("FAIL" if problems else "PASS"))
    for problem in problems:
        print("  " + problem)
    return not problems


def main():
    args = sample_arguments(__doc__)
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-whole-"))
    wine = None
    try:
        old, new, _, updater = sample_updater(args, work)
        wine = WinePrefix(work / "wine")
        wine.import_registry(registry_text(SAMPLE_REGISTRY))
        results = [held_file_case(wine, updater, old, new, args.fake_sketra, args.answer_boxes),
                   disk_full_case(wine, updater, old, new, args.answer_boxes)]
        ran = [r for r in results if r is not None]
        passed = sum(ran)
        print("%d passed, %d failed" % (passed, len(ran) - passed))
        return 0 if passed == len(ran) else 1
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
