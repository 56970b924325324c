#!/usr/bin/env python3
"""Runs the end-to-end scenarios of scenarios.json against the host updater,
or with --wine against the Windows updater SkUpdate.exe under Wine.

Host: each scenario gets a fresh prefix: registry.reg written from its registry
table, its files under drive_c, windows.txt from its open windows. The updater
runs with SKUPDATE_PREFIX, SKUPDATE_ANSWERS, SKUPDATE_OPEN_FILE and a fixed
SKUPDATE_LOCAL_TIME, and no terminal; then its exit code, messages.log and the
files and folders it left are checked. A scenario with an "update" runs an
updater carrying that update (made with skpack and embedded into the stub; its
"builds" are the byte sums the updater accepts besides its compiled ones, as
skpack build names them in builds.txt); the others run the default one, which
carries the sample update and accepts the sample installation's build. An
"update" with "releases" is made by skpack build from those releases' trees
(old_releases.py) to the sample's new tree, as the sample update is made.

Wine: one headless 32-bit Wine prefix serves every scenario (wine_machine.py);
before each, the folders and registry keys the table names are removed and the
scenario's are put in place. The updater runs under answer_boxes.exe, which
answers its boxes and file-open dialog and writes the same messages.log lines,
and starts it as a standard user does, with the limited token (--limited: Wine
gives its own processes a full administrator token); only an "elevated"
scenario, or a command line of the copy with administrator rights, keeps the
full token;
fake_sketra.exe stands in for the application: wherever the table (a
"program", a file, a tree, the sample update) has a script named *.exe, it is
there instead, padded to the script's byte sum, and logs its start when the
updater starts it; started by the runner, it holds the open windows and the
mutex of a scenario. Windows has no fixed local time: the times in backup logs
must lie within the run, and are then compared as the fixed time.

With --arch win64 the prefix is a 64-bit Windows: SkUpdate.exe runs under
WoW64, the keys are written through the 32-bit registry view (HKLM\\Software
in WOW6432Node) and "C:\\Program Files\\" is "C:\\Program Files (x86)\\"
throughout the table, as a 32-bit installer has them. One more run there,
keys_in_the_64_bit_view, shows that the prefix tells the views apart.

File recipes: {"text": "..."} (\\n written as \\r\\n only where the text says so),
{"sum": "0x..."} (bytes with that byte sum), {"program": "script", "sum": "..."}
(a script padded in a comment to that byte sum), {"hex": "..."}, {"tree": "path in the repo"}
(a whole folder), {"release": "611", "folder": "Sketra 9"} (a folder of an earlier
release of the sample installation, old_releases.py), {"contains": "...", "lacks": "..."} (expectations only), null (absent).
In an expected message "{system}" stands for the system's text of an error,
which Windows, Wine and the host word differently.
"locked": folders of the machine in which nothing may be created, renamed or
deleted while the updater runs (a folder the user may not write).

"unattended": the same machine run again with "/quiet" added, as scenario
NAME.unattended: no answers and no picked file are given, and no box or
dialog may appear ("messages", the lines only the machine writes, default
none); "exit" is the outcome's exit code, "log" lines that the run's log
(C:\\Temp\\SKUpdate.log) must hold in this order (each a part of a line),
"files" as in "expect". A held mutex is not released until the updater ends:
an unattended run does not wait for the application.

Rights (host only: Wine run as root writes everywhere; scripts/test-windows
has the case of a folder the process really may not write): "denied" lists the
folders a process without administrator rights may not write ("!" first: no
process may), "elevation": "decline" makes the user refuse the rights. A
scenario with "host_only" (its reason) is skipped under Wine. "elevated": the
updater already has administrator rights (under Wine it keeps the full token
Wine gives a process; every other scenario runs with the limited one).
"""
import argparse
import datetime
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

from machine import (ROOT, file_bytes, for_windows, host_path, install, install_files,
                     lock_folders, registry_text, tree_bytes, unlock_folders)
from old_releases import write_release
from wine_machine import WinePrefix, embed, make_windows_sample, windows_path

