#!/usr/bin/env python3
"""SkUpdate.exe against an install folder its process really may not write.

Wine run as root writes everywhere, so this case runs Wine as a user that it
creates for the purpose (it must run as root, as CI does), in a prefix of that
user's, with "C:\\Program Files\\Sketra 9" owned by root. The updater starts
with the limited token Wine links to its administrator token (answer_boxes.exe
--limited): the token of a standard user's process under User Account Control.

The updater finds it may not write the install folder, and before it asks for
administrator rights holds the installation to the copy's proof: only
Administrators, SYSTEM and TrustedInstaller may change the folder and every
folder above it. Wine gives a file the access list it makes from its Unix
owner: "C:\\Program Files" and "C:\\" of the prefix are the user's own, so the
proof fails for real, through the security functions: one message naming the
install folder, nothing changed (the template folder neither), and Wine's own
record of process creation (WINEDEBUG=+process) shows no copy started and no
restart. Wine cannot show a folder really protected (its access lists follow
Unix owners) nor a real "runas" (it starts the copy like "open"): the copy's
work on a protected installation is shown by the host's emulation.
"""
import argparse
import json
import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from machine import host_path, install_files, registry_text  # noqa: E402
from run_scenarios import check_outcome, make_updater, merged, read_messages  # noqa: E402
from wine_machine import TEMP_FOLDER, WinePrefix, windows_path  # noqa: E402

SCENARIO = "elevated_but_still_denied"
# The copy's last argument: the marker and the folder set, each folder in
# hexadecimal, "." between them (Wine's record may cut it short).
MARKER = re.compile(r" /elevated:[0-9A-F.]+$")
# "0024:trace:process:CreateProcessInternalW app (null) cmdline L"..."", with
# "..." after the quote when Wine cut a long command line short.
CREATION = re.compile(
    r'^([0-9a-f]{4}):trace:process:CreateProcessInternalW app .* cmdline L"(.*)"(?:\.\.\.)?$')


def created_processes(output):
    """(calling thread, command line) of each process created, in order."""
    found = []
    for line in output.splitlines():
        match = CREATION.match(line)
        if match:
            found.append((match.group(1), match.group(2).replace("\\\\", "\\")))
    return found


NOT_PROTECTED = ("Sketra Updater: The Sketra updater will not use administrator rights on "
                 "C:\\Program Files\\Sketra 9: users other than administrators can change that "
                 "folder or a folder above it. Nothing was changed.")


def check_starts(created):
    """No copy and no restart of the application, as Wine saw them."""
    copies = [(thread, line) for thread, line in created if "SkUpdate.exe" in line]
    restarts = [(thread, line) for thread, line in created if "Sketra9.exe" in line]
    problems = []
    if len(copies) != 1 or MARKER.search(copies[0][1]):
        problems.append("expected the updater alone, Wine started: %r" % copies)
    if restarts:
        problems.append("expected no restart of the application, Wine started: %r" % restarts)
    return problems


def chown_tree(path, user):
    shutil.chown(path, user, user)
    for child in pathlib.Path(path).rglob("*"):
        shutil.chown(child, user, user)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--stub", required=True, help="SkUpdate.exe without an update")
    parser.add_argument("--answer-boxes", dest="answer_boxes", required=True)
    parser.add_argument("--fake-sketra", dest="fake_sketra", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the prefix and the user")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("access_denied: must run as root, to create the user without rights")
        return 2

    # A time-out's TERM still removes the user and ends its Wine processes.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(124))
    table = json.loads((HERE.parent / "e2e" / "scenarios.json").read_text())
    scenario = next(s for s in table["scenarios"] if s["name"] == SCENARIO)
    machine = merged(table, scenario)
    user = "skdeny%d" % os.getpid()
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-denied-"))
    work.chmod(0o755)
    home = work / "home"
    wine = None
    problems = []
    try:
        subprocess.run(["useradd", "--no-create-home", "--home-dir", str(home),
                        "--shell", "/bin/sh", user], check=True)
        home.mkdir()
        shutil.chown(home, user, user)
        (home / "wine").mkdir()
        shutil.chown(home / "wine", user, user)
        wine = WinePrefix(home / "wine", user=user)
        print("Wine prefix of %s ready in %.1f s" % (user, wine.setup_seconds), flush=True)

        program = pathlib.Path(args.fake_sketra).read_bytes()
        bin_folder = work / "bin"
        bin_folder.mkdir()
        tools = argparse.Namespace(skpack=args.skpack, stub=args.stub)
        updater = make_updater(tools, scenario["update"], bin_folder / "update", program,
                               "SkUpdate.exe")
        answer_boxes = shutil.copy(args.answer_boxes, bin_folder)
        for path in [bin_folder] + list(bin_folder.rglob("*")):
            path.chmod(0o755 if path.is_dir() or path.suffix == ".exe" else 0o644)

        # The installation, as root: the install folder stays root's; the
        # template folder and the temporary folder are the user's.
        wine.import_registry(registry_text(machine["registry"]))
        install_files(wine.prefix, machine["files"], program)
        for folder in ("C:\\Templates", TEMP_FOLDER):
            host_path(wine.prefix, folder).mkdir(exist_ok=True)
            chown_tree(host_path(wine.prefix, folder), user)
        locked = host_path(wine.prefix, "C:\\Program Files\\Sketra 9")
        if locked.stat().st_uid != 0:
            raise RuntimeError("the install folder is not root's")

        run = work / "run"
        run.mkdir()
        shutil.chown(run, user, user)
        log = run / "messages.log"
        command = ["wine", answer_boxes, "--log", windows_path(log), "--timeout", "60",
                   "--limited", "--answers", scenario["answers"], "--", windows_path(updater)]
        process = wine.start(command, timeout=90, name="updater",
                             env={"SKFAKE_LOG": windows_path(log), "WINEDEBUG": "-all,+process"})
        process.wait()
        if process.returncode == 124:
            problems.append("the updater did not end within 60 s")

        # The scenario's machine, refused before anything changes.
        expect = {"messages": [NOT_PROTECTED], "files": {
            "C:\\Program Files\\Sketra 9": scenario["expect"]["files"]["C:\\Program Files\\Sketra 9"],
            "C:\\Templates": {"tree": "resources/sample/old/Templates"},
            "C:\\Temp\\SKUpdate\\SKUpdate.ini": {"lacks": "[Status]"}}}
        problems += check_outcome(expect, process.returncode, read_messages(log), wine.prefix,
                                  program)
        output = process.output_path.read_text(errors="replace")
        created = created_processes(output)
        problems += check_starts(created)
        for thread, line in created:
            if "SkUpdate.exe" in line or "Sketra9.exe" in line:
                print("  started by thread %s: %s" % (thread, line))
        if problems:
            problems.append("messages: %r" % read_messages(log))
    finally:
        if wine:
            wine.close(remove=False)
        if args.keep:
            print("kept the machine in %s (user %s)" % (work, user))
        else:
            subprocess.run(["userdel", user], check=False, stderr=subprocess.DEVNULL)
            shutil.rmtree(work, ignore_errors=True)
    print(("FAIL " if problems else "PASS ") + "install folder denied for real (%s)" % SCENARIO)
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
