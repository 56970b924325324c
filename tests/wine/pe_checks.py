#!/usr/bin/env python3
"""Where SkUpdate.exe gets its DLLs. It is run from folders anyone can write
(Downloads), and its copy with administrator rights from the same folder, so a
DLL planted beside it must never be loaded. Four checks of the built
SkUpdate.exe:

  manifest   its manifest (resource 1 of type RT_MANIFEST) names Common
             Controls version 6, so comctl32.dll, which is not one of the
             system's known DLLs, comes from the side-by-side store and not
             from beside the executable; and it asks for asInvoker
  imports    what the loader brings in before WinMain: only known DLLs that
             every start needs (a known DLL always comes from the system
             folder), and comctl32 when the manifest redirects it; not
             SetDefaultDllDirectories itself, which would keep SkUpdate.exe
             from starting on Windows without it
  WinMain    its first call (found through the symbol table, in objdump's
             disassembly) sets the DLL search: it is SetDefaultDllDirectories
             (LOAD_LIBRARY_SEARCH_SYSTEM32), or a function whose first calls
             find that one in kernel32 (GetModuleHandle, GetProcAddress with
             its name, neither of which loads a DLL) and call it with
             LOAD_LIBRARY_SEARCH_SYSTEM32
  planted    under Wine, tests/wine/planted_dll.c copied beside SkUpdate.exe
             under three names, each of a DLL loaded by name in a run, never
             runs. The names:
               comctl32.dll  SkUpdate.exe's own import
               winspool.drv  an import of Wine's comdlg32, so loaded with it
                             (before WinMain when comdlg32 is imported)
               null.dll      a DLL Wine's imm32 looks for by name once the
                             first window exists (its input method, named
                             after the null graphics driver these tests use):
                             after WinMain, so the search WinMain sets decides
             Two runs: an update with its progress window and backup question,
             and a run that finds no installation and shows the file-open
             dialog. Wine takes its own copy of a system DLL whichever file
             the search finds first; WINEDLLOVERRIDES=name=n,b makes it take
             the file the search finds, as Windows does. Each run must end as
             it should, no planted copy may have left its mark
             (<its path>.loaded), and Wine's record of loaded modules
             (WINEDEBUG=+loaddll) may name nothing from SkUpdate.exe's folder
             but SkUpdate.exe.

What Wine cannot show: the known DLLs of Windows (Wine has its own copies
whatever is planted), and DLLs Wine's own start of a process loads by name
before WinMain (its user32 loads uxtheme.dll then; nothing a program does can
change that search).

usage: pe_checks.py --updater SkUpdate.exe --planted planted.dll --skpack skpack
                    --answer-boxes EXE --fake-sketra EXE [--objdump OBJDUMP]
Prints each check's outcome and "N passed, M failed"; exit status 1 when any
failed.
"""
import argparse
import json
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from machine import install_files, registry_text  # noqa: E402
from wine_machine import WinePrefix, embed, make_windows_sample, windows_path  # noqa: E402

RT_MANIFEST = 24
RT_VERSION = 16
RT_GROUP_ICON = 14
# The systems the manifest names (Windows 10 and 11 share one), and the DPI
# awareness that keeps the window sharp on a scaled screen.
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
                "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11"}
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                   "version": "6.0.0.0", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
# Known DLLs on every Windows the updater runs on (XP to 11) that every start
# of the updater needs. comdlg32, shell32 and ole32 are known DLLs too, but
# needed only late: imported, they would bring their own imports in before
# WinMain.
NEEDED_AT_START = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll"}
# Calls that may come before the search is set: they find the function, and
# load no DLL.
FINDING = {("kernel32.dll", "GetModuleHandleA"), ("kernel32.dll", "GetModuleHandleW"),
           ("kernel32.dll", "GetProcAddress")}
PLANTED = {"comctl32.dll": "comctl32", "winspool.drv": "winspool.drv", "null.dll": "null"}


