"""What the reliability suites share: the sample installation's places, the
updater's messages, running the host updater on a prefix, and the checks that
every file is its old or its new version."""
import concurrent.futures
import json
import os
import subprocess

from machine import ROOT, host_path

INSTALL = "C:\\Program Files\\Sketra 9"
# Its folder above, which only administrators may change on a machine as it
# comes: what proves the installation protected.
PROGRAM_FILES = "C:\\Program Files"
TEMPLATES = "C:\\Templates"
WORK = "C:\\Temp\\SKUpdate"
JOURNAL = "SKUpdate Journal.txt"
# Beside the journal while an update goes on: the originals of what it changed.
ORIGINALS = "SKUpdate Originals"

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
# The same update run again over the build it made.
UP_TO_DATE = "Sketra Updater: Sketra is already up to date."
CANNOT_RECORD = ("Sketra Updater: The Sketra updater could not record its work in the Sketra "
                 "folder. Nothing was changed.")
# The end of a run whose entries failed, after what it changed was put back:
# each of these texts begins so; and the one when some could not be put back.
NOT_UPDATED = "Sketra Updater: Sketra could not be updated: "
# A put-back that left files: the count, the first file left and why.
NOT_PUT_BACK = ("Sketra Updater: %d files of Sketra could not be put back, among them %s: %s. "
                "Sketra was not started: it may be neither the version it was nor the new one. "
                "The updater's log names each file and why.")
NOT_RESTORED_END = " The updater's log names each file and why."
# The work folder not prepared: CANNOT_PREPARE, or, when the system gave a
# reason, its text between these two.
CANNOT_PREPARE = ("Sketra Updater: The Sketra updater could not prepare its work folder "
                  "C:\\Temp\\SKUpdate\\. Nothing was changed.")
CANNOT_PREPARE_WHY = ("Sketra Updater: The Sketra updater could not prepare its work folder "
                      "C:\\Temp\\SKUpdate\\: ", ". Nothing was changed.")


def as_cannot_prepare(message):
    """A work folder message with the system's reason, as CANNOT_PREPARE."""
    start, end = CANNOT_PREPARE_WHY
    return CANNOT_PREPARE if message.startswith(start) and message.endswith(end) else message


def environment(prefix, **extra):
    env = dict(os.environ, SKUPDATE_PREFIX=str(prefix), SKUPDATE_FAST_SLEEP="1")
    for name in ("SKUPDATE_FAULT", "SKUPDATE_FAULT_LOG", "SKUPDATE_KILL_AFTER", "SKUPDATE_ANSWERS",
                 "SKUPDATE_OPEN_FILE", "SKUPDATE_DURABLE"):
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


def status(prefix, administrator=False):
    """The descriptor's [Status] as one line ("CurStat=4 ErrorCode=2"), or ""
    when the run recorded none. administrator: a run with administrator
    rights that is not the copy, whose descriptor stays in the private work
    folder it made in the system's temporary folder (the last one made)."""
    descriptor = host_path(prefix, WORK + "\\SKUpdate.ini")
    if administrator:
        made = sorted(host_path(prefix, "C:\\Windows\\Temp").glob("SKUpdate-*/SKUpdate.ini"),
                      key=lambda path: path.stat().st_mtime)
        descriptor = made[-1] if made else descriptor.with_name("none")
    text = descriptor.read_bytes().decode("latin-1") if descriptor.exists() else ""
    at = text.find("[Status]\r\n")
    if at < 0:
        return ""
    lines = text[at:].split("\r\n")[1:]
    ends = [n for n, line in enumerate(lines) if line.startswith("[")]
    return " ".join(line for line in lines[:ends[0] if ends else len(lines)] if line)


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


def sample_machine():
    fixtures = json.loads((ROOT / "tests/e2e/scenarios.json").read_text())["fixtures"]
    fixture = fixtures["sample installation"]
    return {"registry": fixture["registry"], "files": fixture["files"], "windows": []}
