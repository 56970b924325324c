#!/usr/bin/env python3
"""Reliability suites for the host updater: no data lost under faults, kills
and hostile input.

  faults   every file operation of a full sample update (backup on) fails once,
           one run per operation: files stay old or new, nothing stray is left,
           only the messages the failing operation may bring appear, the updater exits normally.
  kills    a realistic update is killed (SIGKILL) after every k-th file
           operation and at random times, its rerun sometimes too, with backup
           and without: every file stays old or new, and the next run finishes
           the update exactly as an uninterrupted one (kills.py).
  converge entries that fail while the run goes on (a file held by another
           process, a full disk) are applied by the next run; brief locks are
           waited out (converge.py).
  hostile  damaged and malicious updates: no crash, nothing written outside the
           installation, the work folder and the backup folder.

Each suite prints its failures and a closing line "N passed, M failed".
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE.parent / "support"))
from machine import ROOT, file_bytes, host_path, install  # noqa: E402

INSTALL = "C:\\Program Files\\Sketra 9"
TEMPLATES = "C:\\Templates"
WORK = "C:\\Temp\\SKUpdate"

# The updater's messages, as messages.log has them.
ASK_BACKUP = "Sketra Updater: Do you want to backup your existing Sketra? [Yes]"
BACKUP_FOLDER_FAILED = ("Sketra Updater: The backup folder could not be created. "
                        "Do you want to continue without backup? [Yes]")
NO_FILES = "Sketra Updater: There were no files in the update."
UNKNOWN_ERROR = "Sketra Updater: An Unknow Error Occured."
CANNOT_CREATE_TEMP = "Sketra Patch: Error creating temp File"
CANNOT_WRITE_TEMP = "Sketra Patch: Error writting temp File"
STORE_DAMAGED = "Sketra Patch: Error reading main File"
OPEN_CANCELLED = "Open Sketra9.exe: cancelled"
FILE_OPEN_ERROR = "Sketra Error: File Open Error."
NOT_UPDATABLE = "Sketra Error: This copy of Sketra cannot be updated."


def environment(prefix, **extra):
    env = dict(os.environ, SKUPDATE_PREFIX=str(prefix), SKUPDATE_FAST_SLEEP="1")
    for name in ("SKUPDATE_FAULT", "SKUPDATE_FAULT_LOG", "SKUPDATE_KILL_AFTER", "SKUPDATE_ANSWERS",
                 "SKUPDATE_OPEN_FILE"):
        env.pop(name, None)
    env.update({k: str(v) for k, v in extra.items()})
    return env


def run(updater, prefix, args=(), timeout=60, **extra):
    return subprocess.run([updater] + list(args), env=environment(prefix, **extra),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def files_under(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def messages(prefix):
    log = prefix / "messages.log"
    return log.read_text(encoding="latin-1").splitlines() if log.exists() else []


def check_old_or_new(prefix, trees, ignore=("Backup",), half_written_ok=False, own_files=()):
    """Every file is its old or its new version; anything else is stray. A kill
    may leave the file being written beside its target (target + "Temp"): the
    target itself is untouched, and the next run replaces the leftover. Names in
    own_files are the updater's own (its journal) and may be anywhere."""
    problems = []
    for windows_path, (old_tree, new_tree) in trees.items():
        folder = host_path(prefix, windows_path)
        have = files_under(folder) if folder.exists() else {}
        old, new = files_under(old_tree), files_under(new_tree)
        for name in sorted(set(have) | set(old) | set(new)):
            if name.split("/")[0] in ignore:
                continue
            if name not in have:
                if name in new and name in old:
                    problems.append("%s\\%s is lost" % (windows_path, name))
                continue
            if name not in old and name not in new:
                if name in own_files:
                    continue
                target = name[:-len("Temp")]
                if not (half_written_ok and name.endswith("Temp") and (target in old or target in new)):
                    problems.append("stray file %s\\%s" % (windows_path, name))
            elif have[name] not in (old.get(name), new.get(name)):
                problems.append("%s\\%s is neither old nor new" % (windows_path, name))
    return problems