class PeImage:
    """The parts of a 32-bit PE file these checks read: sections, imports and
    resources."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        if self.u16(optional) != 0x10B:
            raise ValueError("not a 32-bit (PE32) image")
        self.image_base = self.u32(optional + 28)
        self.subsystem_version = (self.u16(optional + 48), self.u16(optional + 50))
        # A name longer than eight bytes is "/N": offset N of the COFF string
        # table, which follows the symbol table.
        symbols_at, symbol_count = struct.unpack_from("<II", data, pe + 12)
        strings_at = symbols_at + 18 * symbol_count
        self.section_names = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit() and symbols_at:
                start = strings_at + int(name[1:])
                name = data[start:data.index(b"\0", start)].decode("latin-1")
            self.section_names.append(name)
        count = self.u32(optional + 92)
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(min(count, 16))]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_at, raw_size))

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for address, size, raw_at, raw_size in self.sections:
            if address <= rva < address + size and rva - address < raw_size:
                return raw_at + rva - address
        raise ValueError("RVA 0x%x is in no section's file data" % rva)

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def imports(self):
        """{dll name: [(function name or "#ordinal", address of its IAT slot)]}"""
        found = {}
        rva, size = self.directories[1]
        at = self.offset(rva) if size else None
        while at is not None:
            lookup, _, _, name, slots = struct.unpack_from("<IIIII", self.data, at)
            if not name:
                break
            functions = []
            thunk = self.offset(lookup or slots)
            index = 0
            while self.u32(thunk + 4 * index):
                entry = self.u32(thunk + 4 * index)
                named = ("#%d" % (entry & 0xFFFF) if entry & 0x80000000
                         else self.c_string(entry + 2))
                functions.append((named, self.image_base + slots + 4 * index))
                index += 1
            found[self.c_string(name)] = functions
            at += 20
        return found

    def resources(self, kind):
        """[(name or id, language, bytes)] of the resources of type kind."""
        rva, size = self.directories[2]
        if not size:
            return []
        base = self.offset(rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield name, target

        found = []
        for name, target in entries(0):
            if name != kind or not target & 0x80000000:
                continue
            for item, languages in entries(target & 0x7FFFFFFF):
                for language, leaf in entries(languages & 0x7FFFFFFF):
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(data_rva)
                    identity = "name" if item & 0x80000000 else item
                    found.append((identity, language, self.data[at:at + data_size]))
        return found

    def string_addresses(self, text):
        """The virtual addresses where text stands, ended by a zero byte."""
        needle = text.encode("latin-1") + b"\0"
        found = []
        for address, _, raw_at, raw_size in self.sections:
            start = raw_at
            while True:
                at = self.data.find(needle, start, raw_at + raw_size)
                if at < 0:
                    break
                if at == raw_at or self.data[at - 1] == 0:
                    found.append(self.image_base + address + at - raw_at)
                start = at + 1
        return found


# ---- manifest ------------------------------------------------------------------

def local(tag):
    return tag.rsplit("}", 1)[-1]


def read_manifest(image):
    """The manifest's root element (or None), and what is wrong with where it
    stands."""
    manifests = image.resources(RT_MANIFEST)
    if not manifests:
        return None, ["no manifest resource"]
    problems = []
    if [m[0] for m in manifests] != [CREATEPROCESS_MANIFEST_RESOURCE_ID]:
        problems.append("manifests %r: a program's is resource 1 alone" % [m[0] for m in manifests])
    try:
        return ElementTree.fromstring(manifests[0][2]), problems
    except ElementTree.ParseError as error:
        return None, problems + ["the manifest is not XML: %s" % error]


def common_controls_problems(root):
    identities = [identity.attrib for dependency in root if local(dependency.tag) == "dependency"
                  for assembly in dependency if local(assembly.tag) == "dependentAssembly"
                  for identity in assembly if local(identity.tag) == "assemblyIdentity"]
    common = [i for i in identities if i.get("name") == COMMON_CONTROLS["name"]]
    if not common:
        return ["no dependency on %s (dependencies: %r)" % (COMMON_CONTROLS["name"], identities)]
    problems = []
    for identity in common:
        wrong = {key: identity.get(key) for key, value in COMMON_CONTROLS.items()
                 if (identity.get(key) or "").lower() != value.lower()}
        if identity.get("processorArchitecture") not in ("x86", "*"):
            wrong["processorArchitecture"] = identity.get("processorArchitecture")
        if wrong:
            problems.append("the Common Controls dependency has %r" % wrong)
    return problems


def manifest_problems(image):
    root, problems = read_manifest(image)
    if root is None:
        return problems
    problems += common_controls_problems(root)
    levels = [element.attrib for element in root.iter()
              if local(element.tag) == "requestedExecutionLevel"]
    if [(level.get("level"), level.get("uiAccess")) for level in levels] != [("asInvoker", "false")]:
        problems.append("requestedExecutionLevel %r, not asInvoker without uiAccess" % levels)
    return problems


def citizen_problems(image):
    """What Windows reads of a well-behaved program: the manifest's DPI
    awareness and supported systems, a subsystem version that matches its
    imports (Vista's GetTickCount64), version information, an icon, and no
    debug information shipped."""
    root, problems = read_manifest(image)
    if root is not None:
        awareness = [element.text.strip() for element in root.iter()
                     if local(element.tag) == "dpiAwareness" and element.text]
        if not awareness or not awareness[0].startswith("PerMonitorV2"):
            problems.append("dpiAwareness %r, not PerMonitorV2 first" % awareness)
        aware = [element.text.strip() for element in root.iter()
                 if local(element.tag) == "dpiAware" and element.text]
        if aware != ["true/pm"]:
            problems.append("dpiAware %r, not true/pm (before Windows 10 1607)" % aware)
        named = {element.get("Id", "").lower() for element in root.iter()
                 if local(element.tag) == "supportedOS"}
        missing = [name for guid, name in SUPPORTED_OS.items() if guid not in named]
        if missing:
            problems.append("supportedOS lacks %s" % ", ".join(missing))
    if image.subsystem_version < (6, 0):
        problems.append("subsystem version %d.%d: below Vista's 6.0, whose functions it imports"
                        % image.subsystem_version)
    versions = image.resources(RT_VERSION)
    text = versions[0][2].decode("utf-16-le", "replace") if versions else ""
    for wanted in ("FileDescription", "Sketra Updater", "ProductName", "Sketra", "CompanyName",
                   "FileVersion", "update to build"):
        if wanted not in text:
            problems.append("the version information lacks %r" % wanted)
    if not image.resources(RT_GROUP_ICON):
        problems.append("no icon")
    debug = [name for name in image.section_names if name.startswith(".debug")]
    if debug:
        problems.append("debug information shipped: %s" % ", ".join(debug))
    return problems


def redirects_common_controls(image):
    root, problems = read_manifest(image)
    return root is not None and not problems and not common_controls_problems(root)


# ---- imports -------------------------------------------------------------------

def import_problems(image):
    problems = []
    for dll, functions in sorted(image.imports().items()):
        name = dll.lower()
        if name == "comctl32.dll":
            if not redirects_common_controls(image):
                problems.append("comctl32.dll is imported, and no manifest dependency has it "
                                "taken from the side-by-side store: one beside the executable "
                                "is loaded")
        elif name not in NEEDED_AT_START:
            problems.append("%s is imported: it and its own imports are loaded before WinMain"
                            % dll)
        if any(function == "SetDefaultDllDirectories" for function, _ in functions):
            problems.append("%s!SetDefaultDllDirectories is imported: SkUpdate.exe would not "
                            "start where Windows lacks it" % dll)
    return problems


# ---- WinMain's first call ------------------------------------------------------

LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
DIRECT = re.compile(r"^([0-9a-f]+) <(.+)>$")
IMMEDIATE_ARGUMENT = re.compile(r"^\$0x([0-9a-f]+),(?:0x([0-9a-f]+))?\(%esp\)$")
LOAD_FROM = re.compile(r"^0x([0-9a-f]+),%(\w+)$")
REGISTER_MOVE = re.compile(r"^%(\w+),%(\w+)$")


def disassemble(objdump, path):
    """{function name: [(address, mnemonic, operands)]} from objdump's
    disassembly of the code sections."""
    output = subprocess.run([objdump, "-d", "--no-show-raw-insn", str(path)], check=True,
                            capture_output=True, text=True).stdout
    functions, current = {}, None
    for line in output.splitlines():
        label = LABEL.match(line)
        if label:
            current = functions.setdefault(label.group(2), [])
            continue
        if current is None:
            continue
        parts = line.split("\t")
        if len(parts) >= 2 and parts[0].strip().endswith(":"):
            mnemonic, _, operands = parts[-1].strip().partition(" ")
            if mnemonic:
                current.append((int(parts[0].strip()[:-1], 16), mnemonic, operands.strip()))
    return functions


class Machine:
    """Follows one function's straight-line code far enough to name what each
    call calls: an import (through its IAT slot, or a register loaded from
    it), a function of the program, or what GetProcAddress returned."""

    def __init__(self, image, name_addresses):
        self.slots = {slot: (dll.lower(), function)
                      for dll, functions in image.imports().items()
                      for function, slot in functions}
        self.name_addresses = name_addresses  # string address -> the name it spells
        self.registers = {}
        self.arguments = {}  # stack offset -> immediate stored there since the last call

    def step(self, mnemonic, operands):
        """None, or for a call: ("import", dll, function), ("found", name) for
        a function GetProcAddress found, ("function", name) or ("unknown", text),
        with the immediate arguments."""
        if mnemonic.startswith("call"):
            callee = self.callee(operands)
            arguments = dict(self.arguments)
            self.arguments = {}
            for register in ("eax", "ecx", "edx"):
                self.registers.pop(register, None)
            if callee[:3] == ("import", "kernel32.dll", "GetProcAddress"):
                name = self.name_addresses.get(arguments.get(4))
                if name:
                    self.registers["eax"] = ("found", name)
            return callee, arguments
        immediate = IMMEDIATE_ARGUMENT.match(operands)
        if mnemonic.startswith("mov") and immediate:
            self.arguments[int(immediate.group(2) or "0", 16)] = int(immediate.group(1), 16)
            return None
        if mnemonic.startswith("push"):
            self.arguments = {offset + 4: value for offset, value in self.arguments.items()}
            if operands.startswith("$0x"):
                self.arguments[0] = int(operands[3:], 16)
            return None
        load = LOAD_FROM.match(operands)
        move = REGISTER_MOVE.match(operands)
        if mnemonic.startswith("mov") and load and int(load.group(1), 16) in self.slots:
            self.registers[load.group(2)] = ("import",) + self.slots[int(load.group(1), 16)]
        elif mnemonic.startswith("mov") and move:
            if move.group(1) in self.registers:
                self.registers[move.group(2)] = self.registers[move.group(1)]
            else:
                self.registers.pop(move.group(2), None)
        elif not mnemonic.startswith(("test", "cmp")) and "%" in operands:
            self.registers.pop(operands.rsplit("%", 1)[1].strip(")"), None)
        return None

    def callee(self, operands):
        if operands.startswith("*%"):
            return self.registers.get(operands[2:], ("unknown", operands))
        if operands.startswith("*0x") and int(operands[3:], 16) in self.slots:
            return ("import",) + self.slots[int(operands[3:], 16)]
        direct = DIRECT.match(operands)
        if direct:
            return ("function", direct.group(2))
        return ("unknown", operands)


def describe(callee):
    if callee[0] == "import":
        return "%s!%s" % callee[1:]
    if callee[0] == "found":
        return "%s (found by GetProcAddress)" % callee[1]
    return callee[1]


def sets_search(callee, arguments):
    """Whether the call is SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)."""
    if callee[0] == "found":
        name = callee[1]
    elif callee[0] == "import" and callee[1] == "kernel32.dll":
        name = callee[2]
    else:
        return False
    return name == "SetDefaultDllDirectories" and arguments.get(0) == LOAD_LIBRARY_SEARCH_SYSTEM32


def first_call_problems(image, functions):
    winmain = functions.get("_WinMain@16")
    if winmain is None:
        return ["no symbol _WinMain@16: the check reads the symbol table of an unstripped "
                "SkUpdate.exe"]
    names = {address: "SetDefaultDllDirectories"
             for address in image.string_addresses("SetDefaultDllDirectories")}
    machine = Machine(image, names)
    first = None
    for _, mnemonic, operands in winmain:
        if mnemonic.startswith("jmp") and DIRECT.match(operands) and "_WinMain@16" not in operands:
            return ["WinMain goes on to %s without a call first" % operands]
        outcome = machine.step(mnemonic, operands)
        if outcome:
            first = outcome
            break
    if first is None:
        return ["WinMain calls nothing"]
    callee, arguments = first
    if sets_search(callee, arguments):
        return []
    if callee[0] != "function" or callee[1] not in functions:
        return ["WinMain's first call is to %s, not SetDefaultDllDirectories"
                "(LOAD_LIBRARY_SEARCH_SYSTEM32)" % describe(callee)]
    # The function WinMain calls first: before the search is set it may only
    # find SetDefaultDllDirectories.
    inner = Machine(image, names)
    for _, mnemonic, operands in functions[callee[1]]:
        outcome = inner.step(mnemonic, operands)
        if not outcome:
            continue
        called, called_with = outcome
        if sets_search(called, called_with):
            return []
        if called[0] == "import" and called[1:] in FINDING:
            continue
        if sets_search(called, {0: LOAD_LIBRARY_SEARCH_SYSTEM32}):
            return ["WinMain's first call is to %s, which calls SetDefaultDllDirectories with "
                    "%s, not LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)"
                    % (callee[1], "0x%x" % called_with[0] if 0 in called_with else "a value "
                       "not known before the call")]
        return ["WinMain's first call is to %s, which calls %s before "
                "SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)"
                % (callee[1], describe(called))]
    return ["WinMain's first call is to %s, which never calls "
            "SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)" % callee[1]]


# ---- planted DLLs under Wine ---------------------------------------------------

# "0124:trace:loaddll:build_module Loaded L"C:\\Downloads\\x.dll" at 6E8C0000: native"
LOADED = re.compile(r'trace:loaddll:\w+ Loaded L"(.*)" at [0-9A-Fa-f]+: (\w+)')
FOLDER = "C:\\Downloads"


def loaded_from(output, folder):
    """Every module Wine loaded from folder, by its Windows path."""
    found = []
    for line in output.splitlines():
        match = LOADED.search(line)
        if match:
            path = match.group(1).replace("\\\\", "\\")
            if path.lower().rsplit("\\", 1)[0] == folder.lower():
                found.append("%s (%s)" % (path, match.group(2)))
    return found


def planted_run_problems(wine, downloads, answer_boxes, log, expected):
    """One run of C:\\Downloads\\SkUpdate.exe among the planted DLLs."""
    for marker in downloads.glob("*.loaded"):
        marker.unlink()
    if log.exists():
        log.unlink()
    overrides = ";".join(["mscoree=", "mshtml="] + ["%s=n,b" % key for key in PLANTED.values()])
    code = wine.run(["wine", answer_boxes, "--log", windows_path(log), "--answers", "no",
                     "--limited", "--", FOLDER + "\\SkUpdate.exe"], timeout=120, name="planted",
                    env={"WINEDEBUG": "+loaddll", "WINEDLLOVERRIDES": overrides,
                         "SKFAKE_LOG": windows_path(log)})
    output = wine.last_output()
    problems = []
    ran = sorted(marker.name[:-len(".loaded")] for marker in downloads.glob("*.loaded"))
    if ran:
        problems.append("planted code ran: %s" % ", ".join(ran))
    modules = [m for m in loaded_from(output, FOLDER) if "SkUpdate.exe" not in m]
    if modules:
        problems.append("loaded from beside SkUpdate.exe: %s" % ", ".join(modules))
    messages = log.read_text(errors="replace").splitlines() if log.exists() else []
    if code != 0 or not all(any(m.startswith(e) for m in messages) for e in expected):
        problems.append("the run ended with %d and the messages %r, not %r"
                        % (code, messages, expected))
    return problems


def planted_problems(args, work):
    program = pathlib.Path(args.fake_sketra).read_bytes()
    sample = make_windows_sample(args.skpack, program, work / "sample")
    wine = WinePrefix(work / "wine")
    try:
        downloads = wine.drive() / "Downloads"
        downloads.mkdir()
        embed(args.skpack, args.updater, sample, downloads / "SkUpdate.exe")
        for name in PLANTED:
            shutil.copy(args.planted, downloads / name)
        (wine.drive() / "Temp").mkdir(exist_ok=True)
        log = work / "messages.log"
        problems = []
        # Nothing installed: the file-open dialog looks for Sketra9.exe
        # (answer_boxes.exe cancels it), so comdlg32 is loaded.
        problems += ["file-open dialog: " + p for p in planted_run_problems(
            wine, downloads, args.answer_boxes, log, ["Open Sketra9.exe: cancelled"])]
        table = json.loads((ROOT / "tests" / "e2e" / "scenarios.json").read_text())
        installation = table["fixtures"]["sample installation"]
        wine.import_registry(registry_text(installation["registry"]))
        install_files(wine.prefix, installation["files"], program)
        problems += ["update: " + p for p in planted_run_problems(
            wine, downloads, args.answer_boxes, log,
            ["Sketra Updater: Do you want to backup", "Started: "])]
        return problems
    finally:
        wine.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--updater", required=True, help="the built SkUpdate.exe")
    parser.add_argument("--planted", required=True, help="planted.dll (tests/wine/planted_dll.c)")
    parser.add_argument("--skpack", required=True)
    parser.add_argument("--answer-boxes", dest="answer_boxes", required=True)
    parser.add_argument("--fake-sketra", dest="fake_sketra", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    args = parser.parse_args()

    image = PeImage(pathlib.Path(args.updater).read_bytes())
    print("SkUpdate.exe imports: %s" % ", ".join(
        "%s (%s)" % (dll, ", ".join(f for f, _ in functions)) if len(functions) <= 3 else
        "%s (%d functions)" % (dll, len(functions))
        for dll, functions in sorted(image.imports().items())))
    work = pathlib.Path(tempfile.mkdtemp(prefix="skupdate-pe-"))
    try:
        checks = [
            ("manifest: Common Controls 6 and asInvoker", lambda: manifest_problems(image)),
            ("a citizen: DPI aware, supported systems, Vista's subsystem, version, icon, "
             "stripped", lambda: citizen_problems(image)),
            ("imports: known DLLs needed at start, comctl32 redirected",
             lambda: import_problems(image)),
            ("WinMain's first call sets the DLL search",
             lambda: first_call_problems(image, disassemble(args.objdump, args.updater))),
            ("planted DLLs beside SkUpdate.exe are not loaded (Wine)",
             lambda: planted_problems(args, work)),
        ]
        failed = 0
        for name, check in checks:
            problems = check()
            print(("ok    " if not problems else "FAIL  ") + name)
            for problem in problems:
                print("        " + problem)
            failed += bool(problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
