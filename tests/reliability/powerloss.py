"""The power-loss suite: the kill suite's realistic update, stopped at chosen
points of a first run, and at each point the states a power loss could leave
rebuilt and run again.

A kill keeps every write the process made; a power loss keeps only what was
flushed. The host backend follows a run on a mirror of the prefix
(SKUPDATE_DURABLE): flushed bytes, renames of flushed files, deletes and new
folders reach the mirror; unflushed writes do not, and a rename of a file whose
data was not flushed is left out of the mirror and noted. Stopped at operation
k (SKUPDATE_KILL_AFTER), the prefix holds everything written and the mirror what
was flushed. The files that differ between the two are those a power loss may
lose or cut short; from them each point gives up to five states, the ones that
differ kept:
  written    everything the process wrote (what a kill leaves);
  flushed    the mirror: unflushed files at their last flushed bytes (or gone),
             renames of unflushed data lost;
  half       every name as written, each unflushed file cut to half its bytes;
  empty      every name as written, each unflushed file cut to what was flushed
             of it (a rename kept with its data lost);
  zeros      every name and length as written, the unflushed bytes zeros (a
             file system that logged the new length but not the data).
A file counts as flushed up to where it last was when its bytes are a
continuation of what the mirror holds for it (a journal's appended lines);
otherwise none of it is.
Each state must hold every installed file old or new (a file being written
beside its target may be left), and the updater run on it (once more if the
first rerun does not finish) must end with the installation and the templates
the new trees byte for byte, "CurStat=3" alone, the journal gone from the
install folder, no "Temp" file left, and a backup folder of whole originals
only. A rename of unflushed data onto a name anywhere in the machine is a
failure wherever in the run it happens, sampled or not.

The points: every operation that changes a file (write, flush, rename, delete,
copy, link, new folder, attributes) is a candidate; candidates are grouped by what
they touch (a changed file by its entry's kind, the journal by the record it
writes, the backup, the work folder) and picked in turn from each group until
the budget (--power-points per answer mode) is spent; the groups of each kind
of entry's change and of the journal's records come first, so that they are
among the points whatever the budget. The end of a run that was not
interrupted is always a point.
"""
import filecmp
import hashlib
import os
import pathlib
import shutil
import tempfile
import threading

from common import (INSTALL, JOURNAL, ORIGINALS, TEMPLATES, UP_TO_DATE, WORK, check_old_or_new,
                    files_under, messages, run_cases)
from kills import MODES, PROBE, Suite
from machine import host_path

# Operations that change what is on the disk; the others (open, read) leave a
# state equal to the one before them.
CHANGES = ("write", "flush", "rename", "delete", "copy", "link", "mkdir", "rmdir", "create",
           "openwrite", "attributes")
STATES = ("written", "flushed", "half", "empty", "zeros")
RUN_LOG = "Temp/SKUpdate.log"
SPREAD_BY_PLACE = ("write", "flush", "rename", "delete", "copy", "link")
KINDS = {"1": "patch", "3": "delete", "4": "replace"}
# What the points must reach, or the update no longer tries what the suite is
# for: the change each kind of entry makes, and the journal's records.
REQUIRED = (("rename", "entry patch"), ("rename", "entry replace"), ("delete", "entry delete"),
            ("write", "journal entry"), ("write", "journal done"), ("flush", "journal file"),
            ("link", "entry"))


def place(suite, path, word):
    """What an operation's path touches, as a group of points."""
    windows = path.replace("/", "\\")
    name = windows.split("\\")[-1]
    if name.startswith(JOURNAL):
        return "journal " + (word or "file")
    if "\\Backup\\" in windows or windows.endswith("\\Backup"):
        return "backup"
    if name.endswith("Temp"):
        name = name[:-len("Temp")]
    if name in suite.entries:
        return "entry " + suite.entries[name]
    if windows.upper().startswith(WORK.upper()) or "/drive_c/Temp/SKUpdate" in path:
        return "work folder"
    return "other"