HERE = pathlib.Path(__file__).resolve().parent
LOCAL_TIME = "2026-12-12 15:04:05"
# The local time as the backup log writes it ("File:NAME on 12/12/26 15:04:05").
LOG_TIME = re.compile(rb" on (\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)")
LOG_LOCAL_TIME = datetime.datetime.strptime(LOCAL_TIME, "%Y-%m-%d %H:%M:%S").strftime(
    " on %m/%d/%y %H:%M:%S").encode()


def merged(table, scenario):
    """The scenario's machine, with its fixtures applied first."""
    result = {"registry": {}, "files": {}, "windows": []}
    for name in scenario.get("fixtures", []):
        fixture = table["fixtures"][name]
        for key in ("registry", "files"):
            for item, value in fixture.get(key, {}).items():
                result[key].setdefault(item, {})
                if key == "registry":
                    result[key][item].update(value)
                else:
                    result[key][item] = value
        result["windows"] += fixture.get("windows", [])
    for key, values in scenario.get("registry", {}).items():
        if values is None:
            result["registry"].pop(key, None)
        else:
            result["registry"].setdefault(key, {}).update(values)
    for path, recipe in scenario.get("files", {}).items():
        if recipe is None:
            result["files"].pop(path, None)
        else:
            result["files"][path] = recipe
    result["windows"] += scenario.get("windows", [])
    return result


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("latin-1")


def make_updater(tools, update, folder, windows_program=None, name="skupdate"):
    """An updater carrying the update: descriptor and file list texts (the file
    list UTF-16LE with "filelist_encoding": "utf-16-le"), and the store's files
    in order (compressed unless given "raw"), or the store's bytes in hex
    ("store_bytes")."""
    folder.mkdir()
    if "releases" in update:
        build_from_releases(tools, update["releases"], folder, windows_program)
    else:
        write_update(tools, update, folder, windows_program)
    updater = folder / name
    subprocess.run([tools.skpack, "embed", "--stub", tools.stub, "--update", str(folder), "-o",
                    str(updater)], check=True, stdout=subprocess.DEVNULL)
    return str(updater)


def build_from_releases(tools, releases, folder, windows_program=None):
    """skpack build from the releases' trees (their scripts named *.exe as
    they stand under Wine) to the sample's new tree, into folder."""
    def transform(name, data):
        return for_windows(name, data, windows_program)
    sample = ROOT / "resources" / "sample"
    trees = folder.parent / (folder.name + "-trees")
    command = [tools.skpack, "build", "--quiet"]
    for release in releases:
        command += ["--old", str(write_release(release, trees / release, transform))]
    new = trees / "new"
    for name, data in tree_bytes(sample / "new", windows_program).items():
        (new / name).parent.mkdir(parents=True, exist_ok=True)
        (new / name).write_bytes(data)
    command += ["--new", str(new), "--layout", str(sample / "layout.txt"),
                "--descriptor-template", str(sample / "descriptor.ini"),
                "--filelist-template", str(sample / "filelist-template.ini"), "-o", str(folder)]
    subprocess.run(command, check=True)


def write_update(tools, update, folder, windows_program=None):
    (folder / "descriptor.ini").write_bytes(crlf(update.get("descriptor", "")))
    file_list = crlf(update.get("filelist", ""))
    if update.get("filelist_encoding") == "utf-16-le":  # a Unicode file list, with its mark
        file_list = b"\xff\xfe" + file_list.decode("latin-1").encode("utf-16-le")
    (folder / "filelist.ini").write_bytes(file_list)
    if "builds" in update:
        (folder / "builds.txt").write_bytes(crlf("\n".join(update["builds"]) + "\n"))
    if "store_bytes" in update:
        (folder / "store.bin").write_bytes(bytes.fromhex(update["store_bytes"]))
    else:
        packed = []
        for i, recipe in enumerate(update.get("store", [])):
            plain = folder / ("plain%d" % i)
            plain.write_bytes(file_bytes(recipe, windows_program))
            if recipe.get("raw"):
                packed.append(plain)
                continue
            packed.append(folder / ("packed%d" % i))
            subprocess.run([tools.skpack, "compress", str(plain), str(packed[-1])], check=True)
        subprocess.run([tools.skpack, "store", "pack", str(folder / "store.bin")] +
                       [str(p) for p in packed], check=True)


