"""The kills suite: a realistic update is killed (SIGKILL) at every stage and
run again until it finishes; the result must be exactly that of a run that was
never interrupted.

The update is the sample's (its main executable changes, so a run after a kill
must recognise its own unfinished update), with larger files added so that
timed kills land inside the file work: patches that insert and delete bytes (a
patch applied twice fails its checksum), replaced, added and deleted files in
Core, Tools, Template and Tutorial, and a file added in folders no old tree has
("Plugins\\Sub"), and random bytes SZDD cannot make smaller, which the update
stores as they are: a replaced file and a patch of random edits.

Each case kills a first run after its k-th file operation or at a random time,
sometimes kills the run after it too, and then runs once more. Cases differ in
the answers: backup Yes in every run, silent runs (no backup), Yes then No, and
No then Yes. After the last run: the installation and the templates are the new
trees byte for byte; the journal has left the install folder; the status is
"CurStat=3" without "ErrorCode"; that run showed exactly the messages of an
uninterrupted run with its answers and wrote no "RegLog.txt"; the backup folder
holds only originals (with backup Yes in every run: exactly the copies of an
uninterrupted run) and its "Log.txt" lost no line.
"""
import pathlib
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time

from common import (INSTALL, JOURNAL, NOT_UPDATABLE, ORIGINALS, TEMPLATES, UP_TO_DATE, WORK, check_equal,
                    check_old_or_new, environment, files_under, messages, run, run_cases)
from machine import ROOT, host_path, install

# The install folder's write probe: the host's is left by a kill between its
# create and its delete (Windows deletes its probe on close), and the next run's
# probe removes it.
PROBE = "SKUpdate Probe.tmp"
SAMPLE = ROOT / "resources/sample"

# How each run of a case answers: the arguments and the answers to the boxes.
MODES = {
    "yes": (("", "yes"), ("", "yes")),
    "silent": (("-s", ""), ("-s", "")),
    "yes-then-no": (("", "yes"), ("", "no")),
    "no-then-yes": (("", "no"), ("", "yes")),
}