def choose_points(suite, operations, budget):
    """Up to budget kill points (SKUPDATE_KILL_AFTER=k stops before operation
    k, so k-1 operations are done): the end of an uninterrupted run, one point
    in each required group, then points taken in turn from every group of
    changing operations, each group's spread over the run (its first, its
    last, then between)."""
    groups = {}
    for number, line in enumerate(operations, 1):
        operation, _, rest = line.partition(" ")
        if operation not in CHANGES:
            continue
        path, _, word = rest.partition("\t")
        # Where a name is made or its attributes set matters less than where
        # bytes are written, flushed, renamed, copied or deleted.
        where = place(suite, path, word) if operation in SPREAD_BY_PLACE else "anywhere"
        groups.setdefault((operation, where), []).append(number + 1)
    # One group for each requirement first (the first that meets it), so that
    # every requirement has a point however small the budget; then the rest.
    first_for = {next((g for g in sorted(groups) if g[0] == operation and g[1].startswith(what)),
                      None) for operation, what in REQUIRED}
    order = sorted(groups, key=lambda g: (g not in first_for, g))
    chosen, picked = {len(operations) + 1}, {group: 0 for group in groups}
    while len(chosen) < budget and any(picked[g] < len(groups[g]) for g in groups):
        for group in order:
            points, count = groups[group], picked[group]
            if count >= len(points) or len(chosen) >= budget:
                continue
            spread = [0, len(points) - 1] + [len(points) * i // (count + 1)
                                             for i in range(1, count + 1)]
            at = next((i for i in spread if points[i] not in chosen), None)
            if at is None:
                at = next(i for i, k in enumerate(points) if k not in chosen) \
                    if any(k not in chosen for k in points) else 0
            chosen.add(points[at])
            picked[group] += 1
    return sorted(chosen), groups


def digest(drive):
    """One hash of a drive's folders, names, bytes and modes; but the run's
    log, which every run appends to unflushed and no run reads."""
    h = hashlib.sha256()
    for path in sorted(drive.rglob("*")):
        if str(path.relative_to(drive)).startswith(RUN_LOG):
            continue
        h.update(str(path.relative_to(drive)).encode() + b"\0")
        if path.is_file():
            h.update(b"%o\0" % (path.stat().st_mode & 0o7777))
            h.update(hashlib.sha256(path.read_bytes()).digest())
    return h.hexdigest()


def unflushed_renames(stopped, mirror):
    """The renames of unflushed data the mirror noted, as (from, to) names
    relative to drive_c."""
    noted = mirror / "unflushed.txt"
    drive = str(stopped / "drive_c") + "/"
    pairs = []
    for line in noted.read_text().splitlines() if noted.exists() else []:
        _, _, names = line.partition(" ")
        at = names.find(" " + drive)
        if names.startswith(drive) and at > 0:
            pairs.append((names[len(drive):at], names[at + 1 + len(drive):]))
    return pairs


def unflushed_files(written, flushed, renamed):
    """The files of the written drive whose bytes the mirror does not hold,
    each with the length of its flushed beginning: a file that only grew since
    its last flush (at its name, or at the name it was renamed from) keeps what
    was flushed; any other may lose everything."""
    dirty = []
    for path in written.rglob("*"):
        name = str(path.relative_to(written))
        if not path.is_file():
            continue
        kept = flushed / name
        if kept.is_file() and filecmp.cmp(path, kept, shallow=False):
            continue
        base = flushed / renamed.get(name, name)
        start = base.read_bytes() if base.is_file() else b""
        data = path.read_bytes()
        dirty.append((name, len(start) if data.startswith(start) else 0, len(data)))
    return dirty


