"""The undo suite: "-undo" puts back what the kill suite's realistic update
changed, from its backup, byte for byte; an interrupted undo is finished by
running it again; without a backup it says so and changes nothing.

Cases (every one ends by comparing the trees):
  after the update        update with backup Yes (run again with /quiet: exit
                          code 1, nothing to do), then -undo Yes: the old trees
                          byte for byte, "CurStat=5" and "Undo=1", the undo's
                          messages are the question, the files restored and
                          the restart.
  answered No             -undo No: nothing changes.
  no backup               a silent update, then -undo: "There is no backup of
                          Sketra to restore." and nothing changes.
  after a killed update   the update killed at points through its run, then
                          -undo: the old trees (or, killed before it made its
                          backup, the no-backup message and the trees as left;
                          that backup must indeed not exist).
  after a killed undo     -undo killed at points through its run, then -undo
                          again: the old trees; an update run in between
                          refuses the installation.
  after a run without      a run without backup killed halfway, then one with
  backup                  backup: -undo leaves what the first run changed (it
                          has no copy) and puts back the rest.
  first process killed    a standard user's -undo (the install folder denied):
  after the copy          the copy restores the installation, the user's
                          process is killed at points after the copy ended,
                          before or while it puts back the templates (their
                          records in the installation's journal, or in their
                          own journal when the update needed the copy too);
                          -undo again: the old trees, "CurStat=5".
  shared name             two changed files whose backup copies share a name:
                          the one whose copy was overwritten keeps its new bytes
                          and is reported ("1 files ...", "CurStat=4",
                          "ErrorCode=1", "Undo=1"); every other file is old.
The kill points are fractions of the killed run's own operation count, and each
kill must land before that run ends.
"""
import pathlib
import re
import shutil
import tempfile

from common import (INSTALL, JOURNAL, NOT_PUT_BACK, NOT_UPDATABLE, ORIGINALS, PROGRAM_FILES, TEMPLATES, WORK,
                    files_under, messages, run, run_cases)
from kills import MODES, Suite
from machine import host_path

ASK = "Sketra Updater: Do you want to restore the Sketra you had before this update? [%s]"
NO_BACKUP = "Sketra Updater: There is no backup of Sketra to restore."
RESTORED = re.compile(r"Sketra Updater: The Sketra you had before this update has been "
                      r"restored \(([1-9][0-9]*) files\)\.$")
UNDONE = b"[Status]\r\nCurStat=5\r\nUndo=1\r\n"
UNDO_YES, UNDO_NO = (("-undo", "yes"), ("-undo", "no"))


def installation_entries(prefix):
    """How many entries the installation's journal records outside the user's
    sections (the template and dictionary folders)."""
    numbers = set()
    for journal in (host_path(prefix, INSTALL + "\\" + JOURNAL),
                    host_path(prefix, INSTALL + "\\Backup\\" + JOURNAL)):
        for line in journal.read_bytes().split(b"\r\n") if journal.exists() else []:
            fields = line.split(b" ", 6)
            if fields[0] == b"entry" and len(fields) == 7:
                section = fields[6].split(b"|")[0]
                if section not in (b"Template", b"Dict"):
                    numbers.add(fields[1])
    return len(numbers)


def backup_made(prefix):
    """Why the installation has a backup of the update: copies in the backup
    folder, or the journal's record that a run made one. Empty when it has
    none."""
    backup = host_path(prefix, INSTALL + "\\Backup")
    copies = sorted(name for name in (files_under(backup) if backup.exists() else {})
                    if name not in ("Log.txt", JOURNAL))
    journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
    records = journal.read_bytes().split(b"\r\n") if journal.exists() else []
    why = ["the backup folder holds %d copies (%s)" % (len(copies), ", ".join(copies[:3]))] if copies else []
    if any(record.startswith(b"backup ") for record in records):
        why.append("the journal records a backup")
    return why


