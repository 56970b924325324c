#!/usr/bin/env python3
"""SkUpdate.exe killed in the middle of a realistic update under Wine, then run
again: the second run must finish the update exactly.

The update is the kill suite's (tests/reliability/kills.py): the sample with
larger files added, its main executable changed. The updater runs silently and
its Wine process is killed (SIGKILL, nothing of the updater runs after it) in
the middle, so the installation is half old and half new: the kill comes as soon as Sketra9.exe is
the new one, which no build table knows. The
same SkUpdate.exe then runs again and must leave the new trees byte for byte,
"CurStat=3" in the descriptor and no journal in the install folder. A second
case kills as soon as the journal exists. (A file held by another program and a
full disk: tests/wine/whole_build.py.) A third runs the
update with backup Yes and then -undo: the old trees come back byte for byte,
the undo says how many files it restored and records "CurStat=5"; the same
unattended ("/quiet"): the update run again exits with 1, and the undo shows
no box and exits with 8.
Every run is a standard user's: SkUpdate.exe runs under answer_boxes.exe with
the limited token (--limited; Wine gives its own processes a full
administrator token), its boxes logged and answered.
A fourth runs SkUpdate.exe as the copy with administrator rights, with the
full token Wine gives a process (as the copy has), handed a
folder set whose template folder is the system folder while the registry
names another template folder: Wine reports every folder as its Unix owner's
(it keeps no other owner, and maps an access list to Unix modes), so the copy
cannot prove the installation protected and refuses it: one message, nothing
changed anywhere, no work folder of its own left.

Prints "N passed, M failed".
"""
import argparse
import os
import pathlib
import shutil
import signal
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "reliability"))
from kills import (INSTALL, JOURNAL, STORED_AS_IS, TEMPLATES, WORK, build_update,  # noqa: E402
                   make_trees, stored_as_is)
from machine import for_windows, host_path, install_files, registry_text  # noqa: E402
from wine_machine import WinePrefix, embed, windows_path  # noqa: E402


def windows_trees(folder, program):
    """The kill suite's trees, their Sketra9.exe scripts as Windows programs."""
    old, new = make_trees(folder)
    for path in list(old.rglob("*")) + list(new.rglob("*")):
        if path.is_file():
            path.write_bytes(for_windows(path.name, path.read_bytes(), program))
    return old, new


def files_under(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def tree_differences(wine, trees, which):
    """A problem for each Windows folder of trees ((folder, host tree) pairs)
    whose files are not its tree's; the application's DATA folder aside."""
    problems = []
    for windows, tree in trees:
        have = {k: v for k, v in files_under(host_path(wine.prefix, windows)).items()
                if not k.startswith("DATA")}
        want = files_under(tree)
        differ = sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))
        if differ:
            problems.append("%s differs from the %s tree: %s" % (windows, which, differ[:5]))
    return problems


# The sample's registry, as its installer writes it: the registered command
# and the template folder.
SAMPLE_REGISTRY = {"HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command":
                   {"@": "\"C:\\Program Files\\Sketra 9\\Sketra9.exe\" \"%1\""},
                   "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template":
                   {"Tpl_Dir": "C:\\Templates"}}