def check_equal(prefix, trees, ignore=("Backup",)):
    problems = []
    for windows_path, (_, new_tree) in trees.items():
        folder = host_path(prefix, windows_path)
        have = {k: v for k, v in files_under(folder).items() if k.split("/")[0] not in ignore}
        if have != files_under(new_tree):
            names = sorted(n for n in set(have) | set(files_under(new_tree))
                           if have.get(n) != files_under(new_tree).get(n))
            problems.append("%s differs from the new tree: %s" % (windows_path, names[:5]))
    return problems


def run_cases(jobs, cases, check, describe):
    """Runs check(case) for every case, jobs at a time, prints each failing
    case with its problems, and returns how many failed."""
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(check, case): case for case in cases}
        for future in concurrent.futures.as_completed(futures):
            problems = future.result()
            if problems:
                failed += 1
                print("FAIL " + describe(futures[future]))
                for problem in problems[:6]:
                    print("  " + problem)
    return failed


# ---- faults -----------------------------------------------------------------

def sample_machine():
    fixtures = json.loads((ROOT / "tests/e2e/scenarios.json").read_text())["fixtures"]
    fixture = fixtures["sample installation"]
    return {"registry": fixture["registry"], "files": fixture["files"], "windows": []}


def sample_trees(template, folder):
    """(old, new) trees of the sample, with the old exe as installed."""
    old = folder / "old-trees"
    shutil.copytree(host_path(template, INSTALL), old / "app")
    shutil.copytree(host_path(template, TEMPLATES), old / "templates")
    return {INSTALL: (old / "app", ROOT / "resources/sample/new/Sketra 9"),
            TEMPLATES: (old / "templates", ROOT / "resources/sample/new/Templates")}


def operation_phases(lines):
    """For each line of an operations log (OPERATION [PATH]): the phase of the
    run it belongs to, and the file it works on (a read or a write names none:
    it works on the file last opened for it).
      start-up     before the work folder: the main executable opened and summed
      preparation  the work folder, its descriptor and file list, the unpacked store
      run          backup, entries, emptying the work folder
      status       the descriptor's status, written last"""
    phase, read_from, write_to, result = "start-up", "", "", []
    for line in lines:
        operation, _, path = line.partition(" ")
        if operation in ("open",):
            read_from = path
        elif operation in ("create", "openwrite"):
            write_to = path
        target = {"read": read_from, "write": write_to, "flush": write_to}.get(operation, path)
        if phase == "start-up" and operation == "mkdir" and target.startswith(WORK):
            phase = "preparation"
        elif phase == "preparation" and target and not target.startswith(WORK):
            phase = "run"
        elif phase == "run" and target.endswith("SKUpdate.ini"):
            phase = "status"
        result.append((phase, target))
    return result


def allowed_messages(operation, phase, target):
    """The messages a run may show when this one operation fails: what the
    failing step shows, and the questions of the steps before it."""
    if "SKUpdate Journal" in (target or ""):
        # A journal that cannot be read is none; one that cannot be written
        # fails its entry silently: the run goes on.
        return {ASK_BACKUP}
    if phase == "start-up":
        return {"open": {OPEN_CANCELLED, FILE_OPEN_ERROR}, "read": {NOT_UPDATABLE}}.get(operation, set())
    if phase == "preparation":
        # The work folder, its descriptor and its file list end the run without
        # a word; the store's files each have their message, and then no files.
        name = target.rsplit("\\", 1)[-1].lower()
        if name.startswith("temp") and name != "temp1.cab":
            return {"create": {CANNOT_CREATE_TEMP, NO_FILES},
                    "write": {CANNOT_WRITE_TEMP, NO_FILES}}.get(operation, set())
        return set()
    if phase == "run":
        if operation == "mkdir" and "\\Backup" in target:
            return {ASK_BACKUP, BACKUP_FOLDER_FAILED}
        # The patcher shows 115 when it cannot read or write; a replace, a
        # delete, a rename, the backup copies and the backup log fail silently.
        if operation in ("open", "read", "create", "write", "flush") and "\\Backup\\" not in target:
            return {ASK_BACKUP, UNKNOWN_ERROR}
    return {ASK_BACKUP}