class Undo:
    def __init__(self, suite):
        self.suite = suite

    def run(self, prefix, mode_run, **extra):
        return self.suite.run_showing(prefix, mode_run, **extra)

    def trees(self, prefix, which):
        """Problems of the installation and templates against the old or new trees."""
        problems = []
        for windows, (old, new) in self.suite.trees.items():
            want = files_under(old if which == "old" else new)
            have = {k: v for k, v in files_under(host_path(prefix, windows)).items()
                    if k.split("/")[0] not in ("Backup", "DATA")}
            differ = sorted(n for n in set(want) | set(have) if want.get(n) != have.get(n))
            if differ:
                problems.append("%s differs from the %s tree: %s" % (windows, which, differ[:5]))
        return problems

    def undone_problems(self, prefix, shown):
        problems = self.trees(prefix, "old")
        # The folders the update made for a new name go with it.
        if host_path(prefix, INSTALL + "\\Plugins").exists():
            problems.append("the folder the update made is still there")
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
        if UNDONE not in descriptor or b"ErrorCode" in descriptor:
            problems.append("the undo recorded %r" % descriptor[-60:])
        if host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("the journal is still in the install folder")
        started = [m for m in shown if m.startswith("Started: ")]
        others = [m for m in shown if m not in started]
        if (len(others) != 2 or others[0] != ASK % "Yes" or not RESTORED.match(others[1])
                or len(started) != 1):
            problems.append("the undo showed %r" % shown)
        return problems

    def after_the_update(self, prefix):
        self.run(prefix, MODES["yes"][0])
        problems = self.trees(prefix, "new")
        # The same updater again, unattended: the installation holds its
        # update already; nothing is shown, nothing changes.
        result, shown = self.run(prefix, ("/quiet", ""))
        if result.returncode != 1 or shown:
            problems.append("the update run again exited with %d, showed %r"
                            % (result.returncode, shown))
        problems += self.trees(prefix, "new")
        result, shown = self.run(prefix, UNDO_YES)
        problems += self.undone_problems(prefix, shown)
        # Undone twice: the second finds nothing to put back and says so, not
        # "restored" again; unattended it ends with "nothing to do".
        result, shown = self.run(prefix, UNDO_YES)
        if shown != ["Sketra Updater: Every file this update changed holds what it held before "
                     "the update already: there is nothing to undo."]:
            problems.append("the second undo showed %r" % shown)
        before = len(messages(prefix))
        result = run(self.suite.updater, prefix, args=["-undo", "/quiet"])
        shown = messages(prefix)[before:]
        if result.returncode != 1 or shown:
            problems.append("the second undo, unattended, exited with %d, showed %r"
                            % (result.returncode, shown))
        return problems + self.trees(prefix, "old")

    def with_the_install_folder_denied(self, prefix):
        # A standard user's undo of a folder only administrators may write: a
        # copy with the rights restores, the first process restarts the
        # application, and nothing runs twice.
        self.run(prefix, MODES["yes"][0])
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n")
        result, shown = self.run(prefix, UNDO_YES)
        elevations = [m for m in shown if m.startswith("Elevation: ")]
        problems = [] if len(elevations) == 1 and "-undo" in elevations[0] else [
            "the undo asked for rights %r" % elevations]
        return problems + self.undone_problems(prefix, [m for m in shown if m not in elevations])

    def updated_and_undone_with_the_install_folder_denied(self, prefix):
        # Both by a standard user: the templates are the user's process's, in
        # the update (their journal and backup in the template folder) and in
        # the undo, which puts them back after the copy restored the rest.
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n")
        self.run(prefix, MODES["yes"][0])
        problems = self.trees(prefix, "new")
        templates = host_path(prefix, TEMPLATES)
        if not (templates / "Backup").is_dir() or (templates / JOURNAL).exists():
            problems.append("the update left the template folder holding %r"
                            % sorted(files_under(templates)))
        result, shown = self.run(prefix, UNDO_YES)
        elevations = [m for m in shown if m.startswith("Elevation: ")]
        if len(elevations) != 1:
            problems.append("the undo asked for rights %r" % elevations)
        return problems + self.undone_problems(prefix, [m for m in shown if m not in elevations])

    def with_the_install_folder_denied_even_elevated(self, prefix):
        # A folder that refuses the copy with the rights too: nothing changes,
        # and the user is told how many files could not be put back.
        self.run(prefix, MODES["yes"][0])
        before = files_under(host_path(prefix, INSTALL))
        own = installation_entries(prefix)
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n!" + INSTALL + "\n")
        result, shown = self.run(prefix, UNDO_YES)
        problems = [] if files_under(host_path(prefix, INSTALL)) == before else [
            "the denied installation changed"]
        # The templates are the user's process's to put back, and it does: the
        # copy counts only its own entries as not restored.
        problems += [p for p in self.trees(prefix, "old") if p.startswith(TEMPLATES)]
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
        counted = re.search(rb"\[Status\]\r\nCurStat=4\r\nErrorCode=(\d+)\r\n", descriptor)
        if not counted or own == 0 or int(counted.group(1)) != own:
            problems.append("the undo recorded %r; the installation's own entries are %d"
                            % (descriptor[-60:], own))
        # The undo could not begin: nothing was changed, and the count says
        # what was not restored.
        unrestored = [m for m in shown if "could not be restored" in m]
        if not counted or unrestored != ["Sketra Updater: %s files of Sketra could not be restored."
                                         % counted.group(1).decode()]:
            problems.append("the undo showed %r" % shown)
        return problems

    def first_process_killed_after_the_copy(self, prefix, case):
        # A standard user's -undo: the copy with the rights restored the
        # installation, and the user's process is killed before (or while) it
        # puts back the templates; the next -undo finishes them. case: where the
        # templates' records are ("installation": an update that needed no
        # copy; "users": one that did, with their own journal), and the kill,
        # counted from the first process's operation after the copy's log.
        where, after = case
        if where == "users":
            (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n")
        self.run(prefix, MODES["yes"][0])
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n")
        log = prefix / "operations.log"
        probe = prefix.parent / "probe"
        shutil.copytree(prefix, probe)
        self.run(probe, UNDO_YES, SKUPDATE_FAULT_LOG=probe / "operations.log")
        operations = (probe / "operations.log").read_text().splitlines()
        shutil.rmtree(probe)
        copy_ended = next((i for i, line in enumerate(operations)
                           if line.startswith("open ") and line.endswith("\\SKUpdate Copy.log")), None)
        if copy_ended is None:
            return ["the first process never read the copy's log: %r" % operations[-8:]]
        kill_after = copy_ended + 1 + after
        if kill_after > len(operations):
            return []  # past the run's end: nothing to kill
        problems = [] if self.suite.kill(prefix, UNDO_YES, kill_after=kill_after) else [
            "the undo ended before its kill after operation %d of %d" % (kill_after, len(operations))]
        result, shown = self.run(prefix, UNDO_YES)
        problems += self.trees(prefix, "old")
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
        if UNDONE not in descriptor or b"ErrorCode" in descriptor:
            problems.append("the undo recorded %r" % descriptor[-60:])
        return ["killed after operation %d: %s" % (kill_after, p) for p in problems]

    def answered_no(self, prefix):
        self.run(prefix, MODES["yes"][0])
        result, shown = self.run(prefix, UNDO_NO)
        problems = self.trees(prefix, "new")
        if shown != [ASK % "No"]:
            problems.append("the undo showed %r" % shown)
        return problems

    def no_backup(self, prefix):
        self.run(prefix, MODES["silent"][0])
        problems = ["a silent update made a backup: " + why for why in backup_made(prefix)]
        result, shown = self.run(prefix, UNDO_YES)
        problems += self.trees(prefix, "new")
        if shown != [NO_BACKUP]:
            problems.append("the undo showed %r" % shown)
        return problems

    def after_a_killed_update(self, prefix, kill_after):
        if not self.suite.kill(prefix, MODES["yes"][0], kill_after=kill_after):
            return ["the update ended before its kill"]
        made = backup_made(prefix)
        before = {w: files_under(host_path(prefix, w)) for w in self.suite.trees}
        result, shown = self.run(prefix, UNDO_YES)
        if shown == [NO_BACKUP]:  # killed before the backup was made: nothing to undo
            after = {w: files_under(host_path(prefix, w)) for w in self.suite.trees}
            problems = [] if after == before else ["the undo without a backup changed files"]
            return problems + ["the undo found no backup, but " + why for why in made]
        return self.undone_problems(prefix, shown)

    def after_a_killed_undo(self, prefix, kill_after):
        self.run(prefix, MODES["yes"][0])
        problems = [] if self.suite.kill(prefix, UNDO_YES, kill_after=kill_after) else [
            "the undo ended before its kill"]
        if host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            # The undo did not end (its journal is beside the installation while
            # it runs): an update must not run over the half-restored one.
            before = files_under(host_path(prefix, INSTALL))
            result, shown = self.run(prefix, MODES["silent"][0])
            if shown != [NOT_UPDATABLE]:
                problems.append("an update after the killed undo showed %r" % shown)
            if files_under(host_path(prefix, INSTALL)) != before:
                problems.append("an update after the killed undo changed files")
        result, shown = self.run(prefix, UNDO_YES)
        return problems + self.undone_problems(prefix, shown)

    def after_a_run_without_backup(self, prefix):
        # A run without backup is killed halfway; the next, with backup,
        # finishes. What the first changed has no copy, and the undo says so
        # before it changes anything: "-undo -s" (no one to ask) refuses,
        # nothing changed; "-undo" asks, and answered Yes puts back the rest,
        # records the files left, names the first and does not start Sketra on
        # an installation that is neither build.
        first, second = MODES["no-then-yes"]
        self.suite.kill(prefix, first, kill_after=self.suite.expected[first]["operations"] // 2)
        def state():
            return {w: {k: v for k, v in files_under(host_path(prefix, w)).items()
                        if k.split("/")[0] not in ("Backup", "DATA", ORIGINALS)
                        and not k.endswith("Temp")
                        and k != JOURNAL} for w in self.suite.trees}
        before_backup = state()
        old = {w: files_under(tree) for w, (tree, _) in self.suite.trees.items()}
        left = sum(1 for w in old for name in set(old[w]) | set(before_backup[w])
                   if old[w].get(name) != before_backup[w].get(name))
        problems = []
        if left == 0:
            problems.append("the first run changed nothing: the case shows nothing")
        self.run(prefix, second)
        updated = state()
        result, shown = self.run(prefix, ("-undo -s", ""))
        refusal = [m for m in shown if m.startswith("Sketra Updater: %d files this update changed "
                                                    "have no copy from before it" % left)]
        if state() != updated or len(refusal) != 1 or len(shown) != 1:
            problems.append("the silent undo changed files or showed %r" % shown)
        result, shown = self.run(prefix, UNDO_YES)
        if state() != before_backup:
            problems.append("the installation is not as it was before the run with backup")
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
        if b"[Status]\r\nCurStat=4\r\nErrorCode=%d\r\nUndo=1\r\n" % left not in descriptor:
            problems.append("the undo recorded %r, not the %d files left" % (descriptor[-60:], left))
        if (len(shown) != 2 or not shown[0].endswith("Restore the other files anyway? [Yes]")
                or not shown[1].startswith("Sketra Updater: %d files of Sketra could not be put "
                                           "back, among them " % left)):
            problems.append("the undo showed %r (Sketra started on a mix, or no question)" % shown)
        return problems

    def operations(self, prefix):
        """How many file operations an uninterrupted undo after the update
        with backup performs."""
        shutil.copytree(self.suite.template, prefix)
        self.run(prefix, MODES["yes"][0])
        log = prefix / "operations.log"
        result, shown = self.run(prefix, UNDO_YES, SKUPDATE_FAULT_LOG=log)
        problems = self.undone_problems(prefix, shown)
        if problems:
            raise SystemExit("the uninterrupted undo did not restore the old trees: %s" % problems)
        return len(log.read_text().splitlines())

    def case(self, case):
        name, point = case
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-undo-"))
        try:
            prefix = work / "prefix"
            shutil.copytree(self.suite.template, prefix)
            method = getattr(self, name.lower().replace(" ", "_"))
            return method(prefix) if point is None else method(prefix, point)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def shared_name_problems(args, base):
    suite = Suite(args, base / "shared", shared_name=True)
    undo = Undo(suite)
    prefix = base / "shared-prefix"
    shutil.copytree(suite.template, prefix)
    undo.run(prefix, MODES["yes"][0])
    result, shown = undo.run(prefix, UNDO_YES)
    problems = []
    if [m for m in shown if not m.startswith("Started: ")] != [
            ASK % "Yes", NOT_PUT_BACK % (1, INSTALL + "\\License.txt",
                                         "no copy of what it held before this update is kept")]:
        problems.append("the undo showed %r" % shown)
    descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
    if b"[Status]\r\nCurStat=4\r\nErrorCode=1\r\nUndo=1\r\n" not in descriptor:
        problems.append("the undo recorded %r" % descriptor[-60:])
    have = host_path(prefix, INSTALL + "\\License.txt").read_bytes()
    if have != (suite.new / "Sketra 9" / "License.txt").read_bytes():
        problems.append("License.txt was put back from the other file's copy")
    differ = [p for p in undo.trees(prefix, "old") if "License.txt" not in p or "," in p]
    return problems + differ


def suite_undo(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-undo-"))
    try:
        suite = Suite(args, base / "main")
        suite.uninterrupted()
        undo = Undo(suite)
        update_operations = suite.expected[MODES["yes"][0]]["operations"]
        undo_operations = undo.operations(base / "probe")
        cases = [("after the update", None), ("answered No", None), ("no backup", None),
                 ("after a run without backup", None), ("with the install folder denied", None),
                 ("with the install folder denied even elevated", None),
                 ("updated and undone with the install folder denied", None)]
        cases += [("after a killed update", update_operations * k // 10) for k in range(1, 10)]
        cases += [("after a killed undo", undo_operations * k // 8) for k in range(1, 8)]
        cases += [("first process killed after the copy", (where, after))
                  for where in ("installation", "users") for after in range(0, 90, 6)]
        failed = run_cases(args.jobs, cases, undo.case, lambda case: "%s %s" % case)
        problems = shared_name_problems(args, base)
        for problem in problems:
            print("FAIL shared name: " + problem)
        failed += bool(problems)
        print("%d passed, %d failed" % (len(cases) + 1 - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