def sample_arguments(description, *extra):
    """The command line every Wine stage of the realistic update takes, and
    extra options (name, help) of its own."""
    parser = argparse.ArgumentParser(description=description,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stub", required=True, help="SkUpdate.exe")
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--fake-sketra", required=True)
    parser.add_argument("--answer-boxes", required=True)
    for name, text in extra:
        parser.add_argument(name, required=True, help=text)
    return parser.parse_args()


def sample_updater(args, work):
    """The realistic trees under work, and SkUpdate.exe carrying their update:
    (old, new, update folder, updater)."""
    program = pathlib.Path(args.fake_sketra).read_bytes()
    old, new = windows_trees(work / "trees", program)
    update = work / "update"
    build_update(args.skpack, old, new, update)
    # A patch and a replace stored as they are (random bytes) go through
    # SkUpdate.exe's expand service too.
    as_is = stored_as_is(update)
    assert all(as_is.get(name) == flag for name, flag in STORED_AS_IS.items()), as_is
    updater = embed(args.skpack, args.stub, update, work / "SkUpdate.exe")
    return old, new, update, updater


def journal_done_count(prefix):
    journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
    try:
        return journal.read_bytes().count(b"\r\ndone ")
    except OSError:
        return -1


def kill_updater(wine):
    """SIGKILL to SkUpdate.exe itself (nothing of it runs after that), not to
    answer_boxes.exe, which then sees it end. Waits until the process is gone
    (Wine starts it detached from answer_boxes.exe, so no one here waits for
    it); the number of processes killed."""
    killed = wine.processes("SkUpdate.exe")
    for pid in killed:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    deadline = time.monotonic() + 30
    while not all(ended(pid) for pid in killed) and time.monotonic() < deadline:
        time.sleep(0.01)
    return len(killed)


def ended(pid):
    """True when the process is gone, or dead and not yet reaped."""
    try:
        return b"\nState:\tZ" in pathlib.Path("/proc/%d/status" % pid).read_bytes()
    except OSError:
        return True


def main_executable_is_new(wine, new):
    try:
        return (host_path(wine.prefix, INSTALL + "\\Sketra9.exe").read_bytes()
                == (new / "Sketra 9" / "Sketra9.exe").read_bytes())
    except OSError:
        return False


def reset_installation(wine, old):
    shutil.rmtree(wine.drive() / "Program Files" / "Sketra 9", ignore_errors=True)
    shutil.rmtree(wine.drive() / "Templates", ignore_errors=True)
    shutil.rmtree(wine.drive() / "Temp", ignore_errors=True)
    (wine.drive() / "Temp").mkdir()  # the user's temporary folder
    install_files(wine.prefix, {INSTALL: {"tree": str(old / "Sketra 9")},
                                TEMPLATES: {"tree": str(old / "Templates")}})


def finished_problems(wine, new, code):
    """The update is finished: the new trees, "CurStat=3" alone, no journal."""
    problems = []
    if code != 0:
        problems.append("the run ended with %d: %s" % (code, wine.last_output()[-300:]))
    problems += tree_differences(
        wine, ((INSTALL, new / "Sketra 9"), (TEMPLATES, new / "Templates")), "new")
    if host_path(wine.prefix, INSTALL + "\\" + JOURNAL).exists():
        problems.append("the journal is still in the install folder")
    descriptor = host_path(wine.prefix, WORK + "\\SKUpdate.ini").read_bytes()
    if b"[Status]\r\nCurStat=3\r\n" not in descriptor or b"ErrorCode" in descriptor:
        problems.append("the status is not CurStat=3 alone")
    return problems


def silent_command(wine, updater, answer_boxes):
    """SkUpdate.exe -s as a standard user runs it: under answer_boxes.exe (its
    time-out 90 s: exit status 124), with the limited token."""
    return ["wine", windows_path(answer_boxes), "--log", windows_path(wine.folder / "boxes.log"),
            "--timeout", "90", "--limited", "--", windows_path(updater), "-s"]


def case(wine, updater, old, new, answer_boxes, when):
    reset_installation(wine, old)
    problems = []
    process = wine.start(silent_command(wine, updater, answer_boxes), timeout=120, name="killed")
    deadline = time.monotonic() + 60
    ready = {"first entry": lambda: journal_done_count(wine.prefix) >= 0,
             "main executable new": lambda: main_executable_is_new(wine, new)}[when]
    while not ready() and process.poll() is None:
        if time.monotonic() > deadline:
            break
        time.sleep(0.002)
    killed = kill_updater(wine)
    process.wait()
    done = journal_done_count(wine.prefix)
    if process.poll() is not None and not ready():
        problems.append("the run ended before the kill (%s)" % when)
    elif not killed:
        problems.append("no SkUpdate.exe process to kill (%s), the run ended with %d"
                        % (when, process.returncode))
    elif wine.processes("SkUpdate.exe"):
        problems.append("SkUpdate.exe still runs after the kill")
    if done < 0 or b"finished" in host_path(wine.prefix, INSTALL + "\\" + JOURNAL).read_bytes():
        problems.append("the kill came too late (%d entries done)" % done)
    # The kill leaves the installation half done: the next run must finish it.
    code = wine.run(silent_command(wine, updater, answer_boxes), timeout=120, name="rerun")
    problems += finished_problems(wine, new, code)
    print("%s killed at %s, %d entries done" % ("FAIL" if problems else "PASS", when, done))
    for problem in problems:
        print("  " + problem)
    return not problems


RUN_LOG = "C:\\Temp\\SKUpdate.log"


def log_lines(wine):
    """The run's log, its lines without their times."""
    path = host_path(wine.prefix, RUN_LOG)
    text = path.read_bytes().decode("latin-1") if path.exists() else ""
    return [line[20:] for line in text.split("\r\n") if line]


def hidden(wine, path):
    """True when Windows reports the file hidden (Wine's attrib)."""
    wine.run(["wine", "cmd", "/c", "attrib", path], name="attrib")
    flags = wine.last_output().split("C:\\", 1)[0]
    return "H" in flags


RESTORED = "Sketra Updater: The Sketra you had before this update has been restored (%d files)."


def undo_case(wine, updater, old, new, answer_boxes, unattended=False):
    """An update with backup Yes, then -undo answered Yes: the old trees byte
    for byte, "CurStat=5" with "Undo=1", the message naming the files
    restored, and a file the update replaced gets back the hidden attribute it
    had (the update's new file has none; the read-only attribute cannot be
    shown by Wine run as root, which writes such files). Unattended, the
    update run again exits with 1 (nothing to do), and the undo shows no box
    at all and exits with 8."""
    reset_installation(wine, old)
    problems = []
    marked = INSTALL + "\\SkCore.dll"
    wine.run(["wine", "cmd", "/c", "attrib", "+h", marked], name="attrib")
    if not hidden(wine, marked):
        problems.append("the installed SkCore.dll could not be made hidden")
    undo = ["-undo", "/quiet"] if unattended else ["-undo"]
    for args in ([], undo):
        log = wine.folder / "boxes.log"
        log.unlink(missing_ok=True)
        code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log),
                         "--answers", "yes", "--timeout", "45", "--limited", "--",
                         windows_path(updater)] + args, timeout=120,
                        name="undo" if args else "update")
        shown = log.read_text(errors="replace").splitlines() if log.exists() else []
        if args and unattended:
            if code != 8 or shown:
                problems.append("-undo /quiet: exit %d, showed %r" % (code, shown))
            if "End: undo done; exit code 8" not in log_lines(wine):
                problems.append("the log lacks the undo's end: %r" % log_lines(wine)[-5:])
        elif code != 0 or not shown or "[Yes]" not in shown[0]:
            problems.append("%s: exit %d, showed %r" % (" ".join(args) or "the update", code, shown))
        elif args:
            journalled = sum(1 for line in log_lines(wine) if line.startswith("Entry "))
            if shown[1:] != [RESTORED % journalled]:
                problems.append("the undo's end showed %r, expected %r"
                                % (shown[1:], [RESTORED % journalled]))
        if not args and files_under(host_path(wine.prefix, INSTALL + "\\Backup")) == {}:
            problems.append("the update made no backup")
        if not args and unattended:
            # The same updater again: its update is there already.
            log.unlink(missing_ok=True)
            code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log),
                             "--timeout", "45", "--limited", "--", windows_path(updater),
                             "/quiet"], timeout=120, name="again")
            shown = log.read_text(errors="replace").splitlines() if log.exists() else []
            if code != 1 or shown:
                problems.append("the update run again: exit %d, showed %r" % (code, shown))
    for windows, tree in ((INSTALL, old / "Sketra 9"), (TEMPLATES, old / "Templates")):
        have = {k: v for k, v in files_under(host_path(wine.prefix, windows)).items()
                if k.split("/")[0] not in ("Backup", "DATA")}
        want = files_under(tree)
        differ = sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))
        if differ:
            problems.append("%s differs from the old tree: %s" % (windows, differ[:5]))
    descriptor = host_path(wine.prefix, WORK + "\\SKUpdate.ini").read_bytes()
    if b"[Status]\r\nCurStat=5\r\nUndo=1\r\n" not in descriptor or b"ErrorCode" in descriptor:
        problems.append("the undo recorded %r" % descriptor[-60:])
    if not hidden(wine, marked):
        problems.append("SkCore.dll did not get back its hidden attribute")
    if host_path(wine.prefix, marked + "Temp").exists():
        problems.append("SkCore.dllTemp was left")
    print("%s -undo%s after an update with backup"
          % ("FAIL" if problems else "PASS", " /quiet" if unattended else ""))
    for problem in problems:
        print("  " + problem)
    return not problems