def build_states(stopped, mirror, folder):
    """The prefixes a power loss at the stopped run may leave, those that
    differ, as (name, prefix) pairs."""
    made, seen = [], set()
    renamed = {to: source for source, to in unflushed_renames(stopped, mirror)}
    dirty = unflushed_files(stopped / "drive_c", mirror / "drive_c", renamed)
    for state in STATES:
        prefix = folder / state
        shutil.copytree(stopped, prefix, symlinks=True)
        if state == "flushed":
            shutil.rmtree(prefix / "drive_c")
            shutil.copytree(mirror / "drive_c", prefix / "drive_c", symlinks=True)
        elif state in ("half", "empty"):
            for name, flushed, size in dirty:
                cut = flushed + (size - flushed) // 2 if state == "half" else flushed
                os.truncate(prefix / "drive_c" / name, cut)
        elif state == "zeros":
            for name, flushed, size in dirty:
                with open(prefix / "drive_c" / name, "r+b") as f:
                    f.seek(flushed)
                    f.write(bytes(size - flushed))
        key = digest(prefix / "drive_c")
        if key in seen:
            shutil.rmtree(prefix)
            continue
        seen.add(key)
        made.append((state, prefix))
    return made, len(dirty)


class PowerLoss:
    def __init__(self, args, base):
        self.args, self.base = args, base
        self.suite = Suite(args, base)
        self.suite.uninterrupted()
        self.suite.entries = self.entry_kinds(base / "update" / "filelist.ini")
        self.counts = {"states": 0, "runs": 0, "second runs": 0, "dirty": 0}
        self.lock = threading.Lock()

    def count(self, **added):
        with self.lock:
            for name, value in added.items():
                self.counts[name] += value

    @staticmethod
    def entry_kinds(filelist):
        """Each destination name of the update and what its entry does."""
        lines = filelist.read_text(encoding="latin-1").splitlines()
        values = dict(line.split("=", 1) for line in lines if "=" in line)
        kinds = {}
        for key, destination in values.items():
            if key.startswith("File") and key.endswith("Dest"):
                flag = values.get(key[:-len("Dest")] + "Flag")
                kinds[destination.split("\\")[-1]] = KINDS.get(flag, "flag " + str(flag))
        return kinds

    def state_problems(self, prefix):
        """What a power loss may not leave: an installed file that is neither
        its old nor its new version. The kept originals are the update's own
        (the rerun must leave none: end_problems)."""
        return check_old_or_new(prefix, self.suite.trees, ignore=("Backup", "DATA", ORIGINALS),
                                half_written_ok=True,
                                own_files=(JOURNAL, JOURNAL + "Temp", PROBE))

    def end_problems(self, prefix, mode):
        if host_path(prefix, WORK + "\\SKUpdate.ini").exists():
            problems = self.suite.finished_problems(prefix)
        else:
            problems = ["no descriptor in the work folder: the run recorded no status"]
        for folder in (INSTALL, TEMPLATES):
            root = host_path(prefix, folder)
            left = [str(p.relative_to(root)) for p in root.rglob("*Temp") if p.is_file()]
            if left:
                problems.append("half-made files left in %s: %s" % (folder, left[:5]))
        backup = host_path(prefix, INSTALL + "\\Backup")
        copies = files_under(backup) if backup.exists() else {}
        copies.pop("Log.txt", None)
        copies.pop(JOURNAL, None)
        for name, data in sorted(copies.items()):
            if data not in self.suite.originals.get(name.split("/")[-1], ()):
                problems.append("the backup holds %s, which is not a whole original (%d bytes)"
                                % (name, len(data)))
        if mode == "silent" and backup.exists():
            problems.append("a silent run made a backup folder")
        return problems

    def rerun_problems(self, prefix, mode):
        """The state itself, then the updater run on it: one run must finish
        the update showing what an uninterrupted run shows (or, when the
        stopped run had finished, say it is up to date as after any finished update
        does). When it does not, a second run tells whether the update still
        converges."""
        last = MODES[mode][1]
        problems = self.state_problems(prefix)
        finished = self.suite.ran_to_its_end(prefix)
        shown_before = len(messages(prefix))
        result = self.suite.run(prefix, last)
        shown = messages(prefix)[shown_before:]
        self.count(runs=1)
        expected = [UP_TO_DATE] if finished else self.suite.expected[last]["messages"]
        if result.returncode != 0:
            problems.append("the rerun ended with %d" % result.returncode)
        if shown != expected:
            problems.append("the rerun showed %r, expected %r" % (shown, expected))
        after = self.end_problems(prefix, mode)
        if after:
            problems += ["after the rerun: " + p for p in after]
            self.suite.run(prefix, last)
            self.count(runs=1, **{"second runs": 1})
            again = self.end_problems(prefix, mode)
            problems.append("a second run %s" % ("finished it" if not again else
                                                  "did not finish it either: %s" % again[:2]))
        return problems

    def case(self, case):
        mode, point = case["mode"], case["point"]
        first = MODES[mode][0]
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-power-"))
        try:
            stopped, mirror = work / "stopped", work / "mirror"
            shutil.copytree(self.suite.template, stopped, symlinks=True)
            shutil.copytree(stopped / "drive_c", mirror / "drive_c", symlinks=True)
            self.suite.run(stopped, first, SKUPDATE_KILL_AFTER=point, SKUPDATE_DURABLE=mirror)
            problems = []
            # Every file, the journal too, is on the disk before its new name is.
            for source, to in unflushed_renames(stopped, mirror):
                problems.append("renamed before its data was flushed: %s -> %s" % (source, to))
            states, dirty = build_states(stopped, mirror, work)
            self.count(states=len(states), dirty=dirty)
            for state, prefix in states:
                problems += ["%s: %s" % (state, p) for p in self.rerun_problems(prefix, mode)]
            return problems
        finally:
            shutil.rmtree(work, ignore_errors=True)


