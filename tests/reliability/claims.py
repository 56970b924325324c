"""The claims suite: the journal is a claim to check against the files. A run
or an undo believes what it finds on disk, not what an earlier run wrote down
about it.

The update U is the sample's (old -> new) with a file added in Core; V is a
later update made for U's result (new -> a variant: its main executable, a
changed, an added and a deleted file in Core, nothing in the templates). Each
case prints one line saying what it saw:
  reinstall          U fails on a file the user edited; the user reinstalls
                     the old build (the journal stays) and runs U again: every
                     entry is applied. With U's unfinished journal beside a main
                     executable of another build, U refuses and changes nothing.
  blocked for good   U's failed run (an edited installed file, or a deleted template
                     folder) puts back what it changed: the old build again, on
                     which V (made for U's result) refuses and changes nothing;
                     a finished journal left in the install folder blocks
                     nothing.
  a template the     U leaves a template the user edited, which its patch does
  user edited        not fit, as the user made it: CurStat=3, the rest new, the
                     log names it; V runs over U's result.
  undo over the      U with backup, then the user rewrites the file U added and
  user's work        changes one U replaced: -undo leaves those two and reports
                     them (CurStat=4, ErrorCode=2, Undo=1), everything else is old.
  undo after a       U with backup, then V: -undo of U changes nothing and says
  later update       so, recording no status; with V killed once its main
                     executable is in place, -undo of U leaves V's journal and
                     the files alone.
  rerun without      U killed once its main executable is in place (backup
  its journal        Yes), its rerun's journal refused: nothing changes, one
                     message, CurStat=4 with ErrorCode = TotalFiles; the next
                     rerun finishes, and -undo gives the old trees.
  end tried once     the journal's delete (no backup) and its move into Backup
                     failing once are waited out; failing for good, the journal
                     stays marked finished, V runs, -undo finds it.
  read only          a read-only installed file comes back from -undo byte for
                     byte and read-only, with nothing left beside it; U runs again.
  waiting on what    read-only stale copies in Backup from an earlier run are
  never clears       replaced without the run waiting on them.
"""
import collections
import concurrent.futures
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

from common import (ASK_BACKUP, INSTALL, JOURNAL, NOT_UPDATABLE, NOT_UPDATED, TEMPLATES,
                    UNKNOWN_ERROR,
                    files_under, messages, run, status)
from kills import SAMPLE, build_update, machine
from machine import host_path, install, pad_to_sum

ASK_RESTORE = "Sketra Updater: Do you want to restore the Sketra you had before this update? [Yes]"
NOT_RESTORED = "Sketra Updater: %d files of Sketra could not be put back, among them "
# The record of an undo that put every file back.
UNDONE = "CurStat=5 Undo=1"
UPDATED_AGAIN = ("Sketra Updater: Sketra has been updated again since this update, "
                 "so it cannot be undone.")
NOT_RECORDED = ("Sketra Updater: The Sketra updater could not record its work in the Sketra "
                "folder. Nothing was changed.")

BACKUP, SILENT, UNDO = ([], "yes"), (["-s"], ""), (["-undo"], "yes")
# A file of the installation the user edited: U's patch of it fails, and U is
# put back. (A template the user edited is the user's own: U leaves it.)
EDITED = "Readme.txt"
EDITED_TEMPLATE = "Flyer 1.tpl"
ADDED = "SkNew.dll"
REPLACED = "Tutorial/Lesson 1.txt"
READ_ONLY = "SkCore.dll"
STALE = ("SkCore.dll", "Readme.txt")
# Operations whose repetition is a retry; reads and writes come in pieces.
ONE_SHOT = ("open", "create", "openwrite", "delete", "rename", "copy", "mkdir", "attributes")


def make_trees(folder):
    """The sample's trees with a file added in Core, and the variant of the new
    tree that V makes."""
    old, new, variant = folder / "old", folder / "new", folder / "variant"
    shutil.copytree(SAMPLE / "old", old)
    shutil.copytree(SAMPLE / "new", new)
    (new / "Sketra 9" / ADDED).write_bytes(b"SkNew.dll, build 689: added by this update.\r\n")
    shutil.copytree(new, variant)
    core = variant / "Sketra 9"
    exe = core / "Sketra9.exe"
    exe.write_bytes(exe.read_bytes().replace(b"build 689", b"build 690"))
    (core / "SkCore.dll").write_bytes(b"SkCore.dll, build 690: a later update.\r\n")
    (core / "SkExtra.dll").write_bytes(b"SkExtra.dll, build 690.\r\n")
    (core / "SkFilters.dll").unlink()
    return old, new, variant