def tree_files(folder, ignore, windows_program=None):
    return {name: data for name, data in tree_bytes(folder, windows_program).items()
            if pathlib.Path(name).parts[0] not in ignore}


def local_times_as_fixed(data, run_window):
    """data with each backup log time that lies within run_window (first, last
    datetime) written as the fixed local time; other times stay and so differ."""
    def replace(match):
        day = datetime.datetime.strptime(b"".join(match.groups()).decode(), "%m%d%y%H%M%S")
        return LOG_LOCAL_TIME if run_window[0] <= day <= run_window[1] else match.group(0)
    return LOG_TIME.sub(replace, data)


def check_files(prefix, expected, windows_program=None, run_window=None):
    problems = []
    for path, wanted in expected.items():
        target = host_path(prefix, path)
        if wanted is None:
            if target.exists():
                problems.append("%s exists, expected none" % path)
        elif "tree" in wanted:
            # What is ignored is checked apart, if at all, on either side.
            have = tree_files(target, wanted.get("ignore", []))
            want = tree_files(ROOT / wanted["tree"], wanted.get("ignore", []), windows_program)
            for name in sorted(set(have) | set(want)):
                if have.get(name) != want.get(name):
                    problems.append("%s\\%s differs from %s" % (path, name, wanted["tree"]))
        elif "only" in wanted:
            names = sorted(p.name for p in target.iterdir()) if target.is_dir() else None
            if names != sorted(wanted["only"]):
                problems.append("%s holds %r, expected %r" % (path, names, sorted(wanted["only"])))
        elif not target.is_file():
            problems.append("%s is missing" % path)
        else:
            have = target.read_bytes()
            if run_window:
                have = local_times_as_fixed(have, run_window)
            if "contains" in wanted or "lacks" in wanted:
                if wanted.get("contains", "").encode("latin-1") not in have:
                    problems.append("%s lacks %r: %r" % (path, wanted["contains"], have[:300]))
                if "lacks" in wanted and wanted["lacks"].encode("latin-1") in have:
                    problems.append("%s holds %r: %r" % (path, wanted["lacks"], have[:300]))
            elif have != file_bytes(wanted, windows_program, path):
                problems.append("%s holds %r" % (path, have[:300]))
    return problems


RUN_LOG = "C:\\Temp\\SKUpdate.log"


def check_log(prefix, wanted):
    """Each wanted text is part of a line of the run's log, in this order."""
    path = host_path(prefix, RUN_LOG)
    lines = path.read_bytes().decode("latin-1").splitlines() if path.is_file() else []
    at = 0
    for text in wanted:
        found = next((i for i in range(at, len(lines)) if text in lines[i]), None)
        if found is None:
            return ["the log lacks %r after line %d: %r" % (text, at, lines)]
        at = found + 1
    return []


def message_matches(shown, wanted):
    """A message as the table gives it; "{system}" stands for the system's own
    text of an error (Windows, Wine and the host word them differently)."""
    if "{system}" not in wanted:
        return shown == wanted
    pattern = re.escape(wanted).replace(re.escape("{system}"), r"[^()]+")
    return re.fullmatch(pattern, shown) is not None


def check_outcome(expect, returncode, messages, prefix, windows_program=None, run_window=None):
    problems = []
    if returncode != expect.get("exit", 0):
        problems.append("exit code %d, expected %d" % (returncode, expect.get("exit", 0)))
    wanted = expect.get("messages")
    if wanted is not None and (len(messages) != len(wanted) or not all(
            message_matches(shown, want) for shown, want in zip(messages, wanted))):
        problems.append("messages %r, expected %r" % (messages, expect["messages"]))
    problems += check_log(prefix, expect.get("log", []))
    return problems + check_files(prefix, expect.get("files", {}), windows_program, run_window)


def unattended_runs(scenarios):
    """Each scenario with an "unattended" column, run again with "/quiet"."""
    runs = []
    for scenario in scenarios:
        column = scenario.get("unattended")
        if column is None:
            continue
        run = {key: value for key, value in scenario.items()
               if key not in ("unattended", "answers", "open_file", "expect", "hold_seconds")}
        run.update(name=scenario["name"] + ".unattended", quiet=True,
                   args=scenario.get("args", []) + ["/quiet"],
                   expect={"exit": column["exit"], "messages": column.get("messages", []),
                           "log": column.get("log", []), "files": column.get("files", {})})
        runs.append(run)
    return runs