def suite_powerloss(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-powerloss-"))
    try:
        power = PowerLoss(args, base)
        cases, covered = [], {}
        for mode in ("yes", "silent"):
            operations = power.suite.expected[MODES[mode][0]]["log"]
            points, groups = choose_points(power.suite, operations, args.power_points)
            cases += [{"mode": mode, "point": k} for k in points]
            chosen = set(points)
            for group, at in groups.items():
                covered.setdefault(group, [0, 0])
                covered[group][0] += len(at)
                covered[group][1] += len(chosen.intersection(at))
        taken = [g for g in covered if covered[g][1]]
        kinds = sorted({"%s (%s)" % (g[1].split()[1], g[0]) for g in taken
                        if g[1].startswith("entry ") and g[0] in ("rename", "delete")})
        journal = sorted({"%s %s" % (g[0], g[1].split()[1]) for g in taken
                          if g[1].startswith("journal ")})
        print("points: %d (yes %d, silent %d); the change of each kind of entry among them: %s; "
              "the journal's operations among them: %s"
              % (len(cases), sum(c["mode"] == "yes" for c in cases),
                 sum(c["mode"] == "silent" for c in cases), ", ".join(kinds), ", ".join(journal)))
        reached = sum(1 for total, taken in covered.values() if taken)
        print("groups of changing operations with a point: %d of %d" % (reached, len(covered)))
        missing = ["%s %s" % (operation, what) for operation, what in REQUIRED if not any(
            g[0] == operation and g[1].startswith(what) and covered[g][1] for g in covered)]
        failed = run_cases(args.jobs, cases, power.case,
                           lambda case: "power loss before operation %(point)d (%(mode)s)" % case)
        if missing:
            failed += 1
            print("FAIL the update's operations lack: %s" % ", ".join(missing))
        counts = power.counts
        print("power-loss states tried: %d (unflushed files cut or lost: %d); updater runs on "
              "them: %d, of which a second run: %d" % (counts["states"], counts["dirty"],
                                                       counts["runs"], counts["second runs"]))
        print("%d passed, %d failed" % (len(cases) - min(failed, len(cases)), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