def embedded(args, old, new, folder, build):
    update = folder / ("update-%d" % build)
    build_update(args.skpack, old, new, update)
    updater = folder / ("skupdate-%d" % build)
    subprocess.run([args.skpack, "embed", "--stub", args.stub, "--update", str(update),
                    "-o", str(updater)], check=True, capture_output=True)
    return update, str(updater)


def journal_lines(path):
    return path.read_bytes().decode("latin-1").split("\r\n") if path.exists() else []


def last_record(path):
    lines = [line for line in journal_lines(path) if line]
    return lines[-1].split(" ")[0] if lines else "none"


def installed(prefix):
    """Everything under the install folder and the template folder, the
    Backup folder and the journal included."""
    return {windows: files_under(host_path(prefix, windows)) if host_path(prefix, windows).exists()
            else {} for windows in (INSTALL, TEMPLATES)}


def changed_names(before, after):
    names = []
    for windows in before:
        one, two = before[windows], after[windows]
        names += ["%s\\%s" % (windows.rsplit("\\", 1)[-1], name)
                  for name in sorted(set(one) | set(two)) if one.get(name) != two.get(name)]
    return names


def retried_operations(lines, clean):
    """The operations of a run (lines of its log) that were tried again, with
    how often the run tried each: the same operation on the same path as the
    line before it (a retry loop), or tried at least twice more often than in
    the clean run's log."""
    counts = collections.Counter(line for line in lines if line.split(" ", 1)[0] in ONE_SHOT)
    usual = collections.Counter(line for line in clean if line.split(" ", 1)[0] in ONE_SHOT)
    again = {line for before, line in zip(lines, lines[1:])
             if line == before and line.split(" ", 1)[0] in ONE_SHOT}
    again |= {line for line, count in counts.items() if count >= max(usual[line], 1) + 2}
    return {line: counts[line] for line in sorted(again)}


def operation_number(lines, wanted):
    """(operation, n) of the first line wanted(operation, path) accepts: that
    line's call is the n-th of its operation, as SKUPDATE_FAULT counts them."""
    counts = {}
    for line in lines:
        operation, _, path = line.partition(" ")
        counts[operation] = counts.get(operation, 0) + 1
        if wanted(operation, path):
            return operation, counts[operation]
    return None


def kill_after_main_executable(lines):
    """SKUPDATE_KILL_AFTER for a kill just after the run put its new main
    executable in place: the run is halfway, and only its journal says whose
    build is installed."""
    renames = [number for number, line in enumerate(lines, 1)
               if line == "rename %s\\Sketra9.exeTemp" % INSTALL]
    if not renames:
        raise SystemExit("the run never puts its Sketra9.exe in place")
    return renames[0] + 1


def is_journal(path):
    return path.replace("/", "\\").split("\\")[-1].startswith(JOURNAL)


