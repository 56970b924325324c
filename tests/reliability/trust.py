"""The trust suite: a process with administrator rights (the copy, or a run as
SYSTEM without the copy's marker) reads, writes, deletes, lists and follows
nothing in a folder that a non-administrator can write, and takes no input
from one.

The host emulation plays a standard user: a process without the rights may
not write a folder denied.txt names nor a folder made for administrators only
(private.txt); "C:\\Program Files" and "C:\\Windows" are denied as on a
machine as it comes. Everywhere else the attacker of these cases writes
freely, and so in a "~" folder of denied.txt: its owner denied himself writes
and can take them back.
  swapped work files  the install folder needs the copy; at the copy's first
                      operation on a path a user may write (the emulation's
                      copy hook), a standard-user process rewrites every file
                      the run made where a user may write and puts links in
                      place of the work folder and of the template folder. The
                      copy must never get there: the hook never fires, the
                      installation ends new, the templates new (the first
                      process applied them), the folders behind the links
                      untouched.
  planted journal     an installation the user may write, updated with a
                      backup; the attacker adds records to the journal (with
                      valid checks and the update's identity) that name files
                      out of the installation's folders, in every way the
                      journal's form allows and in the form of a path; an
                      -undo with administrator rights touches none of them,
                      counts those it names as not restored, and puts the rest
                      back.
  the user's folders  "Tpl_Dir" names C:\\Windows\\System32, which only
                      administrators may write: in a folder set handed to the
                      copy by hand, and in the user's own key with a normal run.
                      System32 stays as it was; the installation is updated
                      (the copy handed System32 refuses its run instead).
  machine templates   "Tpl_Dir" in HKEY_LOCAL_MACHINE: C:\\Templates, which users
                      may change, swapped for a link to System32 during a run
                      as SYSTEM, which leaves it (exit 10, its log names each
                      entry); a protected one, updated by the copy.
  the user's install  the user registers a folder of his own (holding a copy of
                      the genuine Sketra9.exe, writes denied by himself) as the
                      installation in his own classes, with "Tpl_Dir" at
                      System32: the update, and -undo with a journal and backup
                      planted there, started normally and handed to the copy by
                      hand, with and without a machine-wide registration. The
                      copy acts on none of them; nothing changes anywhere.
"""
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile

from common import INSTALL, JOURNAL, PROGRAM_FILES, TEMPLATES, WORK, files_under, messages, run, status
from kills import SAMPLE, build_update, machine
from machine import host_path, install

EVIL = b"EVIL: the attacker's bytes\r\n"
WINDOWS = "C:\\Windows"
SYSTEM32 = "C:\\Windows\\System32"
# A folder of the user's own, registered as the installation by the attacker.
FAKE = "C:\\Users\\Bob\\Sketra"
VICTIM = {"victim.txt": b"a file the update must never touch\r\n",
          "Flyer 1.tpl": b"the victim's own Flyer 1.tpl\r\n"}

# Run by the copy (SKUPDATE_COPY_HOOK) before its first operation on a path a
# user may write: a process of the standard user.
ATTACKER = r'''
import os, pathlib, sys
prefix = pathlib.Path(os.environ["SKUPDATE_PREFIX"])
drive = prefix / "drive_c"

def protected():
    folders = []
    for name in ("denied.txt", "private.txt"):
        path = prefix / name
        if path.exists():
            for line in path.read_text(encoding="latin-1").splitlines():
                line = line.lstrip("!~")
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
(prefix / "attacker.log").write_text("at %s %s rewrote %s; refused %d files\n" % (
    os.environ.get("SKUPDATE_HOOK_OP"), os.environ.get("SKUPDATE_HOOK_PATH"), rewritten,
    len(refused)))
'''.replace("EVIL", repr(EVIL))


def sample_update(args, folder):
    update = folder / "update"
    build_update(args.skpack, SAMPLE / "old", SAMPLE / "new", update)
    updater = folder / "skupdate"
    subprocess.run([args.skpack, "embed", "--stub", args.stub, "--update", str(update),
                    "-o", str(updater)], check=True, capture_output=True)
    return str(updater)