def handed_folders_case(wine, updater, old, answer_boxes):
    """SkUpdate.exe run as the copy with administrator rights (its marker and a
    folder set on its command line), handed the system folder as the template
    folder, with the registry naming another: the folders are the Unix owner's
    to Wine, so the copy refuses the installation with one message and changes
    nothing: not the installation, not the system folder, neither template
    folder; and it leaves no work folder of its own."""
    reset_installation(wine, old)
    wine.import_registry(registry_text({
        "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template": {"Tpl_Dir": "C:\\Elsewhere"},
        "HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Template": {"Tpl_Dir": "C:\\Elsewhere"}}))
    system = "C:\\windows\\system32"
    # The system folder's own files under the templates' names, with the bytes
    # the update's patches expect: a copy that went there would change them.
    victims = {}
    for path in (old / "Templates").iterdir():
        target = host_path(wine.prefix, system) / path.name
        target.write_bytes(path.read_bytes())
        victims[target] = path.read_bytes()
    base = INSTALL
    folders = [base, base + "\\Sketra Tools", base + "\\User", system, "",
               base + "\\Sketra Filters", "", base + "\\Extras", base + "\\Color Inks",
               base + "\\VEZireda", base + "\\DATA", base + "\\Tutorial", base + "\\Wizards"]
    marker = "/elevated:" + ".".join(f.encode("latin-1").hex().upper() for f in folders)
    refusal = ("Sketra Updater: The Sketra updater will not use administrator rights on %s: users "
               "other than administrators can change that folder or a folder above it. Nothing "
               "was changed." % INSTALL)
    log = wine.folder / "boxes.log"
    log.unlink(missing_ok=True)
    # The copy runs with administrator rights: the full token Wine gives a
    # process (no --limited).
    code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log), "--timeout",
                     "45", "--", windows_path(updater), "-s", marker], timeout=120, name="copy")
    problems = []
    shown = log.read_text(errors="replace").splitlines() if log.exists() else []
    if code == 124 or shown != [refusal]:
        problems.append("the copy ended with %d, showed %r" % (code, shown))
    problems += tree_differences(
        wine, ((INSTALL, old / "Sketra 9"), (TEMPLATES, old / "Templates")), "old")
    changed = [p.name for p, data in victims.items() if not p.exists() or p.read_bytes() != data]
    if changed:
        problems.append("the copy changed the system folder's %s" % changed)
    if host_path(wine.prefix, "C:\\Elsewhere").exists():
        problems.append("the copy followed the registry's template folder")
    left = [p.name for p in (wine.drive() / "windows" / "temp").glob("SKUpdate-*")]
    if left:
        problems.append("the copy left its work folder: %s" % left)
    for path in victims:
        path.unlink(missing_ok=True)
    wine.import_registry(registry_text({
        "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template": {"Tpl_Dir": TEMPLATES},
        "HKEY_CURRENT_USER\\Software\\Orvane\\Sketra 8\\Template": {"Tpl_Dir": TEMPLATES}}))
    print("%s the copy refuses an installation it cannot prove protected, System32 untouched"
          % ("FAIL" if problems else "PASS"))
    for problem in problems:
        print("  " + problem)
    return not problems


