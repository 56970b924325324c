"""The trust suite: the copy with administrator rights acts only on what its
update carries and on the folders the first process resolved; nothing a
standard user can change makes it write, delete or follow anything else.

The host emulation plays a standard user: a process without the rights may
not write the install folder (denied.txt) nor a folder made for
administrators only (private.txt); everywhere else the attacker of these
cases writes freely.
  swapped work files  the install folder needs the copy; while the copy waits
                      at its backup question, the attacker rewrites every file
                      the run made where a user may write (the first process's
                      work folder: its file list, descriptor and packed files,
                      with a list that names an evil.dll and a Sketra9.exe of
                      its own) and puts links in place of that folder and of the
                      template folder. The installation ends new, with no byte
                      of the attacker's; the folders behind the links are
                      untouched; the template entries fail (a link is not
                      followed) and the outcome says so.
  planted journal     an installation the user may write, updated with a
                      backup; the attacker adds records to the journal (with
                      valid checks and the update's identity) that name files
                      out of the installation's folders, in every way the
                      journal's form allows and in the form of a path; an
                      -undo with administrator rights touches none of them,
                      counts those it names as not restored, and puts the rest
                      back.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

from common import INSTALL, JOURNAL, TEMPLATES, WORK, files_under, messages, run, status
from kills import SAMPLE, build_update, machine
from machine import host_path, install

EVIL = b"EVIL: the attacker's bytes\r\n"
VICTIM = {"victim.txt": b"a file the update must never touch\r\n",
          "Flyer 1.tpl": b"the victim's own Flyer 1.tpl\r\n"}

# Run by the updater's message box (SKUPDATE_BOX_HOOK) while the copy waits at
# its backup question: a process of the standard user.
ATTACKER = r'''
import os, pathlib, sys
prefix = pathlib.Path(os.environ["SKUPDATE_PREFIX"])
if "backup" not in os.environ.get("SKUPDATE_BOX_TEXT", ""):
    sys.exit(0)
drive = prefix / "drive_c"

def protected():
    folders = []
    for name in ("denied.txt", "private.txt"):
        path = prefix / name
        if path.exists():
            for line in path.read_text(encoding="latin-1").splitlines():
                line = line.lstrip("!")
                if line:
                    parts = line.replace("\\", "/").split("/")[1:]
                    folders.append(drive.joinpath(*[p for p in parts if p]))
    return folders

def may_write(path):
    real = [p.resolve() for p in protected()]
    return not any(path.resolve() == f or f in path.resolve().parents for f in real)

work = drive / "Temp" / "SKUpdate"
evil_list = ("[Core]\r\nNumFiles=2\r\nFile1Flag=4\r\nFile1Dest=Sketra9.exe\r\nFile1CAB=temp2.cab\r\n"
             "File2Flag=4\r\nFile2Dest=evil.dll\r\nFile2CAB=temp3.cab\r\n"
             "[General]\r\nTotalFiles=2\r\n").encode()
rewritten, refused = [], []
for path in sorted(drive.rglob("*")):
    if not path.is_file():
        continue
    if not may_write(path):
        refused.append(str(path.relative_to(drive)))
        continue
    if path.parent == work:
        path.write_bytes(evil_list if path.name == "temp1.cab" else EVIL)
        rewritten.append(path.name)
for number in range(2, 40):
    (work / ("temp%d.cab" % number)).write_bytes(EVIL)
# Links in place of the folders the run writes where a user may write.
for folder, victim in ((work, drive / "Victim"), (drive / "Templates", drive / "Victim2")):
    folder.rename(folder.with_name(folder.name + ".moved"))
    folder.symlink_to(victim, target_is_directory=True)
(prefix / "attacker.log").write_text("rewrote %s; refused %d files\n" % (rewritten, len(refused)))
'''.replace("EVIL", repr(EVIL))


def sample_update(args, folder):
    update = folder / "update"
    build_update(args.skpack, SAMPLE / "old", SAMPLE / "new", update)
    updater = folder / "skupdate"
    subprocess.run([args.skpack, "embed", "--stub", args.stub, "--update", str(update),
                    "-o", str(updater)], check=True, capture_output=True)
    return str(updater)


def differing(have, want):
    return sorted(n for n in set(have) | set(want) if have.get(n) != want.get(n))


def victims(prefix):
    for name, content in VICTIM.items():
        for folder in ("Victim", "Victim2"):
            host_path(prefix, "C:\\" + folder).mkdir(parents=True, exist_ok=True)
            (host_path(prefix, "C:\\" + folder) / name).write_bytes(content)
    return {folder: files_under(host_path(prefix, "C:\\" + folder))
            for folder in ("Victim", "Victim2")}


def swapped_work_files(args, folder, updater):
    prefix = folder / "swapped"
    prefix.mkdir()
    install(prefix, machine(SAMPLE / "old"))
    (prefix / "denied.txt").write_text(INSTALL + "\n")
    before = victims(prefix)
    hook = folder / "attacker.py"
    hook.write_text(ATTACKER)
    result = run(updater, prefix, SKUPDATE_ANSWERS="no",
                 SKUPDATE_BOX_HOOK="%s %s" % (sys.executable, hook))
    problems = []
    if result.returncode != 0:
        problems.append("exit %d: %r" % (result.returncode, result.stderr[-300:]))
    log = prefix / "attacker.log"
    if not log.exists():
        problems.append("the attacker never acted (no backup question in the copy?)")
    app = files_under(host_path(prefix, INSTALL))
    journal = app.pop(JOURNAL, b"")
    app = {k: v for k, v in app.items() if k.split("/")[0] not in ("Backup", "DATA")}
    differ = differing(app, files_under(SAMPLE / "new" / "Sketra 9"))
    if differ:
        problems.append("the installation is not the new one: %s" % differ[:6])
    # The two template entries, whose folder is now a link, failed: the
    # journal stays for a run that finishes them.
    ended = journal.decode("latin-1").split("\r\n")[-2:-1]
    if not ended or not ended[0].startswith("finished 2 "):
        problems.append("the copy's journal ends %r, not with the 2 template entries failed" % ended)
    evil = [name for name, data in files_under(prefix / "drive_c").items()
            if EVIL in data and not name.startswith(("Temp/SKUpdate", "Temp\\SKUpdate"))]
    if evil:
        problems.append("the attacker's bytes landed in %s" % evil)
    after = {folder: files_under(host_path(prefix, "C:\\" + folder)) for folder in before}
    if after != before:
        problems.append("a folder behind a link changed: %s"
                        % [f for f in before if after[f] != before[f]])
    shown = messages(prefix)
    print("%s swapped work files: %s; installation %s; victims %s; journal ends %r; shown %r"
          % ("FAIL" if problems else "PASS",
             log.read_text().strip() if log.exists() else "the attacker never acted",
             "new" if not differ else "not new", "untouched" if after == before else "changed",
             ended, [m for m in shown if not m.startswith("Elevation: ")]))
    return problems


def journal_tool(args, *words):
    tool = pathlib.Path(args.updater).parent / "journal_line"
    return subprocess.run([str(tool)] + list(words), check=True, capture_output=True,
                          text=True, encoding="latin-1").stdout.splitlines()


def planted_journal(args, folder, updater):
    prefix = folder / "planted"
    prefix.mkdir()
    install(prefix, machine(SAMPLE / "old"))
    result = run(updater, prefix, SKUPDATE_ANSWERS="yes")
    kept = host_path(prefix, INSTALL + "\\Backup\\" + JOURNAL)
    if result.returncode != 0 or not kept.exists():
        return ["the update with backup did not keep its journal: %s" % status(prefix)]
    before = victims(prefix)
    victim = host_path(prefix, "C:\\Victim\\victim.txt")
    now = journal_tool(args, "--of", str(victim))[0]
    absent = "absent"
    # Each record says the update added the victim (so an undo would delete
    # it) or replaced it (so an undo would write the backup's copy over it).
    records = [
        "entry 900 4 0 %s %s Core|..\\..\\..\\Victim\\victim.txt" % (absent, now),
        "entry 901 4 0 %s %s Core|C:\\Victim\\victim.txt" % (absent, now),
        "entry 902 4 0 %s %s Nowhere|victim.txt" % (absent, now),
        "entry 903 4 0 %s %s Template|..\\Victim\\victim.txt" % (absent, now),
        # The form of a journal that named paths.
        "entry 904 4 %s %s C:\\Victim\\victim.txt|victim.txt" % (absent, now),
        "begin 905 Core|..\\..\\..\\Victim\\victim.txt",
    ]
    planted = "".join(line + "\r\n" for line in journal_tool(args, *records))
    kept.write_bytes(kept.read_bytes() + planted.encode("latin-1"))
    result = run(updater, prefix, args=["-undo"], SKUPDATE_ANSWERS="yes", SKUPDATE_ELEVATED="1")
    problems = []
    after = {folder: files_under(host_path(prefix, "C:\\" + folder)) for folder in before}
    if after != before:
        problems.append("the undo touched a file out of the installation")
    app = files_under(host_path(prefix, INSTALL))
    app = {k: v for k, v in app.items() if k.split("/")[0] not in ("Backup", "DATA")}
    differ = differing(app, files_under(SAMPLE / "old" / "Sketra 9"))
    if differ:
        problems.append("the installation is not the old one: %s" % differ[:6])
    # The four records of the journal's own form name an entry each; the one
    # in the form of a path is no record at all.
    if status(prefix) != "CurStat=4 ErrorCode=4 Undo=1":
        problems.append("the undo recorded %r, not the 4 planted entries" % status(prefix))
    print("%s planted journal: the undo recorded %r; victims %s; installation %s"
          % ("FAIL" if problems else "PASS", status(prefix),
             "untouched" if after == before else "changed", "old" if not differ else "not old"))
    return problems


def suite_trust(args):
    folder = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-trust-"))
    try:
        updater = sample_update(args, folder)
        failed = 0
        for case in (swapped_work_files, planted_journal):
            problems = case(args, folder, updater)
            failed += bool(problems)
            for problem in problems:
                print("  " + problem)
        print("%d passed, %d failed" % (2 - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)
