"""The converge suite: an update whose entries fail while the run goes on (a
file held by another process, a full disk) is finished by running it again once
the cause is gone, and brief locks are waited out.

It runs the kill suite's realistic update (kills.py) in three cases:
  held twice   a target's rename is refused twice (another process holding it
               for a moment): the run waits it out and ends with "CurStat=3";
               the operation log shows that rename tried three times.
  held         a target stays open in another process for the whole run: that
               entry fails (within the waiting bounds), every entry applied is
               put back: the old trees byte for byte, a read-only file read-only
               again, "CurStat=4" and "ErrorCode=1", one message naming the
               file and the other program; released, a second run applies the
               whole update and ends with "CurStat=3".
  disk full    the disk fills up halfway through a run with backup: "CurStat=4",
               the old trees byte for byte, the last message the full disk's;
               with the space freed a second run gives the new trees and
               "CurStat=3", and the backup holds exactly the originals an
               uninterrupted run keeps.
  killed rollback  the held run killed at points of its put-back: every file
               old or new; the next run (the file released) goes forward and
               ends with the new trees, as a clean run does.
Each second run must show exactly what a clean run shows, and nothing may stay
beside a target or in the install folder but the journal between the runs (no
originals kept, no file being made).
"""
import fcntl
import pathlib
import shutil
import tempfile

from common import INSTALL, JOURNAL, ORIGINALS, WORK, check_equal, check_old_or_new, run_cases
from kills import MODES, Suite
from machine import host_path

SILENT, BACKUP = MODES["silent"][0], MODES["yes"][0]
END_HELD = ("Sketra Updater: Sketra could not be updated: %s\\SkColor.dll is in use by another "
            "program. Nothing was changed. Close that program, then run the updater again." % INSTALL)
END_DISK_FULL = "Sketra Updater: Sketra could not be updated: the disk is full (while updating "


def status(prefix):
    descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
    return descriptor[descriptor.find(b"[Status]"):].strip()


def rename_number(operations, target):
    """Which rename of the run (from 1) puts target's new file in place."""
    renames = [line for line in operations if line.startswith("rename ")]
    return next(i for i, line in enumerate(renames, 1) if line.endswith(target + "Temp"))


def hold(path):
    """The file at path held open by another process, as the host's exclusive
    opens are (a context manager)."""
    class Held:
        def __enter__(self):
            self.file = open(path, "rb")
            fcntl.flock(self.file, fcntl.LOCK_EX)

        def __exit__(self, *exc):
            fcntl.flock(self.file, fcntl.LOCK_UN)
            self.file.close()
    return Held()