def full_token_case(wine, updater, old, answer_boxes):
    """SkUpdate.exe with the full administrator token and no copy's marker, as
    "Run as administrator" or a deployment tool's run as SYSTEM starts it,
    with "/quiet": administrator rights are told from the token, so the run
    holds the installation to the proof, which Wine's folders (the Unix
    owner's) fail: exit 5, nothing changed, and nothing written anywhere: no
    work folder nor log in the temporary folder, no private work folder, no
    box (the refusal goes to no log: none is proven)."""
    reset_installation(wine, old)
    work = host_path(wine.prefix, WORK)
    shutil.rmtree(work, ignore_errors=True)
    user_log = work.parent / "SKUpdate.log"
    user_log.unlink(missing_ok=True)
    before = {p.name for p in (wine.drive() / "windows" / "temp").glob("SKUpdate-*")}
    log = wine.folder / "boxes.log"
    log.unlink(missing_ok=True)
    code = wine.run(["wine", windows_path(answer_boxes), "--log", windows_path(log), "--timeout",
                     "45", "--", windows_path(updater), "/quiet"], timeout=120, name="full token")
    problems = []
    shown = log.read_text(errors="replace").splitlines() if log.exists() else []
    if code != 5 or shown:
        problems.append("the run ended with %d, showed %r" % (code, shown))
    problems += tree_differences(
        wine, ((INSTALL, old / "Sketra 9"), (TEMPLATES, old / "Templates")), "old")
    for place in (work, user_log):
        if place.exists():
            problems.append("it wrote where users may write: %s" % place)
    made = {p.name for p in (wine.drive() / "windows" / "temp").glob("SKUpdate-*")} - before
    if made:
        problems.append("it left work folders: %s" % sorted(made))
    print("%s a run with the full token and no marker refuses an installation it cannot prove"
          % ("FAIL" if problems else "PASS"))
    for problem in problems:
        print("  " + problem)
    return not problems


def main():
    args = sample_arguments(__doc__)
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-kill-"))
    wine = None
    try:
        old, new, _, updater = sample_updater(args, work)
        wine = WinePrefix(work / "wine")
        wine.import_registry(registry_text(SAMPLE_REGISTRY))
        passed = sum(case(wine, updater, old, new, args.answer_boxes, when)
                     for when in ("main executable new", "first entry"))
        passed += undo_case(wine, updater, old, new, args.answer_boxes)
        passed += undo_case(wine, updater, old, new, args.answer_boxes, unattended=True)
        passed += handed_folders_case(wine, updater, old, args.answer_boxes)
        passed += full_token_case(wine, updater, old, args.answer_boxes)
        print("%d passed, %d failed" % (passed, 6 - passed))
        return 0 if passed == 6 else 1
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