def with_administrator_rights(scenario):
    """True when the updater runs with administrator rights: an "elevated"
    scenario, or the command line of the copy started for the rights (its
    "/elevated:" marker). Under Wine it then keeps the full token; otherwise
    it runs as a standard user, with the limited one."""
    return bool(scenario.get("elevated")) or any(
        argument.startswith("/elevated:") for argument in scenario.get("args", []))


def readable_elevation(line):
    """An elevation request's folder set, as the copy reads it: its 13 folders
    (hexadecimal, "." between them) as text, "|" between them."""
    def folders(match):
        fields = match.group(1).split(".")
        return "/elevated:[%s]" % "|".join(bytes.fromhex(f).decode("latin-1") for f in fields)
    return re.sub(r"/elevated:([0-9A-F.]+)", folders, line)


def read_messages(log):
    lines = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
    return [readable_elevation(line) if line.startswith("Elevation: ") else line
            for line in lines]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def hold_and_release(scenario, prefix, updater, release):
    """While the application holds its mutex, the updater must wait: once it
    has made its work folder it must not end for hold_seconds. Then the
    application quits."""
    problems = []
    descriptor = host_path(prefix, "C:\\Temp\\SKUpdate\\SKUpdate.ini")
    if not wait_for(lambda: descriptor.exists() or updater.poll() is not None, 30):
        problems.append("the updater made no work folder within 30 s")
    time.sleep(scenario.get("hold_seconds", 1.0))
    if updater.poll() is not None:
        problems.append("the updater ended while the application held its mutex")
    release.touch()
    return problems


def start_mutex_holder(tools, prefix, env, name):
    ready, release = prefix / "holder-ready", prefix / "holder-release"
    holder = subprocess.Popen([tools.hold_mutex, name, str(ready), str(release)], env=env)
    while not ready.exists():
        time.sleep(0.01)
    return holder, release


def scanner_problems(scenario, log):
    """A scenario with a scanner proves nothing unless it held a file."""
    if "scanner" not in scenario:
        return []
    held = log.read_text(errors="replace").splitlines() if log.exists() else []
    return [] if held else ["the scanner stand-in held no file"]


def probe_problems(scenario, probe):
    """Under Wine: the progress window answered every time it was asked (a
    window that does not is one Windows offers to end), and showed the text
    the scenario names while it waited. The host has no window to ask."""
    if "probe" not in scenario:
        return []
    lines = probe.read_text(errors="replace").splitlines() if probe.exists() else []
    counts = re.fullmatch(r"probed (\d+), answered (\d+)", lines[0]) if lines else None
    if not counts:
        return ["no probe of the window: %r" % lines]
    probed, answered = int(counts.group(1)), int(counts.group(2))
    problems = []
    if probed < scenario["probe"].get("at_least", 1) or answered < probed:
        problems.append("the window answered %d of %d probes" % (answered, probed))
    if scenario["probe"]["shows"] not in lines[1:]:
        problems.append("the window never showed %r: %r" % (scenario["probe"]["shows"], lines[1:]))
    return problems


