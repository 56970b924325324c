"""The faults suite: every file operation of a full sample update (backup on)
fails once, one run per operation: files stay old or new, nothing stray is
left, only the messages the failing operation may bring appear (and a failed
run's end message once, last), the updater exits normally, a run that records
"CurStat=3" left no file old, and one that records "CurStat=4" and put back
every file left no file new."""
import pathlib
import shutil
import tempfile

from common import (NOT_RESTORED_END, NOT_UPDATED, ORIGINALS, ASK_BACKUP, BACKUP_FOLDER_FAILED, CANNOT_CREATE_TEMP, CANNOT_PREPARE,
                    as_cannot_prepare,
                    CANNOT_RECORD, CANNOT_WRITE_TEMP,
                    FILE_OPEN_ERROR, INSTALL, JOURNAL, NO_FILES, NOT_UPDATABLE, OPEN_CANCELLED,
                    TEMPLATES, WORK, check_equal, check_old_or_new, messages,
                    run, run_cases, sample_machine)
from machine import ROOT, host_path, install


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
    if JOURNAL in (target or ""):
        # A journal that cannot be read is none. One that cannot be begun
        # stops the run, which says so and changes nothing; an entry's record
        # that cannot be written fails its entry silently, and the run goes on.
        return {ASK_BACKUP, CANNOT_RECORD}
    if phase == "start-up":
        return {"open": {OPEN_CANCELLED, FILE_OPEN_ERROR}, "read": {NOT_UPDATABLE}}.get(operation, set())
    if phase == "preparation":
        # The work folder, its descriptor and its file list end the run with
        # the message naming the work folder; the store's files each have
        # their message, and then no files.
        name = target.rsplit("\\", 1)[-1].lower()
        if name.startswith("temp") and name != "temp1.cab":
            return {"create": {CANNOT_CREATE_TEMP, NO_FILES},
                    "write": {CANNOT_WRITE_TEMP, NO_FILES}}.get(operation, set())
        return {CANNOT_PREPARE}
    if phase == "run":
        if operation == "mkdir" and "\\Backup" in target:
            return {ASK_BACKUP, BACKUP_FOLDER_FAILED}
        # A failed entry shows no box of its own (the run's end message, checked
        # apart, names it), nor do the backup copies and the backup log.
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
        # A run whose entries failed puts back all it changed: old or new
        # still, and the originals may stay only where one could not go back.
        problems += check_old_or_new(prefix, trees, ignore=("Backup", "DATA", ORIGINALS),
                                     own_files=(JOURNAL,))
        # A journal that could not leave the install folder at the end stays,
        # saying the update finished.
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini")
        done = descriptor.exists() and b"[Status]\r\nCurStat=3\r\n" in descriptor.read_bytes()
        journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
        if done and journal.exists() and b"\r\nfinished 0 *" not in journal.read_bytes():
            problems.append("a journal is left after a run without failed entries, "
                            "not marked finished")
        # A run that says it finished has no file left old.
        if done:
            problems += ["recorded CurStat=3, but " + p for p in
                         check_equal(prefix, trees, ignore=("Backup", "DATA", JOURNAL))]
        # One whose entries failed, and that put back all it changed, has no
        # file left new.
        failed = descriptor.exists() and b"[Status]\r\nCurStat=4\r\n" in descriptor.read_bytes()
        if failed and not any(m.endswith(NOT_RESTORED_END) for m in messages(prefix)):
            old_trees = {place: (new, old) for place, (old, new) in trees.items()}
            problems += ["recorded CurStat=4, but " + p for p in
                         check_equal(prefix, old_trees, ignore=("Backup", "DATA", JOURNAL, ORIGINALS))]
        shown = [as_cannot_prepare(m) for m in messages(prefix) if not m.startswith("Started: ")]
        allowed = allowed_messages(operation, phase, target)
        # A failed entry ends the run with one message: what could not be
        # updated, or how many files could not be put back.
        ends = [m for m in shown if m.startswith(NOT_UPDATED) or m.endswith(NOT_RESTORED_END)]
        if phase in ("run", "status") or JOURNAL in (target or ""):
            if len(ends) > 1 or (ends and shown[-1] != ends[0]):
                problems.append("the end message is not shown once, last: %r" % shown)
            shown = [m for m in shown if m not in ends]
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
        if args.fault_stride > 1:
            # Every kind of operation in every phase fails at least once: the
            # first of each, then every stride-th.
            seen = {}
            kept = []
            for case in cases:
                kind = (case[0], case[2])
                if seen.get(kind, 0) % args.fault_stride == 0:
                    kept.append(case)
                seen[kind] = seen.get(kind, 0) + 1
            print("one operation in %d of each kind in each phase: %d of %d"
                  % (args.fault_stride, len(kept), len(cases)))
            cases = kept
        failed = run_cases(args.jobs, cases, lambda case: fault_case(args.updater, template, trees, *case),
                           lambda case: "%s:%d" % case[:2])
        print("operations failed one at a time: %d; data lost: %d" % (len(cases), failed))
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