def fault_case(updater, template, trees, operation, number, phase, target):
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-fault-"))
    try:
        prefix = work / "prefix"
        shutil.copytree(template, prefix, symlinks=True)
        result = run(updater, prefix, SKUPDATE_FAULT="%s:%d" % (operation, number),
                     SKUPDATE_ANSWERS="yes,yes")
        problems = []
        if result.returncode != 0:
            problems.append("exit code %d: %s" % (result.returncode, result.stderr[-300:]))
        # A run whose entries failed keeps its journal for the run that
        # finishes the update; a run that did not fail leaves none.
        journal = "SKUpdate Journal.txt"
        problems += check_old_or_new(prefix, trees, ignore=("Backup", "DATA"), own_files=(journal,))
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini")
        if (host_path(prefix, INSTALL + "\\" + journal).exists() and descriptor.exists()
                and b"CurStat=3" in descriptor.read_bytes()):
            problems.append("a journal is left after a run without failed entries")
        shown = [m for m in messages(prefix) if not m.startswith("Started: ")]
        allowed = allowed_messages(operation, phase, target)
        problems += ["unexpected message: %s (%s of %s in the %s may show %s)" %
                     (m, operation, target or "its file", phase, sorted(allowed) or "none")
                     for m in shown if m not in allowed]
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini")
        if descriptor.exists() and b"[Status]" in descriptor.read_bytes():
            left = sorted(p.name for p in host_path(prefix, WORK).iterdir())
            extra = [n for n in left if n.lower() != "skupdate.ini"]
            # Only a file whose delete was the failing operation may stay.
            if extra and not (operation == "delete" and len(extra) == 1):
                problems.append("the work folder still holds %s" % extra)
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def suite_faults(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-faults-"))
    try:
        template = base / "template"
        template.mkdir()
        install(template, sample_machine())
        trees = sample_trees(template, base)
        log = base / "operations.log"
        probe = base / "probe"
        shutil.copytree(template, probe)
        result = run(args.updater, probe, SKUPDATE_FAULT_LOG=log, SKUPDATE_ANSWERS="yes")
        if result.returncode != 0 or check_equal(probe, trees):
            print("the run without faults did not complete the update")
            print("0 passed, 1 failed")
            return 1
        lines = log.read_text().splitlines()
        counts, cases = {}, []
        for line, (phase, target) in zip(lines, operation_phases(lines)):
            operation = line.split(" ", 1)[0]
            counts[operation] = counts.get(operation, 0) + 1
            cases.append((operation, counts[operation], phase, target))
        cases.sort()
        print("%d file operations in a full update: %s" %
              (len(cases), ", ".join("%s %d" % (op, counts[op]) for op in sorted(counts))))
        failed = run_cases(args.jobs, cases, lambda case: fault_case(args.updater, template, trees, *case),
                           lambda case: "%s:%d" % case[:2])
        print("operations failed one at a time: %d; data lost: %d" % (len(cases), failed))
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


# ---- kills --------------------------------------------------------------------

def suite_kills(args):
    from kills import suite_kills as run_kills
    return run_kills(sys.modules[__name__], args)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("suite", choices=["faults", "kills", "converge", "undo", "hostile"])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--skpack")
    parser.add_argument("--stub")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--kill-points", type=int, default=100)
    parser.add_argument("--timed-kills", type=int, default=15)
    args = parser.parse_args()
    if args.suite == "faults":
        return suite_faults(args)
    if args.suite == "kills":
        return suite_kills(args)
    if args.suite == "undo":
        from undo import suite_undo
        return suite_undo(sys.modules[__name__], args)
    if args.suite == "converge":
        from converge import suite_converge
        return suite_converge(sys.modules[__name__], args)
    from hostile import suite_hostile
    return suite_hostile(args)


if __name__ == "__main__":
    sys.exit(main())