def random_bytes(rng, size):
    return bytes(rng.getrandbits(8) for _ in range(size // 8)) * 8


def edited(rng, data):
    """data with bytes changed, inserted and deleted here and there."""
    out = bytearray(data)
    for _ in range(12):
        at = rng.randrange(len(out))
        what = rng.randrange(3)
        if what == 0:
            out[at:at + 16] = random_bytes(rng, 16)
        elif what == 1:
            out[at:at] = random_bytes(rng, rng.randrange(8, 400))
        else:
            del out[at:at + rng.randrange(8, 400)]
    return bytes(out)


def make_trees(folder, seed=5, shared_name=False):
    """The sample's old and new trees with larger files added. shared_name:
    also a changed "License.txt" in Tutorial, whose backup copy shares its name
    with the install folder's."""
    rng = random.Random(seed)
    old, new = folder / "old", folder / "new"
    shutil.copytree(SAMPLE / "old", old)
    shutil.copytree(SAMPLE / "new", new)
    plan = [  # (folder in the trees, name, what happens to it)
        ("Sketra 9", "SkPaint.dll", "patch"), ("Sketra 9", "SkBrush.dll", "patch"),
        ("Sketra 9", "SkColor.dll", "replace"), ("Sketra 9", "SkNew.dll", "add"),
        ("Sketra 9", "SkOld.dll", "delete"),
        ("Sketra 9/Sketra Tools", "Brushes.dat", "patch"),
        ("Sketra 9/Sketra Tools", "Stamp.skt", "add"),
        ("Sketra 9/Sketra Tools", "Legacy.skt", "delete"),
        ("Sketra 9/Tutorial", "Lesson 3.txt", "add"), ("Sketra 9/Tutorial", "Intro.bin", "patch"),
        ("Sketra 9/Tutorial", "Old Lesson.txt", "delete"),
        ("Templates", "Poster 3.tpl", "add"), ("Templates", "Card 4.tpl", "replace"),
        # A new file two folders down that no old tree has: the updater makes them.
        ("Sketra 9/Plugins/Sub", "Filter.dll", "add"),
    ]
    if shared_name:
        plan.append(("Sketra 9/Tutorial", "License.txt", "replace"))
    for sub, name, kind in plan:
        data = random_bytes(rng, rng.randrange(60000, 400000))
        if kind != "add":
            (old / sub / name).write_bytes(data)
        if kind == "patch":
            (new / sub / name).write_bytes(edited(rng, data))
        elif kind in ("replace", "add"):
            (new / sub).mkdir(parents=True, exist_ok=True)
            (new / sub / name).write_bytes(random_bytes(rng, rng.randrange(60000, 300000)))
    scene = rng.randbytes(150000)
    (old / "Sketra 9" / "Scene.pak").write_bytes(scene)
    edited_scene = bytearray(scene)
    for at in range(0, len(scene) - 1024, 16384):  # 1 KiB of new random bytes every 16 KiB
        edited_scene[at:at + 1024] = rng.randbytes(1024)
    (new / "Sketra 9" / "Scene.pak").write_bytes(bytes(edited_scene))
    (old / "Sketra 9" / "Video.bin").write_bytes(rng.randbytes(90000))
    (new / "Sketra 9" / "Video.bin").write_bytes(rng.randbytes(100000))
    return old, new


# The entries whose packed file the update stores as it is, not in SZDD.
STORED_AS_IS = {"Scene.pak": "1", "Video.bin": "4"}  # destination: flag (a patch, a replace)


def stored_as_is(update):
    """The destinations (with their flags) of the entries whose packed file
    the update's store holds without the SZDD magic."""
    text = (update / "filelist.ini").read_text(encoding="latin-1")
    keys = dict(re.findall(r"^(File\d+\w+)=(.*?)\r?$", text, re.M))
    data, records, offset = (update / "store.bin").read_bytes(), [], 0
    while offset < len(data):
        length = int.from_bytes(data[offset:offset + 4], "little")
        records.append(data[offset + 4:offset + 4 + length])
        offset += 4 + length
    found = {}
    for key, destination in keys.items():
        if not key.endswith("Dest"):
            continue
        number = key[4:-4]
        cab = keys.get("File%sCAB" % number, "")
        index = int(cab[4:-4]) - 2 if re.fullmatch(r"temp\d+\.cab", cab) else -1
        if 0 <= index < len(records) and not records[index].startswith(b"SZDD\x88\xf0\x27\x33"):
            found[destination] = keys["File%sFlag" % number]
    return found


def build_update(skpack, old, new, update):
    """skpack build of the trees with the sample's layout and templates."""
    subprocess.run([skpack, "build", "--old", str(old), "--new", str(new),
                    "--layout", str(SAMPLE / "layout.txt"),
                    "--descriptor-template", str(SAMPLE / "descriptor.ini"),
                    "--filelist-template", str(SAMPLE / "filelist-template.ini"),
                    "-o", str(update)], check=True, capture_output=True)


def make_update(tools, folder, shared_name=False):
    old, new = make_trees(folder, shared_name=shared_name)
    update = folder / "update"
    build_update(tools.skpack, old, new, update)
    filelist = (update / "filelist.ini").read_text(encoding="latin-1")
    assert "Flag=1" in filelist and "Flag=3" in filelist and "Flag=4" in filelist, filelist
    as_is = stored_as_is(update)
    assert all(as_is.get(name) == flag for name, flag in STORED_AS_IS.items()), as_is
    updater = folder / "skupdate"
    subprocess.run([tools.skpack, "embed", "--stub", tools.stub, "--update", str(update),
                    "-o", str(updater)], check=True)
    return old, new, str(updater)


def journal_order_problems(operations):
    """In the operation log of a run: every change of an installed file (the
    rename of its new file onto it, or its delete) comes after the journal's
    "entry" record was written and then flushed, and the journal's "done"
    record follows it before the next change (the log names the first word a
    write carries after a tab). A change's rename is not written through: the
    journal is flushed after the last one before any original kept for a
    put-back is let go."""
    problems, recorded, flushed, changes = [], False, False, 0
    pending_done = None
    unflushed_change = None  # the line of a change no journal flush has followed yet
    for number, line in enumerate(operations, 1):
        operation, _, rest = line.partition(" ")
        path, _, word = rest.partition("\t")
        is_journal = JOURNAL in path.replace("/", "\\").split("\\")[-1]
        if is_journal and operation == "write" and word == "entry":
            recorded, flushed = True, False
        elif is_journal and operation == "write" and word == "done":
            pending_done = None
        elif is_journal and operation == "flush":
            flushed = flushed or recorded
            unflushed_change = None
        installed = path.startswith(INSTALL + "\\") or path.startswith(TEMPLATES + "\\")
        kept = "\\%s\\" % ORIGINALS in path  # an original kept, or let go at the end
        change = installed and not is_journal and not kept and "\\Backup\\" not in path and (
            (operation == "rename" and path.endswith("Temp")) or operation == "delete")
        if change and operation == "delete" and path.endswith("Temp"):
            change = False
        if kept and operation == "delete" and unflushed_change:
            problems.append("line %d: %s before a flush of the journal took the change of line %d "
                            "to the disk" % (number, line, unflushed_change))
            unflushed_change = None
        if change:
            changes += 1
            if not (recorded and flushed):
                problems.append("line %d: %s without a flushed entry record before it" % (number, line))
            if pending_done:
                problems.append("line %d: %s before the change of line %d was marked done"
                                % (number, line, pending_done))
            recorded, flushed, pending_done = False, False, number
            unflushed_change = number
    if pending_done:
        problems.append("line %d: the last change was never marked done" % pending_done)
    if changes == 0:
        problems.append("no change of an installed file in the log")
    return problems


def machine(old):
    return {"registry": {
        "HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command":
            {"@": "\"C:\\Program Files\\Sketra 9\\Sketra9.exe\" \"%1\""},
        "HKEY_LOCAL_MACHINE\\Software\\Orvane\\Sketra 8\\Template": {"Tpl_Dir": "C:\\Templates"}},
        "files": {INSTALL: {"tree": str(old / "Sketra 9")}, TEMPLATES: {"tree": str(old / "Templates")}},
        "windows": []}


class Suite:
    def __init__(self, args, base, shared_name=False):
        self.args, self.base = args, base
        self.old, self.new, self.updater = make_update(args, base, shared_name)
        self.template = base / "template"
        self.template.mkdir()
        install(self.template, machine(self.old))
        self.trees = {INSTALL: (self.old / "Sketra 9", self.new / "Sketra 9"),
                      TEMPLATES: (self.old / "Templates", self.new / "Templates")}
        # Every destination of this update is a file directly in its section's
        # folder, so its backup copy is named as the file.
        self.originals = {}
        for path in self.old.rglob("*"):
            if path.is_file():
                self.originals.setdefault(path.name, set()).add(path.read_bytes())

    def run(self, prefix, mode_run, **extra):
        args, answers = mode_run
        return run(self.updater, prefix, args=[args] if args else [],
                            SKUPDATE_ANSWERS=answers, **extra)

    def run_showing(self, prefix, mode_run, **extra):
        """A run, and the messages it showed."""
        shown = len(messages(prefix))
        result = self.run(prefix, mode_run, **extra)
        return result, messages(prefix)[shown:]

    def uninterrupted(self):
        """The operation count, duration, messages and backup of runs that are
        never interrupted, for each way of answering."""
        self.expected = {}
        for answers in (("", "yes"), ("", "no"), ("-s", "")):
            prefix = self.base / ("probe" + answers[0] + answers[1])
            shutil.copytree(self.template, prefix)
            log = self.base / ("operations" + answers[0] + answers[1])
            started = time.time()
            result = self.run(prefix, answers, SKUPDATE_FAULT_LOG=log)
            duration = time.time() - started
            problems = self.finished_problems(prefix)
            if result.returncode != 0 or problems:
                raise SystemExit("the uninterrupted run did not complete the update: %s" % problems)
            problems = journal_order_problems(log.read_text().splitlines())
            if problems:
                raise SystemExit("the journal's order is broken: %s" % problems[:5])
            backup = host_path(prefix, INSTALL + "\\Backup")
            copies = files_under(backup) if backup.exists() else {}
            copies.pop("Log.txt", None)
            copies.pop(JOURNAL, None)
            operations = log.read_text().splitlines()
            self.expected[answers] = {"operations": len(operations), "log": operations,
                                      "duration": duration, "messages": messages(prefix),
                                      "copies": copies}

    def finished_problems(self, prefix):
        problems = check_equal(prefix, self.trees, ignore=("Backup", "DATA"))
        if host_path(prefix, INSTALL + "\\" + JOURNAL).exists():
            problems.append("the journal is still in the install folder")
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini").read_bytes()
        if b"[Status]\r\nCurStat=3\r\n" not in descriptor or b"ErrorCode" in descriptor:
            problems.append("the status is not CurStat=3 alone: %r" % descriptor[-80:])
        if host_path(prefix, "C:\\Temp\\RegLog.txt").exists():
            problems.append("RegLog.txt was written")
        return problems

    def ran_to_its_end(self, prefix):
        descriptor = host_path(prefix, WORK + "\\SKUpdate.ini")
        return (not host_path(prefix, INSTALL + "\\" + JOURNAL).exists() and descriptor.exists()
                and b"CurStat=" in descriptor.read_bytes())

    def kill(self, prefix, mode_run, kill_after=None, kill_at=None):
        """True when the kill came before the run ended."""
        if kill_after is not None:
            result = self.run(prefix, mode_run, SKUPDATE_KILL_AFTER=kill_after)
            return result.returncode == -signal.SIGKILL
        args, answers = mode_run
        process = subprocess.Popen([self.updater] + ([args] if args else []),
                                   env=environment(prefix, SKUPDATE_ANSWERS=answers),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(kill_at)
        process.send_signal(signal.SIGKILL)
        return process.wait() == -signal.SIGKILL

    def after_kill_problems(self, prefix):
        """Between runs every file is old or new; the journal, the write probe
        and a file being written beside its target may be there too."""
        problems = check_old_or_new(prefix, self.trees, ignore=("Backup", "DATA", ORIGINALS),
                                             half_written_ok=True,
                                             own_files=(JOURNAL, JOURNAL + "Temp", PROBE))
        return ["after a kill: " + p for p in problems]

    def backup_problems(self, prefix, mode, log_before):
        backup = host_path(prefix, INSTALL + "\\Backup")
        copies = files_under(backup) if backup.exists() else {}
        log = copies.pop("Log.txt", b"")
        copies.pop(JOURNAL, None)
        problems = []
        if not log.startswith(log_before):
            problems.append("Log.txt lost lines")
        for name, data in copies.items():
            if data not in self.originals.get(name, ()):
                problems.append("the backup holds %s, which is not an original" % name)
        if mode == "yes" and copies != self.expected[("", "yes")]["copies"]:
            missing = sorted(set(self.expected[("", "yes")]["copies"]) - set(copies))
            problems.append("the backup differs from an uninterrupted run's (missing %s)" % missing[:5])
        if mode == "silent" and backup.exists():
            problems.append("a silent run made a backup folder")
        return problems

    def case(self, case):
        work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-kill-"))
        try:
            prefix = work / "prefix"
            shutil.copytree(self.template, prefix)
            first, last = MODES[case["mode"]]
            self.kill(prefix, first, kill_after=case.get("kill_after"), kill_at=case.get("kill_at"))
            problems = self.after_kill_problems(prefix)
            if "rekill_after" in case:
                self.kill(prefix, last, kill_after=case["rekill_after"])
                problems += self.after_kill_problems(prefix)
            log = host_path(prefix, INSTALL + "\\Backup\\Log.txt")
            log_before = log.read_bytes() if log.exists() else b""
            shown_before = len(messages(prefix))
            # A kill after the run recorded its status and closed its journal
            # came too late to interrupt anything: the update is finished, and
            # running it again says the installation is up to date.
            finished = self.ran_to_its_end(prefix)
            result = self.run(prefix, last)
            if result.returncode != 0:
                problems.append("the last run ended with %d" % result.returncode)
            problems += self.finished_problems(prefix)
            shown = messages(prefix)[shown_before:]
            expected = [UP_TO_DATE] if finished else self.expected[last]["messages"]
            if shown != expected:
                problems.append("the last run showed %r, expected %r" % (shown, expected))
            problems += self.backup_problems(prefix, case["mode"], log_before)
            return problems
        finally:
            shutil.rmtree(work, ignore_errors=True)


def files_but_the_log(prefix):
    """The machine's files, but the run's log, which every run adds to."""
    return {name: data for name, data in files_under(prefix / "drive_c").items()
            if not name.startswith("Temp/SKUpdate.log")}


def other_update_problems(suite, fraction):
    """Another updater (the sample's, which knows the old main executable) on an
    installation this update left half done: while the main executable is still
    the old build it runs, whatever this update's journal says (no update
    blocks another for good), and this update's journal (of a run without
    backup) gives way to its own; once the main executable is this update's new
    build the other updater refuses it and changes nothing."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-other-"))
    try:
        prefix = work / "prefix"
        shutil.copytree(suite.template, prefix)
        total = suite.expected[("-s", "")]["operations"]
        suite.kill(prefix, ("-s", ""), kill_after=int(total * fraction))
        before = files_but_the_log(prefix)
        journal = host_path(prefix, INSTALL + "\\" + JOURNAL)
        if not journal.exists():
            return ["no unfinished journal after a kill at %d%%" % (fraction * 100)]
        executable = host_path(prefix, INSTALL + "\\Sketra9.exe").read_bytes()
        still_old = executable == (suite.old / "Sketra 9" / "Sketra9.exe").read_bytes()
        shown_before = len(messages(prefix))
        run(suite.args.updater, prefix, args=["-s"])
        problems = []
        shown = messages(prefix)[shown_before:]
        status = host_path(prefix, WORK + "\\SKUpdate.ini")
        status = status.read_text(encoding="latin-1") if status.exists() else ""
        if still_old:
            if NOT_UPDATABLE in shown or "CurStat=" not in status:
                problems.append("another updater that knows the build did not run: %r" % shown)
            if journal.exists():
                problems.append("the half-done update's journal blocks the other update's")
            strays = [p for p in files_under(prefix / "drive_c") if p.endswith("Temp")]
            if strays:
                problems.append("half-made files left: %r" % strays)
        else:
            if shown != [NOT_UPDATABLE]:
                problems.append("another updater showed %r" % shown)
            if files_but_the_log(prefix) != before:
                problems.append("another updater changed files")
        return ["kill at %d%% (%s main executable): %s"
                % (fraction * 100, "old" if still_old else "new", p) for p in problems]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def suite_kills(args):
    base = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-kills-"))
    try:
        suite = Suite(args, base)
        suite.uninterrupted()
        rng = random.Random(11)
        cases = []
        for mode, points, timed in (("yes", args.kill_points, args.timed_kills),
                                    ("silent", args.kill_points, args.timed_kills),
                                    ("yes-then-no", args.kill_points // 4, 0),
                                    ("no-then-yes", args.kill_points // 4, 0)):
            first = MODES[mode][0]
            total = suite.expected[first]["operations"]
            step = max(1, total // points)
            cases += [{"mode": mode, "kill_after": k} for k in range(1, total + 1, step)]
            cases += [{"mode": mode, "kill_at": rng.uniform(0, suite.expected[first]["duration"])}
                      for _ in range(timed)]
        # Some reruns are killed too.
        for case in rng.sample(cases, len(cases) // 6):
            case["rekill_after"] = rng.randrange(1, suite.expected[MODES[case["mode"]][1]]["operations"])
        kills = len(cases) + sum("rekill_after" in c for c in cases)
        print("operations of an uninterrupted run: %s; %d cases, %d kills"
              % (", ".join("%s%s %d" % (a[0] or "", a[1], e["operations"])
                           for a, e in suite.expected.items()), len(cases), kills))
        failed = run_cases(args.jobs, cases, suite.case, lambda case: "kill %s" % case)
        for fraction in (0.1, 0.5):
            problems = other_update_problems(suite, fraction)
            failed += bool(problems)
            for problem in problems:
                print("FAIL " + problem)
        for mode in MODES:
            mine = [c for c in cases if c["mode"] == mode]
            print("  %s: %d cases, %d kills" % (mode, len(mine), len(mine) + sum("rekill_after" in c for c in mine)))
        print("another updater on the half-updated installation: 2 cases")
        print("cases failed: %d of %d" % (failed, len(cases) + 2))
        print("%d passed, %d failed" % (len(cases) + 2 - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(base, ignore_errors=True)
