"""The converge suite: an update whose entries fail while the run goes on (a
file held by another process, a full disk) is finished by running it again once
the cause is gone, and brief locks are waited out.

It runs the kill suite's realistic update (kills.py) in three cases:
  held twice   a target's rename is refused twice (another process holding it
               for a moment): the run waits it out and ends with "CurStat=3";
               the operation log shows that rename tried three times.
  held         a target stays open in another process for the whole run: that
               entry fails (within the waiting bounds), the others are applied,
               "CurStat=4" and "ErrorCode=1"; released, a second run applies
               just that entry and ends with "CurStat=3".
  disk full    the disk fills up halfway through a run with backup: "CurStat=4",
               every file old or new; with the space freed a second run gives
               the new trees and "CurStat=3", and the backup holds exactly the
               originals an uninterrupted run keeps.
Each second run must show exactly what a clean run shows, and nothing may stay
beside a target or in the install folder but the journal between the runs.
"""
import fcntl
import pathlib
import shutil
import tempfile

from common import INSTALL, JOURNAL, WORK, check_old_or_new, files_under, run_cases
from kills import MODES, Suite
from machine import host_path

SILENT, BACKUP = MODES["silent"][0], MODES["yes"][0]


def status(prefix):
    descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
    return descriptor[descriptor.find(b"[Status]"):].strip()


def rename_number(operations, target):
    """Which rename of the run (from 1) puts target's new file in place."""
    renames = [line for line in operations if line.startswith("rename ")]
    return next(i for i, line in enumerate(renames, 1) if line.endswith(target + "Temp"))


class Converge:
    def __init__(self, suite):
        self.suite = suite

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
        with open(held, "rb") as other_process:
            fcntl.flock(other_process, fcntl.LOCK_EX)  # as the host's exclusive opens do
            result, shown = self.run(prefix, SILENT)
            fcntl.flock(other_process, fcntl.LOCK_UN)
        problems = []
        if status(prefix) != b"[Status]\r\nCurStat=4\r\nErrorCode=1":
            problems.append("the first run recorded %r" % status(prefix))
        if held.read_bytes() != (self.suite.old / "Sketra 9" / "SkColor.dll").read_bytes():
            problems.append("the held file changed")
        if shown:
            problems.append("the first run showed %r" % shown)
        if not host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("no journal kept after failed entries")
        problems += check_old_or_new(prefix, self.suite.trees, ignore=("Backup", "DATA"),
                                              own_files=(JOURNAL,))
        return problems + self.second_run_problems(prefix, SILENT)

    def disk_full(self, prefix):
        result, shown = self.run(prefix, BACKUP, SKUPDATE_DISK_FULL_AFTER=4 << 20)
        problems = []
        if not status(prefix).startswith(b"[Status]\r\nCurStat=4\r\nErrorCode="):
            problems.append("the first run recorded %r" % status(prefix))
        problems += check_old_or_new(prefix, self.suite.trees, ignore=("Backup", "DATA"),
                                              own_files=(JOURNAL,))
        new = sum(1 for name, data in files_under(host_path(prefix, INSTALL)).items()
                  if (self.suite.new / "Sketra 9" / name).is_file()
                  and data == (self.suite.new / "Sketra 9" / name).read_bytes()
                  and data != ((self.suite.old / "Sketra 9" / name).read_bytes()
                               if (self.suite.old / "Sketra 9" / name).is_file() else None))
        if new == 0:
            problems.append("the disk filled before any file was changed")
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
        cases = ["held twice", "held", "disk full"]
        failed = run_cases(args.jobs, cases, converge.case, lambda case: case)
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
