"""The chains suite: one update made for two builds in the field, where a file
differs between them and is shipped as a chain (a patch of the second build's
version into the first's, then the first's patch to the new), applied by the
host updater on an installation of each build.

The builds are the sample's old tree (A, build 612) and an earlier release (B,
build 611, old_releases.py), each with a large "SkBig.dll": B's has bytes
inserted and removed against A's, so the first patch cannot rebuild from A's
file and is done there because the file already holds its result. Wizard.dat
is a chain too, and Flyer 1.tpl (B's is the new one already) a single patch
done where the file is new.

On each tree:
  uninterrupted  the new trees byte for byte, status "CurStat=3", no message,
                 and the backup copy of SkBig.dll is that build's own file;
  killed         killed after each file operation in the run's chain work (and
                 the ones around it; at most --kill-points of them over both
                 builds, spread evenly), then run again: the new trees exactly;
  held           a later file held by another process: the run fails and puts
                 back every file, ending at that build's own bytes;
  undo           "-undo" after an update with a backup puts back that build's
                 own bytes, also for the file patched twice.
"""
import pathlib
import random
import shutil
import subprocess
import tempfile

from common import (INSTALL, JOURNAL, TEMPLATES, WORK, check_equal, files_under, messages, run,
                    run_cases, status)
from converge import hold
from kills import SAMPLE, edited, machine, random_bytes
from machine import host_path, install
from old_releases import write_release

SILENT = ("-s", "")
BACKUP = ("", "yes")
UNDO_YES = ("-undo", "yes")
BIG = "SkBig.dll"


def make_trees(folder):
    rng = random.Random(34)
    a, b, new = folder / "A", folder / "B", folder / "new"
    shutil.copytree(SAMPLE / "old", a)
    write_release("611", b)
    shutil.copytree(SAMPLE / "new", new)
    big = random_bytes(rng, 300000)
    (a / "Sketra 9" / BIG).write_bytes(big)
    (b / "Sketra 9" / BIG).write_bytes(edited(rng, big))
    (new / "Sketra 9" / BIG).write_bytes(edited(rng, big))
    return a, b, new


def build(tools, folder):
    a, b, new = make_trees(folder)
    update = folder / "update"
    subprocess.run([tools.skpack, "build", "--old", str(a), "--old", str(b), "--new", str(new),
                    "--layout", str(SAMPLE / "layout.txt"),
                    "--descriptor-template", str(SAMPLE / "descriptor.ini"),
                    "--filelist-template", str(SAMPLE / "filelist-template.ini"),
                    "-o", str(update)], check=True, capture_output=True)
    filelist = (update / "filelist.ini").read_bytes().decode("latin-1")
    for name in (BIG, "Wizard.dat"):
        count = filelist.count("Dest=%s\r\n" % name)
        assert count == 2, "%s has %d entries, not a chain of two:\n%s" % (name, count, filelist)
    updater = folder / "skupdate"
    subprocess.run([tools.skpack, "embed", "--stub", tools.stub, "--update", str(update),
                    "-o", str(updater)], check=True)
    return {"A": a, "B": b}, new, str(updater)