class Claims:
    def __init__(self, args, base):
        self.base = base
        self.old, self.new, self.variant = make_trees(base)
        self.u_update, self.u = embedded(args, self.old, self.new, base, 689)
        _, self.v = embedded(args, self.new, self.variant, base, 690)
        filelist = (self.u_update / "filelist.ini").read_text(encoding="latin-1")
        self.total = int(filelist.split("TotalFiles=")[1].split()[0])
        self.template = base / "template"
        self.template.mkdir()
        install(self.template, machine(self.old))
        self.trees = {INSTALL: {"old": self.old / "Sketra 9", "new": self.new / "Sketra 9"},
                      TEMPLATES: {"old": self.old / "Templates", "new": self.new / "Templates"}}
        # What clean runs do: U with backup, then V silently on its result.
        probe = self.prefix(base / "probe")
        log = base / "u-operations"
        self.run(probe, self.u, BACKUP, SKUPDATE_FAULT_LOG=log)
        self.u_log = log.read_text().splitlines()
        if self.differing(probe, "new") or status(probe) != "CurStat=3":
            raise SystemExit("U's clean run did not update the sample installation")
        log = base / "v-operations"
        result, self.v_messages = self.run(probe, self.v, SILENT, SKUPDATE_FAULT_LOG=log)
        self.v_log = log.read_text().splitlines()
        if status(probe) != "CurStat=3":
            raise SystemExit("V's clean run did not update U's result")
        log = base / "u-silent-operations"
        self.run(self.prefix(base / "probe-silent"), self.u, SILENT, SKUPDATE_FAULT_LOG=log)
        self.u_silent_log = log.read_text().splitlines()

    def prefix(self, folder):
        shutil.copytree(self.template, folder)
        return folder

    def run(self, prefix, updater, mode, **extra):
        """A run, and the messages it showed."""
        args, answers = mode
        shown = len(messages(prefix))
        result = run(updater, prefix, args=args, SKUPDATE_ANSWERS=answers, **extra)
        return result, messages(prefix)[shown:]

    def differing(self, prefix, which, leave=()):
        """The files of the installation and the templates (not the Backup
        folder) that differ from the old or the new tree, but those in leave."""
        names = []
        for windows, trees in self.trees.items():
            want = files_under(trees[which])
            folder = host_path(prefix, windows)
            have = {k: v for k, v in (files_under(folder) if folder.exists() else {}).items()
                    if k.split("/")[0] != "Backup"}
            names += [name for name in sorted(set(want) | set(have))
                      if want.get(name) != have.get(name) and name not in leave]
        return names

    def edit(self, prefix, folder, name):
        path = host_path(prefix, folder + "\\" + name)
        data = path.read_bytes()
        path.write_bytes(data[:1] + (b"e" if data[1:2] != b"e" else b"E") + data[2:])

    def failed_u(self, prefix, how):
        """U's silent run after the user edited a template or deleted the
        template folder (how): problems when it did not fail and keep its
        journal."""
        if how == "an edited installed file":
            self.edit(prefix, INSTALL, EDITED)
        else:
            shutil.rmtree(host_path(prefix, TEMPLATES))
        result, shown = self.run(prefix, self.u, SILENT)
        problems = []
        if not status(prefix).startswith("CurStat=4"):
            problems.append("U's run on %s recorded %r" % (how, status(prefix)))
        if not host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("U's failed run kept no journal")
        return shown, problems

    def v_runs(self, prefix, after_what):
        """V, silent, over what U left: it shows what its clean run shows,
        records CurStat=3 and leaves exactly its own changes."""
        install_folder = host_path(prefix, INSTALL)
        before = {k: v for k, v in files_under(install_folder).items()
                  if k.split("/")[0] != "Backup"}
        templates = installed(prefix)[TEMPLATES]
        result, shown = self.run(prefix, self.v, SILENT)
        want = dict(before)
        want.pop(JOURNAL, None)
        new, variant = files_under(self.new / "Sketra 9"), files_under(self.variant / "Sketra 9")
        for name in set(new) | set(variant):
            if new.get(name) != variant.get(name):
                if name in variant:
                    want[name] = variant[name]
                else:
                    want.pop(name, None)
        have = {k: v for k, v in files_under(install_folder).items() if k.split("/")[0] != "Backup"}
        problems = []
        if shown != self.v_messages:
            problems.append("V after %s showed %r" % (after_what, shown))
        if status(prefix) != "CurStat=3":
            problems.append("V after %s recorded %r" % (after_what, status(prefix)))
        wrong = sorted(n for n in set(want) | set(have) if want.get(n) != have.get(n))
        if wrong:
            problems.append("V after %s left these not as it makes them: %s" % (after_what, wrong[:6]))
        if installed(prefix)[TEMPLATES] != templates:
            problems.append("V after %s changed the templates" % after_what)
        saw = "V showed %s, recorded %r" % (shown or "nothing", status(prefix))
        return saw, problems

    # ---- the cases ----------------------------------------------------------

    def reinstall(self, work):
        prefix = self.prefix(work / "reinstall")
        shown, problems = self.failed_u(prefix, "an edited installed file")
        # One message, the run's end, naming the edited file: no box of the
        # entry's own.
        if len(shown) != 1 or not shown[0].startswith(NOT_UPDATED + INSTALL + "\\" + EDITED):
            problems.append("U's run on the edited file showed %r" % shown)
        first = status(prefix)
        # The user reinstalls the old build: the old trees, and the journal
        # is where it was.
        folder = host_path(prefix, INSTALL)
        for path in sorted(folder.rglob("*"), reverse=True):
            if path.is_file() and path.name != JOURNAL:
                path.unlink()
        shutil.copytree(self.old / "Sketra 9", folder, dirs_exist_ok=True)
        shutil.rmtree(host_path(prefix, TEMPLATES))
        shutil.copytree(self.old / "Templates", host_path(prefix, TEMPLATES))
        result, shown = self.run(prefix, self.u, SILENT)
        left = self.differing(prefix, "new")
        if left:
            problems.append("after the reinstall U's rerun left %d files not new: %s" % (len(left), left[:6]))
        if status(prefix) != "CurStat=3":
            problems.append("after the reinstall U's rerun recorded %r" % status(prefix))
        if host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("after the reinstall U's rerun kept its journal")
        saw = "first run %r; rerun after the reinstall: %d files not new, %r, showed %s" % (
            first, len(left), status(prefix), shown or "nothing")
        # Another build under U's unfinished journal: not U's to update.
        prefix = self.prefix(work / "other-build")
        _, more = self.failed_u(prefix, "an edited installed file")
        problems += more
        exe = host_path(prefix, INSTALL + "\\Sketra9.exe")
        exe.write_bytes(pad_to_sum(b"#!/bin/sh\necho \"Sketra 9, another build.\"\n# ", 0xAF3))
        before = installed(prefix)
        result, shown = self.run(prefix, self.u, SILENT)
        changed = changed_names(before, installed(prefix))
        if shown != [NOT_UPDATABLE]:
            problems.append("U over another build with its journal showed %r" % shown)
        if changed:
            problems.append("U over another build with its journal changed %s" % changed[:6])
        saw += "; another build with U's journal: showed %s, changed %d files" % (
            shown or "nothing", len(changed))
        return saw, problems

    def blocked_for_good(self, work):
        saws, problems = [], []
        for how in ("an edited installed file", "a deleted template folder"):
            prefix = self.prefix(work / how.split()[1])
            _, more = self.failed_u(prefix, how)
            problems += more
            # The user's own change is all that differs from the old build.
            users = tuple(files_under(self.old / "Templates")) if "deleted" in how else (EDITED,)
            not_old = self.differing(prefix, "old", leave=users + (JOURNAL,))
            if not_old:
                problems.append("U failed on %s and left these not old: %s" % (how, not_old[:6]))
            before = installed(prefix)
            result, shown = self.run(prefix, self.v, SILENT)
            changed = changed_names(before, installed(prefix))
            if shown != [NOT_UPDATABLE] or changed:
                problems.append("V after U failed on %s showed %r and changed %s" %
                                (how, shown, changed[:6]))
            saws.append("after U failed on %s: %d files not old; V showed %s, changed %d files" %
                        (how, len(not_old), shown or "nothing", len(changed)))
        # A finished journal of U's left in the install folder.
        prefix = self.prefix(work / "finished")
        self.run(prefix, self.u, BACKUP)
        kept = host_path(prefix, INSTALL + "\\Backup\\" + JOURNAL)
        if last_record(kept) != "finished":
            problems.append("U's finished journal ends in %r" % last_record(kept))
        shutil.copy(kept, host_path(prefix, INSTALL + "\\" + JOURNAL))
        saw, more = self.v_runs(prefix, "U's finished journal in the install folder")
        problems += more
        saws.append("with U's finished journal left in the install folder " + saw)
        return "; ".join(saws), problems

    def a_template_the_user_edited(self, work):
        """A template the user edited, which U's patch does not fit, is the
        user's: U leaves it as it is, applies everything else, records
        CurStat=3, names it in its log, and V runs over U's result."""
        prefix = self.prefix(work / "edited-template")
        self.edit(prefix, TEMPLATES, EDITED_TEMPLATE)
        edited = host_path(prefix, TEMPLATES + "\\" + EDITED_TEMPLATE).read_bytes()
        result, shown = self.run(prefix, self.u, SILENT)
        problems = []
        if status(prefix) != "CurStat=3" or shown:
            problems.append("U recorded %r and showed %r" % (status(prefix), shown))
        if host_path(prefix, TEMPLATES + "\\" + EDITED_TEMPLATE).read_bytes() != edited:
            problems.append("U changed the user's template")
        not_new = self.differing(prefix, "new", leave=(EDITED_TEMPLATE, JOURNAL))
        if not_new:
            problems.append("U left these not new: %s" % not_new[:6])
        log = host_path(prefix, "C:\\Temp\\SKUpdate.log").read_bytes().decode("latin-1")
        if ("left as its user changed it: %s\\%s" % (TEMPLATES, EDITED_TEMPLATE)) not in log:
            problems.append("U's log does not name the template it left")
        saw, more = self.v_runs(prefix, "U left the user's template")
        return "U recorded %r, the template the user's; %s" % (status(prefix), saw), problems + more

    def undo_over_the_users_work(self, work):
        prefix = self.prefix(work / "users-work")
        self.run(prefix, self.u, BACKUP)
        problems = ["U did not finish: %s" % self.differing(prefix, "new")[:6]] if self.differing(
            prefix, "new") else []
        mine = {ADDED: b"The user's own SkNew.dll.\r\n", REPLACED: b"The user's own lesson.\r\n"}
        for name, data in mine.items():
            host_path(prefix, INSTALL + "\\" + name.replace("/", "\\")).write_bytes(data)
        result, shown = self.run(prefix, self.u, UNDO)
        kept = [name for name, data in mine.items()
                if host_path(prefix, INSTALL + "\\" + name.replace("/", "\\")).exists()
                and host_path(prefix, INSTALL + "\\" + name.replace("/", "\\")).read_bytes() == data]
        lost = sorted(set(mine) - set(kept))
        if lost:
            problems.append("the undo did not leave the user's %s" % lost)
        others = self.differing(prefix, "old", leave=tuple(mine))
        if others:
            problems.append("the undo left these not old: %s" % others[:6])
        told = [m for m in shown if not m.startswith("Started: ")]
        if len(told) != 2 or told[0] != ASK_RESTORE or not told[1].startswith(
                NOT_RESTORED % 2) or "it changed since this update" not in told[1]:
            problems.append("the undo showed %r" % told)
        # Neither build: the application is not started on it.
        if len(told) != len(shown):
            problems.append("the undo started Sketra on a mixed installation")
        if status(prefix) != "CurStat=4 ErrorCode=2 Undo=1":
            problems.append("the undo recorded %r" % status(prefix))
        saw = "the user's files kept: %d of 2; others not old: %d; showed %s; recorded %r" % (
            len(kept), len(others), told, status(prefix))
        return saw, problems

    def undo_after_a_later_update(self, work):
        prefix = self.prefix(work / "later")
        self.run(prefix, self.u, BACKUP)
        self.run(prefix, self.v, SILENT)
        before, recorded = installed(prefix), status(prefix)
        result, shown = self.run(prefix, self.u, UNDO)
        changed = changed_names(before, installed(prefix))
        problems = []
        if shown != [UPDATED_AGAIN]:
            problems.append("the undo after V showed %r" % shown)
        if changed:
            problems.append("the undo after V changed %s" % changed[:6])
        if status(prefix) not in ("", recorded):
            problems.append("the undo after V recorded %r" % status(prefix))
        saw = "after V finished: showed %s, changed %d files, status %r" % (
            shown or "nothing", len(changed), status(prefix))
        # V killed halfway: its unfinished journal is beside the installation,
        # its main executable in place.
        prefix = self.prefix(work / "later-killed")
        self.run(prefix, self.u, BACKUP)
        self.run(prefix, self.v, SILENT, SKUPDATE_KILL_AFTER=kill_after_main_executable(self.v_log))
        journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
        if not journal.exists():
            problems.append("V's kill left no journal: the case shows nothing")
        before = installed(prefix)
        result, shown = self.run(prefix, self.u, UNDO)
        changed = changed_names(before, installed(prefix))
        if changed:
            problems.append("the undo after V was killed changed %s" % changed[:6])
        saw += "; after V was killed: showed %s, changed %s" % (shown or "nothing", changed[:3] or "nothing")
        return saw, problems

    def rerun_without_its_journal(self, work):
        prefix = self.prefix(work / "unrecorded")
        self.run(prefix, self.u, BACKUP, SKUPDATE_KILL_AFTER=kill_after_main_executable(self.u_log))
        problems = []
        if not host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("U's kill left no journal")
        # Which operation writes the rerun's journal: the first that opens it
        # (or the file that takes its place) for writing.
        probe = work / "probe"
        shutil.copytree(prefix, probe)
        log = work / "probe-operations"
        self.run(probe, self.u, BACKUP, SKUPDATE_FAULT_LOG=log)
        fault = operation_number(log.read_text().splitlines(),
                                 lambda op, path: op in ("create", "openwrite") and is_journal(path))
        if fault is None:
            return "the rerun never writes its journal", problems + ["no journal write in the rerun"]
        before = installed(prefix)
        result, shown = self.run(prefix, self.u, BACKUP, SKUPDATE_FAULT="%s:%d" % fault)
        changed = changed_names(before, installed(prefix))
        if changed:
            problems.append("the rerun without its journal changed %s" % changed[:6])
        told = [m for m in shown if not m.startswith("Started: ")]
        if told.count(NOT_RECORDED) != 1 or set(told) - {NOT_RECORDED, ASK_BACKUP}:
            problems.append("the rerun without its journal showed %r" % shown)
        want = "CurStat=4 ErrorCode=%d" % self.total
        if status(prefix) != want:
            problems.append("the rerun without its journal recorded %r, not %r" % (status(prefix), want))
        saw = "%s:%d refused: changed %d files, showed %s, recorded %r" % (
            fault + (len(changed), shown, status(prefix)))
        self.run(prefix, self.u, BACKUP)
        left = self.differing(prefix, "new")
        if left or status(prefix) != "CurStat=3":
            problems.append("the next rerun left %s not new, recorded %r" % (left[:6], status(prefix)))
        self.run(prefix, self.u, UNDO)
        left = self.differing(prefix, "old")
        if left or status(prefix) != UNDONE:
            problems.append("the undo left %s not old, recorded %r" % (left[:6], status(prefix)))
        saw += "; then the rerun recorded %r, the undo left %d files not old" % (status(prefix), len(left))
        return saw, problems

    def end_tried_once(self, work):
        journal_here = INSTALL + "\\" + JOURNAL
        delete = operation_number(self.u_silent_log,
                                  lambda op, path: op == "delete" and path == journal_here)
        move = operation_number(self.u_log, lambda op, path: op == "rename" and path == journal_here)
        if delete is None or move is None:
            return "no end step found", ["the journal's delete %s or move %s is not in the log"
                                         % (delete, move)]
        problems, saws = [], []
        for name, mode, (operation, number) in (("delete", SILENT, delete), ("move", BACKUP, move)):
            for times in (1, 1000):
                prefix = self.prefix(work / ("%s-%d" % (name, times)))
                result, shown = self.run(prefix, self.u, mode,
                                         SKUPDATE_FAULT="%s:%d*%d" % (operation, number, times))
                here = host_path(prefix, journal_here)
                kept = host_path(prefix, INSTALL + "\\Backup\\" + JOURNAL)
                what = "%s failing %s" % (name, "once" if times == 1 else "for good")
                left = self.differing(prefix, "new", leave=(JOURNAL,))
                if left or status(prefix) != "CurStat=3":
                    problems.append("%s: the update left %s not new, recorded %r"
                                    % (what, left[:6], status(prefix)))
                if times == 1:
                    if here.exists():
                        problems.append("%s: the journal is still in the install folder" % what)
                    if name == "move" and last_record(kept) != "finished":
                        problems.append("%s: the journal in Backup ends in %r" % (what, last_record(kept)))
                    saws.append("%s: journal here %s, in Backup ends in %r"
                                % (what, here.exists(), last_record(kept)))
                    continue
                ends = last_record(here)
                if ends != "finished":
                    problems.append("%s: the journal in the install folder ends in %r" % (what, ends))
                other = work / ("%s-%d-undo" % (name, times))
                shutil.copytree(prefix, other)
                saw, more = self.v_runs(prefix, "U's journal stayed (%s)" % what)
                problems += more
                saws.append("%s: journal here ends in %r, %s" % (what, ends, saw))
                if name == "move":
                    result, shown = self.run(other, self.u, UNDO)
                    left = self.differing(other, "old")
                    if left or status(other) != UNDONE:
                        problems.append("%s: the undo left %s not old, recorded %r"
                                        % (what, left[:6], status(other)))
                    saws.append("the undo left %d files not old" % len(left))
        return "; ".join(saws), problems

    def read_only(self, work):
        prefix = self.prefix(work / "read-only")
        path = host_path(prefix, INSTALL + "\\" + READ_ONLY)
        path.chmod(path.stat().st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))
        self.run(prefix, self.u, BACKUP)
        problems = ["U did not finish"] if self.differing(prefix, "new") else []
        result, shown = self.run(prefix, self.u, UNDO)
        restored = path.read_bytes() == (self.old / "Sketra 9" / READ_ONLY).read_bytes()
        read_only = not path.stat().st_mode & stat.S_IWUSR
        beside = host_path(prefix, INSTALL + "\\" + READ_ONLY + "Temp").exists()
        undone = status(prefix)
        if not restored or not read_only or beside or undone != UNDONE:
            problems.append("the undo: restored %s, read-only %s, %sTemp left %s, recorded %r"
                            % (restored, read_only, READ_ONLY, beside, undone))
        others = self.differing(prefix, "old")
        if others:
            problems.append("the undo left %s not old" % others[:6])
        result, shown = self.run(prefix, self.u, BACKUP)
        if UNKNOWN_ERROR in shown or self.differing(prefix, "new") or status(prefix) != "CurStat=3":
            problems.append("U after the undo showed %r, recorded %r, left %s not new" % (
                shown, status(prefix), self.differing(prefix, "new")[:6]))
        saw = ("undo: restored %s, read-only %s, %sTemp left %s, %r; U again: %d messages of 115, %r"
               % (restored, read_only, READ_ONLY, beside, undone, shown.count(UNKNOWN_ERROR),
                  status(prefix)))
        return saw, problems

    def waiting_on_what_never_clears(self, work):
        prefix = self.prefix(work / "stale")
        backup = host_path(prefix, INSTALL + "\\Backup")
        backup.mkdir()
        for name in STALE:
            copy = backup / name
            copy.write_bytes(b"A stale copy of %s from an earlier run.\r\n" % name.encode())
            copy.chmod(0o444)
        log = work / "operations"
        result, shown = self.run(prefix, self.u, BACKUP, SKUPDATE_FAULT_LOG=log)
        repeated = retried_operations(log.read_text().splitlines(), self.u_log)
        replaced = [name for name in STALE
                    if (backup / name).read_bytes() == (self.old / "Sketra 9" / name).read_bytes()]
        problems = []
        if repeated:
            problems.append("the run tried again: %s" % ", ".join(
                "%s (%d times)" % item for item in list(repeated.items())[:4]))
        if len(replaced) != len(STALE):
            problems.append("the stale copies replaced: %s of %s" % (replaced, list(STALE)))
        if self.differing(prefix, "new") or status(prefix) != "CurStat=3":
            problems.append("the update did not finish: %r" % status(prefix))
        saw = "%d operations tried again (%d tries), stale copies replaced: %d of %d, recorded %r" % (
            len(repeated), sum(repeated.values()), len(replaced), len(STALE), status(prefix))
        return saw, problems

    def case(self, name):
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-claims-", dir=self.base))
        try:
            return getattr(self, name.replace(" ", "_").replace("'", ""))(work)
        finally:
            for path in work.rglob("*"):  # read-only files go too
                if path.is_file() and not os.access(path, os.W_OK):
                    path.chmod(0o644)
            shutil.rmtree(work, ignore_errors=True)


CASES = ["reinstall", "blocked for good", "a template the user edited", "undo over the user's work",
         "undo after a later update",
         "rerun without its journal", "end tried once", "read only", "waiting on what never clears"]


def suite_claims(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-claims-"))
    try:
        claims = Claims(args, base)
        clean = retried_operations(claims.u_log, claims.u_log)
        if clean:
            print("FAIL a clean run of U already tries operations again: %s" % list(clean)[:4])
            return 1
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(claims.case, CASES))
        for name, (saw, problems) in zip(CASES, results):
            failed += bool(problems)
            print("%s %s: %s" % ("FAIL" if problems else "PASS", name, saw))
            for problem in problems[:8]:
                print("  " + problem)
        print("%d passed, %d failed" % (len(CASES) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