def template_entries(file_list):
    """The Template section's entry count in an update's file list."""
    section = file_list.read_text(encoding="latin-1").split("[Template]")[1].split("[")[0]
    return int(section.split("NumFiles=")[1].split()[0])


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
    (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n" + WINDOWS + "\n")
    before = victims(prefix)
    hook = folder / "attacker.py"
    hook.write_text(ATTACKER)
    result = run(updater, prefix, SKUPDATE_ANSWERS="no",
                 SKUPDATE_COPY_HOOK="%s %s" % (sys.executable, hook))
    problems = []
    if result.returncode != 0:
        problems.append("exit %d: %r" % (result.returncode, result.stderr[-300:]))
    log = prefix / "attacker.log"
    if log.exists():
        problems.append("the copy worked where a user may write: %s" % log.read_text().strip())
    app = files_under(host_path(prefix, INSTALL))
    app = {k: v for k, v in app.items() if k.split("/")[0] not in ("Backup", "DATA")}
    differ = differing(app, files_under(SAMPLE / "new" / "Sketra 9"))
    if differ:
        problems.append("the installation is not the new one: %s" % differ[:6])
    templates = host_path(prefix, TEMPLATES)
    if templates.is_symlink() or files_under(templates) != files_under(SAMPLE / "new" / "Templates"):
        problems.append("the templates are not the new ones")
    evil = [name for name, data in files_under(prefix / "drive_c").items()
            if EVIL in data and not name.startswith(("Temp/SKUpdate", "Temp\\SKUpdate"))]
    if evil:
        problems.append("the attacker's bytes landed in %s" % evil)
    after = {folder: files_under(host_path(prefix, "C:\\" + folder)) for folder in before}
    if after != before:
        problems.append("a folder behind a link changed: %s"
                        % [f for f in before if after[f] != before[f]])
    print("%s swapped work files: %s; installation %s; victims %s; status %r"
          % ("FAIL" if problems else "PASS",
             log.read_text().strip() if log.exists() else "the copy never worked where a user may write",
             "new" if not differ else "not new", "untouched" if after == before else "changed",
             status(prefix)))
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
    # A run with administrator rights works only on an installation only
    # administrators can change: the records stand there as a damaged or
    # forged journal would.
    (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n")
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
    # in the form of a path is no record at all. The templates the user's
    # update changed stay new: C:\Templates is a folder users may change.
    templates = template_entries(folder / "update" / "filelist.ini")
    recorded = status(prefix, administrator=True)
    if recorded != "CurStat=4 ErrorCode=%d Undo=1" % (4 + templates):
        problems.append("the undo recorded %r, not the 4 planted entries and %d templates"
                        % (recorded, templates))
    print("%s planted journal: the undo recorded %r; victims %s; installation %s"
          % ("FAIL" if problems else "PASS", recorded,
             "untouched" if after == before else "changed", "old" if not differ else "not old"))
    return problems


NOT_PROTECTED = ("Sketra Updater: The Sketra updater will not use administrator rights on %s: "
                 "users other than administrators can change that folder or a folder above it. "
                 "Nothing was changed.")
NOT_REGISTERED = ("Sketra Updater: The Sketra updater will not use administrator rights on %s: "
                  "it is not the Sketra installation Windows has registered for all users. "
                  "Nothing was changed.")
COMMAND_KEY = "Software\\Classes\\Applications\\sketra9.exe\\shell\\open\\command"
TEMPLATE_KEY = "Software\\Orvane\\Sketra 8\\Template"


def handed(install_folder, templates, *words):
    """A command line of the copy made by hand: words, then the marker with the
    thirteen folders of the installation in install_folder, "Tpl_Dir" templates."""
    i = install_folder
    folders = [i, i + "\\Sketra Tools", i + "\\User", templates, "", i + "\\Sketra Filters", "",
               i + "\\Extras", i + "\\Color Inks", i + "\\VEZireda", i + "\\DATA",
               i + "\\Tutorial", i + "\\Wizards"]
    return list(words) + ["/elevated:" + ".".join(f.encode("latin-1").hex().upper()
                                                  for f in folders)]


def system32(prefix):
    """Administrators' files under the names of the update's templates (with
    the bytes its patches expect, so that a copy that goes there changes
    them), and one more."""
    folder = host_path(prefix, SYSTEM32)
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files_under(SAMPLE / "old" / "Templates").items():
        (folder / name).write_bytes(data)
    (folder / "secret.txt").write_bytes(b"System32's own secret\r\n")
    return files_under(folder)


def users_folders(args, folder, updater):
    """Tpl_Dir at System32: handed to the copy (which refuses the run), from
    the user's own key, and from the user's own key in a run with
    administrator rights that is not the copy (which leaves it)."""
    problems = []
    cases = [
        ("handed to the copy", True, handed(INSTALL, SYSTEM32), {"SKUPDATE_ELEVATED": "1"}, False),
        ("in the user's key", False, [], {}, True),
        ("in the user's key, a run with administrator rights", False, ["/quiet"],
         {"SKUPDATE_ELEVATED": "1"}, True),
    ]
    for name, machine_key, words, env, updated in cases:
        prefix = folder / ("users-" + name.replace(" ", "-").replace("'", ""))
        prefix.mkdir()
        fixture = machine(SAMPLE / "old")
        if not machine_key:
            fixture["registry"].pop("HKEY_LOCAL_MACHINE\\" + TEMPLATE_KEY)
            fixture["registry"]["HKEY_CURRENT_USER\\" + TEMPLATE_KEY] = {"Tpl_Dir": SYSTEM32}
        install(prefix, fixture)
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n" + WINDOWS + "\n")
        before = system32(prefix)
        result = run(updater, prefix, args=words, SKUPDATE_ANSWERS="no", **env)
        app = files_under(host_path(prefix, INSTALL))
        # A run with administrator rights that left the user's folder keeps its
        # journal beside the installation, for the user's run that finishes it.
        app = {k: v for k, v in app.items()
               if k.split("/")[0] not in ("Backup", "DATA") and k != JOURNAL}
        differ = differing(app, files_under(SAMPLE / ("new" if updated else "old") / "Sketra 9"))
        changed = differing(files_under(host_path(prefix, SYSTEM32)), before)
        failed = []
        if changed:
            failed.append("System32 changed: %s" % changed)
        if differ:
            failed.append("the installation is not the %s one: %s"
                          % ("new" if updated else "old", differ[:6]))
        print("%s the user's folders, %s: exit %#x; System32 %s; installation %s; %r"
              % ("FAIL" if failed else "PASS", name, result.returncode,
                 "changed %s" % changed if changed else "untouched",
                 "as expected" if not differ else "not as expected", status(prefix)))
        problems += ["%s: %s" % (name, f) for f in failed]
    return problems


# Run by a process with administrator rights (SKUPDATE_COPY_HOOK) before its
# first operation on a path a user may write: the standard user swaps the
# machine-wide template folder for a link to System32.
SWAP_TEMPLATES = r'''
import os, pathlib
prefix = pathlib.Path(os.environ["SKUPDATE_PREFIX"])
drive = prefix / "drive_c"
templates = drive / "Templates"
templates.rename(drive / "Templates.moved")
templates.symlink_to(drive / "Windows" / "System32", target_is_directory=True)
(prefix / "attacker.log").write_text("at %s %s\n" % (os.environ.get("SKUPDATE_HOOK_OP"),
                                                    os.environ.get("SKUPDATE_HOOK_PATH")))
'''


def machine_wide_templates(args, folder, updater):
    """The machine's own "Tpl_Dir" (HKEY_LOCAL_MACHINE):
    - C:\\Templates, which users may change, and a deployment tool's run as
      SYSTEM with "/quiet" (administrator rights, no copy's marker); the
      standard user swaps the folder for a link to System32 at the run's first
      step where a user may write. The run never takes such a step: it works
      in a private work folder, logs in the proven installation, updates the
      installation and leaves the templates, naming each in its log, with its
      own exit code (10) and "CurStat=4" with their count;
    - a template folder in the installation, which only administrators may
      change, and a standard user's run: the copy updates it with the rest."""
    problems = []
    for case in ("run as SYSTEM", "protected, a standard user's run"):
        prefix = folder / ("machine-" + case.split()[0])
        prefix.mkdir()
        fixture = machine(SAMPLE / "old")
        templates = TEMPLATES
        env = {}
        if case == "run as SYSTEM":
            hook = folder / "swap.py"
            hook.write_text(SWAP_TEMPLATES)
            env = {"SKUPDATE_ELEVATED": "1",
                   "SKUPDATE_COPY_HOOK": "%s %s" % (sys.executable, hook)}
        else:
            templates = INSTALL + "\\Templates"
            fixture["files"].pop(TEMPLATES)
            fixture["files"][templates] = {"tree": str(SAMPLE / "old" / "Templates")}
        fixture["registry"]["HKEY_LOCAL_MACHINE\\" + TEMPLATE_KEY] = {"Tpl_Dir": templates}
        install(prefix, fixture)
        (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n" + WINDOWS + "\n")
        before = system32(prefix)
        result = run(updater, prefix, args=["/quiet"], **env)
        failed = []
        app = files_under(host_path(prefix, INSTALL))
        app = {k: v for k, v in app.items()
               if k.split("/")[0] not in ("Backup", "DATA", "Templates") and k != JOURNAL}
        if differing(app, files_under(SAMPLE / "new" / "Sketra 9")):
            failed.append("the installation is not the new one")
        if differing(files_under(host_path(prefix, SYSTEM32)), before):
            failed.append("System32 changed")
        count = template_entries(folder / "update" / "filelist.ini")
        if case == "run as SYSTEM":
            if (prefix / "attacker.log").exists():
                failed.append("a step where a user may write: " + (prefix / "attacker.log").read_text())
            if differing(files_under(host_path(prefix, TEMPLATES)),
                         files_under(SAMPLE / "old" / "Templates")):
                failed.append("the templates changed")
            want = (10, "CurStat=4 ErrorCode=%d" % count, status(prefix, administrator=True))
            log = host_path(prefix, INSTALL + "\\Backup\\SKUpdate.log")
            text = log.read_text(encoding="latin-1") if log.exists() else ""
            left = [line for line in text.splitlines() if " left as it was: C:\\Templates\\" in line]
            if len(left) != count or "End: users' folders left; exit code 10" not in text:
                failed.append("the log names %d entries left, not %d, or no end: %r"
                              % (len(left), count, text[-600:]))
            for user_place in ("C:\\Temp\\SKUpdate", "C:\\Temp\\SKUpdate.log"):
                if host_path(prefix, user_place).exists():
                    failed.append("wrote where users may write: " + user_place)
            # Later the user runs the same update: his process applies the
            # templates left, asking for no administrator rights.
            later = run(updater, prefix, args=["/quiet"])
            asked = [m for m in messages(prefix) if m.startswith("Elevation")]
            if later.returncode != 0 or asked or status(prefix) != "CurStat=3" or differing(
                    files_under(host_path(prefix, TEMPLATES)),
                    files_under(SAMPLE / "new" / "Templates")):
                failed.append("the user's later run: exit %d, status %r, asked %s, templates %s"
                              % (later.returncode, status(prefix), asked,
                                 "old" if differing(files_under(host_path(prefix, TEMPLATES)),
                                                    files_under(SAMPLE / "new" / "Templates"))
                                 else "new"))
        else:
            if differing(files_under(host_path(prefix, templates)),
                         files_under(SAMPLE / "new" / "Templates")):
                failed.append("the templates are not new")
            want = (0, "CurStat=3", status(prefix))
        if (result.returncode, want[1]) != want[:2]:
            failed.append("exit %d, status %r; want exit %d, %r"
                          % (result.returncode, want[2], want[0], want[1]))
        print("%s the machine's template folder, %s: exit %d; status %r"
              % ("FAIL" if failed else "PASS", case, result.returncode, want[2]))
        problems += ["%s: %s" % (case, f) for f in failed]
    return problems


def fake_installation(args, folder, name, machine_command):
    """A prefix where the user registered his own folder (FAKE, a copy of the
    genuine old installation) as Sketra's in his own classes, "Tpl_Dir" at
    System32 in his own key; the genuine installation in Program Files, named
    by the machine's classes when machine_command."""
    prefix = folder / name
    prefix.mkdir()
    fixture = machine(SAMPLE / "old")
    registry = fixture["registry"]
    if not machine_command:
        registry.pop("HKEY_CLASSES_ROOT\\Applications\\sketra9.exe\\shell\\open\\command")
    registry.pop("HKEY_LOCAL_MACHINE\\" + TEMPLATE_KEY)
    registry["HKEY_CURRENT_USER\\" + COMMAND_KEY] = {"@": "\"%s\\Sketra9.exe\" \"%%1\"" % FAKE}
    registry["HKEY_CURRENT_USER\\" + TEMPLATE_KEY] = {"Tpl_Dir": TEMPLATES}
    fixture["files"][FAKE] = {"tree": str(SAMPLE / "old" / "Sketra 9")}
    install(prefix, fixture)
    return prefix


def plant_undo(args, prefix, updater):
    """Updates FAKE with a backup as the user may, then plants in its kept
    journal records that put the attacker's bytes over System32's files."""
    (prefix / "denied.txt").write_text(PROGRAM_FILES + "\n" + WINDOWS + "\n")
    run(updater, prefix, SKUPDATE_ANSWERS="yes")
    kept = host_path(prefix, FAKE + "\\Backup\\" + JOURNAL)
    if not kept.exists():
        return "the user's own update kept no journal: %s" % status(prefix)
    evil = host_path(prefix, FAKE + "\\Backup\\Flyer 1.tpl")
    evil.write_bytes(EVIL)
    target = host_path(prefix, SYSTEM32)
    records = [
        "entry 950 4 0 %s %s Template|Flyer 1.tpl" % (
            journal_tool(args, "--of", str(evil))[0],
            journal_tool(args, "--of", str(target / "Flyer 1.tpl"))[0]),
        "entry 951 4 0 absent %s Template|Website 2.tpl" % (
            journal_tool(args, "--of", str(target / "Website 2.tpl"))[0]),
    ]
    planted = "".join(line + "\r\n" for line in journal_tool(args, *records))
    kept.write_bytes(kept.read_bytes() + planted.encode("latin-1"))
    return None


def users_installation(args, folder, updater):
    """The user's own folder registered as the installation."""
    problems = []
    cases = [
        # name, machine registration, -undo with a planted journal, handed to the copy
        ("update", True, False, False, NOT_REGISTERED % FAKE),
        ("update, found by the user's classes alone", False, False, False, NOT_PROTECTED % FAKE),
        ("update handed to the copy", True, False, True, NOT_REGISTERED % FAKE),
        ("planted -undo", True, True, False, NOT_REGISTERED % FAKE),
        ("planted -undo handed to the copy", True, True, True, NOT_REGISTERED % FAKE),
        ("planted -undo, the user's classes alone", False, True, False, NOT_PROTECTED % FAKE),
    ]
    for number, (name, machine_command, undo, to_copy, refusal) in enumerate(cases):
        prefix = fake_installation(args, folder, "install-%d" % number, machine_command)
        if undo:
            planted = plant_undo(args, prefix, updater)
            if planted:
                problems.append("%s: %s" % (name, planted))
                continue
            (prefix / "messages.log").unlink()
        # From here the user's folders are System32 and his own folder, whose
        # writes he denied himself (and could allow again).
        registry = (prefix / "registry.reg").read_text(encoding="latin-1")
        (prefix / "registry.reg").write_text(registry.replace(
            '"Tpl_Dir"="C:\\\\Templates"', '"Tpl_Dir"="C:\\\\Windows\\\\System32"'),
            encoding="latin-1")
        (prefix / "denied.txt").write_text("%s\n%s\n~%s\n" % (PROGRAM_FILES, WINDOWS, FAKE))
        before = {place: files_under(host_path(prefix, place)) for place in (INSTALL, FAKE)}
        before[SYSTEM32] = system32(prefix)
        words = ["-undo"] if undo else []
        env = {}
        if to_copy:
            words = handed(FAKE, SYSTEM32, *words)
            env["SKUPDATE_ELEVATED"] = "1"
        result = run(updater, prefix, args=words, SKUPDATE_ANSWERS="yes,yes", **env)
        after = {place: files_under(host_path(prefix, place)) for place in before}
        changed = {place: differing(after[place], before[place]) for place in before
                   if after[place] != before[place]}
        shown = [m for m in messages(prefix) if not m.startswith("Elevation: ")]
        failed = []
        if changed:
            failed.append("changed %s" % changed)
        if refusal not in shown:
            failed.append("not refused with %r" % refusal)
        print("%s the user's installation, %s: exit %#x; %s; shown %r"
              % ("FAIL" if failed else "PASS", name, result.returncode,
                 "changed %s" % changed if changed else "nothing changed", shown))
        problems += ["%s: %s" % (name, f) for f in failed]
    return problems


def suite_trust(args):
    folder = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-trust-"))
    try:
        updater = sample_update(args, folder)
        failed = 0
        cases = (swapped_work_files, planted_journal, users_folders, machine_wide_templates,
                 users_installation)
        for case in cases:
            problems = case(args, folder, updater)
            failed += bool(problems)
            for problem in problems:
                print("  " + problem)
        print("%d passed, %d failed" % (len(cases) - failed, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)