class Converge:
    def __init__(self, suite):
        self.suite = suite
        self.old_trees = {place: (new, old) for place, (old, new) in suite.trees.items()}

    def put_back_problems(self, prefix, failed, recorded=True):
        """After a run whose entries failed: the old trees exactly (but the
        journal, kept for the next run), the status, and the rollback recorded
        (unless the disk was too full to record it)."""
        problems = ["after the rollback: " + p for p in
                    check_equal(prefix, self.old_trees, ignore=("Backup", "DATA", JOURNAL))]
        if status(prefix) != b"[Status]\r\nCurStat=4\r\nErrorCode=%d" % failed:
            problems.append("the first run recorded %r" % status(prefix))
        journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
        text = journal.read_bytes() if journal.exists() else b""
        if recorded and (b"\r\nrollback *" not in text or b"\r\nrolledback 0 *" not in text):
            problems.append("the journal does not record a whole rollback")
        if b"\r\ndone " not in text:
            problems.append("no entry was applied before the failure: nothing was put back")
        if host_path(prefix, INSTALL + "\\Plugins").exists():
            problems.append("the folders made for a new name were not removed")
        return problems

    def run(self, prefix, mode_run, **extra):
        return self.suite.run_showing(prefix, mode_run, **extra)

    def second_run_problems(self, prefix, mode_run):
        result, shown = self.run(prefix, mode_run)
        problems = self.suite.finished_problems(prefix)
        if result.returncode != 0:
            problems.append("the second run ended with %d" % result.returncode)
        if shown != self.suite.expected[mode_run]["messages"]:
            problems.append("the second run showed %r" % shown)
        return problems

    def held_twice(self, prefix):
        operations = self.suite.expected[SILENT]["log"]
        number = rename_number(operations, INSTALL + "\\SkColor.dll")
        log = prefix / "operations.log"
        result, shown = self.run(prefix, SILENT, SKUPDATE_FAULT="rename:%d*2" % number,
                                 SKUPDATE_FAULT_LOG=log)
        problems = self.suite.finished_problems(prefix)
        if shown:
            problems.append("showed %r" % shown)
        # The two refusals and the try that was let through: the faults hit the
        # rename they were meant for, and the run waited them out.
        tries = log.read_text().splitlines().count("rename %s\\SkColor.dllTemp" % INSTALL)
        if tries != 3:
            problems.append("SkColor.dll's rename was tried %d times, not 3" % tries)
        return problems

    def held(self, prefix):
        held = host_path(prefix, INSTALL + "\\SkColor.dll")
        # A read-only file the update changes gets its attribute back.
        read_only = host_path(prefix, INSTALL + "\\SkPaint.dll")
        read_only.chmod(0o444)
        with hold(held):
            result, shown = self.run(prefix, SILENT)
        problems = self.put_back_problems(prefix, 1)
        if read_only.stat().st_mode & 0o200:
            problems.append("SkPaint.dll is no longer read-only")
        read_only.chmod(0o644)
        if shown != [END_HELD]:
            problems.append("the first run showed %r" % shown)
        return problems + self.second_run_problems(prefix, SILENT)

    def killed_rollback(self, prefix):
        """Kills the held run at each of a few points of its put-back."""
        probe = prefix.parent / "probe"
        shutil.copytree(prefix, probe)
        log = prefix.parent / "operations.log"
        with hold(host_path(probe, INSTALL + "\\SkColor.dll")):
            self.run(probe, SILENT, SKUPDATE_FAULT_LOG=log)
        operations = log.read_text().splitlines()
        start = next((i for i, line in enumerate(operations, 1) if line.endswith("\trollback")), 0)
        end = next((i for i, line in enumerate(operations, 1) if line.endswith("\trolledback")), 0)
        if not start < end - 2:
            return ["the held run wrote no rollback into its journal"]
        problems = []
        for point in sorted({start + 1, (start + end) // 2, end - 1}):
            case = prefix.parent / ("killed-%d" % point)
            shutil.copytree(self.suite.template, case)
            with hold(host_path(case, INSTALL + "\\SkColor.dll")):
                killed = self.suite.kill(case, SILENT, kill_after=point)
            if not killed:
                problems.append("the kill at operation %d came after the run" % point)
            problems += ["killed at %d: %s" % (point, p)
                         for p in check_old_or_new(case, self.suite.trees,
                                                   ignore=("Backup", "DATA", ORIGINALS),
                                                   own_files=(JOURNAL,))]
            problems += ["killed at %d, then: %s" % (point, p)
                         for p in self.second_run_problems(case, SILENT)]
        return problems

    def disk_full(self, prefix):
        result, shown = self.run(prefix, BACKUP, SKUPDATE_DISK_FULL_AFTER=3 << 20)
        descriptor = status(prefix)
        failed = int(descriptor.split(b"ErrorCode=")[1]) if b"ErrorCode=" in descriptor else 0
        problems = self.put_back_problems(prefix, failed, recorded=False) if failed else [
            "the first run recorded %r" % descriptor]
        # The entries' own boxes, then the end's, once and last (before the
        # application is started again).
        shown = [m for m in shown if not m.startswith("Started: ")]
        ends = [m for m in shown if m.startswith(END_DISK_FULL)]
        if len(ends) != 1 or shown[-1] != ends[0] or not ends[0].endswith(
                "). Nothing was changed. Free some space on the disk, then run the updater again."):
            problems.append("the first run showed %r" % shown)
        log = host_path(prefix, INSTALL + "\\Backup\\Log.txt")
        log_before = log.read_bytes() if log.exists() else b""
        problems += self.second_run_problems(prefix, BACKUP)
        problems += self.suite.backup_problems(prefix, "yes", log_before)
        return problems

    def case(self, name):
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-converge-"))
        try:
            prefix = work / "prefix"
            shutil.copytree(self.suite.template, prefix)
            return getattr(self, name.replace(" ", "_"))(prefix)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def suite_converge(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-converge-"))
    try:
        suite = Suite(args, base)
        suite.uninterrupted()
        converge = Converge(suite)
        cases = ["held twice", "held", "disk full", "killed rollback"]
        failed = run_cases(args.jobs, cases, converge.case, lambda case: case)
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