def run(tools, table, scenario):
    machine = merged(table, scenario)
    prefix = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-e2e-"))
    updater = tools.updater
    try:
        if "update" in scenario:
            updater = make_updater(tools, scenario["update"], prefix / "update")
        install(prefix, machine)
        lock_folders(prefix, scenario.get("locked", []))
        env = dict(os.environ, SKUPDATE_PREFIX=str(prefix), SKUPDATE_LOCAL_TIME=LOCAL_TIME)
        for name in ("SKUPDATE_ANSWERS", "SKUPDATE_OPEN_FILE", "SKUPDATE_ELEVATION",
                     "SKUPDATE_ELEVATED"):
            env.pop(name, None)
        if "denied" in scenario:
            (prefix / "denied.txt").write_text("".join(line + "\n" for line in scenario["denied"]))
        if "holders" in scenario:  # programs holding files, as the Restart Manager names them
            (prefix / "holders.txt").write_text("".join(line + "\n" for line in scenario["holders"]))
        if "elevation" in scenario:
            env["SKUPDATE_ELEVATION"] = scenario["elevation"]
        if scenario.get("elevated"):  # under Wine: the full token (no --limited)
            env["SKUPDATE_ELEVATED"] = "1"
        if "answers" in scenario:
            env["SKUPDATE_ANSWERS"] = scenario["answers"]
        if "open_file" in scenario:
            env["SKUPDATE_OPEN_FILE"] = scenario["open_file"]
        scanned = prefix / "scanner.txt"
        if "scanner" in scenario:  # the host's stand-in holds every new file
            env["SKUPDATE_SCANNER"] = "%d:%d" % (scenario["scanner"]["hold_ms"],
                                                 scenario["scanner"]["count"])
            env["SKUPDATE_SCANNER_LOG"] = str(scanned)

        problems = []
        holder = None
        if "hold_mutex" in scenario:
            holder, release = start_mutex_holder(tools, prefix, env, scenario["hold_mutex"])
        process = subprocess.Popen([updater] + scenario.get("args", []), env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        if holder and not scenario.get("quiet"):
            problems += hold_and_release(scenario, prefix, process, release)
            holder.wait(timeout=10)
        try:
            stdout, stderr = process.communicate(timeout=45)
        except subprocess.TimeoutExpired:
            process.kill()
            stdout, stderr = process.communicate()
            problems.append("the updater did not end within 45 s")
        if holder and scenario.get("quiet"):
            release.touch()
            holder.wait(timeout=10)

        problems += check_outcome(scenario["expect"], process.returncode,
                                  read_messages(prefix / "messages.log"), prefix)
        problems += scanner_problems(scenario, scanned)
        if problems:
            problems.append("stderr: " + stderr.decode("latin-1", "replace").strip())
        return problems
    finally:
        unlock_folders(prefix, scenario.get("locked", []))
        shutil.rmtree(prefix, ignore_errors=True)


def table_paths(table):
    """Every Windows path the table names: files, expectations, picked files."""
    items = list(table["fixtures"].values()) + table["scenarios"]
    paths = []
    for item in items:
        paths += list(item.get("files", {})) + list(item.get("expect", {}).get("files", {}))
        paths += [item["open_file"]] if "open_file" in item else []
    return paths


def as_32_bit_installed(item):
    """The table as a 32-bit installer puts it on 64-bit Windows: every
    "C:\\Program Files\\" (in names, values, texts and expectations) is
    "C:\\Program Files (x86)\\"."""
    if isinstance(item, str):
        return item.replace("C:\\Program Files\\", "C:\\Program Files (x86)\\")
    if isinstance(item, list):
        return [as_32_bit_installed(value) for value in item]
    if isinstance(item, dict):
        return {as_32_bit_installed(key): as_32_bit_installed(value)
                for key, value in item.items()}
    return item


def view_control(table):
    """The sample installation with every key written through the 64-bit view,
    where the 32-bit updater does not look: the Template key (HKLM\\Software)
    is then as good as absent, so the run must end as template_folder_missing
    does, the templates left as they were; silent_run, the same machine through
    the 32-bit view, updates them. The registered command (Software\\Classes)
    is the same in both views, so the installation itself is found."""
    missing = next(s for s in table["scenarios"] if s["name"] == "template_folder_missing")
    control = {key: value for key, value in missing.items() if key != "registry"}
    control.update(name="keys_in_the_64_bit_view", registry_view="64",
                   description="The keys where only 64-bit programs look: no Tpl_Dir.")
    return control


def table_keys(table):
    keys = []
    for item in list(table["fixtures"].values()) + table["scenarios"]:
        keys += [key for key in item.get("registry", {}) if key not in keys]
    return keys


class WineScenarios:
    """The scenarios under Wine: one prefix, cleaned between scenarios."""

    # Folders of a fresh prefix: never a scenario's to remove.
    SYSTEM_FOLDERS = {"windows", "users", "programdata", "program files", "program files (x86)"}
    PROGRAM_FILES = {"program files", "program files (x86)"}

    def __init__(self, args, table):
        self.args = args
        # What a scenario may leave behind: the top folders of the paths the
        # table names (under Program Files, the folder below it), the temporary
        # folder, and every registry key the table names.
        self.roots = {"C:\\Temp"}
        for path in table_paths(table):
            parts = [p for p in path.split(":", 1)[1].split("\\") if p]
            depth = 2 if parts and parts[0].lower() in self.PROGRAM_FILES else 1
            if len(parts) < depth or "\\".join(parts[:depth]).lower() in self.SYSTEM_FOLDERS:
                raise ValueError("the table names a system folder: %s" % path)
            self.roots.add(path[:2] + "\\" + "\\".join(parts[:depth]))
        self.keys = table_keys(table)
        self.locked = []  # the folders the last scenario locked
        self.views = {"32"}  # the registry views keys were written through
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-wine-"))
        self.wine = None
        try:
            self.program = pathlib.Path(args.fake_sketra).read_bytes()
            sample = make_windows_sample(args.skpack, self.program, self.work / "sample")
            self.updater = embed(args.skpack, args.stub, sample, self.work / "SkUpdate.exe")
            self.wine = WinePrefix(self.work / "wine", arch=args.arch)
        except BaseException:
            self.close()
            raise
        print("Wine prefix (%s) ready in %.1f s" % (args.arch, self.wine.setup_seconds), flush=True)

    def reset(self, machine, view="32"):
        prefix = self.wine.prefix
        unlock_folders(prefix, self.locked)
        self.locked = []
        for root in self.roots:
            shutil.rmtree(host_path(prefix, root), ignore_errors=True)
        host_path(prefix, "C:\\Temp").mkdir()
        deletions = "".join("[-%s]\r\n\r\n" % key for key in self.keys)
        additions = registry_text(machine["registry"]).split("\r\n", 2)[2]
        for other in sorted(self.views - {view}):
            self.wine.import_registry("REGEDIT4\r\n\r\n" + deletions, other)
        self.views.add(view)
        self.wine.import_registry("REGEDIT4\r\n\r\n" + deletions + additions, view)
        install_files(prefix, machine["files"], self.program)

    def start_holder(self, folder, windows, mutex):
        """fake_sketra.exe as the running application: its windows and mutex."""
        ready, release = folder / "holder-ready", folder / "holder-release"
        command = ["wine", self.args.fake_sketra, "--hold", windows_path(ready),
                   windows_path(release)]
        for name in windows:
            command += ["--window", name]
        if mutex:
            command += ["--mutex", mutex]
        holder = self.wine.start(command, timeout=120, name="holder")
        if not wait_for(lambda: ready.exists() or holder.poll() is not None, 30) or \
                not ready.exists():
            raise RuntimeError("the application stand-in did not start: " +
                               self.wine.last_output())
        return holder, release

    def start_scanner(self, folder, scanner, log):
        """fake_sketra.exe as an on-access scanner of the folder."""
        ready, release = folder / "scanner-ready", folder / "scanner-release"
        command = ["wine", self.args.fake_sketra, "--scan", scanner["folder"],
                   str(scanner["hold_ms"]), str(scanner["count"]), windows_path(ready),
                   windows_path(release), windows_path(log)]
        process = self.wine.start(command, timeout=120, name="scanner")
        if not wait_for(lambda: ready.exists() or process.poll() is not None, 30) or \
                not ready.exists():
            raise RuntimeError("the scanner stand-in did not start: " + self.wine.last_output())
        return process, release

    def run(self, table, scenario):
        machine = merged(table, scenario)
        folder = self.work / "run"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        updater = self.updater
        if "update" in scenario:
            updater = make_updater(self.args, scenario["update"], folder / "update", self.program,
                                   "SkUpdate.exe")
        self.reset(machine, scenario.get("registry_view", "32"))
        self.locked = scenario.get("locked", [])
        lock_folders(self.wine.prefix, self.locked)

        problems = []
        holder = None
        if machine["windows"] or "hold_mutex" in scenario:
            holder, release = self.start_holder(folder, machine["windows"],
                                                scenario.get("hold_mutex"))
        scanner = None
        scanned = folder / "scanner.txt"
        if "scanner" in scenario:
            scanner, scanner_release = self.start_scanner(folder, scenario["scanner"], scanned)
        log = folder / "messages.log"
        command = ["wine", self.args.answer_boxes, "--log", windows_path(log), "--timeout", "45"]
        if not with_administrator_rights(scenario):
            command.append("--limited")
        if "answers" in scenario:
            command += ["--answers", scenario["answers"]]
        if "open_file" in scenario:
            command += ["--open-file", scenario["open_file"]]
        probe = folder / "probe.txt"
        if "probe" in scenario:  # Windows' question: does the window answer?
            command += ["--probe", windows_path(probe)]
        command += ["--", windows_path(updater)] + scenario.get("args", [])
        first = datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(seconds=1)
        process = self.wine.start(command, timeout=60, env={"SKFAKE_LOG": windows_path(log)},
                                  name="updater-" + scenario["name"])
        if "hold_mutex" in scenario and not scenario.get("quiet"):
            problems += hold_and_release(scenario, self.wine.prefix, process, release)
        process.wait()
        last = datetime.datetime.now() + datetime.timedelta(seconds=1)
        if holder:
            release.touch()
            holder.wait(timeout=30)
        if scanner:
            scanner_release.touch()
            scanner.wait(timeout=30)
        problems += scanner_problems(scenario, scanned)
        problems += probe_problems(scenario, probe)
        if process.returncode == 124:
            problems.append("the updater did not end within 45 s")

        problems += check_outcome(scenario["expect"], process.returncode, read_messages(log),
                                  self.wine.prefix, self.program, (first, last))
        if problems:
            output = process.output_path.read_text(errors="replace").strip()
            problems.append("wine output: " + (output or "(none)"))
        return problems

    def close(self, keep=False):
        if self.wine:
            unlock_folders(self.wine.prefix, self.locked)
            self.wine.close(remove=not keep)
        if keep:
            print("kept the Wine prefix and the runs in %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--updater", help="the host updater with the default update")
    parser.add_argument("--skpack", help="skpack, for scenarios with their own update")
    parser.add_argument("--stub", help="the updater without an update, for the same "
                        "(with --wine: SkUpdate.exe)")
    parser.add_argument("--hold-mutex", dest="hold_mutex", help="the mutex holder test program")
    parser.add_argument("--wine", action="store_true", help="run SkUpdate.exe under Wine")
    parser.add_argument("--answer-boxes", dest="answer_boxes", help="with --wine: answer_boxes.exe")
    parser.add_argument("--fake-sketra", dest="fake_sketra", help="with --wine: fake_sketra.exe")
    parser.add_argument("--keep", action="store_true", help="with --wine: keep the prefix")
    parser.add_argument("--arch", choices=["win32", "win64"], default="win32",
                        help="with --wine: a 32-bit Windows, or a 64-bit one with the "
                        "updater under WoW64")
    parser.add_argument("--scenario", action="append",
                        help="run only this scenario (may be given again)")
    args = parser.parse_args()
    needed = ["skpack", "stub", "answer_boxes", "fake_sketra"] if args.wine else ["updater"]
    missing = ["--" + name.replace("_", "-") for name in needed if not getattr(args, name)]
    if missing:
        parser.error("missing " + ", ".join(missing))
    table = json.loads((HERE / "scenarios.json").read_text())
    table["scenarios"] += unattended_runs(table["scenarios"])
    if args.wine and args.arch == "win64":
        table = as_32_bit_installed(table)
        table["scenarios"].append(view_control(table))
    chosen = [s for s in table["scenarios"] if not args.scenario or s["name"] in args.scenario]
    if not chosen:
        print("no scenario named %r" % args.scenario)
        return 2
    runner = WineScenarios(args, table) if args.wine else None
    failed = skipped = 0
    try:
        for scenario in chosen:
            if runner and scenario.get("host_only"):
                print("SKIP %s (host only: %s)" % (scenario["name"], scenario["host_only"]))
                skipped += 1
                continue
            started = time.monotonic()
            problems = runner.run(table, scenario) if runner else run(args, table, scenario)
            timing = " (%.1f s)" % (time.monotonic() - started) if runner else ""
            print(("FAIL " if problems else "PASS ") + scenario["name"] + timing, flush=True)
            for problem in problems:
                print("  " + problem)
            failed += bool(problems)
    finally:
        if runner:
            runner.close(keep=args.keep)
    print("%d passed, %d failed" % (len(chosen) - failed - skipped, failed) +
          (", %d host only" % skipped if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