class Chains:
    def __init__(self, args, base):
        self.base = base
        self.olds, self.new, self.updater = build(args, base)
        self.templates = {}
        for name, old in self.olds.items():
            template = base / ("template-" + name)
            template.mkdir()
            install(template, machine(old))
            self.templates[name] = template
        # The operations of an uninterrupted silent run on each tree.
        self.operations = {}
        for name in self.olds:
            prefix = self.prefix(name, "probe")
            log = prefix / "operations.log"
            self.run(prefix, SILENT, SKUPDATE_FAULT_LOG=log)
            self.operations[name] = log.read_text().splitlines()

    def prefix(self, tree, case):
        prefix = self.base / ("case-%s-%s" % (tree, case.replace(" ", "-")))
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.copytree(self.templates[tree], prefix, symlinks=True)
        return prefix

    def run(self, prefix, mode, **extra):
        args, answers = mode
        shown = len(messages(prefix))
        result = run(self.updater, prefix, args=[args] if args else [], SKUPDATE_ANSWERS=answers,
                     **extra)
        return result, messages(prefix)[shown:]

    def trees(self, tree, which):
        old = self.olds[tree]
        root = old if which == "old" else self.new
        return {INSTALL: (root / "Sketra 9", root / "Sketra 9"),
                TEMPLATES: (root / "Templates", root / "Templates")}

    def finished_problems(self, prefix, tree):
        problems = check_equal(prefix, self.trees(tree, "new"), ignore=("Backup", "DATA"))
        if host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("the journal is still in the install folder")
        if status(prefix) != "CurStat=3":
            problems.append("the status is %r" % status(prefix))
        return problems

    def kill_points(self, tree, most):
        """The operations that touch the chained files, and two around each;
        at most `most` of them, spread evenly over the chained work."""
        operations = self.operations[tree]
        touching = [i for i, line in enumerate(operations, 1)
                    if BIG in line or "Wizard.dat" in line]
        points = set()
        for i in touching:
            points.update((i - 1, i, i + 1))
        points = sorted(p for p in points if 1 <= p < len(operations))
        if len(points) > most > 0:
            points = sorted({points[k * len(points) // most] for k in range(most)})
        return points

    def case(self, case):
        tree, kind, point = case
        prefix = self.prefix(tree, "%s-%s" % (kind, point))
        if kind == "uninterrupted":
            result, shown = self.run(prefix, BACKUP)
            problems = self.finished_problems(prefix, tree)
            if shown != ["Sketra Updater: Do you want to backup your existing Sketra? [Yes]",
                         "Started: %s\\Sketra9.exe Sketra9.exe" % INSTALL]:
                problems.append("showed %r" % shown)
            copy = host_path(prefix, INSTALL + "\\Backup\\" + BIG).read_bytes()
            if copy != (self.olds[tree] / "Sketra 9" / BIG).read_bytes():
                problems.append("the backup copy of %s is not the build's own" % BIG)
            log = host_path(prefix, INSTALL + "\\Backup\\Log.txt").read_text(encoding="latin-1")
            if log.count("File:%s on " % BIG) != 1:
                problems.append("Log.txt names %s %d times" % (BIG, log.count("File:" + BIG)))
            return problems
        if kind == "killed":
            result, _ = self.run(prefix, SILENT, SKUPDATE_KILL_AFTER=point)
            if result.returncode != -9:
                return ["the run was not killed after operation %d" % point]
            result, shown = self.run(prefix, SILENT)
            problems = self.finished_problems(prefix, tree)
            if shown:
                problems.append("the run after the kill showed %r" % shown)
            return problems
        if kind == "held":
            with hold(host_path(prefix, INSTALL + "\\Sketra Tools\\Airbrush.skt")):
                result, shown = self.run(prefix, SILENT)
            problems = check_equal(prefix, self.trees(tree, "old"),
                                   ignore=("Backup", "DATA", JOURNAL))
            if not status(prefix).startswith("CurStat=4 ErrorCode="):
                problems.append("the status is %r" % status(prefix))
            journal = host_path(prefix, INSTALL + "\\" + JOURNAL).read_bytes()
            if b"\r\nrolledback 0 *" not in journal:
                problems.append("the journal does not record a whole rollback")
            return problems
        # undo
        self.run(prefix, BACKUP)
        problems = self.finished_problems(prefix, tree)
        result, shown = self.run(prefix, UNDO_YES)
        problems += check_equal(prefix, self.trees(tree, "old"), ignore=("Backup", "DATA"))
        if status(prefix) != "CurStat=5 Undo=1":
            problems.append("the undo recorded %r" % status(prefix))
        return problems


def suite_chains(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-chains-"))
    try:
        chains = Chains(args, base)
        cases = []
        for tree in chains.olds:
            cases += [(tree, "uninterrupted", 0), (tree, "held", 0), (tree, "undo", 0)]
            cases += [(tree, "killed", point)
                      for point in chains.kill_points(tree, args.kill_points // len(chains.olds))]
        failed = run_cases(args.jobs, cases, chains.case, lambda case: "%s %s %s" % case)
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
